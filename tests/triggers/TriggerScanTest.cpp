/*
 * Tests the scan trigger: activating it installs it as `Pelmora::ScanListener`, and each `OnScan`
 * on that listener makes it jump to its target. "Wait" on screen One ends the start-up run.
 * "Found" stops the run and copies `Pelmora::LastScan` into its own Value, so tests can see which
 * barcode reached the target. `loadApp` adds two scan triggers: "ScanT", with a configurable
 * target and optional extra item, and "Other", aimed at "Wait". The tests cover how the listener
 * slot passes between triggers and what a scan does while a run waits.
 */
#include "window/BuiltInKinds.h"
#include "engine/EngineFixture.h"
#include "engine/ScannedBarcode.h"
#include "support/Waiting.h"
#include "triggers/TriggerScan.h"

#include <functional>

class TriggerScanTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        RegisterBuiltInKinds();
        kinds.on("Wait", [](TScriptedAction&) { return faStop; });
        kinds.on("Found", [](TScriptedAction& a) {
            a.Value = Pelmora::LastScan;
            return faStop;
        });
    }

    // Two screens; the scan trigger jumps to "Found" on the second.
    void loadApp(bool autoDeactivate, const QString& target = "Found")
    {
        QStringList items{P(2, target)};
        // This item is added only when `autoDeactivate` is requested; the listener table switches
        // it per case.
        if (autoDeactivate) items << P(215, "1");
        load(AppBuilder()
                 .trigger("ScanT", "Scan", items)
                 .trigger("Other", "Scan", {P(2, "Wait")})
                 .screen("One")
                 .action("Wait", "Scripted")
                 .screen("Two")
                 .action("Found", "Scripted")
                 .action("Two2", "Scripted"));
        // Loading runs "Wait", so the list is cleared to compare only what happens later.
        kinds.clearExecuted();
    }
    TTriggerScan* trigger(const QString& name) { return dynamic_cast<TTriggerScan*>(panel->FindTrigger(name)); }
    void destroy(const QString& name)
    {
        // The trigger is taken out of `FTriggers` before `delete`, so the panel keeps no pointer
        // to it.
        TTriggerScan* t = trigger(name);
        panel->FTriggers.removeOne(t);
        delete t;
    }
    IScanInterface* listener() const { return Pelmora::ScanListener; }
};

TEST_F(TriggerScanTest, ActivationMakesTheTriggerTheListenerThatJumpsOnEveryScan)
{
    loadApp(false);
    TTriggerScan* t = trigger("ScanT");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(listener(), nullptr) << "a trigger listens only once activated";
    // A barcode set before activation; the check after `Activate` shows that activation resets
    // `LastScan` to empty.
    SetScannedBarcode("old");
    // Unlike the timer and network triggers, this one answers `faNext`.
    EXPECT_EQ(t->Activate(false), faNext);
    EXPECT_EQ(listener(), static_cast<IScanInterface*>(t));
    EXPECT_EQ(Pelmora::LastScan.get(), "");

    // The barcode is stored before `OnScan` because "Found" reads it from `LastScan`, not from the
    // argument.
    SetScannedBarcode("4006381333931");
    listener()->OnScan("4006381333931");
    EXPECT_EQ(kinds.executed(), QStringList{"Found"});
    EXPECT_EQ(Scripted(*panel, "Found")->Value, "4006381333931");
    EXPECT_EQ(panel->ActiveScreen->GetName(), "Two");

    QStringList info;
    t->GetDebuginfo(info);
    EXPECT_EQ(info, QStringList{"  Goto: Found"});
    // Enter, given as code 13, and `Simulate` both give 0 for this trigger.
    EXPECT_EQ(t->KeyUp(13, QChar(13)), 0);
    EXPECT_EQ(t->Simulate(), 0);

    t->Deactivate();
    EXPECT_EQ(listener(), nullptr);
}

TEST_F(TriggerScanTest, ListenerRules)
{
    const struct {
        const char* name;
        bool autoDeactivate;
        std::function<void()> step;
        const char* listener;  // the trigger listening after the step, "" for none
    } cases[] = {
        {"a screen change with auto-deactivation", true,
         [this] { panel->GotoAction("Found"); }, ""},
        {"a screen change without it", false, [this] { panel->GotoAction("Found"); }, "ScanT"},
        {"other notifications", true, [this] { trigger("ScanT")->Notify(ntClear); }, "ScanT"},
        {"another trigger's activation", false, [this] { trigger("Other")->Activate(false); },
         "Other"},
        {"its destruction", false, [this] { destroy("ScanT"); }, ""},
        {"the destruction of a trigger that no longer listens", false,
         [this] {
             // "Other" takes the listener slot and "ScanT" takes it back. Destroying "Other",
             // which no longer listens, must leave "ScanT" installed.
             trigger("Other")->Activate(false);
             trigger("ScanT")->Activate(false);
             destroy("Other");
         },
         "ScanT"},
    };
    for (const auto& c : cases) {
        // Each case starts from a fresh panel so listener state from the previous case cannot
        // carry over.
        panel = std::make_unique<TAppPanel>();
        panel->resize(240, 320);
        host.SetActivePanel(panel.get());
        loadApp(c.autoDeactivate);
        trigger("ScanT")->Activate(false);
        c.step();
        const QString expected = c.listener;
        IScanInterface* now = listener();
        // An empty name in the table means no trigger may be listening.
        if (expected.isEmpty()) EXPECT_EQ(now, nullptr) << c.name;
        else EXPECT_EQ(now, static_cast<IScanInterface*>(trigger(expected))) << c.name;
    }
}

TEST_F(TriggerScanTest, AnUnknownTargetIsReportedAndTheAppRunsFromItsStart)
{
    // The target "Nowhere" is not in the app. The failed jump shows a message, and the run
    // restarts at screen One's "Wait".
    loadApp(false, "Nowhere");
    trigger("ScanT")->Activate(false);
    listener()->OnScan("1");
    EXPECT_EQ(messages.last().title, "Can not go to action Nowhere");
    EXPECT_EQ(kinds.executed(), QStringList{"Wait"});
}

TEST_F(TriggerScanTest, AScanWhileTheRunWaitsJumpsOnlyOnceTheRunHasEnded)
{
    // Returning `faWait` leaves the load's run suspended at "Ask", with `FRunning` still set.
    kinds.on("Ask", [](TScriptedAction&) { return faWait; });
    kinds.on("Answered", [](TScriptedAction&) { return faStop; });
    load(AppBuilder()
             .trigger("ScanT", "Scan", {P(2, "Found")})
             .screen("One")
             .action("Ask", "Scripted")
             .action("Answered", "Scripted")
             .screen("Two")
             .action("Found", "Scripted")
             .action("Two2", "Scripted"));
    ASSERT_TRUE(panel->FRunning) << "the run waits for its reply";
    trigger("ScanT")->Activate(false);

    SetScannedBarcode("4006381333931");
    listener()->OnScan("4006381333931");
    // The scan jumps nowhere yet, so the executed list still ends at "Ask".
    EXPECT_EQ(kinds.executed(), QStringList{"Ask"});
    EXPECT_TRUE(panel->FRunning);

    // The reply comes: the waiting run goes on with its own next action, then the scan's chain.
    panel->GotoNextAction();
    panel->Run();
    EXPECT_EQ(kinds.executed(), (QStringList{"Ask", "Answered"}));
    ASSERT_TRUE(WaitUntil([&] { return kinds.executed().size() == 3; }));
    EXPECT_EQ(kinds.executed(), (QStringList{"Ask", "Answered", "Found"}));
    // The barcode from the scan made during the wait still reaches "Found".
    EXPECT_EQ(Scripted(*panel, "Found")->Value, "4006381333931");
    EXPECT_FALSE(panel->FRunning);
}
