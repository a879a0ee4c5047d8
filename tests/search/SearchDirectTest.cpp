/*
 * Runs search actions against a Products table on the shared MariaDB test server through the
 * direct connection, both in the foreground run and in a background run. Before each test, SetUp
 * fills a fresh database with four rows and points the direct connection at it. directApp then
 * builds an app whose table line maps the server's columns. Each test loads that app, drives the
 * search and checks the target reached, the captured messages, the result columns and the record
 * ids.
 */
#include "SearchFixture.h"

#include "engine/PelmoraClassesGlobals.h"
#include "support/MariaDbServer.h"

// Searches of server tables on the app's own database server (MariaDB) over the direct
// connection.
class SearchDirectTest : public SearchTest {
protected:
    void SetUp() override
    {
        SearchTest::SetUp();
        MariaDbServer& db = MariaDbServer::shared();
        const QString name = db.createDatabase("direct_search");
        // The doubled quote stores O'Neil from shop, the value the single case looks up by
        // binding. Rows 7 and 3 share a day, and row 3's midnight time makes Made show only its
        // date.
        db.execRoot("CREATE TABLE direct_search.Products (id INT PRIMARY KEY, code VARCHAR(10), name VARCHAR(40), "
                    "price DOUBLE, made DATETIME);"
                    "INSERT INTO direct_search.Products VALUES "
                    "(7, 'A1', 'Red shoe', 10.5, '2024-05-01 08:00:00'), (3, 'B2', 'Blue shoe', 20, '2024-05-01 00:00:00'),"
                    "(5, 'C3', 'Green hat', 15, NULL), (9, 'D4', 'O''Neil from shop', 30, NULL);");
        // Done after the table is filled, so that the app's direct connection reaches this
        // database and the search's unqualified Products names this table.
        SetDirectDatabase(name, db.serverAddress(), db.user(), db.password());
    }

    AppBuilder directApp(const QStringList& items)
    {
        // The table line maps the server columns code, name, price and made. The app line switches
        // on DirectDbAccess, so the search uses the connection set in SetUp.
        return startApp("Fromserver",
                        "Products|" + P(126, "T17") + "|" + P(27, "code;Code;c1;x;name;Name;c2;x;price;Price;c3;x;made;Made;c4;x"),
                        "Products", items, "DirectDbAccess=1");
    }
};

TEST_F(SearchDirectTest, SingleAndMultiSearchesOnTheServerDatabase)
{
    struct Case {
        const char* label;
        QStringList items;
        QStringList codes;
        QList<qint32> ids;
        QStringList made;
    };
    const QString fields = Fields({Field("Row", "ItemNom"), Field("Code", "code"), Field("Made", "made")});
    // The multi case matches 'shoe' in name and finds ids 7 and 3. Ordering by the first enabled
    // result field, Row on ItemNom, which reads id, puts B2 (3) before A1 (7).
    const QList<Case> cases{
        {"single by a bound value", {P(76, "name"), P(73, "O'Neil from shop"), P(27, fields)}, {"D4"}, {9}, {""}},
        {"multi ordered by the id for ItemNom",
         {P(110, "1"), P(76, "name"), P(109, "Containing"), P(73, "shoe"), P(27, fields)},
         {"B2", "A1"},
         {3, 7},
         {"2024-05-01", "2024-05-01 08:00:00"}},
        {"nothing found", {P(76, "code"), P(73, "Z9"), P(27, fields)}, {}, {}, {}},
    };
    // Each case runs twice: once by jumping to S in the foreground, once as a background run from
    // Start. Both must reach the same target with the same rows.
    for (bool background : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.label) + (background ? " background" : " foreground"));
            load(directApp(c.items));
            // The app stops at the hold Start, so S has not run yet when each branch drives it.
            ASSERT_EQ(lastStop(), "Start");
            if (background) {
                QStringList visited;
                EXPECT_EQ(runBackground("Start", &visited), "");
                // In the background run the last action visited is the target that S jumped to.
                EXPECT_EQ(visited.last(), c.codes.isEmpty() ? "NotFound" : "Found");
            } else {
                panel->GotoAction("S");
                panel->Run();
                EXPECT_EQ(lastStop(), c.codes.isEmpty() ? "NotFound" : "Found");
            }
            EXPECT_EQ(messages.count(), 0) << messages.texts().join("\n").toStdString();
            EXPECT_EQ(column("Code"), c.codes);
            EXPECT_EQ(recIds(), c.ids);
            EXPECT_EQ(column("Made"), c.made);
            // The result field "ItemNom" reads the server's "id".
            EXPECT_EQ(column("ItemNom").size(), c.codes.size());
            if (!c.ids.isEmpty()) {
                EXPECT_EQ(column("ItemNom").first(), QString::number(c.ids.first()));
            }
        }
    }
    // After the loops FSql holds the statement of the last case run, the nothing-found search on
    // code. Its value is bound as :s0 rather than written into the text.
    EXPECT_EQ(search()->FSql, "SELECT * FROM Products WHERE code = :s0");
}

TEST_F(SearchDirectTest, RejectedStatementGoesToTheErrorTarget)
{
    // nosuch is no column of Products, so the server rejects the statement. The last item sends
    // the run to Failed instead of stopping at S, and the one message names the column.
    load(directApp({P(76, "nosuch"), P(73, "x"), P(253, "0")}));
    panel->GotoAction("S");
    panel->Run();
    EXPECT_EQ(lastStop(), "Failed");
    ASSERT_EQ(messages.count(), 1);
    EXPECT_TRUE(messages.last().text.contains("nosuch")) << messages.last().text.toStdString();
}
