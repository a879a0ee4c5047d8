#pragma once

// Pictures and colours: pictures carried by the program, pictures from the app's local image
// folders and from the web (through the image cache, downloaded on a background thread while
// a busy indicator turns on the picture), colour texts and the chart palette, and the
// placement of controls in scaled rectangles.

#include <QColor>
#include <QPixmap>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QThread>

class TPelmoraImage;
class QWidget;

// ---- pictures ----

// Loads a picture carried by the program (":/images/<name>.png"); false when there is none.
bool LoadBitmapFromResource(QPixmap& bitmap, const QString& resourceName);

// The cache name of an address: the MD5 of the address (32 upper-case hex digits) followed by
// its extension (the text from the last "."), but only when that extension is a dot and one
// to ten letters or digits; otherwise the digest alone. So no address can name a file
// outside the cache folder.
QString CacheNameForUrl(const QString& url);
// The cache file of an address: GetAppDataPath("Cache") + CacheNameForUrl.
QString CacheFileForUrl(const QString& url);

// The first existing file of that name in the sub folders "Images", "Downloads", "Capture"
// (in that order, the name matched without regard to case), or empty. A name that would
// leave those folders finds nothing.
QString FindLocalImage(const QString& fileName);

// Shows a picture in the control: an address beginning with "http" through the cache (each
// address is downloaded once per run; a failed address is not tried again in the run), any
// other text as a local image file. Main thread; errors never leave it.
void LoadImageSource(const QString& source, TPelmoraImage* control);

// Loads a picture file into the control, animated when asked; false (control unchanged) when
// the file cannot be read.
bool LoadImageFile(TPelmoraImage* control, const QString& fileName, bool animated);

// Rescales the picture file in place so that its longer side is longestSide pixels (smaller
// pictures grow). False when the file cannot be read or written.
bool ResizeImageFile(const QString& fileName, int longestSide);

// The state of an address's download in this run, by cache name.
enum class TImageDownloadState { idsNone, idsRunning, idsDone, idsFailed };
TImageDownloadState ImageDownloadState(const QString& cacheName);
// Downloads whose thread has not ended yet.
int RunningImageDownloads();
// Forgets the downloads of this run and the waiting controls (a new run, or a test).
void ResetImageDownloads();

// The download thread of one address. It frees itself when it ends; its result is handed to
// the main thread.
class TLoadHttpImage : public QThread {
    Q_OBJECT
public:
    static constexpr int Attempts = 10;
    static constexpr int ConnectTimeoutMs = 3000;

    TLoadHttpImage(const QString& url, const QString& tempName, TPelmoraImage* img,
                   const QString& cacheName);

    const QString url;
    const QString tempName;
    const QString cacheName;

protected:
    void run() override;

private:
    QPointer<TPelmoraImage> img;
    int statusCode = 0;
};

// ---- colours ----

// "#RRGGBB" -> opaque colour; the first character is skipped whatever it is. A pair that is
// not hexadecimal (or a text too short) raises EConvertError.
QColor HexToAlphaColor(const QString& text);
// The low 32 bits of value as ARGB (alpha in the top byte): -16777216 and 4278190080 are
// both opaque black.
QColor IntToAlphaColor(qint64 value);
// The colour as a signed 32-bit ARGB integer, as colours travel in texts.
qint32 AlphaColorToInt(const QColor& color);
// "#RRGGBB" as HexToAlphaColor, else a decimal ARGB integer (signed or unsigned 32-bit);
// anything else raises EConvertError.
QColor TextToAlphaColor(const QString& text);
// An opaque colour with random red, green and blue.
QColor RandomColor();
// The chart palette: series 0 to 10 take fixed colours, later ones random opaque colours.
QColor ChartColor(int index);

// Colours one rectangle of the control's style with a solid fill and edge, corners rounded
// by 5: "background" (every state), "backgroundunpresses" (not pressed) or
// "backgroundpresses" (pressed). Another name leaves the control alone.
void SetStyleRectColor(const QColor& color, QWidget* control, const QString& element);
// Colours the control's background, and its border, in every state (all three rectangles).
void SetStyledBackgroundColor(QWidget* control, const QColor& color);

// ---- placing controls ----

// Places the control in a rectangle given in design units (scaled by the screen ratios).
// With keepAspect the control keeps the rectangle's width-to-height ratio and is aligned in
// it: 0 centre, 1 top left, 2 left, 3 bottom left, 4 top, 5 bottom, 6 top right, 7 right,
// 8 bottom right.
void FitControlToRect(QWidget* control, const QRectF& designRect, bool keepAspect, int alignment);
// "x 10 y 20 w 30 h 40": the control's geometry, each value rounded.
QString ControlGeometryText(const QWidget* control);
