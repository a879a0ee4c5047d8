// After a new app was installed: local export tables whose definition changed.

#include "engine/PelmoraClasses.h"

#include "engine/ErrorLog.h"
#include "engine/Messages.h"
#include "engine/PelmoraDatabase.h"
#include "library/PelmoraUtilsDefinition.h"
#include "library/PelmoraUtilsPaths.h"
#include "engine/PelmoraUtilsTables.h"

#include <QDateTime>
#include <QSet>

void TAppPanel::CheckFromTerminalTables()
{
    // Every export table of every stored form, once per name.
    TPelTableList tables;
    {
        QSet<QString> names;
        auto query = GetQuery();
        query->SetSQL("SELECT datafield FROM PelmoraSystemTable WHERE rectype='A' OR rectype='F'");
        query->Open();
        while (!query->Eof()) {
            const QStringList pel = SplitToList(query->AsString("datafield"), QChar(0));
            for (const QString& line : GetSectionLines(pel, "export begin", "export end")) {
                auto table = ExportTableFromDef(line);
                if (names.contains(table->name)) continue;
                names.insert(table->name);
                tables.push_back(std::move(table));
            }
            query->Next();
        }
    }

    // A table that cannot be made is logged; the app still starts.
    auto recreate = [this](const TPelTable& table, const QString& backup) {
        try {
            CreateLocalTable(this, table, backup);
        } catch (const std::exception& e) {
            LogError("Can not create table " + table.name, QString::fromUtf8(e.what()));
        }
    };

    QList<TPelTable*> changed;
    for (const auto& table : tables) {
        if (TableHasRecords(*table, this) && !table->Rewrite) {
            if (!TableStructureMatches(*table, this)) changed.append(table.get());
        } else {
            recreate(*table, QString());
        }
    }
    if (changed.isEmpty()) return;

    const QString question = "There is existing data on the device in " + QString::number(changed.size()) +
                             " table(s).\r\nOld data needs to be removed in order for the new app to run "
                             "properly.\r\nRemove data?";
    if (!AskYesNo(question)) return;
    const QString stamp = QDateTime::currentDateTime().toString("yyyy-MM-dd-hh-mm-ss");
    for (TPelTable* table : changed) {
        // The name may come from an action value: it must stay inside the backup folder.
        QString backup;
        try {
            backup = AppDataFile("backup", GetTableSqlName(*table, this) + "_" + stamp + ".csv");
        } catch (const std::exception& e) {
            LogError("Can not create table " + table->name, QString::fromUtf8(e.what()));
            continue;
        }
        recreate(*table, backup);
    }
}
