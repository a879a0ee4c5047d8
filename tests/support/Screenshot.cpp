/*
 * Saves a picture of a widget, for a person to look at, as a PNG in a screenshots folder beside
 * the test program, and counts the fully opaque pixels in a rectangle that lie near a given
 * colour.
 */
#include "support/Screenshot.h"

#include <QCoreApplication>
#include <QDir>
#include <QWidget>
#include <cstdlib>

QImage TakeScreenshot(QWidget* widget, const QString& name)
{
    // Converting to ARGB32 gives every returned picture the same pixel format, alpha included.
    const QImage image = widget->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    image.save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
    return image;
}

int PixelsNear(const QImage& image, const QRect& area, QRgb colour, int tolerance)
{
    int n = 0;
    // Clipping to the image keeps pixel() inside it, so an area wholly outside the picture counts
    // 0.
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qAlpha(p) == 255 && std::abs(qRed(p) - qRed(colour)) <= tolerance &&
                std::abs(qGreen(p) - qGreen(colour)) <= tolerance && std::abs(qBlue(p) - qBlue(colour)) <= tolerance)
                ++n;
        }
    return n;
}
