#include "engine/PelmoraDatabase.h"
#include "engine/SqlitePagePool.h"
#include "library/PelmoraUtilsPaths.h"
#include "support/PelmoraTest.h"
#include "engine/StatementServices.h"

#include <QThread>
#include <atomic>
#include <functional>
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
// The table items with rows 1 to count, each named by name(id), in one transaction.
void WriteItems(int count, const std::function<QString(int)>& name)
{
    ExecuteSQL("CREATE TABLE items (ItemNom integer primary key, name TEXT)");
    auto write = GetQuery();
    write->SetSQL("INSERT INTO items (ItemNom, name) VALUES (:id, :name)");
    LocalConnection().StartTransaction();
    for (int id = 1; id <= count; ++id) {
        write->SetParam("id", id);
        write->SetParam("name", name(id));
        write->ExecSQL();
    }
    LocalConnection().Commit();
}

void WriteAndReadBack()
{
    WriteItems(2000, [](int id) { return QString("Article %1 with a longer description").arg(id); });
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

// SQLite's own allocator with a count of the page-sized blocks it has handed out and not
// yet got back, to see what the pool holds when the process ends.
sqlite3_mem_methods g_heap{};
std::atomic<int> g_pageBlocks{0};

bool IsPageBlock(void* block)
{
    const int size = g_heap.xSize(block);
    return size > 4096 && size <= 4096 + 512;
}
void* CountingMalloc(int n)
{
    void* block = g_heap.xMalloc(n);
    if (block && IsPageBlock(block)) ++g_pageBlocks;
    return block;
}
void CountingFree(void* block)
{
    if (block && IsPageBlock(block)) --g_pageBlocks;
    g_heap.xFree(block);
}
void* CountingRealloc(void* block, int n)
{
    const bool was = block && IsPageBlock(block);
    void* moved = g_heap.xRealloc(block, n);
    if (moved) g_pageBlocks += int(IsPageBlock(moved)) - int(was);
    return moved;
}
int CountingSize(void* block) { return g_heap.xSize(block); }
int CountingRoundup(int n) { return g_heap.xRoundup(n); }
int CountingInit(void* data) { return g_heap.xInit(data); }
void CountingShutdown(void* data) { g_heap.xShutdown(data); }

void CountSqlitePageBlocks()
{
    if (sqlite3_config(SQLITE_CONFIG_GETMALLOC, &g_heap) != SQLITE_OK) Fail("no allocator to count");
    sqlite3_mem_methods counting{CountingMalloc, CountingFree,     CountingRealloc,  CountingSize,
                                 CountingRoundup, CountingInit, CountingShutdown, g_heap.pAppData};
    if (sqlite3_config(SQLITE_CONFIG_MALLOC, &counting) != SQLITE_OK) Fail("allocator not counted");
}

}  // namespace

TEST_F(SqliteSetupTest, ThePoolStaysBoundedUnderManyThreadsAndIsFreedAtExit)
{
    EXPECT_EXIT(
        {
            CountSqlitePageBlocks();
            // Registered before the pool is set up, so it runs after the pool's own exit step.
            std::atexit([] {
                if (g_pageBlocks != 0) {
                    std::fprintf(stderr, "%d page blocks never freed\n", g_pageBlocks.load());
                    std::_Exit(1);
                }
            });
            OpenLocalDatabase(GetAppDataPath() + "QVDatabase");
            // About a thousand pages: four connections reading it at once let go more pages
            // than the pool keeps.
            WriteItems(4000, [](int id) { return QString(1000, QChar(u'a' + id % 26)); });
            std::atomic<bool> same{true};
            std::atomic<int> most{0};
            for (int round = 0; round < 10; ++round) {
                QList<QThread*> readers;
                for (int t = 0; t < 4; ++t)
                    readers << QThread::create([&] {
                        auto read = GetQuery(true);
                        read->SetSQL("SELECT COUNT(*), SUM(length(name)) FROM items");
                        read->Open();
                        same = same && read->Value(0).toInt() == 4000 && read->Value(1).toInt() == 4000000;
                        read->Close();
                        LocalConnection(true).Close();
                        most = std::max(most.load(), PooledSqlitePages());
                    });
                for (QThread* r : readers) r->start();
                for (QThread* r : readers) {
                    r->wait();
                    delete r;
                }
            }
            CloseLocalDatabase();
            if (!same) Fail("rows read back differ");
            if (most == 0) Fail("no page was pooled");
            if (most > MaxPooledSqlitePages) Fail("the pool grew past its bound");
            if (PooledSqlitePages() > MaxPooledSqlitePages) Fail("the pool grew past its bound");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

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
