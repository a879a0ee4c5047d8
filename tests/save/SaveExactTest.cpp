#include "SaveFixture.h"

#include "support/HostileValues.h"
#include "support/MariaDbServer.h"

// What a save leaves behind when a row fails, the id a script insert gives, the step its
// error reports, and values that would break SQL text, on the local and the direct database.

namespace {

// The multi search S over Items whose description contains "x", then the save W.
void MultiSearch(AppBuilder& a)
{
    a.action("S", "Search",
             {P(71, "Items"), P(110, "1"), P(76, "descr"), P(109, "Containing"), P(73, "x"),
              P(27, Fields({Field("Row", "ItemNom"), Field("Code", "code"), Field("Descr", "descr")})), P(77, "W"),
              P(78, "W")});
}

}  // namespace

// The rows deleted before a save come back when a later row fails: the delete is part of the
// save's transaction. An insert's error reports step 11.
TEST_F(SaveTest, DeleteBeforeSaveIsUndoneWithAFailedRow)
{
    createItems({TItem("A1", "Old one", "x one", 1), TItem("B2", "Old two", "x two", 2)});
    ExecuteSQL("CREATE UNIQUE INDEX items_name ON Items (name)");
    // Every row gets the same name: the second one breaks the unique index.
    load(saveApp({P(23, "Items"), P(85, "1"), P(110, "1"),
                  P(27, SaveField("Code", "S.Code", "code") + ";" + SaveField("Name", "Vname", "name"))},
                 MultiSearch));
    runFrom("S");
    EXPECT_EQ(lastStop(), "Failed");
    EXPECT_EQ(items(), (QStringList{"1|A1|Old one|1", "2|B2|Old two|2"}));
    ASSERT_EQ(messages.count(TCaptureKind::ckError), 1);
    EXPECT_TRUE(messages.last().text.contains("UNIQUE")) << messages.last().text.toStdString();
    EXPECT_EQ(save()->FStep, 11);

    // Without a failure the old rows are replaced.
    ExecuteSQL("DROP INDEX items_name");
    load(saveApp({P(23, "Items"), P(85, "1"), P(110, "1"),
                  P(27, SaveField("Code", "S.Code", "code") + ";" + SaveField("Name", "Vname", "name"))},
                 MultiSearch));
    runFrom("S");
    EXPECT_EQ(lastStop(), "Done") << messages.texts().join("\n").toStdString();
    EXPECT_EQ(rows("SELECT code, name FROM Items ORDER BY code"), (QStringList{"A1|New name", "B2|New name"}));
}

// Update: step 14 before the row's values are bound, 15 while a field is bound, 16 as it runs.
TEST_F(SaveTest, UpdateErrorsReportTheStepTheyHappenedAt)
{
    createItems({TItem("A1", "Old", "x one", 1)});
    const struct {
        const char* label;
        QString field;
        int step;
    } cases[] = {
        {"a field's value that is no date", SaveField("Made", "Vname", "made"), 15},
        {"a statement the database refuses", SaveField("Name", "Vname", "nosuch"), 13},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        load(saveApp({P(23, "Items"), P(86, "1"), P(87, "Key"), P(27, c.field)}));
        runFrom("W");
        EXPECT_EQ(lastStop(), "Failed");
        EXPECT_EQ(save()->FStep, c.step);
    }
    EXPECT_EQ(items(), QStringList{"1|A1|Old|1"});
}

// "Id" after a script that inserted is the new row's id, as after the other inserts; after a
// script that inserted nothing it is empty.
TEST_F(SaveTest, IdAfterAScriptInsert)
{
    createItems({TItem("A1", "Old", "x", 1), TItem("B2", "Old", "x", 2)});
    load(saveApp({P(23, "Items"), P(85, "1"), P(219, "1"),
                  P(220, "INSERT INTO Items (code, name) VALUES ('[Vcode]', '[Vname]')")}));
    runFrom("W");
    EXPECT_EQ(lastStop(), "Done") << messages.texts().join("\n").toStdString();
    EXPECT_EQ(save()->GetValue("Id", nullptr), "3");
    load(saveApp({P(23, "Items"), P(85, "1"), P(219, "1"), P(220, "UPDATE Items SET name = 'x' WHERE ItemNom = 1")}));
    runFrom("W");
    EXPECT_EQ(lastStop(), "Done") << messages.texts().join("\n").toStdString();
    EXPECT_EQ(save()->GetValue("Id", nullptr), "");
}

// Every hostile value is stored as it is: bound by an insert, or put into a script's quotes.
TEST_F(SaveTest, HostileValuesAreStoredAsTheyAreLocally)
{
    createItems({});
    for (const THostileValue& v : HostileValues()) {
        SCOPED_TRACE(v.label);
        ExecuteSQL("DELETE FROM Items");
        for (const QStringList& items :
             {QStringList{P(23, "Items"), P(85, "1"), P(27, SaveField("Name", "V", "name"))},
              QStringList{P(23, "Items"), P(85, "1"), P(219, "1"), P(220, "INSERT INTO Items (name) VALUES ('[V]')")}}) {
            AppBuilder a = saveApp(items);
            a.variable("V", "none");
            load(a);
            ASSERT_TRUE(panel->SetVariable("V", v.text));
            runFrom("W");
            EXPECT_EQ(lastStop(), "Done") << messages.texts().join("\n").toStdString();
        }
        auto q = SelectSQL("SELECT name FROM Items ORDER BY ItemNom");
        QStringList stored;
        for (; !q->Eof(); q->Next()) stored << q->Value(0).toString();
        EXPECT_EQ(stored, (QStringList{v.text, WithoutNul(v.text)}));
    }
}

// A value is stored byte for byte as its UTF-8, whatever its first character: by an insert into
// a file table, and by an update, an update-or-add and an insert into an offline table.
TEST_F(SaveTest, TextsAreStoredExactlyLocally)
{
    createItems({});
    createOrders();
    ExecuteSQL("INSERT INTO orders (ItemNom, code) VALUES (2, 'B2')");
    const struct {
        const char* label;
        QStringList items;
        QString stored;  // selects the hex of the stored value
    } saves[] = {
        {"insert", {P(23, "Items"), P(85, "1"), P(27, SaveField("Name", "V", "name"))},
         "SELECT hex(name) FROM Items ORDER BY ItemNom DESC LIMIT 1"},
        {"offline insert", {P(23, "Orders"), P(85, "1"), P(27, SaveField("Name", "V", "name"))},
         "SELECT hex(name) FROM orders ORDER BY ItemNom DESC LIMIT 1"},
        {"update", {P(23, "Orders"), P(86, "1"), P(87, "Key"), P(27, SaveField("Name", "V", "name"))},
         "SELECT hex(name) FROM orders WHERE ItemNom = 2"},
        {"update or add", {P(23, "Orders"), P(86, "1"), P(151, "1"), P(87, "Key"), P(27, SaveField("Name", "V", "name"))},
         "SELECT hex(name) FROM orders WHERE ItemNom = 2"},
    };
    for (const auto& save : saves) {
        for (const THostileValue& v : MarkedTexts()) {
            SCOPED_TRACE(std::string(save.label) + ": " + v.label);
            AppBuilder a = saveApp(save.items);
            a.variable("V", "none");
            load(a);
            ASSERT_TRUE(panel->SetVariable("V", v.text));
            runFrom("W");
            EXPECT_EQ(lastStop(), "Done") << messages.texts().join("\n").toStdString();
            EXPECT_EQ(rows(save.stored), QStringList{Utf8Hex(v.text)});
        }
    }
}

class SaveDirectExactTest : public SaveTest {
protected:
    void SetUp() override
    {
        SaveTest::SetUp();
        MariaDbServer& db = MariaDbServer::shared();
        const QString name = db.createDatabase("direct_save_exact");
        db.execRoot("CREATE TABLE direct_save_exact.Products (id INT AUTO_INCREMENT PRIMARY KEY, code VARCHAR(10), "
                    "name TEXT) CHARACTER SET utf8mb4;"
                    "INSERT INTO direct_save_exact.Products VALUES (7, 'A1', 'Red shoe');");
        SetDirectDatabase(name, db.serverAddress(), db.user(), db.password());
    }
    static AppBuilder directApp(const QStringList& saveItems)
    {
        AppBuilder a;
        a.appLine("DirectDbAccess=1")
            .line("Fromserver", "Products|" + P(126, "T17") + "|" + P(27, "id;Id;c0;x;code;Code;c1;x;name;Name;c2;x"))
            .screen("Main")
            .variable("V", "none")
            .variable("Key", "7");
        a.action("Start", "Holde")
            .action("W", "Files", QStringList(saveItems) << P(23, "Products") << P(253, "0") << P(78, "Failed"))
            .action("Done", "Holde")
            .action("Failed", "Holde");
        return a;
    }
    // The names stored after the first row, read back through the direct connection.
    static QStringList names()
    {
        auto q = GetDirectQuery();
        q->SetSQL("SELECT name FROM Products WHERE id <> 7 ORDER BY id");
        q->Open();
        QStringList out;
        for (; !q->Eof(); q->Next()) out << q->Value(0).toString();
        return out;
    }
};

TEST_F(SaveDirectExactTest, HostileValuesAreStoredAsTheyAre)
{
    for (const THostileValue& v : HostileValues()) {
        SCOPED_TRACE(v.label);
        MariaDbServer::shared().execRoot("DELETE FROM direct_save_exact.Products WHERE id <> 7");
        for (const QStringList& items :
             {QStringList{P(85, "1"), P(27, SaveField("Name", "V", "name"))},
              QStringList{P(85, "1"), P(219, "1"), P(220, "INSERT INTO Products (name) VALUES ('[V]')")}}) {
            load(directApp(items));
            ASSERT_TRUE(panel->SetVariable("V", v.text));
            runFrom("W");
            EXPECT_EQ(lastStop(), "Done") << messages.texts().join("\n").toStdString();
        }
        EXPECT_EQ(names(), (QStringList{v.text, WithoutNul(v.text)}));
    }
    EXPECT_EQ(MariaDbServer::shared().execRoot("SELECT code, name FROM direct_save_exact.Products WHERE id = 7").trimmed(),
              "A1\tRed shoe");
}

// The direct road keeps the step it reached before its statement; a script insert gives "Id".
TEST_F(SaveDirectExactTest, StepAndIdOnTheDirectRoad)
{
    load(directApp({P(85, "1"), P(27, SaveField("Id", "Key", "id"))}));  // id 7 is taken
    runFrom("W");
    EXPECT_EQ(lastStop(), "Failed");
    EXPECT_EQ(save()->FStep, 10);

    load(directApp({P(85, "1"), P(219, "1"), P(220, "INSERT INTO Products (code, name) VALUES ('N1', '[V]')")}));
    runFrom("W");
    EXPECT_EQ(lastStop(), "Done") << messages.texts().join("\n").toStdString();
    EXPECT_EQ(save()->GetValue("Id", nullptr), "8");
}
