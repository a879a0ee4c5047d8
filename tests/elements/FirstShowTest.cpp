#include "ElementsFixture.h"

#include "elements/ActionInputEditors.h"
#include "engine/PelmoraUtilsImages.h"

#include <QCalendarWidget>
#include <QDate>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>

namespace {

const QString Green = "-16711936";

QStringList at(int x, int y)
{
    return {P(1, QString::number(x)), P(2, QString::number(y)), P(4, "100"), P(3, "20")};
}

}  // namespace

// Elements on a screen not shown yet make their inner widgets when first shown; what was set
// on them by name or notification before then is what they show.
class FirstShowTest : public ElementsTest {
protected:
    void SetUp() override
    {
        ElementsTest::SetUp();
        kinds.on("Stop", [](TScriptedAction&) { return faStop; });
    }
    // The run stops before the screen, which stays hidden.
    void loadHidden(const QString& kindWord, const QStringList& inputItems = {})
    {
        QStringList items = at(0, 30) + QStringList{P(8, Green)};
        if (!kindWord.isEmpty()) items << P(137, kindWord);
        load(AppBuilder()
                 .action("Stop", "Scripted")
                 .screen("Later")
                 .action("L", "Label", at(0, 0) + QStringList{P(18, "Start")})
                 .action("I", "Barcode Textbox", items + inputItems)
                 .action("B", "Button", at(0, 60) + QStringList{P(18, "Go"), P(6, "14"), P(7, "1")}));
        screen = dynamic_cast<QWidget*>(panel->FindAction("Later"));
        ASSERT_NE(screen, nullptr);
        ASSERT_FALSE(screen->isVisible());
    }

    QWidget* screen = nullptr;
};

TEST_F(FirstShowTest, StateSetBeforeTheFirstShowIsShownAfterIt)
{
    loadHidden(QString());
    EXPECT_TRUE(screen->findChildren<QLabel*>().isEmpty());
    EXPECT_TRUE(screen->findChildren<QLineEdit*>().isEmpty());
    EXPECT_TRUE(screen->findChildren<QPushButton*>().isEmpty());

    EXPECT_EQ(panel->GetActionValue("I", false), "");
    panel->SetActionValue("L", "Label text");
    panel->SetActionValue("B", "Button text");
    panel->Notify(ntTextColor, "-16776961");
    panel->Notify(ntJump, QString());
    EXPECT_TRUE(screen->findChildren<QLineEdit*>().isEmpty()) << "notifications keep their state for later";
    EXPECT_TRUE(screen->findChildren<QPushButton*>().isEmpty()) << "notifications keep their state for later";

    screen->show();
    auto* lbl = screen->findChild<QLabel*>();
    ASSERT_NE(lbl, nullptr);
    EXPECT_EQ(lbl, label("L")->Lbl());
    EXPECT_TRUE(lbl->isVisible());
    EXPECT_EQ(lbl->text(), "Label text");
    EXPECT_EQ(lbl->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    EXPECT_EQ(lbl->geometry(), QRect(0, 0, 100, 20));

    auto* edit = screen->findChild<TInsideEdit*>();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit, input("I")->Edit());
    EXPECT_TRUE(edit->isVisible());
    EXPECT_EQ(edit->palette().color(QPalette::Text), QColor(0, 0, 255));
    EXPECT_EQ(edit->palette().color(QPalette::Base), QColor(Qt::transparent));
    EXPECT_FALSE(edit->isEnabled());
    EXPECT_EQ(edit->geometry(), QRect(0, 0, 100, 20));

    auto* btn = screen->findChild<QPushButton*>();
    ASSERT_NE(btn, nullptr);
    EXPECT_EQ(btn, button("B")->Btn());
    EXPECT_TRUE(btn->isVisible());
    EXPECT_EQ(btn->geometry(), QRect(0, 0, 100, 20));
    EXPECT_EQ(btn->text(), "Button text");
    EXPECT_EQ(btn->font(), button("B")->TextFont());
    EXPECT_TRUE(btn->font().bold());
    EXPECT_EQ(btn->font().pixelSize(), label("L")->Lbl()->font().pixelSize() + 14 - 1);
    EXPECT_EQ(btn->focusPolicy(), Qt::StrongFocus);
    panel->SetActionValue("B", "Again");
    EXPECT_EQ(btn->text(), "Again");
}

// A button keeps what was set on it before its push button is made: the caption by name and
// by notification, its colour, the enabling, and a click from code runs its target once.
TEST_F(FirstShowTest, ButtonBeforeAndAfterItsPushButton)
{
    const QString blue = "-16776961";
    load(AppBuilder()
             .action("Stop", "Scripted")
             .screen("Later")
             .action("B", "Button", at(0, 60) + QStringList{P(18, "Go"), P(19, "Stop"), P(5, Green)})
             .action("C", "Button", at(0, 90) + QStringList{P(18, "Keep")}));
    screen = dynamic_cast<QWidget*>(panel->FindAction("Later"));
    ASSERT_NE(screen, nullptr);
    ASSERT_FALSE(screen->isVisible());
    TActionButton* b = button("B");
    TActionButton* c = button("C");

    b->Notify(ntColor, blue);
    b->Notify(ntDisable, QString());
    b->Notify(ntEnable, QString());
    c->Notify(ntDisable, QString());
    b->Notify(ntClear, "op");
    panel->SetActionValue("B", "Named");
    EXPECT_TRUE(screen->findChildren<QPushButton*>().isEmpty());
    EXPECT_EQ(b->Caption(), "Named");
    EXPECT_EQ(b->FCurrentColor, QColor(0, 0, 255));

    // A click from code before the show makes the push button and runs the target once.
    kinds.clearExecuted();
    b->Btn()->click();
    EXPECT_EQ(kinds.executed(), (QStringList{"Stop"}));
    EXPECT_EQ(b->Btn()->text(), "Named");

    screen->show();
    EXPECT_EQ(screen->findChildren<QPushButton*>().size(), 2);
    EXPECT_TRUE(b->Btn()->isEnabled());
    EXPECT_FALSE(c->Btn()->isEnabled());
    EXPECT_EQ(c->Btn()->text(), "Keep");
    EXPECT_EQ(b->FCurrentColor, QColor(0, 0, 255));
    kinds.clearExecuted();
    b->Btn()->click();
    EXPECT_EQ(kinds.executed(), (QStringList{"Stop"}));

    // The push button is the element's focus.
    b->setFocus();
    EXPECT_TRUE(b->Btn()->hasFocus());
}

// A value written by name before the first show makes the editor at once; it reads back the
// same before and after the show.
TEST_F(FirstShowTest, ValueByNameBeforeTheFirstShow)
{
    loadHidden(QString(), {P(191, "1"), P(12, "3")});
    panel->SetActionValue("I", "abcdef");
    EXPECT_EQ(panel->GetActionValue("I", false), "ABC");
    screen->show();
    EXPECT_EQ(input("I")->Edit()->text(), "ABC");
    EXPECT_EQ(panel->GetActionValue("I", false), "ABC");
    input("I")->Notify(ntClear, QString());
    EXPECT_EQ(panel->GetActionValue("I", false), "");
}

// Each kind answers the same by name before its editor is made as after.
TEST_F(FirstShowTest, EveryKindReadsTheSameBeforeAndAfter)
{
    const struct {
        const char* kind;
        QStringList items;
    } cases[] = {
        {"", {}},
        {"", {P(145, "1")}},
        {"", {P(124, "1")}},
        {"NumbersOnly", {}},
        {"DropDown", {}},
        {"Date", {}},
        {"Time", {}},
        {"Calendar", {}},
        {"Check", {}},
        {"Toggle", {}},
        {"Signature", {}},
    };
    for (const auto& c : cases) {
        const std::string what = std::string(c.kind) + " " + c.items.join(' ').toStdString();
        panel = std::make_unique<TAppPanel>();
        panel->resize(240, 320);
        panel->show();
        host.SetActivePanel(panel.get());
        loadHidden(c.kind, c.items);
        input("I")->Notify(ntClear, QString());
        const QString before = panel->GetActionValue("I", false);
        screen->show();
        ASSERT_NE(input("I")->InsideEditor(), nullptr) << what;
        EXPECT_TRUE(input("I")->InsideEditor()->isVisible()) << what;
        EXPECT_EQ(panel->GetActionValue("I", false), before) << what;
    }
}

// The screen shows the app's colour (white without one) where no element paints, also under a
// transparent label; the scroll bars and frames the style draws inside an input take the
// colour they stand on, as the memo's scroll bar shows.
TEST_F(FirstShowTest, ScreenColourUnderTheElements)
{
    struct Case {
        QString appColour;
        QColor shown;
    };
    const Case cases[] = {{QString(), QColor(Qt::white)}, {"-16744448", QColor(0, 128, 0)}};
    for (const Case& c : cases) {
        AppBuilder app;
        if (!c.appColour.isEmpty()) app.appLine("DefaultColor=" + c.appColour);
        app.action("Stop", "Scripted")
            .screen("S")
            .action("L", "Label", at(0, 0) + QStringList{P(127, "1")})
            .action("M", "Barcode Textbox", at(0, 40) + QStringList{P(145, "1"), P(127, "1")});
        TAppPanel p;
        p.resize(240, 320);
        p.show();
        p.InitFromText(QString(), app.text(), false);
        auto* s = dynamic_cast<TActionScreen*>(p.FindAction("S"));
        ASSERT_NE(s, nullptr);
        s->show();
        const QImage shot = s->grab().toImage();
        const std::string what = c.shown.name().toStdString();
        EXPECT_EQ(shot.pixelColor(150, 200), c.shown) << what;
        EXPECT_EQ(shot.pixelColor(50, 10), c.shown) << what;
        auto* memo = dynamic_cast<TActionInput*>(p.FindAction("M"))->Memo();
        ASSERT_NE(memo, nullptr);
        EXPECT_EQ(memo->verticalScrollBar()->palette().color(QPalette::Window), c.shown) << what;
    }
    Pelmora::DefaultColor = QColor();
}

// Colours notified by value, transparent and half-transparent ones too, are the colours the
// elements paint and hand to their inner widgets.
TEST_F(FirstShowTest, NotifiedColoursArePaintedAsGiven)
{
    const QString values[] = {"-16776961", "0", "2147418112", "-1", "4294901760", "1"};
    for (const QString& v : values) {
        newPanel();
        loadHidden(QString());
        panel->Notify(ntColor, v);
        panel->Notify(ntTextColor, v);
        screen->show();
        const QColor given = IntToAlphaColor(v.toLongLong());
        const QImage shot = screen->grab().toImage();
        QImage over(1, 1, shot.format());
        over.fill(Qt::white);
        QPainter(&over).fillRect(over.rect(), given);
        const QColor expected = over.pixelColor(0, 0);
        const std::string what = v.toStdString();
        EXPECT_EQ(shot.pixelColor(95, 2), expected) << "label " << what;
        EXPECT_EQ(shot.pixelColor(10, 63), expected) << "button " << what;
        EXPECT_EQ(QColor(input("I")->FShape.FillColor), given) << what;
        EXPECT_EQ(label("L")->Lbl()->palette().color(QPalette::WindowText), given) << what;
        EXPECT_EQ(input("I")->Edit()->palette().color(QPalette::Text), given) << what;
    }
}
