#include "engine/PelmoraDatabase.h"
#include "library/PelmoraUtilsPaths.h"
#include "support/PelmoraTest.h"
#include "window/StatementServices.h"

#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <sqlite3.h>

// SQLite is set up once per process, so each case runs in a process of its own.
namespace {

class SqliteSetupTest : public PelmoraTest {
protected:
    void SetUp() override
    {
        PelmoraTest::SetUp();
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
};

int PageCacheSlotsInUse()
{
    int current = 0, highest = 0;
    sqlite3_status(SQLITE_STATUS_PAGECACHE_USED, &current, &highest, 0);
    return current;
}

int PageCacheHeapBytes()
{
    int current = 0, highest = 0;
    sqlite3_status(SQLITE_STATUS_PAGECACHE_OVERFLOW, &current, &highest, 0);
    return current;
}

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::exit(1);
}

// Rows written on the main thread's connection and read back on a worker thread's, as a
// synchronisation cycle does; every value must come back.
void WriteAndReadBack()
{
    ExecuteSQL("CREATE TABLE items (ItemNom integer primary key, name TEXT)");
    auto write = GetQuery();
    write->SetSQL("INSERT INTO items (ItemNom, name) VALUES (:id, :name)");
    LocalConnection().StartTransaction();
    for (int id = 1; id <= 2000; ++id) {
        write->SetParam("id", id);
        write->SetParam("name", QString("Article %1 with a longer description").arg(id));
        write->ExecSQL();
    }
    LocalConnection().Commit();
    bool same = true;
    QThread* reader = QThread::create([&same] {
        auto read = GetQuery(true);
        read->SetSQL("SELECT ItemNom, name FROM items ORDER BY ItemNom");
        int expected = 1;
        for (read->Open(); !read->Eof(); read->Next(), ++expected)
            same = same && read->Value(0).toInt() == expected &&
                   read->Value(1).toString() == QString("Article %1 with a longer description").arg(expected);
        same = same && expected == 2001;
        read->Close();
        LocalConnection(true).Close();
    });
    reader->start();
    reader->wait();
    delete reader;
    if (!same) Fail("rows read back differ");
}

}  // namespace

TEST_F(SqliteSetupTest, TheLocalDatabaseOpensWithAPageCacheThatOutlivesItsConnections)
{
    EXPECT_EXIT(
        {
            OpenLocalDatabase(GetAppDataPath() + "QVDatabase");
            WriteAndReadBack();
            if (PageCacheSlotsInUse() == 0) Fail("the pages are not in the page cache memory");
            if (PageCacheHeapBytes() != 0) Fail("pages of the default size came from the heap");
            CloseLocalDatabase();
            if (PageCacheSlotsInUse() != 0) Fail("closed connections kept their pages");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(SqliteSetupTest, SqliteAlreadyInUseIsLeftAsItIsAndTheDatabaseWorks)
{
    EXPECT_EXIT(
        {
            sqlite3* other = nullptr;
            if (sqlite3_open(":memory:", &other) != SQLITE_OK) Fail("no other connection");
            if (PrepareSqlite()) Fail("set up while SQLite was in use");
            OpenLocalDatabase(GetAppDataPath() + "QVDatabase");
            WriteAndReadBack();
            if (PageCacheSlotsInUse() != 0) Fail("a page cache memory appeared");
            CloseLocalDatabase();
            sqlite3_close(other);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
