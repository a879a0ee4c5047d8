#include "app/SessionFixture.h"

#include "engine/DbLock.h"
#include "engine/PelmoraApplication.h"
#include "engine/SyncThread.h"
#include "library/PelmoraUtilsPaths.h"
#include "support/OpenHandles.h"
#include "triggers/TriggerUsbSync.h"
#include "window/FSettings.h"
#include "window/WindowLayout.h"

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>
#include <QThread>
#include <QToolButton>
#include <atomic>
#include <stdexcept>

// An exception nobody expected, in the work that closes the local file or in any other handler
// of an event: the program runs on, the user is told, and the file is open with nothing changed.

namespace {

enum class TRoad { Backup, UsbHandOver, Exchange, Logout, Reload };

const char* RoadName(TRoad road)
{
    switch (road) {
    case TRoad::Backup: return "backup";
    case TRoad::UsbHandOver: return "USB hand-over";
    case TRoad::Exchange: return "exchange";
    case TRoad::Logout: return "logout";
    case TRoad::Reload: return "reload";
    }
    return "";
}

QString ReadText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

}  // namespace

class FailingRoadsTest : public SessionTest {
protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        kinds.on("Idle", [](TScriptedAction&) { return faStop; });
        kinds.on("After", [](TScriptedAction&) { return faStop; });
        // The first request of a cycle waits at the gate while there is one.
        onData = [this](const json&) -> std::optional<json> {
            if (Gate* g = gate.get(); g && !gatePassed.exchange(true)) g->arrive();
            return std::nullopt;
        };
        exchangeServer.onPost("/sync", [](const FakeHttpServer::Request&) {
            // The upload is taken; what comes back is no database.
            FakeHttpServer::Reply reply = FakeHttpServer::Reply::text("not a database", 200, "application/octet-stream");
            reply.headers = {{"status", "ok"}};
            return reply;
        });
        AppBuilder app;
        app.line("global", exchangeServer.url("/sync"));
        app.trigger("Usb", "UsbSync");
        app.trigger("Exchange", "Synchronization", {P(262, "1")});
        app.screen("Main")
            .action("Idle", "Scripted")
            .action("Sync", "Synce", {P(1, "Usb;1;0;x")})
            .action("After", "Scripted")
            .action("Swap", "Synce", {P(1, "Exchange;1;0;x")})
            .action("Swapped", "Scripted");
        start({withOfflineTable(app)});
        database = LocalDatabaseFile();
        ASSERT_FALSE(database.isEmpty());
        errorsLog = GetAppDataPath() + "errors.log";
        QFile::remove(errorsLog);
        ExecuteSQL("CREATE TABLE notes (text TEXT)");
        ExecuteSQL("INSERT INTO notes VALUES ('kept 1'), ('kept 2')");
    }
    void TearDown() override
    {
        if (gate) gate->open();
        AbortSyncAndWait(30000);
        QDir(UsbConfigFile()).removeRecursively();
        QFile::remove(UsbConfigFile());
        SetKeptConnectionRelease([] { TSyncThread::EndKept(); });
        SessionTest::TearDown();
        gate.reset();
    }

    // A cycle of the synchronisation thread that waits at the data server's gate.
    void startHeldCycle()
    {
        gate = std::make_unique<Gate>();
        gatePassed = false;
        ASSERT_TRUE(TSyncThread::Start(window->mainAppPanel()));
        ASSERT_TRUE(gate->waitArrived());
    }

    // The app's run from the named action, as a button or a trigger starts it.
    void runFrom(const QString& action)
    {
        TAppPanel* panel = window->mainAppPanel();
        panel->GotoAction(action);
        panel->Run();
    }
    // The counterpart's answer to the hand-over: the run goes on after it.
    void answerHandOver()
    {
        QFile f(UsbConfigFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("OK\r\n");
        f.close();
        ASSERT_TRUE(waitUntil([&] { return kinds.executed().contains("After"); }, 5000))
            << kinds.executed().join(",").toStdString();
    }

    // The file is open to statements and holds the notes as they were.
    void expectFileOpenAndUnchanged()
    {
        EXPECT_EQ(LocalDatabaseFile(), database);
        QStringList notes;
        try {
            ExecuteSQL("INSERT INTO notes VALUES ('after')");
            for (auto q = SelectSQL("SELECT text FROM notes ORDER BY rowid"); !q->Eof(); q->Next())
                notes << q->Value(0).toString();
            ExecuteSQL("DELETE FROM notes WHERE text = 'after'");
        } catch (const std::exception& e) {
            ADD_FAILURE() << "the file takes no statement: " << e.what();
        }
        EXPECT_EQ(notes, (QStringList{"kept 1", "kept 2", "after"}));
    }

    QString backupCopy() const
    {
        return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + "/QVDatabase.sqlite";
    }

    QString database;
    QString errorsLog;
    FakeHttpServer exchangeServer;
    std::unique_ptr<Gate> gate;
    std::atomic<bool> gatePassed{false};
};

// While a road waits for the synchronisation to stop, the window goes on handling events: one of
// them fails with an exception of its own. Let out through the road, that exception would end
// the program (or fail the hand-over for somebody else's error).
TEST_F(FailingRoadsTest, AnErrorOfAnotherHandlerWhileARoadWaitsIsToldAndTheRoadGoesThrough)
{
    for (TRoad road : {TRoad::Backup, TRoad::UsbHandOver, TRoad::Logout, TRoad::Reload}) {
        SCOPED_TRACE(RoadName(road));
        // Each road its own error: the same one again so soon would only be counted.
        const QString failure = QString("The scale's port was lost (%1).").arg(RoadName(road));
        if (!window->mainAppPanel()) {
            window->ReloadApp();
            ASSERT_TRUE(waitUntil([&] { return window->mainAppPanel() != nullptr; }));
        }
        QFile::remove(errorsLog);
        QFile::remove(backupCopy());
        kinds.clearExecuted();
        // Handled at the first turn of the event loop: inside the road's wait.
        const auto failOnNextTurn = [&] {
            QMetaObject::invokeMethod(
                window.get(),
                [&] {
                    gate->open();
                    throw std::runtime_error(failure.toStdString());
                },
                Qt::QueuedConnection);
        };
        QStringList told;
        if (road == TRoad::Backup) {
            AnsweringLater asked("Backup data?", [&] {
                startHeldCycle();
                failOnNextTurn();
            });
            window->Toolbar().btnDataBackup->click();
            EXPECT_TRUE(waitUntil([&] { return asked.count() == 3; })) << asked.texts().join("\n").toStdString();
            told = asked.texts();
            EXPECT_TRUE(told.contains("Saved to QVDatabase.sqlite in your documents folder."));
            EXPECT_TRUE(QFile::exists(backupCopy()));
        } else {
            startHeldCycle();
            messages.clear();
            failOnNextTurn();
            if (road == TRoad::UsbHandOver) {
                runFrom("Sync");
                EXPECT_EQ(OpenHandlesOf(database), 0) << "handed over";
                answerHandOver();
            } else if (road == TRoad::Logout) {
                window->Toolbar().btnExit->click();
                EXPECT_TRUE(atLogin());
            } else {
                window->ReloadApp();
                ASSERT_TRUE(waitUntil([&] { return window->mainAppPanel() != nullptr; }));
            }
            EXPECT_TRUE(waitUntil([&] { return messages.texts().contains("Error\r\n" + failure); }))
                << messages.texts().join("\n").toStdString();
            told = messages.texts();
        }
        EXPECT_EQ(told.count("Error\r\n" + failure), 1) << told.join("\n").toStdString();
        EXPECT_EQ(told.filter("\r\n").size(), 1) << "nothing else failed: " << told.join("\n").toStdString();
        EXPECT_TRUE(ReadText(errorsLog).contains(": Error - " + failure)) << ReadText(errorsLog).toStdString();
        EXPECT_FALSE(Pelmora::SyncRunning);
        expectFileOpenAndUnchanged();
        // The synchronisation starts again.
        gate.reset();
        if (window->mainAppPanel()) {
            ASSERT_TRUE(TSyncThread::Start(window->mainAppPanel()));
            EXPECT_TRUE(waitUntil([] { return !Pelmora::SyncRunning; }));
        }
    }
}

// The road's own work fails with an exception that is no database error, after the file was
// closed or while it closes: the road tells its error and the file is open again as it was.
TEST_F(FailingRoadsTest, ARoadWhoseWorkFailsOtherwiseSaysSoAndLeavesTheFileOpenAndUnchanged)
{
    const int handles = OpenHandlesOf(database);
    for (TRoad road : {TRoad::Backup, TRoad::UsbHandOver, TRoad::Exchange}) {
        SCOPED_TRACE(RoadName(road));
        messages.clear();
        kinds.clearExecuted();
        switch (road) {
        case TRoad::Backup: {
            // Ending the synchronisation's kept thread, a step of the close, fails once.
            SetKeptConnectionRelease([] {
                SetKeptConnectionRelease([] { TSyncThread::EndKept(); });
                throw std::runtime_error("The synchronisation thread did not end.");
            });
            messages.answerYes();
            window->Toolbar().btnDataBackup->click();
            EXPECT_EQ(messages.texts(),
                      (QStringList{"Backup data?", "Error at backup.\r\nThe synchronisation thread did not end."}));
            EXPECT_EQ(messages.last().kind, TCaptureKind::ckError);
            EXPECT_FALSE(QFile::exists(backupCopy()));
            break;
        }
        case TRoad::UsbHandOver: {
            // Something else took the name of the file the counterpart answers through.
            ASSERT_TRUE(QDir().mkpath(UsbConfigFile()));
            runFrom("Sync");
            ASSERT_EQ(messages.count(), 1) << messages.texts().join("\n").toStdString();
            EXPECT_EQ(messages.last().title, "Error in action Sync");
            EXPECT_TRUE(messages.last().text.contains("Can not write " + UsbConfigFile())) << messages.last().text.toStdString();
            QDir(UsbConfigFile()).removeRecursively();
            break;
        }
        case TRoad::Exchange: {
            runFrom("Swap");
            ASSERT_TRUE(waitUntil([&] { return messages.count() > 0 && TBackgroundTasks::running() == 0; }));
            ASSERT_EQ(messages.count(), 1) << messages.texts().join("\n").toStdString();
            EXPECT_EQ(messages.last().title, "Error in trigger Exchange");
            EXPECT_TRUE(messages.last().text.contains("The database from the server was refused"))
                << messages.last().text.toStdString();
            EXPECT_EQ(exchangeServer.requestCount(), 1u) << "the file was sent";
            break;
        }
        default:
            break;
        }
        EXPECT_EQ(OpenHandlesOf(database), handles) << "every connection as before";
        expectFileOpenAndUnchanged();
    }
}

// A click whose handler fails with an exception of any kind: told, written to errors.log, and
// the window takes the next click.
TEST_F(FailingRoadsTest, AClickWhoseHandlerThrowsIsToldAndLoggedAndTheProgramRunsOn)
{
    struct Case {
        const char* name;
        std::function<void()> fail;
        QString text;
    };
    const Case cases[] = {
        {"a plain exception", [] { throw std::logic_error("The label has no printer."); }, "The label has no printer."},
        {"something else thrown", [] { throw 42; }, "Unknown error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(errorsLog);
        messages.clear();
        auto* button = new QPushButton("Print", window->centralWidget());
        button->setGeometry(10, 10, 80, 30);
        button->show();
        button->raise();
        int clicks = 0;
        QObject::connect(button, &QPushButton::clicked, [&] {
            ++clicks;
            c.fail();
        });
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(clicks, 1);
        ASSERT_TRUE(waitUntil([&] { return messages.count() == 1; })) << messages.texts().join("\n").toStdString();
        EXPECT_EQ(messages.last().kind, TCaptureKind::ckError);
        EXPECT_EQ(messages.last().title, "Error");
        EXPECT_EQ(messages.last().text, "Error\r\n" + c.text);
        EXPECT_TRUE(ReadText(errorsLog).contains(": Error - " + c.text)) << ReadText(errorsLog).toStdString();
        // The program runs on: the same button fails again, which is counted rather than told
        // again, and the window's own commands answer.
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(clicks, 2);
        QCoreApplication::processEvents();
        messages.answerNo();
        window->Toolbar().btnDataBackup->click();
        EXPECT_EQ(messages.texts(), (QStringList{"Error\r\n" + c.text, "Backup data?"}));
        FlushErrorRepeats();
        EXPECT_TRUE(ReadText(errorsLog).contains(": Error - " + c.text + " (repeated once)\n"))
            << ReadText(errorsLog).toStdString();
        delete button;
    }
    expectFileOpenAndUnchanged();
}

// The program's own click meets a failure it does not catch: the device settings are saved
// while another run holds the local file past the wait's bound.
TEST_F(FailingRoadsTest, SavingTheSettingsWhileTheFileIsHeldIsToldAndTheDialogStays)
{
    SetDbLockWait(300);
    const auto restoreWait = qScopeGuard([] { SetDbLockWait(5000); });
    window->Logout();
    ASSERT_TRUE(atLogin());
    const QString deviceName = Pelmora::ClientName;
    bool stillOpen = false;
    messages.answerForm([&](QDialog& form) {
        QPushButton* save = nullptr;
        for (QPushButton* b : form.findChildren<QPushButton*>())
            if (b->text() == "SAVE") save = b;
        if (!save) return int(QDialog::Rejected);
        form.findChildren<QLineEdit*>().last()->setText("Till 9");
        form.show();
        std::atomic<bool> holding{false};
        std::atomic<bool> release{false};
        std::unique_ptr<QThread> holder(QThread::create([&] {
            TDbLocker lock;
            holding = true;
            while (!release) QThread::msleep(5);
        }));
        holder->start();
        const auto end = qScopeGuard([&] {
            release = true;
            EXPECT_TRUE(holder->wait(10000));
        });
        if (!WaitUntil([&] { return holding.load(); }, 5000)) return int(QDialog::Rejected);
        QTest::mouseClick(save, Qt::LeftButton);
        stillOpen = form.isVisible();
        return int(QDialog::Rejected);
    });
    QTest::mouseClick(window->findChild<QPushButton*>("Image1"), Qt::LeftButton);
    EXPECT_EQ(messages.count(TCaptureKind::ckForm), 1);
    EXPECT_TRUE(stillOpen) << "the dialog does not take the failed save for done";
    ASSERT_TRUE(waitUntil([&] { return messages.count(TCaptureKind::ckError) == 1; })) << messages.texts().join("\n").toStdString();
    EXPECT_EQ(messages.last().title, "Error");
    EXPECT_TRUE(messages.last().text.contains("The local database is busy with another task.")) << messages.last().text.toStdString();
    EXPECT_TRUE(ReadText(GetAppDataPath() + "errors.log").contains("The local database is busy with another task."));
    EXPECT_EQ(Pelmora::ClientName.get(), deviceName) << "nothing of the failed save is in use" << messages.texts().join("\n").toStdString();
    EXPECT_EQ(ReadSystemSetting(nullptr, "devicename", deviceName), deviceName);
}
