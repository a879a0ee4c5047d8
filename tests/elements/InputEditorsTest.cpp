#include "ElementsFixture.h"

#include "engine/PelmoraControls.h"
#include "platform/FormatSettings.h"

#include <QCalendarWidget>
#include <QListWidget>

namespace {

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
    FormatSettings fs = formatSettings();
    fs.DecimalSeparator = ',';
    fs.ThousandSeparator = '.';
    setFormatSettings(fs);
    TActionInput* in = single({P(10, "1")});
    type(in->FEdit, "1,2,5");
    EXPECT_EQ(in->FEdit->text(), "1,25");
    type(in->FEdit, "x.");
    EXPECT_EQ(in->FEdit->text(), "1,25");
    press(in->FEdit, Qt::Key_Left);
    press(in->FEdit, Qt::Key_Backspace, "\b");
    EXPECT_EQ(in->FEdit->text(), "1,5");
    press(in->FEdit, Qt::Key_End);
    type(in->FEdit, "-");
    EXPECT_EQ(in->FEdit->text(), "1,5-");
}

TEST_F(InputEditorsTest, NumbersOnlyEditTakesDigitsOnly)
{
    TActionInput* in = single({P(137, "NumbersOnly")});
    type(in->FEdit, "1-2.3a4");
    EXPECT_EQ(in->FEdit->text(), "1234");
    EXPECT_TRUE(NumberCharAllowed(itAlpha, 'x', ""));
}

TEST_F(InputEditorsTest, UpperCaseAndLengthLimit)
{
    TActionInput* in = single({P(191, "1"), P(12, "3")});
    type(in->FEdit, "abcd");
    EXPECT_EQ(in->FEdit->text(), "ABC");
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
    in->SetValue("", "2024-02-28");
    cal->setSelectedDate(QDate(2024, 2, 28));
    press(cal, Qt::Key_Right);
    EXPECT_EQ(cal->selectedDate(), QDate(2024, 2, 29));
    press(cal, Qt::Key_Down);
    EXPECT_EQ(cal->selectedDate(), QDate(2024, 3, 7));
    press(cal, Qt::Key_Up);
    press(cal, Qt::Key_Left);
    EXPECT_EQ(cal->selectedDate(), QDate(2024, 2, 28));
    EXPECT_TRUE(kinds.executed().isEmpty());

    press(cal, Qt::Key_Return, "\r");
    EXPECT_FALSE(in->IsPopupOpen());
    EXPECT_EQ(in->FValue, "2024-02-28");
    EXPECT_EQ(in->FEdit->text(), "2024-02-28");
    EXPECT_FALSE(in->FEdit->isEnabled());
    EXPECT_EQ(kinds.executed(), (QStringList{"Next", "Stop"}));
}

TEST_F(InputEditorsTest, DateEditKeysAndSystemFormat)
{
    FormatSettings fs = formatSettings();
    fs.ShortDateFormat = "dd/mm/yyyy";
    fs.DateSeparator = '.';
    setFormatSettings(fs);
    TActionInput* in = single({P(137, "Date"), P(159, "1")});
    in->SetValue("", "31.12.2023");
    EXPECT_EQ(in->FEdit->text(), "31.12.2023");
    press(in->FEdit, Qt::Key_Up);
    EXPECT_EQ(in->FEdit->text(), "01.01.2024");
    // The keys change what the edit shows, not the value.
    EXPECT_EQ(panel->GetActionValue("I", false), "31.12.2023");
    press(in->FEdit, Qt::Key_Space, " ");
    ASSERT_TRUE(in->IsPopupOpen());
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
    ASSERT_EQ(list->count(), 48);
    EXPECT_EQ(list->item(0)->text(), "00:00");
    EXPECT_EQ(list->item(47)->text(), "23:30");
    EXPECT_EQ(list->currentRow(), 0);
    EXPECT_EQ(in->FEdit->text().size(), 5);  // cleared on arrival: it shows the current time

    list->setCurrentRow(19);
    press(list, Qt::Key_Return, "\r");
    EXPECT_EQ(in->FValue, "09:30");
    EXPECT_EQ(in->FEdit->text(), "09:30");
    EXPECT_FALSE(in->IsPopupOpen());
    EXPECT_EQ(kinds.executed(), (QStringList{"Next", "Stop"}));
}

TEST_F(InputEditorsTest, TimeEditKeys)
{
    TActionInput* in = single({P(137, "Time")});
    in->SetValue("", "23:59");
    press(in->FEdit, Qt::Key_Up);
    EXPECT_EQ(in->FEdit->text(), "00:00");
    press(in->FEdit, Qt::Key_Down);
    press(in->FEdit, Qt::Key_Down);
    EXPECT_EQ(in->FEdit->text(), "23:58");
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
    EXPECT_EQ(kinds.executed(), (QStringList{"Setter"}));
    EXPECT_EQ(in->FCalendar->selectedDate(), QDate::currentDate());
    panel->Notify(ntClear, "");
    EXPECT_EQ(kinds.executed(), (QStringList{"Setter"}));

    // The calendar's own key handling changes the date as a user's click would.
    in->FCalendar->setFocus();
    QWidget* view = in->FCalendar->focusWidget() ? in->FCalendar->focusWidget() : in->FCalendar;
    in->SetValue("", "2021-06-14");
    press(view, Qt::Key_Right);
    EXPECT_EQ(kinds.executed(), (QStringList{"Setter", "Next", "Stop"}));
    EXPECT_EQ(panel->GetActionValue("I", false), "2021-06-15");
}

TEST_F(InputEditorsTest, RadioGroupKeepsOneChecked)
{
    load(AppBuilder()
             .screen("S", {P(130, "1")})
             .action("R1", "Barcode Textbox", at(0, 0, 20, 20) + QStringList{P(137, "Check"), P(155, "1")})
             .action("R2", "Barcode Textbox", at(0, 30, 20, 20) + QStringList{P(137, "Check"), P(155, "1")})
             .action("R3", "Barcode Textbox", at(0, 60, 20, 20) + QStringList{P(137, "Check"), P(155, "1")})
             .action("Other", "Barcode Textbox", at(0, 90, 20, 20) + QStringList{P(137, "Check"), P(155, "2")})
             .action("Stop", "Scripted"));
    panel->SetActionValue("R1", "1");
    panel->SetActionValue("Other", "1");
    click(input("R2")->FCheckBox);
    EXPECT_EQ(panel->GetActionValue("R1", false), "0");
    EXPECT_EQ(panel->GetActionValue("R2", false), "1");
    EXPECT_EQ(panel->GetActionValue("R3", false), "0");
    EXPECT_EQ(panel->GetActionValue("Other", false), "1");
    click(input("R2")->FCheckBox);
    EXPECT_EQ(panel->GetActionValue("R2", false), "1");
    EXPECT_EQ(input("R2")->FCheckBox->PictureName(), "Checked");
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
    click(input("C")->FCheckBox);
    EXPECT_EQ(panel->GetActionValue("C", false), "1");
    EXPECT_EQ(kinds.executed(), (QStringList{"Changed"}));
    click(input("RO")->FCheckBox);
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
    kinds.on("Wait", [](TScriptedAction&) { return faWait; });
    kinds.on("Stop2", [](TScriptedAction&) { return faStop; });
    panel->GotoAction("Wait");
    panel->Run();
    kinds.clearExecuted();
    click(input("C")->FCheckBox);
    EXPECT_TRUE(kinds.executed().isEmpty());
    EXPECT_EQ(panel->AdditionalRun, "Changed");
    panel->GotoNextAction();
    panel->Run();
    EXPECT_EQ(kinds.executed(), (QStringList{"Stop", "Changed", "Stop2"}));
}

TEST_F(InputEditorsTest, ToggleFillFollowsItsState)
{
    TActionInput* in = single({P(137, "Toggle"), P(5, "-1"), P(8, "-16776961"), P(232, "1")});
    EXPECT_EQ(in->FCheckBox->PictureName(), "ToggleOffRounded");
    EXPECT_EQ(in->FShape.FillColor, QColor(Qt::white));
    click(in->FCheckBox);
    EXPECT_EQ(in->FCheckBox->PictureName(), "ToggleOnRounded");
    EXPECT_EQ(in->FShape.FillColor, QColor(Qt::blue));
    EXPECT_EQ(panel->GetActionValue("I", false), "1");
}

TEST_F(InputEditorsTest, SignaturePadClears)
{
    TActionInput* in = single({P(137, "Signature")});
    ASSERT_NE(in->Signature(), nullptr);
    const QPoint a(10, 10), b(40, 12);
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
    EXPECT_FALSE(input("Open")->FEdit->isEnabled());
    QMouseEvent down(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(input("Open"), &down);
    EXPECT_TRUE(input("Open")->FEdit->isEnabled());
    EXPECT_TRUE(input("Open")->FEdit->hasFocus());
    EXPECT_TRUE(kinds.executed().isEmpty());

    QApplication::sendEvent(input("Jump"), &down);
    EXPECT_EQ(kinds.executed(), (QStringList{"Target"}));
    // The jump told the screen's inputs to close.
    EXPECT_FALSE(input("Open")->FEdit->isEnabled());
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
    type(in->FEdit, "a");
    in->FExecutingOnChange = 2;
    Pelmora::FocusedTable = panel->FindAction("Table");
    enter(in->FEdit);
    EXPECT_EQ(in->FExecutingOnChange, 0);
    EXPECT_TRUE(kinds.executed().isEmpty());

    Pelmora::FocusedTable.clear();
    enter(in->FEdit);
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
    click(input("Scan")->FButton);
    click(input("Keys")->FButton);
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
    input("T")->FEdit->setFocus();
    EXPECT_EQ(shown, (QList<bool>{true, false}));
    EXPECT_EQ(editors, (QList<QWidget*>{input("N")->FEdit, input("T")->FEdit}));
}

TEST_F(InputEditorsTest, DropDownButtonOpensTheDatePopupUnlessReadOnly)
{
    load(AppBuilder()
             .screen("S", {P(130, "1")})
             .action("D", "Barcode Textbox", at(0, 0, 100, 20) + QStringList{P(137, "Date")})
             .action("RO", "Barcode Textbox", at(0, 30, 100, 20) + QStringList{P(137, "Date"), P(250, "1")})
             .action("Stop", "Scripted"));
    EXPECT_EQ(input("RO")->FButton, nullptr);
    ASSERT_NE(input("D")->FButton, nullptr);
    EXPECT_TRUE(input("D")->FEdit->isReadOnly());
    click(input("D")->FButton);
    EXPECT_TRUE(input("D")->IsPopupOpen());
}
