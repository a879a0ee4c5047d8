// Filling the table's records: a search result, a local table, the direct database, or the
// data server (JSON "Search" of type "table", or the integration "Table" request).
#include "elements/ActionTable.h"

#include "engine/ErrorLog.h"
#include "engine/PelmoraClassesGlobals.h"
#include "engine/PelmoraDatabase.h"
#include "library/DataServer.h"
#include "library/PelmoraUtilsDefinition.h"
#include "library/PelmoraUtilsHttp.h"
#include "engine/PelmoraUtilsTables.h"
#include "library/PelmoraUtilsText.h"
#include "engine/CdsRequests.h"
#include "engine/Messages.h"
#include "engine/SendThread.h"
#include "engine/StatementServices.h"

#include <QDateTime>
#include <QSqlField>
#include <QSqlRecord>

using nlohmann::ordered_json;

namespace {

// Column name whose values come from the record id when copying a search result, and which is
// always typed INTEGER in the table's dataset.
const QString RowNumber = QStringLiteral("Row Number");

// Gives a pointer only when the member exists and is a JSON object; callers treat nullptr as "no
// type information" and fall back to TEXT.
const ordered_json* ObjectMember(const ordered_json& object, const char* name)
{
    const auto it = object.find(name);
    return it != object.end() && it->is_object() ? &*it : nullptr;
}

// A missing or non-array member yields a shared static empty array, so callers can loop over the
// result without checks, and the returned reference stays valid after the call.
const ordered_json& ArrayMember(const ordered_json& object, const char* name)
{
    static const ordered_json empty = ordered_json::array();
    const auto it = object.find(name);
    return it != object.end() && it->is_array() ? *it : empty;
}

// A query value as the table shows it.
QString FieldText(const QVariant& v, const QString& sqlType)
{
    if (v.isNull()) return QString();
    // Only REAL columns go through NormalizeDecimal; other types keep SqlValueText's form.
    if (sqlType == QLatin1String("REAL")) return NormalizeDecimal(SqlValueText(v));
    // A date-time whose date is before 1900-01-01 is shown as its time only, e.g. a value of
    // 1850-05-01 08:15:00 shows "08:15:00", while 2024-03-05 08:15:00 shows in full.
    if (v.typeId() == QMetaType::QDateTime) {
        const QDateTime dt = v.toDateTime();
        if (dt.date() < QDate(1900, 1, 1)) return dt.time().toString(QStringLiteral("hh:mm:ss"));
        return dt.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    }
    return SqlValueText(v);
}

}  // namespace

// The table is looked up by FTableName on the panel; a missing panel or table throws EEngineError,
// which Execute and both server reply handlers catch and report.
const TPelTable* TActionTable::TableDefinition() const
{
    const TPelTable* table = AppPanel ? AppPanel->FindTableByName(FTableName) : nullptr;
    if (!table) throw EEngineError("Can't find table " + FTableName);
    return table;
}

// Column filters are cleared on every run. If an action with the table's name is a multi-search,
// its dataset is the source. Otherwise the dataset is emptied and a source is picked by table kind
// and connection mode. The two server paths return at once (faWait or faStop), and sorting and row
// refresh happen later in FinishServerLoad.
TFlowAction TActionTable::Execute(bool)
{
    try {
        for (auto& c : FColumns) c->Filter.clear();
        IAction* source = AppPanel ? AppPanel->FindAction(FTableName) : nullptr;
        if (source && source->IsMultiSearch()) {
            TMemoryDataset* result = source->GetDataset();
            // The search result is copied only when its timestamp differs from the last copied
            // one, so a re-run on the same result keeps the current rows and edits.
            if (result && result->FTimeStamp != LastDatasetTimeStamp) {
                CopySearchResult(*result);
                // An unordered search result is sorted on the first column.
                if (!result->FIsOrdered) SortData(0);
                RefreshRows();
            }
            return FocusFirstEditor();
        }
        FMemoryDataset.Empty();
        const TPelTable* table = TableDefinition();
        if (table->TableType == ttImportFile || table->TableType == ttExportFile || table->Offline) {
            LoadLocalTable(*table);
        } else if (Pelmora::DirectDbAccess) {
            LoadDirectTable(*table);
        } else if (Pelmora::NewApi) {
            return RequestJson(*table);
        } else {
            return RequestIntegration(*table);
        }
        // Same sort call that FinishServerLoad makes after a server load.
        SortData(-1);
        RefreshRows();
    } catch (const std::exception& e) {
        ReportError("Error in action " + FName, QString::fromUtf8(e.what()));
    }
    return FocusFirstEditor();
}

// Each column is mapped once to a source field index: -2 for the row number column, -1 when the
// source lacks the field. Those columns get the TEXT type and empty values, with an error report
// raised as each record is copied.
void TActionTable::CopySearchResult(TMemoryDataset& source)
{
    FMemoryDataset.Empty();
    LastDatasetTimeStamp = source.FTimeStamp;
    source.First();
    std::vector<int> sourceCols;
    for (const auto& c : FColumns) {
        if (c->FieldName == RowNumber) {
            FMemoryDataset.AddColumn(RowNumber, QString(), QStringLiteral("INTEGER"));
            sourceCols.push_back(-2);
            continue;
        }
        const int k = source.FieldIndex(c->FieldName);
        FMemoryDataset.AddColumn(c->FieldName, QString(), k >= 0 ? source.DataType(k) : QStringLiteral("TEXT"));
        sourceCols.push_back(k);
    }
    for (int i = 0; i < source.GetRecordCount(); ++i) {
        const TMemoryRecord* from = source.GetRecord(i);
        auto r = std::make_unique<TMemoryRecord>();
        r->RecId = from->RecId;
        for (size_t c = 0; c < FColumns.size(); ++c) {
            const int k = sourceCols[c];
            if (k == -2) {
                // The row number column shows the source record's id, not its position.
                r->Fields << QString::number(from->RecId);
            } else if (k >= 0) {
                r->Fields << from->Fields.value(k);
            } else {
                r->Fields << QString();
                ReportError("Error in action " + FName + "\r\nCannot find column " + FColumns[c]->FieldName +
                                " in table " + FName,
                            QString());
            }
        }
        FMemoryDataset.AddRecord(std::move(r));
    }
}

// With no SQL name or no such table, nothing is loaded and the dataset stays empty with no
// columns, since Execute emptied it.
void TActionTable::LoadLocalTable(const TPelTable& table)
{
    const QString sqlName = GetTableSqlName(table, AppPanel);
    if (sqlName.isEmpty() || !TableExists(sqlName)) return;
    auto query = SelectSQL("SELECT * FROM " + sqlName);
    LoadQuery(*query);
}

void TActionTable::LoadDirectTable(const TPelTable& table)
{
    // Only a table the device knows locally is read from the direct database.
    const QString sqlName = GetTableSqlName(table, AppPanel);
    if (sqlName.isEmpty() || !TableExists(sqlName)) return;
    // The query is opened here before LoadQuery walks it from Eof/Next.
    auto query = GetDirectQuery();
    query->SetSQL("SELECT * FROM " + sqlName);
    query->Open();
    LoadQuery(*query);
}

// Query fields are matched by each column's LocalName, while dataset columns take FieldName. Each
// SQL type found here is kept in types so FieldText can format REAL values; a column missing from
// the query gets TEXT and empty values.
void TActionTable::LoadQuery(TPelmoraQuery& query)
{
    const QSqlRecord record = query.SqlQuery().record();
    // Query field of each column, resolved once.
    std::vector<int> fields;
    std::vector<QString> types;
    for (const auto& c : FColumns) {
        const int k = query.FieldIndex(c->LocalName);
        fields.push_back(k);
        const QString type = k >= 0 ? FieldTypeToSqlType(record.field(k)) : QStringLiteral("TEXT");
        types.push_back(type);
        if (c->FieldName == RowNumber) FMemoryDataset.AddColumn(RowNumber, QString(), QStringLiteral("INTEGER"));
        else FMemoryDataset.AddColumn(c->FieldName, QString(), type);
    }
    for (; !query.Eof(); query.Next()) {
        auto r = std::make_unique<TMemoryRecord>();
        // The record id is the first field of the SELECT * result; toInt gives 0 for a non-numeric
        // value.
        r->RecId = query.Value(0).toInt();
        for (size_t c = 0; c < fields.size(); ++c)
            r->Fields << (fields[c] >= 0 ? FieldText(query.Value(fields[c]), types[c]) : QString());
        FMemoryDataset.AddRecord(std::move(r));
    }
}

// Focus is set only when the action is marked to stop, there are records, and the selected row
// exists. The first column that is editable in the table and has a valid cell index gets focus,
// and faStop pauses the run for input; otherwise faNext lets it continue.
TFlowAction TActionTable::FocusFirstEditor()
{
    if (!FStop || FMemoryDataset.GetRecordCount() == 0 || FSelectedRow == -1 || FSelectedRow >= FRows.size())
        return faNext;
    TGridRow* row = FRows[FSelectedRow];
    for (const auto& c : FColumns) {
        if (!c->EditInTable || c->CellIndex < 0 || c->CellIndex >= row->Cells.size()) continue;
        // The scroll to the focused cell reads its place.
        ApplyPendingCells(row);
        row->Cells[c->CellIndex]->SetFocusCell();
        return faStop;
    }
    return faNext;
}

// ---- Data server ----------------------------------------------------------------------------

QString TActionTable::ColumnServerId(const TPelTable& table, const TTableColumn& c) const
{
    // "ItemNom" is always sent as id "0", and the reply handlers give that id the INTEGER type;
    // other columns use the CdsId of the table field with the column's LocalName, or empty when
    // none matches.
    if (c.FieldName == QLatin1String("ItemNom")) return QStringLiteral("0");
    const TPelField* f = table.FindFieldByLocalName(c.LocalName);
    return f ? f->CdsId : QString();
}

TFlowAction TActionTable::RequestJson(const TPelTable& table)
{
    ordered_json request = DataServerRequest(QStringLiteral("Search"));
    request["type"] = "table";
    request["table"] = GetTableCdsId(table, AppPanel).toStdString();
    ordered_json columns = ordered_json::array();
    // One entry per column, in FColumns order, naming the server id the reply will use as its
    // member key.
    for (const auto& c : FColumns) columns.push_back({{"FieldName", ColumnServerId(table, *c).toStdString()}});
    request["Columns"] = std::move(columns);
    // The reply callback holds a QPointer, so a reply arriving after this action is destroyed is
    // ignored.
    const QPointer<TActionTable> self(this);
    const bool sent = TCdsRequests::CDSRequest2(
        QStringLiteral("Fetching records..."), FName, !table.UseIntegrationServer, request,
        [self](TSendThread* sender, int) {
            if (self) self->OnSearchResponse(sender);
        },
        0, true, 0);
    // faWait keeps the run paused until the reply handler calls FinishServerLoad; a request that
    // was not sent stops the run.
    return sent ? faWait : faStop;
}

TFlowAction TActionTable::RequestIntegration(const TPelTable& table)
{
    // The integration request carries a single line that lists, for each column, its public name
    // and server id.
    auto line = std::make_shared<TCDSLine>();
    for (const auto& c : FColumns) {
        auto field = std::make_shared<TCDSField>();
        field->DbPublicName = c->FieldName;
        field->CDSInternalName = ColumnServerId(table, *c);
        line->Fields.append(field);
    }
    const QList<std::shared_ptr<TCDSLine>> lines{line};
    const QPointer<TActionTable> self(this);
    const bool sent = TCdsRequests::CDSRequest(
        QStringLiteral("Fetching records..."), QStringLiteral("Table"), FName, table.TableName,
        GetTableCdsId(table, AppPanel), QString(), QString(), QString(), &lines, false, QString(), false, QString(),
        !table.UseIntegrationServer, [self](TSendThread* sender, int) {
            if (self) self->OnTableResponse(sender);
        });
    return sent ? faWait : faStop;
}

void TActionTable::OnSearchResponse(TSendThread* sender)
{
    TAppPanel* panel = AppPanel;
    if (!panel) return;
    const QString title = "Error in action " + FName;
    // A transport error stops the panel without FinishServerLoad, so rows are not refreshed.
    if (!sender->FError.isEmpty()) {
        ReportError(title, sender->FError);
        panel->Stop();  // the request failed: the run ends here, the app stays usable
        return;
    }
    try {
        const ordered_json reply = ParseJsonObject(sender->FAnswer);
        const QString failure = GetResponseError(reply);
        // "Not found" is treated as an empty result with no message. Any other failure is thrown
        // and then logged and reported by the catch below.
        if (failure.isEmpty()) {
            const TPelTable* table = TableDefinition();
            const ordered_json* types = ObjectMember(reply, "DataTypes");
            for (const auto& c : FColumns) {
                const QString id = ColumnServerId(*table, *c);
                // Column types come from the reply's DataTypes object keyed by server id, or TEXT
                // when the object is absent.
                if (id == QLatin1String("0")) FMemoryDataset.AddColumn(c->FieldName, id, QStringLiteral("INTEGER"));
                else FMemoryDataset.AddColumn(c->FieldName, id, types ? JsonGetStrDef(*types, id) : QStringLiteral("TEXT"));
            }
            for (const ordered_json& row : ArrayMember(reply, "Rows")) {
                auto r = std::make_unique<TMemoryRecord>();
                r->RecId = StrToInt(JsonMemberText(row, "id"));
                // A member the reply lacks reads as an empty value.
                for (int c = 0; c < FMemoryDataset.FieldsCount(); ++c)
                    r->Fields << JsonMemberText(row, FMemoryDataset.CdsId(c).toUtf8().constData());
                FMemoryDataset.AddRecord(std::move(r));
            }
        } else if (failure != QLatin1String("Not found")) {
            throw EJsonError(failure);
        }
    } catch (const std::exception& e) {
        const QString text = QString::fromUtf8(e.what());
        LogError(title, text);
        ReportError(title, text);
    }
    FinishServerLoad();
}

void TActionTable::OnTableResponse(TSendThread* sender)
{
    TAppPanel* panel = AppPanel;
    if (!panel) return;
    const QString title = "Error in action " + FName;
    if (!sender->FError.isEmpty()) {
        ReportError(title, sender->FError);
        panel->Stop();
        return;
    }
    try {
        const ordered_json reply = ParseJsonObject(sender->FAnswer);
        // The reply's "Object" member holds JSON text, so it is parsed a second time.
        const ordered_json inner = ParseJsonObject(JsonMemberText(reply, "Object"));
        const auto failed = inner.find("Error");
        if (failed != inner.end() && failed->is_boolean() && failed->get<bool>()) {
            const QString message = JsonMemberText(inner, "Message");
            // A boolean Error of true reports the Message unless it is "Not found", which leaves
            // the table empty.
            if (message != QLatin1String("Not found")) ReportError(title + "\r\n" + message, QString());
        } else {
            const TPelTable* table = TableDefinition();
            const ordered_json* types = ObjectMember(inner, "DataTypes");
            for (const auto& c : FColumns) {
                const QString id = ColumnServerId(*table, *c);
                if (id == QLatin1String("0")) FMemoryDataset.AddColumn(c->FieldName, id, QStringLiteral("INTEGER"));
                else FMemoryDataset.AddColumn(c->FieldName, id, types ? JsonGetStrDef(*types, id) : QStringLiteral("TEXT"));
            }
            for (const ordered_json& line : ArrayMember(inner, "Lines")) {
                const ordered_json& columns = ArrayMember(line, "columns");
                auto r = std::make_unique<TMemoryRecord>();
                // The first column value is the record id and the rest fill the fields in order. A
                // "?" value reads as empty, surplus values are dropped, and short lines are
                // padded. For example, with 3 fields, a line with values 7, "a", "?" gives id 7
                // and fields "a", "", "".
                r->RecId = columns.empty() ? 0 : StrToInt(JsonMemberText(columns[0], "DataValue"));
                for (size_t k = 1; k < columns.size() && int(k) <= FMemoryDataset.FieldsCount(); ++k) {
                    const QString v = JsonMemberText(columns[k], "DataValue");
                    r->Fields << (v == QLatin1String("?") ? QString() : v);
                }
                while (r->Fields.size() < FMemoryDataset.FieldsCount()) r->Fields << QString();
                FMemoryDataset.AddRecord(std::move(r));
            }
        }
    } catch (const std::exception& e) {
        ReportError(title, QString::fromUtf8(e.what()));
    }
    FinishServerLoad();
}

void TActionTable::FinishServerLoad()
{
    TAppPanel* panel = AppPanel;
    try {
        // A sort failure is reported, but the loaded rows are still refreshed and the run still
        // proceeds.
        SortData(-1);
    } catch (const std::exception& e) {
        ReportError("Error in action " + FName, QString::fromUtf8(e.what()));
    }
    RefreshRows();
    // With no editor focused, the run moves on to the next action; otherwise the panel stops so
    // the user can edit.
    if (FocusFirstEditor() == faNext) {
        panel->GotoNextAction();
        panel->Run();
    } else {
        panel->Stop();
    }
}
