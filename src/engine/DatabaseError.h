#pragma once

#include <QSqlError>
#include <QString>
#include <stdexcept>

// A database failure: the driver's text and, when there is one, its native error code.
class EDatabaseError : public std::runtime_error {
public:
    explicit EDatabaseError(const QString& message, const QString& nativeCode = QString());
    // From a Qt SQL error; context (when not empty) goes in front of the driver's text.
    static EDatabaseError fromSqlError(const QSqlError& error, const QString& context = QString());

    QString message() const { return QString::fromStdString(what()); }
    const QString& nativeCode() const { return FNativeCode; }
    // SQLite's "busy" (5) or "locked" (6), extended codes included.
    bool isBusyOrLocked() const;

    // The local file was closed (handed over, being replaced) when the statement came: the same
    // work goes through once the file is open again.
    static EDatabaseError fileClosed(const QString& message);
    bool isFileClosed() const { return FFileClosed; }

private:
    QString FNativeCode;
    bool FFileClosed = false;
};

// True for SQLite's result codes busy (5) and locked (6), extended codes included.
bool IsBusyOrLockedRc(int rc);

// True when a Qt SQL error carries SQLite's busy (5) or locked (6) code.
bool IsBusyOrLockedError(const QSqlError& error);

