/*
 * Drives the image action through its ways of getting a picture: camera window, signature window,
 * file dialog, clipboard and an input's signature pad. Each test checks the stored file, the name
 * handed to "Target" and that the run goes on at "After". A test builds the app with loadImage and
 * starts it at "Img" with runImage. It then works the visible window found by window<T>, with fed
 * video frames, synthetic mouse strokes and answers queued on messages before the dialog opens.
 * Files land in the Capture app-data folder, which several loops empty per case.
 */
#include "DeviceFixture.h"

#include "actions/ActionImage.h"
#include "actions/FImage.h"
#include "actions/FSignature.h"
#include "elements/ActionInput.h"
#include "engine/PelmoraControls.h"
#include "platform/IniFile.h"
#include "support/VideoFrames.h"
#include "support/Waiting.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QVideoSink>

namespace {

// A camera-like picture: a colour ramp, so a stored file is told from a blank one.
QImage Ramp(int width, int height)
{
    // Red grows with x and green with y, multiplied before dividing so the ramp does not truncate
    // to 0. For width 1920, x = 5 gives red 0 and x = 1915 gives red 254.
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgb(x * 255 / width, y * 255 / height, 90));
    return image;
}

void Stroke(QWidget* pad, const QList<QPoint>& points)
{
    // sendEvent is synchronous, so the pad has handled the whole stroke when Stroke returns.
    // points must not be empty; a single point gives only press and release.
    const auto send = [pad](QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent e(type, p, pad->mapToGlobal(p), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(pad, &e);
    };
    // The left button is held through every move, as a drag.
    send(QEvent::MouseButtonPress, points.first(), Qt::LeftButton, Qt::LeftButton);
    for (const QPoint& p : points.mid(1)) send(QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, points.last(), Qt::LeftButton, Qt::NoButton);
}

// Counts pixels whose gray is below 80; a white pad gives 0.
int DarkPixels(const QImage& image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) n += qGray(image.pixel(x, y)) < 80;
    return n;
}

}  // namespace

// An app whose image action "Img" takes its file name from "Name", gives it to "Target" and
// is followed by "After"; the run starts at "Img".
class ImageTest : public DeviceTest {
protected:
    void TearDown() override
    {
        // Capture windows still open, for instance after an ASSERT left a test early, are deleted
        // so window<T> and captureWindows in the next test see none of them. The clipboard is
        // emptied for the same reason.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (dynamic_cast<TCaptureWindow*>(w)) delete w;
        QGuiApplication::clipboard()->clear();
        DeviceTest::TearDown();
    }
    // Each app on a fresh panel.
    void loadFresh(const AppBuilder& app)
    {
        // A new panel per load keeps actions and state of an earlier loop case out of the next
        // one. It becomes the host's active panel before the app is loaded into it.
        panel = std::make_unique<TAppPanel>();
        panel->resize(240, 320);
        host.SetActivePanel(panel.get());
        load(app);
    }
    void loadImage(const QStringList& items, const QString& name = "shot")
    {
        // The items given by the test are appended to the fixed items of "Img".
        loadFresh(AppBuilder()
                 .screen("One")
                 .action("Wait", "Scripted")
                 .action("Name", "Scripted")
                 .action("Target", "Scripted")
                 .action("Img", "LImage", QStringList{P(303, "1"), P(305, "Name"), P(308, "Target")} + items)
                 .action("After", "Scripted")
                 .action("Stop", "Wait"));
        // The name is set after loading and the executed list cleared, so only what the run does
        // shows up in kinds.executed().
        Scripted(*panel, "Name")->Value = name;
        kinds.clearExecuted();
    }
    void runImage()
    {
        // The run starts at the image action itself; "Wait" is never reached.
        panel->GotoAction("Img");
        panel->Run();
    }
    template <class T>
    static T* window()
    {
        // Hidden windows are skipped, so a form that closed but still exists is not found.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* form = dynamic_cast<T*>(w); form && form->isVisible()) return form;
        return nullptr;
    }
    static int captureWindows()
    {
        int n = 0;
        // Adds 1 per visible capture window, since the bool converts to 0 or 1.
        for (QWidget* w : QApplication::topLevelWidgets()) n += dynamic_cast<TCaptureWindow*>(w) && w->isVisible();
        return n;
    }
    static QString capture(const QString& name) { return GetAppDataPath("Capture") + name; }
    QString target() { return Scripted(*panel, "Target")->Value; }
    QString writeSourcePicture(const QString& name, const QImage& picture)
    {
        // The source lies in the home folder, outside Capture, so a stored copy is told from the
        // original. EXPECT rather than ASSERT, since gtest's ASSERT needs a void function.
        const QString path = QDir(homeDir()).filePath(name);
        EXPECT_TRUE(picture.save(path));
        return path;
    }
};

TEST_F(ImageTest, PhotoWindowStoresTheCameraPictureAndResumesAfterTheAction)
{
    // Per case: the items' extension and width values, the expected target value and the stored
    // size. With width "800" the shutter scales 1920x1080 by its longest side to
    // 800x(1080*800/1920) = 800x450. The upper-case extension still gives a lower-case file name.
    const QString picked = writeSourcePicture("picked.png", Ramp(1920, 1080));
    enum Way { Shutter, FromFile, Cancel };
    const struct {
        const char* name;
        Way way;
        const char* width;
        const char* extension;
        QString file;
        QSize size;
    } cases[] = {
        {"shutter, scaled to the longest side", Shutter, "800", "JPG", "shot.jpg", QSize(800, 450)},
        {"shutter, size kept", Shutter, "0", "png", "shot.png", QSize(1920, 1080)},
        {"from file, never scaled", FromFile, "800", "PNG", "shot.png", QSize(1920, 1080)},
        {"cancel stores nothing", Cancel, "800", "jpg", "", QSize()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied per case, so the cancel case can check that nothing at all was written.
        QDir(GetAppDataPath("Capture")).removeRecursively();
        loadImage({P(306, c.extension), P(231, c.width)});
        runImage();
        TImageForm* form = window<TImageForm>();
        ASSERT_NE(form, nullptr);
        // The run is halted while the window is open: "After" has not run yet.
        EXPECT_EQ(form->windowModality(), Qt::ApplicationModal);
        EXPECT_TRUE(panel->FRunning) << "the run waits at the action";
        EXPECT_EQ(kinds.executed(), QStringList{});

        // Delivery of the frame is not immediate, so the picture is polled for.
        FeedFrame(form->VideoSink(), VideoFrameOf(Ramp(1920, 1080)));
        ASSERT_TRUE(WaitUntil([&] { return !form->Picture().isNull(); }));
        EXPECT_EQ(form->Picture().size(), QSize(1920, 1080));
        // Whatever moved the pointer meanwhile, the run goes on after the image action.
        panel->MainActionPointer = 0;
        switch (c.way) {
        case Shutter: form->Circle1->click(); break;
        case FromFile:
            // The answer is queued before the click that opens the file dialog.
            messages.answerFile(picked);
            form->Label2Click();
            break;
        case Cancel: form->Label1Click(); break;
        }
        // Every way, cancel included, closes the window and goes on at "After".
        EXPECT_EQ(captureWindows(), 0);
        EXPECT_EQ(kinds.executed(), QStringList{"After"});
        EXPECT_EQ(target(), c.file);
        if (c.file.isEmpty()) {
            EXPECT_TRUE(QDir(GetAppDataPath("Capture")).isEmpty());
            continue;
        }
        const QImage stored(capture(c.file));
        EXPECT_EQ(stored.size(), c.size);
        // The ramp is still there: red rises from left to right.
        EXPECT_LT(qRed(stored.pixel(5, stored.height() / 2)), 40);
        // Margins allow for JPEG loss and scaling. At width 800, red is 5*255/800 = 1 near the
        // left edge and 795*255/800 = 253 near the right.
        EXPECT_GT(qRed(stored.pixel(stored.width() - 5, stored.height() / 2)), 215);
    }
}

TEST_F(ImageTest, PhotoShutterWaitsForAPictureAndFromFileCancelledKeepsTheWindow)
{
    loadImage({P(306, "jpg")});
    runImage();
    TImageForm* form = window<TImageForm>();
    ASSERT_NE(form, nullptr);
    // The frame-less camera has no picture, so the shutter leaves the window open.
    form->Circle1->click();
    EXPECT_EQ(window<TImageForm>(), form) << "no picture yet: nothing to take";
    // A cancelled file dialog also keeps the window.
    messages.answerCancel();
    form->Label2Click();
    EXPECT_EQ(window<TImageForm>(), form);
    EXPECT_EQ(messages.last().kind, TCaptureKind::ckOpenFile);
    EXPECT_EQ(messages.last().text, "Image Files (*.jpg, *.png)|*.jpg;*.png");
    // Closing the window goes on at "After" with no name, like cancel.
    form->close();
    EXPECT_EQ(kinds.executed(), QStringList{"After"});
    EXPECT_EQ(target(), "");
}

TEST_F(ImageTest, SignatureWindowStoresTheDrawingAndKeepsItsPlace)
{
    loadImage({P(339, "1"), P(306, "PNG")}, "sign");
    runImage();
    TSignatureForm* form = window<TSignatureForm>();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->windowTitle(), "Signature");
    EXPECT_EQ(form->windowModality(), Qt::ApplicationModal);
    // The pad fills the whole form, so the stored drawing has the form's size.
    EXPECT_EQ(form->signature->geometry(), form->rect());
    // The buttons sit at the bottom right, in front of the pad.
    EXPECT_EQ(form->Panel1->geometry().bottomRight(), form->rect().bottomRight() - QPoint(2, 2));

    Stroke(form->signature, {{20, 20}, {120, 60}, {200, 30}});
    Stroke(form->signature, {{30, 100}, {180, 110}});
    // Resized after drawing and before saving, so the file is 320x210 and that geometry is what
    // the next window opens with.
    form->setGeometry(40, 50, 320, 210);
    form->btnSave->click();
    EXPECT_EQ(captureWindows(), 0);
    EXPECT_EQ(kinds.executed(), QStringList{"After"});
    EXPECT_EQ(target(), "sign.png");
    const QImage stored(capture("sign.png"));
    ASSERT_FALSE(stored.isNull());
    EXPECT_EQ(stored.size(), QSize(320, 210));
    EXPECT_GT(DarkPixels(stored), 200) << "the strokes are in the file";
    // A corner away from both strokes stays pure white.
    EXPECT_EQ(qGray(stored.pixel(300, 190)), 255) << "on white";

    // The next window opens where this one closed; cleared and saved, it writes nothing.
    kinds.clearExecuted();
    runImage();
    form = window<TSignatureForm>();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->geometry(), QRect(40, 50, 320, 210));
    Stroke(form->signature, {{20, 20}, {120, 60}});
    form->btnClear->click();
    EXPECT_TRUE(form->signature->Lines().isEmpty());
    // Cleared so the empty name handed over is told from the earlier "sign.png".
    Scripted(*panel, "Target")->Value.clear();
    form->btnSave->click();
    EXPECT_FALSE(QFile::exists(capture("sign.png"))) << "the earlier file of the name is gone";
    EXPECT_EQ(target(), "");
    EXPECT_EQ(kinds.executed(), QStringList{"After"});

    // A stored 0 is not taken back; the rest is.
    TIniFile ini(TSignatureForm::SettingsFile());
    // Written and saved before the next run, so the new window reads it. x must not be 0, while
    // the stored size 320x210 is used.
    ini.WriteInteger("Signature", "Left", 0);
    ini.save();
    runImage();
    form = window<TSignatureForm>();
    ASSERT_NE(form, nullptr);
    EXPECT_NE(form->x(), 0);
    EXPECT_EQ(form->size(), QSize(320, 210));
    // Exit leaves no capture window open.
    form->btnExit->click();
    EXPECT_EQ(captureWindows(), 0);
}

TEST_F(ImageTest, ClipboardPictureIsStoredInTheNamedFormat)
{
    loadImage({P(339, "3"), P(306, "png")}, "paste");
    const QImage picture = Ramp(64, 48);
    // The action reads the clipboard when it runs, so the picture goes there first.
    QGuiApplication::clipboard()->setImage(picture);
    runImage();
    EXPECT_EQ(kinds.executed(), QStringList{"After"});
    EXPECT_EQ(target(), "paste.png");
    QFile f(capture("paste.png"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The file starts with the PNG signature, matching the "png" extension.
    EXPECT_TRUE(f.read(8).startsWith("\x89PNG"));
    f.close();
    // PNG is lossless, so after converting back to the ramp's format the pixels match exactly.
    EXPECT_EQ(QImage(capture("paste.png")).convertToFormat(QImage::Format_RGB32), picture);

    // Without a picture on the clipboard the earlier file goes and no name is handed over.
    QGuiApplication::clipboard()->setText("just text");
    // Cleared so the check below is not satisfied by the earlier "paste.png".
    Scripted(*panel, "Target")->Value.clear();
    runImage();
    EXPECT_FALSE(QFile::exists(capture("paste.png")));
    EXPECT_EQ(target(), "");
}

TEST_F(ImageTest, PickedFileIsCopiedUnderTheNameOrItsOwn)
{
    const QString source = writeSourcePicture("holiday.jpg", Ramp(30, 20));
    const struct {
        const char* name;
        const char* value;
        bool cancel;
        QString file;
    } cases[] = {
        {"named", "receipt", false, "receipt.jpg"},
        {"no name: the picked file's own", "", false, "holiday.jpg"},
        {"cancelled", "receipt", true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(GetAppDataPath("Capture")).removeRecursively();
        // An empty name makes the copy keep the picked file's own name. Either way the bytes must
        // equal the source's.
        loadImage({P(339, "2"), P(306, "jpg")}, c.value);
        // The open-file answer is queued before the run opens the dialog.
        if (c.cancel) messages.answerCancel();
        else messages.answerFile(source);
        runImage();
        EXPECT_EQ(messages.last().kind, TCaptureKind::ckOpenFile);
        EXPECT_EQ(kinds.executed(), QStringList{"After"});
        EXPECT_EQ(target(), c.file);
        if (c.file.isEmpty()) EXPECT_TRUE(QDir(GetAppDataPath("Capture")).isEmpty());
        else EXPECT_EQ(fileBytes(capture(c.file)), fileBytes(source));
    }
}

TEST_F(ImageTest, InputSignatureIsStored)
{
    // Loaded with load(), not loadFresh, so the base's panel holds the input whose pad "Img"
    // reads.
    load(AppBuilder()
             .screen("One")
             .action("Wait", "Scripted")
             .action("Sig", "Barcode Textbox", {P(1, "0"), P(2, "0"), P(4, "200"), P(3, "100"), P(137, "Signature")})
             .action("Target", "Scripted")
             .action("Img", "LImage", {P(339, "4"), P(310, "Sig"), P(304, "drawn"), P(306, "png"), P(308, "Target")})
             .action("After", "Scripted")
             .action("Stop", "Wait"));
    auto* input = dynamic_cast<TActionInput*>(panel->FindAction("Sig"));
    ASSERT_NE(input, nullptr);

    // Nothing drawn: an error of the action, and nothing handed over.
    runImage();
    EXPECT_TRUE(messages.last().text.contains("Error in action Img")) << messages.last().text.toStdString();
    EXPECT_EQ(target(), "");

    TSignature* pad = input->Signature();
    // Without a laid-out pad the stroke points below would fall outside it.
    ASSERT_GT(pad->width(), 20) << "the pad is laid out";
    Stroke(pad, {{5, 5}, {pad->width() - 5, pad->height() - 5}, {5, pad->height() - 5}});
    // The failed first run is dropped from the executed list.
    kinds.clearExecuted();
    runImage();
    EXPECT_EQ(kinds.executed(), QStringList{"After"});
    EXPECT_EQ(target(), "drawn.png");
    EXPECT_GT(DarkPixels(QImage(capture("drawn.png"))), 100);
}

TEST_F(ImageTest, NamesStayInTheCaptureFolderAndAreNeeded)
{
    const struct {
        const char* kind;
        const char* value;
        const char* error;
    } cases[] = {
        {"0", "", "No file name"},
        {"1", "", "No file name"},
        {"3", "", "No file name"},
        {"0", "../shot", "../shot"},
        {"1", "..", ".."},
        {"3", "a/b", "a/b"},
        {"0", ".", "."},
        {"3", "a\\b", "a\\b"},
    };
    // A picture is on the clipboard, so the clipboard cases fail only for their names.
    QGuiApplication::clipboard()->setImage(Ramp(10, 10));
    for (const auto& c : cases) {
        // Empty names give "No file name". A name that leaves the folder, or is "." or "..", is
        // quoted in the error. Every case stops the run before any window opens, runs no later
        // action and hands over no name.
        SCOPED_TRACE(std::string(c.kind) + " " + c.value);
        loadImage({P(339, c.kind), P(306, "png")}, c.value);
        // Cleared after loading, so the single message counted is the run's error.
        messages.clear();
        runImage();
        EXPECT_EQ(captureWindows(), 0) << "refused before any window opens";
        ASSERT_EQ(messages.count(), 1);
        EXPECT_EQ(messages.last().kind, TCaptureKind::ckError);
        EXPECT_TRUE(messages.last().text.startsWith("Error in action Img")) << messages.last().text.toStdString();
        EXPECT_TRUE(messages.last().text.contains(c.error)) << messages.last().text.toStdString();
        EXPECT_FALSE(panel->FRunning);
        EXPECT_EQ(kinds.executed(), QStringList{});
        EXPECT_EQ(target(), "");
    }
    // Nothing was written in the app-data root or in Capture.
    EXPECT_TRUE(QDir(GetAppDataPath()).entryList({"*.png"}, QDir::Files).isEmpty());
    EXPECT_TRUE(QDir(GetAppDataPath("Capture")).isEmpty());
}

TEST_F(ImageTest, BackgroundRunOpensNoWindow)
{
    for (const char* kind : {"0", "1", "2"}) {
        SCOPED_TRACE(kind);
        loadImage({P(339, kind), P(306, "png")});
        messages.clear();
        // Cleared per case so an earlier case's error cannot satisfy the check below.
        ClearLastError();
        auto* image = dynamic_cast<TActionImage*>(panel->FindAction("Img"));
        // A background run opens no window and shows no message. It records the error and still
        // answers faNext.
        EXPECT_EQ(image->Execute(true), faNext);
        EXPECT_EQ(captureWindows(), 0);
        EXPECT_EQ(messages.count(), 0);
        EXPECT_TRUE(GetLastErrorText().contains("Error in action Img")) << GetLastErrorText().toStdString();
    }
}

TEST_F(ImageTest, DebugLinesAndOlderDefinitions)
{
    const struct {
        QStringList items;
        QStringList lines;
    } cases[] = {
        {{P(301, "1"), P(304, "sig"), P(306, "png"), P(308, "T")},
         {"Signature", "Filename is static value sig", "Extension is png", "Send filename to T"}},
        {{P(311, "1"), P(303, "1"), P(305, "Name"), P(306, "jpg"), P(308, "T")},
         {"Select file", "Filename is value from action Name: shot", "Extension is jpg", "Send filename to T"}},
        {{P(309, "1"), P(310, "In")}, {"Signature from input In", "Filename is static value ", "Extension is ", "Send filename to "}},
        {{P(339, "3"), P(301, "1")}, {"From clipboard", "Filename is static value ", "Extension is ", "Send filename to "}},
        {{}, {"Photo", "Filename is static value ", "Extension is ", "Send filename to "}},
    };
    for (const auto& c : cases) {
        loadFresh(AppBuilder().screen("One").action("Wait", "Scripted").action("Name", "Scripted").action("Img", "LImage", c.items));
        // The value read when a file name comes from the action "Name", seen as ": shot".
        Scripted(*panel, "Name")->Value = "shot";
        QStringList lines;
        panel->FindAction("Img")->GetDebuginfo(lines);
        EXPECT_EQ(lines, c.lines);
        // The same image index for every case.
        EXPECT_EQ(panel->FindAction("Img")->GetImageIndex(), 16);
    }
}
