#pragma once

#include <QImage>
#include <QRect>
#include <QString>

class QWidget;

// Renders a widget with its children as it shows on screen and keeps the picture in the build
// tree ("screenshots/<name>.png" beside the test program) for a person to look at.
QImage TakeScreenshot(QWidget* widget, const QString& name);

// Pixels inside `area` of `image` whose colour is within `tolerance` (per channel) of `colour`
// and fully opaque.
int PixelsNear(const QImage& image, const QRect& area, QRgb colour, int tolerance = 40);
