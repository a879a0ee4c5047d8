/*
 * Tests the label element TActionText: its look when no codes are given, alignment, corner radius,
 * colours, border and font, writing by name, notifications, translation from a dataset, a
 * background picture taken from a variable, and fonts shared among labels, inputs and buttons.
 * Some tests call a bare TActionText built with Init, others load an app through AppBuilder.
 * Global settings such as Pelmora::AppFontName and Pelmora::FontScale are changed by tests and set
 * back at their ends.
 */
#include "ElementsFixture.h"

#include "engine/MemoryDataset.h"
#include "engine/PelmoraControls.h"
#include "library/PelmoraUtilsPaths.h"

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPushButton>

namespace {

// Joins the four position items with '|', which at() splits back into a list; the codes are x 1, y
// 2, width 4, height 3.
QString geometry(int x, int y, int w, int h)
{
    return P(1, QString::number(x)) + "|" + P(2, QString::number(y)) + "|" + P(4, QString::number(w)) + "|" +
           P(3, QString::number(h));
}

QStringList at(int x, int y, int w, int h)
{
    return geometry(x, y, w, h).split('|');
}

}  // namespace

using LabelTest = ElementsTest;

TEST_F(LabelTest, WithoutCodesIsRedLeftCentredSquareAndUnbordered)
{
    // With no codes the label is red for both fill and text, left and vertically centred, square,
    // unbordered, with pixel size 1, and sits on the default screen because the app declares none.
    load(AppBuilder().action("L", "Label", at(10, 20, 100, 30)));
    TActionText* l = label("L");
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->geometry(), QRect(10, 20, 100, 30));
    EXPECT_EQ(l->FShape.FillColor, QColor::fromRgba(0xFFFF0000));
    EXPECT_TRUE(l->FShape.Fill);
    EXPECT_FALSE(l->FShape.Stroke);
    EXPECT_EQ(l->FShape.Radius, 0);
    EXPECT_EQ(l->Lbl()->palette().color(QPalette::WindowText), QColor::fromRgba(0xFFFF0000));
    EXPECT_EQ(l->Lbl()->alignment(), Qt::AlignLeft | Qt::AlignVCenter);
    EXPECT_EQ(l->Lbl()->font().pixelSize(), 1);
    EXPECT_EQ(l->parentWidget(), panel->DefaultScreen());
}

TEST_F(LabelTest, AlignmentCodes)
{
    // P(80) chooses the horizontal alignment (1 right, 2 centre, 3 left); P(284, "1") moves the
    // text from vertical centre to the top.
    const struct {
        QStringList items;
        Qt::Alignment expected;
    } cases[] = {
        {{P(80, "1")}, Qt::AlignRight | Qt::AlignVCenter},
        {{P(80, "2")}, Qt::AlignHCenter | Qt::AlignVCenter},
        {{P(80, "3")}, Qt::AlignLeft | Qt::AlignVCenter},
        {{P(80, "2"), P(284, "1")}, Qt::AlignHCenter | Qt::AlignTop},
    };
    for (const auto& c : cases) {
        TActionText l;
        l.Init(at(0, 0, 50, 20) + c.items);
        EXPECT_EQ(l.Lbl()->alignment(), c.expected) << c.items.join('|').toStdString();
    }
}

TEST_F(LabelTest, RoundedCornersTakeHalfTheHeightUnlessTheRadiusIsSmaller)
{
    // The height is 40, so P(232, "1") gives a radius of half that, 20; P(325) lowers it only when
    // smaller, so 0 and 50 give 20 and 6 gives 6, and without P(232) the radius stays 0.
    const struct {
        QStringList items;
        qreal radius;
    } cases[] = {
        {{P(232, "1")}, 20},
        {{P(232, "1"), P(325, "0")}, 20},
        {{P(232, "1"), P(325, "50")}, 20},
        {{P(232, "1"), P(325, "6")}, 6},
        {{P(325, "6")}, 0},
    };
    for (const auto& c : cases) {
        TActionText l;
        l.Init(at(0, 0, 100, 40) + c.items);
        EXPECT_EQ(l.FShape.Radius, c.radius) << c.items.join('|').toStdString();
    }
}

TEST_F(LabelTest, ColoursBorderTransparencyAndFont)
{
    // With a family set, P(7, "1") does not make the font bold and P(6, "12") gives pixel size 12;
    // P(8) colours both the border and the text.
    Pelmora::AppFontName = "DejaVu Sans";
    TActionText l;
    l.Init(at(0, 0, 100, 40) + QStringList{P(5, "-16776961"), P(8, "-16711936"), P(292, "1"), P(127, "1"),
                                            P(7, "1"), P(6, "12"), P(18, "Hello")});
    EXPECT_EQ(l.FShape.FillColor, QColor(0, 0, 255));
    EXPECT_FALSE(l.FShape.Fill);
    EXPECT_TRUE(l.FShape.Stroke);
    EXPECT_EQ(l.FShape.StrokeColor, QColor(0, 255, 0));
    EXPECT_EQ(l.Lbl()->palette().color(QPalette::WindowText), QColor(0, 255, 0));
    EXPECT_EQ(l.Text(), "Hello");
    // A family is in effect: bold has no effect.
    EXPECT_FALSE(l.Lbl()->font().bold());
    EXPECT_EQ(l.Lbl()->font().family(), "DejaVu Sans");
    EXPECT_EQ(l.Lbl()->font().pixelSize(), 12);

    // With no family, P(7, "1") alone makes the font bold.
    Pelmora::AppFontName.clear();
    TActionText bold;
    bold.Init(at(0, 0, 100, 40) + QStringList{P(7, "1")});
    EXPECT_TRUE(bold.Lbl()->font().bold());
}

TEST_F(LabelTest, ValueByNameNotifyAndTranslate)
{
    load(AppBuilder().action("L", "Label", at(0, 0, 100, 30) + QStringList{P(18, "Start")}));
    // A name with a dotted suffix still reaches the label and sets its text, while the label's own
    // value stays empty.
    panel->SetActionValue("L.anything", "Shown");
    EXPECT_EQ(label("L")->Text(), "Shown");
    EXPECT_EQ(panel->GetActionValue("L", false), "");

    panel->Notify(ntColor, "-16777216");
    panel->Notify(ntTextColor, "-1");
    EXPECT_EQ(label("L")->FShape.FillColor, QColor(0, 0, 0));
    EXPECT_EQ(label("L")->Lbl()->palette().color(QPalette::WindowText), QColor(255, 255, 255));
    // A colour that is no number throws EConvertError and leaves the fill unchanged.
    EXPECT_THROW(label("L")->Notify(ntColor, "red"), EConvertError);
    EXPECT_EQ(label("L")->FShape.FillColor, QColor(0, 0, 0));

    panel->Notify(ntHide, "");
    EXPECT_TRUE(label("L")->isHidden());
    QStringList info;
    label("L")->GetDebuginfo(info);
    EXPECT_EQ(info, (QStringList{"Position x 0 y 0 w 100 h 30", "Text: Shown", "Not visible"}));

    // The dataset has a key column and a language column; Translate with column 1 uses the row
    // keyed by the label's name, so without an "L" row the text stays "Shown".
    TMemoryDataset ms;
    ms.AddColumn("key", "", "");
    ms.AddColumn("de", "", "");
    ms.AddRecord(std::make_unique<TMemoryRecord>(TMemoryRecord{0, {"Other", "Anders"}}));
    label("L")->Translate(&ms, 1);
    EXPECT_EQ(label("L")->Text(), "Shown");
    ms.AddRecord(std::make_unique<TMemoryRecord>(TMemoryRecord{0, {"L", "Gezeigt"}}));
    label("L")->Translate(&ms, 1);
    EXPECT_EQ(label("L")->Text(), "Gezeigt");
}

// The picture name comes from another action's value, read again at every execution.
TEST_F(LabelTest, BackgroundImageFollowsTheReferencedValue)
{
    const QString dir = GetAppDataPath("Images");
    QDir().mkpath(dir);
    QImage red(4, 4, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(dir + "red.png"));
    QImage blue(8, 8, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    // Saved as "Blue.PNG", but later loaded under the name "blue.png", which the test expects to
    // find.
    ASSERT_TRUE(blue.save(dir + "Blue.PNG"));

    load(AppBuilder()
             .variable("pic", "red.png")
             .action("L", "Label", at(0, 0, 40, 40) + QStringList{P(18, "On top"), P(226, "1"), P(227, "pic")})
             .action("Stop", "Scripted"));
    kinds.on("Stop", [](TScriptedAction&) { return faStop; });
    TActionText* l = label("L");
    ASSERT_NE(l->FImg, nullptr);
    TPelmoraImage* first = l->FImg;
    EXPECT_EQ(l->FImg->Bitmap().toImage().pixelColor(0, 0), QColor(Qt::red));
    // The text is placed on the picture widget so it shows on top of it.
    EXPECT_EQ(l->Lbl()->parentWidget(), l->FImg);

    panel->SetActionValue("pic", "blue.png");
    panel->GotoAction("L");
    panel->Run();
    // A new execution loads the new picture into the same image object.
    EXPECT_EQ(l->FImg, first);
    EXPECT_EQ(l->FImg->Bitmap().size(), QSize(8, 8));
    QStringList info;
    l->GetDebuginfo(info);
    EXPECT_TRUE(info.contains("Image: " + dir + "blue.png")) << info.join('\n').toStdString();

    // A name without a file keeps the picture.
    panel->SetActionValue("pic", "missing.png");
    l->Execute(false);
    EXPECT_EQ(l->FImg->Bitmap().size(), QSize(8, 8));
}

// Elements of one look get one font; a different size, boldness, family or font scale gets
// its own, also when an equal look came just before.
TEST_F(LabelTest, FontsFollowEachElementsLook)
{
    struct Case {
        const char* name;
        QStringList items;
        int pixelSize;
        bool bold;
        QString family;
    };
    const QString serif = "DejaVu Serif";
    const Case cases[] = {
        {"L1", {P(6, "10")}, 10, false, QString()},
        {"L2", {P(6, "10"), P(7, "1")}, 10, true, QString()},
        {"L3", {P(6, "10")}, 10, false, QString()},
        {"L4", {P(6, "12"), P(182, serif)}, 12, false, serif},
        {"I1", {P(6, "10"), P(7, "1")}, 10, true, QString()},
        {"I2", {P(6, "10")}, 10, false, QString()},
        {"B1", {P(6, "10"), P(7, "1")}, 10, true, QString()},
        {"B2", {P(6, "12"), P(182, serif)}, 12, false, serif},
    };
    // Each scale gets a new panel and a fresh load; the expected pixel size is the size times the
    // scale, so 12 at scale 2.0 becomes 24.
    for (const double scale : {1.0, 2.0}) {
        Pelmora::FontScale = scale;
        newPanel();
        AppBuilder app;
        app.screen("S", {P(130, "1")});
        for (const Case& c : cases) {
            const char* kind = c.name[0] == 'L' ? "Label" : c.name[0] == 'I' ? "Barcode Textbox" : "Button";
            app.action(c.name, kind, at(0, 0, 100, 20) + c.items);
        }
        load(app.action("Stop", "Scripted"));
        for (const Case& c : cases) {
            QFont f;
            if (c.name[0] == 'L') f = label(c.name)->Lbl()->font();
            else if (c.name[0] == 'I') f = input(c.name)->Edit()->font();
            else f = button(c.name)->Btn()->font();
            const std::string what = std::string(c.name) + " at " + std::to_string(scale);
            EXPECT_EQ(f.pixelSize(), int(c.pixelSize * scale)) << what;
            EXPECT_EQ(f.bold(), c.bold) << what;
            if (!c.family.isEmpty()) {
                EXPECT_EQ(f.family(), c.family) << what;
            }
        }
        // L1 and L3 have the same look and get equal fonts, although L2 with a different look came
        // between them.
        EXPECT_EQ(label("L1")->Lbl()->font(), label("L3")->Lbl()->font());
    }
    // Set back so later tests see the default scale.
    Pelmora::FontScale = 1.0;
}
