/*
 * Loads pictures into image controls from app resources, app data folders or http addresses,
 * converts colours between text, integers and QColor, and places controls on the screen. An http
 * source is shown from a cache file named by a digest of its address; when no download for that
 * name is recorded, a TLoadHttpImage thread fetches it, writes the cache file and queues
 * DownloadFinished on the application object, which records the outcome in g_downloads and loads
 * the picture into the asking control and every control in g_waiting for the same path.
 * LoadImageSource moves calls from other threads onto the application's thread, where the two
 * lists are kept. Style colours are kept per control in a property, so each change rebuilds the
 * whole style sheet from all coloured rectangles.
 */
#include "engine/PelmoraUtilsImages.h"

#include "engine/PelmoraControls.h"
#include "library/PelmoraUtilsHttp.h"
#include "library/PelmoraUtilsPaths.h"
#include "engine/ScreenScaling.h"
#include "platform/DateTimeFormat.h"
#include "platform/HttpClient.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QList>
#include <QMap>
#include <QPainter>
#include <QProgressBar>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>
#include <QVariantMap>
#include <algorithm>
#include <array>
#include <atomic>

// ---- pictures ----

bool LoadBitmapFromResource(QPixmap& bitmap, const QString& resourceName)
{
    // The name becomes a PNG under the ":/images/" resource prefix: "logo" loads
    // ":/images/logo.png".
    if (resourceName.isEmpty()) return false;
    return bitmap.load(QStringLiteral(":/images/") + resourceName + QStringLiteral(".png"));
}

QString CacheNameForUrl(const QString& url)
{
    // Anchored to the whole text: "$" alone also matches before a closing line break.
    static const QRegularExpression safeExtension(QRegularExpression::anchoredPattern(QStringLiteral("\\.[A-Za-z0-9]{1,10}")));
    const QString digest = StrMD5Hex(url);
    const qsizetype dot = url.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) return digest;
    const QString extension = url.mid(dot);
    // "http://host.example/x" would give ".example/x": such a tail stays out of the name.
    return safeExtension.match(extension).hasMatch() ? digest + extension : digest;
}

QString CacheFileForUrl(const QString& url)
{
    return GetAppDataPath(QStringLiteral("Cache")) + CacheNameForUrl(url);
}

namespace {

bool IsSafeRelativePath(const QString& path)
{
    // A path passes only when it is not empty and every part between slashes passes
    // IsSafeFileName.
    if (path.isEmpty()) return false;
    const QStringList parts = path.split(QLatin1Char('/'));
    for (const QString& part : parts)
        if (!IsSafeFileName(part)) return false;
    return true;
}

}  // namespace

QString FindLocalImage(const QString& fileName)
{
    if (!IsSafeRelativePath(fileName)) return QString();
    // A plain name is looked up with FindFileNoCase; a path with folders is taken only as written
    // and must be an existing file.
    const bool plainName = !fileName.contains(QLatin1Char('/'));
    // The folders are searched in this order and the first hit wins, so a picture in Images hides
    // one of the same name in Downloads or Capture.
    for (const char* sub : {"Images", "Downloads", "Capture"}) {
        const QString folder = GetAppDataPath(QLatin1String(sub));
        const QString found =
            plainName ? FindFileNoCase(folder, fileName)
                      : (QFileInfo(folder + fileName).isFile() ? folder + fileName : QString());
        if (!found.isEmpty()) return found;
    }
    return QString();
}

bool LoadImageFile(TPelmoraImage* control, const QString& fileName, bool animated)
{
    if (!control) return false;
    return animated ? control->LoadGif(fileName) : control->LoadBitmapFile(fileName);
}

bool ResizeImageFile(const QString& fileName, int longestSide)
{
    QImage image(fileName);
    if (image.isNull() || longestSide <= 0) return false;
    const double w = image.width();
    const double h = image.height();
    QSize size;
    // The longer side becomes longestSide, keeping the proportions: 800x600 with 200 gives
    // 200x150; a square takes the else branch. Smaller pictures are enlarged the same way.
    if (h < w)
        size = QSize(longestSide, qRound(h / w * longestSide));
    else
        size = QSize(qRound(w / h * longestSide), longestSide);
    // A very thin picture, such as 1000x1 scaled to 100, would get a height of round(0.1) = 0; it
    // is raised to 1.
    size = size.expandedTo(QSize(1, 1));
    QImage scaled(size, QImage::Format_ARGB32_Premultiplied);
    // A transparent canvas keeps transparent parts of the source transparent after painting.
    scaled.fill(Qt::transparent);
    {
        QPainter p(&scaled);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRect(QPoint(0, 0), size), image);
    }
    // Written beside and swapped in, so a failed save leaves the old picture.
    QSaveFile out(fileName);
    const QByteArray format = QFileInfo(fileName).suffix().toLatin1();
    if (!out.open(QIODevice::WriteOnly)) return false;
    if (!scaled.save(&out, format.isEmpty() ? nullptr : format.constData())) {
        // Discards the temporary file, leaving the original untouched.
        out.cancelWriting();
        return false;
    }
    return out.commit();
}

// ---- downloads ----

namespace {

struct TWaitingImage {
    QString path;
    QPointer<TPelmoraImage> control;
};

// Main thread only: the download threads hand their results over through queued calls.
QMap<QString, TImageDownloadState> g_downloads;  // DownloadsInProgress
QList<TWaitingImage> g_waiting;                   // WaitingImages
// Incremented on the calling thread and decremented at the end of each download thread's run,
// hence atomic.
std::atomic<int> g_running{0};

bool IsGif(const QString& source) { return source.toLower().endsWith(QStringLiteral(".gif")); }

void ShowBusyIndicator(TPelmoraImage* control)
{
    QWidget* indicator = control->BusyIndicator;
    // The indicator is created once per control, kept in BusyIndicator and reused by later
    // downloads.
    if (!indicator) {
        auto* bar = new QProgressBar(control);
        bar->setRange(0, 0);  // turning, no value
        bar->setTextVisible(false);
        indicator = bar;
        control->BusyIndicator = indicator;
    }
    // A quarter of the control's size, centred: a 400x200 control gets a 100x50 bar at (150, 75);
    // raise keeps it above the picture.
    const QSize size(control->width() / 4, control->height() / 4);
    indicator->setGeometry(QRect(QPoint((control->width() - size.width()) / 2,
                                        (control->height() - size.height()) / 2),
                                 size));
    indicator->show();
    indicator->raise();
}

void HideBusyIndicator(TPelmoraImage* control)
{
    if (control && control->BusyIndicator) control->BusyIndicator->hide();
}

// The end of a download, on the main thread.
void DownloadFinished(const QString& cacheName, const QString& path, bool animated,
                      const QPointer<TPelmoraImage>& asking, bool ok)
{
    // Recorded first, so any later request for this name sees done or failed and starts no new
    // download.
    g_downloads[cacheName] = ok ? TImageDownloadState::idsDone : TImageDownloadState::idsFailed;
    if (ok && asking) LoadImageFile(asking, path, animated);
    QList<QPointer<TPelmoraImage>> served;
    for (qsizetype i = g_waiting.size() - 1; i >= 0; --i) {
        if (g_waiting[i].path != path) continue;
        if (ok && g_waiting[i].control) LoadImageFile(g_waiting[i].control, path, animated);
        // Deleted controls are collected as null pointers too; HideBusyIndicator skips them.
        served << g_waiting[i].control;
    }
    HideBusyIndicator(asking);
    for (const QPointer<TPelmoraImage>& c : served) HideBusyIndicator(c);
    // Every waiting entry for this path is dropped, served or not, so a failed download leaves no
    // control waiting.
    g_waiting.removeIf([&path](const TWaitingImage& w) { return w.path == path; });
}

void LoadHttpImageSource(const QString& source, TPelmoraImage* control)
{
    const QString cacheName = CacheNameForUrl(source);
    QString address = source;
    // Only the request address has spaces encoded; the cache name comes from the source as given.
    address.replace(QLatin1Char(' '), QStringLiteral("%20"));
    const QString path = GetAppDataPath(QStringLiteral("Cache")) + cacheName;

    bool cached = false;
    // A cached copy is shown at once, yet a download still starts when nothing is recorded for the
    // name, so the cache is refreshed; the indicator appears only when nothing was cached.
    if (QFileInfo::exists(path)) cached = LoadImageFile(control, path, IsGif(source));
    if (!cached) control->ClearPicture();

    const auto known = g_downloads.constFind(cacheName);
    const TImageDownloadState state = known == g_downloads.constEnd() ? TImageDownloadState::idsNone : *known;

    if (state == TImageDownloadState::idsNone) {
        if (!cached) ShowBusyIndicator(control);
        // Marked running before the thread starts, so a second request for the same address joins
        // g_waiting.
        g_downloads.insert(cacheName, TImageDownloadState::idsRunning);
        auto* thread = new TLoadHttpImage(address, path, control, cacheName);
        QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        // Counted before start, so RunningImageDownloads includes the thread at once.
        ++g_running;
        thread->start();
        return;
    }
    // Only a running download can still serve this control; a finished one whose file has
    // gone since, or a failed one, leaves the control as it is.
    if (state == TImageDownloadState::idsRunning) {
        if (!cached) ShowBusyIndicator(control);
        g_waiting.append({path, control});
    }
}

}  // namespace

void LoadImageSource(const QString& source, TPelmoraImage* control)
{
    if (!control) return;
    const QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() != app->thread()) {
        // Controls and the lists live on the main thread.
        QPointer<TPelmoraImage> target = control;
        // The control travels as a QPointer: if it is deleted before the queued call runs, the
        // call gets null and returns at the first check.
        QMetaObject::invokeMethod(
            control, [source, target] { LoadImageSource(source, target); }, Qt::QueuedConnection);
        return;
    }
    try {
        // Covers both "http" and "https" addresses.
        if (source.startsWith(QStringLiteral("http"))) {
            LoadHttpImageSource(source, control);
            return;
        }
        const QString file = FindLocalImage(source);
        // A missing or unloadable local file clears the picture rather than leaving an old one.
        if (file.isEmpty() || !LoadImageFile(control, file, IsGif(file))) control->ClearPicture();
    } catch (...) {
        // A picture that cannot be shown is not worth a message.
    }
}

TImageDownloadState ImageDownloadState(const QString& cacheName)
{
    return g_downloads.value(cacheName, TImageDownloadState::idsNone);
}

int RunningImageDownloads() { return g_running; }

void ResetImageDownloads()
{
    // Forgets every record, so the next request starts a new download; threads still running will
    // queue DownloadFinished and record their outcome again, and g_running is left as it is.
    g_downloads.clear();
    g_waiting.clear();
}

TLoadHttpImage::TLoadHttpImage(const QString& url_, const QString& tempName_, TPelmoraImage* img_,
                               const QString& cacheName_)
    : url(url_), tempName(tempName_), cacheName(cacheName_), img(img_)
{
}

void TLoadHttpImage::run()
{
    bool ok = false;
    try {
        THttpOptions options;
        options.connectTimeoutMs = ConnectTimeoutMs;
        options.maxReplyBytes = Pelmora::MaxReply;
        THttpResponse response;
        // Only EHttpError is retried, up to Attempts tries; any other exception goes straight to
        // the outer catch.
        for (int attempt = 1;; ++attempt) {
            try {
                response = THttpClient::Get(url, options);
                break;
            } catch (const EHttpError&) {
                if (attempt >= Attempts) throw;
            }
        }
        statusCode = response.status;
        // Only a 2xx reply is written; otherwise ok stays false and the cache file is unchanged.
        if (statusCode >= 200 && statusCode <= 299) {
            // Swapped in whole, so a reader never sees half a picture.
            QSaveFile file(tempName);
            // A short write skips commit, and QSaveFile discards the unfinished file.
            ok = file.open(QIODevice::WriteOnly) && file.write(response.body) == response.body.size() &&
                 file.commit();
        }
    } catch (...) {
        ok = false;
    }

    QCoreApplication* app = QCoreApplication::instance();
    // While the application is closing no result is queued; the counter is still decremented.
    if (app && !QCoreApplication::closingDown()) {
        const QString name = cacheName, path = tempName;
        const bool animated = IsGif(url);
        const QPointer<TPelmoraImage> asking = img;
        QMetaObject::invokeMethod(
            app,
            [name, path, animated, asking, ok] {
                try {
                    DownloadFinished(name, path, animated, asking, ok);
                } catch (...) {
                }
            },
            Qt::QueuedConnection);
    }
    // Decremented after queuing, so the count can reach zero before DownloadFinished has run.
    --g_running;
}

// ---- colours ----

QColor HexToAlphaColor(const QString& text)
{
    static const QRegularExpression hexPair(QStringLiteral("^[0-9A-Fa-f]{2}$"));
    int rgb[3];
    // Reads three hex pairs after the first character and ignores the rest: "#1a2B3c" gives (26,
    // 43, 60) and "#11223344" ignores "44"; a short text yields a short pair and throws. Alpha is
    // always 255.
    for (int i = 0; i < 3; ++i) {
        const QString pair = text.mid(1 + 2 * i, 2);
        if (!hexPair.match(pair).hasMatch())
            throw EConvertError(QStringLiteral("'$%1' is not a valid integer value").arg(pair));
        rgb[i] = pair.toInt(nullptr, 16);
    }
    return QColor(rgb[0], rgb[1], rgb[2], 255);
}

QColor IntToAlphaColor(qint64 value)
{
    // The low 32 bits are read as ARGB: -1 and 4294967295 both give opaque white.
    return QColor::fromRgba(QRgb(quint32(value & 0xFFFFFFFF)));
}

// The reverse: opaque black 0xFF000000 becomes -16777216.
qint32 AlphaColorToInt(const QColor& color) { return qint32(quint32(color.rgba())); }

QColor TextToAlphaColor(const QString& text)
{
    if (text.startsWith(QLatin1Char('#'))) return HexToAlphaColor(text);
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    // Both the signed and the unsigned 32-bit range are accepted, matching what IntToAlphaColor
    // can read.
    if (!ok || value < -2147483648LL || value > 4294967295LL)
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return IntToAlphaColor(value);
}

QColor RandomColor()
{
    QRandomGenerator* g = QRandomGenerator::global();
    return QColor(g->bounded(256), g->bounded(256), g->bounded(256), 255);
}

QColor ChartColor(int index)
{
    static const std::array<const char*, 11> palette = {"#11BE62", "#016BB7", "#6C3998", "#FE0000",
                                                        "#F68020", "#FFFC0F", "#02A2BA", "#29378F",
                                                        "#CD1984", "#FDB018", "#49557B"};
    // Indexes 0 to 10 give fixed colours; any other index gives a random colour, different on each
    // call.
    if (index >= 0 && index < int(palette.size())) return HexToAlphaColor(QLatin1String(palette[index]));
    return RandomColor();
}

namespace {
// The rectangles of a control's style, each with the states it paints.
struct TStyleRect {
    const char* element;
    const char* states;
};
// "background" styles every state; the other two apply only when pressed or not pressed.
constexpr TStyleRect StyleRects[] = {
    {"background", ""}, {"backgroundunpresses", ":!pressed"}, {"backgroundpresses", ":pressed"}};
constexpr const char* StyleRectsProperty = "pelmoraStyleRects";

QString CssColor(const QColor& c)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}
}  // namespace

void SetStyleRectColor(const QColor& color, QWidget* control, const QString& element)
{
    if (!control) return;
    const auto known = std::find_if(std::begin(StyleRects), std::end(StyleRects),
                                    [&](const TStyleRect& r) { return element == QLatin1String(r.element); });
    // An element name not in StyleRects changes nothing.
    if (known == std::end(StyleRects)) return;
    QVariantMap colours = control->property(StyleRectsProperty).toMap();
    colours.insert(element, color);
    control->setProperty(StyleRectsProperty, colours);
    // One rule per coloured rectangle, so that colouring one keeps the others.
    const QString cls = QString::fromLatin1(control->metaObject()->className());
    QString sheet;
    for (const TStyleRect& r : StyleRects) {
        const auto it = colours.constFind(QLatin1String(r.element));
        if (it == colours.constEnd()) continue;
        const QString c = CssColor(it.value().value<QColor>());
        sheet += QStringLiteral("%1%2 { background-color: %3; border: 1px solid %3; border-radius: 5px; } ")
                     .arg(cls, QLatin1String(r.states), c);
    }
    // Without this attribute a plain widget subclass does not paint the style sheet's background.
    control->setAttribute(Qt::WA_StyledBackground);
    control->setStyleSheet(sheet.trimmed());
}

void SetStyledBackgroundColor(QWidget* control, const QColor& color)
{
    if (!control) return;
    control->ensurePolished();
    // Gives all three rectangles the same colour.
    for (const TStyleRect& r : StyleRects) SetStyleRectColor(color, control, QLatin1String(r.element));
}

// ---- placing controls ----

void FitControlToRect(QWidget* control, const QRectF& designRect, bool keepAspect, int alignment)
{
    if (!control) return;
    double x = ratioX(float(designRect.x()));
    double w = ratioX(float(designRect.width()));
    double y = ratioY(float(designRect.y()));
    double h = ratioY(float(designRect.height()));
    // With keepAspect, the scaled rectangle is narrowed or shortened to the design's proportions:
    // a 100x50 design scaled to 200x60 needs a height of 100 > 60, so the width becomes 120 and
    // alignment 0 moves x by 40.
    if (keepAspect && designRect.width() > 0 && designRect.height() > 0) {
        const double aspect = designRect.width() / designRect.height();
        const double neededHeight = w / aspect;
        if (neededHeight > h) {
            const double newWidth = aspect * h;
            switch (alignment) {
            // Alignments 0, 4 and 5 centre the narrowed control, 6, 7 and 8 move it to the right
            // edge, any other keeps the left edge.
            case 0: case 4: case 5: x += (w - newWidth) / 2; break;
            case 6: case 7: case 8: x += w - newWidth; break;
            default: break;
            }
            w = newWidth;
        } else {
            switch (alignment) {
            // Alignments 0, 2 and 7 centre the shortened control, 3, 5 and 8 move it to the
            // bottom, any other keeps the top.
            case 0: case 2: case 7: y += (h - neededHeight) / 2; break;
            case 3: case 5: case 8: y += h - neededHeight; break;
            default: break;
            }
            h = neededHeight;
        }
    }
    control->setGeometry(qRound(x), qRound(y), qRound(w), qRound(h));
}

QString ControlGeometryText(const QWidget* control)
{
    if (!control) return QString();
    const QRect g = control->geometry();
    // Gives text such as "x 10 y 20 w 100 h 50"; a null control gives an empty string.
    return QStringLiteral("x %1 y %2 w %3 h %4").arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height());
}
