/*
 * Tests the input element's editors: character filtering, date and time popups, the calendar,
 * check boxes, radio groups and toggles, the signature pad, frame presses, Enter handling, inside
 * buttons, rounded memo geometry, and which accessor answers each kind of editor. Most tests load
 * an app through single or AppBuilder, where the scripted "Stop" returns faStop so a run ends
 * there. They then drive the editor with synthetic events and read back through GetActionValue,
 * FValue or the widget itself. kinds.executed lists, in order, the scripted actions a run has
 * passed, so a run that leaves an input and goes on shows up as {"Next", "Stop"}.
 */
#include "ElementsFixture.h"

#include "engine/PelmoraControls.h"
#include "platform/FormatSettings.h"
#include "support/Screenshot.h"

#include <QCalendarWidget>
#include <QClipboard>
#include <QFontMetricsF>
#include <QListWidget>
#include <cmath>

namespace {

// Builds the element's position and size items from x, y, width and height.
QStringList at(int x, int y, int w, int h)
{
    return {P(1, QString::number(x)), P(2, QString::number(y)), P(4, QString::number(w)), P(3, QString::number(h))};
}

}  // namespace

class InputEditorsTest : public ElementsTest {
protected:
    void SetUp() override
    {
        ElementsTest::SetUp();
        // Every app loaded here stops its run at "Stop", so a run that goes on from an input ends
        // after it.
        kinds.on("Stop", [](TScriptedAction&) { return faStop; });
    }

    // One input on a screen (a form screen when asked), then "Next" and "Stop".
    TActionInput* single(const QStringList& items, bool form = true)
    {
        load(AppBuilder()
                 .screen("S", form ? QStringList{P(130, "1")} : QStringList{})
                 .action("I", "Barcode Textbox", at(0, 0, 100, 20) + items)
                 .action("Next", "Scripted")
                 .action("Stop", "Scripted"));
        return input("I");
    }
};

TEST_F(InputEditorsTest, NumberEditTakesDigitsMinusAndOneSystemSeparator)
{
    // With ',' as the decimal separator and '.' as the thousand separator, the test can tell that
    // only the decimal separator is accepted.
    FormatSettings fs = formatSettings();
    fs.DecimalSeparator = ',';
    fs.ThousandSeparator = '.';
    setFormatSettings(fs);
    TActionInput* in = single({P(10, "1")});
    // The second ',' is rejected because one decimal separator is already there: "1,2,5" becomes
    // "1,25".
    type(in->Edit(), "1,2,5");
    EXPECT_EQ(in->Edit()->text(), "1,25");
    // Neither 'x' nor '.', the thousand separator, gets in.
    type(in->Edit(), "x.");
    EXPECT_EQ(in->Edit()->text(), "1,25");
    // Left puts the cursor before '5', so Backspace deletes the '2'.
    press(in->Edit(), Qt::Key_Left);
    press(in->Edit(), Qt::Key_Backspace, "\b");
    EXPECT_EQ(in->Edit()->text(), "1,5");
    press(in->Edit(), Qt::Key_End);
    // A minus is accepted even after the digits, not only as the first character.
    type(in->Edit(), "-");
    EXPECT_EQ(in->Edit()->text(), "1,5-");
}

TEST_F(InputEditorsTest, NumbersOnlyEditTakesDigitsOnly)
{
    TActionInput* in = single({P(137, "NumbersOnly")});
    // The '-', '.' and 'a' are dropped, leaving "1234".
    type(in->Edit(), "1-2.3a4");
    EXPECT_EQ(in->Edit()->text(), "1234");
    // The alpha input type accepts a letter.
    EXPECT_TRUE(NumberCharAllowed(itAlpha, 'x', ""));
}

TEST_F(InputEditorsTest, UpperCaseAndLengthLimit)
{
    TActionInput* in = single({P(191, "1"), P(12, "3")});
    // The fourth character is refused by the three-character limit after upper-casing.
    type(in->Edit(), "abcd");
    EXPECT_EQ(in->Edit()->text(), "ABC");
}

// Upper case holds for every way text enters the edit, not only for typed keys.
TEST_F(InputEditorsTest, UpperCaseForTypedPastedAndSetText)
{
    load(AppBuilder()
             .screen("S", {P(130, "1")})
             .action("Upper", "Barcode Textbox", at(0, 0, 100, 20) + QStringList{P(191, "1")})
             .action("Letters", "Barcode Textbox", at(0, 30, 100, 20) + QStringList{P(191, "1"), P(11, "1")})
             .action("Plain", "Barcode Textbox", at(0, 60, 100, 20))
             .action("Stop", "Scripted"));
    // "Letters" carries an extra item, yet it still keeps '-' and the space.
    const struct {
        const char* name;
        const char* expected;
    } cases[] = {{"Upper", "AB-XY Z"}, {"Letters", "AB-XY Z"}, {"Plain", "ab-xy z"}};
    for (const auto& c : cases) {
        TActionInput* in = input(c.name);
        type(in->Edit(), "ab");
        QApplication::clipboard()->setText("-x");
        in->Edit()->paste();
        // Typed "ab" plus pasted "-x" is four characters, hence the left(4) comparison.
        EXPECT_EQ(in->Edit()->text(), QString(c.expected).left(4)) << c.name;
        // SetValue is the third way text enters, after typing and pasting; it must be upper-cased
        // too.
        in->SetValue("", "ab-xy z");
        EXPECT_EQ(in->Edit()->text(), c.expected) << c.name;
        EXPECT_EQ(panel->GetActionValue(c.name, false), c.expected);
    }
}

// On a normal screen the run opens the date popup; Enter in it takes the date and the run
// goes on.
TEST_F(InputEditorsTest, DatePopupTakesTheCalendarDate)
{
    TActionInput* in = single({P(137, "Date")}, false);
    ASSERT_TRUE(in->IsPopupOpen());
    EXPECT_EQ(in->FPopup->size(), QSize(275, 160));
    QCalendarWidget* cal = in->FCalendar;
    ASSERT_NE(cal, nullptr);
    // SetValue before reopening, so the calendar's starting date can be checked against the edit's
    // date.
    in->SetValue("", "2024-02-28");
    in->OpenDatePopup();  // the popup starts at the edit's date without taking it
    ASSERT_TRUE(in->IsPopupOpen());
    EXPECT_EQ(cal->selectedDate(), QDate(2024, 2, 28));
    EXPECT_TRUE(kinds.executed().isEmpty());

    // Return takes the date, closes the popup, disables the edit and lets the run go on through
    // "Next" to "Stop".
    press(cal, Qt::Key_Return, "\r");
    EXPECT_FALSE(in->IsPopupOpen());
    EXPECT_EQ(in->FValue, "2024-02-28");
    EXPECT_EQ(in->Edit()->text(), "2024-02-28");
    EXPECT_FALSE(in->Edit()->isEnabled());
    EXPECT_EQ(kinds.executed(), (QStringList{"Next", "Stop"}));
}

// An arrow moves the calendar's date, and the calendar's change takes the moved date as Enter
// would.
TEST_F(InputEditorsTest, DatePopupArrowsTakeTheMovedDate)
{
    // 2024 is a leap year, so Right from 28 February lands on the 29th. Up and Down move a week:
    // Down gives 28 + 7 = 35, minus 29 days, which is 6 March.
    const struct {
        int key;
        const char* value;
    } cases[] = {
        {Qt::Key_Right, "2024-02-29"},
        {Qt::Key_Left, "2024-02-27"},
        {Qt::Key_Up, "2024-02-21"},
        {Qt::Key_Down, "2024-03-06"},
    };
    TActionInput* in = single({P(137, "Date")});
    for (const auto& c : cases) {
        // The value and the popup are reset for each key, because each arrow closes the popup.
        in->SetValue("", "2024-02-28");
        in->OpenDatePopup();
        ASSERT_TRUE(in->IsPopupOpen());
        press(in->FCalendar, c.key);
        EXPECT_FALSE(in->IsPopupOpen()) << c.value;
        EXPECT_EQ(in->FValue, c.value);
        EXPECT_EQ(in->Edit()->text(), c.value);
    }
    // A click on a day takes it once, though the calendar reports both the change and the click.
    in->SetValue("", "2024-02-28");
    in->OpenDatePopup();
    emit in->FCalendar->clicked(QDate(2024, 2, 10));
    EXPECT_EQ(in->FValue, "2024-02-10");
    // The popup has already closed after the first click, so this second click leaves the value at
    // the 10th.
    emit in->FCalendar->clicked(QDate(2024, 2, 11));
    EXPECT_EQ(in->FValue, "2024-02-10");
}

TEST_F(InputEditorsTest, DateEditKeysAndSystemFormat)
{
    // A day-first format with '.' as the separator, so "31.12.2023" is read as 31 December.
    FormatSettings fs = formatSettings();
    fs.ShortDateFormat = "dd/mm/yyyy";
    fs.DateSeparator = '.';
    setFormatSettings(fs);
    TActionInput* in = single({P(137, "Date"), P(159, "1")});
    in->SetValue("", "31.12.2023");
    EXPECT_EQ(in->Edit()->text(), "31.12.2023");
    // Up adds a day and rolls over the year end, to 01.01.2024.
    press(in->Edit(), Qt::Key_Up);
    EXPECT_EQ(in->Edit()->text(), "01.01.2024");
    // The keys change what the edit shows, not the value.
    EXPECT_EQ(panel->GetActionValue("I", false), "31.12.2023");
    // Space opens the popup on this input, which carries the extra item.
    press(in->Edit(), Qt::Key_Space, " ");
    ASSERT_TRUE(in->IsPopupOpen());
    // TakeDate writes the picked date in the system format: 6 May gives "06.05.2024".
    in->TakeDate(QDate(2024, 5, 6));
    EXPECT_EQ(panel->GetActionValue("I", false), "06.05.2024");
    // A form screen: the pick does not move the run on by itself.
    EXPECT_TRUE(kinds.executed().isEmpty());
}

TEST_F(InputEditorsTest, DatePopupWithAChangeTargetJumps)
{
    load(AppBuilder()
             .screen("S", {P(130, "1")})
             .action("I", "Barcode Textbox", at(0, 0, 100, 20) + QStringList{P(137, "Date"), P(164, "1"), P(165, "Changed")})
             .action("Stop", "Scripted")
             .action("Changed", "Scripted"));
    TActionInput* in = input("I");
    in->OpenDatePopup();
    // Escape closes the popup without taking a date, yet the change target still runs.
    press(in->FCalendar, Qt::Key_Escape);
    EXPECT_FALSE(in->IsPopupOpen());
    EXPECT_EQ(in->FValue, "");
    EXPECT_EQ(kinds.executed(), (QStringList{"Changed"}));
}

TEST_F(InputEditorsTest, TimeListPickGivesTheTime)
{
    TActionInput* in = single({P(137, "Time"), P(70, "1")}, false);
    ASSERT_TRUE(in->IsPopupOpen());
    QListWidget* list = in->FListBox;
    // Half-hour steps through the day give 24 * 2 = 48 entries, so the last entry, row 47, is
    // 23:30.
    ASSERT_EQ(list->count(), 48);
    EXPECT_EQ(list->item(0)->text(), "00:00");
    EXPECT_EQ(list->item(47)->text(), "23:30");
    EXPECT_EQ(list->currentRow(), 0);
    EXPECT_EQ(in->Edit()->text().size(), 5);  // cleared on arrival: it shows the current time

    // Row 19 is 19 * 30 = 570 minutes, which is 09:30.
    list->setCurrentRow(19);
    press(list, Qt::Key_Return, "\r");
    EXPECT_EQ(in->FValue, "09:30");
    EXPECT_EQ(in->Edit()->text(), "09:30");
    EXPECT_FALSE(in->IsPopupOpen());
    EXPECT_EQ(kinds.executed(), (QStringList{"Next", "Stop"}));
}

// The list is written with the system's time separator, and a pick is read with it.
TEST_F(InputEditorsTest, TimeListFollowsTheTimeSeparator)
{
    TActionInput* in = single({P(137, "Time")}, false);
    // The same input is reused for each separator; the list is rebuilt on each OpenTimeList, so it
    // follows the settings in force at that moment.
    for (const QChar sep : {QChar('.'), QChar(':')}) {
        FormatSettings fs = formatSettings();
        fs.TimeSeparator = sep;
        setFormatSettings(fs);
        const QString nineThirty = QStringLiteral("09") + sep + QStringLiteral("30");
        // Cleared each pass, so each pass must run "Next" and "Stop" again on its own.
        kinds.clearExecuted();
        in->OpenTimeList();
        ASSERT_TRUE(in->IsPopupOpen());
        ASSERT_EQ(in->FListBox->count(), 48);
        EXPECT_EQ(in->FListBox->item(0)->text(), QStringLiteral("00") + sep + QStringLiteral("00"));
        EXPECT_EQ(in->FListBox->item(19)->text(), nineThirty);
        in->FListBox->setCurrentRow(19);
        press(in->FListBox, Qt::Key_Return, "\r");
        EXPECT_EQ(in->FValue, nineThirty);
        EXPECT_EQ(in->Edit()->text(), nineThirty);
        EXPECT_FALSE(in->IsPopupOpen());
        EXPECT_EQ(kinds.executed(), (QStringList{"Next", "Stop"}));
    }
}

// A time part that is not a number is reported; nothing is taken.
TEST_F(InputEditorsTest, TimeListPickThatIsNotATime)
{
    TActionInput* in = single({P(137, "Time")}, false);
    ASSERT_TRUE(in->IsPopupOpen());
    // "ab:30" has an hour that is not a number, "09:" has an empty minute, and "09.30" lacks the
    // ':' separator that the default list uses.
    for (const QString entry : {"ab:30", "09:", "09.30"}) {
        in->FListBox->item(0)->setText(entry);
        in->FListBox->setCurrentRow(0);
        messages.clear();
        press(in->FListBox, Qt::Key_Return, "\r");
        EXPECT_EQ(messages.count(TCaptureKind::ckError), 1) << entry.toStdString();
        EXPECT_EQ(in->FValue, "") << entry.toStdString();
        // A failed pick leaves the popup open and does not move the run on.
        EXPECT_TRUE(in->IsPopupOpen());
        EXPECT_TRUE(kinds.executed().isEmpty());
    }
}

TEST_F(InputEditorsTest, TimeEditKeys)
{
    TActionInput* in = single({P(137, "Time")});
    in->SetValue("", "23:59");
    // Up from 23:59 wraps to 00:00, and two presses of Down give 23:58.
    press(in->Edit(), Qt::Key_Up);
    EXPECT_EQ(in->Edit()->text(), "00:00");
    press(in->Edit(), Qt::Key_Down);
    press(in->Edit(), Qt::Key_Down);
    EXPECT_EQ(in->Edit()->text(), "23:58");
    // The arrow keys change only the shown text; FValue keeps the last value that was set.
    EXPECT_EQ(in->FValue, "23:59");
}

// The user's calendar change goes on with the run; the program's does not.
TEST_F(InputEditorsTest, CalendarChangeEndsTheInput)
{
    kinds.on("Setter", [this](TScriptedAction&) {
        panel->SetActionValue("I", "2022-01-01");
        return faNext;
    });
    load(AppBuilder()
             .screen("S")
             .action("Setter", "Scripted")
             .action("I", "Barcode Textbox", at(0, 0, 200, 200) + QStringList{P(137, "Calendar"), P(70, "1")})
             .action("Next", "Scripted")
             .action("Stop", "Scripted"));
    TActionInput* in = input("I");
    // The run waits at the calendar, so nothing after Setter has run yet.
    EXPECT_EQ(kinds.executed(), (QStringList{"Setter"}));
    EXPECT_EQ(in->FCalendar->selectedDate(), QDate::currentDate());
    // A program-side clear does not move the run on.
    panel->Notify(ntClear, "");
    EXPECT_EQ(kinds.executed(), (QStringList{"Setter"}));

    // The calendar's own key handling changes the date as a user's click would.
    in->FCalendar->setFocus();
    // The calendar's inner view takes the keys once the calendar has focus; the calendar itself is
    // the fallback when it reports no focus widget.
    QWidget* view = in->FCalendar->focusWidget() ? in->FCalendar->focusWidget() : in->FCalendar;
    in->SetValue("", "2021-06-14");
    // Right moves 14 June to 15 June; this is a change the user makes, so the run goes on through
    // "Next" to "Stop".
    press(view, Qt::Key_Right);
    EXPECT_EQ(kinds.executed(), (QStringList{"Setter", "Next", "Stop"}));
    EXPECT_EQ(panel->GetActionValue("I", false), "2021-06-15");
}

TEST_F(InputEditorsTest, RadioGroupKeepsOneChecked)
{
    // R1, R2 and R3 share one group value and "Other" has another, so only the first three exclude
    // each other.
    load(AppBuilder()
             .screen("S", {P(130, "1")})
             .action("R1", "Barcode Textbox", at(0, 0, 20, 20) + QStringList{P(137, "Check"), P(155, "1")})
             .action("R2", "Barcode Textbox", at(0, 30, 20, 20) + QStringList{P(137, "Check"), P(155, "1")})
             .action("R3", "Barcode Textbox", at(0, 60, 20, 20) + QStringList{P(137, "Check"), P(155, "1")})
             .action("Other", "Barcode Textbox", at(0, 90, 20, 20) + QStringList{P(137, "Check"), P(155, "2")})
             .action("Stop", "Scripted"));
    panel->SetActionValue("R1", "1");
    panel->SetActionValue("Other", "1");
    // Checking R2 clears R1 and leaves R3 at 0, while "Other", in its own group, stays checked.
    click(input("R2")->CheckBox());
    EXPECT_EQ(panel->GetActionValue("R1", false), "0");
    EXPECT_EQ(panel->GetActionValue("R2", false), "1");
    EXPECT_EQ(panel->GetActionValue("R3", false), "0");
    EXPECT_EQ(panel->GetActionValue("Other", false), "1");
    // Clicking a checked radio leaves it checked rather than toggling it off.
    click(input("R2")->CheckBox());
    EXPECT_EQ(panel->GetActionValue("R2", false), "1");
    EXPECT_EQ(input("R2")->CheckBox()->PictureName(), "Checked");
}

TEST_F(InputEditorsTest, CheckBoxClickTogglesAndJumpsUnlessReadOnly)
{
    load(AppBuilder()
             .screen("S", {P(130, "1")})
             .action("C", "Barcode Textbox", at(0, 0, 20, 20) + QStringList{P(137, "Check"), P(164, "1"), P(165, "Changed")})
             .action("RO", "Barcode Textbox", at(0, 30, 20, 20) + QStringList{P(137, "Check"), P(250, "1")})
             .action("Stop", "Scripted")
             .action("Changed", "Scripted"));
    kinds.clearExecuted();
    // The click toggles C to "1" and runs its change target "Changed".
    click(input("C")->CheckBox());
    EXPECT_EQ(panel->GetActionValue("C", false), "1");
    EXPECT_EQ(kinds.executed(), (QStringList{"Changed"}));
    // The read-only box ignores the click and stays at "0".
    click(input("RO")->CheckBox());
    EXPECT_EQ(panel->GetActionValue("RO", false), "0");
}

// A click while a run waits toggles the box; its jump waits for the run to stop.
TEST_F(InputEditorsTest, CheckBoxJumpDuringARunIsQueued)
{
    load(AppBuilder()
             .screen("S", {P(130, "1")})
             .action("C", "Barcode Textbox", at(0, 0, 20, 20) + QStringList{P(137, "Check"), P(164, "1"), P(165, "Changed")})
             .action("Wait", "Scripted")
             .action("Stop", "Scripted")
             .action("Changed", "Scripted")
             .action("Stop2", "Scripted"));
    // Wait returns faWait, so the run started below pauses at Wait and is still open when the
    // click comes.
    kinds.on("Wait", [](TScriptedAction&) { return faWait; });
    kinds.on("Stop2", [](TScriptedAction&) { return faStop; });
    panel->GotoAction("Wait");
    panel->Run();
    kinds.clearExecuted();
    click(input("C")->CheckBox());
    EXPECT_TRUE(kinds.executed().isEmpty());
    // The jump is queued in AdditionalRun instead of running during the wait.
    EXPECT_EQ(panel->AdditionalRun, QStringList{"Changed"});
    panel->GotoNextAction();
    // The resumed run stops at "Stop", then the queued "Changed" runs and its run goes on to
    // "Stop2".
    panel->Run();
    EXPECT_EQ(kinds.executed(), (QStringList{"Stop", "Changed", "Stop2"}));
}

TEST_F(InputEditorsTest, ToggleFillFollowsItsState)
{
    TActionInput* in = single({P(137, "Toggle"), P(5, "-1"), P(8, "-16776961"), P(232, "1")});
    // Off, the rounded toggle fills white; once clicked, its fill takes the given colour, blue
    // here.
    EXPECT_EQ(in->CheckBox()->PictureName(), "ToggleOffRounded");
    EXPECT_EQ(in->FShape.FillColor, QColor(Qt::white));
    click(in->CheckBox());
    EXPECT_EQ(in->CheckBox()->PictureName(), "ToggleOnRounded");
    EXPECT_EQ(in->FShape.FillColor, QColor(Qt::blue));
    EXPECT_EQ(panel->GetActionValue("I", false), "1");
}

// The check box and the toggle show the program's pictures for their state.
TEST_F(InputEditorsTest, CheckAndTogglePictures)
{
    load(AppBuilder()
             .screen("S", {P(130, "1")})
             .action("C", "Barcode Textbox", at(0, 0, 40, 40) + QStringList{P(137, "Check"), P(5, "-1")})
             .action("T", "Barcode Textbox", at(0, 50, 80, 40) + QStringList{P(137, "Toggle"), P(5, "-1"), P(232, "1")})
             .action("Stop", "Scripted"));
    // The reference colours and the tolerance of 12 let PixelsNear count the pixels of each
    // picture's ink, green and grey.
    const QRgb ink = qRgb(0x30, 0x30, 0x30), green = qRgb(0x2E, 0xA0, 0x4F), grey = qRgb(0xB8, 0xB8, 0xB8);
    const struct {
        const char* name;
        const char* value;
        QRgb colour;
        bool shown;
    } cases[] = {
        {"C", "0", ink, false}, {"C", "1", ink, true},
        {"T", "0", grey, true}, {"T", "0", green, false},
        {"T", "1", green, true}, {"T", "1", grey, false},
    };
    for (const auto& c : cases) {
        panel->SetActionValue(c.name, c.value);
        TActionInput* in = input(c.name);
        const QImage shot = TakeScreenshot(in, QString("input-%1-%2").arg(c.name, c.value));
        const int pixels = PixelsNear(shot, in->rect(), c.colour, 12);
        // A picture counts as shown with more than 100 near pixels and as absent with none, so the
        // off toggle shows no green and the on toggle no grey.
        if (c.shown) EXPECT_GT(pixels, 100) << c.name << c.value;
        else EXPECT_EQ(pixels, 0) << c.name << c.value;
    }
}

TEST_F(InputEditorsTest, SignaturePadClears)
{
    TActionInput* in = single({P(137, "Signature")});
    ASSERT_NE(in->Signature(), nullptr);
    const QPoint a(10, 10), b(40, 12);
    // Press, a move with the left button held, and release draw one stroke on the pad.
    QMouseEvent down(QEvent::MouseButtonPress, a, in->Signature()->mapToGlobal(a), Qt::LeftButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(in->Signature(), &down);
    QMouseEvent move(QEvent::MouseMove, b, in->Signature()->mapToGlobal(b), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(in->Signature(), &move);
    QMouseEvent up(QEvent::MouseButtonRelease, b, in->Signature()->mapToGlobal(b), Qt::LeftButton, Qt::NoButton,
                   Qt::NoModifier);
    QApplication::sendEvent(in->Signature(), &up);
    EXPECT_FALSE(in->Signature()->Lines().isEmpty());
    // An empty string from Validate means the drawn signature passes.
    EXPECT_EQ(in->Validate(), "");
    in->Notify(ntClear, "");
    EXPECT_TRUE(in->Signature()->Lines().isEmpty());
}

// A press on the frame of a normal-screen input opens it for typing, or jumps.
TEST_F(InputEditorsTest, FramePress)
{
    load(AppBuilder()
             .screen("S")
             .action("Stop", "Scripted")
             .action("Open", "Barcode Textbox", at(0, 0, 100, 20) + QStringList{P(132, "1")})
             .action("Jump", "Barcode Textbox", at(0, 30, 100, 20) + QStringList{P(132, "1"), P(321, "Target")})
             .action("Target", "Scripted"));
    kinds.clearExecuted();
    EXPECT_FALSE(input("Open")->Edit()->isEnabled());
    // The press at (1, 1) goes to the element itself rather than its edit, which is disabled until
    // opened.
    QMouseEvent down(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(input("Open"), &down);
    // The first element opens its edit for typing and gives it focus, without running anything.
    EXPECT_TRUE(input("Open")->Edit()->isEnabled());
    EXPECT_TRUE(input("Open")->Edit()->hasFocus());
    EXPECT_TRUE(kinds.executed().isEmpty());

    // The same press on the element with a jump target runs "Target".
    QApplication::sendEvent(input("Jump"), &down);
    EXPECT_EQ(kinds.executed(), (QStringList{"Target"}));
    // The jump told the screen's inputs to close.
    EXPECT_FALSE(input("Open")->Edit()->isEnabled());
}

// Enter drops outstanding change jumps; with a focused table the table takes Enter.
TEST_F(InputEditorsTest, EnterAndTheFocusedTable)
{
    load(AppBuilder()
             .screen("S", {P(130, "1")})
             .action("I", "Barcode Textbox", at(0, 0, 100, 20))
             .action("Next", "Scripted")
             .action("Stop", "Scripted")
             .screen("AC", {P(286, "1")})
             .action("Table", "Scripted"));
    TActionInput* in = input("I");
    type(in->Edit(), "a");
    // Two pending change jumps are faked, so the test can see Enter drop them.
    in->FExecutingOnChange = 2;
    Pelmora::FocusedTable = panel->FindAction("Table");
    // With a focused table, Enter resets the count and runs nothing.
    enter(in->Edit());
    EXPECT_EQ(in->FExecutingOnChange, 0);
    EXPECT_TRUE(kinds.executed().isEmpty());

    Pelmora::FocusedTable.clear();
    // Without the table, Enter ends the input and the run goes on.
    enter(in->Edit());
    EXPECT_EQ(kinds.executed(), (QStringList{"Next", "Stop"}));
}

TEST_F(InputEditorsTest, ScanButtonOpensTheCameraKeyboardButtonDoesNothing)
{
    Pelmora::NewScanButtons = true;
    QList<IAction*> receivers;
    ElementServices().ShowScanForm = [&](IAction* a) { receivers << a; };
    load(AppBuilder()
             .screen("S", {P(130, "1")})
             .action("Scan", "Barcode Textbox", at(0, 0, 100, 20) + QStringList{P(123, "1")})
             .action("Keys", "Barcode Textbox", at(0, 30, 100, 20) + QStringList{P(281, "1")})
             .action("Stop", "Scripted"));
    // Only the scanning input's button reaches ShowScanForm; the other input's button calls
    // nothing, so exactly one receiver is recorded.
    click(input("Scan")->InsideButton());
    click(input("Keys")->InsideButton());
    ASSERT_EQ(receivers.size(), 1);
    EXPECT_EQ(receivers.first(), input("Scan"));
    EXPECT_TRUE(input("Scan")->ScanEnabled());
}

TEST_F(InputEditorsTest, OnScreenKeyboardShowsOnFocus)
{
    Pelmora::OnScreenKeyboardMode = true;
    QList<bool> shown;
    QList<QWidget*> editors;
    ElementServices().ShowKeyboard = [&](QWidget* editor, bool numeric) {
        shown << numeric;
        editors << editor;
    };
    load(AppBuilder()
             .screen("S", {P(130, "1")})
             .action("N", "Barcode Textbox", at(0, 0, 100, 20) + QStringList{P(10, "1")})
             .action("T", "Barcode Textbox", at(0, 30, 100, 20))
             .action("Stop", "Scripted"));
    // N's numeric editor has already been reported during the load, before T is focused here, so
    // the calls arrive in the order N then T.
    input("T")->Edit()->setFocus();
    EXPECT_EQ(shown, (QList<bool>{true, false}));
    EXPECT_EQ(editors, (QList<QWidget*>{input("N")->Edit(), input("T")->Edit()}));
}

TEST_F(InputEditorsTest, DropDownButtonOpensTheDatePopupUnlessReadOnly)
{
    load(AppBuilder()
             .screen("S", {P(130, "1")})
             .action("D", "Barcode Textbox", at(0, 0, 100, 20) + QStringList{P(137, "Date")})
             .action("RO", "Barcode Textbox", at(0, 30, 100, 20) + QStringList{P(137, "Date"), P(250, "1")})
             .action("Stop", "Scripted"));
    // The read-only date input has no inside button at all.
    EXPECT_EQ(input("RO")->InsideButton(), nullptr);
    ASSERT_NE(input("D")->InsideButton(), nullptr);
    // The date edit is read-only, so its date comes through the popup opened by the button.
    EXPECT_TRUE(input("D")->Edit()->isReadOnly());
    click(input("D")->InsideButton());
    EXPECT_TRUE(input("D")->IsPopupOpen());
}

// A drop-down input that also scans carries two inside buttons: they stand side by side at the
// right edge, clear of each other and of the text, and follow the editor's enabling.
TEST_F(InputEditorsTest, TwoInsideButtonsStandSideBySide)
{
    const struct {
        bool newButtons;
        int width;  // as high as the edit, or 30 wide
        const char* shot;
    } cases[] = {{true, 36, "input-two-inside-buttons"}, {false, 30, "input-two-inside-buttons-old-style"}};
    for (const auto& c : cases) {
        Pelmora::NewScanButtons = c.newButtons;
        // A stand-alone element parented to the panel and built directly with Init, outside any
        // loaded app.
        TActionInput in(panel.get());
        in.Init(at(0, 0, 220, 36) + QStringList{P(137, "DropDown"), P(123, "1"), P(5, "-1"), P(8, "-16777216"),
                                                P(6, "14")});
        in.show();
        in.Edit()->setText("Abc");
        QWidget* dropDown = nullptr;
        QWidget* scan = nullptr;
        // The buttons are found by their insideButtonType property among the edit's direct
        // children.
        for (QWidget* w : in.Edit()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            const QVariant type = w->property("insideButtonType");
            if (type == int(ibtDropDown)) dropDown = w;
            if (type == int(ibtScan)) scan = w;
        }
        ASSERT_TRUE(dropDown && scan) << c.shot;
        EXPECT_EQ(in.InsideButton(), scan);  // the last created
        // Away from a form screen both wait for the run, and both open when it arrives.
        EXPECT_FALSE(dropDown->isEnabled() || scan->isEnabled());
        // Execute away from a form screen enables both buttons and returns faStop.
        EXPECT_EQ(in.Execute(false), faStop);
        EXPECT_TRUE(dropDown->isEnabled() && scan->isEnabled());

        const QRect dropDownArea(dropDown->mapTo(&in, QPoint(0, 0)), dropDown->size());
        const QRect scanArea(scan->mapTo(&in, QPoint(0, 0)), scan->size());
        // With new buttons each is 36 wide: the drop-down stands at 220 - 36 = 184 and the scan
        // button at 148, and the text margin is 72. The old style gives 190, 160 and 60.
        EXPECT_EQ(dropDownArea, QRect(220 - c.width, 0, c.width, 36)) << c.shot;
        EXPECT_EQ(scanArea, QRect(220 - 2 * c.width, 0, c.width, 36)) << c.shot;
        EXPECT_FALSE(dropDownArea.intersects(scanArea));
        EXPECT_EQ(in.Edit()->textMargins().right(), 2 * c.width);

        in.Edit()->deselect();  // the run selected the text
        const QImage shot = TakeScreenshot(&in, c.shot);
        if (c.newButtons) {
            // Each button shows its picture: dark ink on silver.
            for (const QRect& area : {dropDownArea, scanArea}) {
                EXPECT_GT(PixelsNear(shot, area, qRgb(0x30, 0x30, 0x30)), 20) << area.x();
                EXPECT_GT(PixelsNear(shot, area, qRgb(0xC0, 0xC0, 0xC0), 8), 100) << area.x();
            }
        }
        // The text shows left of the buttons.
        EXPECT_GT(PixelsNear(shot, QRect(0, 0, 220 - 2 * c.width, 36), qRgb(0, 0, 0), 90), 10);

        // A jump disables both buttons again.
        in.Notify(ntJump, "");
        EXPECT_FALSE(dropDown->isEnabled() || scan->isEnabled());
    }
}

// A rounded memo rounds like one line of its text, not like the whole element, and keeps its
// left-aligned text off the rounded sides; a given radius counts when below half the height.
TEST_F(InputEditorsTest, RoundedMemoCornersAndSideMargins)
{
    // A sentinel: for these cases the expected radius is half the memo font's line spacing.
    constexpr qreal HalfLine = -1;
    const struct {
        QStringList items;
        qreal radius;
        bool margins;
    } cases[] = {
        {{P(232, "1")}, HalfLine, true},
        {{P(232, "1"), P(325, "8")}, 8, true},
        {{P(232, "1"), P(325, "60")}, HalfLine, true},  // not below half of 100
        {{P(232, "1"), P(80, "2")}, HalfLine, false},   // centred text keeps no side margins
        {{}, 0, false},
    };
    for (const auto& c : cases) {
        TActionInput in(panel.get());
        in.Init(at(0, 0, 200, 100) + QStringList{P(145, "1"), P(6, "12")} + c.items);
        ASSERT_NE(in.Memo(), nullptr);
        const qreal halfLine = QFontMetricsF(in.Memo()->font()).lineSpacing() / 2;
        // Keeps the half-line radius well under 50, half of the 100 height, so the half-line and
        // given-radius cases stay apart.
        ASSERT_LT(halfLine, 25);
        const qreal r = c.radius == HalfLine ? halfLine : c.radius;
        EXPECT_DOUBLE_EQ(in.FShape.Radius, r) << c.items.join(' ').toStdString();
        // The side margin is half the radius, rounded: a radius of 8 gives 4.
        EXPECT_EQ(in.Memo()->SideMargin(), c.margins ? int(std::lround(r / 2)) : 0) << c.items.join(' ').toStdString();
    }
    // The single-line edit rounds like the whole element.
    TActionInput edit(panel.get());
    edit.Init(at(0, 0, 200, 30) + QStringList{P(232, "1"), P(6, "12")});
    // A 30-high single-line edit rounds with half its height, 15.
    EXPECT_DOUBLE_EQ(edit.FShape.Radius, 15);
}

// Each kind makes one editor; only the accessor of that editor's class answers it, and the
// class is really that one (an editor handed out under another class would be misused).
TEST_F(InputEditorsTest, EachKindAnswersOnlyItsOwnEditor)
{
    enum Which { Line, Memo, Check, Sign, Calendar };
    const struct {
        QStringList items;
        Which which;
    } cases[] = {
        {{}, Line},
        {{P(137, "Date")}, Line},
        {{P(137, "Time")}, Line},
        {{P(137, "DropDown")}, Line},
        {{P(145, "1")}, Memo},
        {{P(137, "Check")}, Check},
        {{P(137, "Toggle")}, Check},
        {{P(137, "Signature")}, Sign},
        {{P(137, "Calendar")}, Calendar},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.items.join(' ').toStdString());
        TActionInput in(panel.get());
        in.Init(at(0, 0, 200, 100) + c.items);
        QWidget* editor = in.InsideEditor();
        ASSERT_NE(editor, nullptr);
        // qobject_cast yields nullptr for an editor of another class, so each equality checks both
        // that the right accessor answers and that the editor really has its class.
        EXPECT_EQ(in.Edit(), c.which == Line ? qobject_cast<TInsideEdit*>(editor) : nullptr);
        EXPECT_EQ(in.Memo(), c.which == Memo ? qobject_cast<TInsideMemo*>(editor) : nullptr);
        EXPECT_EQ(in.CheckBox(), c.which == Check ? qobject_cast<TMyCheckBox*>(editor) : nullptr);
        EXPECT_EQ(static_cast<QWidget*>(in.Signature()), c.which == Sign ? editor : nullptr);
        // The signature pad and the calendar are checked by class name through inherits.
        EXPECT_EQ(editor->inherits("TSignature"), c.which == Sign);
        EXPECT_EQ(editor->inherits("QCalendarWidget"), c.which == Calendar);
        EXPECT_EQ(in.HasLineEdit(), c.which == Line);
    }
}
