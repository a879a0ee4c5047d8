/*
 * Classifies database failures. The busy/locked test works on SQLite result codes, which are
 * parsed from the native code text of a Qt error or an EDatabaseError.
 */
#include "engine/DatabaseError.h"

#include <sqlite3.h>

bool IsBusyOrLockedRc(int rc)
{
    // Example: the extended code 261 masks to 5, which is busy.
    const int primary = rc & 0xff;  // extended codes keep the primary code in the low byte
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

namespace {

bool isBusyOrLockedCode(const QString& code)
{
    bool ok = false;
    const int n = code.toInt(&ok);
    // An empty or non-numeric code never counts as busy.
    return ok && IsBusyOrLockedRc(n);
}

}  // namespace

EDatabaseError::EDatabaseError(const QString& message, const QString& nativeCode)
    : std::runtime_error(message.toStdString()), FNativeCode(nativeCode)
{
}

EDatabaseError EDatabaseError::fromSqlError(const QSqlError& error, const QString& context)
{
    QString text = error.text().trimmed();
    if (text.isEmpty()) text = QStringLiteral("Unknown database error");
    // Example: context "Save" with text "disk I/O error" gives "Save: disk I/O error".
    if (!context.isEmpty()) text = context + QStringLiteral(": ") + text;
    return EDatabaseError(text, error.nativeErrorCode());
}

EDatabaseError EDatabaseError::fileClosed(const QString& message)
{
    EDatabaseError e(message);
    e.FFileClosed = true;
    return e;
}

bool EDatabaseError::isBusyOrLocked() const
{
    return isBusyOrLockedCode(FNativeCode);
}

bool IsBusyOrLockedError(const QSqlError& error)
{
    return isBusyOrLockedCode(error.nativeErrorCode());
}

