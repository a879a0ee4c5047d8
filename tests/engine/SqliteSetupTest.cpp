#include "engine/PelmoraDatabase.h"
#include "engine/SqlitePagePool.h"
#include "library/PelmoraUtilsPaths.h"
#include "support/PelmoraTest.h"
#include "engine/StatementServices.h"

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

TEST_F(SqliteSetupTest, PagesLetGoByAConnectionServeTheNextOne)
{
    EXPECT_EXIT(
        {
            OpenLocalDatabase(GetAppDataPath() + "QVDatabase");
            // Nothing is set aside before pages are let go: a start touches no memory for them.
            if (PooledSqlitePages() != 0) Fail("pages were pooled before any was let go");
            WriteAndReadBack();
            // The reading thread's connection closed: its pages wait in the pool.
            const int afterReader = PooledSqlitePages();
            if (afterReader == 0) Fail("a closed connection's pages were not kept");
            // A new connection on another thread reads the table again with the kept pages.
            QThread* reader = QThread::create([afterReader] {
                auto read = GetQuery(true);
                read->SetSQL("SELECT COUNT(*), SUM(length(name)) FROM items");
                read->Open();
                if (read->Value(0).toInt() != 2000) Fail("rows missing on the second read");
                read->Close();
                if (PooledSqlitePages() >= afterReader) Fail("the second connection took no kept page");
                LocalConnection(true).Close();
            });
            reader->start();
            reader->wait();
            delete reader;
            CloseLocalDatabase();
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
            CloseLocalDatabase();
            if (PooledSqlitePages() != 0) Fail("pages were pooled though SQLite was set up before");
            sqlite3_close(other);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
