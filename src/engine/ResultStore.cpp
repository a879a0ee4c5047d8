#include "engine/ResultStore.h"

#include "engine/DatabaseError.h"
#include "engine/SqliteStatement.h"

#include <sqlite3.h>

namespace {

constexpr int PageRows = 256;
constexpr int KeptPages = 32;

}  // namespace

TResultStore::TResultStore(const TSqliteStatement& source)
{
    const int columns = source.ColumnCount();
    QStringList names;
    QStringList marks;
    for (int c = 0; c < columns; ++c) {
        FTitles << QString::fromUtf8(source.ColumnName(c));
        names << "c" + QString::number(c);
        marks << "?";
    }
    // An empty name: a private file in the system's temporary folder, deleted when closed.
    if (sqlite3_open_v2("", &FDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr) !=
        SQLITE_OK) {
        const QString error = QString::fromUtf8(sqlite3_errmsg(FDb));
        sqlite3_close(FDb);
        throw EDatabaseError(error);
    }
    // Nothing here outlives the store: no journal, no waiting for the disk.
    sqlite3_exec(FDb, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA locking_mode=EXCLUSIVE", nullptr,
                 nullptr, nullptr);
    try {
        TSqliteStatement(FDb, "CREATE TABLE r (" + (columns ? names.join(',') : QStringLiteral("c0")) + ")").Step();
        FInsert = std::make_unique<TSqliteStatement>(FDb, "INSERT INTO r VALUES (" + marks.join(',') + ")");
        FSelect = std::make_unique<TSqliteStatement>(FDb, "SELECT * FROM r WHERE rowid > ? ORDER BY rowid LIMIT " +
                                                              QString::number(PageRows));
    } catch (...) {
        FInsert.reset();
        FSelect.reset();
        sqlite3_close(FDb);
        throw;
    }
}

TResultStore::~TResultStore()
{
    FInsert.reset();
    FSelect.reset();
    sqlite3_close(FDb);
}

void TResultStore::AppendAll(TSqliteStatement& source, const std::atomic<bool>* stop)
{
    FPages.clear();
    // One transaction for the lot: a commit per row would cost a file lock each.
    TSqliteStatement(FDb, "BEGIN").Step();
    try {
        while ((!stop || !*stop) && source.NextRow()) {
            FInsert->BindColumns(source);
            FInsert->Step();
            FRows.fetch_add(1, std::memory_order_relaxed);
        }
        TSqliteStatement(FDb, "COMMIT").Step();
    } catch (...) {
        // The rows appended stay readable.
        sqlite3_exec(FDb, "COMMIT", nullptr, nullptr, nullptr);
        throw;
    }
}

const TResultStore::Page& TResultStore::PageOf(qint64 row) const
{
    const qint64 first = row - row % PageRows;
    for (qsizetype i = 0; i < FPages.size(); ++i)
        if (FPages.at(i).first == first) {
            if (i > 0) FPages.move(i, 0);
            return FPages.front();
        }
    Page page;
    page.first = first;
    page.rows.reserve(PageRows);
    // Rows are numbered from 1 in the order appended.
    FSelect->BindInt(1, first);
    const int columns = int(FTitles.size());
    while (FSelect->NextRow()) {
        QVariantList values;
        values.reserve(columns);
        for (int c = 0; c < columns; ++c) values << FSelect->ColumnValue(c);
        page.rows << std::move(values);
    }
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
