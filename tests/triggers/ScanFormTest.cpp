/*
 * Tests the barcode decoder and the scan form. Codes are drawn with the ZXing writer, set into a
 * camera-sized grey frame, optionally turned or made noisy, and read by TBarcodeDecoder; a picture
 * without a code decodes to an empty text. The ScanFormTest fixture opens the form from a scripted
 * action that returns faWait. It feeds frames into the form's video sink and can hold each decode
 * on a semaphore. This shows that only every fourth counted frame starts a decode, that one decode
 * runs at a time, and that a code closes the form, stores the scan and lets the run go on. The
 * last test takes the same path from a barcode input's scan button.
 */
#include "engine/EngineFixture.h"
#include "support/VideoFrames.h"
#include "triggers/FScan.h"
#include "engine/ScannedBarcode.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QRandomGenerator>
#include <QSemaphore>
#include <QThreadPool>
#include <QVideoFrameFormat>
#include <QVideoSink>
#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>
#include <cstring>

namespace {

// A code drawn by the decoder kit's own writer, black on white.
QImage Code(ZXing::BarcodeFormat format, const std::wstring& text, int width, int height)
{
    // The writer adds a margin of 10 around the code; the image below takes the size of the matrix
    // it returns.
    const ZXing::BitMatrix m = ZXing::MultiFormatWriter(format).setMargin(10).encode(text, width, height);
    QImage image(m.width(), m.height(), QImage::Format_Grayscale8);
    // Set modules become 0 (black) and clear ones 255 (white) in the one-byte grey image.
    for (int y = 0; y < m.height(); ++y)
        for (int x = 0; x < m.width(); ++x) image.scanLine(y)[x] = m.get(x, y) ? 0 : 255;
    return image;
}

// The code in the middle of a light-grey camera-sized picture.
QImage InFrame(const QImage& code, QSize size = QSize(1280, 720), qreal angle = 0)
{
    QImage frame(size, QImage::Format_RGB32);
    frame.fill(QColor(230, 230, 230));
    QPainter p(&frame);
    // The origin moves to the frame's centre before rotating, so the code turns about that centre.
    // Drawing at minus half its size centres it, and a null code draws nothing, leaving a plain
    // grey frame.
    p.translate(size.width() / 2.0, size.height() / 2.0);
    p.rotate(angle);
    p.drawImage(-code.width() / 2, -code.height() / 2, code);
    return frame;
}

QImage Noisy(QImage image, int amount)
{
    image = image.convertToFormat(QImage::Format_Grayscale8);
    // The fixed seed gives the same noise on every run.
    QRandomGenerator rng(7);
    for (int y = 0; y < image.height(); ++y) {
        uchar* line = image.scanLine(y);
        // bounded(2*amount+1) yields 0..2*amount, and subtracting amount gives an offset in
        // -amount..amount (for 40, that is -40..40). qBound keeps each pixel within 0..255.
        for (int x = 0; x < image.width(); ++x)
            line[x] = uchar(qBound(0, line[x] + int(rng.bounded(2 * amount + 1)) - amount, 255));
    }
    return image;
}

// The group separator, which the decoder writes where a GS1 code has an FNC1 between fields.
const QString GS(QChar(0x1D));

}  // namespace

using BarcodeDecoderTest = PelmoraTest;

TEST_F(BarcodeDecoderTest, CodesOfTheWriterAreRead)
{
    using ZXing::BarcodeFormat;
    const QImage ean = Code(BarcodeFormat::EAN13, L"4006381333931", 300, 120);
    const struct {
        const char* name;
        QImage image;
        QString expected;
    } cases[] = {
        {"EAN-13", InFrame(ean), "4006381333931"},
        {"Code 128", InFrame(Code(BarcodeFormat::Code128, L"PALLET-0042", 400, 120)), "PALLET-0042"},
        {"GS1-128: the FNC1 between fields becomes a group separator",
         InFrame(Code(BarcodeFormat::Code128, L"\u00f1" L"0104012345678901" L"10LOT7" L"\u00f1" L"17240131", 600, 140)),
         "0104012345678901" "10LOT7" + GS + "17240131"},
        {"QR Code", InFrame(Code(BarcodeFormat::QRCode, L"https://pelmora.example/x?id=7", 240, 240)),
         "https://pelmora.example/x?id=7"},
        {"Data Matrix", InFrame(Code(BarcodeFormat::DataMatrix, L"DM-123456", 160, 160)), "DM-123456"},
        {"EAN-13 turned a quarter", InFrame(ean, QSize(1280, 720), 90), "4006381333931"},
        {"QR Code tilted", InFrame(Code(BarcodeFormat::QRCode, L"TILT", 240, 240), QSize(1280, 720), 20), "TILT"},
        {"EAN-13 with sensor noise", Noisy(InFrame(ean), 40), "4006381333931"},
        {"a frame without a code", InFrame(QImage()), ""},
        {"no picture at all", QImage(), ""},
    };
    // One const decoder reads every row.
    const TBarcodeDecoder decoder;
    for (const auto& c : cases) EXPECT_EQ(decoder.Decode(c.image), c.expected) << c.name;
}

TEST_F(BarcodeDecoderTest, AGs1CodeFromTheCameraParsesIntoItsFields)
{
    const QImage image = InFrame(Code(ZXing::BarcodeFormat::Code128,
                                      L"\u00f1" L"0104012345678901" L"10LOT7" L"\u00f1" L"3103001250", 600, 140));
    // The decoded text goes through SetScannedBarcode so that GetBarcodeValue parses its GS1
    // fields. "3103001250" gives AI 310 with three decimals, which is 1.25.
    SetScannedBarcode(TBarcodeDecoder().Decode(image));
    EXPECT_EQ(GetBarcodeValue("01"), "04012345678901");
    EXPECT_EQ(GetBarcodeValue("10"), "LOT7");
    EXPECT_EQ(GetBarcodeValue("310"), "1.25");
}

// The form opened by the action "Receiver", as an input's scan button or the operation's camera
// scan does; the run waits until the form closes.
class ScanFormTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        // Registered before load because load starts the run, which reaches Receiver at once. The
        // handler opens the form with this action as its result target and returns faWait, so the
        // run stays at Receiver while the form is open.
        kinds.on("Receiver", [this](TScriptedAction& a) {
            form = new TScanForm(nullptr, {});
            form->resultAction = &a;
            form->show();
            return faWait;
        });
        load(AppBuilder().action("Receiver", "Scripted").action("After", "Scripted").action("End", "Scripted"));
        // It can be set after load because the run is still waiting at Receiver. Returning faStop
        // ends the run once it reaches After.
        kinds.on("After", [](TScriptedAction&) { return faStop; });
        ASSERT_TRUE(form);
        kinds.clearExecuted();
    }
    void TearDown() override
    {
        // form is a QPointer, so it is null when the form already deleted itself, and the delete
        // then does nothing.
        delete form.data();
        // Frees any decode still blocked on the gate, so waitForDone cannot hang. processEvents
        // then delivers whatever the finished decodes posted, before the engine fixture is torn
        // down.
        gate.release(100);
        QThreadPool::globalInstance()->waitForDone();
        QApplication::processEvents();
        EngineTest::TearDown();
    }

    // One camera frame, handed over and taken by the form.
    void feed(const QImage& picture)
    {
        FeedFrame(form->VideoSink(), VideoFrameOf(picture));
        // Lets the form handle the frame before the test reads its counters.
        QApplication::processEvents();
    }
    template <class F>
    bool waitUntil(F cond)
    {
        // Polls for at most 10 s, processing events in 10 ms slices; the final check reports
        // whether the condition holds.
        QElapsedTimer t;
        t.start();
        while (!cond() && t.elapsed() < 10000) QApplication::processEvents(QEventLoop::AllEvents, 10);
        return cond();
    }
    // Decodes wait for the gate before they run the real decoder.
    void gateDecodes()
    {
        form->SetDecoder([this](const QImage& image) {
            // Each decode takes one permit, so each gate.release() lets one pending decode go on.
            gate.acquire();
            return TBarcodeDecoder().Decode(image);
        });
    }
    void clickCancel()
    {
        // Only a release is sent, at (2, 2) inside the label, and the tests show that this alone
        // cancels.
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(form->lblCancel, &release);
    }
    TScriptedAction* receiver() { return Scripted(*panel, "Receiver"); }

    // A QPointer, so the tests can wait for !form once the form deletes itself.
    QPointer<TScanForm> form;
    QSemaphore gate;
    const QImage code = InFrame(Code(ZXing::BarcodeFormat::EAN13, L"4006381333931", 300, 120));
    const QImage blank = InFrame(QImage());
};

TEST_F(ScanFormTest, TheFourthFrameIsDecodedAndTheFirstCodeContinuesTheRun)
{
    EXPECT_EQ(form->windowTitle(), "Scan");
    EXPECT_EQ(form->lblCancel->text(), "Cancel");
    EXPECT_EQ(form->imgCamera->text(), "No camera found.");
    // Frames one to three are shown but start no decode; the fourth starts the first.
    for (int i = 0; i < 3; ++i) feed(code);
    EXPECT_EQ(form->DecodesStarted(), 0);
    EXPECT_FALSE(form->imgCamera->pixmap().isNull()) << "every frame is shown";
    feed(code);
    EXPECT_EQ(form->DecodesStarted(), 1);
    ASSERT_TRUE(waitUntil([&] { return !form; })) << "the form closes itself on the first code";
    // The code's text lands in Receiver's SubValues under "SCAN" and in LastScan, and the run goes
    // on to After.
    EXPECT_EQ(receiver()->SubValues.value("SCAN"), "4006381333931");
    EXPECT_EQ(Pelmora::LastScan.get(), "4006381333931");
    EXPECT_EQ(kinds.executed(), QStringList{"After"});
}

TEST_F(ScanFormTest, OneDecodeAtATimeAndFramesDuringItAreShownButNotCounted)
{
    gateDecodes();
    // Four blank frames start a decode that stays blocked on the gate.
    for (int i = 0; i < 4; ++i) feed(blank);
    ASSERT_EQ(form->DecodesStarted(), 1);
    // While it runs, eight code frames start nothing, and FFrameTake stays at 4.
    for (int i = 0; i < 8; ++i) feed(code);
    EXPECT_EQ(form->DecodesStarted(), 1);
    EXPECT_EQ(form->FFrameTake, 4);

    gate.release();  // the blank frame holds no code: the form goes on
    ASSERT_TRUE(waitUntil([&] { return !form->FScanInProgress; }));
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(kinds.executed(), QStringList());
    // Counting starts again after the decode: three frames start none, and the fourth starts the
    // second decode, which reads the code.
    for (int i = 0; i < 3; ++i) feed(code);
    EXPECT_EQ(form->DecodesStarted(), 1);
    feed(code);
    EXPECT_EQ(form->DecodesStarted(), 2);
    gate.release();
    ASSERT_TRUE(waitUntil([&] { return !form; }));
    EXPECT_EQ(kinds.executed(), QStringList{"After"});
}

TEST_F(ScanFormTest, FramesArrivingWhileOneWaitsAreDropped)
{
    // The five frames are handed over without processing events between them; the form takes one
    // and drops the rest.
    for (int i = 0; i < 5; ++i) FeedFrame(form->VideoSink(), VideoFrameOf(blank));
    QApplication::processEvents();
    EXPECT_EQ(form->FFrameTake, 1);
}

TEST_F(ScanFormTest, CancelStopsTheRunAtTheOpeningAction)
{
    ASSERT_TRUE(panel->FRunning) << "the run waits while the form is open";
    clickCancel();
    ASSERT_TRUE(waitUntil([&] { return !form; }));
    EXPECT_FALSE(panel->FRunning);
    EXPECT_EQ(kinds.executed(), QStringList());
    EXPECT_TRUE(receiver()->SubValues.isEmpty());
}

TEST_F(ScanFormTest, ADecodeThatEndsAfterTheFormClosedIsDiscarded)
{
    // A decode that finishes after Cancel has closed the form changes nothing, so LastScan keeps
    // "before".
    SetScannedBarcode("before");
    gateDecodes();
    for (int i = 0; i < 4; ++i) feed(code);
    ASSERT_EQ(form->DecodesStarted(), 1);
    clickCancel();
    ASSERT_TRUE(waitUntil([&] { return !form; }));
    gate.release();
    // Waits for the released decode and delivers whatever it posted before the checks.
    QThreadPool::globalInstance()->waitForDone();
    QApplication::processEvents();
    EXPECT_EQ(Pelmora::LastScan.get(), "before");
    EXPECT_TRUE(receiver()->SubValues.isEmpty());
    EXPECT_EQ(kinds.executed(), QStringList());
    EXPECT_FALSE(panel->FRunning);
}

#include "elements/ActionInput.h"
#include "window/BuiltInKinds.h"

#include <QLineEdit>
#include <QPushButton>

using InputScanButtonTest = EngineTest;

// The whole road from an input's scan button: the form opens for the input, the camera's code
// becomes the input's value and the run goes on after the input.
TEST_F(InputScanButtonTest, TheCameraCodeFillsTheInputAndTheRunGoesOn)
{
    // Registers the built-in kinds so that "Barcode Textbox" can be loaded.
    RegisterBuiltInKinds();
    load(AppBuilder()
             .screen("Main", {P(130, "1")})
             .action("Code", "Barcode Textbox", {P(1, "0"), P(2, "0"), P(4, "200"), P(3, "30"), P(123, "1")})
             .action("After", "Scripted"));
    kinds.on("After", [](TScriptedAction&) { return faStop; });
    kinds.clearExecuted();
    auto* input = dynamic_cast<TActionInput*>(panel->FindAction("Code"));
    ASSERT_NE(input, nullptr);
    QPushButton* scanButton = nullptr;
    // The scan button is the input's QPushButton whose "insideButtonType" property equals ibtScan.
    for (auto* b : input->findChildren<QPushButton*>())
        if (b->property("insideButtonType").toInt() == ibtScan) scanButton = b;
    ASSERT_NE(scanButton, nullptr);
    scanButton->click();

    QPointer<TScanForm> form;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* f = qobject_cast<TScanForm*>(w); f && f->isVisible()) form = f;
    ASSERT_TRUE(form);
    const QImage code = InFrame(Code(ZXing::BarcodeFormat::Code128, L"\u00f1" L"0104012345678901" L"10LOT7", 500, 120));
    for (int i = 0; i < 4; ++i) {
        FeedFrame(form->VideoSink(), VideoFrameOf(code));
        QApplication::processEvents();
    }
    QElapsedTimer t;
    t.start();
    while (form && t.elapsed() < 10000) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        // Deferred deletions are sent on each pass, since processEvents called from the test may
        // leave them pending; the QPointer clears only once the form is deleted.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    ASSERT_FALSE(form);
    // The input holds the text without the leading FNC1, and its field 10 is parsed as well.
    EXPECT_EQ(input->findChild<QLineEdit*>()->text(), "0104012345678901" "10LOT7");
    EXPECT_EQ(GetBarcodeValue("10"), "LOT7");
    EXPECT_EQ(kinds.executed(), QStringList{"After"});
}
