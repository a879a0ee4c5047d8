/*
 * Drives the go-to and hold actions in the foreground, where load runs the app at once. Each test
 * therefore checks, after load returns, which scripted actions ran, LastStop and the messages the
 * engine showed. Go-to covers plain jumps, jumps to the name held in another action's value,
 * function calls with their return, and loop jumps. For loop jumps, TLoopSource takes the place of
 * a search through ISearchLoop. The hold tests call Run, HitCounter and Execute directly to check
 * the run state, the loop guard, the overlay and the focus.
 */
#include "FlowFixture.h"

#include "engine/ProgressOverlay.h"

#include <QLineEdit>
#include <QPushButton>

using GoToTest = FlowTest;
using HoldTest = FlowTest;

TEST_F(GoToTest, PlainJumpSkipsWhatLiesBetween)
{
    // G jumps over Skipped to T. Done is a hold, so the run stops there and LastStop names it.
    load(AppBuilder()
             .screen("Main")
             .action("A", "Scripted")
             .action("G", "Gotod", {"T"})
             .action("Skipped", "Scripted")
             .action("T", "Scripted")
             .action("Done", "Holde"));
    EXPECT_EQ(kinds.executed(), (QStringList{"A", "T"}));
    EXPECT_EQ(lastStop(), "Done");
    EXPECT_EQ(messages.count(), 0);
}

TEST_F(GoToTest, JumpToTheActionNamedByAValue)
{
    int round = 0;
    // First round the value is empty: the engine reports the empty name and starts over.
    kinds.on("Src", [&](TScriptedAction& a) {
        // The value is empty in round 1 and "T" from round 2 on.
        a.Value = ++round == 1 ? QString() : QStringLiteral("T");
        return faNext;
    });
    load(AppBuilder()
             .screen("Main")
             .action("Src", "Scripted")
             .action("G", "Gotod", {"Src", P(162, "1")})
             .action("Skipped", "Scripted")
             .action("T", "Holde"));
    // Src runs twice. In round 1, G meets the empty name, the engine shows the report and the run
    // starts over. In round 2, G jumps to T, which holds.
    EXPECT_EQ(kinds.executed(), (QStringList{"Src", "Src"}));
    EXPECT_EQ(lastStop(), "T");
    EXPECT_EQ(messages.texts(), QStringList{"Can not go to action \r\n"});
}

TEST_F(GoToTest, JumpToAnUnknownNameIsTheEnginesReport)
{
    int round = 0;
    // Round 1 lets the run reach G. Round 2 stops the run that the engine started over, so the
    // test ends after one report.
    kinds.on("A", [&](TScriptedAction&) { return ++round == 1 ? faNext : faStop; });
    load(AppBuilder().screen("Main").action("A", "Scripted").action("G", "Gotod", {"Nowhere"}));
    EXPECT_EQ(messages.texts(), QStringList{"Can not go to action Nowhere\r\n"});
    EXPECT_EQ(kinds.executed(), (QStringList{"A", "A"}));
}

TEST_F(GoToTest, FunctionCallReturnsToTheActionAfterTheCaller)
{
    load(AppBuilder()
             .screen("Main")
             .action("Before", "Scripted")
             .action("Call", "Gotod", {"Func", P(298, "1")})
             .action("After", "Scripted")
             .action("Done", "Holde")
             .screen("Func")
             .action("InFunc", "Scripted")
             .action("Ret", "Gotod", {"Function call"}));
    // InFunc runs between Before and After. The return goes to the action after the caller, and
    // the active screen stays Main.
    EXPECT_EQ(kinds.executed(), (QStringList{"Before", "InFunc", "After"}));
    EXPECT_EQ(lastStop(), "Done");
    EXPECT_EQ(messages.count(), 0) << messages.texts().join('\n').toStdString();
    EXPECT_EQ(action<TActionScreen>("Func")->ReturnTo, "Call");
    ASSERT_TRUE(panel->ActiveScreen);
    EXPECT_EQ(panel->ActiveScreen->FName, "Main");
}

TEST_F(GoToTest, OneFunctionScreenServesSeveralCallers)
{
    load(AppBuilder()
             .screen("Main")
             .action("Call1", "Gotod", {"Func", P(298, "1")})
             .action("After1", "Scripted")
             .action("Call2", "Gotod", {"Func", P(298, "1")})
             .action("After2", "Scripted")
             .action("Done", "Holde")
             .screen("Func")
             .action("InFunc", "Scripted")
             .action("Ret", "Gotod", {"Function call"}));
    // ReturnTo is set again at each call. The second return therefore goes to After2, not After1.
    EXPECT_EQ(kinds.executed(), (QStringList{"InFunc", "After1", "InFunc", "After2"}));
    EXPECT_EQ(lastStop(), "Done");
}

TEST_F(GoToTest, FunctionCallOfAnActionThatIsNoScreenFails)
{
    load(AppBuilder()
             .screen("Main")
             .action("Call", "Gotod", {"Target", P(298, "1")})
             .action("Target", "Scripted"));
    // The failed call stops the run at Call itself, and Target never runs.
    EXPECT_EQ(messages.texts(), QStringList{"Error in action Call\r\nAction Target is not a screen"});
    EXPECT_EQ(lastStop(), "Call");
    EXPECT_TRUE(kinds.executed().isEmpty());
}

TEST_F(GoToTest, ReturnWithoutACallerIsReportedAsAJumpToAnEmptyName)
{
    int round = 0;
    // As in the unknown-name test, round 2 stops the restarted run.
    kinds.on("A", [&](TScriptedAction&) { return ++round == 1 ? faNext : faStop; });
    load(AppBuilder().screen("Main").action("A", "Scripted").action("Ret", "Gotod", {"Function call"}));
    // The empty name goes to the first action (the screen), the step after it to "A".
    EXPECT_EQ(messages.texts(), QStringList{"Can not go to action \r\n"});
    EXPECT_EQ(kinds.executed(), (QStringList{"A", "A"}));
}

namespace {

// A stand-in for the search action's loop step: it delivers rows 1 to Rows, one per run,
// stepping on when asked to loop, and jumps to "Done" past the last one.
class TLoopSource : public TScriptedAction, public ISearchLoop {
public:
    using TScriptedAction::TScriptedAction;
    // Defaults to 3. The loop test raises it to 1500.
    int Rows = 3;
    int Row = 0;
    int LoopSteps = 0;
    bool LoopNext = false;

    // Called by the go-to that loops, before it runs this action again. LoopSteps counts the
    // calls.
    void SetLoopNext() override
    {
        LoopNext = true;
        ++LoopSteps;
    }
    TFlowAction Execute(bool background) override
    {
        TScriptedAction::Execute(background);
        // Any run that no loop step came before restarts at row 1.
        Row = LoopNext ? Row + 1 : 1;
        LoopNext = false;
        Value = QString::number(Row);
        // Worked case: with Rows 1500, rows 1 to 1500 each go on to Body. The 1500th loop step
        // makes Row 1501, which jumps to Done and returns faContinue, and the run ends at Done.
        if (Row <= Rows) return faNext;
        Panel->GotoAction("Done");
        return faContinue;
    }
};

}  // namespace

TEST_F(GoToTest, LoopStepsTheSearchToItsNextRowWithoutTrippingTheLoopGuard)
{
    QList<TLoopSource*> sources;
    // The factory keeps every instance it creates, so the test can check that only one was made
    // and read its LoopSteps.
    ActionFactory().Register(
        "LoopSource",
        [&](const TActionCreateContext& c) -> IAction* {
            auto* a = new TLoopSource(kinds, c);
            a->Rows = 1500;  // more than the loop guard lets one action run in a run
            sources << a;
            return a;
        },
        false);
    QStringList rows;
    kinds.on("Body", [&](TScriptedAction& a) {
        rows << a.Panel->GetActionValueEx("Source", nullptr);
        return faNext;
    });
    load(AppBuilder()
             .screen("Main")
             .action("Source", "LoopSource")
             .action("Body", "Scripted")
             .action("L", "Gotod", {"Source", P(214, "1")})
             .action("Done", "Holde"));
    // Safe to unregister right after load, because load has already run the whole app. The factory
    // captures locals by reference.
    ActionFactory().Unregister("LoopSource");

    ASSERT_EQ(sources.size(), 1);
    EXPECT_EQ(messages.count(), 0) << messages.texts().join('\n').toStdString();
    EXPECT_EQ(lastStop(), "Done");
    // Body ran once per row, reading Source's value each time.
    ASSERT_EQ(rows.size(), 1500);
    EXPECT_EQ(rows.first(), "1");
    EXPECT_EQ(rows.last(), "1500");
    // 1499 steps led to rows 2 to 1500, and one more led past the last row.
    EXPECT_EQ(sources.first()->LoopSteps, 1500);
}

TEST_F(GoToTest, LoopToAnActionThatIsNoSearchJustJumps)
{
    int round = 0;
    // T is no search, so the loop go-to just jumps back to it. The third round stops the run.
    kinds.on("T", [&](TScriptedAction&) { return ++round == 3 ? faStop : faNext; });
    load(AppBuilder()
             .screen("Main")
             .action("T", "Scripted")
             .action("L", "Gotod", {"T", P(214, "1")}));
    EXPECT_EQ(kinds.executed(), (QStringList{"T", "T", "T"}));
    EXPECT_EQ(lastStop(), "T");
}

TEST_F(GoToTest, DebugDescription)
{
    load(AppBuilder()
             .screen("Main")
             .action("Done", "Holde")
             .action("Src", "Scripted", {P(1, "Done")})
             .action("G1", "Gotod", {"Done"})
             .action("G2", "Gotod", {"Src", P(162, "1"), P(214, "1")}));
    QStringList plain, byValue;
    panel->FindAction("G1")->GetDebuginfo(plain);
    panel->FindAction("G2")->GetDebuginfo(byValue);
    EXPECT_EQ(plain, QStringList{"Go to Done"});
    // For G2, the value-based target shows Src's current value, and the loop adds its own line.
    EXPECT_EQ(byValue, (QStringList{"Go to value of action Src: Done", "Loop"}));
    EXPECT_EQ(panel->FindAction("G1")->GetImageIndex(), 8);
}

// ---- Hold ---------------------------------------------------------------------------------

TEST_F(HoldTest, HoldEndsTheRunAndTheNextEventStartsANewOne)
{
    load(AppBuilder()
             .screen("Main")
             .action("A", "Scripted")
             .action("H", "Holde")
             .action("B", "Scripted")
             .action("H2", "Holde"));
    // The run ends at the first hold, and B is never reached.
    EXPECT_EQ(kinds.executed(), QStringList{"A"});
    EXPECT_EQ(lastStop(), "H");
    EXPECT_FALSE(panel->FRunning);

    // A button's jump, say.
    panel->GotoAction("B");
    // Run picks up at the action GotoAction set, and runs on to the next hold.
    panel->Run();
    EXPECT_EQ(kinds.executed(), (QStringList{"A", "B"}));
    EXPECT_EQ(lastStop(), "H2");
}

TEST_F(HoldTest, HoldCountsNothingForTheLoopGuard)
{
    load(AppBuilder().screen("Main").action("H", "Holde"));
    IAction* hold = panel->FindAction("H");
    // 1500 calls, each returning 0, so a hold never builds up a count for the loop guard.
    for (int i = 0; i < 1500; ++i) EXPECT_EQ(hold->HitCounter(1), 0);
    EXPECT_EQ(hold->GetImageIndex(), 7);
}

TEST_F(HoldTest, HoldClosesTheProgressOverlay)
{
    load(AppBuilder().screen("Main").action("H", "Holde"));
    ProgressOverlay::ensure(panel.get());
    ASSERT_TRUE(ProgressOverlay::exists());
    // Called directly in the foreground, the hold returns faStop and frees the overlay.
    EXPECT_EQ(panel->FindAction("H")->Execute(false), faStop);
    EXPECT_FALSE(ProgressOverlay::exists());
}

TEST_F(HoldTest, HoldTakesTheFocusFromAnythingButATextEdit)
{
    load(AppBuilder().screen("Main").action("H", "Holde"));
    auto* edit = new QLineEdit(panel.get());
    auto* button = new QPushButton(panel.get());
    panel->show();
    IAction* hold = panel->FindAction("H");

    // A focused button loses the focus to nothing.
    button->setFocus();
    ASSERT_EQ(panel->focusWidget(), button);
    hold->Execute(false);
    EXPECT_EQ(panel->focusWidget(), nullptr);

    // A focused line edit keeps the focus through the hold.
    edit->setFocus();
    ASSERT_EQ(panel->focusWidget(), edit);
    hold->Execute(false);
    EXPECT_EQ(panel->focusWidget(), edit);
}
