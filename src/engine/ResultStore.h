#pragma once

// The rows of one result, written to a temporary file of their own (removed when the store goes)
// as fast as SQLite hands them out, and read back a page at a time by their position: a result
// of millions of rows costs disk, not memory, and any row is found without reading the rows
// before it.

#include <QList>
#include <QStringList>
#include <QVariant>
#include <atomic>
#include <cstdio>
#include <memory>

class TSqliteStatement;

class TResultStore {
public:
    // For the rows of source, titled by its columns. Throws EDatabaseError.
    explicit TResultStore(const TSqliteStatement& source);
    ~TResultStore();
    TResultStore(const TResultStore&) = delete;
    TResultStore& operator=(const TResultStore&) = delete;

    const QStringList& Titles() const { return FTitles; }
    // Appends the rows source gives from its next one on, until it ends or stop is raised.
    // Throws EDatabaseError (a step of source that fails, the disk full); the rows appended
    // before stay. One thread at a time fills or reads a store.
    void AppendAll(TSqliteStatement& source, const std::atomic<bool>* stop = nullptr);
    // The rows appended so far; read from any thread.
    qint64 RowCount() const { return FRows.load(std::memory_order_relaxed); }
    // A value as Qt SQL's driver gives it; the page holding it is read when not kept. Throws
    // EDatabaseError.
    QVariant Value(qint64 row, int column) const;

private:
    struct Page {
        qint64 first = -1;
        QList<QVariantList> rows;
    };
    const Page& PageOf(qint64 row) const;
    void Flush();

    QStringList FTitles;
    std::unique_ptr<FILE, int (*)(FILE*)> FFile;
    // Rows written but not yet in the file.
    QByteArray FPending;
    qint64 FWritten = 0;
    // Where each page's first row begins in the file.
    QList<qint64> FPageStarts;
    std::atomic<qint64> FRows{0};
    // The pages read last, the newest first: a bounded few.
    mutable QList<Page> FPages;
};
