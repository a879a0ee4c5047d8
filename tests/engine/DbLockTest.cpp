#include "engine/PelmoraClasses.h"
#include "engine/PelmoraDatabase.h"
#include "engine/StatementServices.h"
#include "support/PelmoraTest.h"
#include "support/Waiting.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSemaphore>
#include <QThread>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

// The lock of the local file: turns in order of arrival, and no wait for it without an end.

namespace {

class DbLockTest : public PelmoraTest {
protected:
    void SetUp() override
    {
        PelmoraTest::SetUp();
        OpenLocalDatabase(homeDir() + "/QVDatabase");
        ExecuteSQL("CREATE TABLE notes (who TEXT, n INTEGER)");
    }
    void TearDown() override
    {
        SetDbLockWait(5000);
        CloseLocalDatabase();
        PelmoraTest::TearDown();
    }
    int count(const QString& sql) { return SelectSQL(sql)->Value(0).toInt(); }
};

// A worker thread that closes its own connection before it ends.
std::unique_ptr<QThread> Worker(std::function<void()> work)
{
    std::unique_ptr<QThread> t(QThread::create([work = std::move(work)] {
        work();
        CloseThreadLocalConnection();
    }));
    t->start();
    return t;
}

// The time a call takes, and the text of what it threw (empty when nothing).
struct TOutcome {
    qint64 ms = 0;
    std::string error;
    bool busy = false;
};

template <class F>
TOutcome Timed(F f)
{
    TOutcome o;
    QElapsedTimer t;
    t.start();
    try {
        f();
    } catch (const EDatabaseError& e) {
        o.error = e.what();
        o.busy = e.isBusyOrLocked();
    }
    o.ms = t.elapsed();
    return o;
}

}  // namespace

TEST_F(DbLockTest, WaitersTakeTheirTurnsInTheOrderTheyCame)
{
    // The main thread holds the file in a transaction while four writers line up one by one.
    LocalConnection().StartTransaction(true);
    std::mutex orderLock;
    std::vector<int> order;
    std::vector<std::unique_ptr<QThread>> writers;
    for (int i = 0; i < 4; ++i) {
        writers.push_back(Worker([&, i] {
            WithLockedTransaction([&] { ExecuteSQL("INSERT INTO notes VALUES ('w', :n)", {{"n", i}}, true); }, true);
            std::lock_guard l(orderLock);
            order.push_back(i);
        }));
        // The next writer comes once this one waits.
        QThread::msleep(60);
    }
    LocalConnection().Commit();
    for (auto& w : writers) ASSERT_TRUE(w->wait(10000));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM notes"), 4);
}

TEST_F(DbLockTest, AWaitEndsAtItsBoundOrAtOnceWhenAbortedAndTheFileIsKept)
{
    SetDbLockWait(400);
    // Another thread holds the file in a transaction as long as the test wants.
    QSemaphore holding, release;
    auto holder = Worker([&] {
        WithLockedTransaction(
            [&] {
                ExecuteSQL("INSERT INTO notes VALUES ('holder', 1)", true);
                holding.release();
                release.acquire();
            },
            true);
    });
    ASSERT_TRUE(holding.tryAcquire(1, 5000));

    struct Case {
        const char* name;
        bool aborted;
        qint64 atLeastMs, atMostMs;
    };
    const Case cases[] = {
        {"a plain wait runs to its bound", false, 350, 2000},
        {"a raised abort flag ends the wait at once", true, 0, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> abort{c.aborted};
        TOutcome o;
        auto waiter = Worker([&] {
            const TDbLockAbort scope(&abort);
            o = Timed([] { ExecuteSQL("INSERT INTO notes VALUES ('waiter', 1)", true); });
        });
        ASSERT_TRUE(waiter->wait(10000));
        EXPECT_TRUE(o.busy) << o.error;
        EXPECT_GE(o.ms, c.atLeastMs);
        EXPECT_LE(o.ms, c.atMostMs);
    }
    // The main thread's own wait is bounded too, and a lock that ran out is not tried again.
    const TOutcome main = Timed([] { ExecuteSQL("INSERT INTO notes VALUES ('main', 1)"); });
    EXPECT_TRUE(main.busy) << main.error;
    EXPECT_LE(main.ms, 2000);
    EXPECT_EQ(main.error, "The local database is busy with another task. Try again in a moment.");

    release.release();
    ASSERT_TRUE(holder->wait(10000));
    // Only the holder's row: the waits that gave up wrote nothing, and the lock is free again.
    EXPECT_EQ(count("SELECT COUNT(*) FROM notes"), 1);
    ExecuteSQL("INSERT INTO notes VALUES ('main', 2)");
    EXPECT_EQ(count("SELECT COUNT(*) FROM notes"), 2);
}

TEST_F(DbLockTest, TheMainThreadGivesWayToAHolderThatHandsWorkToIt)
{
    // A background run writes in a transaction and shows something on the main thread before
    // its commit, while the user saves on the main thread.
    std::atomic<bool> inTransaction{false}, handedOver{false};
    std::string runError;
    auto run = Worker([&] {
        try {
            WithLockedTransaction(
                [&] {
                    ExecuteSQL("INSERT INTO notes VALUES ('run', 1)", true);
                    inTransaction = true;
                    RunOnMainThreadAndWait([&] { handedOver = true; });
                },
                true);
        } catch (const std::exception& e) {
            runError = e.what();
        }
    });
    // Waited for without handling events: the hand-over must wait for the save.
    QElapsedTimer waited;
    waited.start();
    while (!inTransaction && waited.elapsed() < 5000) QThread::msleep(1);
    ASSERT_TRUE(inTransaction);
    const TOutcome save = Timed([] { ExecuteSQL("INSERT INTO notes VALUES ('user', 1)"); });
    // The save gives way at once instead of waiting for a run that waits for it.
    EXPECT_TRUE(save.busy) << save.error;
    EXPECT_LT(save.ms, 1000);
    ASSERT_TRUE(WaitUntil([&] { return run->isFinished(); }, 5000));
    EXPECT_TRUE(handedOver);
    EXPECT_EQ(runError, "");
    // The user saves again, now that the run has committed.
    ExecuteSQL("INSERT INTO notes VALUES ('user', 2)");
    EXPECT_EQ(count("SELECT COUNT(*) FROM notes WHERE who = 'run'"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM notes WHERE who = 'user'"), 1);
}
