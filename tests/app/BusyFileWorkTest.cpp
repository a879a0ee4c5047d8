#include "app/SessionFixture.h"

#include "engine/DbLock.h"
#include "engine/DueWork.h"
#include "engine/SyncThread.h"
#include "library/PelmoraUtilsPaths.h"
#include "support/OpenHandles.h"
#include "triggers/TriggerUsbSync.h"
#include "window/WindowLayout.h"

#include <QMutex>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QThread>
#include <QToolButton>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <random>
#include <set>
#include <thread>

// Work that closes or replaces the local file (the USB hand-over and its ending by the
// counterpart, a logout or a reload, the backup, the exchange) beside background runs that keep
// writing: it takes its turn in the queue and keeps it to the end, or it fails whole, with the
// file open, every connection as before, the user told, and no row lost.

namespace {

enum class TRoad { UsbAnswered, UsbThenLogout, UsbThenReload, Backup, Exchange };

const char* RoadName(TRoad road)
{
    switch (road) {
    case TRoad::UsbAnswered: return "USB hand-over answered by the counterpart";
    case TRoad::UsbThenLogout: return "USB hand-over ended by a logout";
    case TRoad::UsbThenReload: return "USB hand-over ended by a reload";
    case TRoad::Backup: return "backup";
    case TRoad::Exchange: return "exchange";
    }
    return "";
}

// Background runs on threads of their own, each writing its rows in transactions of 100 to
// 500 ms on its own connection, again and again until stopped; a transaction that fails is
// tried again a moment later.
class BusyRuns {
public:
    explicit BusyRuns(int count)
    {
        for (int w = 0; w < count; ++w) {
            QThread* t = QThread::create([this, w] { write(w); });
            t->start();
            FThreads.push_back(t);
        }
    }
    ~BusyRuns() { stop(); }

    void stop()
    {
        FStop = true;
        for (QThread* t : FThreads) {
            EXPECT_TRUE(t->wait(30000));
            delete t;
        }
        FThreads.clear();
    }
    // Paused runs write nothing until resumed.
    void pause(bool paused) { FPaused = paused; }
    int commits() const { return FCommits; }
    std::set<QString> committed() const
    {
        QMutexLocker l(&FLock);
        return FCommitted;
    }

private:
    void write(int w)
    {
        std::mt19937 random(static_cast<unsigned>(w) * 7919u + 17u);
        for (int n = 0; !FStop; ++n) {
            if (FPaused) {
                QThread::msleep(20);
                continue;
            }
            const QString key = QString("%1-%2").arg(w).arg(n);
            const int ms = 100 + static_cast<int>(random() % 401);
            try {
                WithLockedTransaction(
                    [&] {
                        ExecuteSQL("INSERT INTO runs (k) VALUES (:k)", {{"k", key}}, true);
                        QThread::msleep(static_cast<unsigned long>(ms));
                    },
                    true);
                QMutexLocker l(&FLock);
                FCommitted.insert(key);
                ++FCommits;
            } catch (const std::exception&) {
                // the file is closed, busy or replaced: the next transaction tries again
                QThread::msleep(20);
            }
        }
    }

    std::atomic<bool> FStop{false};
    std::atomic<bool> FPaused{false};
    std::atomic<int> FCommits{0};
    mutable QMutex FLock;
    std::set<QString> FCommitted;
    std::vector<QThread*> FThreads;
};

// A background run whose transaction keeps the file for ms.
class LongTransaction {
public:
    explicit LongTransaction(int ms)
        : FThread(QThread::create([this, ms] {
              try {
                  WithLockedTransaction(
                      [&] {
                          ExecuteSQL("INSERT INTO runs (k) VALUES ('long')", true);
                          FHolding = true;
                          QThread::msleep(static_cast<unsigned long>(ms));
                      },
                      true);
                  FCommitted = true;
              } catch (const std::exception& e) {
                  ADD_FAILURE() << "the long transaction: " << e.what();
              }
              FHolding = false;
          }))
    {
        FThread->start();
        EXPECT_TRUE(WaitUntil([this] { return FHolding.load(); }, 10000));
    }
    ~LongTransaction()
    {
        EXPECT_TRUE(FThread->wait(30000));
    }
    bool committed() const { return FCommitted; }

private:
    std::atomic<bool> FHolding{false};
    std::atomic<bool> FCommitted{false};
    std::unique_ptr<QThread> FThread;
};

}  // namespace

class BusyFileWorkTest : public SessionTest {
protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        kinds.on("Idle", [](TScriptedAction&) { return faStop; });
        kinds.on("After", [](TScriptedAction&) { return faStop; });
        startApp();
        database = LocalDatabaseFile();
        ASSERT_FALSE(database.isEmpty());
        ExecuteSQL("CREATE TABLE runs (k TEXT)");
    }
    void TearDown() override
    {
        SetDbLockWait(5000);
        QFile::remove(UsbConfigFile());
        SessionTest::TearDown();
    }

    // The app: an idle first action, the hand-over (trigger control of "Usb"), then "After".
    void startApp(const std::function<void(TMainForm&)>& beforeShow = {})
    {
        AppBuilder app;
        app.trigger("Usb", "UsbSync");
        app.screen("Main").action("Idle", "Scripted").action("Sync", "Synce", {P(1, "Usb;1;0;x")}).action("After", "Scripted");
        start({withOfflineTable(app)}, {"tmp_app.pel", "tmp_sub.pel"}, beforeShow);
    }
    TTriggerUsbSync* usb() const
    {
        for (ITrigger* t : window->mainAppPanel()->FTriggers)
            if (auto* u = dynamic_cast<TTriggerUsbSync*>(t)) return u;
        return nullptr;
    }
    // The hand-over as the app's run reaches it; true when the file was handed over.
    bool handOver()
    {
        kinds.clearExecuted();
        messages.clear();
        TAppPanel* panel = window->mainAppPanel();
        panel->GotoAction("Sync");
        panel->Run();
        return usb() && usb()->FTimer.isActive();
    }
    // The counterpart's answer: the run goes on after the hand-over.
    void answer()
    {
        QFile f(UsbConfigFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("OK\r\n");
        f.close();
        ASSERT_TRUE(waitUntil([&] { return kinds.executed() == QStringList{"After"}; }, 5000))
            << kinds.executed().join(",").toStdString() << messages.texts().join("\n").toStdString();
    }
    void backup()
    {
        messages.clear();
        messages.answerYes();
        window->Toolbar().btnDataBackup->click();
    }
    // The exchange on a worker thread, as the synchronisation's file step runs it: the file is
    // replaced by a copy of itself with one more row. Empty, or what made it fail.
    QString exchange()
    {
        QString failure;
        std::unique_ptr<QThread> worker(QThread::create([&] {
            try {
                TLocalFileClosed closed;
                const QString copy = database + ".new";
                QFile::remove(copy);
                if (!QFile::copy(database, copy)) throw std::runtime_error("cannot copy the file");
                {
                    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "replacement");
                    db.setDatabaseName(copy);
                    if (!db.open()) throw std::runtime_error("cannot open the copy");
                    QSqlQuery(db).exec("INSERT INTO runs (k) VALUES ('exchanged')");
                    db.close();
                }
                QSqlDatabase::removeDatabase("replacement");
                if (std::rename(copy.toUtf8().constData(), database.toUtf8().constData()) != 0)
                    throw std::runtime_error("cannot rename");
                closed.Reopen();
            } catch (const std::exception& e) {
                failure = QString::fromUtf8(e.what());
            }
        }));
        worker->start();
        EXPECT_TRUE(waitUntil([&] { return worker->isFinished(); }, 30000));
        return failure;
    }

    // The road to its end; the text of its failure, empty when it went through.
    QString travel(TRoad road)
    {
        switch (road) {
        case TRoad::UsbAnswered:
        case TRoad::UsbThenLogout:
        case TRoad::UsbThenReload: {
            if (!handOver()) return messages.texts().join("\n");
            // No connection keeps the file the counterpart works on, once each run has met the
            // closed file.
            EXPECT_TRUE(waitUntil([&] { return OpenHandlesOf(database) == 0; }, 5000)) << OpenHandlesOf(database);
            if (road == TRoad::UsbAnswered) answer();
            else if (road == TRoad::UsbThenLogout) window->Logout();
            else window->ReloadApp();
            return QString();
        }
        case TRoad::Backup:
            backup();
            if (messages.texts().contains("Saved to QVDatabase.sqlite in your documents folder.")) return QString();
            return messages.texts().join("\n");
        case TRoad::Exchange:
            return exchange();
        }
        return QString();
    }

    // After a logout: the app again, for the next road. Its install is no road of the file's.
    void restartApp(BusyRuns& runs)
    {
        runs.pause(true);
        const auto resume = qScopeGuard([&] { runs.pause(false); });
        window->ReloadApp();
        ASSERT_TRUE(waitUntil([&] { return window->mainAppPanel() != nullptr; })) << messages.texts().join("\n").toStdString();
    }

    // The runs' rows are all in the file, and nothing else of theirs.
    void expectEveryCommittedRow(const BusyRuns& runs)
    {
        std::set<QString> stored;
        auto q = SelectSQL("SELECT k FROM runs WHERE k NOT IN ('exchanged', 'long')");
        for (; !q->Eof(); q->Next()) stored.insert(q->Value(0).toString());
        EXPECT_EQ(stored, runs.committed());
    }

    // Each road twice beside three busy runs: within 10 s and through, the file open for every
    // run again after it, and no run's row lost.
    void travelBesideBusyRuns(const QList<TRoad>& roads)
    {
        BusyRuns runs(3);
        ASSERT_TRUE(waitUntil([&] { return runs.commits() >= 3; }));
        int exchanges = 0;
        for (TRoad road : roads) {
            for (int i = 0; i < 2; ++i) {
                SCOPED_TRACE(std::string(RoadName(road)) + " #" + std::to_string(i));
                QElapsedTimer took;
                took.start();
                const QString failure = travel(road);
                EXPECT_LT(took.elapsed(), 10000);
                EXPECT_EQ(failure, QString()) << failure.toStdString();
                if (road == TRoad::Exchange && failure.isEmpty()) ++exchanges;
                if (road == TRoad::UsbThenReload) {
                    ASSERT_TRUE(waitUntil([&] { return window->mainAppPanel() != nullptr; }, 30000));
                }
                const int commits = runs.commits();
                EXPECT_TRUE(waitUntil([&] { return runs.commits() > commits + 3; }, 10000)) << "the runs write again";
                EXPECT_NO_THROW(ExecuteSQL("INSERT INTO runs (k) VALUES ('long')"));
                ExecuteSQL("DELETE FROM runs WHERE k = 'long'");
                if (road == TRoad::UsbThenLogout) restartApp(runs);
            }
        }
        runs.stop();
        expectEveryCommittedRow(runs);
        EXPECT_EQ(count("SELECT COUNT(*) FROM runs WHERE k = 'exchanged'"), exchanges);
        EXPECT_EQ(OpenHandlesOf(database), 1) << "the main thread's connection only, once the runs have ended";
    }

    QString database;
};

// The hand-over of the last round chained a wait for every statement of its system rows and one
// for the close, each behind the runs' transactions: it took past 10 s, or failed half-way.
TEST_F(BusyFileWorkTest, TheUsbHandOverBesideThreeBusyRunsTakesOneTurn)
{
    constexpr int Iterations = 12;
    BusyRuns runs(3);
    ASSERT_TRUE(waitUntil([&] { return runs.commits() >= 3; }));
    int handedOver = 0;
    for (int i = 0; i < Iterations; ++i) {
        SCOPED_TRACE(i);
        const int handlesBefore = OpenHandlesOf(database);
        QElapsedTimer took;
        took.start();
        const bool done = handOver();
        const qint64 elapsed = took.elapsed();
        EXPECT_LT(elapsed, 10000) << "the hand-over took its turn past the bound";
        if (!done) {
            // Failed whole: the user was told, nothing was written, every connection is open.
            EXPECT_TRUE(messages.texts().join("\n").contains("busy")) << messages.texts().join("\n").toStdString();
            EXPECT_EQ(OpenHandlesOf(database), handlesBefore);
            continue;
        }
        ++handedOver;
        EXPECT_TRUE(messages.messages().isEmpty()) << messages.texts().join("\n").toStdString();
        EXPECT_TRUE(waitUntil([&] { return OpenHandlesOf(database) == 0; }, 5000)) << OpenHandlesOf(database);
        const int commitsWhileClosed = runs.commits();
        answer();
        EXPECT_TRUE(waitUntil([&] { return runs.commits() > commitsWhileClosed + 3; }, 10000))
            << "the runs write again once the file is back";
    }
    EXPECT_EQ(handedOver, Iterations) << "a turn behind three transactions of 500 ms at most is within the bound";
    EXPECT_EQ(count("SELECT COUNT(*) FROM PelmoraSystemTable WHERE rectype = 'T'"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM PelmoraSystemTable WHERE rectype = 'V'"), 1);
    runs.stop();
    expectEveryCommittedRow(runs);
    EXPECT_EQ(OpenHandlesOf(database), 1) << "the main thread's connection only, once the runs have ended";
}

TEST_F(BusyFileWorkTest, EveryEndOfTheUsbHandOverBesideBusyRunsOpensTheFileForAll)
{
    travelBesideBusyRuns({TRoad::UsbAnswered, TRoad::UsbThenLogout, TRoad::UsbThenReload});
}

TEST_F(BusyFileWorkTest, TheBackupAndTheExchangeBesideBusyRunsTakeOneTurn)
{
    travelBesideBusyRuns({TRoad::Backup, TRoad::Exchange});
}

// A run keeps the file past the wait's bound: every road fails at its one wait, says so, and
// leaves the file and every connection as they were.
TEST_F(BusyFileWorkTest, ARoadThatFindsTheFileHeldPastTheBoundChangesNothingAndSaysSo)
{
    BusyRuns runs(2);
    ASSERT_TRUE(waitUntil([&] { return runs.commits() >= 2; }));
    ExecuteSQL("DELETE FROM PelmoraSystemTable WHERE rectype IN ('T', 'V')");
    // Past the runs' two transactions queued before it, not past the long one.
    SetDbLockWait(1500);
    for (TRoad road : {TRoad::UsbAnswered, TRoad::Backup, TRoad::Exchange}) {
        SCOPED_TRACE(RoadName(road));
        std::optional<LongTransaction> holder;
        holder.emplace(4000);
        // Every run has its connection: the two writers', the holder's and the main thread's.
        ASSERT_TRUE(waitUntil([&] { return OpenHandlesOf(database) == 4; }, 5000)) << OpenHandlesOf(database);
        QString failure;
        if (road == TRoad::UsbAnswered) {
            EXPECT_FALSE(handOver());
            failure = messages.texts().join("\n");
            ASSERT_EQ(messages.count(), 1);
            EXPECT_EQ(messages.last().title, "Error in action Sync");
            EXPECT_FALSE(QFile::exists(UsbConfigFile()));
        } else if (road == TRoad::Backup) {
            backup();
            failure = messages.texts().join("\n");
            ASSERT_EQ(messages.count(), 2) << failure.toStdString();
            EXPECT_EQ(messages.last().title, "Error at backup.");
            EXPECT_FALSE(QFile::exists(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) +
                                       "/QVDatabase.sqlite"));
        } else {
            failure = exchange();
        }
        EXPECT_TRUE(failure.contains("The local database is busy with another task.")) << failure.toStdString();
        EXPECT_EQ(OpenHandlesOf(database), 4) << "every connection as before";
        holder.reset();
        EXPECT_EQ(count("SELECT COUNT(*) FROM PelmoraSystemTable WHERE rectype IN ('T', 'V')"), 0)
            << "nothing of the hand-over was written";
        EXPECT_EQ(count("SELECT COUNT(*) FROM runs WHERE k = 'long'"), 1);
        ExecuteSQL("DELETE FROM runs WHERE k = 'long'");
        const int commits = runs.commits();
        EXPECT_TRUE(waitUntil([&] { return runs.commits() > commits + 2; }, 10000)) << "the runs go on";
    }
    runs.stop();
    expectEveryCommittedRow(runs);
    EXPECT_EQ(OpenHandlesOf(database), 1);
}

// The file handed over opens again when the hand-over ends, whoever holds the lock then: the
// reopen waits for no turn that could fail and leave the file closed for good.
TEST_F(BusyFileWorkTest, TheFileOpensAgainAfterTheHandOverWhileAnotherThreadHoldsTheLock)
{
    SetDbLockWait(700);
    ASSERT_TRUE(handOver());
    std::atomic<bool> holding{false};
    std::unique_ptr<QThread> holder(QThread::create([&] {
        TDbLocker lock;
        holding = true;
        QThread::msleep(3000);
    }));
    holder->start();
    ASSERT_TRUE(waitUntil([&] { return holding.load(); }));
    answer();
    EXPECT_TRUE(holder->wait(10000));
    EXPECT_NO_THROW(ExecuteSQL("INSERT INTO runs (k) VALUES ('after')"));
    QString detail;
    {
        std::unique_ptr<QThread> other(QThread::create([&] {
            try {
                ExecuteSQL("INSERT INTO runs (k) VALUES ('other')", true);
            } catch (const std::exception& e) {
                detail = QString::fromUtf8(e.what());
            }
        }));
        other->start();
        EXPECT_TRUE(other->wait(10000));
    }
    EXPECT_EQ(detail, QString()) << detail.toStdString();
    EXPECT_EQ(count("SELECT COUNT(*) FROM runs"), 2);
    EXPECT_EQ(OpenHandlesOf(database), 1);
}

// Kept work that the main thread did (the USB hand-over's close does it) opened a connection of
// its own there: a third handle on the file, opened again after every hand-over, that kept a
// replaced file open until the program ended.
TEST_F(BusyFileWorkTest, KeptWorkLeavesTheFileItsTwoConnectionsThroughAHandOverAndAnExchange)
{
    ExecuteSQL("INSERT INTO items (ItemNom, cds_add, name) VALUES (100, '1', 'first')");
    // A send the server confirms while the app keeps the file past the wait's bound: its
    // clean-up is kept.
    SetDbLockWait(500);
    Gate gate;
    onData = [&gate](const json& req) -> std::optional<json> {
        if (req.value("cmd", "") == "SyncToServer") gate.arrive();
        return std::nullopt;
    };
    const auto forget = qScopeGuard([this] { onData = nullptr; });
    const auto cycle = [&] {
        ASSERT_TRUE(TSyncThread::Start(window->mainAppPanel()));
        ASSERT_TRUE(waitUntil([] { return !Pelmora::SyncRunning; }, 30000));
    };
    ASSERT_TRUE(TSyncThread::Start(window->mainAppPanel()));
    ASSERT_TRUE(gate.waitArrived());
    {
        const TDbLocker held;
        gate.open();
        QThread::msleep(1500);
    }
    ASSERT_TRUE(waitUntil([] { return !Pelmora::SyncRunning; }, 30000));
    ASSERT_TRUE(QFile::exists(DueWorkFile(database)));
    SetDbLockWait(5000);

    // The hand-over does the kept work before it closes the file.
    ASSERT_TRUE(handOver()) << messages.texts().join("\n").toStdString();
    EXPECT_FALSE(QFile::exists(DueWorkFile(database)));
    EXPECT_TRUE(waitUntil([&] { return OpenHandlesOf(database) == 0; }, 5000)) << OpenHandlesOf(database);
    answer();
    ASSERT_NO_FATAL_FAILURE(cycle());
    EXPECT_EQ(OpenHandlesOf(database), 2) << "the main thread's and the cycle's";
    EXPECT_EQ(count("SELECT COUNT(*) FROM items WHERE cds_add = '1'"), 0);

    EXPECT_EQ(exchange(), QString());
    // The main thread's connection follows the file at its next statement.
    EXPECT_EQ(count("SELECT COUNT(*) FROM runs WHERE k = 'exchanged'"), 1);
    EXPECT_EQ(DeletedHandlesOf(database), 0) << "no connection keeps the replaced file";
    ASSERT_NO_FATAL_FAILURE(cycle());
    EXPECT_EQ(OpenHandlesOf(database), 2);
    EXPECT_EQ(DeletedHandlesOf(database), 0);
}

// A kept file of a shape the program never writes let a JSON error out of the backup's click,
// which ended the program. Now its entries are set aside with one line each, and the backup is
// made.
TEST_F(BusyFileWorkTest, ABackupBesideAKeptFileOfAnotherShapeIsMade)
{
    const QString log = GetAppDataPath() + "errors.log";
    for (const char* kept : {"[1]", R"([{"kind":3}])", R"([{"kind":"sync send","id":5}])",
                             R"([{"kind":"sync send","id":"s","table":7,"rowid":"rowid"}])", "{}"}) {
        SCOPED_TRACE(kept);
        QFile::remove(log);
        ASSERT_NO_FATAL_FAILURE(writeFile(DueWorkFile(database), kept));
        EXPECT_EQ(travel(TRoad::Backup), QString());
        EXPECT_FALSE(QFile::exists(DueWorkFile(database)));
        QFile f(log);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 1) << lines.join("\n").toStdString();
        EXPECT_TRUE(lines[0].contains(" Kept work set aside - ")) << lines[0].toStdString();
        EXPECT_EQ(OpenHandlesOf(database), 1);
    }
}

// Work kept when the program last ended is done as the window starts, before the app or the user
// can change the file: done again after a crash, it meets the file as that left it.
TEST_F(BusyFileWorkTest, KeptWorkIsDoneAsTheProgramStarts)
{
    window.reset();
    flushDeletes();
    ASSERT_NO_FATAL_FAILURE(writeFile(
        DueWorkFile(database),
        R"([{"kind":"error row","id":"e","time":"2024-02-02 10:00:00","error":"kept at the end"}])"));
    bool doneBeforeShow = false;
    startApp([&](TMainForm&) {
        doneBeforeShow = !QFile::exists(DueWorkFile(database)) &&
                         count("SELECT COUNT(*) FROM PelmoraErrorsTable WHERE error = 'kept at the end'") == 1;
    });
    EXPECT_TRUE(doneBeforeShow);
    EXPECT_EQ(count("SELECT COUNT(*) FROM PelmoraErrorsTable WHERE error = 'kept at the end'"), 1);
}

// The window closed while the synchronisation cleans up a send the server confirmed, with a writer
// holding the file: the clean-up is kept, so the close need not wait for the file. It waited up to
// the lock's bound. After a restart the kept clean-up is done and nothing goes up twice.
TEST_F(BusyFileWorkTest, TheWindowClosedDuringAConfirmedCleanUpClosesAtOnceAndNothingGoesUpTwice)
{
    ExecuteSQL("INSERT INTO items (ItemNom, cds_add, name) VALUES (100, '1', 'first')");
    Gate gate;
    std::mutex sendsLock;
    std::vector<json> sends;
    onData = [&](const json& req) -> std::optional<json> {
        if (req.value("cmd", "") != "SyncToServer") return std::nullopt;
        {
            std::lock_guard l(sendsLock);
            sends.push_back(req);
        }
        gate.arrive();
        return std::nullopt;
    };
    const auto forget = qScopeGuard([this] { onData = nullptr; });
    ASSERT_TRUE(TSyncThread::Start(window->mainAppPanel()));
    ASSERT_TRUE(gate.waitArrived());

    // A writer holds the file from before the confirmation until the close has returned.
    std::atomic<bool> holding{false}, release{false};
    std::thread writer([&] {
        const TDbLocker held;
        holding = true;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    const auto letGo = qScopeGuard([&] {
        release = true;
        writer.join();
    });
    ASSERT_TRUE(waitUntil([&] { return holding.load(); }));
    gate.open();
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(DueWorkFile(database)); }, 10000)) << "the clean-up is kept";

    QElapsedTimer closing;
    closing.start();
    window->close();
    const qint64 closedIn = closing.elapsed();
    EXPECT_LT(closedIn, 1500) << "the close waited for the file";
    EXPECT_FALSE(Pelmora::SyncRunning);
    release = true;

    window.reset();
    flushDeletes();
    startApp();
    EXPECT_EQ(count("SELECT COUNT(*) FROM items WHERE name = 'first'"), 0) << "the kept clean-up is done";
    ASSERT_TRUE(TSyncThread::Start(window->mainAppPanel()));
    ASSERT_TRUE(waitUntil([] { return !Pelmora::SyncRunning; }, 30000));
    std::lock_guard l(sendsLock);
    int added = 0;
    for (const json& send : sends) added += int(send["Added"].size());
    EXPECT_EQ(added, 1) << "the row went up once";
}
