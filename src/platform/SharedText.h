/*
 * Holds one QString behind a mutex: each read returns a copy taken under the lock, and each write
 * replaces the value under it.
 */
#pragma once

#include <QMutex>
#include <QString>

// A text shared between threads.
class TSharedText {
public:
    TSharedText() = default;
    TSharedText(const TSharedText&) = delete;
    TSharedText& operator=(const TSharedText&) = delete;

    QString get() const { QMutexLocker l(&FLock); return FValue; }
    void set(const QString& v) { QMutexLocker l(&FLock); FValue = v; }
    TSharedText& operator=(const QString& v) { set(v); return *this; }
    operator QString() const { return get(); }
    bool isEmpty() const { return get().isEmpty(); }

private:
    mutable QMutex FLock;
    QString FValue;
};
