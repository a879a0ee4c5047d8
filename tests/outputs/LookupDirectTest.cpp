/*
 * Checks a text lookup against a MariaDB table read over the direct connection. SetUp creates the
 * table, with names that contain quotes and SQL comment marks, and points the direct connection at
 * that database. The test then loads an app with direct access on, runs the lookup for several
 * typed texts and compares the keys and texts it returns.
 */
#include "search/SearchFixture.h"

#include "elements/ActionInput.h"
#include "elements/ActionInputLookup.h"
#include "engine/PelmoraClassesGlobals.h"
#include "support/MariaDbServer.h"

// A lookup of a server table on the app's own database server over the direct connection.
class LookupDirectTest : public SearchTest {
protected:
    void SetUp() override
    {
        SearchTest::SetUp();
        RegisterActionInput();
        MariaDbServer& db = MariaDbServer::shared();
        const QString name = db.createDatabase("direct_lookup");
        db.execRoot("CREATE TABLE direct_lookup.Products (id INT PRIMARY KEY, code VARCHAR(10), name VARCHAR(40));"
                    "INSERT INTO direct_lookup.Products VALUES "
                    "(1, 'A1', 'Olga'), (2, 'B2', 'O''Neil'), (3, 'C3', 'Anna'), (4, 'D4', 'O'' or 1=1 -- x');");
        // Later direct queries go to this database with these credentials.
        SetDirectDatabase(name, db.serverAddress(), db.user(), db.password());
    }
};

TEST_F(LookupDirectTest, TypedTextIsBoundOnTheDirectConnection)
{
    load(AppBuilder()
             .appLine("DirectDbAccess=1")
             .line("Fromserver", "Products|" + P(126, "T17") + "|" + P(27, "code;Code;c1;x;name;Name;c2;x"))
             .screen("Main")
             .action("I", "Barcode Textbox", {P(4, "200"), P(3, "30"), P(303, "Products"), P(304, "code"), P(305, "name")}));
    auto* in = dynamic_cast<TActionInput*>(panel->FindAction("I"));
    ASSERT_NE(in, nullptr);
    // This shows that the app line switched on direct access, so the lookup cannot fall back to
    // another road.
    ASSERT_TRUE(Pelmora::DirectDbAccess);
    const struct {
        QString typed;
        QStringList keys;
        QStringList texts;
    } cases[] = {
        {"", {"C3", "D4", "B2", "A1"}, {"Anna", "O' or 1=1 -- x", "O'Neil", "Olga"}},
        {"O'", {"D4", "B2"}, {"O' or 1=1 -- x", "O'Neil"}},
        {"O' or 1=1 --", {"D4"}, {"O' or 1=1 -- x"}},
        {"Z", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        QStringList keys, texts;
        RunLookup(*in, c.typed, keys, texts);
        EXPECT_EQ(keys, c.keys);
        EXPECT_EQ(texts, c.texts);
    }
}
