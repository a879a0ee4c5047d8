/*
 * Tests the CheckVersion trigger through a Synce action that activates it during the run. A fake
 * HTTP server answers the "checkver" post with a chosen JSON reply, and queued message answers say
 * yes or no to the offered reload. A reload handler only counts its calls. The table checks the
 * text shown, whether the app reloads and whether the run goes on to After; another test holds the
 * reply on a gate to see the progress overlay.
 */
#include "engine/PelmoraClassesGlobals.h"
#include "engine/SyncThread.h"
#include "support/FakeHttpServer.h"
#include "support/Gate.h"
#include "triggers/TriggerCheckVersion.h"
#include "triggers/TriggerFixture.h"
#include "engine/ProgressOverlay.h"
#include "engine/SendThread.h"

using json = nlohmann::ordered_json;

class CheckVersionTriggerTest : public TriggerTest {
protected:
    void SetUp() override
    {
        TriggerTest::SetUp();
        appServer.onPost("/", [this](const FakeHttpServer::Request& r) {
            // Any other command gets an error reply.
            if (r.json().value("cmd", "") != "checkver") return FakeHttpServer::Reply::json({{"error", "unexpected"}});
            // When a gate is set, the handler reports its arrival there, and the second test holds
            // the reply until it opens the gate.
            if (gate) gate->arrive();
            return FakeHttpServer::Reply::json(reply);
        });
        Pelmora::ServerAddress = appServer.url();
        // Counts reload requests instead of reloading.
        SetReloadAppHandler([this] { ++reloads; });
        kinds.on("After", [](TScriptedAction&) { return faStop; });
    }
    void TearDown() override
    {
        // Waits until no background task runs, so that the check is over before the handler and
        // host form are reset.
        WaitUntil([] { return TBackgroundTasks::running() == 0; });
        SetReloadAppHandler(nullptr);
        TBackgroundTasks::host().form = nullptr;
        TriggerTest::TearDown();
    }
    // Check (activates "Ver") -> After.
    void loadApp()
    {
        freshPanel();
        AppBuilder a;
        a.appLine("AppVersion=1.0").trigger("Ver", "CheckVersion");
        a.screen("One").action("Check", "Synce", {P(1, "Ver;1;0;x")}).action("After", "Scripted");
        load(a);
    }

    FakeHttpServer appServer;
    json reply;
    Gate* gate = nullptr;
    int reloads = 0;
};

TEST_F(CheckVersionTriggerTest, TheRunWaitsForTheAnswerAndGoesOnUnlessTheAppIsReloaded)
{
    struct Case {
        const char* name;
        json reply;  // null: the app server cannot be reached
        const char* answer;
        QString shown;
        bool reloaded;
    };
    const Case cases[] = {
        {"newer version, upgrade", {{"ver", "1.1"}}, "yes", "Upgrade app to version 1.1?", true},
        {"newer version, declined", {{"ver", "1.1"}}, "no", "Upgrade app to version 1.1?", false},
        {"same version, declined", {{"ver", "1.0"}}, "no", "You have the latest version. Reload anyway?", false},
        {"same version, reload", {{"ver", "1.0"}}, "yes", "You have the latest version. Reload anyway?", true},
        {"no version", json::object(), "no", "The app does not have a version number. Reload anyway? ", false},
        {"server unreachable", nullptr, "", "Error getting version.", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reply = c.reply;
        // A null reply points the server address at a refused URL, so the request fails.
        Pelmora::ServerAddress = c.reply.is_null() ? FakeHttpServer::refusedUrl() : appServer.url();
        reloads = 0;
        messages.clear();
        if (QString(c.answer) == "yes") messages.answerYes();
        if (QString(c.answer) == "no") messages.answerNo();
        kinds.clearExecuted();
        loadApp();
        EXPECT_TRUE(panel->FRunning) << "the run waits for the check";
        ASSERT_TRUE(WaitUntil([&] { return messages.count() > 0; }));
        WaitUntil([] { return TBackgroundTasks::running() == 0; });
        // On failure the message's title is compared; otherwise its text is.
        const QString shown = c.reply.is_null() ? messages.last().title : messages.last().text;
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(reloads, c.reloaded ? 1 : 0);
        // A reload ends the run without reaching After.
        EXPECT_EQ(kinds.executed(), c.reloaded ? QStringList{} : QStringList{"After"});
        if (!c.reloaded) {
            EXPECT_FALSE(panel->FRunning);
        }
    }
    EXPECT_EQ(appServer.lastJson()["cmd"], "checkver");
}

TEST_F(CheckVersionTriggerTest, ShowsItsProgressTextWhileTheServerAnswers)
{
    QWidget form;
    form.resize(240, 320);
    form.show();
    // The progress overlay is shown on this form.
    TBackgroundTasks::host().form = &form;
    Gate held;
    gate = &held;
    reply = {{"ver", "1.0"}};
    messages.answerNo();
    loadApp();
    // The server is holding the reply here, so the check is still in progress.
    ASSERT_TRUE(held.waitArrived());
    ASSERT_TRUE(ProgressOverlay::exists());
    EXPECT_EQ(ProgressOverlay::caption(), "Check for new version...");
    EXPECT_TRUE(kinds.executed().isEmpty());
    held.open();
    ASSERT_TRUE(WaitUntil([&] { return kinds.executed() == QStringList{"After"}; }));
    EXPECT_FALSE(ProgressOverlay::exists());
    // held lives only in this test, so the handler must not keep a pointer to it.
    gate = nullptr;
}
