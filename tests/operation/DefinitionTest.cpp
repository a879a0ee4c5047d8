/*
 * Checks how an operation action settles its FOperation value from the items it is loaded with,
 * and how an unrecognised definition is reported while the run still reaches the hold after it. It
 * also checks where a result is sent, how a scan value and a clear notification reach the action's
 * value, and which debugger lines each kind writes. Every test goes through the fixture's load,
 * which builds a fresh panel, so no state carries from one case to the next.
 */
#include "OperationFixture.h"

using DefinitionTest = OperationTest;

TEST_F(DefinitionTest, NumberOlderNameAndFlagPrecedence)
{
    struct Case {
        QStringList items;
        int expected;
    };
    // Each case pairs a list of items with the FOperation the action must end with. For example,
    // the items holding only the text "Hide" must give 20 and those holding only "TextColor" must
    // give 24, while the cases with several items test which of them decides.
    const Case cases[] = {
        {{P(269, "2"), P(144, "Show"), P(38, "1")}, 2},
        {{P(144, "Hide")}, 20},
        {{P(144, "TextColor")}, 24},
        {{P(144, "SetVariables")}, 33},
        {{P(144, "Nothing"), P(33, "1")}, 2},
        {{P(38, "1"), P(33, "1")}, 1},
        {{P(33, "0"), P(234, "1"), P(37, "1")}, 99},
        {{P(37, "1")}, 0},
        {{P(269, "-1"), P(256, "1")}, 16},
    };
    for (const Case& c : cases) {
        // The joined items label a failing case, so the output shows which one it was.
        SCOPED_TRACE(c.items.join('|').toStdString());
        load(opApp(c.items));
        ASSERT_NE(op(), nullptr);
        EXPECT_EQ(op()->FOperation, c.expected);
        EXPECT_FALSE(messages.texts().join('\n').contains("Unknown operation\n"));
    }
}

TEST_F(DefinitionTest, UnknownOperationReportedAtLoadAndRunGoesOn)
{
    // An unrecognised text, the text "Nothing" on its own and no items at all must each leave
    // FOperation at -1.
    for (const QStringList& items : {QStringList{P(144, "Blink")}, QStringList{P(144, "Nothing")}, QStringList{}}) {
        SCOPED_TRACE(items.join('|').toStdString());
        load(opApp(items));
        EXPECT_EQ(op()->FOperation, -1);
        // Exactly one error is raised per load, and a last stop of "Done" shows the run went on
        // past Op to the hold after the report.
        ASSERT_EQ(messages.count(TCaptureKind::ckError), 1);
        EXPECT_TRUE(messages.last().text.startsWith("Error in action Op"));
        EXPECT_TRUE(messages.last().text.endsWith("\nUnknown operation"));
        EXPECT_EQ(lastStop(), "Done");
    }
}

TEST_F(DefinitionTest, ResultRouting)
{
    // No target: neither the action's own value nor any variable changes.
    load(opApp({P(269, "0"), P(31, "x")}));
    // Execute(false) is called straight after the load, so the preset FValue shows that a result
    // with no target leaves the action's value alone while FResult still holds it.
    op()->FValue = "before";
    op()->Execute(false);
    EXPECT_EQ(op()->FValue, "before");
    EXPECT_EQ(op()->FResult, "x");
    EXPECT_EQ(value("R"), "");

    // The action's own name: only its value.
    load(opApp({P(269, "0"), P(31, "self"), P(29, "Op")}));
    EXPECT_EQ(value("Op"), "self");
    EXPECT_EQ(value("R"), "");

    // Another name: both.
    load(opApp({P(269, "0"), P(31, "both"), P(29, "R")}));
    EXPECT_EQ(value("Op"), "both");
    EXPECT_EQ(value("R"), "both");

    // In a background run the write reaches the variable as well.
    load(opApp({P(269, "0"), P(31, "bg"), P(29, "R")}));
    panel->SetActionValue("R", "");
    // RunInBackground returns an empty string when the run raises no error, and R is cleared first
    // so that only the background write can set it.
    EXPECT_EQ(RunInBackground(*panel, "Main"), "");
    EXPECT_EQ(value("R"), "bg");
}

TEST_F(DefinitionTest, ScanValueAndClearNotification)
{
    load(opApp({P(269, "16"), P(29, "R")}));
    // A value set under the name SCAN goes to the target R, while one set under an empty name goes
    // to the action itself.
    op()->SetValue("SCAN", "4006381333931");
    EXPECT_EQ(value("R"), "4006381333931");
    op()->SetValue("", "own");
    EXPECT_EQ(value("Op"), "own");
    // A clear notification for "all" leaves the value, and only the one naming "op" empties it.
    op()->Notify(ntClear, "all");
    EXPECT_EQ(value("Op"), "own");
    op()->Notify(ntClear, "op");
    EXPECT_EQ(value("Op"), "");
}

TEST_F(DefinitionTest, DebuggerLines)
{
    struct Case {
        QStringList items;
        QStringList lines;
    };
    // In the first case opApp's second argument gives A the value "4", so Value1 reads 4 from
    // action A, the static Value2 is 3 and the result line shows 7.
    const Case cases[] = {
        {{P(269, "2"), P(34, "+"), P(30, "1"), P(32, "A"), P(43, "3"), P(29, "R")},
         {"Operation math +", "Value1 from action A: 4", "Value2 from static value: 3", "Result: 7", "Send to: R"}},
        {{P(269, "3"), P(36, "Delete"), P(31, "abc"), P(40, "2"), P(41, "3")},
         {"Operation text Delete", "Text from static value: abc", "From begining 2", "Result: ", "Send to: "}},
        {{P(269, "4"), P(31, "abc"), P(40, "1"), P(41, "2"), P(115, "1")},
         {"Operation text copy from 1 to 2 from the end", "Text1 from static value: abc", "Result: ", "Send to: "}},
        {{P(144, "Hide"), P(143, "X;Y")}, {"Hide", "  X", "  Y", "Result: ", "Send to: "}},
        {{P(269, "9"), P(168, "1+1")}, {"Expression: 1+1", "Result: ", "Send to: "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.items.join('|').toStdString());
        // Every case loads A as "4", though only the first case reads it.
        load(opApp(c.items, "4"));
        QStringList lines;
        op()->GetDebuginfo(lines);
        EXPECT_EQ(lines, c.lines);
    }
}
