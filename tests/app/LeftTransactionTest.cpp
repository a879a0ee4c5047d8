#include "app/SessionFixture.h"

#include "engine/SyncThread.h"
#include "library/PelmoraUtilsPaths.h"
#include "triggers/TriggerUsbSync.h"
#include "window/WindowLayout.h"

#include <QThread>
#include <QToolButton>

// An app that begins a transaction and stops on an error before its commit holds the local
// file. Nothing waits for it for ever: a sync cycle ends at its bound and sends its rows later;
// leaving the app, closing the window, the USB hand-over and the backup roll it back first
// (logged with the app's name) and keep everything else.

namespace {

enum class TRoad { SyncCycle, Close, Logout, Reload, UsbHandOver, Backup };

const char* RoadName(TRoad road)
{
    switch (road) {
    case TRoad::SyncCycle: return "sync cycle";
    case TRoad::Close: return "window close";
    case TRoad::Logout: return "logout";
    case TRoad::Reload: return "reload";
    case TRoad::UsbHandOver: return "USB hand-over";
    case TRoad::Backup: return "backup";
    }
    return "";
}

}  // namespace

class LeftTransactionTest : public SessionTest {
protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        SetDbLockWait(1500);
        // The app's action: a transaction, one row, and a row that breaks the primary key.
        kinds.on("Tx", [this](TScriptedAction&) {
            if (!armed) return faStop;
            ExecuteSQL("BEGIN");
            ExecuteSQL("INSERT INTO notes (id, text) VALUES (2, 'uncommitted')");
            ExecuteSQL("INSERT INTO notes (id, text) VALUES (1, 'duplicate')");
            return faNext;
        });
        kinds.on("After", [](TScriptedAction&) { return faStop; });
    }
    void TearDown() override
    {
        SetDbLockWait(5000);
        SessionTest::TearDown();
    }

    // Starts the app and runs its action, which leaves its transaction open.
    void startAndLeaveATransactionOpen()
    {
        AppBuilder app;
        app.screen("Main").action("Tx", "Scripted").action("After", "Scripted");
        start({withOfflineTable(app)});
        appName = Pelmora::AppName;
        ExecuteSQL("DROP TABLE IF EXISTS notes");
        ExecuteSQL("CREATE TABLE notes (id INTEGER PRIMARY KEY, text TEXT)");
        ExecuteSQL("INSERT INTO notes (id, text) VALUES (1, 'committed')");
        ExecuteSQL("INSERT OR REPLACE INTO items (ItemNom, name, qty, cds_add) VALUES (-1, 'typed on the device', 2, '1')");
        armed = true;
        messages.clear();
        TAppPanel* panel = window->mainAppPanel();
        panel->GotoAction("Tx");
        panel->Run();
        armed = false;
        ASSERT_TRUE(messages.texts().join("\n").contains("UNIQUE")) << messages.texts().join("\n").toStdString();
        ASSERT_TRUE(LocalConnection().InTransaction());
    }

    // A cycle that waits for the file at its first statement.
    void startACycle()
    {
        ASSERT_TRUE(TSyncThread::Start(window->mainAppPanel()));
        QThread::msleep(100);
    }

    static QString errorsLog()
    {
        QFile f(GetAppDataPath() + "errors.log");
        if (!f.open(QIODevice::ReadOnly)) return QString();
        return QString::fromUtf8(f.readAll());
    }
    // The rows sent as added, by name.
    static QStringList sentRows(const FakeHttpServer& server)
    {
        QStringList names;
        for (const auto& r : server.requests()) {
            const json j = r.json();
            if (j.value("cmd", "") != "SyncToServer") continue;
            for (const auto& row : j["Added"]) names << QString::fromStdString(row.value("name", ""));
        }
        return names;
    }

    bool armed = false;
    QString appName;
};

TEST_F(LeftTransactionTest, EveryRoadEndsWithinTheBoundAndRollsTheAppsRowsBackFirst)
{
    for (const TRoad road : {TRoad::SyncCycle, TRoad::Close, TRoad::Logout, TRoad::Reload, TRoad::UsbHandOver,
                             TRoad::Backup}) {
        SCOPED_TRACE(RoadName(road));
        data.clearRequests();
        startAndLeaveATransactionOpen();
        QFile::remove(GetAppDataPath() + "errors.log");
        QElapsedTimer took;
        took.start();
        switch (road) {
        case TRoad::SyncCycle:
            startACycle();
            ASSERT_TRUE(waitUntil([] { return !Pelmora::SyncRunning; }, 10000));
            break;
        case TRoad::Close:
            startACycle();
            window->close();
            break;
        case TRoad::Logout:
            startACycle();
            window->Logout();
            break;
        case TRoad::Reload:
            startACycle();
            window->ReloadApp();
            EXPECT_LT(took.elapsed(), 4000) << "the reload waited for the file past its bound";
            ASSERT_TRUE(waitUntil([&] { return window->mainAppPanel() != nullptr; })) << messages.texts().join("\n").toStdString();
            break;
        case TRoad::UsbHandOver: {
            TTriggerUsbSync usb;
            usb.Activate(false);
            usb.Deactivate();
            break;
        }
        case TRoad::Backup:
            messages.answerYes();
            window->Toolbar().btnDataBackup->click();
            EXPECT_TRUE(messages.texts().contains("Saved to QVDatabase.sqlite in your documents folder."))
                << messages.texts().join("\n").toStdString();
            break;
        }
        if (road != TRoad::Reload) {
            EXPECT_LT(took.elapsed(), 4000) << "a wait for the file ran past its bound";
        }
        EXPECT_FALSE(Pelmora::SyncRunning);

        if (road == TRoad::SyncCycle) {
            // The cycle gave up before it sent anything; the row waits for the next cycle,
            // which goes through once the app's transaction has ended.
            EXPECT_EQ(sentRows(data), QStringList());
            EXPECT_EQ(count("SELECT COUNT(*) FROM items WHERE cds_add = '1'"), 1);
            EXPECT_TRUE(LocalConnection().InTransaction()) << "a cycle does not end the app's transaction";
            EXPECT_EQ(count("SELECT COUNT(*) FROM notes WHERE text = 'uncommitted'"), 1);
            LocalConnection().Rollback();
            ASSERT_TRUE(TSyncThread::Start(window->mainAppPanel()));
            ASSERT_TRUE(waitUntil([] { return !Pelmora::SyncRunning; }, 10000));
            EXPECT_EQ(sentRows(data), QStringList{"typed on the device"});
        } else {
            EXPECT_FALSE(LocalConnection().InTransaction());
            const QString log = errorsLog();
            EXPECT_EQ(log.count("Transaction left open by the app " + appName), 1) << log.toStdString();
            EXPECT_TRUE(log.contains("Its uncommitted changes were rolled back.")) << log.toStdString();
        }
        // The app's uncommitted row is gone, its committed one and the unsent row are kept.
        EXPECT_EQ(count("SELECT COUNT(*) FROM notes WHERE text = 'uncommitted'"), 0);
        EXPECT_EQ(count("SELECT COUNT(*) FROM notes WHERE text = 'committed'"), 1);
        if (road != TRoad::SyncCycle) {
            EXPECT_EQ(count("SELECT COUNT(*) FROM items WHERE name = 'typed on the device' AND cds_add = '1'"), 1);
        }
        if (road == TRoad::UsbHandOver) {
            EXPECT_EQ(count("SELECT COUNT(*) FROM PelmoraSystemTable WHERE rectype = 'T'"), 1)
                << "what the hand-over writes is not rolled back with the app's rows";
        }

        waitUntil([] { return TBackgroundTasks::running() == 0 && !Pelmora::SyncRunning; });
        window.reset();
        flushDeletes();
    }
}
