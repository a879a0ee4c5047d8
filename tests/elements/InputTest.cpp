/*
 * Tests the input element TActionInput through the ElementsTest fixture: validation messages,
 * reading and writing values per editor kind, stopping a form-screen run at an input and going on
 * after Enter, change and mismatch jumps, auto-next, swallowed keys, password masking, debug lines
 * and colours. Some tests build a bare TActionInput with Init and call it directly. Others load an
 * app with AppBuilder, so the panel runs the actions and the fixture's kinds recorder lists which
 * scripted actions executed. SetUp makes "Stop" end each run, and single() builds the common
 * one-input form.
 */
#include "ElementsFixture.h"

#include <QCalendarWidget>
#include <QPushButton>

#include "engine/PelmoraControls.h"

namespace {

// Turns a rectangle into position items, with codes 1, 2, 4 and 3 carrying x, y, width and height;
// DebugLines shows at(1, 2, 30, 40) reported as "Position x 1 y 2 w 30 h 40", so width precedes
// height here.
QStringList at(int x, int y, int w, int h)
{
    return {P(1, QString::number(x)), P(2, QString::number(y)), P(4, QString::number(w)), P(3, QString::number(h))};
}

}  // namespace

class InputTest : public ElementsTest {
protected:
    void SetUp() override
    {
        ElementsTest::SetUp();
        // Stop returns faStop so every loaded run ends at that action; the executed() lists in the
        // tests below rely on the run not going past it.
        kinds.on("Stop", [](TScriptedAction&) { return faStop; });
    }

    // A lone input on a form screen, the run stopped at it.
    TActionInput* single(const QStringList& items)
    {
        // Next and Stop follow the input so that a run going on after the input shows up as
        // {"Next", "Stop"}; loading leaves the run waiting at I, so executed() stays empty until
        // Enter.
        load(AppBuilder()
                 .screen("S", {P(130, "1")})
                 .action("I", "Barcode Textbox", at(0, 0, 100, 20) + items)
                 .action("Next", "Scripted")
                 .action("Stop", "Scripted"));
        return input("I");
    }
};

// Every validation text, with the conditions that lead to it.
TEST_F(InputTest, ValidationTexts)
{
    // Each case gives the Init items, the edit's text and the expected message, where an empty
    // message means the text passes. For example, P(13, "3") alone lets "ab" pass, but with P(116,
    // "1") and P(12, "9") added the same text fails with "Insert at least 3 characters."; P(116,
    // "1") without P(12) rejects "x" against a limit of 0.
    const struct {
        QStringList items;
        QString text;
        QString expected;
    } cases[] = {
        {{P(10, "1"), P(13, "1")}, "12,5", ""},
        {{P(10, "1"), P(13, "1")}, "12.5", ""},
        {{P(10, "1"), P(13, "1")}, "12a", "Insert number."},
        {{P(10, "1")}, "12a", ""},
        {{P(137, "NumbersOnly"), P(13, "1")}, "12.5", "Insert number."},
        {{P(137, "NumbersOnly"), P(13, "1")}, "125", ""},
        {{P(11, "1")}, "abc1", "No numbers allowed."},
        {{P(11, "1")}, "abc", ""},
        {{P(13, "3")}, "ab", ""},
        {{P(13, "3"), P(116, "1"), P(12, "9")}, "ab", "Insert at least 3 characters."},
        {{P(116, "1")}, "x", "You can only insert 0 characters."},
        {{P(116, "1"), P(12, "9"), P(14, "AB")}, "XAB1", "Must start with AB."},
        {{P(116, "1"), P(12, "9"), P(14, "AB"), P(15, "Z")}, "AB1", "Must end with Z."},
        {{P(116, "1"), P(12, "9"), P(14, "AB"), P(15, "Z")}, "AB1Z", ""},
        {{P(13, "1")}, "   ", "Insert something."},
        {{P(13, "1")}, "", "Insert something."},
    };
    for (const auto& c : cases) {
        TActionInput in;
        // The input is used detached, with no screen, so only Init and Validate take part.
        in.Screen = nullptr;
        in.Init(at(0, 0, 100, 20) + c.items);
        in.Edit()->setText(c.text);
        // The streamed items and text name the failing case in the test output.
        EXPECT_EQ(in.Validate(), c.expected) << c.items.join('|').toStdString() << " / " << c.text.toStdString();
    }
}

TEST_F(InputTest, DropDownNeedsAValueOnlyWithAMinimum)
{
    // With P(13, "1") an empty drop-down fails until SetValue picks the key "k1"; without P(13) an
    // empty drop-down passes.
    TActionInput required;
    required.Init(at(0, 0, 100, 20) + QStringList{P(137, "DropDown"), P(13, "1")});
    EXPECT_EQ(required.Validate(), "Insert something.");
    required.SetValue("", "k1");
    EXPECT_EQ(required.Validate(), "");
    TActionInput optional;
    optional.Init(at(0, 0, 100, 20) + QStringList{P(137, "DropDown")});
    EXPECT_EQ(optional.Validate(), "");
}

TEST_F(InputTest, PrefixAndPostfixCutting)
{
    TActionInput in;
    // P(16, "2") and P(17, "1") cut two characters from the front and one from the end: "AB1234C"
    // has 7 characters, 7 - 2 - 1 = 4 remain, giving "1234". "AB" is shorter than the three cut
    // characters and yields an empty value rather than an error.
    in.Init(at(0, 0, 100, 20) + QStringList{P(16, "2"), P(17, "1")});
    in.Edit()->setText("AB1234C");
    EXPECT_EQ(in.GetValue("", nullptr), "1234");
    in.Edit()->setText("AB");
    EXPECT_EQ(in.GetValue("", nullptr), "");
}

TEST_F(InputTest, NumberValueKeepsItsOldValueAfterAFailedTest)
{
    TActionInput in;
    in.Init(at(0, 0, 100, 20) + QStringList{P(10, "1"), P(13, "1")});
    in.Edit()->setText("7");
    EXPECT_EQ(in.GetValue("", nullptr), "7");
    // "7x" fails the number check, so GetValue keeps returning the last value that passed, "7".
    in.Edit()->setText("7x");
    EXPECT_EQ(in.GetValue("", nullptr), "7");
}

// SetValue puts the value into the kind's editor; check boxes take only "1".
TEST_F(InputTest, SetValueByKind)
{
    load(AppBuilder()
             .screen("S", {P(130, "1")})
             .action("Check", "Barcode Textbox", at(0, 0, 20, 20) + QStringList{P(137, "Check")})
             .action("Date", "Barcode Textbox", at(0, 0, 100, 20) + QStringList{P(137, "Date")})
             .action("Time", "Barcode Textbox", at(0, 0, 100, 20) + QStringList{P(137, "Time")})
             .action("Cal", "Barcode Textbox", at(0, 0, 200, 200) + QStringList{P(137, "Calendar")})
             .action("Memo", "Barcode Textbox", at(0, 0, 100, 60) + QStringList{P(145, "1")})
             .action("Text", "Barcode Textbox", at(0, 0, 100, 20))
             .action("Stop", "Scripted"));
    // A check box is checked only by "1"; "yes" unchecks it and stores "0" in FValue.
    panel->SetActionValue("Check", "1");
    EXPECT_TRUE(input("Check")->CheckBox()->IsChecked());
    EXPECT_EQ(panel->GetActionValue("Check", false), "1");
    panel->SetActionValue("Check", "yes");
    EXPECT_FALSE(input("Check")->CheckBox()->IsChecked());
    EXPECT_EQ(input("Check")->FValue, "0");

    // Dates are taken in year-month-day form; another form such as "29.02.2024" throws
    // EConvertError.
    panel->SetActionValue("Date", "2024-02-29");
    EXPECT_EQ(input("Date")->Edit()->text(), "2024-02-29");
    EXPECT_EQ(panel->GetActionValue("Date", false), "2024-02-29");
    EXPECT_THROW(panel->SetActionValue("Date", "29.02.2024"), EConvertError);

    // A time given with seconds is shown without them, "09:30:00" becoming "09:30"; text that is
    // no time throws.
    panel->SetActionValue("Time", "09:30:00");
    EXPECT_EQ(input("Time")->Edit()->text(), "09:30");
    EXPECT_THROW(panel->SetActionValue("Time", "late"), EConvertError);

    panel->SetActionValue("Cal", "2023-12-01");
    EXPECT_EQ(input("Cal")->FCalendar->selectedDate(), QDate(2023, 12, 1));
    EXPECT_EQ(panel->GetActionValue("Cal", false), "2023-12-01");

    // The multi-line editor keeps the line break in the value it returns.
    panel->SetActionValue("Memo", "two\nlines");
    EXPECT_EQ(panel->GetActionValue("Memo", false), "two\nlines");
    panel->SetActionValue("Text", "abc");
    EXPECT_EQ(input("Text")->Edit()->text(), "abc");

    // Clearing the screen empties the text and date editors and sets the check box's FValue back
    // to "0".
    panel->Notify(ntClear, "", input("Text")->GetScreen());
    EXPECT_EQ(panel->GetActionValue("Text", false), "");
    EXPECT_EQ(input("Date")->Edit()->text(), "");
    EXPECT_EQ(input("Check")->FValue, "0");
    // None of this was the user's: no run started.
    EXPECT_TRUE(kinds.executed().isEmpty() || kinds.executed() == QStringList{"Stop"});
}

TEST_F(InputTest, GetValueReadsTheEditBeforeEnter)
{
    // GetActionValue reads the editor's current text even though Enter has not confirmed it yet.
    TActionInput* in = single({});
    type(in->Edit(), "ab");
    EXPECT_EQ(panel->GetActionValue("I", false), "ab");
}

// On a form screen the run stops at a text input; Enter validates and goes on.
TEST_F(InputTest, EnterContinuesWithTheNextAction)
{
    // The minimum is 2, so the first Enter with "a" fails validation and nothing runs; after "ab"
    // the second Enter runs Next and Stop, and the keyboard is hidden at least once.
    TActionInput* in = single({P(13, "2"), P(116, "1"), P(12, "9")});
    EXPECT_TRUE(kinds.executed().isEmpty());
    EXPECT_TRUE(in->Edit()->hasFocus());
    type(in->Edit(), "a");
    enter(in->Edit());
    EXPECT_TRUE(kinds.executed().isEmpty());
    type(in->Edit(), "b");
    enter(in->Edit());
    EXPECT_EQ(kinds.executed(), (QStringList{"Next", "Stop"}));
    EXPECT_GE(host.hideKeyboard, 1);
}

TEST_F(InputTest, MismatchJump)
{
    // P(11, "1") rejects digits, so "a1" fails; with P(117, "1") and target P(118, "Bad") the run
    // goes to Bad instead of Next, and as Bad is the last action the list holds only "Bad".
    load(AppBuilder()
             .screen("S", {P(130, "1")})
             .action("I", "Barcode Textbox", at(0, 0, 100, 20) + QStringList{P(11, "1"), P(117, "1"), P(118, "Bad")})
             .action("Next", "Scripted")
             .action("Stop", "Scripted")
             .action("Bad", "Scripted"));
    type(input("I")->Edit(), "a1");
    enter(input("I")->Edit());
    EXPECT_EQ(kinds.executed(), (QStringList{"Bad"}));
}

// Typing jumps to the change target; the run coming back to the input stops there once
// without clearing.
TEST_F(InputTest, ChangeJumpAndItsReturn)
{
    load(AppBuilder()
             .screen("S", {P(130, "1")})
             .action("I", "Barcode Textbox", at(0, 0, 100, 20) + QStringList{P(164, "1"), P(165, "Changed"), P(70, "1")})
             .action("Next", "Scripted")
             .action("Stop", "Scripted")
             .action("Changed", "Scripted")
             .action("Back", "Scripted"));
    // Back jumps to the input and continues, which is what brings the run back to I.
    kinds.on("Back", [this](TScriptedAction&) {
        panel->GotoAction("I");
        return faContinue;
    });
    type(input("I")->Edit(), "x");
    EXPECT_EQ(kinds.executed(), (QStringList{"Changed", "Back"}));
    EXPECT_EQ(input("I")->FExecutingOnChange, 0);
    EXPECT_EQ(input("I")->Edit()->text(), "x");

    // Program changes jump nowhere.
    kinds.clearExecuted();
    // A value written by the program does not count as a change and starts no jump.
    panel->SetActionValue("I", "set");
    EXPECT_TRUE(kinds.executed().isEmpty());
}

// A change made while a run goes on is queued, taken when the run stops.
TEST_F(InputTest, ChangeDuringARunIsQueued)
{
    load(AppBuilder()
             .screen("S", {P(130, "1")})
             .action("I", "Barcode Textbox", at(0, 0, 100, 20) + QStringList{P(164, "1"), P(165, "Changed")})
             .action("Typing", "Scripted")
             .action("Stop", "Scripted")
             .action("Changed", "Scripted")
             .action("Stop2", "Scripted"));
    // Stop2 ends the run that the queued change starts at Changed, so Changed and Stop2 appear
    // after the first Stop.
    kinds.on("Stop2", [](TScriptedAction&) { return faStop; });
    kinds.on("Typing", [this](TScriptedAction&) {
        // The on-screen keyboard writes into the edit while the run goes on.
        input("I")->Edit()->insert("k");
        return faNext;
    });
    // The run starts at Typing, past the input, so the insert happens while the run is going on.
    panel->GotoAction("Typing");
    panel->Run();
    EXPECT_EQ(kinds.executed(), (QStringList{"Typing", "Stop", "Changed", "Stop2"}));
}

TEST_F(InputTest, AutoNextAtTheMaximumLength)
{
    // With P(264, "1") and maximum 5, four characters run nothing; the fifth reaches the maximum
    // and runs Next and Stop without Enter.
    TActionInput* in = single({P(264, "1"), P(12, "5")});
    type(in->Edit(), "abcd");
    EXPECT_TRUE(kinds.executed().isEmpty());
    type(in->Edit(), "e");
    EXPECT_EQ(kinds.executed(), (QStringList{"Next", "Stop"}));
}

// A value set by an action during the run never starts a second run.
TEST_F(InputTest, AutoNextNeverStartsASecondRun)
{
    kinds.on("Setter", [this](TScriptedAction&) {
        panel->SetActionValue("I", "abc");
        return faNext;
    });
    load(AppBuilder()
             .screen("S", {P(130, "1")})
             .action("I", "Barcode Textbox", at(0, 0, 100, 20) + QStringList{P(264, "1"), P(12, "3"), P(300, "1"), P(250, "1")})
             .action("Setter", "Scripted")
             .action("Stop", "Scripted")
             .action("After", "Scripted"));
    EXPECT_EQ(kinds.executed(), (QStringList{"Setter", "Stop"}));
    EXPECT_EQ(panel->GetActionValue("I", false), "abc");
}

TEST_F(InputTest, KeysAreSwallowedWhileARunGoesOn)
{
    load(AppBuilder()
             .screen("S", {P(130, "1")})
             .action("I", "Barcode Textbox", at(0, 0, 100, 20))
             .action("Wait", "Scripted")
             .action("Stop", "Scripted"));
    // faWait keeps the run going, which is what FRunning confirms before the keys are typed.
    kinds.on("Wait", [](TScriptedAction&) { return faWait; });
    panel->GotoAction("Wait");
    panel->Run();
    ASSERT_TRUE(panel->FRunning);
    // The typed keys and Enter are dropped: the text stays empty and nothing after Wait executes.
    type(input("I")->Edit(), "abc");
    enter(input("I")->Edit());
    EXPECT_EQ(input("I")->Edit()->text(), "");
    EXPECT_EQ(kinds.executed(), (QStringList{"Wait"}));
}

// Read-only inputs with skip, hidden and disabled inputs let the run pass.
TEST_F(InputTest, InputsTheRunPasses)
{
    // A hides Hidden and disables Off before the run reaches them; registered before load, since
    // load starts the run.
    kinds.on("A", [this](TScriptedAction&) {
        input("Hidden")->Notify(ntHide, "");
        input("Off")->Notify(ntDisable, "");
        return faNext;
    });
    load(AppBuilder()
             .screen("S", {P(130, "1")})
             .action("RO", "Barcode Textbox", at(0, 0, 100, 20) + QStringList{P(250, "1"), P(300, "1")})
             .action("Check", "Barcode Textbox", at(0, 0, 20, 20) + QStringList{P(137, "Check")})
             .action("Sig", "Barcode Textbox", at(0, 0, 100, 60) + QStringList{P(137, "Signature")})
             .action("Toggle", "Barcode Textbox", at(0, 0, 40, 20) + QStringList{P(137, "Toggle")})
             .action("A", "Scripted")
             .action("Hidden", "Barcode Textbox", at(0, 0, 100, 20))
             .action("Off", "Barcode Textbox", at(0, 0, 100, 20))
             .action("B", "Scripted")
             .action("Stop", "Scripted"));
    // The list shows that none of RO, Check, Sig, Toggle, Hidden or Off stopped the run.
    EXPECT_EQ(kinds.executed(), (QStringList{"A", "B", "Stop"}));
}

// On a normal screen the editor is enabled only while the run waits at it.
TEST_F(InputTest, NormalScreenEnablesTheEditorOnlyAtItsTurn)
{
    // The screen has no P(130) item, unlike the form screens above; P(123, "1") adds the inside
    // button checked below.
    load(AppBuilder()
             .screen("S")
             .action("I", "Barcode Textbox", at(0, 0, 100, 20) + QStringList{P(123, "1")})
             .action("Next", "Scripted")
             .action("Stop", "Scripted"));
    TActionInput* in = input("I");
    EXPECT_TRUE(in->Edit()->isEnabled());
    EXPECT_TRUE(in->InsideButton()->isEnabled());
    type(in->Edit(), "abc");
    enter(in->Edit());
    // After Enter the run has moved past I, so the editor and its button are disabled again.
    EXPECT_FALSE(in->Edit()->isEnabled());
    EXPECT_FALSE(in->InsideButton()->isEnabled());
    EXPECT_EQ(kinds.executed(), (QStringList{"Next", "Stop"}));
}

TEST_F(InputTest, ScanInputHandsTheTextOverBeforeFinishing)
{
    QStringList events;
    // The scan handler must receive the text before Next runs, which the order of events shows.
    ElementServices().SetScannedBarcode = [&](const QString& code) { events << "scan " + code; };
    kinds.on("Next", [&](TScriptedAction&) {
        events << "next";
        return faNext;
    });
    TActionInput* in = single({P(123, "1")});
    type(in->Edit(), "4711");
    enter(in->Edit());
    EXPECT_EQ(events, (QStringList{"scan 4711", "next"}));
}

// A failing handler is reported with the element's name and never reaches Qt.
TEST_F(InputTest, ExceptionsInHandlersAreReported)
{
    // The throwing scan handler stops handling the Enter: the message joins "Error in action I",
    // CRLF and the exception text, and Next never runs.
    ElementServices().SetScannedBarcode = [](const QString&) { throw std::runtime_error("no scanner"); };
    TActionInput* in = single({P(123, "1")});
    type(in->Edit(), "1");
    enter(in->Edit());
    EXPECT_EQ(messages.last().text, "Error in action I\r\nno scanner");
    EXPECT_TRUE(kinds.executed().isEmpty());
}

TEST_F(InputTest, PasswordValueIsMaskedInReportsAndTheDebugger)
{
    // P(124, "1") switches the editor to password echo; GetActionValue still returns the clear
    // text, while the call stack and debug lines show six asterisks.
    TActionInput* in = single({P(124, "1")});
    type(in->Edit(), "secret");
    EXPECT_EQ(in->Edit()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(panel->GetActionValue("I", false), "secret");
    nlohmann::ordered_json item;
    in->AddCallStack(item);
    EXPECT_EQ(item["value"], "******");
    QStringList info;
    in->GetDebuginfo(info);
    EXPECT_FALSE(info.join('\n').contains("secret"));
    EXPECT_TRUE(info.contains("Value is ******"));

    // Written by name, the value does not reach the debugger's log in clear either.
    struct LogHost : IMainHost {
        QStringList lines;
        void DebugLog(const QString&, const QString& text) override { lines << text; }
    } logHost;
    SetMainHost(&logHost);
    panel->SetActionValue("I", "hunter2");
    SetMainHost(&host);
    EXPECT_EQ(logHost.lines, QStringList{"I to ******"});

    // Without P(124) the call stack shows the value in clear.
    TActionInput plain;
    plain.Init(at(0, 0, 100, 20));
    plain.SetValue("", "open");
    nlohmann::ordered_json plainItem;
    plain.AddCallStack(plainItem);
    EXPECT_EQ(plainItem["value"], "open");
}

TEST_F(InputTest, DebugLines)
{
    TActionInput radio;
    // P(137, "Check") with group P(155, "2") is reported as a radio input in group 2; the bare
    // input is never shown, hence "Not visible".
    radio.Init(at(1, 2, 30, 40) + QStringList{P(137, "Check"), P(155, "2")});
    QStringList info;
    radio.GetDebuginfo(info);
    EXPECT_EQ(info, (QStringList{"Position x 1 y 2 w 30 h 40", "Input Radio", "Check group 2", "Scan enabled False",
                                 "Clear on focus False", "Value is ", "Not visible"}));
    TActionInput memo;
    memo.Init(at(0, 0, 30, 40) + QStringList{P(145, "1"), P(250, "1")});
    info.clear();
    memo.GetDebuginfo(info);
    // mid(1) skips the position line; P(250, "1") shows as "Read only".
    EXPECT_EQ(info.mid(1), (QStringList{"Input Multiline", "Read only", "Value is ", "Not visible"}));
}

// The focus and disabled colours apply only where the line sets them; an input whose rare
// set-up is made later (here a drop-down's entries) keeps its one colour.
TEST_F(InputTest, FocusAndDisabledColoursOnlyWhereSet)
{
    // P(5, "-1") sets the base fill, which every case expects as white; P(280) sets the focus fill
    // and P(279) the disabled fill, and giving either the base value changes nothing visible.
    // Focus-out and enable return to the base fill in every case.
    const struct {
        QStringList items;
        QColor focused;
        QColor disabled;
    } cases[] = {
        {{P(5, "-1")}, Qt::white, Qt::white},
        {{P(5, "-1"), P(280, "-16711936")}, Qt::green, Qt::white},
        {{P(5, "-1"), P(279, "-16777216")}, Qt::white, Qt::black},
        {{P(5, "-1"), P(279, "-1"), P(280, "-1")}, Qt::white, Qt::white},
        {{P(5, "-1"), P(137, "DropDown")}, Qt::white, Qt::white},
    };
    for (const auto& c : cases) {
        const std::string what = c.items.join(' ').toStdString();
        TActionInput in;
        in.Init(at(0, 0, 100, 20) + c.items);
        // The drop-down's entries are set after Init, which the existing note says leaves that
        // input with one colour.
        in.MakeExtras().DropDownKeys = QStringList{"k"};
        in.EditorFocusIn();
        EXPECT_EQ(in.FShape.FillColor, c.focused) << what;
        in.EditorFocusOut();
        EXPECT_EQ(in.FShape.FillColor, QColor(Qt::white)) << what;
        in.Notify(ntDisable, "");
        EXPECT_EQ(in.FShape.FillColor, c.disabled) << what;
        in.Notify(ntEnable, "");
        EXPECT_EQ(in.FShape.FillColor, QColor(Qt::white)) << what;
    }
}

// Disabling switches to the P(279) fill and enabling returns to the base fill; ntColor replaces
// the fill, ntTextColor sets the editor's text colour, and an empty colour string throws
// EConvertError.
TEST_F(InputTest, NotifyColoursAndEnabling)
{
    TActionInput in;
    in.Init(at(0, 0, 100, 20) + QStringList{P(5, "-1"), P(279, "-16777216"), P(8, "-16776961")});
    in.Notify(ntDisable, "");
    EXPECT_FALSE(in.FIsEnabled);
    EXPECT_EQ(in.FShape.FillColor, QColor(Qt::black));
    in.Notify(ntEnable, "");
    EXPECT_EQ(in.FShape.FillColor, QColor(Qt::white));
    in.Notify(ntColor, "-16711936");
    EXPECT_EQ(in.FShape.FillColor, QColor(Qt::green));
    in.Notify(ntTextColor, "-65536");
    EXPECT_EQ(in.Edit()->palette().color(QPalette::Text), QColor(Qt::red));
    EXPECT_THROW(in.Notify(ntColor, ""), EConvertError);
}

TEST_F(InputTest, OldStyleScanButtonIsThirtyWideAtTheRight)
{
    // Old-style: a bold "..." push button 30 wide at the right edge, x = 100 - 30 = 70. New style:
    // a TInsideButton of type ibtScan, 20 wide, x = 100 - 20 = 80.
    Pelmora::NewScanButtons = false;
    TActionInput in;
    in.Init(at(0, 0, 100, 20) + QStringList{P(123, "1")});
    ASSERT_NE(in.InsideButton(), nullptr);
    auto* b = qobject_cast<QPushButton*>(in.InsideButton());
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->text(), "...");
    EXPECT_TRUE(b->font().bold());
    EXPECT_EQ(b->geometry(), QRect(70, 0, 30, 20));

    Pelmora::NewScanButtons = true;
    TActionInput fresh;
    fresh.Init(at(0, 0, 100, 20) + QStringList{P(123, "1")});
    auto* ib = qobject_cast<TInsideButton*>(fresh.InsideButton());
    ASSERT_NE(ib, nullptr);
    EXPECT_EQ(ib->FType, ibtScan);
    EXPECT_EQ(ib->geometry(), QRect(80, 0, 20, 20));
}
