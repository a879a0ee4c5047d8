/*
 * Encodes each row into an in-memory buffer and writes it to a tmpfile in pieces of about
 * FlushBytes. The file offset of every PageRows-th row is recorded, so a row's page is found by
 * division. Reads decode a whole page and keep a few decoded pages, the most recently used first.
 * The byte layout written by AppendAll and the one decoded by PageOf must agree field for field.
 */
#include "engine/ResultStore.h"

#include "engine/DatabaseError.h"
#include "engine/SqliteStatement.h"

#include <cerrno>
#include <cstring>
#include <sqlite3.h>

namespace {

// With 256 rows a page and 32 pages kept, at most 8192 decoded rows are held in memory.
constexpr int PageRows = 256;
constexpr int KeptPages = 32;
// Written to the file in pieces of about this size.
constexpr qsizetype FlushBytes = 1 << 20;

// A value in the file: its storage class in one byte, then 8 bytes of a number or 4 of a length
// and the bytes of a text (UTF-8) or blob.
template <class T>
void Put(QByteArray& out, T value)
{
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

template <class T>
T Take(const char*& at)
{
    T value;
    std::memcpy(&value, at, sizeof value);
    at += sizeof value;
    return value;
}

EDatabaseError FileError()
{
    return EDatabaseError(QStringLiteral("The temporary file of the result: ") + QString::fromLocal8Bit(strerror(errno)));
}

}  // namespace

TResultStore::TResultStore(const TSqliteStatement& source) : FFile(std::tmpfile(), &std::fclose)
{
    if (!FFile) throw FileError();
    for (int c = 0; c < source.ColumnCount(); ++c) FTitles << QString::fromUtf8(source.ColumnName(c));
    // Reserved a little past FlushBytes, because a flush happens only once the buffer has reached
    // that size.
    FPending.reserve(FlushBytes + 4096);
}

TResultStore::~TResultStore() = default;

void TResultStore::Flush()
{
    if (FPending.isEmpty()) return;
    if (std::fwrite(FPending.constData(), 1, size_t(FPending.size()), FFile.get()) != size_t(FPending.size()) ||
        std::fflush(FFile.get()) != 0)
        throw FileError();
    // FWritten counts the bytes in the file. Page offsets are taken as FWritten plus the pending
    // size, which is each row's future place in the file.
    FWritten += FPending.size();
    FPending.clear();
}

void TResultStore::AppendAll(TSqliteStatement& source, const std::atomic<bool>* stop)
{
    // Cached pages are dropped because appending can lengthen the last page, whose end was taken
    // from FWritten when it was read.
    FPages.clear();
    const int columns = int(FTitles.size());
    struct Written {
        TResultStore* store;
        // The rows appended stay readable, whatever ends the loop.
        ~Written()
        {
            try {
                store->Flush();
            } catch (const EDatabaseError&) {
                // the loop's own error, or the next read's, tells it
            }
        }
    } written{this};
    qint64 rows = RowCount();
    while ((!stop || !*stop) && source.NextRow()) {
        // A page begins at every multiple of PageRows: at row 512, the third offset is recorded.
        if (rows % PageRows == 0) FPageStarts << FWritten + FPending.size();
        for (int c = 0; c < columns; ++c) {
            const int type = source.ColumnType(c);
            FPending.append(char(type));
            switch (type) {
            case SQLITE_INTEGER: Put(FPending, source.ColumnInt(c)); break;
            case SQLITE_FLOAT: Put(FPending, source.ColumnValue(c).toDouble()); break;
            case SQLITE_NULL: break;
            case SQLITE_BLOB: {
                const QByteArray bytes = source.ColumnValue(c).toByteArray();
                Put(FPending, quint32(bytes.size()));
                FPending.append(bytes);
                break;
            }
            default: {
                const std::string_view text = source.ColumnUtf8(c);
                Put(FPending, quint32(text.size()));
                FPending.append(text.data(), qsizetype(text.size()));
                break;
            }
            }
        }
        // A relaxed store is enough, because RowCount on another thread only reads the count.
        FRows.store(++rows, std::memory_order_relaxed);
        if (FPending.size() >= FlushBytes) Flush();
    }
}

const TResultStore::Page& TResultStore::PageOf(qint64 row) const
{
    // For row 600: first is 512 and index is 2. The bytes run from FPageStarts[2] to
    // FPageStarts[3] or, on the last page, to FWritten.
    const qint64 first = row - row % PageRows;
    for (qsizetype i = 0; i < FPages.size(); ++i)
        if (FPages.at(i).first == first) {
            // A hit moves the page to the front, so the back always holds the page used longest
            // ago.
            if (i > 0) FPages.move(i, 0);
            return FPages.front();
        }
    const qsizetype index = first / PageRows;
    const qint64 from = FPageStarts.at(index);
    const qint64 to = index + 1 < FPageStarts.size() ? FPageStarts.at(index + 1) : FWritten;
    QByteArray bytes(to - from, Qt::Uninitialized);
    if (fseeko(FFile.get(), from, SEEK_SET) != 0 ||
        std::fread(bytes.data(), 1, size_t(bytes.size()), FFile.get()) != size_t(bytes.size()))
        throw FileError();
    Page page;
    page.first = first;
    const int columns = int(FTitles.size());
    const char* at = bytes.constData();
    const char* end = at + bytes.size();
    while (at < end) {
        QVariantList values;
        values.reserve(columns);
        for (int c = 0; c < columns; ++c) {
            switch (*at++) {
            case SQLITE_INTEGER: values << qlonglong(Take<qint64>(at)); break;
            case SQLITE_FLOAT: values << Take<double>(at); break;
            // NULL is returned as a null QVariant of string type, matching the Qt SQL driver as
            // the header states.
            case SQLITE_NULL: values << QVariant(QMetaType::fromType<QString>()); break;
            case SQLITE_BLOB: {
                const quint32 size = Take<quint32>(at);
                values << QByteArray(at, size);
                at += size;
                break;
            }
            default: {
                const quint32 size = Take<quint32>(at);
                values << QString::fromUtf8(at, size);
                at += size;
                break;
            }
            }
        }
        page.rows << std::move(values);
    }
    // The page at the back, used longest ago, is evicted once KeptPages are held.
    if (FPages.size() >= KeptPages) FPages.removeLast();
    FPages.prepend(std::move(page));
    return FPages.front();
}

QVariant TResultStore::Value(qint64 row, int column) const
{
    if (row < 0 || row >= RowCount() || column < 0 || column >= FTitles.size()) return {};
    const Page& page = PageOf(row);
    const qint64 at = row - page.first;
    return at < page.rows.size() ? page.rows.at(at).value(column) : QVariant();
}
