/*
 * Reads a "Fromserver" table over the direct database connection from a MariaDB database created
 * in SetUp. Rows are read only after a local table with the same name exists; the test then checks
 * their order, the empty NULL values, the date formatting and the column type.
 */
#include "TableFixture.h"

#include "support/MariaDbServer.h"

// Tables read from the app's own database server over the direct connection.
class TableDirectTest : public TableTest {
protected:
    void SetUp() override
    {
        TableTest::SetUp();
        MariaDbServer& db = MariaDbServer::shared();
        const QString name = db.createDatabase("direct_table");
        // The rows include NULLs and a 1899-12-30 date, for checking empty cells and a value that
        // shows only its time.
        db.execRoot("CREATE TABLE direct_table.Products (id INT PRIMARY KEY, code VARCHAR(10), price DOUBLE, "
                    "made DATETIME);"
                    "INSERT INTO direct_table.Products VALUES (7, 'A1', 10.5, '2024-05-01 08:00:00'),"
                    "(3, 'B2', 20, '1899-12-30 10:15:00'), (9, 'C3', NULL, NULL);");
        // From here on, the app's table reads go to this database.
        SetDirectDatabase(name, db.serverAddress(), db.user(), db.password());
    }
};

TEST_F(TableDirectTest, DirectTableIsReadWhenTheDeviceKnowsIt)
{
    AppBuilder a;
    a.appLine("DirectDbAccess=1")
        .line("Fromserver", "Products|" + P(126, "T17") + "|" + P(27, "code;Code;c1;x;price;Price;c3;x;made;Made;c4;x"))
        .screen("Main");
    a.action("T", "FileView",
             TableItems({{40, "Row Number"}, {60, "code", 40}, {60, "price", 100}, {80, "made", 160}},
                        {"Row", "Code", "Price", "Made"}, {P(67, "Products"), P(103, "20")}))
        .action("After", "Holde");

    // Not known locally: nothing is read.
    load(a);
    EXPECT_EQ(lastStop(), "After");
    // Without a local Products table no rows are read, yet the run still reaches After.
    EXPECT_EQ(visibleRows(), 0);

    // The local table only marks the table as known; the rows shown come from the server.
    ExecuteSQL("CREATE TABLE Products (ItemNom INTEGER PRIMARY KEY, code TEXT)");
    load(a);
    EXPECT_EQ(messages.count(), 0) << messages.texts().join("\n").toStdString();
    EXPECT_EQ(lastStop(), "After");
    // The rows come in descending id order: 9, 7, 3.
    EXPECT_EQ(cellTexts(1), (QStringList{"C3", "A1", "B2"}));
    EXPECT_EQ(cellTexts(2), (QStringList{"", "10.5", "20"}));
    // The 1899-12-30 value is shown as its time alone, and NULL as an empty cell.
    EXPECT_EQ(cellTexts(3), (QStringList{"", "2024-05-01 08:00:00", "10:15:00"}));
    EXPECT_EQ(table()->FMemoryDataset.DataType(2), "REAL");
}
