#include "sync/SyncFixture.h"

#include <QThread>
#include <algorithm>
#include <atomic>
#include <functional>
#include <iostream>
#include <mutex>
#include <vector>

// Receives of several batches while a background run writes in locked transactions and the main
// thread saves, all on the one local file: none of them waits for the others longer than a
// batch, and no write fails.

namespace {

// The longest wait and the first failure of one writer.
struct TWrites {
    std::atomic<int> done{0};
    std::atomic<qint64> longestMs{0};
    std::mutex lock;
    std::string failure;

    void Write(const std::function<void()>& write)
    {
        QElapsedTimer t;
        t.start();
        try {
            write();
            ++done;
        } catch (const std::exception& e) {
            std::lock_guard<std::mutex> l(lock);
            if (failure.empty()) failure = e.what();
        }
        qint64 longest = longestMs;
        while (t.elapsed() > longest && !longestMs.compare_exchange_weak(longest, t.elapsed())) {
        }
    }
    std::string Failure()
    {
        std::lock_guard<std::mutex> l(lock);
        return failure;
    }
};

// A save as the save action writes a row of a local table: one locked transaction.
void SaveNote(const QString& who, int n, bool background)
{
    WithLockedTransaction(
        [&] {
            ExecuteSQL("INSERT INTO notes (who, n) VALUES (:who, :n)", {{"who", who}, {"n", n}}, background);
            ExecuteSQL("UPDATE notes SET n = n + 0 WHERE who = :who AND n = :n", {{"who", who}, {"n", n}}, background);
        },
        background);
}

}  // namespace

TEST_F(SyncTest, ReceivesBesideLockedTransactionsAndMainThreadSavesNeitherStallNorFail)
{
    ExecuteSQL("CREATE TABLE notes (who TEXT, n INTEGER)");
    constexpr int receives = 3;
    constexpr int rowsPerReceive = 3500;  // four batches each

    TWrites background, saves;
    std::atomic<bool> stop{false};
    std::unique_ptr<QThread> run(QThread::create([&] {
        for (int n = 0; !stop && background.Failure().empty(); ++n) {
            background.Write([&] { SaveNote("background", n, true); });
            QThread::msleep(5);
        }
        CloseThreadLocalConnection();
    }));
    run->start();

    qint64 longestReceiveMs = 0;
    int saved = 0;
    for (int r = 0; r < receives; ++r) {
        data.addRows(rowsPerReceive, "2024-01-0" + std::to_string(r + 1) + " 10:00:00", r * rowsPerReceive + 1);
        QElapsedTimer receive;
        receive.start();
        Pelmora::SyncInfo = QString();
        ASSERT_TRUE(TSyncThread::Start(panel.get()));
        // The user saves all the time the receive runs.
        while ((Pelmora::SyncRunning || !Pelmora::SyncInfo.get().startsWith("Synced at")) && receive.elapsed() < 120000) {
            saves.Write([&] { SaveNote("main", saved, false); });
            saved = saves.done;
            QApplication::processEvents(QEventLoop::AllEvents, 2);
            QThread::msleep(2);
        }
        ASSERT_FALSE(Pelmora::SyncRunning) << "receive " << r << " did not end";
        longestReceiveMs = std::max(longestReceiveMs, receive.elapsed());
    }
    stop = true;
    run->wait();

    EXPECT_EQ(saves.Failure(), "");
    EXPECT_EQ(background.Failure(), "");
    EXPECT_TRUE(errorsLog().isEmpty()) << errorsLog().toStdString();
    // A wait lasts at most another writer's transaction: a batch of 1,000 rows and its commit.
    // Waiting in SQLite's busy handler instead ends in failures or in waits of several seconds.
    EXPECT_LT(saves.longestMs, 3000);
    EXPECT_LT(background.longestMs, 3000);
    EXPECT_LT(longestReceiveMs, 60000);
    EXPECT_GT(saves.done, 0);
    EXPECT_GT(background.done, 0);

    EXPECT_EQ(count("SELECT COUNT(*) AS v FROM items"), receives * rowsPerReceive);
    EXPECT_EQ(count("SELECT COUNT(*) AS v FROM notes WHERE who = 'main'"), saves.done.load());
    EXPECT_EQ(count("SELECT COUNT(*) AS v FROM notes WHERE who = 'background'"), background.done.load());
    std::cout << "[          ] longest waits: save " << saves.longestMs << " ms, background " << background.longestMs
              << " ms, receive " << longestReceiveMs << " ms; " << saves.done << " saves, " << background.done
              << " background transactions\n";
}

TEST_F(SyncTest, LongTransactionsOfThreeRunsBesideAReceiveAndSavesTakeTurnsInOrder)
{
    ExecuteSQL("CREATE TABLE notes (who TEXT, n INTEGER)");
    constexpr int rows = 3500;  // four batches
    data.addRows(rows, "2024-01-01 10:00:00", 1);

    // Three background runs, each in transactions of 100 to 500 ms, one after the other.
    std::atomic<bool> stop{false};
    TWrites runs;
    std::vector<std::unique_ptr<QThread>> threads;
    for (int r = 0; r < 3; ++r) {
        threads.emplace_back(QThread::create([&, r] {
            for (int n = 0; !stop && runs.Failure().empty(); ++n) {
                runs.Write([&] {
                    WithLockedTransaction(
                        [&] {
                            ExecuteSQL("INSERT INTO notes (who, n) VALUES ('run', :n)", {{"n", n}}, true);
                            QThread::msleep(static_cast<unsigned long>(100 + (r * 150 + n * 70) % 400));
                        },
                        true);
                });
            }
            CloseThreadLocalConnection();
        }));
        threads.back()->start();
    }

    TWrites saves;
    QElapsedTimer receive;
    receive.start();
    Pelmora::SyncInfo = QString();
    ASSERT_TRUE(TSyncThread::Start(panel.get()));
    int n = 0;
    while ((Pelmora::SyncRunning || !Pelmora::SyncInfo.get().startsWith("Synced at")) && receive.elapsed() < 120000) {
        saves.Write([&] { SaveNote("main", n++, false); });
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(50);
    }
    const qint64 receiveMs = receive.elapsed();
    stop = true;
    for (auto& t : threads) t->wait();

    EXPECT_EQ(saves.Failure(), "");
    EXPECT_EQ(runs.Failure(), "");
    EXPECT_TRUE(errorsLog().isEmpty()) << errorsLog().toStdString();
    // A save waits for the transactions queued before it: at most one of each run and a batch.
    EXPECT_LT(saves.longestMs, 3000);
    EXPECT_EQ(count("SELECT COUNT(*) AS v FROM items"), rows);
    EXPECT_EQ(count("SELECT COUNT(*) AS v FROM notes WHERE who = 'main'"), saves.done.load());
    std::cout << "[          ] longest waits: save " << saves.longestMs << " ms, run " << runs.longestMs
              << " ms; receive " << receiveMs << " ms; " << saves.done << " saves, " << runs.done
              << " run transactions\n";
}
