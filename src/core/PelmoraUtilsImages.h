#pragma once

// Pictures and colours: pictures carried by the program, pictures from files and the web
// (through the image cache), colour texts and the chart palette.

#include <QPixmap>
#include <QString>

// Loads a picture carried by the program (":/images/<name>.png"); false when there is none.
bool LoadBitmapFromResource(QPixmap& bitmap, const QString& resourceName);
