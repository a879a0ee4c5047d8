/*
 * Writes the values named by a save's fields into one of the app's tables, locally through SQLite,
 * directly on the server database, or through the data server in ActionSaveServer. Execute catches
 * every failure and hands it to ErrorBlock, while Save picks the road from the table's type and
 * flags. SaveRows builds one positional statement with RowStatement and runs it once per source
 * row inside one transaction, recording the new ids in FNewIds. RunScript runs the author's
 * expanded script instead. FStep marks how far a run got, so the error log can name the step.
 */
#include "actions/ActionSave.h"

#include "actions/ActionGoTo.h"
#include "engine/ErrorLog.h"
#include "library/PelmoraUtilsDefinition.h"
#include "engine/PelmoraUtilsRefs.h"
#include "engine/PelmoraUtilsTables.h"
#include "library/PelmoraUtilsText.h"
#include "platform/DateTimeFormat.h"
#include "platform/FormatSettings.h"
#include "engine/CdsRequests.h"
#include "engine/Messages.h"
#include "engine/SqliteStatement.h"
#include "engine/StatementServices.h"

#include <QSqlDriver>
#include <QSqlQuery>
#include <sqlite3.h>

namespace {

const QString ItemNom = QStringLiteral("ItemNom");

// The action part of a value name, the text before the first dot: "Search1.Name" gives "Search1",
// and a name with no dot is returned whole.
QString ActionPart(const QString& valueName)
{
    const qsizetype dot = valueName.indexOf(u'.');
    return dot < 0 ? valueName : valueName.left(dot);
}

// Runs every statement of the script in order on the SQLite connection (QSqlQuery runs only
// the first). Answers the id of the last row the script inserted, empty when it inserted none.
QString ExecSqliteScript(const QSqlDatabase& db, const QString& script)
{
    // The driver's native handle is read only when its type name is exactly "sqlite3*"; any other
    // driver throws before the cast below.
    const QVariant handle = db.driver()->handle();
    if (qstrcmp(handle.typeName(), "sqlite3*") != 0) throw EDatabaseError("The local database is not SQLite");
    sqlite3* h = *static_cast<sqlite3* const*>(handle.constData());
    // The row id is compared before and after the script, so a script that inserts nothing answers
    // an empty id rather than the id of an earlier insert on the connection.
    const sqlite3_int64 before = sqlite3_last_insert_rowid(h);
    char* message = nullptr;
    if (sqlite3_exec(h, script.toUtf8().constData(), nullptr, nullptr, &message) != SQLITE_OK) {
        // SQLite's own message is preferred, with the connection's last error as the fallback; the
        // extended code becomes the error's code text.
        const QString text = QString::fromUtf8(message ? message : sqlite3_errmsg(h));
        const QString code = QString::number(sqlite3_extended_errcode(h));
        sqlite3_free(message);
        throw EDatabaseError(text, code);
    }
    const sqlite3_int64 after = sqlite3_last_insert_rowid(h);
    return after != before ? QString::number(after) : QString();
}

void ExecOrThrow(QSqlQuery& query, const QString& sql)
{
    if (!query.exec(sql)) throw EDatabaseError::fromSqlError(query.lastError());
}

}  // namespace

// Reads the action's properties; call it before Execute, since Save and RowStatement depend on
// every field set here.
void TActionSave::Init(const QStringList& p)
{
    FTableName = GetPropStr("$0023", p);
    FDeleteRowsBeforeSave = GetPropBool("$0110", p, false);
    FUpdateOrAdd = GetPropBool("$0151", p, false);
    FActionValue = GetPropStr("$0087", p);
    FIgnoreError = GetPropBool("$0217", p, false);
    FStopOnError = GetPropBool("$0253", p, true);
    FGoToError = GetPropStr("$0078", p);
    FShowDialog = GetPropBool("$0166", p, true);
    // The timeout property is in seconds, so 5 becomes 5000 ms, and 0 stays 0.
    FTimeout = GetPropInt("$0340", p, 0) * 1000;
    // When both flags are set, add wins. When neither is set, the error is reported and FOperation
    // keeps its default, soAdd.
    if (GetPropBool("$0085", p, false)) FOperation = soAdd;
    else if (GetPropBool("$0086", p, false)) FOperation = soUpdate;
    else ReportError("Error in action " + FName, QStringLiteral("Unknown save operation"));
    // Fields come in groups of four: enabled flag, display name, action name, local name. Eight
    // items give two fields, and with seven items the last three are dropped.
    const QStringList items = SplitToList(GetPropStr("$0027", p), u';');
    for (qsizetype i = 0; i + 4 <= items.size(); i += 4) {
        auto f = std::make_unique<TPelField>();
        f->Enabled = items.at(i) == QLatin1String("1");
        f->DisplayName = items.at(i + 1);
        f->ActionName = items.at(i + 2);
        f->LocalName = items.at(i + 3);
        FFields.push_back(std::move(f));
    }
    FUseScript = GetPropBool("$0219", p, false);
    FScript = GetPropStr("$0220", p);
}

// Any other name answers this save's last new id. For "Id[row]" asked by another save, FNewId is
// first replaced by this save's id at the caller's CurrentRow. For example, B at row 2 gets this
// save's FNewIds[2], and an index past the end gives an empty string.
QString TActionSave::GetValue(const QString& name, IAction* sender)
{
    if (name == QLatin1String("Id[row]"))
        if (auto* caller = dynamic_cast<TActionSave*>(sender))
            FNewId = FNewIds.value(caller->CurrentRow);
    return FNewId;
}

// ---- Execute --------------------------------------------------------------------------------

TFlowAction TActionSave::Execute(bool background)
{
    // Without a panel there is nothing to read values from, so the action just passes the flow on.
    TAppPanel* panel = AppPanel;
    if (!panel) return faNext;
    try {
        return Save(*panel, background);
    } catch (const std::exception& e) {
        return ErrorBlock(*panel, QString::fromUtf8(e.what()), background);
    }
}

// The error is always logged with FStep, and a dialog shows only in a foreground run that doesn't
// ignore errors. Then the flow either stops or jumps to FGoToError and continues.
TFlowAction TActionSave::ErrorBlock(TAppPanel& panel, const QString& text, bool background)
{
    const QString title = "Error in action " + FName;
    LogError(title, text + " step " + QString::number(FStep), background);
    if (!background && !FIgnoreError) ReportError(title, text);
    if (FStopOnError) return faStop;
    FlowJump(panel, FGoToError, background);
    return faContinue;
}

TFlowAction TActionSave::Save(TAppPanel& panel, bool background)
{
    FStep = 1;
    const TPelTable* table = panel.FindTableByName(FTableName);
    if (!table) throw EEngineError("Can't find table " + FTableName);
    FStep = 2;
    // With no script and no enabled field there is nothing to write, so the table lookup is the
    // only check made.
    if (!FUseScript && !HasEnabledField()) return faNext;
    // Run first inside the save's own transaction: a failed row leaves the old rows in place.
    QString clearFirst;
    // A file table is created locally when it doesn't exist yet, and "delete rows before save"
    // applies only to these tables.
    if (table->TableType == ttImportFile || table->TableType == ttExportFile) {
        FStep = 3;
        const QString sqlName = GetTableSqlName(*table, &panel);
        if (!TableExists(sqlName, background)) CreateLocalTable(&panel, *table, QString());
        if (FDeleteRowsBeforeSave) clearFirst = "DELETE FROM " + sqlName;
        FStep = 4;
    } else if (!table->Offline) {
        // The direct road never gets a clearFirst. Offline server tables fall through to the local
        // road below, with change marks.
        if (!Pelmora::DirectDbAccess || table->UseIntegrationServer) return SaveOnServer(panel, *table, background);
        if (FUseScript) RunScript(panel, background, true, QString());
        else SaveRows(panel, *table, background, true, QString());
        return faNext;
    }
    if (FUseScript) RunScript(panel, background, false, clearFirst);
    else SaveRows(panel, *table, background, false, clearFirst);
    return faNext;
}

bool TActionSave::HasEnabledField() const
{
    for (const auto& f : FFields)
        if (f->Enabled) return true;
    return false;
}

IAction* TActionSave::FindSource(TAppPanel& panel)
{
    // In an update, a multi-search named by the key value wins; otherwise the first enabled field
    // whose action is a multi-search is the source.
    if (FOperation == soUpdate && !FActionValue.isEmpty()) {
        IAction* a = panel.FindAction(ActionPart(FActionValue));
        if (a && a->IsMultiSearch()) return a;
    }
    for (const auto& f : FFields) {
        if (!f->Enabled || f->ActionName.isEmpty()) continue;
        IAction* a = panel.FindAction(ActionPart(f->ActionName));
        if (a && a->IsMultiSearch()) return a;
    }
    return nullptr;
}

int TActionSave::RowCount(TAppPanel& panel)
{
    IAction* source = FindSource(panel);
    TMemoryDataset* rows = source ? source->GetDataset() : nullptr;
    // A source without a dataset counts as one row, while a dataset with no records counts as
    // zero.
    return rows ? rows->GetRecordCount() : 1;
}

void TActionSave::ForEachRow(TAppPanel& panel, const std::function<void()>& row)
{
    IAction* source = FindSource(panel);
    TMemoryDataset* rows = source ? source->GetDataset() : nullptr;
    // The count is taken once before the loop, and the dataset is moved to its first record and
    // stepped after each call, so row() sees the record matching CurrentRow.
    const int count = rows ? rows->GetRecordCount() : 1;
    if (rows) rows->First();
    for (int i = 0; i < count; ++i) {
        CurrentRow = i;
        row();
        if (rows) rows->Next();
    }
}

QString TActionSave::KeyValue(TAppPanel& panel)
{
    return panel.GetActionValueEx(FActionValue, this);
}

QString TActionSave::FieldValue(TAppPanel& panel, const TPelField& field)
{
    return panel.GetActionValueEx(field.ActionName, this);
}

// ---- Local and direct database --------------------------------------------------------------

QVariant TActionSave::BoundValue(TAppPanel& panel, const TPelTable& table, const TPelField& field)
{
    // The column type comes from the table field with the same local name; a field the table
    // doesn't know is bound as plain text.
    QString text = FieldValue(panel, field);
    const TPelField* tf = table.FindFieldByLocalName(field.LocalName);
    const QString type = tf ? tf->DataType : QString();
    if (type == QLatin1String("Number")) {
        // Only the first decimal separator is changed: with ',' as separator, "3,5" is bound as
        // the text "3.5".
        const qsizetype at = text.indexOf(formatSettings().DecimalSeparator);
        if (at >= 0) text[at] = u'.';
        return text;
    }
    if (type == QLatin1String("DateTime")) {
        // Stored as the text the searches read back.
        return QDateTimeFromDateTime(StrToDateTime(text)).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    return text;
}

TActionSave::TRowStatement TActionSave::RowStatement(const TPelTable& table, const QString& sqlName, bool direct)
{
    // Direct statements quote names with backticks and key on "id", while local ones quote with
    // double quotes and key on ItemNom.
    const QChar q = direct ? u'`' : u'"';
    // Change marks are written only for a local copy of a server table, so the synchronisation can
    // find added and updated rows.
    const bool marks = !direct && table.TableType == ttServer;
    const QString keyColumn = direct ? QStringLiteral("id") : ItemNom;
    TRowStatement st;
    QStringList columns;
    QStringList values;
    // Each column added also pushes its slot, which keeps Slots in the same order as the
    // placeholders.
    auto add = [&](const QString& column, const QString& value, TSlot slot) {
        columns << QuoteIdent(column, q);
        values << value;
        st.Slots.push_back(slot);
    };
    auto addFields = [&] {
        for (const auto& f : FFields)
            if (f->Enabled) add(f->LocalName, QStringLiteral("?"), {skField, f.get()});
    };
    if (FOperation == soAdd) {
        if (marks) add(QStringLiteral("cds_add"), QStringLiteral("?"), {skMark});
        addFields();
        st.Sql = "INSERT INTO " + sqlName + " (" + columns.join(',') + ") VALUES (" + values.join(',') + ")";
    } else if (FUpdateOrAdd) {
        // With no primary key, the row is matched by the key column, whose value comes from
        // KeyValue.
        if (table.PrimaryKey.isEmpty()) add(keyColumn, QStringLiteral("?"), {skKey});
        if (marks) {
            add(QStringLiteral("cds_update"), QStringLiteral("?"), {skMark});
            // A row added here and not yet sent stays an addition: the server does not know its id.
            if (table.PrimaryKey.isEmpty()) {
                // The subquery copies the existing row's cds_add before the replace, and it binds
                // the key a second time. For a row that isn't there yet, it finds nothing.
                add(QStringLiteral("cds_add"),
                    "(SELECT cds_add FROM " + sqlName + " WHERE " + QuoteIdent(ItemNom, q) + " = ?)", {skKey});
            } else {
                // The mark is carried over only when an enabled field writes the primary key;
                // otherwise no cds_add column is written.
                for (const auto& f : FFields)
                    if (f->Enabled && f->LocalName == table.PrimaryKey)
                        add(QStringLiteral("cds_add"),
                            "(SELECT cds_add FROM " + sqlName + " WHERE " + QuoteIdent(table.PrimaryKey, q) + " = ?)",
                            {skField, f.get()});
            }
        }
        addFields();
        st.Sql = (direct ? "REPLACE INTO " : "INSERT OR REPLACE INTO ") + sqlName + " (" + columns.join(',') +
                 ") VALUES (" + values.join(',') + ")";
    } else {
        // Example with marks and enabled fields a, b: UPDATE t SET "cds_update" = ?,"a" = ?,"b" =
        // ? WHERE "ItemNom" = ?, with slots mark, a, b, key, the key always last.
        QStringList sets;
        if (marks) {
            sets << QuoteIdent(QStringLiteral("cds_update"), q) + " = ?";
            st.Slots.push_back({skMark});
        }
        for (const auto& f : FFields) {
            if (!f->Enabled) continue;
            sets << QuoteIdent(f->LocalName, q) + " = ?";
            st.Slots.push_back({skField, f.get()});
        }
        st.Slots.push_back({skKey});
        st.Sql = "UPDATE " + sqlName + " SET " + sets.join(',') + " WHERE " + QuoteIdent(keyColumn, q) + " = ?";
    }
    return st;
}

void TActionSave::SaveRows(TAppPanel& panel, const TPelTable& table, bool background, bool direct,
                           const QString& clearFirst)
{
    FStep = 8;
    const int count = RowCount(panel);
    FStep = 10;
    // An empty source still runs clearFirst, so "delete rows before save" with no source rows
    // empties the file table, and FNewIds is left empty.
    if (count == 0) {
        FNewIds.clear();
        if (!clearFirst.isEmpty())
            WithLockedTransaction([&] {
                QSqlQuery query(LocalConnection(background).Database());
                ExecOrThrow(query, clearFirst);
            }, background);
        return;
    }
    const QString sqlName = GetTableSqlName(table, &panel);
    const TRowStatement st = RowStatement(table, sqlName, direct);
    // The direct road keeps the step it reached: its statements are not numbered.
    const bool update = FOperation == soUpdate && !FUpdateOrAdd;
    const auto step = [&](int n) {
        if (!direct) FStep = n;
    };
    step(FOperation == soAdd ? 11 : FUpdateOrAdd ? 12 : 13);

    // Plain updates produce no ids: run() answers empty text, so FNewIds holds one empty entry per
    // row.
    const bool newIds = FOperation == soAdd || FUpdateOrAdd;
    // bind(slot, value) binds one value of the row, run() runs the statement and gives the new id.
    auto work = [&](const QSqlDatabase& db, const auto& bind, const auto& run) {
        FNewIds.clear();
        if (!clearFirst.isEmpty()) {
            QSqlQuery query(db);
            ExecOrThrow(query, clearFirst);
        }
        ForEachRow(panel, [&] {
            if (update) step(14);
            const QString key = FOperation == soUpdate ? KeyValue(panel) : QString();
            for (int s = 0; s < int(st.Slots.size()); ++s) {
                const TSlot& slot = st.Slots[size_t(s)];
                if (update && slot.Kind == skField) step(15);
                // Marks are bound as "1", key slots as the row's key value, and field slots as the
                // converted field value.
                bind(s, slot.Kind == skMark  ? QVariant(QStringLiteral("1"))
                        : slot.Kind == skKey ? QVariant(key)
                                             : BoundValue(panel, table, *slot.Field));
            }
            if (FOperation != soAdd) step(16);
            // Recorded now, on the connection that inserted: a later read may see another insert.
            FNewIds << run();
        });
        // FNewId becomes the last row's id. count is above zero here, so at least one row has run.
        FNewId = FNewIds.last();
    };
    if (direct) {
        TPelmoraConnection& conn = DirectConnection(background);
        TCdsRequests::StoreStartTime();
        InTransaction(conn, [&] {
            QSqlQuery query(conn.Database());
            query.setForwardOnly(true);
            // The statement is prepared once per save, and bindValue uses zero-based positions.
            if (!query.prepare(st.Sql)) throw EDatabaseError::fromSqlError(query.lastError());
            work(
                conn.Database(), [&](int s, const QVariant& v) { query.bindValue(s, v); },
                [&] {
                    if (!query.exec()) throw EDatabaseError::fromSqlError(query.lastError());
                    return newIds ? query.lastInsertId().toString() : QString();
                });
        });
        TCdsRequests::LogEndDbRequest(FName);
    } else {
        // Through SQLite's own handle: the values are stored exactly as they are.
        WithLockedTransaction([&] {
            const QSqlDatabase db = LocalConnection(background).Database();
            TSqliteStatement statement(db, st.Sql);
            work(
                db, [&](int s, const QVariant& v) { statement.Bind(s + 1, v); },
                [&] {
                    statement.Step();
                    const qint64 id = statement.LastInsertRowId();
                    return newIds && id ? QString::number(id) : QString();
                });
        }, background);
    }
}

void TActionSave::RunScript(TAppPanel& panel, bool background, bool direct, const QString& clearFirst)
{
    FStep = 5;
    // The script's references are expanded for the connection that will run it, and FSql keeps the
    // result for the call stack and debug view.
    FSql = ExpandSqlRefs(FScript, this, &panel, FFields,
                         direct ? TSqlTarget::DirectConnection : TSqlTarget::LocalDatabase);
    FStep = 6;
    // "Id" reads the row the script inserted, as after the other inserts.
    FNewIds.clear();
    if (direct) {
        TPelmoraConnection& conn = DirectConnection(background);
        TCdsRequests::StoreStartTime();
        InTransaction(conn, [&] {
            QSqlQuery query(conn.Database());
            ExecOrThrow(query, FSql);
            // An invalid last insert id leaves FNewId empty.
            const QVariant id = query.lastInsertId();
            FNewId = id.isValid() ? id.toString() : QString();
        });
        TCdsRequests::LogEndDbRequest(FName);
        return;
    }
    WithLockedTransaction(
        [&] {
            const QSqlDatabase db = LocalConnection(background).Database();
            // clearFirst runs before the script in the same locked transaction, so a failing
            // script also keeps the old rows.
            if (!clearFirst.isEmpty()) {
                QSqlQuery query(db);
                ExecOrThrow(query, clearFirst);
            }
            FStep = 7;
            FNewId = ExecSqliteScript(db, FSql);
        },
        background);
}

// ---- Debugging ------------------------------------------------------------------------------

void TActionSave::AddCallStack(nlohmann::ordered_json& stackItem)
{
    // A script save shows the SQL of its last expansion, while a field save shows each enabled
    // field's current value, empty when there is no panel.
    if (FUseScript) {
        stackItem["sql"] = FSql.toStdString();
        return;
    }
    nlohmann::ordered_json row = nlohmann::ordered_json::array();
    for (const auto& f : FFields) {
        if (!f->Enabled) continue;
        const QString value = AppPanel ? AppPanel->GetActionValueEx(f->ActionName, this) : QString();
        row.push_back({{"name", f->LocalName.toStdString()}, {"value", value.toStdString()}});
    }
    stackItem["row"] = std::move(row);
}

void TActionSave::GetDebuginfo(QStringList& sl)
{
    TAppPanel* panel = AppPanel;
    auto value = [&](const QString& name) { return panel ? panel->GetActionValueEx(name, this) : QString(); };
    auto fieldLine = [](const TPelField& f) { return f.DisplayName + " (" + f.LocalName + ")"; };
    sl << "Tablename: " + FTableName;
    if (FDeleteRowsBeforeSave) sl << "Delete rows before save";
    if (FUseScript) {
        sl << "Script:" << FScript << "Script value:"
           << (panel ? ExpandSqlRefs(FScript, this, panel, FFields) : QString());
    } else {
        IAction* source = panel ? FindSource(*panel) : nullptr;
        if (source) {
            if (FOperation == soUpdate)
                sl << "Multi update from action " + source->GetName() << "Key value from action " + FActionValue;
            else
                sl << "Multi insert from action " + source->GetName();
            TMemoryDataset* rows = source->GetDataset();
            sl << "" << "Number of records: " + QString::number(rows ? rows->GetRecordCount() : 0) << ""
               << "Values:";
            for (const auto& f : FFields) sl << (f->Enabled ? "Field " : "Skip ") + fieldLine(*f);
        } else {
            if (FOperation == soAdd) sl << "Insert";
            else if (FUpdateOrAdd) sl << "Update or add on unique index";
            else sl << "Update with key value from action " + FActionValue + ": " + value(FActionValue);
            sl << "" << "Values:";
            for (const auto& f : FFields)
                sl << (f->Enabled ? "Field " + fieldLine(*f) + "=" + value(f->ActionName) : "Skip " + fieldLine(*f));
        }
        // The field save's script text is also printed with its field references expanded, as it
        // is sent along with a JSON save request.
        if (!FScript.isEmpty())
            sl << "Params:" << FScript << "Params value:"
               << (panel ? ExpandFieldRefs(FScript, this, panel, FFields) : QString());
    }
    sl << "On error go to: " + FGoToError;
}

void RegisterActionSave()
{
    // Registers the action under the kind "Files".
    RegisterPlainAction<TActionSave>(QStringLiteral("Files"));
}
