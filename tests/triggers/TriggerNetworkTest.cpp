/*
 * Tests the network-detection trigger against a local fake HTTP server. SetUp swaps in a host
 * whose NetDisabled switch each test can set. `answer` points the engine's server address at the
 * fake server, which replies with JSON when "up" and with an empty 503 when not. `loadNetwork`
 * builds the fixture app with trigger "Net" aimed at "Fired", activation starts the polling, and
 * each test then checks how many jumps reached the executed list.
 */
#include "support/FakeHttpServer.h"
#include "triggers/TriggerFixture.h"
#include "triggers/TriggerNetwork.h"

#include <QElapsedTimer>

// A main window whose settings may keep the app off the network.
class NetHost : public RecordingHost {
public:
    // Read through NetDisabled; the table test sets it before each activation.
    bool disabled = false;
    bool NetDisabled() override { return disabled; }
};

class TriggerNetworkTest : public TriggerTest {
protected:
    void SetUp() override
    {
        TriggerTest::SetUp();
        // freshPanel registers panels with MainHost(), so from here on they go to netHost. The
        // next line moves the panel made by the base SetUp over as well.
        SetMainHost(&netHost);
        netHost.SetActivePanel(panel.get());
    }
    TTriggerNetwork* loadNetwork(const QStringList& extra = {})
    {
        // The target item comes first, and any case-specific items are appended after it.
        loadWith([&](AppBuilder& app) { app.trigger("Net", "On Network Detection", QStringList{P(2, "Fired")} + extra); });
        return trigger<TTriggerNetwork>("Net");
    }
    void answer(bool up)
    {
        // The handler captures `up` by value, so a later call swaps the reply for all following
        // requests. The polling test relies on this to turn the server on mid-run.
        server.setDefault([this, up](const FakeHttpServer::Request&) {
            return up ? FakeHttpServer::Reply::json({{"ok", "1"}}) : FakeHttpServer::Reply::text("", 503);
        });
        Pelmora::ServerAddress = server.url();
    }

    NetHost netHost;
    FakeHttpServer server;
};

TEST_F(TriggerNetworkTest, AnAnsweringServerMakesItJumpOnce)
{
    answer(true);
    TTriggerNetwork* t = loadNetwork();
    ASSERT_NE(t, nullptr);
    // The ping goes out in the background and the run continues, so the jump arrives later through
    // the event loop.
    EXPECT_EQ(t->Activate(false), faContinue);
    EXPECT_TRUE(WaitUntil([&] { return !kinds.executed().isEmpty(); }));
    // The extra 300 ms would let a second jump show up; exactly one "Fired" is expected.
    settle(300);
    EXPECT_EQ(kinds.executed(), QStringList{"Fired"});
    EXPECT_EQ(server.lastJson()["cmd"], "ping");
    QStringList info;
    t->GetDebuginfo(info);
    EXPECT_EQ(info, QStringList{"  Goto: Fired"});
}

TEST_F(TriggerNetworkTest, ItKeepsPollingUntilTheServerAnswers)
{
    answer(false);
    TTriggerNetwork* t = loadNetwork();
    t->Activate(false);
    // Two requests with no jump show that a 503 leads to another poll rather than a jump.
    ASSERT_TRUE(server.waitForRequests(2));
    EXPECT_TRUE(kinds.executed().isEmpty());
    answer(true);
    EXPECT_TRUE(WaitUntil([&] { return kinds.executed() == QStringList{"Fired"}; }));
}

TEST_F(TriggerNetworkTest, WhatKeepsItFromJumping)
{
    const struct {
        const char* name;
        QStringList items;
        bool disabled;
        std::function<void(TTriggerNetwork*)> step;  // after activation, before the server answers
    } cases[] = {
        {"the settings switch", {}, true, [](TTriggerNetwork*) {}},
        {"deactivation", {}, false, [](TTriggerNetwork* t) { t->Deactivate(); }},
        {"a screen change with auto-deactivation", {P(310, "1")}, false,
         [this](TTriggerNetwork*) { panel->GotoAction("Other"); }},
    };
    for (const auto& c : cases) {
        answer(false);
        server.clearRequests();
        // The flag is set before loading and activation, so the trigger sees it from its first
        // poll.
        netHost.disabled = c.disabled;
        freshPanel();
        TTriggerNetwork* t = loadNetwork(c.items);
        t->Activate(false);
        // A disabled trigger sends nothing, so waiting for a request would only time out.
        if (!c.disabled) {
            ASSERT_TRUE(server.waitForRequests(1)) << c.name;
        }
        // The step runs while a poll is already in flight against the failing server.
        c.step(t);
        answer(true);
        // The server now answers, and 1.5 s gives further polls time to reach it; an empty
        // executed list means none of them jumped.
        settle(1500);
        EXPECT_TRUE(kinds.executed().isEmpty()) << c.name;
        if (c.disabled) {
            EXPECT_EQ(server.requestCount(), 0u) << c.name;
        }
    }
}

TEST_F(TriggerNetworkTest, DestroyingItAbortsAPingThatHangs)
{
    std::atomic<bool> release{false};
    // Without `release`, the handler blocks for up to 200 × 50 ms = 10 s before replying.
    server.setDefault([&release](const FakeHttpServer::Request&) {
        for (int i = 0; i < 200 && !release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return FakeHttpServer::Reply::json({{"ok", "1"}});
    });
    Pelmora::ServerAddress = server.url();
    TTriggerNetwork* t = loadNetwork();
    t->Activate(false);
    ASSERT_TRUE(server.waitForRequests(1));
    QElapsedTimer clock;
    clock.start();
    // The trigger is removed from the panel's list before it is deleted, so the panel keeps no
    // pointer to it.
    panel->FTriggers.removeOne(t);
    delete t;
    // The reply would take ten seconds.
    EXPECT_LT(clock.elapsed(), 5000);
    // Releasing the handler lets the late reply go out; the settle then shows that it causes no
    // jump.
    release = true;
    settle(200);
    EXPECT_TRUE(kinds.executed().isEmpty());
}
