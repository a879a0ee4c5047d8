#pragma once

// Runs small apps with save actions against a real local database file, the fake data and
// integration servers and the private MariaDB server.

#include "actions/ActionSave.h"
#include "search/SearchFixture.h"

// A save field item group: enabled, display name, named value, local name.
inline QString SaveField(const QString& display, const QString& value, const QString& local, bool enabled = true)
{
    return QString(enabled ? "1" : "0") + ";" + display + ";" + value + ";" + local;
}

class SaveTest : public SearchTest {
protected:
    void SetUp() override
    {
        SearchTest::SetUp();
        RegisterActionSave();
    }
    void TearDown() override
    {
        SearchTest::TearDown();
        ActionFactory().Unregister("Files");
    }

    // The offline server table "Orders" kept in the local table "orders".
    static QString ordersDefinition() { return "Orders|" + P(126, "orders") + "|" + P(152, "1") + "|" + P(27, "code;Code;c1;x;name;Name;c2;x;price;Price;c3;x"); }
    static void createOrders()
    {
        ExecuteSQL("CREATE TABLE orders (ItemNom integer primary key, cds_add VARCHAR(1), cds_update VARCHAR(1), "
                   "code TEXT, name TEXT, price REAL)");
    }

    // An app with the import table "Items", the offline table "Orders", values, a hold "Start",
    // the actions of `middle`, the save W (the given items first), then Done and Failed (holds).
    static AppBuilder saveApp(const QStringList& saveItems, const std::function<void(AppBuilder&)>& middle = {},
                              const QString& appLine = QString())
    {
        AppBuilder a;
        if (!appLine.isEmpty()) a.appLine(appLine);
        a.line("import", itemsDefinition()).line("Fromserver", ordersDefinition()).screen("Main");
        a.variable("Vcode", "N9").variable("Vname", "New name").variable("Vprice", "3.5").variable("Key", "2");
        a.action("Start", "Holde");
        if (middle) middle(a);
        QStringList items = saveItems;
        items << P(78, "Failed") << P(253, "0");
        a.action("W", "Files", items).action("Done", "Holde").action("Failed", "Holde");
        return a;
    }
    void runFrom(const QString& action)
    {
        panel->GotoAction(action);
        panel->Run();
    }
    TActionSave* save(const QString& name = "W") { return dynamic_cast<TActionSave*>(panel->FindAction(name)); }

    // The rows of a local table, one "a|b|c" text each, in key order.
    static QStringList rows(const QString& sql)
    {
        auto q = SelectSQL(sql);
        QStringList out;
        while (!q->Eof()) {
            QStringList cells;
            for (int i = 0; i < q->FieldCount(); ++i) cells << SqlValueText(q->Value(i));
            out << cells.join('|');
            q->Next();
        }
        return out;
    }
    static QStringList items() { return rows("SELECT ItemNom, code, name, price FROM Items ORDER BY ItemNom"); }
    static QStringList orders()
    {
        return rows("SELECT ItemNom, code, name, price, cds_add, cds_update FROM orders ORDER BY ItemNom");
    }
};
