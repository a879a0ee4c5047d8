/*
 * Imports into a server table on a MariaDB database reached directly, with the decimal separator
 * set to a comma. The first import counts the header and the empty line among its 3 processed
 * lines, stores "3,5" as 3.50, and fills shop from the action value, which reads North. The second
 * import fails on its duplicate A1 but keeps C3 before it. The local database never gets the
 * table.
 */
#include "ToolsFixture.h"

#include "engine/PelmoraClassesGlobals.h"
#include "platform/FormatSettings.h"
#include "support/MariaDbServer.h"
#include "tools/ImportEngine.h"
#include "engine/StatementServices.h"

using DirectImportTest = ToolsTest;

TEST_F(DirectImportTest, AServerTableIsFilledOnTheDirectDatabase)
{
    MariaDbServer& db = MariaDbServer::shared();
    const QString name = db.createDatabase("import_direct");
    db.execRoot("CREATE TABLE import_direct.`Stock list` (id INT AUTO_INCREMENT PRIMARY KEY, "
                "code VARCHAR(20) NOT NULL UNIQUE, price DECIMAL(8,2), shop VARCHAR(20))");
    SetDirectDatabase(name, db.serverAddress(), db.user(), db.password());
    Pelmora::DirectDbAccess = true;
    FormatSettings fs;
    fs.DecimalSeparator = ',';
    setFormatSettings(fs);

    TPelTable stock;
    stock.TableName = "Stock list";
    stock.TableType = ttServer;
    AddField(stock, "code", "Code", "Text", "code");
    AddField(stock, "price", "Price", "Number", "price");
    AddField(stock, "shop", "Shop", "Text", "shop");
    const QList<TImportField> rules{{"code", iaColumnName, "Code"},
                                    {"price", iaColumnName, "Price"},
                                    {"shop", iaActionValue, "Shop"}};

    ImportLines(panel.get(), stock, rules, {"Code;Price", "A1;3,5", "", "B2;10"}, TImportOptions{});
    EXPECT_EQ(messages.texts(), QStringList{"3 were processed."});

    // A duplicate key fails its line; the rows before it stay.
    try {
        ImportLines(panel.get(), stock, rules, {"Code;Price", "C3;1", "A1;2", "D4;3"}, TImportOptions{});
        FAIL() << "the duplicate key must fail the import";
    } catch (const EImportError& e) {
        EXPECT_TRUE(e.message().startsWith("Error in line 3: ")) << e.message().toStdString();
    }
    EXPECT_EQ(db.execRoot("SELECT code, price, shop FROM import_direct.`Stock list` ORDER BY id").trimmed(),
              "A1\t3.50\tNorth\nB2\t10.00\tNorth\nC3\t1.00\tNorth");
    // The local database has no such table: nothing went there.
    EXPECT_FALSE(TableExists("Stock list"));
}
