/*
 * Runs the comparison, go-to and hold actions in a background run that starts after the "Start"
 * screen, using the fixture's scripted kinds to record which actions ran. Each test checks the
 * run's result through what ran, the comparison results, LastError and the captured messages. The
 * foreground's main pointer, active screen and progress overlay stay as the foreground left them.
 */
#include "FlowFixture.h"

#include "engine/ProgressOverlay.h"

// The flow actions in the background run on the synchronisation thread: jumps move only the
// background counter, failures are logged but never shown.
using FlowBackgroundTest = FlowTest;

namespace {

// "Start" stands for the sync screen; a background run begins after it. Nothing runs in the
// foreground: its first action stops at once.
AppBuilder BackgroundApp()
{
    AppBuilder app;
    // Tests append their actions after "Start", so runBackground("Start") begins at the first
    // appended action and never at "Idle".
    app.screen("Main").action("Idle", "Holde").screen("Start");
    return app;
}

}  // namespace

TEST_F(FlowBackgroundTest, CompareAndSwitchJumpOnTheBackgroundCounter)
{
    // Stopping at End ends the run at a known point, so the executed list ends with "End".
    kinds.on("End", [](TScriptedAction&) { return faStop; });
    AppBuilder app = BackgroundApp();
    app.variable("Qty", "12")
        .action("Src", "Scripted", {P(1, "B")})
        .action("S", "Comparison", {P(267, "1"), P(47, "Src"), P(266, "A=Wrong;B=Cmp"), P(56, "Wrong")})
        .action("Wrong", "Scripted")
        .action("Cmp", "Comparison", {P(267, "0"), P(46, "2"), P(53, "10"), P(48, "1"), P(49, "<"), P(55, "Ex"),
                                      P(56, "Wrong")})
        .action("Ex", "Comparison", {P(267, "0"), P(167, "1"), P(168, "Qty * 2 > 20"), P(55, "True"), P(56, "Wrong")})
        .action("True", "Scripted")
        .action("End", "Scripted");
    load(app);
    // Recorded before the background run so that the later check proves the foreground pointer did
    // not move.
    const int foreground = panel->MainActionPointer;
    // Drops whatever the foreground ran during load, so the list holds only the background run's
    // actions.
    kinds.clearExecuted();

    EXPECT_EQ(runBackground("Start"), "");
    EXPECT_EQ(kinds.executed(), (QStringList{"Src", "True", "End"}));
    EXPECT_EQ(panel->MainActionPointer, foreground);
    // The comparisons are not scripted actions and never appear in the executed list. Their stored
    // results are the only trace of which branch each one took.
    EXPECT_EQ(action<TActionCompare>("S")->FCompareResult, "B");
    EXPECT_EQ(action<TActionCompare>("Cmp")->FCompareResult, "true");
    // With Qty at 12, the text "Qty * 2 > 20" is true (24 > 20), which leads to "True" rather than
    // "Wrong".
    EXPECT_EQ(action<TActionCompare>("Ex")->FCompareResult, "true");
    EXPECT_EQ(messages.count(), 0);
}

TEST_F(FlowBackgroundTest, FailureIsLoggedNeverShown)
{
    kinds.on("Recover", [](TScriptedAction&) { return faStop; });
    AppBuilder app = BackgroundApp();
    app.action("C", "Comparison", {P(267, "0"), P(46, "x"), P(53, "1"), P(48, "1"), P(49, "="), P(55, "After"),
                                   P(56, "After")})
        .action("After", "Scripted")
        .action("C2", "Comparison", {P(267, "0"), P(46, "x"), P(53, "1"), P(48, "1"), P(49, "="), P(55, "After"),
                                    P(56, "After"), P(253, "0"), P(241, "Recover")})
        .action("Recover", "Scripted");
    load(app);
    kinds.clearExecuted();

    // Stop on error (the default) ends the background run at C.
    EXPECT_EQ(runBackground("Start"), "");
    // C failed before any scripted action, so neither After nor Recover ran.
    EXPECT_TRUE(kinds.executed().isEmpty());
    EXPECT_EQ(messages.count(), 0);
    // Checked with endsWith because text comes before the ": Error in action" part of LastError.
    EXPECT_TRUE(value("LastError").endsWith(": Error in action C - Invalid number x.")) << value("LastError").toStdString();

    // Without it the run goes on at the error target.
    EXPECT_EQ(runBackground("After"), "");
    EXPECT_EQ(kinds.executed(), QStringList{"Recover"});
    EXPECT_EQ(messages.count(), 0);
    EXPECT_TRUE(value("LastError").endsWith(": Error in action C2 - Invalid number x."));
}

TEST_F(FlowBackgroundTest, JumpToAnUnknownNameEndsTheRunInsteadOfRepeatingTheAction)
{
    AppBuilder app = BackgroundApp();
    app.action("G", "Gotod", {"Nowhere"}).action("After", "Scripted");
    load(app);
    kinds.clearExecuted();
    // The unknown name comes back as the text of the exception that ended the run. This differs
    // from the foreground, where the engine reports it and starts over.
    EXPECT_EQ(runBackground("Start"), "Can not go to action Nowhere");
    EXPECT_TRUE(kinds.executed().isEmpty());
    EXPECT_EQ(messages.count(), 0);
}

TEST_F(FlowBackgroundTest, FunctionCallAndReturn)
{
    kinds.on("After", [](TScriptedAction&) { return faStop; });
    AppBuilder app = BackgroundApp();
    app.action("Call", "Gotod", {"Func", P(298, "1")})
        .action("After", "Scripted")
        .screen("Func")
        .action("InFunc", "Scripted")
        .action("Ret", "Gotod", {"Function call"});
    load(app);
    kinds.clearExecuted();
    EXPECT_EQ(runBackground("Start"), "");
    // Ret returns to the action after Call, so After runs next and stops the run.
    EXPECT_EQ(kinds.executed(), (QStringList{"InFunc", "After"}));
    EXPECT_EQ(action<TActionScreen>("Func")->ReturnTo, "Call");
    ASSERT_TRUE(panel->ActiveScreen);
    EXPECT_EQ(panel->ActiveScreen->FName, "Main");  // the background run switches no screen
}

TEST_F(FlowBackgroundTest, HoldStopsWithoutTouchingTheWindow)
{
    AppBuilder app = BackgroundApp();
    app.action("H", "Holde").action("After", "Scripted");
    load(app);
    kinds.clearExecuted();
    // Set up beforehand so the test can tell whether the background hold closes the foreground's
    // overlay. A hold in the foreground closes it.
    ProgressOverlay::ensure(panel.get());
    EXPECT_EQ(runBackground("Start"), "");
    EXPECT_TRUE(kinds.executed().isEmpty());
    EXPECT_TRUE(ProgressOverlay::exists());  // the foreground's overlay stays
    // Freed so the next test starts with no overlay.
    ProgressOverlay::free();
}
