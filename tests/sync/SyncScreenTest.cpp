/*
 * Tests that the actions after the screen named by the app's SyncScreen line are run by the
 * synchronisation thread during a cycle, together with the check-in and version-check threads.
 * load builds an app with a Main screen, the SyncScr screen holding S1 and S2, and an Other screen
 * holding S3, and gives each scripted action a default script. The on helper wraps a script so
 * that any run on the main thread is recorded under a mutex; tests that need their own scripts
 * call on before load. Results are judged by the actions executed and their order, the fake data
 * server's requests, errors.log and the captured messages.
 */
#include "SyncFixture.h"

#include "support/AppBuilder.h"
#include "support/ScriptedAction.h"

#include <QMutex>
#include <atomic>

// The actions after the app's sync screen run on the synchronisation thread.
class SyncScreenTest : public SyncTest {
protected:
    // Must come after any on call of the test, since the default faNext script is given only to
    // names not yet in scripted.
    void load(const QString& syncScreen)
    {
        AppBuilder app;
        app.appLine("SyncScreen=" + syncScreen)
            .action("Start", "Scripted")
            .screen("Main")
            .action("M1", "Scripted")
            .screen("SyncScr")
            .action("S1", "Scripted")
            .action("S2", "Scripted")
            .screen("Other")
            .action("S3", "Scripted");
        // Start is registered on kinds directly rather than through on, so wherever it runs it
        // never sets ranOnMainThread.
        kinds.on("Start", [](TScriptedAction&) { return faStop; });
        for (const QString name : {"M1", "S1", "S2", "S3"})
            if (!scripted.contains(name)) on(name, [](TScriptedAction&) { return faNext; });
        // Tables from an earlier load are dropped first, which matters when one test loads several
        // times; the items table is added after InitFromText.
        panel->FTables.clear();
        panel->InitFromText("", app.text(), false);
        addOfflineTable("Items", "items");
        // Forgets whatever ran during loading, so executed() lists only the cycle's actions.
        kinds.clearExecuted();
    }
    // Scripts that note where they ran.
    void on(const QString& name, std::function<TFlowAction(TScriptedAction&)> script)
    {
        scripted << name;
        kinds.on(name, [this, script](TScriptedAction& a) {
            {
                QMutexLocker l(&lock);
                // Set under the lock because the script runs on the worker while the test reads
                // the flag later; once true it stays true, so a single main-thread run anywhere in
                // the cycle fails the check.
                ranOnMainThread = ranOnMainThread || QThread::currentThread() == qApp->thread();
            }
            return script(a);
        });
    }

    // Several tests expect no message at all, since failures in background actions go to
    // errors.log.
    MessageCapture messages;
    ScriptedKinds kinds;
    QStringList scripted;
    QMutex lock;
    bool ranOnMainThread = false;
};

// With one added row pending, the cycle runs S1, S2 and S3 in order on the worker, S3 although it
// sits on the next screen, and then sends the row in a single SyncToServer request.
TEST_F(SyncScreenTest, ActionsAfterTheSyncScreenRunInTheBackgroundSkippingScreens)
{
    load("SyncScr");
    ExecuteSQL("INSERT INTO items (ItemNom, cds_add, name) VALUES (100, '1', 'new')");
    runCycle();
    EXPECT_EQ(kinds.executed(), (QStringList{"S1", "S2", "S3"}));
    EXPECT_FALSE(ranOnMainThread);
    EXPECT_EQ(Pelmora::BackgroundCallStack.names(), (QStringList{"S1", "S2", "S3"}));
    EXPECT_EQ(data.requests("SyncToServer").size(), 1u);  // then the tables
    EXPECT_EQ(messages.count(), 0);
}

// S1 jumps with GotoActionBackground and returns faContinue, so S2 is skipped; S3's faStop ends
// the actions but not the cycle, which still asks the server for changes once.
TEST_F(SyncScreenTest, BackgroundJumpAndStop)
{
    on("S1", [](TScriptedAction& a) {
        a.Panel->GotoActionBackground("S3");
        return faContinue;
    });
    on("S3", [](TScriptedAction&) { return faStop; });
    load("SyncScr");
    runCycle();
    EXPECT_EQ(kinds.executed(), (QStringList{"S1", "S3"}));
    EXPECT_EQ(panel->MainActionPointer, 0);  // the foreground pointer is untouched
    EXPECT_EQ(data.requests("SyncFromServer").size(), 1u);
}

TEST_F(SyncScreenTest, NoSyncScreenRunsNoBackgroundActions)
{
    // Three ways to have no sync screen: the (None) choice, an empty value and a name no screen
    // has; in each the cycle runs no action yet still fetches the tables.
    for (const QString& screen : {QString("(None)"), QString(), QString("Missing")}) {
        SCOPED_TRACE(screen.toStdString());
        load(screen);
        runCycle();
        EXPECT_TRUE(kinds.executed().isEmpty());
        EXPECT_FALSE(data.requests("SyncFromServer").empty());
    }
}

// faWait is refused in the background: the cycle stops at S2, logs the error under the action's
// name and makes no request, although a row waits to be sent.
TEST_F(SyncScreenTest, WaitInTheBackgroundEndsTheCycleWithALoggedError)
{
    on("S2", [](TScriptedAction&) { return faWait; });
    load("SyncScr");
    ExecuteSQL("INSERT INTO items (ItemNom, cds_add, name) VALUES (100, '1', 'new')");
    runCycle();
    EXPECT_EQ(kinds.executed(), (QStringList{"S1", "S2"}));
    EXPECT_TRUE(errorsLog().contains("Error in sync at Sync action S2 - Wait not alowed in background."))
        << errorsLog().toStdString();
    EXPECT_EQ(data.http.requestCount(), 0u);
    EXPECT_EQ(messages.count(), 0);
}

// An exception from a script is caught by the cycle and logged with the action's name and the
// exception's text, and no request follows.
TEST_F(SyncScreenTest, FailingActionIsLoggedWithItsName)
{
    on("S1", [](TScriptedAction&) -> TFlowAction { throw std::runtime_error("no such column"); });
    load("SyncScr");
    runCycle();
    EXPECT_TRUE(errorsLog().contains("Error in sync at Sync action S1 - no such column")) << errorsLog().toStdString();
    EXPECT_EQ(data.http.requestCount(), 0u);
}

// SyncAbort set inside S1 is seen before S2 starts, and the cycle then makes no request at all.
TEST_F(SyncScreenTest, AbortStopsBeforeTheNextActionAndSkipsTheTables)
{
    on("S1", [](TScriptedAction&) {
        Pelmora::SyncAbort = true;
        return faNext;
    });
    load("SyncScr");
    runCycle();
    EXPECT_EQ(kinds.executed(), QStringList{"S1"});
    EXPECT_EQ(data.http.requestCount(), 0u);
}

// ---- Check-in and version check -------------------------------------------------------------

TEST_F(SyncTest, CheckInPostsTheDeviceAndAppToTheAppServer)
{
    // The expected body also holds appid, client, ver and srv, which are not set here; build goes
    // out as a JSON number while the other values are strings.
    Pelmora::ClientName = "Scanner 1";
    Pelmora::ServerKey = "code";
    Pelmora::AppName = "Stock";
    Pelmora::AppVersion = "3";
    Pelmora::BuildNumber = 12;
    TCheckInThread::Start();
    ASSERT_TRUE(appServer.waitForRequests(1));
    EXPECT_EQ(appServer.lastRequest().body,
              R"({"cmd":"checkin","appid":"dev-1","devicename":"Scanner 1","client":"osx","ver":"7.0.134",)"
              R"("srv":"4","key":"code","app":"Stock","appver":"3","build":12})");
}

TEST_F(SyncTest, VersionCheckOffersTheNewerAppAndReloads)
{
    // With AppVersion 1.0, a server version of 2.0 and AskToUpdate false gives no question and one
    // reload; the same version or an empty one gives neither, whatever the settings.
    struct Case {
        std::string serverVersion;
        bool askToUpdate;
        bool answerYes;
        int questions;
        int reloads;
    };
    const Case cases[] = {
        {"2.0", true, true, 1, 1},   // asked, accepted
        {"2.0", true, false, 1, 0},  // asked, declined
        {"2.0", false, false, 0, 1},  // reinstalled without asking
        {"1.0", true, true, 0, 0},   // same version
        {"", true, true, 0, 0},      // no version in the reply
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.serverVersion + (c.askToUpdate ? " ask" : " no ask"));
        MessageCapture messages;
        if (c.answerYes) messages.answerYes();
        else messages.answerNo();
        Pelmora::AppVersion = "1.0";
        Pelmora::AskToUpdate = c.askToUpdate;
        serverVersion = c.serverVersion;
        int reloads = 0;
        // The handler counts reloads in place of reloading the app, and is removed at the end of
        // each case.
        SetReloadAppHandler([&] { ++reloads; });
        appServer.clearRequests();

        auto* thread = new TCheckAppThread;
        std::atomic<bool> finished{false};  // set on the worker, which emits finished
        QObject::connect(thread, &QThread::finished, [&] { finished = true; });
        // The thread frees itself through deleteLater, so the test waits on the finished flag and
        // never touches the thread object after starting it.
        QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        thread->start();
        QElapsedTimer t;
        t.start();
        while (!finished && t.elapsed() < 10000) QApplication::processEvents(QEventLoop::AllEvents, 10);
        QApplication::processEvents();  // the question comes as a queued call

        // The version check goes to the app server with cmd checkver.
        EXPECT_EQ(appServer.lastJson()["cmd"], "checkver");
        EXPECT_EQ(messages.count(TCaptureKind::ckConfirmation), c.questions);
        if (c.questions) {
            EXPECT_EQ(messages.last().text, "Upgrade app to version 2.0?");
        }
        EXPECT_EQ(reloads, c.reloads);
        SetReloadAppHandler(nullptr);
    }
}

// A refused app server leaves a ver beginning with "Error:" and neither a question nor a reload;
// here the test waits on the thread and deletes it itself.
TEST_F(SyncTest, VersionCheckFailureAsksNothing)
{
    MessageCapture messages;
    Pelmora::ServerAddress = FakeHttpServer::refusedUrl();
    int reloads = 0;
    SetReloadAppHandler([&] { ++reloads; });
    auto* thread = new TCheckAppThread;
    thread->start();
    ASSERT_TRUE(thread->wait(20000));
    QApplication::processEvents();
    EXPECT_TRUE(thread->ver.startsWith("Error:"));
    delete thread;
    EXPECT_EQ(messages.count(), 0);
    EXPECT_EQ(reloads, 0);
    SetReloadAppHandler(nullptr);
}

// S1 blocks on a queued call to the main thread while that thread waits in AbortSyncAndWait, so
// the wait must still serve such calls; otherwise each thread would wait on the other until the
// limit.
TEST_F(SyncScreenTest, LogoutWaitingForTheCycleLetsItsHandOversThrough)
{
    Gate gate;
    bool handedOver = false;
    on("S1", [&](TScriptedAction&) {
        gate.arrive();
        // A background action passes its screen work to the main thread and waits for it.
        QMetaObject::invokeMethod(qApp, [&] { handedOver = true; }, Qt::BlockingQueuedConnection);
        return faNext;
    });
    load("SyncScr");
    ASSERT_TRUE(TSyncThread::Start(panel.get()));
    ASSERT_TRUE(gate.waitArrived());
    // The main thread handles no events between opening the gate and the abort, so the hand-over
    // can only be served inside AbortSyncAndWait.
    gate.open();
    EXPECT_TRUE(AbortSyncAndWait(20000));
    EXPECT_TRUE(handedOver);
    EXPECT_EQ(kinds.executed(), QStringList{"S1"});  // the abort stops before the next action
    EXPECT_EQ(data.http.requestCount(), 0u);
}

#include "elements/ActionInput.h"

#include <QKeyEvent>
#include <QLineEdit>

// A background action reads an input while the user types into it: every read is done by
// the main thread, so it sees what was typed so far and waits while that thread is busy.
TEST_F(SyncScreenTest, AnInputReadFromTheSyncThreadSeesWhatTheUserTypedSoFar)
{
    RegisterActionInput();
    const QString text = "scan1234";
    std::atomic<bool> typed{false};
    std::atomic<int> reads{0};
    QStringList seen;  // written by the worker, read after the cycle
    QString last;
    kinds.on("Stop", [](TScriptedAction&) { return faStop; });
    // Reader, the sync screen's only action, reads In again and again until typed is set or the
    // cycle is aborted, recording each value; one read after that gives last.
    kinds.on("Reader", [&](TScriptedAction& a) {
        while (!typed && !Pelmora::SyncAbort) {
            seen << a.Panel->GetActionValueEx("In", &a);
            ++reads;
        }
        last = a.Panel->GetActionValueEx("In", &a);
        return faStop;
    });
    AppBuilder app;
    app.appLine("SyncScreen=SyncScr")
        .screen("Main", {P(130, "1")})
        .action("In", "Barcode Textbox", {P(1, "0"), P(2, "0"), P(4, "100"), P(3, "20")})
        .action("Stop", "Scripted")
        .screen("SyncScr")
        .action("Reader", "Scripted");
    panel->FTables.clear();
    panel->InitFromText("", app.text(), false);
    // Fails at once if In was not built as an input, before any key is sent to it.
    auto* input = dynamic_cast<TActionInput*>(panel->FindAction("In"));
    ASSERT_NE(input, nullptr);

    Pelmora::SyncInfo = QString();
    ASSERT_TRUE(TSyncThread::Start(panel.get()));
    QElapsedTimer t;
    t.start();
    while (reads == 0 && t.elapsed() < 10000) QApplication::processEvents(QEventLoop::AllEvents, 10);
    // At least one read must have finished before the first key, so the reads overlap the typing.
    ASSERT_GT(reads, 0);
    for (const QChar c : text) {
        // Letters and digits map to Qt key codes, e.g. 's' gives Key_A plus 18 and '1' gives Key_0
        // plus 1; the character is also sent as the event's text so the line edit inserts it.
        const int key = c.isLetter() ? Qt::Key_A + (c.toUpper().unicode() - 'A') : Qt::Key_0 + (c.unicode() - '0');
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
        QApplication::sendEvent(input->Edit(), &down);
        QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
        QApplication::sendEvent(input->Edit(), &up);
        // Events are handled after each key, so the worker's reads are served between keystrokes
        // and can see partial text.
        for (int i = 0; i < 5; ++i) QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    ASSERT_EQ(input->Edit()->text(), text);
    // While this thread does not look at its events, no read can finish.
    const int before = reads;
    // The sleep blocks the main thread; at most one read may be counted in it, one already served
    // before the sleep whose count lands after before was taken.
    QThread::msleep(300);
    EXPECT_LE(reads - before, 1);
    typed = true;
    waitCycleEnd();

    EXPECT_EQ(last, text);
    ASSERT_FALSE(seen.isEmpty());
    // Each value seen is a prefix of the typed text, such as "sc" or "scan", never a mix, and more
    // than one read shows the worker kept reading while keys came.
    for (const QString& v : seen) EXPECT_TRUE(text.startsWith(v)) << v.toStdString();
    EXPECT_GT(seen.size(), 1);
}
