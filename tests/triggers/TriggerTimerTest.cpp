/*
 * Tests the timer trigger through `loadTimer`, which builds the shared fixture app with a trigger
 * "Tick" from the given items and optional extra actions. The one-shot tests wait on the real
 * `QTimer` and count the "Fired" jumps. Other tests set `panel->FRunning` by hand to see how a
 * firing is held back while a run goes on. The daily test replaces the trigger's `Now` clock and
 * calls `OnTimer` directly. The last tests read the interval from an action and check that bad
 * items make the load throw.
 */
#include "triggers/TriggerFixture.h"
#include "platform/DateTimeFormat.h"
#include "triggers/TriggerTimer.h"

class TriggerTimerTest : public TriggerTest {
protected:
    TTriggerTimer* loadTimer(const QStringList& items, const QStringList& extraActions = {})
    {
        loadWith([&](AppBuilder& app) { app.trigger("Tick", "On timer", items); }, extraActions);
        return trigger<TTriggerTimer>("Tick");
    }
};

TEST_F(TriggerTimerTest, OneShotJumpsOnceAfterItsInterval)
{
    // A 60 ms one-shot aimed at "Fired".
    TTriggerTimer* t = loadTimer({P(2, "Fired"), P(3, "60")});
    ASSERT_NE(t, nullptr);
    // The timer stays idle after loading; only `Activate` starts it.
    EXPECT_FALSE(t->FTimer.isActive()) << "created disabled";
    EXPECT_EQ(t->Activate(false), faContinue);
    EXPECT_TRUE(WaitUntil([&] { return !kinds.executed().isEmpty(); }));
    // 250 ms more would let a repeated firing show; one jump is expected, and afterwards the timer
    // is inactive.
    settle(250);
    EXPECT_EQ(kinds.executed(), QStringList{"Fired"});
    EXPECT_EQ(panel->ActiveScreen->GetName(), "Two");
    EXPECT_FALSE(t->FTimer.isActive());
}

TEST_F(TriggerTimerTest, WhatStopsAOneShotJump)
{
    const struct {
        const char* name;
        QStringList items;
        std::function<void(TTriggerTimer*)> step;  // after activation
        QStringList executed;
    } cases[] = {
        {"an interval of 0", {P(2, "Fired"), P(3, "0")}, [](TTriggerTimer*) {}, {}},
        {"no interval", {P(2, "Fired")}, [](TTriggerTimer*) {}, {}},
        {"deactivation", {P(2, "Fired"), P(3, "80")}, [](TTriggerTimer* t) { t->Deactivate(); }, {}},
        {"a screen change with auto-deactivation", {P(2, "Fired"), P(3, "80"), P(310, "1")},
         [this](TTriggerTimer*) { panel->GotoAction("Other"); }, {}},
        {"a screen change without it", {P(2, "Fired"), P(3, "80")},
         [this](TTriggerTimer*) { panel->GotoAction("Other"); }, {"Fired"}},
        {"other notifications", {P(2, "Fired"), P(3, "80"), P(310, "1")},
         [](TTriggerTimer* t) { t->Notify(ntClear); }, {"Fired"}},
    };
    for (const auto& c : cases) {
        // A new panel per case keeps earlier triggers from jumping into this case's list, which
        // `loadWith` clears.
        freshPanel();
        TTriggerTimer* t = loadTimer(c.items);
        t->Activate(false);
        c.step(t);
        // 300 ms is well past the 80 ms interval, so a jump that is still due shows up here.
        settle(300);
        EXPECT_EQ(kinds.executed(), c.executed) << c.name;
    }
}

TEST_F(TriggerTimerTest, AJumpWaitsForTheRunningRunAndChecksItIsStillWanted)
{
    for (const bool deactivate : {false, true}) {
        freshPanel();
        TTriggerTimer* t = loadTimer({P(2, "Fired"), P(3, "30")});
        t->Activate(false);
        // A run is marked as going on; the 30 ms timer fires during the settle, but its jump must
        // wait.
        panel->FRunning = true;
        settle(250);
        EXPECT_TRUE(kinds.executed().isEmpty()) << "no jump while the run goes on";
        if (deactivate) t->Deactivate();
        // Once the run ends, the held jump fires unless the trigger was deactivated in the
        // meantime.
        panel->FRunning = false;
        settle(300);
        EXPECT_EQ(kinds.executed(), deactivate ? QStringList{} : QStringList{"Fired"}) << deactivate;
    }
}

TEST_F(TriggerTimerTest, SwitchingOffOrRestartingDropsTheJumpWaitingForTheRun)
{
    // What the run does to the timer after it fired and before the run ends.
    const struct {
        const char* name;
        int ticksWhileRunning;
        std::function<void(TTriggerTimer*)> step;
        QStringList executed;
    } cases[] = {
        {"restarted and fired again", 2, [](TTriggerTimer* t) { t->Activate(false); }, {"Fired"}},
        {"restarted with a long interval", 1,
         [](TTriggerTimer* t) {
             t->FInterval = 600000;
             t->Activate(false);
         },
         {}},
        {"switched off and on again at once", 1,
         [](TTriggerTimer* t) {
             t->Deactivate();
             t->FInterval = 600000;
             t->Activate(false);
         },
         {}},
        {"left alone", 1, [](TTriggerTimer*) {}, {"Fired"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        freshPanel();
        TTriggerTimer* t = loadTimer({P(2, "Fired"), P(3, "30")});
        // `FRunning` is set before activation, so the first firing already finds a run in
        // progress.
        panel->FRunning = true;
        t->Activate(false);
        // An inactive one-shot means it has fired and its jump is waiting for the run.
        ASSERT_TRUE(WaitUntil([&] { return !t->FTimer.isActive(); })) << "the one-shot fired";
        c.step(t);
        // Only the "fired again" case restarts with the 30 ms interval; the test waits until that
        // second firing has happened too.
        if (c.ticksWhileRunning == 2) {
            ASSERT_TRUE(WaitUntil([&] { return !t->FTimer.isActive(); }));
        }
        EXPECT_TRUE(kinds.executed().isEmpty()) << "no jump while the run goes on";
        panel->FRunning = false;
        settle(400);
        // Two firings still give one "Fired". A restart with a 600000 ms interval, which cannot
        // fire within the 400 ms settle, drops the held jump, and so does switching off.
        EXPECT_EQ(kinds.executed(), c.executed);
        // Stops the timer before the next case replaces the panel.
        t->Deactivate();
    }
}

TEST_F(TriggerTimerTest, DailyTimerJumpsOnceADayAfterItsTime)
{
    // A 1000 ms interval with a daily time of 08:30:00, as the debug lines checked at the end
    // show.
    TTriggerTimer* t = loadTimer({P(2, "Fired"), P(3, "1000"), P(192, "1"), P(193, "08:30:00")});
    QDateTime now(QDate(2026, 3, 2), QTime(7, 0));
    // The lambda returns whatever `now` holds, so each table row sets the clock, and the direct
    // `OnTimer` call replaces real waiting.
    t->Now = [&now] { return now; };
    t->Activate(false);
    const struct {
        QDateTime at;
        int jumps;  // total so far
    } ticks[] = {
        {QDateTime(QDate(2026, 3, 2), QTime(7, 0)), 0},
        {QDateTime(QDate(2026, 3, 2), QTime(8, 30)), 0},  // not later than the time yet
        {QDateTime(QDate(2026, 3, 2), QTime(8, 31)), 1},
        {QDateTime(QDate(2026, 3, 2), QTime(23, 0)), 1},
        {QDateTime(QDate(2026, 3, 3), QTime(8, 0)), 1},
        {QDateTime(QDate(2026, 3, 3), QTime(9, 0)), 2},
        {QDateTime(QDate(2026, 3, 3), QTime(9, 1)), 2},
    };
    // Trace: 07:00 and 08:30 (equal, not later) give no jump; 08:31 gives the first. 23:00 that
    // day and 08:00 the next day add none, 09:00 gives the second, and 09:01 adds none.
    for (const auto& tick : ticks) {
        now = tick.at;
        t->OnTimer();
        EXPECT_EQ(kinds.executed().size(), tick.jumps) << tick.at.toString().toStdString();
        // Unlike the one-shot, the daily timer stays enabled after every tick.
        EXPECT_TRUE(t->FTimer.isActive()) << "the daily timer stays enabled";
    }
    QStringList info;
    t->GetDebuginfo(info);
    EXPECT_EQ(info, (QStringList{"  Interval: 1000", "  Every day at 08:30:00", "  Goto: Fired"}));
}

TEST_F(TriggerTimerTest, IntervalFromAnAction)
{
    // `loadWith` splits "Delay=50" at '=', creating the action "Delay" with Value "50". Activation
    // reads that value into `FInterval`.
    TTriggerTimer* t = loadTimer({P(2, "Fired"), P(342, "1"), P(343, "Delay")}, {"Delay=50"});
    t->Activate(false);
    EXPECT_EQ(t->FInterval, 50);
    EXPECT_TRUE(WaitUntil([&] { return kinds.executed() == QStringList{"Fired"}; }));

    // A Value that is not a number makes activation throw `EConvertError` instead of starting.
    Scripted(*panel, "Delay")->Value = "soon";
    EXPECT_THROW(t->Activate(false), EConvertError);
}

TEST_F(TriggerTimerTest, ABadIntervalOrTimeFailsTheLoad)
{
    // "ten" as interval and "25:99" as time; each must make the load throw before anything runs.
    for (const QStringList& items : {QStringList{P(3, "ten")}, QStringList{P(193, "25:99")}}) {
        AppBuilder app;
        app.trigger("Tick", "On timer", items).screen("One").action("Start", "Scripted");
        EXPECT_ANY_THROW(load(app)) << items.join('|').toStdString();
        EXPECT_TRUE(kinds.executed().isEmpty());
    }
}
