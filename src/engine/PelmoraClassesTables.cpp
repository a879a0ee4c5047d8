// Loading the app's definition record and its table definitions.

#include "engine/PelmoraClasses.h"

#include "engine/Messages.h"
#include "engine/PelmoraDatabase.h"
#include "library/PelmoraUtilsDefinition.h"

namespace {

// The definition text of the main app (empty name) or of a named form; empty when missing.
QString ReadDefinition(const QString& formName)
{
    auto query = GetQuery();
    if (formName.isEmpty()) {
        query->SetSQL("SELECT datafield FROM PelmoraSystemTable WHERE rectype='A'");
    } else {
        query->SetSQL("SELECT datafield FROM PelmoraSystemTable WHERE rectype='F' AND keyfield=:name");
        query->SetParam("name", formName);
    }
    query->Open();
    return query->Eof() ? QString() : query->AsString("datafield");
}

}  // namespace

void TAppPanel::Init(const QString& formName, bool check)
{
    InitFromText(formName, ReadDefinition(formName), check);
}

void TAppPanel::InitTables()
{
    TablesFromDefinition(FPel, FTables);
}

TPelTable* TAppPanel::TableByName(const QString& name) const
{
    TPelTable* table = ::FindTableByName(FTables, name);
    if (!table) ReportError("Can't find table " + name, QString());
    return table;
}

TPelTable* TAppPanel::FindTableByName(const QString& name) const
{
    return ::FindTableByName(FTables, name);
}

TPelTable* TAppPanel::FindTableByTableName(const QString& TableName) const
{
    return ::FindTableByTableName(FTables, TableName);
}
