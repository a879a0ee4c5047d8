/*
 * Runs a save action over the direct connection against a table in the shared MariaDB server, once
 * inserting a row and once updating the row keyed by the variable Key, then checks the server's
 * rows and the action's "Id". The fixture creates the table holding row 7 and points the app's
 * direct connection at that database. Each case first resets the table, so both cases start from
 * the same row and the same next id.
 */
#include "SaveFixture.h"

#include "support/MariaDbServer.h"

// Saves into the app's server database over the direct connection.

class SaveDirectTest : public SaveTest {
protected:
    void SetUp() override
    {
        SaveTest::SetUp();
        MariaDbServer& db = MariaDbServer::shared();
        const QString name = db.createDatabase("direct_save");
        db.execRoot("CREATE TABLE direct_save.Products (id INT AUTO_INCREMENT PRIMARY KEY, code VARCHAR(10), "
                    "name VARCHAR(40), price DOUBLE);"
                    "INSERT INTO direct_save.Products VALUES (7, 'A1', 'Red shoe', 10.5);");
        // This must come after the table is created, so the direct connection finds Products with
        // row 7 already in it.
        SetDirectDatabase(name, db.serverAddress(), db.user(), db.password());
    }

    static AppBuilder directApp(const QStringList& saveItems)
    {
        AppBuilder a;
        a.appLine("DirectDbAccess=1")
            .line("Fromserver", "Products|" + P(126, "T17") + "|" + P(27, "code;Code;c1;x;name;Name;c2;x;price;Price;c3;x"))
            .screen("Main")
            .variable("Vcode", "N9")
            .variable("Vname", "O'Neil \\ shop")
            .variable("Key", "7");
        a.action("Start", "Holde")
            .action("W", "Files", QStringList(saveItems) << P(23, "Products") << P(253, "0") << P(78, "Failed"))
            .action("Done", "Holde")
            .action("Failed", "Holde");
        return a;
    }
    static QString products()
    {
        return MariaDbServer::shared().execRoot("SELECT id, code, name FROM direct_save.Products ORDER BY id").trimmed();
    }
};

TEST_F(SaveDirectTest, InsertAndUpdateOnTheServerDatabase)
{
    struct Case {
        const char* label;
        QStringList items;
        QString rows;
        QString id;
    };
    const QString fields = SaveField("Code", "Vcode", "code") + ";" + SaveField("Name", "Vname", "name");
    // The name holds a quote and a backslash, which must reach the row unchanged; the expected
    // rows are written in the form execRoot returns them.
    const QList<Case> cases{
        {"insert", {P(85, "1"), P(27, fields)}, "7\tA1\tRed shoe\n8\tN9\tO'Neil \\\\ shop", "8"},
        {"update by id", {P(86, "1"), P(87, "Key"), P(27, fields)}, "7\tN9\tO'Neil \\\\ shop", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Drops any row but 7, restores its values and sets the next id to 8, so an insert gets id
        // 8 in every run.
        MariaDbServer::shared().execRoot("DELETE FROM direct_save.Products WHERE id <> 7;"
                                         "UPDATE direct_save.Products SET code = 'A1', name = 'Red shoe' WHERE id = 7;"
                                         "ALTER TABLE direct_save.Products AUTO_INCREMENT = 8;");
        load(directApp(c.items));
        runFrom("W");
        EXPECT_EQ(lastStop(), "Done") << messages.texts().join("\n").toStdString();
        EXPECT_EQ(products(), c.rows);
        // The insert reports its new id 8; the update by key leaves Id empty.
        EXPECT_EQ(save()->GetValue("Id", nullptr), c.id);
    }
}
