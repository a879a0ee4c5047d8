/*
 * Tests the app's version checks in the session window: the manual check from the button, the
 * timer's daily check after the check hour, and a check whose answer arrives after logout. The
 * fixture adds a fake page that serves the client's version text and points the client version
 * page at it for each test. The app server answers checkver with checkVerReply, unless a test
 * installs its own handler. Answers to confirmations are set on the message capture before a check
 * starts, and each test then waits for captured messages or for a new main panel.
 */
#include "app/SessionFixture.h"

#include "engine/CheckVersion.h"

class VersionCheckTest : public SessionTest {
protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        kinds.on("Wait", [](TScriptedAction&) { return faStop; });
        page.onGet("/version.html", [this](const FakeHttpServer::Request&) {
            return FakeHttpServer::Reply::text(pageText, 200, "text/html");
        });
        // TearDown restores PELMORA_CLIENT_VERSION_PAGE after the base teardown, so later tests
        // see the built-in page address again.
        SetClientVersionPageUrl(page.url("/version.html"));
    }
    void TearDown() override
    {
        SessionTest::TearDown();
        SetClientVersionPageUrl(PELMORA_CLIENT_VERSION_PAGE);
    }
    // Builds a one-screen app at version 1.0, and each extra property becomes its own app line;
    // for example, app({"CheckHour=14"}) adds that line after the version.
    static AppBuilder app(const QStringList& props = {})
    {
        AppBuilder a;
        a.appLine("AppVersion=1.0");
        for (const QString& p : props) a.appLine(p);
        a.screen("Main").action("Wait", "Scripted");
        return a;
    }
    // Only POST requests count; a request without a cmd field reads as "" and so never matches a
    // non-empty cmd.
    size_t appServerCount(const std::string& cmd) const
    {
        size_t n = 0;
        for (const auto& r : appServer.requests())
            if (r.method == "POST" && r.json().value("cmd", "") == cmd) ++n;
        return n;
    }

    FakeHttpServer page;
    // The second timer test lowers this to 7.0.134, and then no client message is expected.
    std::string pageText = "<h1>Pelmora Client (7.0.135)</h1>";
};

TEST_F(VersionCheckTest, TheManualCheckAnswersWhatTheAppServerReports)
{
    struct Case {
        const char* name;
        json reply;  // null: the app server cannot be reached
        TCaptureKind kind;
        QString text;
        bool yes;
        bool reloaded;
    };
    // All cases run in one window and in this order; each sets the reply, the server address and
    // the answer before clicking the button.
    const Case cases[] = {
        {"newer version, yes", {{"ver", "1.1"}}, TCaptureKind::ckConfirmation, "Upgrade app to version 1.1?", true, true},
        {"newer version, no", {{"ver", "1.1"}}, TCaptureKind::ckConfirmation, "Upgrade app to version 1.1?", false, false},
        {"same version", {{"ver", "1.0"}}, TCaptureKind::ckConfirmation, "You have the latest version. Reload anyway?",
         true, true},
        {"no version", json::object(), TCaptureKind::ckConfirmation,
         "The app does not have a version number. Reload anyway? ", false, false},
        {"server unreachable", nullptr, TCaptureKind::ckError, "Error getting version.", false, false},
    };
    start({app()});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        checkVerReply = c.reply;
        // A null reply stands for a refused address, so the check fails and an error is shown
        // instead of a confirmation.
        Pelmora::ServerAddress = c.reply.is_null() ? FakeHttpServer::refusedUrl() : appServer.url();
        messages.clear();
        if (c.kind == TCaptureKind::ckConfirmation) {
            if (c.yes) messages.answerYes();
            else messages.answerNo();
        }
        // A reload replaces the panel, so the guarded pointer shows whether a different panel took
        // its place.
        QPointer<TAppPanel> before = window->mainAppPanel();
        window->btnNewVersionClick();
        ASSERT_TRUE(waitUntil([&] { return messages.count() > 0; }));
        EXPECT_EQ(messages.messages().first().kind, c.kind);
        if (c.kind == TCaptureKind::ckError) {
            EXPECT_EQ(messages.last().title, c.text);
            // The error text starts with the title and a CRLF, and the message's "Error: " prefix
            // must not appear.
            EXPECT_TRUE(messages.last().text.startsWith(c.text + "\r\n")) << messages.last().text.toStdString();
            EXPECT_FALSE(messages.last().text.contains("Error: ")) << "the prefix is cut off";
        } else {
            EXPECT_EQ(messages.messages().first().text, c.text);
        }
        if (c.reloaded) {
            ASSERT_TRUE(waitUntil([&] { return window->mainAppPanel() && window->mainAppPanel() != before; }));
        } else {
            // Runs pending events so that any reload would already have happened before the panel
            // is compared.
            QApplication::processEvents();
            EXPECT_EQ(window->mainAppPanel(), before.data());
        }
        EXPECT_EQ(window->mainAppPanel()->ActiveScreen->GetName(), "Main");
    }
    // The unreachable case never reaches appServer, so this last request comes from an earlier
    // case; it names the app by its file name.
    const json request = appServer.lastJson();
    EXPECT_EQ(request["cmd"], "checkver");
    EXPECT_EQ(request["app"], "tmp_app.pel");
}

TEST_F(VersionCheckTest, TheTimerChecksTheAppAndTheClientOnceADayAfterTheCheckHour)
{
    // The clock starts at 13:59, one minute before CheckHour=14.
    QDateTime now = QDateTime::fromString("2026-03-02 13:59:00", "yyyy-MM-dd HH:mm:ss");
    checkVerReply = {{"ver", "2.0"}};
    start({app({"AutoCheckApp=1", "AutoCheckClient=1", "CheckHour=14", "AskToUpdate=1"})}, {"tmp_app.pel"},
          [&](TMainForm& w) { w.VersionChecks().SetClock([&] { return now; }); });
    // The app's load ran the timer's check: too early, and the timer is armed for 30 minutes.
    EXPECT_TRUE(window->timerCheckVersion.isActive());
    // 1800000 ms is 30 minutes.
    EXPECT_EQ(window->timerCheckVersion.interval(), 1800000);
    EXPECT_EQ(appServerCount("checkver"), 0u);

    // After 14:00: the app server and the client page are asked; the user declines the upgrade.
    now = now.addSecs(120);
    messages.answerNo();
    window->timerCheckVersionTimer();
    ASSERT_TRUE(waitUntil([&] { return messages.count() == 2; })) << messages.texts().join("\n").toStdString();
    QStringList shown = messages.texts();
    // Sorted because the two checks may show their messages in either order.
    shown.sort();
    EXPECT_EQ(shown, (QStringList{"New version of the client available at " + ClientDownloadUrl(),
                                  "Upgrade app to version 2.0?"}));
    EXPECT_EQ(appServerCount("checkver"), 1u);
    EXPECT_EQ(page.requestCount(), 1u);

    // Later the same day nothing is asked again.
    now = now.addSecs(3 * 3600);
    window->timerCheckVersionTimer();
    QApplication::processEvents();
    EXPECT_EQ(appServerCount("checkver"), 1u);

    // The next day after 14:00 checks again; this time the user upgrades: the app is reinstalled.
    now = QDateTime::fromString("2026-03-03 14:05:00", "yyyy-MM-dd HH:mm:ss");
    pageText = "<h1>Pelmora Client (7.0.134)</h1>";
    messages.clear();
    messages.answerYes();
    QPointer<TAppPanel> before = window->mainAppPanel();
    window->timerCheckVersionTimer();
    ASSERT_TRUE(waitUntil([&] { return window->mainAppPanel() && window->mainAppPanel() != before; }))
        << messages.texts().join("\n").toStdString();
    EXPECT_EQ(appServerCount("checkver"), 2u);
    EXPECT_EQ(page.requestCount(), 2u);
    EXPECT_EQ(messages.texts(), QStringList{"Upgrade app to version 2.0?"});
}

TEST_F(VersionCheckTest, AnAppCheckAnsweredAfterLogoutAsksNothing)
{
    // The gate holds the checkver reply until after Logout, so the answer lands at the login
    // panel.
    Gate gate;
    appServer.onPost("/", [&](const FakeHttpServer::Request& r) {
        if (r.json()["cmd"] == "checkver") {
            gate.arrive();
            return FakeHttpServer::Reply::json({{"ver", "2.0"}});
        }
        return FakeHttpServer::Reply::json({{"ok", "1"}});
    });
    start({app({"AutoCheckApp=1", "AskToUpdate=1"})}, {"tmp_app.pel"},
          [](TMainForm& w) { w.VersionChecks().SetClock([] { return QDateTime::currentDateTime().addDays(1).addSecs(60); }); });
    ASSERT_TRUE(gate.waitArrived());
    window->Logout();
    gate.open();
    // The check's thread has its answer soon after the reply; give its hand-over time to arrive.
    waitUntil([] { return false; }, 1000);
    EXPECT_EQ(messages.count(), 0) << messages.texts().join("\n").toStdString();
    EXPECT_TRUE(atLogin());
    // storedForms counts the 'A' and 'F' rows; zero shows that the late answer reinstalled
    // nothing.
    EXPECT_EQ(storedForms(), 0) << "nothing was installed again";
}
