/*
 * Tests the image helpers: naming of cache files, lookup of local images, shared HTTP downloads
 * against a fake server, resizing of image files, conversion of colour texts, the chart palette,
 * style-sheet colours for button states, and fitting widgets to scaled rectangles. The fixture
 * clears the download registry and screen scaling before and after each test, because both are
 * shared state that carries over between tests. Download results reach controls on the main
 * thread, so tests pump the event loop through WaitForDownloads before they check what a control
 * shows.
 */
#include "engine/PelmoraClassesGlobals.h"
#include "engine/PelmoraControls.h"
#include "engine/PelmoraUtilsImages.h"
#include "library/PelmoraUtilsPaths.h"
#include "engine/ScreenScaling.h"
#include "platform/DateTimeFormat.h"
#include "support/FakeHttpServer.h"
#include "support/PelmoraTest.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QMovie>
#include <QPushButton>
#include <memory>
#include <thread>

namespace {

class ImagesTest : public PelmoraTest {
protected:
    void SetUp() override
    {
        PelmoraTest::SetUp();
        ResetImageDownloads();
        ScreenScaling() = TScreenScaling();
    }
    void TearDown() override
    {
        // Waiting comes before the reset so that a download still in progress cannot deliver into
        // the registry or a control after it has been cleared.
        WaitForDownloads();
        ResetImageDownloads();
        ScreenScaling() = TScreenScaling();
        PelmoraTest::TearDown();
    }

    // Lets the download threads end and their results reach the main thread.
    static void WaitForDownloads()
    {
        QElapsedTimer t;
        t.start();
        // Pumps events in 10 ms slices until no download is counted as running or 30 s have
        // passed.
        while (RunningImageDownloads() > 0 && t.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // One more pass delivers anything that was queued just as the running count fell to zero.
        QCoreApplication::processEvents();
    }

    static QByteArray Png(QColor color, QSize size = QSize(8, 6))
    {
        // Every pixel has the same colour, so a single pixel read by Shown tells which test
        // picture is on the control.
        QImage image(size, QImage::Format_RGB32);
        image.fill(color);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }

    static void WriteFile(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
        f.write(bytes);
    }

    static QColor Shown(const TPelmoraImage& control)
    {
        // Pixel (1,1) lies inside even the smallest test picture, which is 8x6.
        return control.Bitmap().toImage().pixelColor(1, 1);
    }

    static bool BusyShown(const TPelmoraImage& control)
    {
        // A control that never created an indicator counts as not busy, just like one whose
        // indicator is hidden.
        return control.BusyIndicator && !control.BusyIndicator->isHidden();
    }

    static FakeHttpServer::Reply PngReply(QColor color)
    {
        const QByteArray png = Png(color);
        // toStdString keeps the full byte length, so zero bytes inside the PNG reach the reply
        // body.
        return FakeHttpServer::Reply::text(png.toStdString(), 200, "image/png");
    }
};

QString Md5(const QString& text)
{
    // Gives 32 upper-case hex digits of the MD5 of the UTF-8 text, the form from which the
    // expected cache names are built.
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex().toUpper());
}

TEST_F(ImagesTest, CacheNamesTakeOnlyASafeExtension)
{
    struct Case {
        QString url;
        QString extension;
    };
    const Case cases[] = {
        {"http://x.example/a.png", ".png"},
        {"https://x.example/pics/photo.JPEG", ".JPEG"},
        {"http://x.example/anim.gif", ".gif"},
        {"http://x.example/noext", ""},          // the last dot is in the host
        {"http://localhost/noext", ""},          // no dot at all
        {"http://x.example/a.png?v=2", ""},
        {"http://x.example/a.b/../../../etc", ""},
        {"http://x.example/a.verylongext", ""},
        {"http://x.example/a.", ""},
        {"http://x.example/a.p\\q", ""},
        {"http://x.example/a.png\n", ""},  // a line break would end up in the file's name
    };
    for (const Case& c : cases) {
        const QString name = CacheNameForUrl(c.url);
        // The name is always the hash of the whole address. Only a short, plain extension at the
        // very end is kept, so "a.png?v=2" gets no extension because a query follows it.
        EXPECT_EQ(name, Md5(c.url) + c.extension) << c.url.toStdString();
        // With no separator in the name, a cache file can never land outside the Cache folder.
        EXPECT_FALSE(name.contains('/') || name.contains('\\')) << c.url.toStdString();
    }
    EXPECT_EQ(CacheFileForUrl("http://x.example/a.png"),
              GetAppDataPath("Cache") + Md5("http://x.example/a.png") + ".png");
}

TEST_F(ImagesTest, LocalImagesByFolderOrderAndAnyCase)
{
    // "both.png" exists in Downloads (blue) and in Images (red). The red result below shows that
    // Images is searched before Downloads.
    WriteFile(GetAppDataPath("Downloads") + "both.png", Png(Qt::blue));
    WriteFile(GetAppDataPath("Images") + "both.png", Png(Qt::red));
    WriteFile(GetAppDataPath("Capture") + "Shot.PNG", Png(Qt::green));
    WriteFile(GetAppDataPath("Downloads") + "dl.png", Png(Qt::blue));

    EXPECT_EQ(FindLocalImage("both.png"), GetAppDataPath("Images") + "both.png");
    // Names match in any case: "BOTH.png" finds "both.png", and "shot.png" finds "Shot.PNG".
    EXPECT_EQ(FindLocalImage("BOTH.png"), GetAppDataPath("Images") + "both.png");
    EXPECT_EQ(FindLocalImage("dl.png"), GetAppDataPath("Downloads") + "dl.png");
    EXPECT_EQ(FindLocalImage("shot.png"), GetAppDataPath("Capture") + "Shot.PNG");
    EXPECT_EQ(FindLocalImage("missing.png"), "");
    EXPECT_EQ(FindLocalImage(""), "");
    // Names that would leave the image folders find nothing.
    WriteFile(GetAppDataPath() + "outside.png", Png(Qt::red));
    // Neither a relative climb nor an absolute path reaches a file that lies above the image
    // folders.
    EXPECT_EQ(FindLocalImage("../outside.png"), "");
    EXPECT_EQ(FindLocalImage(GetAppDataPath() + "outside.png"), "");

    TPelmoraImage control;
    // A plain name resolves through FindLocalImage and is shown at once. A name that finds nothing
    // leaves the control empty.
    LoadImageSource("BOTH.png", &control);
    EXPECT_EQ(Shown(control), QColor(Qt::red));
    LoadImageSource("missing.png", &control);
    EXPECT_TRUE(control.IsEmpty());
}

TEST_F(ImagesTest, OneDownloadServesEveryControlThatAskedForTheAddress)
{
    FakeHttpServer server;
    server.onGet("/pic.png", [](const FakeHttpServer::Request&) {
        // The 200 ms delay keeps the first download running while the second and third controls
        // ask for the same address.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // still running when the others ask
        return PngReply(Qt::red);
    });
    const QString url = server.url("/pic.png");

    TPelmoraImage a, b, c;
    // At 80x40 the indicator is a quarter of the size, 20x10, and centred at ((80-20)/2,
    // (40-10)/2) = (30, 15).
    for (TPelmoraImage* control : {&a, &b, &c}) control->resize(80, 40);
    for (TPelmoraImage* control : {&a, &b, &c}) LoadImageSource(url, control);
    for (TPelmoraImage* control : {&a, &b, &c}) {
        EXPECT_TRUE(control->IsEmpty());
        ASSERT_TRUE(BusyShown(*control));
        EXPECT_EQ(control->BusyIndicator->geometry(), QRect(30, 15, 20, 10));  // a quarter, centred
    }
    // The download registry is keyed by the cache name, not by the address itself.
    EXPECT_EQ(ImageDownloadState(CacheNameForUrl(url)), TImageDownloadState::idsRunning);

    WaitForDownloads();
    // A single request for three controls shows that they joined the one download already running.
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(ImageDownloadState(CacheNameForUrl(url)), TImageDownloadState::idsDone);
    for (TPelmoraImage* control : {&a, &b, &c}) {
        EXPECT_EQ(Shown(*control), QColor(Qt::red));
        EXPECT_FALSE(BusyShown(*control));
    }
    EXPECT_TRUE(QFile::exists(GetAppDataPath("Cache") + CacheNameForUrl(url)));

    // Later in the run the picture comes from the cache, without another download.
    TPelmoraImage later;
    // The address was already fetched in this run, so the cached file is shown at once, with no
    // busy indicator and no new request.
    LoadImageSource(url, &later);
    EXPECT_EQ(Shown(later), QColor(Qt::red));
    EXPECT_FALSE(BusyShown(later));
    WaitForDownloads();
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(ImagesTest, AFailedAddressIsNotTriedAgainInTheRun)
{
    // Two controls ask before the failure is known. Both still add up to one request, and the
    // address is then marked failed.
    FakeHttpServer server;  // answers 404 to everything
    const QString url = server.url("/missing.png");

    TPelmoraImage a, b;
    LoadImageSource(url, &a);
    LoadImageSource(url, &b);
    WaitForDownloads();
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(ImageDownloadState(CacheNameForUrl(url)), TImageDownloadState::idsFailed);
    for (TPelmoraImage* control : {&a, &b}) {
        EXPECT_TRUE(control->IsEmpty());
        EXPECT_FALSE(BusyShown(*control));
    }
    EXPECT_FALSE(QFile::exists(GetAppDataPath("Cache") + CacheNameForUrl(url)));

    TPelmoraImage c;
    // Once the address has failed, a new control gets neither a busy indicator nor another
    // request, and it stays empty.
    LoadImageSource(url, &c);
    EXPECT_FALSE(BusyShown(c));
    WaitForDownloads();
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_TRUE(c.IsEmpty());
}

TEST_F(ImagesTest, TransportFailuresAreRetriedTenTimes)
{
    FakeDroppingServer server;
    const QString url = server.url("/x.png");
    TPelmoraImage control;
    LoadImageSource(url, &control);
    WaitForDownloads();
    // Every attempt opens a new connection to a server that drops them, so the connection count
    // equals the number of attempts.
    EXPECT_EQ(server.connections(), TLoadHttpImage::Attempts);
    EXPECT_EQ(ImageDownloadState(CacheNameForUrl(url)), TImageDownloadState::idsFailed);
    EXPECT_FALSE(BusyShown(control));
}

TEST_F(ImagesTest, ACachedPictureShowsAtOnceAndIsRenewedOncePerRun)
{
    FakeHttpServer server;
    server.onGet("/logo.png", [](const FakeHttpServer::Request&) { return PngReply(Qt::blue); });
    const QString url = server.url("/logo.png");
    const QString cacheFile = GetAppDataPath("Cache") + CacheNameForUrl(url);
    // The cache is seeded with red while the server serves blue. This separates showing the cached
    // picture from renewing it.
    WriteFile(cacheFile, Png(Qt::red));

    TPelmoraImage control;
    LoadImageSource(url, &control);
    EXPECT_EQ(Shown(control), QColor(Qt::red));
    EXPECT_FALSE(BusyShown(control));
    WaitForDownloads();
    EXPECT_EQ(server.requestCount(), 1u);
    // The one renewal in this run replaces both the picture on display and the cached file with
    // the blue download.
    EXPECT_EQ(Shown(control), QColor(Qt::blue));
    EXPECT_EQ(QImage(cacheFile).pixelColor(0, 0), QColor(Qt::blue));
}

TEST_F(ImagesTest, AnUnreadableCachedFileCountsAsNotCached)
{
    FakeHttpServer server;
    server.onGet("/p.png", [](const FakeHttpServer::Request&) { return PngReply(Qt::green); });
    const QString url = server.url("/p.png");
    // Bytes that cannot be decoded are treated as no cache at all: the control stays empty and
    // busy until the green download arrives.
    WriteFile(GetAppDataPath("Cache") + CacheNameForUrl(url), "garbage");

    TPelmoraImage control;
    LoadImageSource(url, &control);
    EXPECT_TRUE(control.IsEmpty());
    EXPECT_TRUE(BusyShown(control));
    WaitForDownloads();
    EXPECT_EQ(Shown(control), QColor(Qt::green));
    EXPECT_FALSE(BusyShown(control));
}

TEST_F(ImagesTest, ControlsThatVanishDuringADownloadAreSkipped)
{
    FakeHttpServer server;
    server.onGet("/slow.png", [](const FakeHttpServer::Request&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return PngReply(Qt::red);
    });
    const QString url = server.url("/slow.png");
    auto asking = std::make_unique<TPelmoraImage>();
    auto waiting = std::make_unique<TPelmoraImage>();
    TPelmoraImage staying;
    LoadImageSource(url, asking.get());
    LoadImageSource(url, waiting.get());
    LoadImageSource(url, &staying);
    // Both controls are destroyed while the 300 ms reply is still pending. Delivery has to pass
    // over them and still reach the control that remains.
    asking.reset();
    waiting.reset();
    WaitForDownloads();
    EXPECT_EQ(ImageDownloadState(CacheNameForUrl(url)), TImageDownloadState::idsDone);
    EXPECT_EQ(Shown(staying), QColor(Qt::red));
    EXPECT_FALSE(BusyShown(staying));
}

TEST_F(ImagesTest, AddressesWithBlanksAndAnimatedPictures)
{
    // A one-pixel GIF.
    const QByteArray gif = QByteArray::fromHex(
        "474946383961010001008000" "00ff000000000021f90400000000002c00000000010001000002024401003b");
    FakeHttpServer server;
    // The path holds a blank and an upper-case extension. The server sees the decoded path "/my
    // pic.GIF".
    const QString url = server.url("/my pic.GIF");  // blanks are sent as %20; the case of .gif does not matter
    server.onGet("/my pic.GIF", [gif](const FakeHttpServer::Request&) {
        return FakeHttpServer::Reply::text(gif.toStdString(), 200, "image/gif");
    });
    TPelmoraImage control;
    LoadImageSource(url, &control);
    WaitForDownloads();
    ASSERT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(server.lastRequest().path, "/my pic.GIF");
    EXPECT_EQ(ImageDownloadState(CacheNameForUrl(url)), TImageDownloadState::idsDone);
    // An animated format is shown through a QMovie on the control, not only as a still bitmap.
    EXPECT_NE(control.movie(), nullptr);
    EXPECT_FALSE(control.IsEmpty());
}

TEST_F(ImagesTest, ResizeKeepsTheAspectWithTheLongerSideGiven)
{
    struct Case {
        QSize from;
        int longest;
        QSize to;
    };
    const Case cases[] = {
        {{400, 200}, 100, {100, 50}},
        {{200, 400}, 100, {50, 100}},
        {{300, 300}, 100, {100, 100}},
        {{20, 10}, 100, {100, 50}},  // smaller pictures grow
        {{3, 1}, 100, {100, 33}},
    };
    // The longer side is set to the given length and the shorter side keeps the aspect. For
    // example, 3x1 at 100 gives 100 by 33.3, stored as 33. Smaller pictures are enlarged as well.
    for (const Case& c : cases) {
        // The same file is overwritten for each case, so every check reads back what that case
        // produced.
        const QString file = QDir(homeDir()).filePath("r.png");
        QImage image(c.from, QImage::Format_RGB32);
        image.fill(Qt::red);
        ASSERT_TRUE(image.save(file));
        ASSERT_TRUE(ResizeImageFile(file, c.longest));
        const QImage resized(file);
        EXPECT_EQ(resized.size(), c.to) << c.from.width() << "x" << c.from.height();
        EXPECT_EQ(resized.pixelColor(resized.width() / 2, resized.height() / 2), QColor(Qt::red));
    }
    const QString jpg = QDir(homeDir()).filePath("photo.jpg");
    QImage photo(400, 200, QImage::Format_RGB32);
    photo.fill(Qt::white);
    ASSERT_TRUE(photo.save(jpg));
    ASSERT_TRUE(ResizeImageFile(jpg, 100));
    QFile f(jpg);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The resized file still begins with the JPEG start bytes, so the format was kept rather than
    // changed to PNG.
    EXPECT_TRUE(f.read(3) == QByteArray::fromHex("ffd8ff"));  // still a JPEG

    WriteFile(QDir(homeDir()).filePath("bad.png"), "not a picture");
    // A file that cannot be decoded and a file that does not exist both report failure instead of
    // throwing.
    EXPECT_FALSE(ResizeImageFile(QDir(homeDir()).filePath("bad.png"), 100));
    EXPECT_FALSE(ResizeImageFile(QDir(homeDir()).filePath("none.png"), 100));
}

TEST_F(ImagesTest, ColourTexts)
{
    // The first character is skipped and the next six hex digits give red, green and blue, with
    // alpha fixed at 255.
    EXPECT_EQ(HexToAlphaColor("#11BE62"), QColor(0x11, 0xBE, 0x62, 255));
    EXPECT_EQ(HexToAlphaColor("#ff00aa"), QColor(255, 0, 0xAA, 255));
    EXPECT_EQ(HexToAlphaColor("x0000FF"), QColor(0, 0, 255, 255));  // the first character is skipped
    // Non-hex digits, too few digits, an empty text, a blank or a sign all throw EConvertError.
    for (const char* bad : {"#GG0000", "#12", "", "#1 2345", "#-10000"})
        EXPECT_THROW(HexToAlphaColor(bad), EConvertError) << bad;

    struct Case {
        QString text;
        QRgb argb;
    };
    const Case cases[] = {
        {"-16777216", 0xFF000000},  // opaque black as a signed value
        {"4278190080", 0xFF000000},
        {"-1", 0xFFFFFFFF},
        {"-65536", 0xFFFF0000},
        {"16711680", 0x00FF0000},  // no alpha: transparent red
        {"0", 0x00000000},
        {"#00FF00", 0xFF00FF00},
        {"-2147483648", 0x80000000},
    };
    // Text is read as a 32-bit ARGB value in signed or unsigned form: "-16777216" and "4278190080"
    // are both 0xFF000000. A value with no alpha bits, such as 16711680, is fully transparent.
    for (const Case& c : cases) {
        const QColor color = TextToAlphaColor(c.text);
        EXPECT_EQ(color.rgba(), c.argb) << c.text.toStdString();
        EXPECT_EQ(quint32(AlphaColorToInt(color)), c.argb) << c.text.toStdString();
    }
    // AlphaColorToInt gives the signed form, so opaque red 0xFFFF0000 comes back as -65536.
    EXPECT_EQ(AlphaColorToInt(QColor(Qt::red)), -65536);
    EXPECT_EQ(IntToAlphaColor(-16777216), QColor(Qt::black));
    // Values outside the 32-bit range in either direction, fractions and colour names are
    // rejected.
    for (const char* bad : {"red", "", "4294967296", "-2147483649", "1.5"})
        EXPECT_THROW(TextToAlphaColor(bad), EConvertError) << bad;
}

TEST_F(ImagesTest, ChartPalette)
{
    const char* palette[] = {"#11BE62", "#016BB7", "#6C3998", "#FE0000", "#F68020", "#FFFC0F",
                             "#02A2BA", "#29378F", "#CD1984", "#FDB018", "#49557B"};
    // Indexes 0 to 10 follow the fixed palette exactly. Beyond it, only opacity is checked.
    for (int i = 0; i < 11; ++i) EXPECT_EQ(ChartColor(i), QColor(palette[i])) << i;
    for (int i : {11, 12, 100}) EXPECT_EQ(ChartColor(i).alpha(), 255);
    const QColor r = RandomColor();
    EXPECT_EQ(r.alpha(), 255);
}

// The style's rectangles as the button draws them: pressed, not pressed, and both.
TEST_F(ImagesTest, StyleRectanglesColourTheirStatesOnly)
{
    const QRgb red = 0xFFFF0000, blue = 0xFF0000FF, green = 0xFF00FF00;
    // On a white form, so that the rounded corners show.
    QWidget form;
    // The white form fills the areas the rounded button leaves unpainted, so corner pixel (0,0)
    // reads white.
    form.setAutoFillBackground(true);
    QPalette white = form.palette();
    white.setColor(QPalette::Window, Qt::white);
    form.setPalette(white);
    form.resize(80, 30);
    QPushButton button(&form);
    button.setGeometry(0, 0, 80, 30);
    // Sets the pressed state, then grabs the whole form so that the corner pixels are included.
    const auto look = [&](bool pressed) {
        button.setDown(pressed);
        return form.grab().toImage();
    };

    // A styled background colour covers the pressed and the unpressed state alike.
    SetStyledBackgroundColor(&button, QColor::fromRgba(red));
    for (bool pressed : {false, true}) {
        const QImage img = look(pressed);
        EXPECT_EQ(img.pixelColor(40, 15).rgba(), red) << pressed;
        EXPECT_EQ(img.pixelColor(0, 0).rgba(), 0xFFFFFFFFu) << "rounded corners";
    }

    // "backgroundpresses" changes only the pressed state. The unpressed colour stays red.
    SetStyleRectColor(QColor::fromRgba(blue), &button, "backgroundpresses");
    EXPECT_EQ(look(false).pixelColor(40, 15).rgba(), red);
    EXPECT_EQ(look(true).pixelColor(40, 15).rgba(), blue);

    const QString sheet = button.styleSheet();
    // Names other than the exact ones, including a different case and the empty name, leave the
    // style sheet untouched.
    for (const char* other : {"text", "Background", ""}) SetStyleRectColor(QColor::fromRgba(green), &button, other);
    EXPECT_EQ(button.styleSheet(), sheet);
    SetStyleRectColor(QColor::fromRgba(green), nullptr, "background");  // no control, nothing to do

    // "backgroundunpresses" changes only the unpressed state, and pressed stays blue.
    SetStyleRectColor(QColor::fromRgba(green), &button, "backgroundunpresses");
    EXPECT_EQ(look(false).pixelColor(40, 15).rgba(), green);
    EXPECT_EQ(look(true).pixelColor(40, 15).rgba(), blue);
}

TEST_F(ImagesTest, FitControlToRectAlignsAKeptAspect)
{
    struct Case {
        QSizeF display;  // design 320 x 480
        bool keep;
        int alignment;
        QRect expected;
    };
    // Rectangle (10, 10, 100, 50): scaled by 2 across and 1 down it is (20, 10, 200, 50), too
    // wide for its aspect, so the width shrinks to 100 and moves sideways; by 1 across and 2
    // down it is (10, 20, 100, 100), too tall, so the height shrinks to 50 and moves down.
    const Case cases[] = {
        {{640, 480}, false, 0, {20, 10, 200, 50}},
        {{640, 480}, true, 0, {70, 10, 100, 50}},
        {{640, 480}, true, 4, {70, 10, 100, 50}},
        {{640, 480}, true, 5, {70, 10, 100, 50}},
        {{640, 480}, true, 1, {20, 10, 100, 50}},
        {{640, 480}, true, 2, {20, 10, 100, 50}},
        {{640, 480}, true, 3, {20, 10, 100, 50}},
        {{640, 480}, true, 6, {120, 10, 100, 50}},
        {{640, 480}, true, 7, {120, 10, 100, 50}},
        {{640, 480}, true, 8, {120, 10, 100, 50}},
        {{320, 960}, false, 0, {10, 20, 100, 100}},
        {{320, 960}, true, 0, {10, 45, 100, 50}},
        {{320, 960}, true, 2, {10, 45, 100, 50}},
        {{320, 960}, true, 7, {10, 45, 100, 50}},
        {{320, 960}, true, 1, {10, 20, 100, 50}},
        {{320, 960}, true, 4, {10, 20, 100, 50}},
        {{320, 960}, true, 6, {10, 20, 100, 50}},
        {{320, 960}, true, 3, {10, 70, 100, 50}},
        {{320, 960}, true, 5, {10, 70, 100, 50}},
        {{320, 960}, true, 8, {10, 70, 100, 50}},
    };
    // With aspect kept, alignments 0, 4 and 5 centre the box, for example x = 20 + (200-100)/2 =
    // 70. Alignments 1, 2 and 3 keep it at the left (20), and 6, 7 and 8 put it at the right
    // (120). Vertically, 0, 2 and 7 centre it at 45, 1, 4 and 6 keep the top at 20, and 3, 5 and 8
    // put it at the bottom, 70.
    for (const Case& c : cases) {
        ScreenScaling().SetDesignSize(320, 480);
        ScreenScaling().SetDisplaySize(float(c.display.width()), float(c.display.height()));
        QWidget control;
        FitControlToRect(&control, QRectF(10, 10, 100, 50), c.keep, c.alignment);
        EXPECT_EQ(control.geometry(), c.expected) << c.display.width() << " " << c.alignment;
    }
    QWidget control;
    control.setGeometry(3, 4, 50, 61);
    // The text lists position and size in the order x, y, w, h, each label followed by its value.
    EXPECT_EQ(ControlGeometryText(&control), "x 3 y 4 w 50 h 61");
}

}  // namespace
