/*
 * Tests the button element on a loaded app. It covers screen validation before writing and
 * jumping, ignored clicks while a run waits, group and focus colours, text, alignment and clear,
 * captions and targets bound to values, an image made once, and scaling of labels, buttons and
 * inputs. ElementsTest supplies the panel, the message capture and the scripted kinds. SetUp makes
 * Stop answer faStop so a run ends there. The at helper places an element by x, y, width and
 * height.
 */
#include "ElementsFixture.h"

#include "engine/PelmoraControls.h"
#include "library/PelmoraUtilsPaths.h"
#include "engine/ScreenScaling.h"

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPushButton>

namespace {

QStringList at(int x, int y, int w, int h)
{
    return {P(1, QString::number(x)), P(2, QString::number(y)), P(4, QString::number(w)), P(3, QString::number(h))};
}

// Colour properties as text; the checks compare them with Qt::black, white, blue and green.
const QString Black = "-16777216";
const QString White = "-1";
const QString Blue = "-16776961";
const QString Green = "-16711936";

}  // namespace

class ButtonTest : public ElementsTest {
protected:
    void SetUp() override
    {
        ElementsTest::SetUp();
        // A run that reaches Stop ends there, so clicks that jump to it finish at once.
        kinds.on("Stop", [](TScriptedAction&) { return faStop; });
    }
};

// Two invalid inputs: only the first in definition order is reported and focused; nothing is
// written and no jump is made until the screen validates.
TEST_F(ButtonTest, ValidatesItsScreenBeforeWritingAndJumping)
{
    load(AppBuilder()
             .screen("S", {P(130, "1")})
             .action("First", "Barcode Textbox", at(0, 0, 100, 20) + QStringList{P(13, "1")})
             .action("Second", "Barcode Textbox", at(0, 30, 100, 20) + QStringList{P(13, "1")})
             .action("B", "Button", at(0, 60, 100, 20) + QStringList{P(140, "1"), P(19, "Done"), P(270, "yes"),
                                                                    P(271, "sent")})
             .action("Stop", "Scripted")
             .action("Done", "Scripted")
             .variable("sent", ""));
    // The run stops at the first input.
    EXPECT_TRUE(kinds.executed().isEmpty());

    // Both inputs are empty. Only First is reported, with its name and a line break before the
    // hint, and it gets the focus.
    click(button("B")->Btn());
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages.last().text, "First\r\nInsert something.");
    EXPECT_TRUE(input("First")->Edit()->hasFocus());
    // sent is still empty and Done has not run, so neither the write nor the jump happened before
    // the screen validated.
    EXPECT_EQ(panel->GetActionValue("sent", false), "");
    EXPECT_TRUE(kinds.executed().isEmpty());

    input("First")->Edit()->setText("a");
    click(button("B")->Btn());
    EXPECT_EQ(messages.last().text, "Second\r\nInsert something.");

    input("Second")->Edit()->setText("b");
    click(button("B")->Btn());
    // Still two messages: the valid screen adds none, writes yes into sent and jumps to Done.
    EXPECT_EQ(messages.count(), 2);
    EXPECT_EQ(panel->GetActionValue("sent", false), "yes");
    EXPECT_EQ(kinds.executed(), (QStringList{"Done"}));
}

// A click while the run waits (an action answered faWait) changes nothing at all.
TEST_F(ButtonTest, ClickDuringARunIsIgnored)
{
    load(AppBuilder()
             .action("B", "Button", at(0, 0, 100, 20) + QStringList{P(19, "Done"), P(270, "x"), P(271, "v"),
                                                                  P(291, "1"), P(290, Blue), P(5, White)})
             .action("Wait", "Scripted")
             .action("Done", "Scripted")
             .action("Stop", "Scripted")
             .variable("v", "before"));
    // Wait answers faWait, so the run pauses with FRunning set and the click below meets a run in
    // progress.
    kinds.on("Wait", [](TScriptedAction&) { return faWait; });
    panel->GotoAction("Wait");
    panel->Run();
    ASSERT_TRUE(panel->FRunning);
    kinds.clearExecuted();

    click(button("B")->Btn());
    EXPECT_EQ(panel->GetActionValue("v", false), "before");
    // Not even the highlight colour is applied; the background stays white.
    EXPECT_EQ(button("B")->FCurrentColor, QColor(Qt::white));
    EXPECT_TRUE(kinds.executed().isEmpty());
    // The click is not queued to run later either.
    EXPECT_TRUE(panel->AdditionalRun.isEmpty());

    // The waiting action finishes: the button works again.
    panel->GotoNextAction();
    panel->Run();
    kinds.clearExecuted();
    click(button("B")->Btn());
    EXPECT_EQ(panel->GetActionValue("v", false), "x");
    EXPECT_EQ(kinds.executed(), (QStringList{"Done", "Stop"}));
}

TEST_F(ButtonTest, GroupLightsTheClickedButtonOnly)
{
    // A and B share a group value and C has its own, so lighting one button only affects the
    // others in its group.
    load(AppBuilder()
             .action("Stop", "Scripted")
             .action("A", "Button", at(0, 0, 50, 20) + QStringList{P(5, White), P(290, Blue), P(291, "3"), P(19, "Stop")})
             .action("B", "Button", at(0, 30, 50, 20) + QStringList{P(5, Black), P(290, Green), P(291, "3"), P(19, "Stop")})
             .action("C", "Button", at(0, 60, 50, 20) + QStringList{P(5, White), P(290, Green), P(291, "4"), P(19, "Stop")}));
    // Clicking B lights it green. Clicking A then lights A blue and puts B back to black, while C
    // in the other group keeps its green.
    click(button("B")->Btn());
    EXPECT_EQ(button("B")->FCurrentColor, QColor(Qt::green));
    button("C")->SetColor(QColor(Qt::green));
    click(button("A")->Btn());
    EXPECT_EQ(button("A")->FCurrentColor, QColor(Qt::blue));
    EXPECT_EQ(button("B")->FCurrentColor, QColor(Qt::black));
    EXPECT_EQ(button("C")->FCurrentColor, QColor(Qt::green));
}

TEST_F(ButtonTest, WithoutExtraColoursTheBackgroundNeverChanges)
{
    // Only E has extra colours: black while disabled and green while focused, as the checks below
    // show.
    load(AppBuilder()
             .action("Stop", "Scripted")
             .action("B", "Button", at(0, 0, 50, 20) + QStringList{P(5, Blue), P(19, "Stop")})
             .action("E", "Button", at(0, 30, 50, 20) + QStringList{P(5, Blue), P(279, Black), P(280, Green)}));
    TActionButton* b = button("B");
    b->Notify(ntDisable, "");
    EXPECT_FALSE(b->isEnabled());
    EXPECT_EQ(b->FCurrentColor, QColor(Qt::blue));
    b->Notify(ntEnable, "");
    // Focus and a click are tried on B too, and its colour stays blue through both.
    b->setFocus();
    click(b->Btn());
    b->clearFocus();
    EXPECT_EQ(b->FCurrentColor, QColor(Qt::blue));

    TActionButton* e = button("E");
    e->Notify(ntDisable, "");
    EXPECT_EQ(e->FCurrentColor, QColor(Qt::black));
    e->Notify(ntEnable, "");
    EXPECT_EQ(e->FCurrentColor, QColor(Qt::blue));
    e->setFocus();
    EXPECT_EQ(e->FCurrentColor, QColor(Qt::green));
    b->setFocus();
    EXPECT_EQ(e->FCurrentColor, QColor(Qt::blue));
}

TEST_F(ButtonTest, TextAlignmentClearAndValues)
{
    load(AppBuilder()
             .variable("caption", "From var")
             .variable("where", "Done")
             .action("Centre", "Button", at(0, 0, 50, 20) + QStringList{P(18, "OK")})
             .action("Left", "Button", at(0, 0, 50, 20) + QStringList{P(80, "0")})
             .action("Bound", "Button", at(0, 0, 50, 20) + QStringList{P(74, "1"), P(75, "caption"), P(161, "1"),
                                                                       P(19, "where")})
             .action("Stop", "Scripted")
             .action("Done", "Scripted"));
    // A button with only a caption centres its text; Left's alignment property gives AlignLeft.
    EXPECT_EQ(button("Centre")->FAlignment, Qt::AlignHCenter);
    EXPECT_EQ(button("Left")->FAlignment, Qt::AlignLeft);
    EXPECT_EQ(button("Bound")->Caption(), "From var");
    // A button's own value is empty even when it has a caption.
    EXPECT_EQ(panel->GetActionValue("Centre", false), "");

    // A clear with no text restores the designed caption OK; a clear with op empties it.
    button("Centre")->Notify(ntClear, "");
    EXPECT_EQ(button("Centre")->Caption(), "OK");
    button("Centre")->Notify(ntClear, "op");
    EXPECT_EQ(button("Centre")->Caption(), "");
    // Setting the button's value sets its caption.
    panel->SetActionValue("Centre", "New");
    EXPECT_EQ(button("Centre")->Caption(), "New");
    // The colour text 1.5 cannot be converted, so Notify throws EConvertError.
    EXPECT_THROW(button("Centre")->Notify(ntTextColor, "1.5"), EConvertError);

    QStringList info;
    button("Bound")->GetDebuginfo(info);
    // The first line is skipped; the rest name the actions the target and the caption come from,
    // with their current values.
    EXPECT_EQ(info.mid(1), (QStringList{"Go to value of action where: Done", "Text is value from action caption: From var"}));

    kinds.clearExecuted();
    click(button("Bound")->Btn());
    // The jump target comes from where's value, Done.
    EXPECT_EQ(kinds.executed(), (QStringList{"Done"}));
}

// Without a target the jump goes to an unknown action, which is reported, and the run starts
// at the first action.
TEST_F(ButtonTest, NoTargetIsAnUnknownJump)
{
    load(AppBuilder().action("Stop", "Scripted").action("B", "Button", at(0, 0, 50, 20)));
    kinds.clearExecuted();
    click(button("B")->Btn());
    // The missing target is an empty name, so the title ends with a space.
    EXPECT_EQ(messages.last().title, "Can not go to action ");
    EXPECT_EQ(kinds.executed(), (QStringList{"Stop"}));
}

// A button never shown still answers a click from code, and its first show later does not
// make one click run twice.
TEST_F(ButtonTest, ClickFromCodeBeforeAndAfterFirstShowRunsOnce)
{
    // Hidden before load, so the button is made without ever being shown.
    panel->hide();
    load(AppBuilder().action("Stop", "Scripted").action("B", "Button", at(0, 0, 50, 20) + QStringList{P(19, "Stop")}));
    TActionButton* b = button("B");
    ASSERT_FALSE(b->isVisible());
    kinds.clearExecuted();
    b->Btn()->click();
    EXPECT_EQ(kinds.executed(), (QStringList{"Stop"}));

    panel->show();
    ASSERT_TRUE(b->isVisible());
    kinds.clearExecuted();
    // After the first show, one click still runs Stop only once.
    b->Btn()->click();
    EXPECT_EQ(kinds.executed(), (QStringList{"Stop"}));
}

TEST_F(ButtonTest, ActionBoundImageIsMadeOnce)
{
    // Two images in the Images folder: pic names a.png at load and is switched to b.png below.
    const QString dir = GetAppDataPath("Images");
    QDir().mkpath(dir);
    for (const char* name : {"a.png", "b.png"}) {
        QImage img(4, 4, QImage::Format_RGB32);
        img.fill(Qt::gray);
        ASSERT_TRUE(img.save(dir + name));
    }
    load(AppBuilder()
             .variable("pic", "a.png")
             .action("B", "Button", at(0, 0, 50, 20) + QStringList{P(18, "Caption"), P(226, "1"), P(227, "pic")})
             .action("Stop", "Scripted"));
    TActionButton* b = button("B");
    ASSERT_NE(b->FImg, nullptr);
    ASSERT_NE(b->FTxt, nullptr);
    EXPECT_EQ(b->FTxt->text(), "Caption");
    // With an image, the caption goes to FTxt and the button's own caption is empty.
    EXPECT_EQ(b->Caption(), "");
    panel->SetActionValue("pic", "b.png");
    // Executing twice after the value changes must reuse the one image control rather than add
    // more.
    b->Execute(false);
    b->Execute(false);
    EXPECT_EQ(b->findChildren<TPelmoraImage*>().size(), 1);
    // Two labels in total: FTxt with the caption, and the image control.
    EXPECT_EQ(b->findChildren<QLabel*>().size(), 2);  // the picture control is a label too
}

// Elements follow a new scale: positions, sizes and text sizes from the design values.
TEST_F(ButtonTest, ElementsFollowTheScale)
{
    load(AppBuilder()
             .screen("S", {P(130, "1")})
             .action("L", "Label", at(10, 20, 100, 30) + QStringList{P(6, "10")})
             .action("B", "Button", at(10, 60, 100, 30) + QStringList{P(6, "10")})
             .action("I", "Barcode Textbox", at(10, 100, 100, 30) + QStringList{P(6, "10")})
             .action("Stop", "Scripted"));
    // A display twice the design size doubles everything: at(10, 20, 100, 30) becomes 20, 40, 200,
    // 60 and text size 10 becomes 20.
    ScreenScaling().SetDesignSize(240, 320);
    ScreenScaling().SetDisplaySize(480, 640);
    for (const char* name : {"L", "B", "I"}) panel->FindAction(name)->IResize();
    EXPECT_EQ(label("L")->geometry(), QRect(20, 40, 200, 60));
    EXPECT_EQ(label("L")->Lbl()->font().pixelSize(), 20);
    EXPECT_EQ(button("B")->geometry(), QRect(20, 120, 200, 60));
    EXPECT_EQ(button("B")->Btn()->font().pixelSize(), 20);
    EXPECT_EQ(input("I")->geometry(), QRect(20, 200, 200, 60));
    EXPECT_EQ(input("I")->Edit()->font().pixelSize(), 20);
    // The edit fills its input element from its top-left corner.
    EXPECT_EQ(input("I")->Edit()->geometry(), QRect(0, 0, 200, 60));
    // Set back to zero so the doubled scale does not carry into later tests.
    ScreenScaling().SetDesignSize(0, 0);
    ScreenScaling().SetDisplaySize(0, 0);
}
