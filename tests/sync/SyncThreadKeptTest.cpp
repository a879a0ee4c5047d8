// The cycle thread is kept from one cycle to the next with its connection to the local file
// open; leaving the app and exchanging the file close that connection.

#include "SyncFixture.h"

#include <sqlite3.h>

namespace {

// A database file of its own with the items table and one row only it has.
void WriteOtherDatabase(const QString& file)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.toUtf8().constData(), &db), SQLITE_OK);
    const char* sql =
        "CREATE TABLE PelmoraSystemTable (keyfield text, datafield text, rectype text);"
        "CREATE TABLE DeletedRecords (ItemNom integer primary key, tableName TEXT, recId TEXT);"
        "CREATE TABLE items (ItemNom integer primary key, last_changed DATETIME, cds_add VARCHAR(1),"
        " cds_update VARCHAR(1), `name` TEXT collate nocase, `qty` REAL);"
        "INSERT INTO items (ItemNom, last_changed, name) VALUES (500, '2020-01-01', 'only in the other file');";
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error);
    const std::string text = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << text;
}

}  // namespace

TEST_F(SyncTest, TheCycleThreadKeepsItsConnectionUntilTheAppIsLeft)
{
    const QString file = LocalDatabaseFile();
    ASSERT_EQ(OpenHandlesOf(file), 1);  // the main thread's connection
    data.addRows(3);
    runCycle();
    EXPECT_EQ(count("SELECT COUNT(*) AS v FROM items"), 3);
    EXPECT_EQ(OpenHandlesOf(file), 2) << "the cycle thread's connection waits for the next cycle";

    data.addRows(2, "2024-01-02 10:00:00", 10);
    runCycle();
    EXPECT_EQ(count("SELECT COUNT(*) AS v FROM items"), 5);
    EXPECT_EQ(OpenHandlesOf(file), 2) << "the next cycle used the same connection";

    panel->Unload();
    EXPECT_EQ(OpenHandlesOf(file), 1) << "leaving the app closes the cycle thread's connection";
    EXPECT_FALSE(TSyncThread::Start(panel.get()));
}

TEST_F(SyncTest, AnExchangedFileClosesTheKeptConnectionAndTheNextCycleWritesToTheNewFile)
{
    const QString file = LocalDatabaseFile();
    data.addRows(3);
    runCycle();
    ASSERT_EQ(OpenHandlesOf(file), 2);

    // As the exchanges do: every connection closed, the file replaced, then opened again.
    CloseLocalConnections();
    EXPECT_EQ(OpenHandlesOf(file), 0) << "no connection keeps the file that is replaced";
    const QString other = file + ".other";
    WriteOtherDatabase(other);
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(QFile::rename(other, file));
    ReopenLocalConnections();
    ASSERT_EQ(column("SELECT name AS v FROM items"), QStringList{"only in the other file"});

    data.addRows(2, "2024-01-02 10:00:00", 10);
    runCycle();
    EXPECT_EQ(column("SELECT ItemNom AS v FROM items ORDER BY ItemNom"), (QStringList{"1", "2", "3", "10", "11", "500"}));
    EXPECT_TRUE(errorsLog().isEmpty()) << errorsLog().toStdString();
    EXPECT_EQ(OpenHandlesOf(file), 2);
}

// One cycle thread is kept at a time: another panel's cycle ends the first panel's thread, and
// a panel that goes takes its thread with it.
TEST_F(SyncTest, AnotherPanelsCycleEndsTheKeptThreadOfTheFirst)
{
    const QString file = LocalDatabaseFile();
    data.addRows(3);
    runCycle();
    ASSERT_EQ(OpenHandlesOf(file), 2);

    auto second = std::make_unique<TAppPanel>();
    std::swap(panel, second);
    addOfflineTable("Items", "items");
    data.addRows(2, "2024-01-02 10:00:00", 10);
    runCycle();
    EXPECT_EQ(count("SELECT COUNT(*) AS v FROM items"), 5);
    EXPECT_EQ(OpenHandlesOf(file), 2) << "the first panel's connection closed, the second's kept";

    second.reset();  // the first panel, whose thread has ended already
    EXPECT_EQ(OpenHandlesOf(file), 2);
    panel.reset();
    EXPECT_EQ(OpenHandlesOf(file), 1) << "the second panel's thread went with it";
    EXPECT_TRUE(errorsLog().isEmpty()) << errorsLog().toStdString();
}
