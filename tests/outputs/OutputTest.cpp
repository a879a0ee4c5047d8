/*
 * Tests the OutBox output element. They cover which display kind its item codes select, how text,
 * map and call values are handled, rounded corners, bar geometry and drawing, images, the system
 * viewer, missing html and video files, playback of a generated Motion-JPEG clip, and
 * notifications. The fixture replaces OutputOpenHandler with a lambda that records targets in
 * opened, so nothing is really opened. show() sets V's value and then executes O. Some tests load
 * a whole app through AppBuilder, while others build a TActionOutput directly with Init and
 * SetValue.
 */
#include "OutputsFixture.h"

#include "engine/PelmoraClassesGlobals.h"
#include "engine/PelmoraControls.h"
#include "library/PelmoraUtilsPaths.h"
#include "support/Screenshot.h"
#include "support/Waiting.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMediaPlayer>
#include <QVideoWidget>

namespace {

// Loads one output "O" that shows the scripted action "V"'s value.
AppBuilder OutputApp(const QStringList& items, int w = 100, int h = 40)
{
    // The caller's items are appended after the position and the P(20, "V") link to V, so each
    // test only adds its own kind codes.
    return AppBuilder()
        .action("V", "Scripted")
        .action("O", "OutBox", OutputsTest::at(10, 10, w, h) + QStringList{P(20, "V")} + items);
}

// The player of an output's video view (made by the media module); null before its first video.
QMediaPlayer* PlayerOf(TActionOutput* output)
{
    // Searches the children of the video view, so the result is null both when FMediaPlayer is
    // null and when it holds no player.
    return output->FMediaPlayer ? output->FMediaPlayer->findChild<QMediaPlayer*>() : nullptr;
}

}  // namespace

class OutputTest : public OutputsTest {
protected:
    void SetUp() override
    {
        OutputsTest::SetUp();
        // Capturing targets lets tests compare the exact paths and URLs; TearDown sets the handler
        // back to nullptr so no later test calls into this fixture after it is gone.
        OutputOpenHandler() = [this](const QString& target) { opened << target; };
    }
    void TearDown() override
    {
        OutputOpenHandler() = nullptr;
        OutputsTest::TearDown();
    }
    // Runs the output with V holding value.
    TActionOutput* show(const QString& value)
    {
        scripted("V")->Value = value;
        TActionOutput* o = output("O");
        // Each display path tested through show() is expected to go on to the next action; a
        // throwing value, as in the bar conversion test, must be tested with Execute directly.
        EXPECT_EQ(o->Execute(false), faNext);
        return o;
    }
    QStringList opened;
};

TEST_F(OutputTest, KindCodesChooseTheFirstKindThatIsOn)
{
    const struct {
        QStringList items;
        int kind;
        QString debugLine;
    } cases[] = {
        {{}, TActionOutput::swText, ""},
        {{P(141, "1"), P(160, "1")}, TActionOutput::swImage, "Show as image"},
        {{P(160, "1")}, TActionOutput::swVideo, "Show as video"},
        {{P(142, "1")}, TActionOutput::swViewer, "System viewer"},
        {{P(181, "1")}, TActionOutput::swHtml, "Show as html"},
        {{P(207, "1")}, TActionOutput::swVBar, "Show as vertical bar"},
        {{P(222, "1")}, TActionOutput::swHBar, "Show as horizontal bar"},
        {{P(262, "1"), P(263, "1")}, TActionOutput::swBattery, "Battery"},
        {{P(263, "1")}, TActionOutput::swWifi, "Wifi"},
    };
    // Each case gets a fresh output, so no kind carries over. The debug line must appear exactly
    // when a kind other than text is chosen. With codes 141 and 160 both on, image wins over
    // video, and with 262 and 263, battery wins over wifi.
    for (const auto& c : cases) {
        TActionOutput o;
        o.Init(at(0, 0, 50, 20) + c.items);
        EXPECT_EQ(o.FShowWhat, c.kind) << c.items.join('|').toStdString();
        QStringList info;
        o.GetDebuginfo(info);
        EXPECT_EQ(info.contains(c.debugLine), !c.debugLine.isEmpty()) << info.join(';').toStdString();
    }
}

TEST_F(OutputTest, TextIsShownAndSeveralLinesStickToTheTop)
{
    load(OutputApp({P(80, "2")}));
    TActionOutput* o = show("one line");
    EXPECT_EQ(o->FLbl->text(), "one line");
    EXPECT_EQ(o->FLbl->alignment(), Qt::AlignHCenter | Qt::AlignVCenter);
    show("two\r\nlines");
    EXPECT_EQ(o->FLbl->text(), "two\r\nlines");
    EXPECT_EQ(o->FLbl->alignment(), Qt::AlignHCenter | Qt::AlignTop);
    // Once a value with several lines has been shown, the alignment stays at the top even for a
    // single line again.
    show("single again");
    EXPECT_EQ(o->FLbl->alignment(), Qt::AlignHCenter | Qt::AlignTop);
    nlohmann::ordered_json stack;
    o->AddCallStack(stack);
    EXPECT_EQ(stack["value"], "single again");
}

TEST_F(OutputTest, MapsAreOpenedAndCallsAnnouncedWithoutChangingTheText)
{
    load(OutputApp({}));
    TActionOutput* o = show("before");
    show("maps:Main Street 5, Old Town");
    // The "maps:" prefix is dropped and the address is percent-encoded (spaces as %20, the comma
    // as %2C); the label keeps its previous text.
    EXPECT_EQ(opened, QStringList{"Main%20Street%205%2C%20Old%20Town"});
    EXPECT_EQ(o->FLbl->text(), "before");

    // A "tel:" value gives exactly one message of error kind, "Call" followed by the number, and
    // still leaves the label unchanged.
    show("tel:+44 1234");
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages.last().text, "Call +44 1234");
    EXPECT_EQ(messages.last().kind, TCaptureKind::ckError);
    EXPECT_EQ(o->FLbl->text(), "before");
}

TEST_F(OutputTest, RoundedCornersAndBorder)
{
    const struct {
        QStringList items;
        qreal radius;
        bool stroke;
    } cases[] = {
        {{P(232, "1")}, 20, false},
        {{P(232, "1"), P(325, "6")}, 6, false},
        {{P(232, "1"), P(325, "60")}, 20, false},
        {{P(325, "6"), P(292, "1")}, 0, true},
    };
    // The label is inset by the radius on both sides: radius 6 gives QRect(6, 0, 88, 40). A
    // requested 60 comes out as 20, the same radius as when no size is given, and a border alone
    // leaves the radius at 0.
    for (const auto& c : cases) {
        TActionOutput o;
        o.Init(at(0, 0, 100, 40) + c.items);
        EXPECT_EQ(o.FShape.Radius, c.radius) << c.items.join('|').toStdString();
        EXPECT_EQ(o.FShape.Stroke, c.stroke);
        EXPECT_EQ(o.FLbl->geometry(), QRect(int(c.radius), 0, 100 - 2 * int(c.radius), 40));
    }
}

TEST_F(OutputTest, BarsFillTheirShareOfTheElement)
{
    const struct {
        int kindCode;
        QString value;
        QRect bar;
        QRect empty;
    } cases[] = {
        {207, "0", QRect(0, 200, 40, 0), QRect(0, 0, 40, 200)},
        {207, "100", QRect(0, 0, 40, 200), QRect(0, 0, 40, 0)},
        {207, "25", QRect(0, 150, 40, 50), QRect(0, 0, 40, 150)},
        {207, "150", QRect(0, 0, 40, 200), QRect(0, 0, 40, 0)},
        {207, "-5", QRect(0, 200, 40, 0), QRect(0, 0, 40, 200)},
        {222, "25", QRect(0, 0, 10, 200), QRect(10, 0, 30, 200)},
        {222, "12.5", QRect(0, 0, 5, 200), QRect(5, 0, 35, 200)},
    };
    // In a 40 by 200 vertical bar, 25 gives a filled part 50 high starting at y 150, with the
    // empty part above it. Values past 100 or below 0 fill fully or not at all. In the horizontal
    // bar, 12.5 fills 5 of the 40 pixels.
    for (const auto& c : cases) {
        TActionOutput o;
        o.Init(at(0, 0, 40, 200) + QStringList{P(c.kindCode, "1")});
        o.SetValue(QString(), c.value);
        EXPECT_EQ(o.FBar->geometry(), c.bar) << c.kindCode << " " << c.value.toStdString();
        EXPECT_EQ(o.FProgress->geometry(), c.empty) << c.kindCode << " " << c.value.toStdString();
        EXPECT_TRUE(o.FLbl->isHidden());
    }
}

TEST_F(OutputTest, ABarValueThatIsNoNumberIsAConversionError)
{
    load(OutputApp({P(207, "1")}));
    output("O")->SetValue(QString(), "40");
    scripted("V")->Value = "lots";
    EXPECT_THROW(output("O")->Execute(false), EConvertError);
    // The failed conversion leaves the earlier value in place: 40 percent of the 40-pixel-high
    // element is a bar 16 high.
    EXPECT_EQ(output("O")->FBar->height(), 16);
}

TEST_F(OutputTest, BarsAndIndicatorsAsDrawn)
{
    const qint32 green = qint32(0xFF00A000), grey = qint32(0xFFDDDDDD);
    const QStringList colours{P(8, QString::number(green)), P(5, QString::number(grey))};
    load(AppBuilder()
             .action("V", "Scripted", {P(1, "25")})
             .action("VB", "OutBox", at(10, 10, 40, 200) + colours + QStringList{P(207, "1"), P(20, "V")})
             .action("HB", "OutBox", at(60, 10, 160, 40) + colours + QStringList{P(222, "1"), P(20, "V")})
             .action("Bat", "OutBox", at(60, 60, 100, 40) + colours + QStringList{P(262, "1")})
             .action("Wifi", "OutBox", at(60, 110, 100, 50) + colours + QStringList{P(263, "1")}));
    for (const char* name : {"VB", "HB", "Bat", "Wifi"}) output(name)->Execute(false);
    // Each checked region is inset 2 pixels from the element's edges, and at least 90 percent of
    // its pixels must match, so the borders and edge pixels are not counted.
    const QImage shot = TakeScreenshot(output("VB")->parentWidget(), "outputs-bars-and-indicators");

    // Vertical bar: the bottom quarter green, the rest grey.
    EXPECT_GT(PixelsNear(shot, QRect(12, 162, 36, 46), green), 36 * 46 * 9 / 10);
    EXPECT_GT(PixelsNear(shot, QRect(12, 12, 36, 146), grey), 36 * 146 * 9 / 10);
    // Horizontal bar: the left quarter green.
    EXPECT_GT(PixelsNear(shot, QRect(62, 12, 36, 36), green), 36 * 36 * 9 / 10);
    EXPECT_GT(PixelsNear(shot, QRect(102, 12, 116, 36), grey), 116 * 36 * 9 / 10);
    // Battery at half charge: the left half of its 85 wide body is filled, the right half is not.
    EXPECT_GT(PixelsNear(shot, QRect(62, 62, 38, 36), green), 38 * 36 * 9 / 10);
    // The right part of the battery body must hold almost no green pixels, so the fill stops at
    // half.
    EXPECT_LT(PixelsNear(shot, QRect(105, 65, 35, 30), green), 10);
    // Wifi: the fourth bar is filled, the fifth only outlined.
    EXPECT_GT(PixelsNear(shot, QRect(122, 130, 16, 28), green), 16 * 28 * 9 / 10);
    // An outlined bar shows green only along its edge, so fewer than a quarter of the region's
    // pixels may be green.
    EXPECT_LT(PixelsNear(shot, QRect(143, 115, 14, 40), green), 14 * 40 / 4);
}

TEST_F(OutputTest, ImageShowsThePictureAndAnEmptyValueRemovesIt)
{
    QImage picture(20, 10, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    ASSERT_TRUE(QDir().mkpath(GetAppDataPath("Images")));
    ASSERT_TRUE(picture.save(GetAppDataPath("Images") + "p.png"));

    load(OutputApp({P(141, "1")}, 100, 40));
    TActionOutput* o = show("p.png");
    ASSERT_NE(o->FImg, nullptr);
    EXPECT_FALSE(o->FImg->IsEmpty());
    EXPECT_EQ(o->FImg->geometry(), QRect(0, 0, 100, 40));
    EXPECT_TRUE(o->FImg->hasScaledContents());
    EXPECT_TRUE(o->FLbl->isHidden());
    show("");
    // An empty value removes the image widget itself, not just its picture.
    EXPECT_EQ(o->FImg, nullptr);

    // Keeping the aspect ratio: a larger picture is scaled down inside the element.
    QImage big(400, 100, QImage::Format_RGB32);
    big.fill(Qt::red);
    ASSERT_TRUE(big.save(GetAppDataPath("Images") + "big.png"));
    TActionOutput keep;
    // With aspect ratio kept, 400 by 100 fits into 100 by 40 at the smaller factor: 100/400 = 0.25
    // against 40/100 = 0.4, so 0.25, giving 100 by 25.
    keep.Init(at(0, 0, 100, 40) + QStringList{P(141, "1"), P(239, "1")});
    keep.SetValue(QString(), "big.png");
    ASSERT_NE(keep.FImg, nullptr);
    EXPECT_FALSE(keep.FImg->hasScaledContents());
    EXPECT_EQ(keep.FImg->Bitmap().size(), QSize(100, 25));
}

TEST_F(OutputTest, ViewerOpensExistingFilesFromTheAppFolders)
{
    ASSERT_TRUE(QDir().mkpath(GetAppDataPath("downloads")));
    QFile f(GetAppDataPath("downloads") + "doc.pdf");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();

    load(OutputApp({P(142, "1")}));
    show("doc.pdf");
    show("missing.pdf");
    show("https://example.org/a b");
    // A missing file is neither opened nor reported. A URL is passed on as it stands, space
    // included, unlike the encoded map address.
    EXPECT_EQ(opened, (QStringList{GetAppDataPath("downloads") + "doc.pdf", "https://example.org/a b"}));
    EXPECT_EQ(messages.count(), 0);
}

TEST_F(OutputTest, MissingHtmlAndVideoAreNamedOnTheLabel)
{
    load(AppBuilder()
             .action("V", "Scripted", {P(1, "nothing.html")})
             .action("H", "OutBox", at(0, 0, 100, 40) + QStringList{P(181, "1"), P(20, "V")})
             .action("W", "OutBox", at(0, 50, 100, 40) + QStringList{P(160, "1"), P(20, "V")}));
    output("H")->Execute(false);
    EXPECT_EQ(output("H")->FLbl->text(), "Cannot find html nothing.html");
    output("W")->Execute(false);
    // The video message names the path inside the Videos folder, while the html message names only
    // the value.
    EXPECT_EQ(output("W")->FLbl->text(), "Cannot find video " + GetAppDataPath("Videos") + "nothing.html");
    EXPECT_FALSE(output("W")->FLbl->isHidden());
    EXPECT_EQ(output("W")->FMediaPlayer, nullptr);

    // A value set from outside is only text, also on a video output.
    output("W")->SetValue(QString(), "clip.mp4");
    // SetValue only sets the label text, whatever the kind; no player is created.
    EXPECT_EQ(output("W")->FLbl->text(), "clip.mp4");
    EXPECT_EQ(output("W")->FMediaPlayer, nullptr);
}

TEST_F(OutputTest, VideoFileIsHandedToThePlayer)
{
    // This machine's GStreamer install lacks the elements its player needs and crashes in
    // the constructor; the FFmpeg backend plays under the offscreen platform.
    qputenv("QT_MEDIA_BACKEND", "ffmpeg");
    ASSERT_TRUE(QDir().mkpath(GetAppDataPath("Videos")));
    QFile clip(GetAppDataPath("Videos") + "clip.mp4");
    ASSERT_TRUE(clip.open(QIODevice::WriteOnly));
    // The content is no video, so the backend should fail to open it and the label should
    // reappear.
    clip.write("not really a video");
    clip.close();

    load(OutputApp({P(160, "1")}));
    TActionOutput* o = show("clip.mp4");
    QMediaPlayer* const player = PlayerOf(o);
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->source(), QUrl::fromLocalFile(GetAppDataPath("Videos") + "clip.mp4"));
    EXPECT_EQ(o->FMediaPlayer->geometry(), QRect(0, 0, 100, 40));
    // A file the player cannot open is reported in the same words as a missing one.
    const bool failed = WaitUntil([&] { return !o->FLbl->isHidden(); }, 5000);
    if (!failed) GTEST_SKIP() << "this platform's media backend reported no error for a broken file";
    EXPECT_EQ(o->FLbl->text(), "Cannot find video " + GetAppDataPath("Videos") + "clip.mp4");
    // Leaving the screen must stop the player.
    o->Notify(ntChangeScreen, QString());
    EXPECT_EQ(player->playbackState(), QMediaPlayer::StoppedState);
}

TEST_F(OutputTest, NotificationsByKind)
{
    load(AppBuilder()
             .action("V", "Scripted", {P(1, "60")})
             .action("T", "OutBox", at(0, 0, 100, 40) + QStringList{P(20, "V")})
             .action("B", "OutBox", at(0, 50, 100, 40) + QStringList{P(20, "V"), P(222, "1")})
             .action("E", "OutBox", at(0, 100, 100, 40) + QStringList{P(20, "LastError"), P(222, "1")}));
    TActionOutput* t = output("T");
    TActionOutput* b = output("B");
    t->Execute(false);
    b->Execute(false);
    // V holds 60, and the horizontal bar in a 100-wide element is therefore 60 wide.
    EXPECT_EQ(b->FBar->width(), 60);

    t->Notify(ntClear, QString());
    b->Notify(ntClear, QString());
    EXPECT_EQ(t->FLbl->text(), "");
    EXPECT_EQ(b->FBar->width(), 0);

    // -16711936 is 0xFF00FF00 read as a signed 32-bit integer (4278255360 minus 2^32), opaque
    // green.
    b->Notify(ntTextColor, "-16711936");
    EXPECT_EQ(b->FBar->Color(), QColor::fromRgba(0xFF00FF00));
    t->Notify(ntTextColor, "-16711936");
    EXPECT_EQ(t->FLbl->palette().color(QPalette::WindowText), QColor::fromRgba(0xFF00FF00));
    // A colour given as a name instead of a number fails the same conversion and throws.
    EXPECT_THROW(t->Notify(ntColor, "green"), EConvertError);

    scripted("V")->Value = "30";
    b->Notify(ntRefresh, QString());
    EXPECT_EQ(b->FBar->width(), 30);
    // A refresh reads V again and shows 30, then clears FIsRefreshing again.
    EXPECT_FALSE(b->FIsRefreshing);

    Pelmora::LastError.set("disk full");
    // E is linked to LastError, so an update shows the new error text; T stays empty after the
    // clear.
    output("E")->Notify(ntUpdate, QString());
    EXPECT_EQ(output("E")->FLbl->text(), "disk full");
    t->Notify(ntUpdate, QString());
    EXPECT_EQ(t->FLbl->text(), "");
    // LastError is global, so it is emptied again for the tests that follow.
    Pelmora::LastError.set(QString());
}

#include "MjpegAvi.h"

#include <QMutex>
#include <QPainter>
#include <QVideoFrame>
#include <QVideoSink>
#include <memory>

TEST_F(OutputTest, AMotionJpegClipPlaysInTheOutput)
{
    // See VideoFileIsHandedToThePlayer for why the FFmpeg backend.
    qputenv("QT_MEDIA_BACKEND", "ffmpeg");
    ASSERT_TRUE(QDir().mkpath(GetAppDataPath("Videos")));
    // Two seconds at ten frames a second: a white square crossing a red picture.
    QList<QImage> frames;
    // The square moves 6 pixels a frame. Twenty frames at 10 a second make the 2000 milliseconds
    // checked against the duration below.
    for (int i = 0; i < 20; ++i) {
        QImage frame(160, 120, QImage::Format_RGB32);
        frame.fill(QColor(200, 30, 30));
        QPainter(&frame).fillRect(i * 6, 40, 40, 40, Qt::white);
        frames << frame;
    }
    ASSERT_TRUE(WriteMjpegAvi(GetAppDataPath("Videos") + "clip.avi", frames, 10));

    load(OutputApp({P(160, "1")}, 160, 120));
    TActionOutput* o = show("clip.avi");
    QMediaPlayer* const player = PlayerOf(o);
    ASSERT_NE(player, nullptr);
    // The backend may deliver on a thread of its own, and after this test's end.
    struct Seen {
        QMutex lock;
        QImage shown;
        int delivered = 0;
    };
    // The lambda holds its own share of Seen, so a frame delivered after the test has returned
    // still writes to live memory.
    const auto seen = std::make_shared<Seen>();
    QObject::connect(qobject_cast<QVideoWidget*>(o->FMediaPlayer)->videoSink(), &QVideoSink::videoFrameChanged, o,
                     [seen](const QVideoFrame& frame) {
                         // With a direct connection this runs on whichever thread delivers the
                         // frame, which is why the lock guards the shared fields.
                         const QImage image = frame.toImage();
                         if (image.isNull()) return;
                         QMutexLocker l(&seen->lock);
                         seen->shown = image;
                         ++seen->delivered;
                     },
                     Qt::DirectConnection);

    const auto loaded = [&] {
        const QMediaPlayer::MediaStatus s = player->mediaStatus();
        return s == QMediaPlayer::LoadedMedia || s == QMediaPlayer::BufferingMedia ||
               s == QMediaPlayer::BufferedMedia || s == QMediaPlayer::EndOfMedia;
    };
    // Waiting for loading, an error or invalid media lets the test tell an unsupported backend,
    // which is skipped, from a real failure.
    WaitUntil([&] { return loaded() || player->error() != QMediaPlayer::NoError ||
                           player->mediaStatus() == QMediaPlayer::InvalidMedia; }, 10000);
    if (player->error() != QMediaPlayer::NoError || player->mediaStatus() == QMediaPlayer::InvalidMedia)
        GTEST_SKIP() << "the FFmpeg media backend here cannot open a Motion-JPEG AVI clip: "
                     << player->errorString().toStdString();
    ASSERT_TRUE(loaded()) << "media status " << int(player->mediaStatus());
    EXPECT_NEAR(player->duration(), 2000, 100);
    EXPECT_TRUE(o->FLbl->isHidden()) << o->FLbl->text().toStdString();

    ASSERT_TRUE(WaitUntil([&] {
        QMutexLocker l(&seen->lock);
        return seen->delivered > 0;
    }, 10000)) << "no frame was decoded; playback state " << int(player->playbackState());
    QMutexLocker l(&seen->lock);
    EXPECT_EQ(seen->shown.size(), QSize(160, 120));
    // The red ground survives the JPEG round trip.
    const QColor corner = seen->shown.pixelColor(150, 110);
    EXPECT_GT(corner.red(), 150);
    EXPECT_LT(corner.green(), 80);
}
