/*
 * Runs the save action in each of its modes against the local file table Items and the offline
 * server table orders, and checks how values are converted by column type under comma decimal
 * settings. Each case rebuilds both tables from the same two rows, loads an app built by saveApp
 * with the case's items and the target table, and runs from W. The offline rows also carry the
 * cds_add and cds_update marks, which show what still has to be sent to the server.
 */
#include "SaveFixture.h"

#include "platform/FormatSettings.h"

// Saves into the local database: file tables and offline server tables.

namespace {

// All three fields are enabled, so an insert writes code, name and price.
const QString AllFields = SaveField("Code", "Vcode", "code") + ";" + SaveField("Name", "Vname", "name") + ";" +
                          SaveField("Price", "Vprice", "price");
// Only the name is enabled; the disabled code and price must keep their old values in an update.
const QString NameOnly =
    SaveField("Code", "Vcode", "code", false) + ";" + SaveField("Name", "Vname", "name") + ";" + SaveField("Price", "Vprice", "price", false);

}  // namespace

TEST_F(SaveTest, EachModeIntoAFileTableAndAnOfflineTable)
{
    struct Case {
        const char* label;
        QStringList items;
        QStringList fileRows;     // Items after the save
        QStringList offlineRows;  // orders after the save (with cds_add, cds_update)
    };
    // The offline rows end with cds_add and cds_update: the insert marks the new row with cds_add,
    // the update sets cds_update and keeps row 2's existing cds_add, and row 1 with a NULL cds_add
    // stays unmarked.
    const QList<Case> cases{
        {"insert",
         {P(85, "1"), P(27, AllFields)},
         {"1|A1|Old|1", "2|B2|Old|2", "3|N9|New name|3.5"},
         {"1|A1|Old|1||", "2|B2|Old|2|1|", "3|N9|New name|3.5|1|"}},
        {"update by key",
         {P(86, "1"), P(87, "Key"), P(27, NameOnly)},
         {"1|A1|Old|1", "2|B2|New name|2"},
         {"1|A1|Old|1||", "2|B2|New name|2|1|1"}},
        {"update or add replaces the keyed row, keeping an unsent addition",
         {P(86, "1"), P(151, "1"), P(87, "Key"), P(27, AllFields)},
         {"1|A1|Old|1", "2|N9|New name|3.5"},
         {"1|A1|Old|1||", "2|N9|New name|3.5|1|1"}},
        {"script runs every statement",
         {P(85, "1"), P(219, "1"), P(220, "UPDATE %T SET name = '[Vname]' WHERE ItemNom = 1; DELETE FROM %T WHERE ItemNom = 2")},
         {"1|A1|New name|1"},
         {"1|A1|New name|1||"}},
        {"nothing enabled writes nothing",
         {P(85, "1"), P(27, SaveField("Code", "Vcode", "code", false))},
         {"1|A1|Old|1", "2|B2|Old|2"},
         {"1|A1|Old|1||", "2|B2|Old|2|1|"}},
    };
    for (const Case& c : cases) {
        for (const QString table : {"Items", "Orders"}) {
            SCOPED_TRACE((QString(c.label) + " into " + table).toStdString());
            ExecuteSQL("DROP TABLE IF EXISTS Items");
            ExecuteSQL("DROP TABLE IF EXISTS orders");
            createItems({TItem("A1", "Old", "", 1), TItem("B2", "Old", "", 2)});
            createOrders();
            ExecuteSQL("INSERT INTO orders (ItemNom, code, name, price, cds_add) VALUES (1, 'A1', 'Old', 1, NULL), "
                       "(2, 'B2', 'Old', 2, '1')");
            QStringList saveItems = c.items;
            // %T in a script becomes the table's local name, Items or orders, because the script's
            // statements run on the local table as written.
            for (QString& item : saveItems) item.replace("%T", table == "Items" ? "Items" : "orders");
            load(saveApp(saveItems << P(23, table)));
            // The app must rest at the Start hold after loading, so the run below begins from a
            // known place.
            ASSERT_EQ(lastStop(), "Start");
            runFrom("W");
            EXPECT_EQ(lastStop(), "Done") << messages.texts().join("\n").toStdString();
            if (table == "Items") {
                EXPECT_EQ(items(), c.fileRows);
            } else {
                EXPECT_EQ(orders(), c.offlineRows);
            }
        }
    }
}

TEST_F(SaveTest, ValuesAreStoredByTheColumnsType)
{
    struct Case {
        const char* label;
        QString price;
        QString made;
        QString stored;  // price|made, or the error shown
    };
    const QList<Case> cases{
        {"decimal comma", "3,5", "2024-05-01 08:30:00", "3.5|2024-05-01 08:30:00"},
        {"a date that is none fails", "1", "tomorrow", "Error in action W\r\n'tomorrow' is not a valid date and time"},
    };
    // Comma as decimal and dot as thousands separator, so '3,5' must be read as 3.5 and stored
    // with a dot.
    FormatSettings comma;
    comma.DecimalSeparator = u',';
    comma.ThousandSeparator = u'.';
    setFormatSettings(comma);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ExecuteSQL("DROP TABLE IF EXISTS Items");
        createItems({});
        AppBuilder a = saveApp({P(23, "Items"), P(85, "1"),
                                P(27, SaveField("Price", "P", "price") + ";" + SaveField("Made", "M", "made"))});
        a.variable("P", c.price).variable("M", c.made);
        load(a);
        runFrom("W");
        // CAST shows the stored number as text; an empty result means the insert failed, so the
        // last message is compared instead.
        const QStringList stored = rows("SELECT CAST(price AS TEXT), made FROM Items");
        EXPECT_EQ(stored.isEmpty() ? messages.last().text : stored.first(), c.stored);
    }
    // Puts the default settings back so later tests are not affected.
    setFormatSettings(FormatSettings{});
}
