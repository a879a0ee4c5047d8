/*
 * Builds TPelTable objects from the lines of an app definition. Each reader splits its line into a
 * property list through NewTable, then picks its own numbered properties and field groups. Import
 * and export tables share one four-item field layout; server tables use their own and, when
 * offline, take column types from the local SQLite table. TablesFromDefinition runs the readers
 * section by section and appends the owned results, and the lookups scan in order and return the
 * first match.
 */
#include "engine/PelTable.h"

#include "engine/Messages.h"
#include "engine/PelmoraDatabase.h"
#include "library/PelmoraUtilsDefinition.h"
#include "library/PelmoraUtilsText.h"


namespace {

// The common start of every reader: property list, name, safe name.
std::unique_ptr<TPelTable> NewTable(const QString& line, QStringList& props)
{
    PipedTextToList(line, props);
    auto t = std::make_unique<TPelTable>();
    // The first list item is the table name, and a missing item gives an empty name; TableName is
    // derived from it once here.
    t->name = GetListItemDef(props, 0, QString());
    t->TableName = MakeSafeName(t->name);
    return t;
}

// Items of "$0027" taken in groups of four; a trailing incomplete group is ignored.
QList<QStringList> FieldGroups(const QStringList& props)
{
    const QStringList items = SplitToList(GetPropStr("$0027", props), u';');
    QList<QStringList> groups;
    // Example: ten items give the groups 0–3 and 4–7, and items 8 and 9 are dropped; fewer than
    // four items give no group.
    for (qsizetype i = 0; i + 4 <= items.size(); i += 4)
        groups.append(items.mid(i, 4));
    return groups;
}

// Local file tables: (LocalName, DisplayName, DataType, Size).
void ReadFileFields(const QStringList& props, TPelTable& t)
{
    for (const QStringList& g : FieldGroups(props)) {
        auto f = std::make_unique<TPelField>();
        f->LocalName = g.at(0);
        f->DisplayName = g.at(1);
        f->DataType = g.at(2);
        // StrToInt throws EConvertError on a non-integer size, abandoning the table being read.
        f->Size = StrToInt(g.at(3));
        t.Fields.push_back(std::move(f));
    }
}

}  // namespace

TPelField* TPelTable::FindFieldByLocalName(const QString& name) const
{
    // The display-name search runs only after no field at all matched by LocalName.
    for (const auto& f : Fields) {
        if (f->LocalName == name)
            return f.get();
    }
    return FindFieldByDisplayName(name);
}

TPelField* TPelTable::FindFieldByDisplayName(const QString& displayName) const
{
    for (const auto& f : Fields) {
        if (f->DisplayName == displayName)
            return f.get();
    }
    return nullptr;
}

std::unique_ptr<TPelTable> ImportTableFromDef(const QString& line)
{
    QStringList props;
    auto t = NewTable(line, props);
    t->TableType = ttImportFile;
    t->HasHeader = GetPropBool("$0083", props, false);
    t->PrimaryKey = GetPropStr("$0163", props);
    t->CaseInsensitive = GetPropBool("$0285", props, false);
    const QString delimiter = GetPropStr("$0026", props);
    // Only the first character counts; an empty or missing property gives ";".
    t->Delimiter = delimiter.isEmpty() ? QChar(u';') : delimiter.at(0);
    const QString indexFlags = GetPropStr("$0119", props);
    ReadFileFields(props, *t);
    for (size_t i = 0; i < t->Fields.size(); ++i) {
        const qsizetype pos = static_cast<qsizetype>(i);
        // indexFlags holds one flag per field, in field order, and position i marks an index only
        // if it reads '1'. Example: "101" with four fields marks fields 0 and 2; field 3 lies past
        // the text and is not an index.
        t->Fields[i]->IsIndex = pos < indexFlags.size() && indexFlags.at(pos) == u'1';
    }
    return t;
}

std::unique_ptr<TPelTable> ExportTableFromDef(const QString& line)
{
    QStringList props;
    auto t = NewTable(line, props);
    t->TableType = ttExportFile;
    t->UseAction = GetPropBool("$0022", props, false);
    t->TableNameNoExt = GetPropStr("$0023", props);
    t->ActionValue = GetPropStr("$0024", props);
    t->Ext = GetPropStr("$0025", props);
    // The export section writes the separator as its character code ("59" for ";").
    t->Delimiter = QChar(static_cast<char16_t>(GetPropInt("$0026", props, 0)));
    t->DelimiterUseVar = GetPropBool("$0327", props, false);
    t->DelimiterVar = GetPropStr("$0328", props);
    t->PrimaryKey = GetPropStr("$0163", props);
    t->CustomFileName = GetPropStr("$0111", props);
    t->DeleteAfterSync = GetPropBool("$0091", props, false);
    t->Rewrite = GetPropBool("$0246", props, false);
    t->CaseInsensitive = GetPropBool("$0285", props, false);
    ReadFileFields(props, *t);
    return t;
}

std::unique_ptr<TPelTable> ServerTableFromDef(const QString& line)
{
    QStringList props;
    auto t = NewTable(line, props);
    t->CdsId = GetPropStr("$0126", props);
    t->UseAction = GetPropBool("$0002", props, false);
    t->ActionValue = GetPropStr("$0004", props);
    t->UseIntegrationServer = GetPropBool("$0131", props, false);
    t->Offline = GetPropBool("$0152", props, false);
    // Groups: (name, DisplayName, server column id, unused).
    for (const QStringList& g : FieldGroups(props)) {
        auto f = std::make_unique<TPelField>();
        f->DisplayName = g.at(1);
        f->CdsId = g.at(2);
        // An offline table's local columns carry the server column ids (ReadLocalColumnTypes
        // matches them by CdsId), so LocalName takes the id; online it takes the group's first
        // item.
        f->LocalName = t->Offline ? g.at(2) : g.at(0);
        t->Fields.push_back(std::move(f));
    }
    if (t->Offline)
        ReadLocalColumnTypes(*t);
    return t;
}

void ReadLocalColumnTypes(TPelTable& table)
{
    try {
        auto q = GetQuery();
        // The table id goes in as an SQL text literal rather than pasted bare.
        q->SetSQL(QStringLiteral("pragma table_info(") + SqlTextLiteral(table.CdsId) + QStringLiteral(")"));
        q->Open();
        for (; !q->Eof(); q->Next()) {
            const QString column = q->AsString("name");
            // Uppercased so that "integer" or "Real" match; a declared type such as "VARCHAR(20)"
            // or "TIMESTAMP" becomes "Text".
            const QString type = q->AsString("type").toUpper();
            // SQLite's column names do not depend on letter case.
            for (const auto& f : table.Fields) {
                if (SameTextAscii(f->CdsId, column)) {
                    if (type == "INTEGER" || type == "REAL")
                        f->DataType = "Number";
                    else if (type == "DATETIME")
                        f->DataType = "DateTime";
                    else
                        f->DataType = "Text";
                    // Only the first field with that id gets the type; a later field sharing the
                    // id keeps its own.
                    break;
                }
            }
        }
    } catch (const std::exception& e) {
        // Only exceptions derived from std::exception become a message; anything else leaves the
        // function.
        ReportError("Error in get struct for " + table.CdsId, QString::fromUtf8(e.what()));
    }
}

void TablesFromDefinition(const QStringList& lines, TPelTableList& tables)
{
    // Sections are read in this fixed order, so import tables precede export and server tables in
    // the list. An exception from a reader leaves the tables appended so far in place.
    for (const QString& l : GetSectionLines(lines, "import begin", "import end"))
        tables.push_back(ImportTableFromDef(l));
    for (const QString& l : GetSectionLines(lines, "export begin", "export end"))
        tables.push_back(ExportTableFromDef(l));
    for (const QString& section : {QStringLiteral("Fromserver"), QStringLiteral("Toserver")}) {
        for (const QString& l : GetSectionLines(lines, section + " begin", section + " end")) {
            auto t = ServerTableFromDef(l);
            // ServerTableFromDef leaves the type at its default, so it is set here for both server
            // sections alike.
            t->TableType = ttServer;
            tables.push_back(std::move(t));
        }
    }
}

TPelTable* FindTableByName(const TPelTableList& tables, const QString& name)
{
    for (const auto& t : tables) {
        // Exact, case-sensitive comparison, unlike FindTableByTableName.
        if (t->name == name)
            return t.get();
    }
    return nullptr;
}

TPelTable* FindTableByTableName(const TPelTableList& tables, const QString& tableName)
{
    for (const auto& t : tables) {
        if (SameTextAscii(t->TableName, tableName))
            return t.get();
    }
    return nullptr;
}
