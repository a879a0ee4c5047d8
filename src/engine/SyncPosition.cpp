/*
 * Tells where a synchronised table stands by two prepared look-ups on one connection: the newest
 * last_changed, and the greatest ItemNom of that change. The constructor learns whether the index
 * exists or else counts the rows. Added raises that count, and Read builds the index once the
 * count reaches IndexedRows.
 */
#include "engine/SyncPosition.h"

#include "engine/PelmoraDatabase.h"
#include "engine/StatementServices.h"

#include <QMutexLocker>

TSyncPosition::TSyncPosition(TPelmoraConnection& conn, const QString& table)
    : FConn(conn),
      FTable(table),
      FNewestChange(conn, QStringLiteral("SELECT MAX(last_changed) FROM ") + TableIdent(table)),
      FNewestId(conn, QStringLiteral("SELECT MAX(ItemNom) FROM ") + TableIdent(table) +
                          QStringLiteral(" WHERE last_changed = ?"))
{
    // Index names compare as SQLite compares them: ASCII letters in either case.
    TSqliteStatement exists(conn, QStringLiteral("SELECT EXISTS (SELECT 1 FROM sqlite_master WHERE type = 'index'"
                                                 " AND name = ? COLLATE NOCASE)"));
    exists.BindTextCopy(1, SyncPositionIndexName(table));
    FIndexed = exists.FirstValue().toLongLong() != 0;
    // Rows are counted only when there is no index, since an indexed table needs no further check.
    if (!FIndexed)
        FRows = TSqliteStatement(conn, QStringLiteral("SELECT COUNT(*) FROM ") + TableIdent(table))
                    .FirstValue()
                    .toLongLong();
}

void TSyncPosition::KeepIndexWhenLarge()
{
    // Example: 19,500 rows counted plus Added(1000) gives 20,500, so the index is built once, and
    // FIndexed then ends the checks.
    if (FIndexed || FRows < IndexedRows) return;
    WithLockRetry([this] {
        TPelmoraQuery q(FConn, true);
        q.SetSQL(QStringLiteral("CREATE INDEX IF NOT EXISTS ") + TableIdent(SyncPositionIndexName(FTable)) +
                 QStringLiteral(" ON ") + TableIdent(FTable) + QStringLiteral(" (last_changed, ItemNom)"));
        q.ExecSQL();
    });
    FIndexed = true;
}

std::optional<TSyncPositionValue> TSyncPosition::Read()
{
    KeepIndexWhenLarge();
    TDbLocker l;
    const QString newest = FNewestChange.FirstValue().toString();
    // No rows, or only NULL last_changed values, give an empty MAX and so no position.
    if (newest.isEmpty()) return std::nullopt;
    FNewestId.BindTextCopy(1, newest);
    return TSyncPositionValue{newest, FNewestId.FirstValue().toLongLong()};
}

QString SyncPositionIndexName(const QString& table)
{
    return table + QStringLiteral("_sync_position");
}
