/*
 * Tests logging out of a running app: the exit-password dialog, logging out at once when there is
 * no password, the app ending its own run, and how logout and reload deal with a sync in progress,
 * armed triggers and the app's panels. Each test starts the window through the SessionTest fixture
 * with apps built by AppBuilder. It then drives the window through AskLogout, Logout or ReloadApp
 * and checks where it ends up: at the login panel, in the same panel or in a newly installed one.
 * Data-server replies come from onData, where a Gate holds a reply until the test opens it, so a
 * sync or request is still pending when the logout starts. Dialogs and messages are read back from
 * messages, and the scripted actions that ran from kinds.
 */
#include "app/SessionFixture.h"

#include "engine/CdsRequests.h"
#include "window/FLogout.h"
#include "engine/SyncThread.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {
// An app with an exit section and a screen whose run stops at "Wait".
AppBuilder appWithExit(const QStringList& exitLines)
{
    AppBuilder app;
    app.appLine("AppVersion=1.0");
    // Each entry becomes its own "exit" line, in the order given; the tests pass "0" and then a
    // password, so {"0", "pw"} makes "pw" the exit password, as the checks of ExitPassword show.
    for (const QString& l : exitLines) app.line("exit", l);
    app.screen("Main").action("Wait", "Scripted");
    return app;
}
}  // namespace

class LogoutTest : public SessionTest {
protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        // In every test "Wait" returns faStop, so the main screen's run halts there and the app
        // stays on its panel until the test acts.
        kinds.on("Wait", [](TScriptedAction&) { return faStop; });
    }
};

TEST_F(LogoutTest, TheExitPasswordGuardsLogoutAndUpdate)
{
    // What the user does in the dialog, and where the window ends up.
    struct Case {
        const char* name;
        std::function<int(TLogoutForm&)> user;
        enum { StaysInApp, AtLogin, Reinstalled } outcome;
    };
    // The cases run in order on one window. A case that ends at login leaves no main panel, so the
    // next case first installs the app again.
    const Case cases[] = {
        {"wrong, then right password",
         [](TLogoutForm& f) {
             f.Edit1->setText("PW");
             f.btnLogout->click();
             // A result of 0 means the dialog is neither accepted nor rejected. "PW" differs from
             // "pw" only in letter case, so the password comparison must be case-sensitive for the
             // dialog to stay open.
             EXPECT_EQ(f.result(), 0) << "a wrong password keeps the dialog";
             f.Edit1->setText("pw");
             f.btnLogout->click();
             return f.result();
         },
         Case::AtLogin},
        {"cancel",
         [](TLogoutForm& f) {
             f.Edit1->setText("pw");
             f.btnCancel->click();
             return f.result();
         },
         Case::StaysInApp},
        {"update with the wrong password, then cancel",
         [](TLogoutForm& f) {
             f.Edit1->setText("x");
             f.btnUpdate->click();
             // An update with the wrong password must also keep the dialog open; only the Cancel
             // after it closes it.
             EXPECT_EQ(f.result(), 0);
             f.btnCancel->click();
             return f.result();
         },
         Case::StaysInApp},
        {"update",
         [](TLogoutForm& f) {
             f.Edit1->setText("pw");
             f.btnUpdate->click();
             return f.result();
         },
         Case::Reinstalled},
    };
    start({appWithExit({"0", "pw"})});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // After the "wrong, then right password" case the window is at login; StartInstall brings
        // the app back, so the cancel case starts inside a running app.
        if (!window->mainAppPanel()) {
            window->StartInstall();
            ASSERT_TRUE(waitUntil([&] { return window->mainAppPanel() != nullptr; }));
        }
        // A QPointer turns null once its panel is deleted, which lets each outcome check whether
        // the old panel is kept, freed or replaced.
        QPointer<TAppPanel> before = window->mainAppPanel();
        kinds.clearExecuted();
        messages.clear();
        // The answerer runs the case's user steps on the dialog that AskLogout opens, and their
        // result becomes the dialog's result.
        messages.answerForm([&](QDialog& d) { return c.user(dynamic_cast<TLogoutForm&>(d)); });
        window->AskLogout();
        ASSERT_EQ(messages.count(TCaptureKind::ckForm), 1);
        EXPECT_EQ(messages.last().title, "Logout");
        switch (c.outcome) {
        case Case::StaysInApp:
            EXPECT_EQ(window->mainAppPanel(), before.data());
            EXPECT_EQ(storedForms(), 1);
            EXPECT_EQ(Pelmora::ExitPassword.get(), "pw");
            break;
        case Case::AtLogin:
            EXPECT_TRUE(atLogin());
            EXPECT_EQ(storedForms(), 0);
            EXPECT_EQ(window->windowTitle(), "Pelmora");
            // The old panel counts as gone only after the pending deletions are processed, so they
            // are flushed before `before` is checked.
            flushDeletes();
            EXPECT_FALSE(before) << "the panel is freed";
            break;
        case Case::Reinstalled:
            // The reinstall finishes asynchronously, so the test polls until there is a main
            // panel; on a timeout it prints the captured messages.
            ASSERT_TRUE(waitUntil([&] { return window->mainAppPanel() != nullptr; }))
                << messages.texts().join("\n").toStdString();
            EXPECT_NE(window->mainAppPanel(), before.data());
            EXPECT_EQ(storedForms(), 1);
            // clearExecuted emptied the list at the start of this case, so only the new install's
            // single run up to "Wait" shows here.
            EXPECT_EQ(kinds.executed(), QStringList{"Wait"});
            EXPECT_EQ(Pelmora::ExitPassword.get(), "pw");
            EXPECT_FALSE(window->pLogin->isVisible());
            break;
        }
    }
}

// Enter in the password field closes the dialog on its press; the login panel that comes
// back gets only the release, which must not log in with the code that stands there.
TEST_F(LogoutTest, TheEnterThatClosesTheExitDialogDoesNotLogIn)
{
    // The test itself states its premise: only the press of Enter goes to the dialog, and its
    // release is sent later to the main window.
    start({appWithExit({"0", "pw"})});
    // Keys go to the windows, as the window system delivers them.
    messages.answerForm([&](QDialog& d) {
        auto& form = dynamic_cast<TLogoutForm&>(d);
        form.show();
        QApplication::setActiveWindow(&form);
        form.Edit1->setFocus();
        QTest::keyClick(form.windowHandle(), 'p');
        QTest::keyClick(form.windowHandle(), 'w');
        QTest::keyPress(form.windowHandle(), Qt::Key_Return);
        return form.result();
    });
    window->AskLogout();
    ASSERT_TRUE(atLogin());
    // The code field holds "abcd#" followed by the app server's URL. If the stray release
    // triggered a login, that request would show up at the server.
    window->ePassword->setText("abcd#" + appServer.url());
    appServer.clearRequests();
    messages.clear();
    QApplication::setActiveWindow(window.get());
    window->ePassword->setFocus();
    QTest::keyRelease(window->windowHandle(), Qt::Key_Return);
    // Gives any login started by the release time to reach the server before the requests are
    // counted.
    QTest::qWait(300);
    const auto logins = [&] {
        const auto sent = appServer.requests();
        // Counts the requests whose JSON "cmd" is "login".
        return std::count_if(sent.begin(), sent.end(), [](const auto& r) { return r.json().value("cmd", "") == "login"; });
    };
    EXPECT_EQ(TBackgroundTasks::running(), 0);
    EXPECT_EQ(logins(), 0);
    EXPECT_EQ(messages.count(), 0) << messages.texts().join("\n").toStdString();
    EXPECT_EQ(window->ePassword->text(), "abcd#" + appServer.url());

    // Pressed and released in the code field, Enter logs in.
    QTest::keyClick(window->windowHandle(), Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return logins() == 1; }));
    // Waits for the login's background task to end so it does not outlive the test.
    waitUntil([] { return TBackgroundTasks::running() == 0; });
}

TEST_F(LogoutTest, WithoutAnExitPasswordExitLogsOutAtOnce)
{
    // Three exit sections without a password: none at all, "0" alone, and "0" followed by an empty
    // password. Each one must log out without showing a form.
    for (const QStringList& exitLines : {QStringList{}, QStringList{"0"}, QStringList{"0", ""}}) {
        SCOPED_TRACE(exitLines.join("|").toStdString());
        start({appWithExit(exitLines)});
        messages.clear();
        window->AskLogout();
        EXPECT_EQ(messages.count(TCaptureKind::ckForm), 0);
        EXPECT_TRUE(atLogin());
        EXPECT_EQ(storedForms(), 0);
        // Destroys the window so that the next start builds a fresh one.
        window.reset();
    }
}

TEST_F(LogoutTest, PassingTheLastActionLogsOutOrEndsTheProgram)
{
    // Writes the app to designer/tmp_end.pel and builds the window with that file as its
    // command-line file, instead of going through start().
    const auto open = [&](const AppBuilder& app) {
        writeFile(homeDir() + "/designer/tmp_end.pel", app.text().toUtf8());
        window = std::make_unique<TMainForm>(
            TMainForm::TStartOptions{homeDir() + "/bin/pelmora", {homeDir() + "/designer/tmp_end.pel"}});
        window->show();
    };
    // Without "exit" asking for it, the main app's end is a logout.
    AppBuilder ends;
    // "Done" is the screen's only action, so the run passes its last action and the app ends by
    // itself.
    ends.screen("Main").action("Done", "Scripted");
    open(ends);
    ASSERT_TRUE(waitUntil([&] { return kinds.executed() == QStringList{"Done"} && atLogin(); }))
        << messages.texts().join("\n").toStdString();
    EXPECT_EQ(storedForms(), 0);
    EXPECT_TRUE(Pelmora::AppName.get().isEmpty());
    window.reset();

    // "exit" with "1" first: the program ends and the app stays installed for the next start.
    AppBuilder terminates;
    terminates.line("exit", "1").line("exit", "").screen("Main").action("Done", "Scripted");
    open(terminates);
    // If the app's end never quits the program, the safety timer ends the event loop with 7 after
    // 10 seconds, so exec returns 7 and the check fails instead of hanging.
    QTimer safety;
    safety.setSingleShot(true);
    QObject::connect(&safety, &QTimer::timeout, qApp, [] { qApp->exit(7); });
    safety.start(10000);
    EXPECT_EQ(qApp->exec(), 0) << "the app's end quits the program";
    EXPECT_EQ(storedForms(), 1);
    EXPECT_FALSE(window->pLogin->isVisible());
}

TEST_F(LogoutTest, LogoutReturnsOnlyAfterADelayedSyncReply)
{
    Gate gate;
    std::atomic<bool> replied{false};
    // Only SyncToServer is answered here. arrive tells the test that the request came and, judging
    // by the checks after Logout, holds this reply until the gate opens.
    onData = [&](const json& req) -> std::optional<json> {
        if (req.value("cmd", "") != "SyncToServer") return std::nullopt;
        gate.arrive();
        replied = true;
        return json{{"error", ""}};
    };
    start({withOfflineTable(appWithExit({}))});
    // A row marked with cds_add '1' gives the sync cycle something to send.
    ExecuteSQL("INSERT INTO items (ItemNom, name, qty, cds_add) VALUES (-1, 'typed on the device', 2, '1')");
    ASSERT_TRUE(TSyncThread::Start(window->mainAppPanel()));
    ASSERT_TRUE(gate.waitArrived());

    // The gate opens 300 ms later, while Logout is already running, so Logout has to wait through
    // the delayed reply.
    QTimer::singleShot(300, [&] { gate.open(); });
    window->Logout();
    EXPECT_TRUE(replied);
    EXPECT_FALSE(Pelmora::SyncRunning);
    EXPECT_TRUE(atLogin());
    // The cycle finished its send: the confirmed row is no longer marked for sending.
    EXPECT_EQ(count("SELECT COUNT(*) FROM items WHERE cds_add = '1'"), 0);
    const auto sent = data.requests();
    const auto toServer = std::count_if(sent.begin(), sent.end(),
                                        [](const auto& r) { return r.json().value("cmd", "") == "SyncToServer"; });
    // Exactly one send: logging out waits for the running cycle and does not start another.
    EXPECT_EQ(toServer, 1);
}

TEST_F(LogoutTest, NothingOfAnUnloadedAppRunsSendsOrShows)
{
    // The main app waits for a data-server reply; its handler would report and go on.
    Gate gate;
    onData = [&](const json& req) -> std::optional<json> {
        if (req.value("cmd", "") != "Search") return std::nullopt;
        gate.arrive();
        return json{{"error", "late reply"}};
    };
    // "Ask" sends a Search in the background and returns faWait. Its callback reports the answer's
    // error and, while the panel still exists, moves the run on to "After".
    kinds.on("Ask", [](TScriptedAction& a) {
        QPointer<TAppPanel> panel = a.Panel;
        TCdsRequests::CDSRequest2("Fetching records...", "", true, json{{"cmd", "Search"}},
                                  [panel](TSendThread* t, int) {
                                      ReportError("Error in action Ask", t->FAnswer);
                                      if (!panel) return;
                                      panel->GotoNextAction();
                                      panel->Run();
                                  },
                                  0, true, 0);
        return faWait;
    });
    AppBuilder main;
    main.appLine("SyncInterval=5")
        .line("Json", data.url("/json"))
        .screen("Main")
        .trigger("Watch", "ScriptedTrigger")
        .action("Ask", "Scripted")
        .action("After", "Scripted");
    // Watch is armed when the app starts, so the test can check that logging out disarms it.
    kinds.armOnInit("Watch");
    start({main});
    ASSERT_TRUE(gate.waitArrived());
    QPointer<TAppPanel> panel = window->mainAppPanel();
    QPointer<TScriptedTrigger> trigger = ScriptedTrigger(*panel, "Watch");
    ASSERT_TRUE(trigger && trigger->Armed);

    window->AskLogout();
    EXPECT_TRUE(atLogin());
    EXPECT_FALSE(window->timerSync.isActive());
    EXPECT_FALSE(trigger->Armed) << "triggers are stopped before the panel goes";
    // A resume that comes before the panel is gone runs nothing.
    ASSERT_TRUE(panel);
    panel->GotoNextAction();
    panel->Run();

    // Opening the gate lets the "late reply" arrive after the logout; its error must not be shown,
    // and "After" must not run.
    gate.open();
    ASSERT_TRUE(waitUntil([] { return TBackgroundTasks::running() == 0; }));
    QApplication::processEvents();
    flushDeletes();
    EXPECT_FALSE(panel);
    EXPECT_EQ(kinds.executed(), QStringList{"Ask"});
    EXPECT_EQ(messages.count(), 0) << messages.texts().join("\n").toStdString();
    // The held Search is the only request that reached the data server.
    EXPECT_EQ(data.requestCount(), 1u);
}

TEST_F(LogoutTest, LogoutFreesTheWholeChainOfSubApps)
{
    kinds.on("X", [](TScriptedAction&) { return faWait; });
    AppBuilder main;
    main.screen("Open", {P(2, "1"), P(4, "sub.pel")}).action("C", "Scripted");
    AppBuilder sub;
    sub.trigger("SubWatch", "ScriptedTrigger").action("X", "Scripted").action("Y", "Scripted");
    kinds.armOnInit("SubWatch");
    start({main, sub});
    // Waits until the sub-app's panel has replaced the main panel as the active one.
    ASSERT_TRUE(waitUntil([&] { return window->ActivePanel() != window->mainAppPanel(); }));
    QPointer<TAppPanel> mainPanel = window->mainAppPanel();
    QPointer<TAppPanel> subPanel = window->ActivePanel();
    // The sub-app's panel links back to the main panel, which forms the chain that Logout has to
    // free as a whole.
    ASSERT_EQ(subPanel->PreviousPanel, mainPanel);
    QPointer<TScriptedTrigger> trigger = ScriptedTrigger(*subPanel, "SubWatch");
    ASSERT_TRUE(trigger && trigger->Armed);

    window->Logout();
    EXPECT_TRUE(atLogin());
    EXPECT_FALSE(trigger->Armed);
    EXPECT_TRUE(subPanel->isHidden());
    // Resuming the hidden sub-app must not run "Y", so "X" stays the only action executed.
    subPanel->GotoNextAction();
    subPanel->Run();  // the sub-app's late resume
    QApplication::processEvents();
    flushDeletes();
    EXPECT_FALSE(mainPanel);
    EXPECT_FALSE(subPanel);
    EXPECT_EQ(kinds.executed(), QStringList{"X"});
}

TEST_F(LogoutTest, AReloadWaitsForTheSyncAndKeepsRowsNotSentYet)
{
    Gate gate;
    onData = [&](const json& req) -> std::optional<json> {
        if (req.value("cmd", "") != "SyncFromServer") return std::nullopt;
        gate.arrive();
        // After the gate opens, the nullopt hands SyncFromServer back to the default reply, so the
        // cycle can finish.
        return std::nullopt;
    };
    start({withOfflineTable(appWithExit({}))});
    QPointer<TAppPanel> before = window->mainAppPanel();
    ASSERT_TRUE(TSyncThread::Start(window->mainAppPanel()));
    ASSERT_TRUE(gate.waitArrived());
    // Typed on the device while the cycle is past its send step: not sent yet.
    ExecuteSQL("INSERT INTO items (ItemNom, name, qty, cds_add) VALUES (-5, 'new on the device', 3, '1')");
    // A queued deletion of record 42 in items, made while the cycle was past its send step.
    ExecuteSQL("INSERT INTO DeletedRecords (tableName, recId) VALUES ('items', 42)");
    QTimer::singleShot(300, [&] { gate.open(); });

    // The reload starts while the sync is held at SyncFromServer; the gate opens 300 ms later.
    window->ReloadApp();
    EXPECT_FALSE(Pelmora::SyncRunning) << "the install starts only after the sync";
    ASSERT_TRUE(waitUntil([&] { return window->mainAppPanel() != nullptr; })) << messages.texts().join("\n").toStdString();
    EXPECT_NE(window->mainAppPanel(), before.data());

    // The row and the queued deletion either went to the server first or are still queued.
    const auto sent = data.requests();
    bool rowSent = false, deletionSent = false;
    for (const auto& r : sent) {
        const json j = r.json();
        if (j.value("cmd", "") != "SyncToServer") continue;
        for (const auto& row : j["Added"]) rowSent |= row.value("name", "") == "new on the device";
        for (const auto& d : j["Deleted"]) deletionSent |= d.value("id", "") == "42";
    }
    // Nothing may be lost: each change is either found in a SyncToServer request or still queued
    // locally.
    EXPECT_TRUE(rowSent || count("SELECT COUNT(*) FROM items WHERE name = 'new on the device' AND cds_add = '1'") == 1);
    EXPECT_TRUE(deletionSent || count("SELECT COUNT(*) FROM DeletedRecords WHERE tableName = 'items' AND recId = 42") == 1);
}

TEST_F(LogoutTest, AFailedReinstallShowsItsErrorThenTheLoginPanel)
{
    start({withOfflineTable(appWithExit({}))});
    // Only the Struct request fails, with "no such table", so the reinstall fails while getting
    // the structure of the items table.
    onData = [](const json& req) -> std::optional<json> {
        if (req.value("cmd", "") == "Struct") return json{{"error", "no such table"}};
        return std::nullopt;
    };
    window->ReloadApp();
    // The failure is reported asynchronously, so the test waits for the first message before
    // checking that the window ended at login with no stored forms.
    ASSERT_TRUE(waitUntil([&] { return messages.count() > 0; }));
    EXPECT_EQ(messages.last().title, "Error at downloading the app.");
    EXPECT_TRUE(messages.last().text.contains("Cannot get table struct for items")) << messages.last().text.toStdString();
    EXPECT_TRUE(atLogin());
    EXPECT_EQ(storedForms(), 0);
}
