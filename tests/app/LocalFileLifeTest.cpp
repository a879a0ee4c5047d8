#include "app/MainFormFixture.h"
#include "sync/SyncFixture.h"

#include "engine/ErrorLog.h"
#include "engine/SyncThread.h"
#include "triggers/TriggerUsbSync.h"
#include "window/WindowLayout.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QToolButton>
#include <cstdio>

// The local file closed, backed up, handed over by USB and exchanged while a receive of several
// batches goes on: the cycle stops first, no connection is left on the old file, and nothing
// written before or after is lost.

namespace {

enum class TFileWork { Close, Backup, UsbHandOver, Exchange };

const char* WorkName(TFileWork work)
{
    switch (work) {
    case TFileWork::Close: return "close";
    case TFileWork::Backup: return "backup";
    case TFileWork::UsbHandOver: return "USB hand-over";
    case TFileWork::Exchange: return "exchange";
    }
    return "";
}

// Puts a copy of the file with one more note in its place, by rename, as a counterpart or the
// data server's new database arrives.
void ReplaceWithMarkedCopy(const QString& file, const QString& note)
{
    const QString copy = file + ".new";
    QFile::remove(copy);
    ASSERT_TRUE(QFile::copy(file, copy));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "replacement");
        db.setDatabaseName(copy);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec("INSERT INTO notes (text) VALUES ('" + note + "')")) << q.lastError().text().toStdString();
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase("replacement");
    ASSERT_EQ(std::rename(copy.toUtf8().constData(), file.toUtf8().constData()), 0);
}

}  // namespace

class LocalFileLifeTest : public MainFormTest {
protected:
    void SetUp() override
    {
        MainFormTest::SetUp();
        SetLockRetryDelay(10);
        SetErrorReportUrl(FakeHttpServer::refusedUrl());
        start();
        Pelmora::CommandLineFiles = QStringList{};  // local test mode: no error reports
        database = LocalDatabaseFile();
        ASSERT_FALSE(database.isEmpty());
        CreateDeletedRecordsTable();
        ExecuteSQL("CREATE TABLE `items` (ItemNom integer primary key, last_changed DATETIME, cds_add VARCHAR(1),"
                   " cds_update VARCHAR(1), `name` TEXT collate nocase, `qty` REAL)");
        ExecuteSQL("CREATE TABLE notes (text TEXT)");
        Pelmora::ServerAddress = server.url();
        Pelmora::CdsApiServer = data.url();
        Pelmora::RequestTimeout = 5000;
        panel = std::make_unique<TAppPanel>();
        auto t = ServerTableFromDef("Items|$0126items|$01521|$0027n;Name;name;;q;Qty;qty;;");
        t->TableType = ttServer;
        panel->FTables.push_back(std::move(t));
    }
    void TearDown() override
    {
        AbortSyncAndWait(30000);
        panel.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SetLockRetryDelay(100);
        Pelmora::CommandLineFiles.reset();
        MainFormTest::TearDown();
    }

    static int count(const QString& sql) { return SelectSQL(sql)->Value(0).toInt(); }

    // A write of the main thread, as an app's save makes it.
    void save(const QString& text)
    {
        try {
            ExecuteSQL("INSERT INTO notes (text) VALUES (:t)", {{"t", text}});
            ++saved;
        } catch (const std::exception& e) {
            ADD_FAILURE() << "saving " << text.toStdString() << ": " << e.what();
        }
    }

    void waitForCycleEnd()
    {
        ASSERT_TRUE(waitUntil([] { return !Pelmora::SyncRunning; }, 30000));
    }

    // The work on the file, with the cycle started by startCycle: before the work, or, for the
    // backup, while its question is open (the backup does not start while a cycle runs).
    void doWork(TFileWork work, const std::function<void()>& startCycle)
    {
        if (work != TFileWork::Backup) startCycle();
        switch (work) {
        case TFileWork::Close:
            CloseLocalDatabase();
            OpenLocalDatabase(database);
            break;
        case TFileWork::Backup: {
            AnsweringLater asked("Backup data?", startCycle);
            window->Toolbar().btnDataBackup->click();
            EXPECT_EQ(asked.texts(), (QStringList{"Backup data?", "Saved to QVDatabase.sqlite in your documents folder."}));
            break;
        }
        case TFileWork::UsbHandOver: {
            TTriggerUsbSync usb;
            usb.Activate(false);
            EXPECT_EQ(OpenHandlesOf(database), 0) << "no connection keeps the file the counterpart replaces";
            ReplaceWithMarkedCopy(database, "usb");
            usb.Deactivate();
            break;
        }
        case TFileWork::Exchange: {
            TLocalFileClosed closed;
            EXPECT_EQ(OpenHandlesOf(database), 0) << "no connection keeps the file that is replaced";
            ReplaceWithMarkedCopy(database, "exchanged");
            closed.Reopen();
            break;
        }
        }
    }

    QString database;
    FakeDataServer data;
    std::unique_ptr<TAppPanel> panel;
    int saved = 0;
};

TEST_F(LocalFileLifeTest, WorkOnTheFileDuringAReceiveStopsTheCycleAndLosesNothing)
{
    constexpr int serverRows = 3500;  // four batches
    data.addRows(serverRows);
    std::atomic<int> asked{0};
    data.beforeReply = [&](const ordered_json& r) {
        if (r.value("cmd", "") == "SyncFromServer") ++asked;
    };
    int run = 0;
    for (TFileWork work : {TFileWork::Close, TFileWork::Backup, TFileWork::UsbHandOver, TFileWork::Exchange}) {
        for (int moment : {1, 2, 3}) {
            SCOPED_TRACE(std::string(WorkName(work)) + " after request " + std::to_string(moment));
            ++run;
            ExecuteSQL("DELETE FROM items");
            asked = 0;
            doWork(work, [&] {
                ASSERT_TRUE(TSyncThread::Start(panel.get()));
                save(QString("before %1").arg(run));
                ASSERT_TRUE(waitUntil([&] { return asked >= moment; }, 30000));
            });
            EXPECT_FALSE(Pelmora::SyncRunning) << "the cycle was stopped and waited for";
            save(QString("after %1").arg(run));
            waitForCycleEnd();
            save(QString("between %1").arg(run));

            // The next cycle goes on from where the first stopped and stores every row.
            ASSERT_TRUE(TSyncThread::Start(panel.get()));
            waitForCycleEnd();
            EXPECT_EQ(count("SELECT COUNT(*) FROM items"), serverRows);
            EXPECT_EQ(count("SELECT COUNT(*) FROM notes WHERE text NOT IN ('usb', 'exchanged')"), saved);
            EXPECT_EQ(OpenHandlesOf(database), 2) << "the main thread's connection and the kept cycle's";
            save(QString("last %1").arg(run));
        }
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM notes WHERE text = 'usb'"), 3);
    EXPECT_EQ(count("SELECT COUNT(*) FROM notes WHERE text = 'exchanged'"), 3);
    QFile log(GetAppDataPath() + "errors.log");
    EXPECT_FALSE(log.exists() && log.size() > 0) << (log.open(QIODevice::ReadOnly) ? log.readAll().toStdString() : "");

    panel->Unload();
    EXPECT_EQ(OpenHandlesOf(database), 1) << "leaving the app closes the cycle's connection";
}

// A backup asked for while a cycle waits is taken after that cycle has stopped; many backups
// leave no handle behind.
TEST_F(LocalFileLifeTest, BackupsLeaveNoHandleOpen)
{
    data.addRows(3);
    ASSERT_TRUE(TSyncThread::Start(panel.get()));
    waitForCycleEnd();
    ASSERT_EQ(OpenHandlesOf(database), 2);
    for (int i = 0; i < 13; ++i) {
        messages.answerYes();
        window->Toolbar().btnDataBackup->click();
        save(QString::number(i));
    }
    EXPECT_EQ(OpenHandlesOf(database), 1) << "the backups ended the kept cycle's connection and opened only the main one";
    EXPECT_EQ(count("SELECT COUNT(*) FROM notes"), 13);
}
