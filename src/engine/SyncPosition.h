#pragma once

// Where a synchronised table stands for the receive: its newest change (the greatest
// last_changed) and the greatest ItemNom among the rows of that change. A large table keeps an
// index on (last_changed, ItemNom) for these look-ups; a small one is read through, which costs
// less than keeping the index up to date through every write.

#include "engine/SqliteStatement.h"

#include <QString>
#include <optional>

class TPelmoraConnection;

// The table's position, when it has a row with a change time.
struct TSyncPositionValue {
    QString lastChanged;
    qlonglong maxId = 0;
};

class TSyncPosition {
public:
    // From this many rows on the table gets the index. Reading 20,000 rows through takes about
    // as long as keeping the index through the writes of a batch of 1,000 (bench_sync); a larger
    // table also outgrows SQLite's page cache, and each look-up would read it from the file.
    static constexpr qlonglong IndexedRows = 20000;

    // Prepares the look-ups on conn (the calling thread's background connection), under dbLock.
    // Throws EDatabaseError.
    TSyncPosition(TPelmoraConnection& conn, const QString& table);

    // Reads the position (under dbLock, which the caller does not hold); first makes the index
    // when the table has grown large. Outside a transaction or inside one that may write.
    std::optional<TSyncPositionValue> Read();
    // A batch of this many lines was written to the table.
    void Added(qlonglong lines) { FRows += lines; }

private:
    void KeepIndexWhenLarge();

    TPelmoraConnection& FConn;
    const QString FTable;
    TSqliteStatement FNewestChange;
    TSqliteStatement FNewestId;
    bool FIndexed = false;
    // At most the table's rows: those counted at the start and those written since.
    qlonglong FRows = 0;
};

// The name of the index of the position look-ups on a synchronised table.
QString SyncPositionIndexName(const QString& table);
