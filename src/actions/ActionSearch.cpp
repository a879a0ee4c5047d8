/*
 * Implements the search action: Init reads its properties into fields once, and each Execute then
 * fills FMemoryDataset from a local or direct database query, from the file lists of three data
 * folders, or by cutting one value into columns. Afterwards it jumps to its found or not-found
 * target. Database roads go Search, BuildStatement (or MultiStatement), SearchDatabase,
 * FillFromQuery, JumpAfterSearch, BroadcastExecuted, with values bound as named parameters.
 * FIsRefreshing, set by Notify, suppresses jumps and error dialogs. LoopNext, set by the loop
 * step, turns the next Execute into a move to the next row.
 */
#include "actions/ActionSearch.h"

#include "engine/ErrorLog.h"
#include "engine/MainHost.h"
#include "library/PelmoraUtilsDefinition.h"
#include "library/PelmoraUtilsPaths.h"
#include "engine/PelmoraUtilsRefs.h"
#include "engine/PelmoraUtilsTables.h"
#include "library/PelmoraUtilsText.h"
#include "engine/CdsRequests.h"
#include "engine/Messages.h"
#include "engine/StatementServices.h"

#include <QDir>
#include <QSqlField>
#include <QSqlRecord>
#include <QSqlResult>
#include <sqlite3.h>

namespace {

// Pseudo-column names that GetValue answers without a matching result column; "Row Number" yields
// the current record's RecId.
const QString RowNumber = QStringLiteral("Row Number");
const QString NumOfRows = QStringLiteral("NumOfRows");
const QString ItemNom = QStringLiteral("ItemNom");

// The column type SQLite's table declares (Qt reports date-time columns as text); empty for
// other drivers and for computed columns.
QString DeclaredType(const QSqlQuery& q, int column)
{
    const QSqlResult* result = q.result();
    if (!result) return {};
    const QVariant handle = result->handle();
    if (qstrcmp(handle.typeName(), "sqlite3_stmt*") != 0) return {};
    sqlite3_stmt* stmt = *static_cast<sqlite3_stmt* const*>(handle.constData());
    const char* type = stmt ? sqlite3_column_decltype(stmt, column) : nullptr;
    return type ? QString::fromUtf8(type) : QString();
}

QString ColumnSqlType(const QSqlQuery& q, const QSqlRecord& record, int column)
{
    // Any declared type starting with DATE or TIMESTAMP, such as "DATE", "DATETIME" or
    // "TIMESTAMP", counts as DATETIME whatever value type the driver reports.
    const QString declared = DeclaredType(q, column).toUpper();
    if (declared.startsWith(QLatin1String("DATE")) || declared.startsWith(QLatin1String("TIMESTAMP")))
        return QStringLiteral("DATETIME");
    return FieldTypeToSqlType(record.field(column));
}

// A date-time value as FormatDateValue shows it; a text that is no date stays as it is.
QString DateValueText(const QVariant& v)
{
    // Date and QDateTime values convert directly (a date as midnight); any other value is read as
    // text against the patterns in order, and the first one that parses wins.
    TDateTime value = 0;
    switch (v.typeId()) {
    case QMetaType::QDateTime:
        value = DateTimeFromQDateTime(v.toDateTime());
        break;
    case QMetaType::QDate:
        value = DateTimeFromQDateTime(QDateTime(v.toDate(), QTime(0, 0)));
        break;
    default: {
        const QString text = v.toString();
        static const QStringList patterns{QStringLiteral("yyyy-mm-dd hh:nn:ss"), QStringLiteral("yyyy-mm-dd hh:nn"),
                                          QStringLiteral("yyyy-mm-dd"), QStringLiteral("hh:nn:ss")};
        bool read = false;
        for (const QString& p : patterns)
            if ((read = TryParseDateTime(p, text, value))) break;
        // Text that matches no pattern is returned unchanged rather than as an empty or zero date.
        if (!read) return text;
    }
    }
    return TActionSearch::FormatDateValue(value);
}

}  // namespace

QString TActionSearch::CellText(const QVariant& v, bool date)
{
    // A null value and an empty text both become an empty string, so the result cannot tell them
    // apart.
    if (v.isNull()) return QString();
    return date ? DateValueText(v) : SqlValueText(v);
}

bool TActionSearch::FirstFieldIsId(const QSqlRecord& record)
{
    if (record.count() == 0) return false;
    const QString name = record.fieldName(0);
    // The name match ignores case, so "ID", "Id" and "itemnom" all qualify.
    return name.compare(QLatin1String("id"), Qt::CaseInsensitive) == 0 || name.compare(ItemNom, Qt::CaseInsensitive) == 0;
}

QString TActionSearch::MissingField(const QString& name)
{
    return QStringLiteral("Field '%1' not found").arg(name);
}

TActionSearch::TActionSearch(QObject* parent) : TPlainAction(parent) {}

TActionSearch::~TActionSearch() = default;

void TActionSearch::Init(const QStringList& p)
{
    // Reads each setting by property key; the mode number picks one road, and an unreadable number
    // leaves mode 0, a single search.
    FTableName = GetPropStr("$0071", p);
    const QString searchFields = GetPropStr("$0076", p);
    FSearchFields = searchFields.isEmpty() ? QStringList() : SplitToList(searchFields, u';');
    FGoToTrue = GetPropStr("$0077", p);
    FGoToFalse = GetPropStr("$0078", p);
    qint32 mode = 0;
    TryStrToInt(GetPropStr("$0110", p), mode);
    FMultiSearch = mode == 1;
    FSplit = mode == 2;
    FFiles = mode == 3;
    FSmartSearch = false;
    FShowDialog = GetPropBool("$0166", p, true);
    FIgnoreError = GetPropBool("$0217", p, false);
    FStopOnError = GetPropBool("$0253", p, true);
    FBeepOnNotFound = GetPropBool("$0278", p, false);
    FGoToError = GetPropStr("$0245", p);
    FTimeout = GetPropInt("$0340", p, 0) * 1000;

    if (FSplit) {
        FSplitValue = GetPropStr("$0112", p);
        const QStringList items = SplitToList(GetPropStr("$0111", p), QChar(1));
        // Split settings come in groups of five, of which the first item is not read; a trailing
        // incomplete group is dropped, so 7 items give one split field.
        for (qsizetype i = 0; i + 5 <= items.size(); i += 5)
            FSplitFields.push_back(TSplitField{items.at(i + 1), items.at(i + 2), items.at(i + 3) == QLatin1String("1"),
                                               items.at(i + 4) == QLatin1String("1")});
        // Split mode ends here, so neither result fields nor create-if-missing are read for it.
        return;
    }
    if (FMultiSearch) {
        FUseActionValue1 = GetPropBool("$0074", p, false);
        FUseActionValue2 = GetPropBool("$0107", p, false);
        FActionValue1 = GetPropStr("$0075", p);
        FActionValue2 = GetPropStr("$0108", p);
        FStaticValue1 = GetPropStr("$0073", p);
        FStaticValue2 = GetPropStr("$0106", p);
        FMultiSearchFunction = GetPropStr("$0109", p);
        FUseScript = GetPropBool("$0114", p, false);
        FScript = GetPropStr("$0116", p);
    } else if (!FFiles) {
        FUseActionValue = GetPropBool("$0074", p, false);
        FStaticValue = GetPropStr("$0073", p);
        FActionValue = GetPropStr("$0075", p);
        FUseScript = GetPropBool("$0113", p, false);
        FScript = GetPropStr("$0115", p);
    }
    // Result fields come in groups of four: enabled flag, display name, an unread item, local
    // name; a trailing incomplete group is dropped.
    if (!FFiles) FCustomFields = GetPropBool("$0229", p, false);
    FCreateIfNotFound = GetPropBool("$0089", p, false);
    const QStringList items = SplitToList(GetPropStr("$0027", p), u';');
    for (qsizetype i = 0; i + 4 <= items.size(); i += 4) {
        auto f = std::make_unique<TPelField>();
        f->Enabled = items.at(i) == QLatin1String("1");
        f->DisplayName = items.at(i + 1);
        f->LocalName = items.at(i + 3);
        FFields.push_back(std::move(f));
    }
    // A script supplies its own condition, so the configured search fields are dropped; a smart
    // script sets FSearchFields again in ApplySmartScript.
    if (FUseScript) FSearchFields.clear();
}

// ---- Values ---------------------------------------------------------------------------------

QString TActionSearch::SingleValue(TAppPanel& panel)
{
    // An action value is read from the panel at each search, while a static value is the text from
    // Init.
    return FUseActionValue ? panel.GetActionValueEx(FActionValue, this) : FStaticValue;
}

QString TActionSearch::Value1(TAppPanel& panel)
{
    return FUseActionValue1 ? panel.GetActionValueEx(FActionValue1, this) : FStaticValue1;
}

QString TActionSearch::Value2(TAppPanel& panel)
{
    return FUseActionValue2 ? panel.GetActionValueEx(FActionValue2, this) : FStaticValue2;
}

QString TActionSearch::FormatDateValue(TDateTime value)
{
    // Values before 1900-01-01 show as a time only, whole numbers as a date only, and anything
    // else as both.
    if (value < EncodeDate(1900, 1, 1)) return FormatDateTime(QStringLiteral("hh:nn:ss"), value);
    if (value == std::trunc(value)) return FormatDateTime(QStringLiteral("yyyy-mm-dd"), value);
    return FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss"), value);
}

// ---- Execute --------------------------------------------------------------------------------

TFlowAction TActionSearch::Execute(bool background)
{
    TAppPanel* panel = AppPanel;
    if (!panel) return faNext;
    try {
        // A pending loop step only moves the row pointer and jumps; it neither searches again nor
        // broadcasts.
        if (LoopNext) return LoopStep(*panel, background);
        if (FSplit) {
            SplitValue(*panel);
            BroadcastExecuted(*panel);
            return faNext;
        }
        if (FFiles) return SearchFiles(*panel, background);
        return Search(*panel, background);
    } catch (const std::exception& e) {
        // Any std::exception from a road, including a missing table or field, goes through the
        // error block, which picks the flow result.
        return ErrorBlock(*panel, QString::fromUtf8(e.what()), background);
    }
}

TFlowAction TActionSearch::ErrorBlock(TAppPanel& panel, const QString& text, bool background)
{
    const QString title = "Error in action " + FName;
    LogError(title, text, background);
    // While refreshing, an error is logged but neither reported nor followed to the error target.
    if (FIsRefreshing) return faStop;
    if (!background && !FIgnoreError) ReportError(title, text);
    if (FStopOnError) return faStop;
    FlowJump(panel, FGoToError, background);
    return faContinue;
}

TFlowAction TActionSearch::LoopStep(TAppPanel& panel, bool background)
{
    LoopNext = false;
    // Steps while a later row exists: with 3 rows and the current index 1, it moves to 2 and jumps
    // to the found target; at index 2 it jumps to the not-found target.
    if (FMemoryDataset.FCurrentRecord < FMemoryDataset.GetRecordCount() - 1) {
        FMemoryDataset.Next();
        FlowJump(panel, FGoToTrue, background);
    } else {
        FlowJump(panel, FGoToFalse, background);
    }
    return faContinue;
}

TFlowAction TActionSearch::Search(TAppPanel& panel, bool background)
{
    const TPelTable* table = panel.FindTableByName(FTableName);
    if (!table) throw EEngineError("Can't find table " + FTableName);
    // File tables search the local database; server tables search it only when offline, use the
    // data server without direct access or for integration tables, and otherwise query the server
    // database directly.
    switch (table->TableType) {
    case ttImportFile:
    case ttExportFile:
        if (FCreateIfNotFound && !TableExists(GetTableSqlName(*table, &panel), background))
            CreateLocalTable(&panel, *table, QString());
        return SearchDatabase(panel, *table, background, false);
    case ttServer:
        if (table->Offline) return SearchDatabase(panel, *table, background, false);
        if (!Pelmora::DirectDbAccess || table->UseIntegrationServer) return SearchServer(panel, *table, background);
        return SearchDatabase(panel, *table, background, true);
    }
    // Other table types do no search and no jump.
    return faContinue;
}

void TActionSearch::JumpAfterSearch(TAppPanel& panel, bool background)
{
    if (FIsRefreshing) return;
    if (FMemoryDataset.GetRecordCount() > 0) {
        FlowJump(panel, FGoToTrue, background);
        return;
    }
    // The not-found sound only plays in the foreground, and only when a jump would follow.
    if (!background && FBeepOnNotFound) MainHost().PlaySound(QStringLiteral("Error"));
    FlowJump(panel, FGoToFalse, background);
}

void TActionSearch::BroadcastExecuted(TAppPanel& panel)
{
    if (!NotifyOnExecute) return;
    // The elements listing this result are widgets: they hear of it on the main thread.
    RunOnMainThreadAndWait([p = QPointer<TAppPanel>(&panel), name = FName] {
        if (p) p->Notify(ntExecute, name);
    });
}

// ---- Local and direct database --------------------------------------------------------------

QList<TActionSearch::TColumnPair> TActionSearch::ColumnPairs(const TPelTable& table) const
{
    // Each pair maps a query column to a result column; with custom fields both use the display
    // name, and otherwise the result takes the table field's display name, falling back to the
    // action's.
    QList<TColumnPair> pairs;
    for (const auto& f : FFields) {
        if (!f->Enabled) continue;
        if (FCustomFields) {
            pairs.append({f->DisplayName, f->DisplayName});
        } else if (f->LocalName == ItemNom) {
            pairs.append({f->LocalName, ItemNom});
        } else {
            const TPelField* tf = table.FindFieldByLocalName(f->LocalName);
            pairs.append({f->LocalName, tf ? tf->DisplayName : f->DisplayName});
        }
    }
    return pairs;
}

QString TActionSearch::BuildStatement(TAppPanel& panel, const TPelTable& table, bool direct,
                                      QList<TColumnPair>& pairs, TSqlParams& params, bool& smart)
{
    pairs = ColumnPairs(table);
    const QString sqlName = GetTableSqlName(table, &panel);
    if (FUseScript) {
        // The direct database is MariaDB: a backslash in a value escapes there.
        const TSqlTarget target = direct ? TSqlTarget::DirectConnection : TSqlTarget::LocalDatabase;
        // Only a multi search treats a script starting with "smart" (any case) as a smart search;
        // it builds FSql itself and reads rows differently.
        if (FMultiSearch && FScript.toLower().startsWith(QLatin1String("smart"))) {
            ApplySmartScript(table, target);
            smart = true;
            return FSql;
        }
        const QString expanded = ExpandSqlRefs(FScript, this, &panel, table.Fields, target);
        // An expanded script that is a full SELECT runs as it stands; any other text becomes the
        // WHERE condition on the table.
        if (expanded.toLower().startsWith(QLatin1String("select"))) return expanded;
        return "SELECT * FROM " + sqlName + " WHERE " + expanded;
    }
    if (FMultiSearch) return MultiStatement(panel, table, sqlName, direct, pairs, params);
    const QString value = SingleValue(panel);
    QStringList comparisons;
    // Every search field is compared with the same value under its own parameter: fields A and B
    // give "A = :s0 OR B = :s1".
    for (qsizetype i = 0; i < FSearchFields.size(); ++i) {
        const QString name = QStringLiteral(":s%1").arg(i);
        comparisons << SqlIdent(FSearchFields.at(i)) + " = " + name;
        params.append({name, value});
    }
    return "SELECT * FROM " + sqlName + " WHERE " + comparisons.join(" OR ");
}

QString TActionSearch::MultiStatement(TAppPanel& panel, const TPelTable& table, const QString& sqlName, bool direct,
                                      QList<TColumnPair>& pairs, TSqlParams& params)
{
    const QString& fn = FMultiSearchFunction;
    // Unique ignores the values and the result fields: the result columns become the search fields
    // themselves, listing each distinct combination once.
    if (fn == QLatin1String("Unique")) {
        pairs.clear();
        QStringList columns;
        for (const QString& f : FSearchFields) {
            const TPelField* tf = table.FindFieldByLocalName(f);
            pairs.append({f, tf ? tf->DisplayName : f});
            columns << SqlIdent(f);
        }
        const QString list = columns.join(", ");
        return "SELECT DISTINCT " + list + " FROM " + sqlName + " ORDER BY " + list;
    }
    static const QStringList known{"Equal", "Not Equal", "Containing", "Less than", "Greater than", "Between"};
    // An unknown search type throws before any value is read from the panel.
    if (!known.contains(fn)) throw EEngineError("Unknown search type " + fn);
    const QString value1 = Value1(panel);
    const QString value2 = fn == QLatin1String("Between") ? Value2(panel) : QString();
    QStringList comparisons;
    for (qsizetype i = 0; i < FSearchFields.size(); ++i) {
        const QString c = SqlIdent(FSearchFields.at(i));
        const QString a = QStringLiteral(":a%1").arg(i);
        const QString b = QStringLiteral(":b%1").arg(i);
        if (fn == QLatin1String("Equal")) comparisons << c + " = " + a;
        else if (fn == QLatin1String("Not Equal")) comparisons << c + " <> " + a;
        else if (fn == QLatin1String("Containing")) comparisons << c + " LIKE " + a;
        else if (fn == QLatin1String("Less than")) comparisons << c + " < " + a;
        else if (fn == QLatin1String("Greater than")) comparisons << c + " > " + a;
        else comparisons << "(" + c + " > " + a + " AND " + c + " < " + b + ")";
        // Containing wraps the value in % on both sides, so "ab" matches any text holding "ab";
        // other types bind the value as is.
        params.append({a, fn == QLatin1String("Containing") ? "%" + value1 + "%" : value1});
        if (fn == QLatin1String("Between")) params.append({b, value2});
    }
    // Without an enabled result field the ordering names no column and the database refuses it.
    QString order;
    for (const auto& f : FFields)
        if (f->Enabled) {
            // The direct database names the ItemNom field differently, so ItemNomToId maps it
            // before ordering.
            order = SqlIdent(direct ? ItemNomToId(f->LocalName) : f->LocalName);
            break;
        }
    return "SELECT * FROM " + sqlName + " WHERE " + comparisons.join(" OR ") + " ORDER BY " + order;
}

TFlowAction TActionSearch::SearchDatabase(TAppPanel& panel, const TPelTable& table, bool background, bool direct)
{
    QList<TColumnPair> pairs;
    TSqlParams params;
    bool smart = false;
    FSql = BuildStatement(panel, table, direct, pairs, params, smart);
    std::unique_ptr<TPelmoraQuery> query;
    if (direct) {
        // Direct queries are timed from here to the log call, so errors thrown while opening skip
        // the end log.
        TCdsRequests::StoreStartTime();
        query = GetDirectQuery(background);
        query->SetSQL(FSql);
        for (const auto& p : params) query->SetParam(p.first, p.second);
        query->Open();
        TCdsRequests::LogEndDbRequest(FName);
    } else {
        query = SelectSQL(FSql, params, background);
    }
    // A result counts as ordered only when the script itself contains an ORDER BY.
    const bool ordered = FUseScript && FSql.toLower().contains(QLatin1String("order by"));
    if (smart) FillSmartFromQuery(*query, pairs, ordered);
    else FillFromQuery(*query, pairs, ordered);
    // The query is destroyed before the jump, so the flow continues without it.
    query.reset();
    JumpAfterSearch(panel, background);
    BroadcastExecuted(panel);
    return faContinue;
}

std::vector<int> TActionSearch::QueryColumns(TPelmoraQuery& query, const QList<TColumnPair>& pairs,
                                              std::vector<bool>& dates)
{
    const QSqlQuery& q = query.SqlQuery();
    const QSqlRecord record = q.record();
    std::vector<int> indexes;
    for (const TColumnPair& pair : pairs) {
        // A result column is added even when the query lacks its field; it is typed TEXT with
        // index -1, and the error comes only once a row is read, so an empty result passes.
        const int i = record.indexOf(pair.Statement);
        const QString type = i >= 0 ? ColumnSqlType(q, record, i) : QStringLiteral("TEXT");
        FMemoryDataset.AddColumn(pair.Result, QString(), type);
        dates.push_back(type == QLatin1String("DATETIME"));
        indexes.push_back(i);
    }
    return indexes;
}

void TActionSearch::FillFromQuery(TPelmoraQuery& query, const QList<TColumnPair>& pairs, bool ordered)
{
    FMemoryDataset.Empty();
    FMemoryDataset.FIsOrdered = ordered;
    std::vector<bool> dates;
    std::vector<int> indexes = QueryColumns(query, pairs, dates);
    QSqlQuery& q = query.SqlQuery();
    const QSqlRecord record = q.record();
    for (size_t c = 0; c < indexes.size(); ++c)
        if (indexes[c] < 0 && pairs.at(qsizetype(c)).Statement == ItemNom) indexes[c] = record.indexOf("id");
    const bool firstIsId = FirstFieldIsId(record);
    const bool allRows = FMultiSearch;
    int position = 0;
    for (; !query.Eof(); query.Next()) {
        auto r = std::make_unique<TMemoryRecord>();
        // RecId is the first field's value when that field is an id, otherwise the 1-based row
        // position.
        r->RecId = firstIsId ? q.value(0).toInt() : ++position;
        r->Fields.reserve(qsizetype(indexes.size()));
        for (size_t c = 0; c < indexes.size(); ++c) {
            if (indexes[c] < 0) throw EDatabaseError(MissingField(pairs.at(qsizetype(c)).Statement));
            r->Fields << CellText(q.value(indexes[c]), dates[c]);
        }
        FMemoryDataset.AddRecord(std::move(r));
        // A single search keeps only the first row.
        if (!allRows) break;
    }
}

// ---- Files and split ------------------------------------------------------------------------

TFlowAction TActionSearch::SearchFiles(TAppPanel& panel, bool background)
{
    FMemoryDataset.Empty();
    // Columns come from all result fields, enabled or not; each record puts the file name in the
    // first and pads the rest with empty texts.
    for (const auto& f : FFields) FMemoryDataset.AddColumn(f->LocalName, QString(), QStringLiteral("TEXT"));
    const int columns = FMemoryDataset.FieldsCount();
    // Folders are listed in this order and each folder's names are sorted by name; positions
    // restart at 1 for each folder.
    for (const char* folder : {"Capture", "Downloads", "Export"}) {
        const QStringList names = QDir(GetAppDataPath(QString::fromLatin1(folder))).entryList(QDir::Files | QDir::Hidden, QDir::Name);
        int position = 0;
        for (const QString& name : names) {
            auto r = std::make_unique<TMemoryRecord>();
            r->RecId = ++position;
            r->Fields << name;
            while (r->Fields.size() < columns) r->Fields << QString();
            FMemoryDataset.AddRecord(std::move(r));
        }
    }
    if (!FIsRefreshing) FlowJump(panel, FMemoryDataset.GetRecordCount() > 0 ? FGoToTrue : FGoToFalse, background);
    return faContinue;
}

void TActionSearch::SplitValue(TAppPanel& panel)
{
    FMemoryDataset.Empty();
    for (const TSplitField& f : FSplitFields) FMemoryDataset.AddColumn(f.Name, QString(), QStringLiteral("TEXT"));
    QString rest = panel.GetActionValueEx(FSplitValue, this);
    auto r = std::make_unique<TMemoryRecord>();
    bool keepSeparator = false;
    for (const TSplitField& f : FSplitFields) {
        QString separator = f.Separator;
        if (f.Dec) {
            // With Dec the separator is a character code, so "9" cuts at a tab.
            const char32_t code = char32_t(StrToInt(f.Separator));
            separator = QString::fromUcs4(&code, 1);
        }
        // After a kept separator, the search starts one character on so the separator that begins
        // the rest is not found again.
        const qsizetype p = separator.isEmpty() ? -1 : rest.indexOf(separator, keepSeparator ? 1 : 0);
        // A field whose separator is not found takes the whole rest, so every later field gets an
        // empty text.
        if (p < 0) {
            r->Fields << rest;
            rest.clear();
        } else {
            r->Fields << rest.left(p);
            // A kept separator starts the next column's value.
            rest = f.Delete ? rest.mid(p + separator.size()) : rest.mid(p);
            keepSeparator = !f.Delete;
        }
    }
    FMemoryDataset.AddRecord(std::move(r));
}

// ---- IAction --------------------------------------------------------------------------------

QString TActionSearch::GetValue(const QString& name, IAction*)
{
    const int count = FMemoryDataset.GetRecordCount();
    // NumOfRows answers even with no rows; Row Number then gives "0" and any column an empty text.
    if (name == NumOfRows) return QString::number(count);
    if (count == 0) return name == RowNumber ? QStringLiteral("0") : QString();
    const TMemoryRecord* r = FMemoryDataset.GetCurrentRecord();
    if (name == RowNumber) return QString::number(r->RecId);
    const qsizetype i = FMemoryDataset.FColumns.indexOf(name);
    // An unknown column only throws when there is a current record.
    if (i < 0) throw EEngineError("Can't find field >" + name + "< in action " + FName);
    return TMemoryDataset::DisplayValue(r, int(i));
}

void TActionSearch::SetValue(const QString& name, const QString& value)
{
    if (FMemoryDataset.GetRecordCount() > 0) {
        TMemoryRecord* r = FMemoryDataset.GetCurrentRecord();
        if (name == RowNumber) {
            r->RecId = StrToInt(value);
            return;
        }
        const qsizetype i = FMemoryDataset.FColumns.indexOf(name);
        if (i < 0) throw EEngineError("Can't find field >" + name + "< in action " + FName);
        while (r->Fields.size() <= i) r->Fields << QString();
        r->Fields[i] = value;
        return;
    }
    // With no rows, a single record with id 1 is built from all result fields except a Row Number
    // field, and only the named column gets the value.
    FMemoryDataset.Empty();
    auto r = std::make_unique<TMemoryRecord>();
    r->RecId = 1;
    for (const auto& f : FFields) {
        if (f->DisplayName == RowNumber) continue;
        FMemoryDataset.AddColumn(f->DisplayName, QString(), QStringLiteral("TEXT"));
        r->Fields << (f->DisplayName == name ? value : QString());
    }
    FMemoryDataset.AddRecord(std::move(r));
}

void TActionSearch::Notify(TNotifyType aType, const QString& params)
{
    if (aType == ntClear) {
        // Only the "all" and "op" clear kinds empty the result.
        if (params == QLatin1String("all") || params == QLatin1String("op")) FMemoryDataset.Empty();
    } else if (aType == ntRefresh) {
        // The refresh reruns the search in the foreground with jumps and error dialogs suppressed,
        // and its flow result is ignored.
        FIsRefreshing = true;
        Execute(false);
        FIsRefreshing = false;
    }
}

void TActionSearch::GetWatches(QStringList& sl)
{
    // Split mode watches its split columns, and any other mode watches its enabled result fields.
    sl << NumOfRows;
    if (FSplit) {
        for (const TSplitField& f : FSplitFields) sl << f.Name;
        return;
    }
    for (const auto& f : FFields)
        if (f->Enabled) sl << f->DisplayName;
}

void TActionSearch::AddCallStack(nlohmann::ordered_json& stackItem)
{
    const int count = FMemoryDataset.GetRecordCount();
    stackItem["sql"] = FSql.toStdString();
    stackItem["rows"] = count;
    if (count == 0) return;
    const TMemoryRecord* r = FMemoryDataset.GetCurrentRecord();
    nlohmann::ordered_json row = nlohmann::ordered_json::array();
    // The record id comes first, then each result column, with empty text for columns the record
    // lacks.
    row.push_back({{"name", "id"}, {"value", r->RecId}});
    for (int i = 0; i < FMemoryDataset.FieldsCount(); ++i)
        row.push_back({{"name", FMemoryDataset.FieldName(i).toStdString()},
                       {"value", (i < r->Fields.size() ? r->Fields.at(i) : QString()).toStdString()}});
    stackItem["row"] = std::move(row);
}

QString TActionSearch::DebugValue(const QString& name)
{
    return AppPanel ? AppPanel->GetActionValue(name, this, false) : QString();
}

void TActionSearch::GetDebuginfo(QStringList& sl)
{
    if (FSplit) {
        sl << QStringLiteral("Split");
        sl << "Split value is value from action " + FSplitValue + ": " + DebugValue(FSplitValue);
        return;
    }
    const QString mode = FMultiSearch ? QStringLiteral("Multi search") : QStringLiteral("Single search");
    if (FFiles) {
        sl << QStringLiteral("Files");
    } else if (FUseScript) {
        sl << mode << "Tablename: " + FTableName << QStringLiteral("Script:") << FScript << QStringLiteral("SQL:") << FSql;
    } else {
        sl << mode << "Tablename: " + FTableName;
        QStringList names;
        // Search fields are shown by their display names; one with no matching result field is
        // left out.
        for (const QString& s : FSearchFields)
            for (const auto& f : FFields)
                if (f->LocalName == s) {
                    names << f->DisplayName;
                    break;
                }
        sl << "Search fields: " + names.join(u';');
        if (FMultiSearch) {
            sl << "Search type " + FMultiSearchFunction;
            if (FUseActionValue1)
                sl << "Search value 1 is value from action " + FActionValue1 + ": " + DebugValue(FActionValue1);
            else
                sl << "Static search 1 is static value: " + FStaticValue1;
            if (FUseActionValue2)
                sl << "Search value 2 is value from action " + FActionValue2 + ": " + DebugValue(FActionValue2);
            else
                sl << "Static search 2 is static value: " + FStaticValue2;
        } else if (FUseActionValue) {
            sl << "Search value is value from action " + FActionValue + ": " + DebugValue(FActionValue);
        } else {
            sl << "Static search is static value: " + FStaticValue;
        }
        sl << QStringLiteral("SQL:") << FSql;
    }
    sl << "Result has " + QString::number(FMemoryDataset.GetRecordCount()) + " records";
    sl << "If found go to: " + FGoToTrue;
    sl << "If not found go to: " + FGoToFalse;
}

void RegisterActionSearch()
{
    // Makes the action factory create TActionSearch for the kind "Search".
    RegisterPlainAction<TActionSearch>(QStringLiteral("Search"));
}
