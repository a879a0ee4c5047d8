#include "EngineFixture.h"

#include "engine/PelmoraDatabase.h"
#include "library/PelmoraUtilsPaths.h"
#include "engine/StatementServices.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace {

// An export table "Exp" with the fields F1 (Text) and F2 (Number).
QString ExportLine(const QString& name, bool rewrite = false)
{
    // The fields item holds groups of four items, and the first item of each group becomes a
    // column name, as the expected columns F1 and F2 in the tests show.
    QStringList items{name, "Export", P(27, "F1;First;Text;20;F2;Second;Number;10")};
    // The third test relies on this extra item to have the table made anew even though it holds a
    // row, with no question asked and no backup written.
    if (rewrite) items << P(246, "1");
    return items.join('|');
}

}  // namespace

class CheckTablesTest : public DatabaseEngineTest {
protected:
    // An old table of that name with one row and a column the new definition lacks.
    void oldTable(const QString& name)
    {
        // The ItemNom key and the column named after the table match what Init makes, so the table
        // differs from the definition by its extra Old column and by lacking F1 and F2.
        ExecuteSQL("CREATE TABLE " + name + " (ItemNom integer primary key, " + name + " VARCHAR(1), Old TEXT)");
        ExecuteSQL("INSERT INTO " + name + " (Old) VALUES ('kept')");
    }
    QStringList columns(const QString& table)
    {
        QStringList out;
        auto q = GetQuery();
        // The name is joined into single quotes as it stands, so table names used here must hold
        // no single quote.
        q->SetSQL("PRAGMA TABLE_INFO('" + table + "')");
        q->Open();
        for (; !q->Eof(); q->Next()) out << q->AsString("name");
        return out;
    }
    int rows(const QString& table)
    {
        auto q = GetQuery();
        q->SetSQL("SELECT COUNT(*) AS n FROM " + table);
        q->Open();
        // COUNT(*) always yields exactly one row, so the value is read without checking Eof.
        return q->Value("n").toInt();
    }
    // Only file names are listed; the second test reads a backup's contents by joining this folder
    // path with a name.
    QStringList backups() { return QDir(GetAppDataPath("backup")).entryList(QDir::Files); }
};

TEST_F(CheckTablesTest, MissingAndEmptyTablesAreMadeWithoutAsking)
{
    AppBuilder main;
    main.line("export", ExportLine("Exp"));
    AppBuilder form;
    form.line("export", ExportLine("Exp")).line("export", ExportLine("Other"));
    store("A", "Main", main);
    store("F", "Form", form);
    // Other differs from its definition but holds no rows, so it is rebuilt without a question,
    // unlike the tables of the next test.
    ExecuteSQL("CREATE TABLE Other (ItemNom integer primary key, Other VARCHAR(1), Old TEXT)");

    // Exp is declared by both stored apps, yet it ends with a single set of columns.
    panel->Init("", true);
    EXPECT_EQ(columns("Exp"), (QStringList{"ItemNom", "Exp", "F1", "F2"}));
    EXPECT_EQ(columns("Other"), (QStringList{"ItemNom", "Other", "F1", "F2"}));
    EXPECT_EQ(messages.count(), 0);
}

TEST_F(CheckTablesTest, ChangedTablesWithDataAreRemovedOnlyWhenTheUserAgrees)
{
    AppBuilder main;
    main.line("export", ExportLine("Exp")).line("export", ExportLine("Exp2"));
    store("A", "Main", main);
    oldTable("Exp");
    oldTable("Exp2");

    // Two changed tables that hold data lead to a single confirmation that counts both; answering
    // no leaves the rows in place and writes no backup.
    messages.answerNo();
    panel->Init("", true);
    ASSERT_EQ(messages.count(TCaptureKind::ckConfirmation), 1);
    EXPECT_EQ(messages.last().text,
              "There is existing data on the device in 2 table(s).\r\n"
              "Old data needs to be removed in order for the new app to run properly.\r\nRemove data?");
    EXPECT_EQ(rows("Exp"), 1);
    EXPECT_TRUE(backups().isEmpty());

    messages.answerYes();
    // A fresh panel repeats the start with the yes answer set.
    TAppPanel again;
    again.Init("", true);
    EXPECT_EQ(columns("Exp"), (QStringList{"ItemNom", "Exp", "F1", "F2"}));
    EXPECT_EQ(rows("Exp"), 0);
    const QStringList files = backups();
    // One backup is written for each removed table, Exp and Exp2.
    ASSERT_EQ(files.size(), 2);
    // The name is the table name, an underscore, a stamp of six numeric parts and .csv; Exp2's
    // file does not match because the underscore must follow Exp directly.
    const QStringList ofExp = files.filter(QRegularExpression(R"(^Exp_\d{4}-\d\d-\d\d-\d\d-\d\d-\d\d\.csv$)"));
    ASSERT_EQ(ofExp.size(), 1) << files.join(' ').toStdString();
    // The file name is appended directly, so this relies on the folder path ending in a separator.
    QFile backup(GetAppDataPath("backup") + ofExp.at(0));
    ASSERT_TRUE(backup.open(QIODevice::ReadOnly));
    EXPECT_TRUE(backup.readAll().contains("kept"));
}

TEST_F(CheckTablesTest, MatchingTablesKeepTheirDataAndRewriteTablesAreAlwaysMade)
{
    AppBuilder main;
    main.line("export", ExportLine("Same")).line("export", ExportLine("Fresh", true));
    store("A", "Main", main);
    // Same differs from the definition only in declaring F2 as REAL; the check accepts that for a
    // Number field, so its row stays.
    ExecuteSQL("CREATE TABLE Same (ItemNom integer primary key, Same VARCHAR(1), F1 Text, F2 REAL)");
    ExecuteSQL("INSERT INTO Same (F1) VALUES ('kept')");
    // Fresh holds a row and differs from its definition, yet it is remade with no question and no
    // backup because of its rewrite item.
    oldTable("Fresh");

    panel->Init("", true);
    EXPECT_EQ(rows("Same"), 1);
    EXPECT_EQ(columns("Fresh"), (QStringList{"ItemNom", "Fresh", "F1", "F2"}));
    EXPECT_EQ(rows("Fresh"), 0);
    EXPECT_EQ(messages.count(), 0);
    EXPECT_TRUE(backups().isEmpty());
}
