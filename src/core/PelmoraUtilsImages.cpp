/*
 * Loads a PNG carried by the program by name; an empty name fails without trying.
 */
#include "core/PelmoraUtilsImages.h"

bool LoadBitmapFromResource(QPixmap& bitmap, const QString& resourceName)
{
    if (resourceName.isEmpty()) return false;
    return bitmap.load(QStringLiteral(":/images/") + resourceName + QStringLiteral(".png"));
}
