/*
 * Tests the screen scaling code. It covers planning the window size from the design size and
 * settings, converting design units to pixels and back, placing controls from definition items,
 * sizing the window and measuring the panel, re-placing actions, toolbar layout and the blur
 * control. ScreenScaling() returns shared global state, and the free ratioX helper reads that same
 * object. For this reason the fixture resets it around each test, and several tests first set it
 * through SetDesignSize and SetDisplaySize.
 */
#include "engine/PelmoraClassesGlobals.h"
#include "library/PelmoraUtilsDefinition.h"
#include "engine/ScreenScaling.h"
#include "window/WindowLayout.h"
#include "support/PelmoraTest.h"

#include <QCoreApplication>
#include <QScreen>
#include <QVBoxLayout>

namespace {

class ScreenScalingTest : public PelmoraTest {
protected:
    void SetUp() override
    {
        PelmoraTest::SetUp();
        // Assigning a default object clears sizes left by a previous test, so each test starts
        // with factor one.
        ScreenScaling() = TScreenScaling();
    }
    void TearDown() override
    {
        ScreenScaling() = TScreenScaling();
        PelmoraTest::TearDown();
    }
};

TEST_F(ScreenScalingTest, WindowSizeFromDesignAndSettings)
{
    struct Case {
        const char* name;
        QSizeF design;
        TScreenSettings settings;
        bool fullScreen;
        bool maximized;
        QSize size;
    };
    // The screen size is passed in, so the cases do not depend on the machine's real screen.
    const QSize screen(1920, 1080);
    const Case cases[] = {
        {"design fits", {320, 480}, {}, false, false, {320, 480}},
        {"design wider than the screen", {2000, 800}, {}, false, true, {2000, 800}},
        {"design as wide as the screen", {1920, 800}, {}, false, true, {1920, 800}},
        {"design taller than the screen", {320, 1200}, {}, false, true, {320, 1200}},
        {"fractional design rounds", {320.6f, 480.4f}, {}, false, false, {321, 480}},
        {"scale 2", {320, 480}, {false, 2, ""}, false, false, {640, 960}},
        {"scale 3 ignores the screen", {1000, 800}, {false, 3, ""}, false, false, {3000, 2400}},
        {"resolution with scale 1", {320, 480}, {false, 1, "800x600"}, false, false, {800, 600}},
        {"resolution larger than the screen", {320, 480}, {false, 1, "2500x1600"}, false, false, {2500, 1600}},
        {"scale 2 wins over resolution", {320, 480}, {false, 2, "800x600"}, false, false, {640, 960}},
        {"unreadable resolution", {320, 480}, {false, 1, "800 by 600"}, false, false, {320, 480}},
        {"resolution without height", {320, 480}, {false, 1, "800x"}, false, false, {320, 480}},
        {"full screen", {320, 480}, {true, 1, ""}, true, true, {}},
        {"full screen beats scale", {2000, 800}, {true, 2, "800x600"}, true, true, {}},
    };
    // Full screen wins over everything else. Otherwise, a scale above 1 multiplies the design
    // size, even past the screen, and a readable "WxH" resolution applies only at scale 1. A
    // design as wide or as tall as the screen, or larger, keeps its size but is maximized. Sizes
    // round to nearest, so 320.6 x 480.4 gives 321 x 480.
    for (const Case& c : cases) {
        const TWindowPlan plan =
            PlanWindow(float(c.design.width()), float(c.design.height()), c.settings, screen);
        EXPECT_EQ(plan.fullScreen, c.fullScreen) << c.name;
        EXPECT_EQ(plan.maximized, c.maximized) << c.name;
        // The size of a full-screen plan is not checked.
        if (!c.fullScreen) {
            EXPECT_EQ(plan.size, c.size) << c.name;
        }
    }
}

TEST_F(ScreenScalingTest, DesignUnitsToPixelsAndBack)
{
    struct Case {
        QSizeF display;
        bool newFontSize;
        float x, ratioX, ratioY, reverseOfX, font12;
    };
    // Design size 320 x 480 throughout.
    const Case cases[] = {
        {{640, 960}, false, 10, 20, 20, 5, 24},
        {{640, 960}, true, 10, 20, 20, 5, 24},
        {{640, 480}, true, 10, 20, 10, 5, 12},   // the smaller factor
        {{640, 480}, false, 10, 20, 10, 5, 12},  // the height factor
        {{160, 960}, true, 10, 5, 20, 20, 6},
        {{160, 960}, false, 10, 5, 20, 20, 24},
        {{320, 480}, false, 7, 7, 7, 7, 12},
    };
    // X scales by display width over 320 and Y by display height over 480, so 640 x 480 gives
    // factors 2 and 1. Fonts take the smaller factor when NewFontSize is set and the height factor
    // otherwise. For a 160 x 960 display that gives 12 x 0.5 = 6 with the flag set, or 12 x 2 = 24
    // without it.
    for (const Case& c : cases) {
        TScreenScaling s;
        s.SetDesignSize(320, 480);
        s.SetDisplaySize(float(c.display.width()), float(c.display.height()));
        // NewFontSize is a global flag, so each case sets it before reading ratioFont.
        Pelmora::NewFontSize = c.newFontSize;
        EXPECT_FLOAT_EQ(s.ratioX(c.x), c.ratioX) << c.display.width();
        EXPECT_FLOAT_EQ(s.ratioY(c.x), c.ratioY) << c.display.width();
        EXPECT_FLOAT_EQ(s.ratioXReverse(c.x), c.reverseOfX) << c.display.width();
        // ratioXReverse divides by the same factor that ratioX multiplies by, so the round trip
        // returns the design value.
        EXPECT_FLOAT_EQ(s.ratioXReverse(s.ratioX(33)), 33) << c.display.width();
        EXPECT_FLOAT_EQ(s.ratioFont(12), c.font12) << c.display.width() << " " << c.newFontSize;
    }
}

TEST_F(ScreenScalingTest, NoSizesYetMeansFactorOne)
{
    TScreenScaling s;
    EXPECT_FLOAT_EQ(s.ratioX(10), 10);
    EXPECT_FLOAT_EQ(s.ratioY(10), 10);
    EXPECT_FLOAT_EQ(s.ratioXReverse(10), 10);
    s.SetDesignSize(320, 480);  // panel not measured yet
    EXPECT_FLOAT_EQ(s.ratioX(10), 10);
    EXPECT_FLOAT_EQ(s.ratioXReverse(10), 10);
}

TEST_F(ScreenScalingTest, PositionControlPlacesFromTheDefinitionItems)
{
    ScreenScaling().SetDesignSize(320, 480);
    ScreenScaling().SetDisplaySize(640, 960);
    QWidget control;
    // $0001 x, $0002 y, $0003 height, $0004 width
    const TOrigin o = PositionControl(&control, {"$000110", "$000221", "$000340", "$000430", "$0005x"});
    // At factor 2, design x 10, y 21, width 30 and height 40 place the control at 20,42 with size
    // 60 x 80. The returned TOrigin keeps the unscaled design values. The $0005 item does not
    // affect the geometry.
    EXPECT_EQ(control.geometry(), QRect(20, 42, 60, 80));
    EXPECT_FLOAT_EQ(o.Left, 10);
    EXPECT_FLOAT_EQ(o.Top, 21);
    EXPECT_FLOAT_EQ(o.Width, 30);
    EXPECT_FLOAT_EQ(o.Height, 40);

    // Missing position items count as zero, giving an empty rectangle.
    const TOrigin none = PositionControl(&control, {"$0005x"});
    EXPECT_EQ(control.geometry(), QRect(0, 0, 0, 0));
    EXPECT_FLOAT_EQ(none.Width, 0);

    // A position value that is not a number throws EConvertError rather than defaulting to zero.
    EXPECT_THROW(PositionControl(&control, {"$0001ten"}), EConvertError);
}

TEST_F(ScreenScalingTest, InitScreenSizesTheWindowAndMeasuresThePanel)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* panel = new QWidget(&window);
    layout->addWidget(panel);

    // Scale 2 doubles the 320 x 480 design. With zero margins the panel fills the window, so the
    // measured display size is 640 x 960.
    InitScreen(&window, panel, 320, 480, {false, 2, ""});
    EXPECT_EQ(window.size(), QSize(640, 960));
    EXPECT_FLOAT_EQ(ScreenScaling().screenWidth, 320);
    EXPECT_FLOAT_EQ(ScreenScaling().screenHeight, 480);
    EXPECT_FLOAT_EQ(ScreenScaling().displayWidth, 640);
    EXPECT_FLOAT_EQ(ScreenScaling().displayHeight, 960);
    EXPECT_FLOAT_EQ(ratioX(10), 20);

    window.setWindowTitle("Pelmora");
    // Full screen clears the title, removes the frame and maximizes the window.
    InitScreen(&window, panel, 320, 480, {true, 1, ""});
    EXPECT_TRUE(window.windowTitle().isEmpty());
    EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(window.windowState() & Qt::WindowMaximized);
    // Where no window manager acts on the state (the window is not even shown here), the
    // window still covers the screen's free area.
    ASSERT_NE(window.screen(), nullptr);
    EXPECT_EQ(window.geometry(), window.screen()->availableGeometry());

    // Measuring again reports whether the panel's size changed.
    panel->resize(300, 300);
    // Measure reports true when the panel's size differs from the stored display size and stores
    // the new size, so an immediate second call reports false.
    EXPECT_TRUE(ScreenScaling().Measure(panel));
    EXPECT_FALSE(ScreenScaling().Measure(panel));
}

// Records when it was asked to re-place itself and the scale it saw then.
class ResizeRecorder : public IAction {
public:
    ResizeRecorder(QString name, QStringList& log) : FName(std::move(name)), FLog(log) {}
    // Logs the name together with the scaled value of 10 design units, capturing the scale in
    // effect at the moment of the call.
    void IResize() override { FLog << FName + "@" + QString::number(ratioX(10)); }

    // The remaining overrides return empty or neutral values, so the recorder can stand in
    // wherever an IAction is needed.
    TFlowAction Execute(bool) override { return faNext; }
    QString GetName() override { return FName; }
    QString GetValue(const QString&, IAction*) override { return QString(); }
    bool IsMultiSearch() override { return false; }
    TMemoryDataset* GetDataset() override { return nullptr; }
    TActionScreen* GetScreen() override { return nullptr; }
    QString Validate() override { return QString(); }
    bool IsControl() override { return true; }
    int HitCounter(int) override { return 0; }
    int GetImageIndex() override { return 0; }
    void SetValue(const QString&, const QString&) override {}
    void Notify(TNotifyType, const QString&) override {}
    void Translate(TMemoryDataset*, int) override {}
    void GetWatches(QStringList&) override {}
    void AddCallStack(nlohmann::ordered_json&) override {}
    void GetDebuginfo(QStringList&) override {}

private:
    QString FName;
    // Held by reference, so the log must outlive the recorder.
    QStringList& FLog;
};

TEST_F(ScreenScalingTest, ResizeControlsMeasuresFirstThenReplacesInOrder)
{
    ScreenScaling().SetDesignSize(320, 480);
    ScreenScaling().SetDisplaySize(320, 480);
    QWidget panel;
    panel.resize(960, 480);
    QStringList log;
    ResizeRecorder a("A", log), b("B", log), c("C", log);
    // The panel is measured before any action is re-placed: 960 over the 320 design gives factor
    // 3, so every action logs 30. Actions run in list order, and the null entry is skipped.
    ResizeControls(&panel, {&b, &a, nullptr, &c});
    EXPECT_EQ(log, (QStringList{"B@30", "A@30", "C@30"}));
    EXPECT_FLOAT_EQ(ScreenScaling().displayWidth, 960);
}

TEST_F(ScreenScalingTest, ToolbarButtonsFromTheRightEdge)
{
    // Buttons sit 40 apart, going left from the width minus 36. For a width of 480 that gives 444,
    // 404, 364 and 324.
    const TToolbarLayout l = ToolbarLayout(480);
    EXPECT_EQ(l.exitX, 444);
    EXPECT_EQ(l.infoX, 404);
    EXPECT_EQ(l.newVersionX, 364);
    EXPECT_EQ(l.backupX, 324);

    QWidget toolbar;
    toolbar.resize(300, 40);
    QWidget exitButton(&toolbar), infoButton(&toolbar), backupButton(&toolbar);
    exitButton.move(0, 4);
    infoButton.move(0, 5);
    // Only x is set, from the toolbar width, and each button keeps its y. The null new-version
    // button still leaves its slot empty, so backup lands at 300 - 36 - 120 = 144.
    LayoutToolbar(&toolbar, &exitButton, &infoButton, nullptr, &backupButton);
    EXPECT_EQ(exitButton.pos(), QPoint(264, 4));
    EXPECT_EQ(infoButton.pos(), QPoint(224, 5));
    EXPECT_EQ(backupButton.x(), 144);
}

// A parent whose left half is black and right half white.
class HalfBlack : public QWidget {
public:
    HalfBlack()
    {
        resize(200, 100);
        auto* left = new QWidget(this);
        left->setGeometry(0, 0, 100, 100);
        left->setAutoFillBackground(true);
        left->setPalette(QPalette(Qt::black));
        auto* right = new QWidget(this);
        right->setGeometry(100, 0, 100, 100);
        right->setAutoFillBackground(true);
        QPalette p;
        p.setColor(QPalette::Window, Qt::white);
        right->setPalette(p);
    }
};

TEST_F(ScreenScalingTest, BlurShowsTheBlurredPartOfItsParentUnderIt)
{
    // Building without a parent throws. The inner catch checks the message and rethrows, so
    // EXPECT_THROW still sees the exception.
    EXPECT_THROW(
        {
            try {
                TBlurBehindControl orphan(nullptr);
            } catch (const EInvalidOperation& e) {
                EXPECT_STREQ(e.what(), "A TBlurBehindControl can only be placed inside another control");
                throw;
            }
        },
        EInvalidOperation);

    HalfBlack parent;
    auto* blur = new TBlurBehindControl(&parent);
    // Spans parent x 40 to 160, crossing the black/white boundary at x 100.
    blur->setGeometry(40, 0, 120, 100);  // over both halves
    blur->raise();
    // Transparent for mouse events, so clicks reach whatever is under the blur.
    EXPECT_TRUE(blur->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_FLOAT_EQ(blur->BlurAmount(), 1.5f);

    parent.show();
    QCoreApplication::processEvents();
    const QImage shown = blur->grab().toImage();
    // The blurred bitmap is half the control's 120 x 100 size.
    ASSERT_EQ(blur->BlurredBitmap().size(), QSize(60, 50));
    const int leftGrey = qGray(shown.pixel(20, 50));     // parent x 60: black side
    const int edgeGrey = qGray(shown.pixel(60, 50));     // parent x 100: the boundary
    const int rightGrey = qGray(shown.pixel(100, 50));   // parent x 140: white side
    EXPECT_LT(leftGrey, 60);
    EXPECT_GT(rightGrey, 195);
    EXPECT_GT(edgeGrey, 40);  // blurred across the boundary
    EXPECT_LT(edgeGrey, 215);

    // A stronger blur spreads the boundary further.
    const QImage before = blur->BlurredBitmap();
    // Bitmap pixel 25,25 maps to parent x 90, on the black side near the boundary. Stronger blur
    // pulls in more white there, so its grey value rises.
    blur->SetBlurAmount(3);
    EXPECT_FLOAT_EQ(blur->BlurAmount(), 3);
    QCoreApplication::processEvents();
    EXPECT_NE(blur->BlurredBitmap(), before);
    EXPECT_GT(qGray(blur->BlurredBitmap().pixel(25, 25)), qGray(before.pixel(25, 25)));
}

}  // namespace
