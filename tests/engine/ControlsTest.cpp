/*
 * Drives the engine's own widgets directly, without a panel: the signature pad, the toast, the
 * inside button, the list items, the clickable image and the picture control, along with loading
 * pictures from resources. Input is made of QMouseEvents sent straight to a widget. Results are
 * judged by counting dark or opaque pixels in rendered images rather than by comparing exact
 * bitmaps. Toasts are placed on a shown parent form, because their size and position are worked
 * out from that form's size.
 */
#include "engine/PelmoraControls.h"
#include "engine/PelmoraUtilsImages.h"
#include "support/PelmoraTest.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLayout>
#include <QListWidget>
#include <QMouseEvent>
#include <QTimer>

namespace {

class ControlsTest : public PelmoraTest {
protected:
    static void Mouse(QWidget* w, QEvent::Type type, QPointF pos, Qt::MouseButtons buttons)
    {
        // The event's button is always LeftButton and only the buttons mask varies, so callers
        // pass NoButton on a release, as Qt reports one that leaves no button down.
        QMouseEvent e(type, pos, w->mapToGlobal(pos), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    }
    static void Stroke(QWidget* w, const QList<QPointF>& points)
    {
        // After the press, every point is sent again as a move, the first included; the first test
        // expects three recorded points from a three-point stroke.
        Mouse(w, QEvent::MouseButtonPress, points.first(), Qt::LeftButton);
        for (const QPointF& p : points) Mouse(w, QEvent::MouseMove, p, Qt::LeftButton);
        Mouse(w, QEvent::MouseButtonRelease, points.last(), Qt::NoButton);
    }
    // Counts the pixels whose gray level is below the midpoint of 128; a blank white pad counts
    // zero, so any positive count means something was drawn.
    static int DarkPixels(const QImage& image)
    {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qGray(image.pixel(x, y)) < 128) ++n;
        return n;
    }
};

TEST_F(ControlsTest, SignatureStrokeDrawsAndClearEmpties)
{
    TSignature pad;
    pad.resize(200, 100);
    Stroke(&pad, {{10, 10}, {100, 50}, {190, 90}});
    EXPECT_FALSE(pad.IsDrawing());
    ASSERT_EQ(pad.Lines().size(), 1);
    EXPECT_EQ(pad.Lines()[0].size(), 3);
    // The diagonal across a 200 by 100 pad must colour more than 100 pixels, which a blank or
    // nearly blank image cannot reach.
    EXPECT_GT(DarkPixels(pad.ToImage()), 100);

    const QString file = QDir(homeDir()).filePath("sig.png");
    ASSERT_TRUE(pad.SaveToFile(file));
    QImage saved(file);
    EXPECT_EQ(saved.size(), QSize(200, 100));
    EXPECT_GT(DarkPixels(saved), 100);

    pad.Clear();
    EXPECT_TRUE(pad.Lines().isEmpty());
    EXPECT_EQ(DarkPixels(pad.ToImage()), 0);
    QFile::remove(file);
    // The file is removed first, so its absence afterwards shows that an empty pad refuses to save
    // rather than writing a blank picture.
    EXPECT_FALSE(pad.SaveToFile(file));
    EXPECT_FALSE(QFile::exists(file));
}

TEST_F(ControlsTest, SignatureTapAddsAnEmptyStrokeAndMovesWithoutButtonDrawNothing)
{
    TSignature pad;
    pad.resize(100, 100);
    Mouse(&pad, QEvent::MouseButtonPress, {50, 50}, Qt::LeftButton);
    Mouse(&pad, QEvent::MouseButtonRelease, {50, 50}, Qt::NoButton);
    ASSERT_EQ(pad.Lines().size(), 1);
    EXPECT_TRUE(pad.Lines()[0].isEmpty());
    Mouse(&pad, QEvent::MouseMove, {60, 60}, Qt::NoButton);  // not drawing: ignored
    EXPECT_TRUE(pad.Lines()[0].isEmpty());
    EXPECT_EQ(DarkPixels(pad.ToImage()), 0);

    // A second stroke is kept apart from the first: no line joins them.
    Stroke(&pad, {{10, 10}, {20, 10}});
    Stroke(&pad, {{10, 90}, {20, 90}});
    // The tap's empty stroke plus two drawn strokes gives three lines.
    ASSERT_EQ(pad.Lines().size(), 3);
    // The strokes lie at y 10 and y 90, and pixel (15, 50) lies between them; it stays pure white
    // (255) only if no segment joins the end of one stroke to the start of the next.
    EXPECT_EQ(qGray(pad.ToImage().pixel(15, 50)), 255);
}

TEST_F(ControlsTest, ToastLinesFollowTheTextWidth)
{
    QWidget form;
    form.resize(300, 500);
    form.show();
    // The label is expected to span the form width less 40 pixels of margin: 260 pixels on this
    // 300-pixel form.
    const int lineWidth = 300 - 40;

    struct Case {
        int extraChars;  // how far the text reaches past one line
        int lines;
    };
    // Only the sign of extraChars is used: -1 keeps the text within one line and +1 pushes it
    // past.
    for (const Case& c : {Case{-1, 1}, Case{+1, 2}}) {
        TToast toast(&form);
        const QFontMetrics fm(toast.lbl()->font());
        QString text;
        while (fm.horizontalAdvance(text + "x") < lineWidth) text += "x";
        // text is now just narrower than a line; one more character makes it wider
        if (c.extraChars > 0) text += "xx";
        // Two characters are added rather than one, so the text is wider than a line even when one
        // more character would reach the width exactly.
        toast.Init(text);
        QLabel* label = toast.lbl();
        // Wrapped text gets one font height per line, so the label is one font height tall for the
        // short text and two for the long one.
        EXPECT_EQ(label->height(), c.lines * fm.height()) << text.size();
        EXPECT_EQ(label->width(), lineWidth);
        EXPECT_EQ(toast.height(), label->height() + 10);
        EXPECT_EQ(toast.x(), (300 - toast.width()) / 2);
        // The toast is 10 pixels taller than its label and is centred across the form; its top is
        // a fifth of the form's height above the bottom, less the label height: 500 - 100 - label
        // height here.
        EXPECT_EQ(toast.y(), 500 - 500 / 5 - label->height());
        EXPECT_EQ(label->pos(), toast.pos() + QPoint(0, 4));
        EXPECT_TRUE(toast.isVisible());
        EXPECT_TRUE(label->isVisible());
        // The toast hides itself after a two-second timer; the test calls the handler directly
        // instead of waiting for it.
        EXPECT_EQ(toast.timer()->interval(), 2000);
        EXPECT_TRUE(toast.timer()->isActive());

        QPointer<QLabel> watched = label;
        toast.ToastTimerHandler();
        EXPECT_FALSE(toast.isVisible());
        EXPECT_FALSE(toast.timer()->isActive());
        // The handler schedules the label for deferred deletion, so the QPointer goes null only
        // once DeferredDelete events are flushed.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(watched.isNull());
    }
}

TEST_F(ControlsTest, ToastIsOpaqueGrey)
{
    QWidget form;
    form.resize(300, 500);
    form.show();
    TToast toast(&form);
    toast.Init("Saved");
    const QImage image = toast.grab().toImage();
    // The centre pixel must be fully opaque (alpha FF) with equal red, green and blue of 0x80.
    EXPECT_EQ(image.pixel(image.width() / 2, image.height() / 2), 0xFF808080u);
}

TEST_F(ControlsTest, ToastOnAFormNarrowerThanItsMargins)
{
    QWidget form;
    form.resize(20, 100);
    TToast toast(&form);
    toast.Init("some text");
    // On a 20-pixel form the width left after the margins is negative; the label must still get a
    // height of at least one pixel.
    EXPECT_GE(toast.lbl()->height(), 1);
}

TEST_F(ControlsTest, InsideButtonPaintsInsideItsInsetAndClicks)
{
    EXPECT_EQ(TInsideButton::PictureName(ibtScan), "barcode");
    EXPECT_EQ(TInsideButton::PictureName(ibtDropDown), "dropdown");
    EXPECT_EQ(TInsideButton::PictureName(ibtKeyboard), "keyboard");

    // Each shape is rendered into a fully transparent 40 by 40 image, so any pixel the button
    // leaves unpainted keeps alpha 0.
    for (bool rounded : {false, true}) {
        QWidget parent;
        TInsideButton button(&parent, ibtDropDown, rounded);
        button.resize(40, 40);
        QImage image(40, 40, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        button.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
        EXPECT_EQ(qAlpha(image.pixel(1, 1)), 0) << rounded;    // the 3-pixel inset stays clear
        EXPECT_EQ(qAlpha(image.pixel(38, 20)), 0) << rounded;
        // Pixel (4, 4) lies just inside the 3-pixel inset: a square button paints it, while a
        // rounded one leaves it clear for the corner's curve.
        EXPECT_EQ(qAlpha(image.pixel(4, 4)) == 0, rounded);  // a rounded button leaves its corners clear
        EXPECT_NE(qAlpha(image.pixel(20, 20)), 0);

        int clicks = 0;
        QObject::connect(&button, &TInsideButton::clicked, [&] { ++clicks; });
        Mouse(&button, QEvent::MouseButtonPress, {20, 20}, Qt::LeftButton);
        Mouse(&button, QEvent::MouseButtonRelease, {20, 20}, Qt::NoButton);
        Mouse(&button, QEvent::MouseButtonPress, {20, 20}, Qt::LeftButton);
        // Only the first press and release pair counts as a click, because the second release
        // lands 20 pixels beyond the button's 40-pixel width.
        Mouse(&button, QEvent::MouseButtonRelease, {60, 20}, Qt::NoButton);  // released outside
        EXPECT_EQ(clicks, 1);
    }
}

// Every picture the controls ask for is carried by the program and shows something.
TEST_F(ControlsTest, ProgramPicturesAreCarried)
{
    // These names cover the pictures the controls ask for; the first three are the ones
    // PictureName gives for the inside button types.
    for (const char* name : {"barcode", "dropdown", "keyboard", "WhiteTrash", "Checked", "ToggleOn", "ToggleOff",
                             "ToggleOnRounded", "ToggleOffRounded"}) {
        QPixmap picture;
        ASSERT_TRUE(LoadBitmapFromResource(picture, name)) << name;
        const QImage image = picture.toImage().convertToFormat(QImage::Format_ARGB32);
        int opaque = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) > 200) ++opaque;
        // More than a twentieth of the pixels must have alpha above 200, so a blank or fully
        // transparent picture fails.
        EXPECT_GT(opaque, image.width() * image.height() / 20) << name;
    }
    QPixmap none;
    // A name with no resource behind it makes the loader return false.
    EXPECT_FALSE(LoadBitmapFromResource(none, "NoSuchPicture"));
}

// Each inside button draws its own picture over the silver shape.
TEST_F(ControlsTest, InsideButtonShowsThePictureOfItsType)
{
    QList<QImage> shots;
    for (TInsideButtonType type : {ibtScan, ibtDropDown, ibtKeyboard}) {
        QWidget parent;
        TInsideButton button(&parent, type, true);
        button.resize(40, 40);
        const QImage image = button.grab().toImage();
        // More than 30 dark pixels shows that the type's picture was drawn, not only the button's
        // shape.
        EXPECT_GT(DarkPixels(image), 30) << type;
        shots << image;
    }
    // Neighbouring types give different images, so each one draws a picture of its own.
    EXPECT_NE(shots[0], shots[1]);
    EXPECT_NE(shots[1], shots[2]);
}

TEST_F(ControlsTest, ListItemsJoinTheirList)
{
    QListWidget list;
    // Constructing an item with a list adds a row and makes the item that row's widget, as the
    // checks below show.
    auto* app = new TMyListBoxItem(&list, "Inventory");
    auto* code = new TActivationCodeListBoxItem(&list, "abcd", "https://s.example");
    ASSERT_EQ(list.count(), 2);
    EXPECT_EQ(list.itemWidget(list.item(0)), app);
    EXPECT_EQ(list.itemWidget(list.item(1)), code);
    EXPECT_EQ(app->ListBox, &list);
    EXPECT_EQ(app->lbl->text(), "Inventory");
    EXPECT_EQ(app->lbl->font().pointSize(), 17);
    EXPECT_FALSE(app->lbl->wordWrap());
    EXPECT_EQ(app->layout()->contentsMargins().left(), 6);
    EXPECT_EQ(code->layout()->contentsMargins().left(), 2);
    EXPECT_EQ(code->lbl->text(), "abcd");
    EXPECT_EQ(code->server, "https://s.example");
    EXPECT_FALSE(code->img->pixmap().isNull());  // the delete picture

    int deletes = 0;
    QObject::connect(code->img, &TClickableImage::clicked, [&] { ++deletes; });
    code->img->resize(20, 20);
    // Only a release is sent, so the clickable image emits clicked on a release alone, with no
    // press before it.
    Mouse(code->img, QEvent::MouseButtonRelease, {5, 5}, Qt::NoButton);
    EXPECT_EQ(deletes, 1);
}

TEST_F(ControlsTest, PictureControlKeepsItsPictureWhenAFileCannotBeRead)
{
    TPelmoraImage image;
    EXPECT_TRUE(image.IsEmpty());
    const QString file = QDir(homeDir()).filePath("a.png");
    QImage red(8, 4, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(file));
    // The 8 by 4 red image gives the control a known size that the failed loads below must keep.
    ASSERT_TRUE(image.LoadBitmapFile(file));
    EXPECT_EQ(image.Bitmap().size(), QSize(8, 4));

    QFile bad(QDir(homeDir()).filePath("bad.png"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a picture");
    bad.close();
    // A file with a png name but plain text contents makes both loaders fail, and neither replaces
    // the last good picture or starts an animation.
    EXPECT_FALSE(image.LoadBitmapFile(bad.fileName()));
    EXPECT_FALSE(image.LoadGif(bad.fileName()));
    EXPECT_FALSE(image.IsAnimating());
    EXPECT_EQ(image.Bitmap().size(), QSize(8, 4));

    // The control is empty only after ClearPicture, not after a failed load.
    image.ClearPicture();
    EXPECT_TRUE(image.IsEmpty());
}

}  // namespace
