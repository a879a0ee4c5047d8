/*
 * Drives TAppPanel's run loop through the EngineTest fixture. Each test builds an app with
 * AppBuilder, scripts what chosen actions return through kinds.on, and loads it, which also runs
 * it. It then checks the executed order, the host's log-out or terminate calls, the reported
 * message titles, and globals such as Pelmora::CallStack and Pelmora::LastStop. In these tests,
 * actions without a script pass the run on to the next one. Later tests cover jumps by name, the
 * loop guard, name lookups, shortcut triggers and thread registration.
 */
#include "EngineFixture.h"

#include <QThread>
#include <stdexcept>

using RunTest = EngineTest;

namespace {

// Builds an app whose actions are all of the Scripted kind, in the given order, so the action at
// index i is names[i].
AppBuilder Linear(const QStringList& names)
{
    AppBuilder app;
    for (const QString& n : names) app.action(n, "Scripted");
    return app;
}

}  // namespace

// A plain pass: the call stack ends up holding each executed action in order, and reaching the end
// of the main app logs out exactly once.
TEST_F(RunTest, NextRunsEveryActionThenTheMainAppLogsOut)
{
    load(Linear({"A", "B", "C"}));
    EXPECT_EQ(kinds.executed(), (QStringList{"A", "B", "C"}));
    EXPECT_EQ(host.count("Logout"), 1);
    EXPECT_EQ(Pelmora::CallStack.names(), (QStringList{"A", "B", "C"}));
}

TEST_F(RunTest, TerminateAtAppEndQuitsInsteadOfLoggingOut)
{
    // load() also runs the app, so global switches like this must be set before it.
    Pelmora::TerminateAtAppEnd = true;
    load(Linear({"A"}));
    EXPECT_EQ(host.count("Terminate"), 1);
    EXPECT_EQ(host.count("Logout"), 0);
}

TEST_F(RunTest, EmptyAppEndsAtOnce)
{
    // With no actions the run ends on its first step, still through the normal log-out.
    load(AppBuilder());
    EXPECT_EQ(host.count("Logout"), 1);
}

TEST_F(RunTest, ContinueKeepsTheCounterTheActionSet)
{
    // faContinue does not advance the counter, so the run picks up at D where GotoAction left it,
    // and C is skipped.
    kinds.on("B", [](TScriptedAction& a) {
        a.Panel->GotoAction("D");
        return faContinue;
    });
    load(Linear({"A", "B", "C", "D"}));
    EXPECT_EQ(kinds.executed(), (QStringList{"A", "B", "D"}));
}

TEST_F(RunTest, StopEndsTheRunAndRemembersTheAction)
{
    kinds.on("B", [](TScriptedAction&) { return faStop; });
    load(Linear({"A", "B", "C"}));
    EXPECT_EQ(kinds.executed(), (QStringList{"A", "B"}));
    // The counter stays on B, index 1, instead of moving past it, and stopping is not the end of
    // the app, so there is no log-out.
    EXPECT_FALSE(panel->FRunning);
    EXPECT_EQ(Pelmora::LastStop.get(), "B");
    EXPECT_EQ(panel->MainActionPointer, 1);
    EXPECT_EQ(host.count("Logout"), 0);
}

TEST_F(RunTest, StopTakesAQueuedJumpAndClearsIt)
{
    kinds.on("A", [](TScriptedAction& a) {
        // A jump queued in AdditionalRun overrides the stop: the run goes on at C, and the queue
        // is emptied so that C's own stop really ends it.
        a.Panel->AdditionalRun = QStringList{"C"};
        return faStop;
    });
    kinds.on("C", [](TScriptedAction&) { return faStop; });
    load(Linear({"A", "B", "C"}));
    EXPECT_EQ(kinds.executed(), (QStringList{"A", "C"}));
    EXPECT_TRUE(panel->AdditionalRun.isEmpty());
    EXPECT_EQ(Pelmora::LastStop.get(), "C");
}

TEST_F(RunTest, QueuedJumpToAnUnknownNameContinuesAtTheFirstAction)
{
    int rounds = 0;
    kinds.on("A", [&](TScriptedAction& a) {
        // Only the first round queues the bad name; the unknown name is reported and the run
        // restarts at A, whose second stop ends it.
        if (++rounds == 1) a.Panel->AdditionalRun = QStringList{"Nowhere"};
        return faStop;
    });
    load(Linear({"A", "B"}));
    EXPECT_EQ(kinds.executed(), (QStringList{"A", "A"}));
    EXPECT_EQ(titles(), QStringList{"Can not go to action Nowhere"});
}

TEST_F(RunTest, WaitLeavesTheRunGoingAndResumesAfterTheWaitingAction)
{
    kinds.on("B", [](TScriptedAction&) { return faWait; });
    load(Linear({"A", "B", "C"}));
    EXPECT_EQ(kinds.executed(), (QStringList{"A", "B"}));
    EXPECT_TRUE(panel->FRunning);
    EXPECT_EQ(host.count("Logout"), 0);

    // The completion handler of the awaited work:
    panel->GotoNextAction();
    // Run resumes from the counter, so the step past B must be made first; without it B would run
    // again, as the wait test further down shows.
    panel->Run();
    EXPECT_EQ(kinds.executed(), (QStringList{"A", "B", "C"}));
    EXPECT_EQ(host.count("Logout"), 1);
}

TEST_F(RunTest, ExceptionIsReportedAndStopsTheRun)
{
    // The explicit return type lets a lambda that only throws stand in for a script.
    kinds.on("B", [](TScriptedAction&) -> TFlowAction { throw std::runtime_error("disk full"); });
    load(Linear({"A", "B", "C"}));
    EXPECT_EQ(kinds.executed(), (QStringList{"A", "B"}));
    ASSERT_EQ(messages.count(), 1);
    // The exception text follows the title after CR LF; the failing action is left off the call
    // stack but is still recorded as LastStop.
    EXPECT_EQ(messages.last().title, "Error in action B");
    EXPECT_EQ(messages.last().text, "Error in action B\r\ndisk full");
    EXPECT_EQ(Pelmora::CallStack.names(), QStringList{"A"});
    EXPECT_EQ(Pelmora::LastStop.get(), "B");
    EXPECT_FALSE(panel->FRunning);
}

TEST_F(RunTest, ExceptionTakesAQueuedJump)
{
    // A queued jump is taken after an exception just as after a stop.
    kinds.on("A", [](TScriptedAction& a) -> TFlowAction {
        a.Panel->AdditionalRun = QStringList{"C"};
        throw std::runtime_error("bad");
    });
    kinds.on("C", [](TScriptedAction&) { return faStop; });
    load(Linear({"A", "B", "C"}));
    EXPECT_EQ(kinds.executed(), (QStringList{"A", "C"}));
}

TEST_F(RunTest, LoopGuardStopsTheThousandAndFirstVisitInLocalTestMode)
{
    // A file given on the command line switches on the local test mode in which the loop guard
    // applies.
    Pelmora::CommandLineFiles = QStringList{"app.pel"};
    kinds.on("A", [](TScriptedAction&) { return faContinue; });  // stays on itself
    load(Linear({"First", "A"}));
    // The guard lets A run 1000 times in one run, then reports the loop and ends the run without
    // recording a LastStop.
    EXPECT_EQ(Scripted(*panel, "A")->Executions, 1000);
    EXPECT_EQ(titles(), QStringList{"Infinitive loop on action A."});
    EXPECT_FALSE(panel->FRunning);
    EXPECT_TRUE(Pelmora::LastStop.isEmpty());

    // Every run starts counting again.
    panel->Run();
    EXPECT_EQ(Scripted(*panel, "A")->Executions, 2000);
    EXPECT_EQ(messages.count(), 2);
}

TEST_F(RunTest, LoopGuardCountsFromZeroAfterAWait)
{
    Pelmora::CommandLineFiles = QStringList{"app.pel"};
    int runs = 0;
    kinds.on("A", [&](TScriptedAction&) {
        ++runs;
        // The 600 executions before the wait and the 800 after it each stay under 1000, while
        // their sum of 1400 would pass it; no message therefore shows the count restarts after a
        // wait.
        return runs == 600 ? faWait : (runs == 1400 ? faStop : faContinue);
    });
    load(Linear({"A"}));
    EXPECT_EQ(runs, 600);
    panel->Run();  // resumed on the same action
    EXPECT_EQ(runs, 1400);
    EXPECT_EQ(messages.count(), 0);
}

TEST_F(RunTest, NoLoopGuardOutsideLocalTestMode)
{
    int runs = 0;
    kinds.on("A", [&](TScriptedAction&) { return ++runs == 1500 ? faStop : faContinue; });
    load(Linear({"A"}));
    EXPECT_EQ(runs, 1500);
    EXPECT_EQ(messages.count(), 0);
    // Without the guard all 1500 executions go through, and the call stack stays capped at 100
    // entries.
    EXPECT_EQ(Pelmora::CallStack.count(), 100);
}

TEST_F(RunTest, JumpToAMissingNameGoesToTheFirstAction)
{
    int rounds = 0;
    kinds.on("C", [&](TScriptedAction& a) {
        // The jump to an unknown name reports it and sets the counter to the first action; the
        // second visit to C stops.
        if (++rounds > 1) return faStop;
        a.Panel->GotoAction("Missing");
        return faContinue;
    });
    load(Linear({"A", "B", "C"}));
    EXPECT_EQ(kinds.executed(), (QStringList{"A", "B", "C", "A", "B", "C"}));
    EXPECT_EQ(titles(), QStringList{"Can not go to action Missing"});
}

TEST_F(RunTest, CallStackKeepsTheLastHundredOldestFirst)
{
    AppBuilder app;
    QStringList names;
    // 150 actions in one pass push out the oldest 50, leaving A50 first and A149 last.
    for (int i = 0; i < 150; ++i) names << QString("A%1").arg(i);
    load(Linear(names));
    const QStringList stack = Pelmora::CallStack.names();
    ASSERT_EQ(stack.size(), 100);
    EXPECT_EQ(stack.first(), "A50");
    EXPECT_EQ(stack.last(), "A149");
}

TEST_F(RunTest, BackgroundJumpChangesOnlyTheBackgroundCounter)
{
    kinds.on("A", [](TScriptedAction&) { return faStop; });
    load(Linear({"A", "B", "C"}));
    panel->GotoActionBackground("C");
    EXPECT_EQ(panel->BackgroundActionPointer, 2);
    // An unknown name leaves the background counter on C's index 2 and, unlike GotoAction, reports
    // nothing; the main counter stays on A.
    panel->GotoActionBackground("Nope");
    EXPECT_EQ(panel->BackgroundActionPointer, 2);
    EXPECT_EQ(panel->MainActionPointer, 0);
    EXPECT_EQ(messages.count(), 0);
}

TEST_F(RunTest, JumpToTheDropDownOwner)
{
    // A stub whose only meaningful answer is the owner name, B.
    struct Editor : IDropDown {
        void SetDropDownText(const QString&) override {}
        QString GetDropDownText() override { return QString(); }
        TOrigin GetDropDownOrigin() override { return {}; }
        QString GetDropDownOwner() override { return "B"; }
    } editor;
    kinds.on("A", [](TScriptedAction&) { return faStop; });
    load(Linear({"A", "B"}));
    Pelmora::DropDownInput = &editor;
    // The name DropDownInput resolves to the owner of Pelmora::DropDownInput, here B at index 1;
    // once that is cleared the name is unknown, is reported, and sends the counter to index 0.
    panel->GotoAction("DropDownInput");
    EXPECT_EQ(panel->MainActionPointer, 1);
    Pelmora::DropDownInput.clear();
    panel->GotoAction("DropDownInput");
    EXPECT_EQ(panel->MainActionPointer, 0);
    EXPECT_EQ(titles(), QStringList{"Can not go to action DropDownInput"});
}

TEST_F(RunTest, LookUps)
{
    kinds.on("A", [](TScriptedAction&) { return faStop; });
    load(Linear({"A", "B", "B"}));
    // Lookup is by exact, case-sensitive name, and a duplicate name gives the first match.
    EXPECT_EQ(panel->FindActionIndex("B"), 1);
    EXPECT_EQ(panel->FindActionIndex("b"), -1);
    // FindAction also matches on the part before a dot, but finds nothing for an empty name or one
    // starting with a dot.
    EXPECT_EQ(panel->FindAction("B.sub"), panel->FActions.at(1));
    EXPECT_EQ(panel->FindAction(".B"), nullptr);
    EXPECT_EQ(panel->FindAction(""), nullptr);
}

TEST_F(RunTest, LookUpsSeeActionsAddedAfterTheLoad)
{
    kinds.on("A", [](TScriptedAction&) { return faStop; });
    load(Linear({"A", "B"}));
    // Appended actions must still be found once the name table exists, and a later duplicate must
    // not replace the earlier index.
    ASSERT_EQ(panel->FindActionIndex("C"), -1);  // the name table is built by now
    const auto add = [this](const QString& name) {
        auto* a = new TActionDummy(panel.get());
        a->FName = name;
        panel->FActions.append(a);
        return a;
    };
    TActionDummy* c = add("C");
    add("B");  // a second "B" never hides the first
    EXPECT_EQ(panel->FindActionIndex("C"), 2);
    EXPECT_EQ(panel->FindAction("C.sub"), c);
    EXPECT_EQ(panel->FindActionIndex("B"), 1);
    EXPECT_EQ(panel->FindActionIndex("A"), 0);
}

TEST_F(RunTest, ShortcutKeysStopAtTheFirstTriggerThatTakesThem)
{
    kinds.on("A", [](TScriptedAction&) { return faStop; });
    // Before any app is loaded, no trigger takes the key.
    EXPECT_FALSE(panel->IsShortcutKey(13, QChar(13)));
    AppBuilder app = Linear({"A"});
    app.trigger("T1", "ScriptedTrigger").trigger("T2", "ScriptedTrigger").trigger("T3", "ScriptedTrigger");
    load(app);
    // Only T2 takes the key: T1 is asked before it, and T3 is never asked once T2 has answered.
    ScriptedTrigger(*panel, "T2")->KeyAnswer = 1;
    EXPECT_TRUE(panel->IsShortcutKey(13, QChar(13)));
    EXPECT_EQ(ScriptedTrigger(*panel, "T1")->KeyUps, 1);
    EXPECT_EQ(ScriptedTrigger(*panel, "T3")->KeyUps, 0);
}

TEST_F(RunTest, OnlyTheFirstRegisteredThreadMayRun)
{
    QThread first, second;
    // CanExecuteThread gives the thread's place in the registration order, or -1 when it is not
    // registered; removing the first thread moves the next one up to 0.
    EXPECT_EQ(panel->CanExecuteThread(&first), -1);
    panel->AddThread(&first);
    panel->AddThread(&second);
    EXPECT_EQ(panel->CanExecuteThread(&first), 0);
    EXPECT_EQ(panel->CanExecuteThread(&second), 1);
    panel->RemoveThread(&first);
    EXPECT_EQ(panel->CanExecuteThread(&second), 0);
    panel->RemoveThread(&second);
    EXPECT_EQ(panel->CanExecuteThread(&second), -1);
}

TEST_F(RunTest, DebugModeReportsEveryExecutedAction)
{
    Pelmora::DebugMode = true;
    load(Linear({"A", "B"}));
    QStringList executed;
    // Keep only the execute entries, since the host's debug log also receives other kinds of
    // entry.
    for (const auto& e : host.debugLog)
        if (e.first == "execute") executed << e.second;
    EXPECT_EQ(executed, (QStringList{"A", "B"}));
}
