/*
 * Tests the Comparison action on the FlowTest fixture. Each test builds an app, and load() runs it
 * from the start; lastStop() then names the action where the run stopped, and kinds.executed()
 * lists the Scripted actions that ran. The cases cover the two-value compare with its numeric and
 * text operators, values taken by name, the expression condition and switch mode (property 267
 * "1"). They also cover the call-stack result, the error handling settings and the debugger's
 * description.
 */
#include "FlowFixture.h"

#include "engine/ErrorLog.h"

#include <nlohmann/json.hpp>

using CompareTest = FlowTest;

namespace {

// C compares and jumps to "Yes" or "No"; "Skipped" stands right after it and must never run.
AppBuilder CompareApp(const QStringList& items)
{
    // Yes and No are Holde actions, so the run stops there and lastStop reports the outcome.
    AppBuilder app;
    app.screen("Main")
        .action("C", "Comparison", items)
        .action("Skipped", "Scripted")
        .action("Yes", "Holde")
        .action("No", "Holde");
    return app;
}

QStringList TwoStatic(const QString& v1, const QString& v2)
{
    // Two static values (properties 46 and 53) with Yes as the true target and No as the false
    // target. Callers append the operator flags.
    return {P(267, "0"), P(46, v1), P(53, v2), P(55, "Yes"), P(56, "No")};
}

struct CompareCase {
    // Decides which of the operator flags and fields are filled in, as shown in the loop below.
    const char* mode;  // "num", "text", "both" (numeric and text flags) or "none"
    const char* value1;
    const char* op;
    const char* value2;
    // Yes or No means the run stops at that action; any other text is the expected error after
    // "Error in action C\r\n".
    const char* outcome;  // "Yes", "No", or the error text shown
};

}  // namespace

TEST_F(CompareTest, TwoValueCompareByOperator)
{
    // Numbers accept a comma as the decimal mark ("1,0" equals "1.0"). Text allows only = and !=,
    // matched as prefixes, plus (size) forms that compare the length with a number. For example,
    // "abcd" >(size) "3" gives 4 > 3, so Yes.
    const CompareCase cases[] = {
        {"num", "1.0", "=", "1,0", "Yes"},
        {"num", "10", ">", "9", "Yes"},
        {"num", "9", ">", "10", "No"},
        {"num", "10", "<", "9", "No"},
        {"num", "-2", "<", "1.5", "Yes"},
        {"num", "1", "<>", "2", "Yes"},
        {"num", "2", "<>", "2.0", "No"},
        {"num", "2", ">=", "2", "Yes"},
        {"num", "1,9", ">=", "2", "No"},
        {"num", "3", "<=", "2", "No"},
        {"num", "2", "<=", "2", "Yes"},
        {"num", "1", "==", "1", "Unknown numeric operator =="},
        {"num", "1", "=>", "1", "Unknown numeric operator =>"},
        {"num", "1", "", "1", "Unknown numeric operator "},
        {"num", "abc", "=", "1", "Invalid number abc."},
        {"text", "10", "=", "9", "No"},
        {"text", "10", "=", "10.0", "No"},
        {"text", "abc", "=", "abc", "Yes"},
        {"text", "abc", "=", "ABC", "No"},
        {"text", "abc", "!=", "ABC", "Yes"},
        {"text", "abc", "!=", "abc", "No"},
        {"text", "abc", "!= anything after it", "abd", "Yes"},
        {"text", "abcd", "=(size)", "4", "Yes"},
        {"text", "abcd", "= (size)", "5", "No"},
        {"text", "abcd", "<>(size)", "4", "No"},
        {"text", "abcd", "<>(size)", "3", "Yes"},
        {"text", "abcd", ">=(size)", "4", "Yes"},
        {"text", "abcd", ">=(size)", "5", "No"},
        {"text", "abcd", "<=(size)", "3", "No"},
        {"text", "abcd", "<=(size)", "4", "Yes"},
        {"text", "abcd", ">(size)", "3", "Yes"},
        {"text", "abcd", ">(size)", "4", "No"},
        {"text", "abcd", "<(size)", "5", "Yes"},
        {"text", "abcd", "<(size)", "4", "No"},
        {"text", "", "=(size)", "0", "Yes"},
        {"text", "abcd", "<(size)", "x", "Invalid number x."},
        {"text", "abc", "<>", "ABC", "Unknown text operator <>"},
        {"text", "b", ">", "a", "Unknown text operator >"},
        {"text", "a", "<", "b", "Unknown text operator <"},
        {"text", "a", ">=", "a", "Unknown text operator >="},
        {"text", "a", "<=", "a", "Unknown text operator <="},
        {"text", "abc", "==", "abc", "Unknown text operator =="},
        {"text", "abc", "(size)", "3", "Unknown text operator (size)"},
        {"none", "abc", "=", "abc", "Unknown text operator "},
        {"both", "1.0", "=", "1", "Yes"},  // numeric wins over text
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString("%1 [%2] %3 [%4]").arg(c.mode, c.value1, c.op, c.value2).toStdString());
        const QString mode = c.mode;
        QStringList items = TwoStatic(c.value1, c.value2);
        // Numeric mode sets flag 48 and puts the operator in property 49.
        if (mode == "num" || mode == "both") items << P(48, "1") << P(49, c.op);
        // In "both" mode the text operator is "!=", while the case expects the numeric result.
        if (mode == "text" || mode == "both") items << P(50, "1") << P(51, mode == "both" ? "!=" : c.op);
        if (mode == "none") items << P(51, c.op);  // not read without the text flag

        panel = std::make_unique<TAppPanel>();
        messages.clear();
        kinds.clearExecuted();
        // Clearing the last stop keeps a stop left from the previous case from passing this one.
        Pelmora::LastStop = QString();
        load(CompareApp(items));

        // No outcome may fall through into Skipped, whether it succeeds or fails.
        EXPECT_TRUE(kinds.executed().isEmpty()) << "fell through to the next action";
        const QString outcome = c.outcome;
        if (outcome == "Yes" || outcome == "No") {
            EXPECT_EQ(lastStop(), outcome);
            EXPECT_EQ(messages.count(), 0) << messages.texts().join('\n').toStdString();
            // The result is stored as the text "true" or "false".
            EXPECT_EQ(action<TActionCompare>("C")->FCompareResult, outcome == "Yes" ? "true" : "false");
        } else {
            EXPECT_EQ(lastStop(), "C");
            ASSERT_EQ(messages.count(), 1);
            EXPECT_EQ(messages.last().title, "Error in action C");
            // The box text repeats the title, then gives the cause after CR LF.
            EXPECT_EQ(messages.last().text, "Error in action C\r\n" + outcome);
        }
    }
}

TEST_F(CompareTest, ValuesComeFromActionsAndVariablesByName)
{
    AppBuilder app;
    // Property 45 takes value 1 from the action named in 47, and 52 takes value 2 from the
    // variable named in 54. 12,5 > 10, so the run goes to Yes.
    app.variable("Limit", "10")
        .screen("Main")
        .action("Qty", "Scripted", {P(1, "12,5")})
        .action("C", "Comparison",
                {P(267, "0"), P(45, "1"), P(47, "Qty"), P(52, "1"), P(54, "Limit"), P(55, "Yes"), P(56, "No"),
                 P(48, "1"), P(49, ">")})
        .action("Yes", "Holde")
        .action("No", "Holde");
    load(app);
    EXPECT_EQ(lastStop(), "Yes");
    // The comparison asks for the value as itself.
    auto* qty = Scripted(*panel, "Qty");
    // Qty is asked for its value once, and the comparison is recorded as the asker.
    ASSERT_EQ(qty->Senders.size(), 1);
    EXPECT_EQ(qty->Senders.first(), panel->FindAction("C"));

    panel->SetActionValue("Limit", "13");
    // After Limit becomes 13, the run starts again at Qty; 12,5 > 13 is false, so it stops at No.
    panel->GotoAction("Qty");
    panel->Run();
    EXPECT_EQ(lastStop(), "No");
}

TEST_F(CompareTest, ExpressionAsCondition)
{
    // Property 167 turns on the expression in 168. A number is true unless it is zero: Qty - 12 is
    // 0, so No. An empty or unreadable Flag is an error, while "0" and "2" read as numbers.
    struct {
        const char* expression;
        const char* flag;  // value of the variable Flag
        const char* outcome;
    } cases[] = {
        {"Qty * 2 > 20", "", "Yes"},
        {"Qty * 2 < 20", "", "No"},
        {"Qty - 12", "", "No"},          // zero is false
        {"Qty - 11", "", "Yes"},         // any other number is true
        {"Flag", "true", "Yes"},         // a text reads as a Boolean
        {"Flag", "FALSE", "No"},
        {"Flag", "", "Could not convert variant of type (String) into type (Boolean)"},  // a text, not empty
        {"Flag", "0", "No"},
        {"Flag", "2", "Yes"},
        {"Flag", "maybe", "Could not convert variant of type (String) into type (Boolean)"},
        {"Missing > 1", "", "Can not find action Missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString("%1 with Flag=%2").arg(c.expression, c.flag).toStdString());
        AppBuilder app;
        app.variable("Qty", "12")
            .variable("Flag", c.flag)
            .screen("Main")
            .action("C", "Comparison", {P(267, "0"), P(167, "1"), P(168, c.expression), P(55, "Yes"), P(56, "No")})
            .action("Yes", "Holde")
            .action("No", "Holde");
        panel = std::make_unique<TAppPanel>();
        messages.clear();
        Pelmora::LastStop = QString();
        load(app);

        const QString outcome = c.outcome;
        if (outcome == "Yes" || outcome == "No") {
            EXPECT_EQ(lastStop(), outcome);
            EXPECT_EQ(messages.count(), 0) << messages.texts().join('\n').toStdString();
        } else {
            EXPECT_EQ(lastStop(), "C");
            ASSERT_EQ(messages.count(), 1);
            EXPECT_EQ(messages.last().text, "Error in action C\r\n" + outcome);
        }
    }
}

TEST_F(CompareTest, ExpressionReplacesTheTwoValues)
{
    // The two values would be unequal texts; the expression decides.
    load(CompareApp({P(267, "0"), P(167, "1"), P(168, "1 = 1"), P(46, "a"), P(53, "b"), P(50, "1"), P(51, "="),
                     P(55, "Yes"), P(56, "No")}));
    EXPECT_EQ(lastStop(), "Yes");
}

namespace {

// Src supplies the value switched on, 266 lists the cases and 56 is the Else target. The action
// named "y=GoB" exists to show that a target may itself contain "=".
AppBuilder SwitchApp(const QString& value, const QString& cases)
{
    AppBuilder app;
    app.screen("Main")
        .action("Src", "Scripted", {P(1, value)})
        .action("S", "Comparison", {P(267, "1"), P(47, "Src"), P(266, cases), P(56, "Else")})
        .action("Skipped", "Scripted")
        .action("GoA", "Holde")
        .action("GoA2", "Holde")
        .action("GoB", "Holde")
        .action("Bare", "Holde")
        .action("y=GoB", "Holde")
        .action("Else", "Holde");
    return app;
}

}  // namespace

TEST_F(CompareTest, SwitchJumpsToTheFirstMatchingCaseOrElse)
{
    const struct {
        const char* value;
        const char* cases;
        const char* target;
    } cases[] = {
        {"B", "A=GoA;B=GoB", "GoB"},
        {"A", "A=GoA;B=GoB;A=GoA2", "GoA"},     // the first listed wins
        {"a", "A=GoA;B=GoB", "Else"},           // case-sensitive
        {"C", "A=GoA;B=GoB", "Else"},           // no match
        {"x=y", "x=y=GoB", "Else"},             // the case value ends at the first "="
        {"x", "x=y=GoB;x=GoA", "y=GoB"},        // ... and the target is the rest
        {"", "A=GoA;Bare", "Bare"},             // an item without "=" has an empty case value
        {"", "", "Else"},                       // an empty list is no case
        {"", "A=GoA;", "Else"},                 // nor is what follows a trailing ";"
        {"", "A=GoA;;B=GoB", "Else"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString("value [%1] cases [%2]").arg(c.value, c.cases).toStdString());
        panel = std::make_unique<TAppPanel>();
        messages.clear();
        kinds.clearExecuted();
        Pelmora::LastStop = QString();
        load(SwitchApp(c.value, c.cases));
        EXPECT_EQ(lastStop(), c.target);
        EXPECT_EQ(messages.count(), 0) << messages.texts().join('\n').toStdString();
        // Only Src runs: a switch jumps and never falls through into Skipped.
        EXPECT_EQ(kinds.executed(), QStringList{"Src"});
        // In switch mode the stored result is the value switched on itself.
        EXPECT_EQ(action<TActionCompare>("S")->FCompareResult, c.value);
    }
}

TEST_F(CompareTest, ResultGoesIntoTheCallStackEntry)
{
    load(SwitchApp("B", "A=GoA;B=GoB"));
    // ordered_json keeps insertion order, so the dump checks that "result" is appended after
    // "name".
    nlohmann::ordered_json entry{{"name", "S"}};
    action<TActionCompare>("S")->AddCallStack(entry);
    EXPECT_EQ(entry.dump(), R"({"name":"S","result":"B"})");

    panel = std::make_unique<TAppPanel>();
    load(CompareApp(TwoStatic("1", "1") << P(48, "1") << P(49, "=")));
    nlohmann::ordered_json compareEntry{{"name", "C"}};
    action<TActionCompare>("C")->AddCallStack(compareEntry);
    // In compare mode the entry records "true" or "false".
    EXPECT_EQ(compareEntry.dump(), R"({"name":"C","result":"true"})");
}

// ---- The error block ----------------------------------------------------------------------

TEST_F(CompareTest, FailureIsLoggedShownAndStopsTheRunByDefault)
{
    // <> is not a text operator, so the compare fails with a shown error.
    load(CompareApp(TwoStatic("abc", "ABC") << P(50, "1") << P(51, "<>")));
    EXPECT_EQ(lastStop(), "C");
    EXPECT_FALSE(panel->FRunning);
    EXPECT_TRUE(kinds.executed().isEmpty());
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages.last().kind, TCaptureKind::ckError);
    EXPECT_EQ(messages.last().title, "Error in action C");
    EXPECT_EQ(messages.last().text, "Error in action C\r\nUnknown text operator <>");
    // LastError ends with the action and cause joined by " - ", and its start is not checked.
    EXPECT_TRUE(value("LastError").endsWith(": Error in action C - Unknown text operator <>")) << value("LastError").toStdString();
    // A compare that never succeeded leaves the result empty.
    EXPECT_TRUE(action<TActionCompare>("C")->FCompareResult.isEmpty());
}

TEST_F(CompareTest, IgnoredFailureIsLoggedButNotShown)
{
    // Property 217 set to "1" keeps the box from showing, while the error still reaches LastError.
    load(CompareApp(TwoStatic("abc", "1") << P(48, "1") << P(49, "=") << P(217, "1")));
    EXPECT_EQ(lastStop(), "C");
    EXPECT_EQ(messages.count(), 0);
    EXPECT_TRUE(value("LastError").endsWith(": Error in action C - Invalid number abc.")) << value("LastError").toStdString();
}

TEST_F(CompareTest, WithoutStopOnErrorTheRunGoesOnAtTheErrorTarget)
{
    // Property 253 set to "0" turns off stop-on-error, and 241 names the error target. The missing
    // action Nope makes the switch fail, so the run resumes at Recover and stops at Done.
    AppBuilder app = CompareApp({P(267, "1"), P(47, "Nope"), P(266, "A=Yes"), P(56, "No"), P(253, "0"), P(241, "Recover")});
    app.action("Recover", "Scripted").action("Done", "Holde");
    load(app);
    EXPECT_EQ(kinds.executed(), QStringList{"Recover"});
    EXPECT_EQ(lastStop(), "Done");
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages.last().text, "Error in action C\r\nCan not find action Nope");
    EXPECT_TRUE(value("LastError").endsWith(": Error in action C - Can not find action Nope"));
}

TEST_F(CompareTest, FailureKeepsThePreviousResult)
{
    load(AppBuilder()
             .variable("Op", "=")
             .screen("Main")
             .action("C", "Comparison", TwoStatic("a", "a") << P(50, "1") << P(51, "=") << P(253, "0") << P(241, "Err"))
             .action("Yes", "Holde")
             .action("No", "Holde")
             .action("Err", "Holde"));
    auto* compare = action<TActionCompare>("C");
    // The first run compares "a" = "a", which is true.
    EXPECT_EQ(compare->FCompareResult, "true");
    // An unknown operator makes the next run fail, and the run then goes to Err.
    compare->FTextOperator = "<>";
    panel->GotoAction("C");
    panel->Run();
    EXPECT_EQ(lastStop(), "Err");
    // A failed run leaves the last successful result in place.
    EXPECT_EQ(compare->FCompareResult, "true");
}

// ---- The debugger's description ------------------------------------------------------------

TEST_F(CompareTest, DebugDescriptionOfEachMode)
{
    AppBuilder app;
    app.variable("Qty", "12")
        .screen("Main")
        .action("Src", "Scripted", {P(1, "B")})
        .action("Done", "Holde")
        .action("S", "Comparison", {P(267, "1"), P(47, "Src"), P(266, "A=GoA;B=GoB;"), P(56, "Else")})
        .action("E", "Comparison", {P(267, "0"), P(167, "1"), P(168, "Qty > 10"), P(55, "T"), P(56, "F")})
        .action("V", "Comparison",
                {P(267, "0"), P(45, "1"), P(47, "Src"), P(53, "7"), P(48, "1"), P(49, ">="), P(55, "T"), P(56, "F")})
        .action("W", "Comparison", {P(267, "0"), P(46, "x"), P(52, "1"), P(54, "Qty"), P(50, "1"), P(51, "!="),
                                    P(55, "T"), P(56, "F")});
    load(app);
    const auto info = [&](const QString& name) {
        QStringList sl;
        panel->FindAction(name)->GetDebuginfo(sl);
        return sl;
    };
    // The trailing ";" in the case list adds no case line to the description.
    EXPECT_EQ(info("S"), (QStringList{"Switch on value from action Src: B", "Case A goto GoA", "Case B goto GoB",
                                      "Else goto Else"}));
    // The expression's result is shown in upper case.
    EXPECT_EQ(info("E"), (QStringList{"Expression: Qty > 10", "Result: TRUE", "If true go to T", "If false go to F"}));
    EXPECT_EQ(info("V"), (QStringList{"Value1 is value from action Src: B", "Value2 is static value: 7",
                                      "Numeric compare with operator >=", "If true go to T", "If false go to F"}));
    EXPECT_EQ(info("W"), (QStringList{"Value1 is static value: x", "Value2 is value from action Qty: 12",
                                      "Text compare with operator !=", "If true go to T", "If false go to F"}));
    // Switch mode reports image index 9.
    EXPECT_EQ(panel->FindAction("S")->GetImageIndex(), 9);
}
