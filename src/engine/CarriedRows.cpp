/*
 * Copies the rows only this device holds from one SQLite file into another. CarryUnsentRows
 * attaches the source file as schema "carried" and, in one transaction, lists its tables and
 * selects each table's unsent rows with SelectCarriedRows. It hands them to CarryTable, which
 * inserts them through a TRowCarrier under the columns the target has, then copies the deletion
 * queue and settles sent additions. Stored values are read and written through TSqliteStatement so
 * they keep their exact type and text. Schema probes run as QSqlQuery through Run.
 */
#include "engine/CarriedRows.h"

#include "engine/PelmoraDatabase.h"
#include "engine/SentAdditions.h"
#include "engine/SqliteStatement.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <optional>

namespace {

// Runs sql on a forward-only query, binding values by position. A failed statement throws
// EDatabaseError built from the driver's error. On success the query is returned positioned before
// its first row.
QSqlQuery Run(const QSqlDatabase& db, const QString& sql, const QVariantList& values = {})
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    const bool ok = ExecCurrent(q, sql, [&values](QSqlQuery& query) {
        for (int i = 0; i < values.size(); ++i) query.bindValue(i, values.at(i));
    });
    if (!ok) throw EDatabaseError::fromSqlError(q.lastError());
    return q;
}

// A statement that stores values: through SQLite's own handle, so that they are kept exactly
// (TSqliteStatement::Bind).
void Write(const QSqlDatabase& db, const QString& sql, const QVariantList& values)
{
    TSqliteStatement statement(db, sql);
    for (int i = 0; i < values.size(); ++i) statement.Bind(i + 1, values.at(i));
    statement.Step();
}

// LIMIT 0 yields no rows, but the record still carries the table's column names. That record is
// the column list TRowCarrier and CarryUnsentRows check against.
QSqlRecord Columns(const QSqlDatabase& db, const QString& quotedTable)
{
    return Run(db, QStringLiteral("SELECT * FROM ") + quotedTable + QStringLiteral(" LIMIT 0")).record();
}

// Counts sqlite_master entries of type table in the given schema, matching the name without regard
// to case as SQLite resolves table names. It is false when the count is zero or no row comes back.
bool HasTable(const QSqlDatabase& db, const QString& schema, const QString& table)
{
    QSqlQuery q = Run(db,
                      QStringLiteral("SELECT COUNT(*) FROM ") + schema +
                          QStringLiteral(".sqlite_master WHERE type = 'table' AND name = ? COLLATE NOCASE"),
                      {table});
    return q.next() && q.value(0).toLongLong() > 0;
}

// Why the rows of table could not be carried, as the exchange reports it.
[[noreturn]] void Refuse(const QString& table, const QString& why)
{
    throw EDatabaseError(QStringLiteral("The unsent rows of ") + table +
                         QStringLiteral(" cannot be kept in the database from the server: ") + why);
}

// The unsent rows of one table into the table of the same name in main. A changed row stands
// for the server's copy of it. An added row only borrowed its number: where the server's file
// has a row of its own under it, the added row takes the number after the largest of both
// files' rows.
void CarryTable(const QSqlDatabase& db, const QString& table, const TCarriedRows& rows)
{
    // A table missing from main refuses the whole carry, not just this table.
    if (!HasTable(db, QStringLiteral("main"), table)) Refuse(table, QStringLiteral("it has no such table."));
    const QString target = QStringLiteral("main.") + TableIdent(table);
    TRowCarrier carrier(db, target, rows.columns);
    // Both indexes are -1 when the column is absent. Without ItemNom no row is renumbered or
    // deleted first, and every row is simply inserted.
    const int id = int(rows.columns.indexOf(QStringLiteral("ItemNom"), 0));
    const int added = int(rows.columns.indexOf(QStringLiteral("cds_add"), 0));
    // Both statements are prepared only when the first added row appears, then reused for later
    // rows of this table.
    std::optional<TSqliteStatement> serverRow, freeNumber;
    for (const QList<QVariant>& row : rows.values) {
        QStringList missing;
        // Any non-null value in a column main lacks refuses the table. Null values in such columns
        // are dropped without notice.
        for (int i : carrier.Unfitting(row)) missing << rows.columns.at(i);
        if (!missing.isEmpty())
            Refuse(table, QStringLiteral("it has no column ") + missing.join(QStringLiteral(", ")) + QLatin1Char('.'));
        try {
            QList<QVariant> carried = row;
            if (id >= 0 && added >= 0 && row.at(added).toString() == QLatin1String("1")) {
                if (!serverRow) {
                    // Finds a row of the server's (not marked as added) under the same ItemNom in
                    // main.
                    serverRow.emplace(db, QStringLiteral("SELECT 1 FROM ") + target +
                                              QStringLiteral(" WHERE ItemNom = ? AND COALESCE(cds_add, '') <> '1'"));
                    // One past the larger maximum of both files. For example, main max 40 and
                    // carried max 52 give 53; once 53 is inserted, the next clashing added row
                    // gets 54.
                    freeNumber.emplace(db, QStringLiteral("SELECT MAX(IFNULL((SELECT MAX(ItemNom) FROM ") + target +
                                               QStringLiteral("), 0), IFNULL((SELECT MAX(ItemNom) FROM carried.") +
                                               TableIdent(table) + QStringLiteral("), 0)) + 1"));
                }
                serverRow->Bind(1, row.at(id));
                // A row found means the number belongs to the server, so the added row moves to
                // the free number and keeps its marks.
                if (serverRow->Step()) carried[id] = freeNumber->FirstValue();
            }
            // What is left under the number is the device's own: a changed row's older copy, or
            // the row itself as the server's file holds it still unsent.
            if (id >= 0)
                Write(db, QStringLiteral("DELETE FROM ") + target + QStringLiteral(" WHERE ItemNom = ?"),
                      {carried.at(id)});
            // Inserted after the delete, so the carried row replaces whatever was left under its
            // number.
            carrier.Insert(carried);
        } catch (const EDatabaseError& e) {
            // Any database error while carrying a row is turned into a refusal naming the table.
            Refuse(table, e.message());
        }
    }
}

// Copies queued deletions that main does not hold yet. IS compares nulls as equal, so a null recId
// still counts as a duplicate. The carried ItemNom is not selected, so main numbers the rows
// itself, in the carried order.
void CarryDeletions(const QSqlDatabase& db)
{
    const QString table = QStringLiteral("DeletedRecords");
    // No queue in the carried file means nothing to copy, and main's table is not created either.
    if (!HasTable(db, QStringLiteral("carried"), table)) return;
    try {
        Run(db, QStringLiteral("CREATE TABLE IF NOT EXISTS main.DeletedRecords "
                               "(ItemNom integer primary key,tableName VARCHAR(50), recId integer)"));
        const TCarriedRows queue = SelectCarriedRows(
            db, QStringLiteral("SELECT tableName, recId FROM carried.DeletedRecords AS c WHERE NOT EXISTS "
                               "(SELECT 1 FROM main.DeletedRecords AS m WHERE m.tableName IS c.tableName "
                               "AND m.recId IS c.recId) ORDER BY c.ItemNom"));
        if (queue.values.isEmpty()) return;
        TRowCarrier carrier(db, QStringLiteral("main.DeletedRecords"), queue.columns);
        for (const QList<QVariant>& row : queue.values) carrier.Insert(row);
    } catch (const EDatabaseError& e) {
        Refuse(table, e.message());
    }
}

}  // namespace

// Column names are taken from the statement before stepping. Each row is then read in that column
// order with ColumnExact.
TCarriedRows SelectCarriedRows(const QSqlDatabase& db, const QString& sql)
{
    // Read through SQLite's own handle as well: texts come back exactly as they were stored.
    TCarriedRows rows;
    TSqliteStatement q(db, sql);
    for (int i = 0; i < q.ColumnCount(); ++i) rows.columns << QString::fromUtf8(q.ColumnName(i));
    while (q.NextRow()) {
        QList<QVariant> row;
        for (int i = 0; i < rows.columns.size(); ++i) row << q.ColumnExact(i);
        rows.values << row;
    }
    return rows;
}

// Used as a WHERE clause. Callers must first check that the table has both cds_add and cds_update,
// or the select fails.
QString UnsentRowsCondition()
{
    return QStringLiteral("cds_add = '1' OR cds_update = '1'");
}

// Keeps only the columns the target has; QSqlRecord::indexOf matches names without regard to case.
// For example, columns [ItemNom, Name, Extra] against a table lacking Extra give FKept [0,1] and
// an insert of two quoted names with two ? marks.
TRowCarrier::TRowCarrier(const QSqlDatabase& db, const QString& quotedTable, const QStringList& columns)
    : FColumns(columns), FDb(db)
{
    const QSqlRecord target = Columns(db, quotedTable);
    QStringList names, marks;
    for (int i = 0; i < columns.size(); ++i)
        if (target.indexOf(columns.at(i)) >= 0) {
            FKept << i;
            names << TableIdent(columns.at(i));
            marks << QStringLiteral("?");
        }
    FInsertSql = QStringLiteral("INSERT INTO ") + quotedTable + QStringLiteral(" (") + names.join(QLatin1Char(',')) +
                 QStringLiteral(") VALUES (") + marks.join(QLatin1Char(',')) + QLatin1Char(')');
}

// With FKept [0,1], the row [5, "a", null] fits, while [5, "a", "x"] gives [2].
QList<int> TRowCarrier::Unfitting(const QList<QVariant>& row) const
{
    QList<int> out;
    for (int i = 0; i < row.size(); ++i)
        if (!FKept.contains(i) && !row.at(i).isNull()) out << i;
    return out;
}

// row.value gives a null QVariant for an index past the row's end, so a short row inserts nulls.
void TRowCarrier::Insert(const QList<QVariant>& row)
{
    QVariantList values;
    for (int i : FKept) values << row.value(i);
    Write(FDb, FInsertSql, values);
}

// Opens its own connection on `into`. ATTACH runs before the transaction, since SQLite refuses
// ATTACH inside one.
void CarryUnsentRows(const QString& from, const QString& into)
{
    TPelmoraConnection conn;
    conn.InitLocal(into);
    conn.Open();
    const QSqlDatabase db = conn.Database();
    Write(db, QStringLiteral("ATTACH DATABASE ? AS carried"), {from});
    InTransaction(conn, [&] {
        // SQLite's internal tables and DeletedRecords are left out here; the deletion queue is
        // handled by CarryDeletions after all tables. COLLATE NOCASE applies to the <> comparison.
        const TCarriedRows tables = SelectCarriedRows(
            db, QStringLiteral("SELECT name FROM carried.sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite%' "
                               "AND name <> 'DeletedRecords' COLLATE NOCASE ORDER BY name"));
        for (const QList<QVariant>& t : tables.values) {
            const QString table = t.at(0).toString();
            const QString source = QStringLiteral("carried.") + TableIdent(table);
            const QSqlRecord columns = Columns(db, source);
            // A table without both mark columns has no unsent rows to carry, so it is skipped.
            if (columns.indexOf(QStringLiteral("cds_add")) < 0 || columns.indexOf(QStringLiteral("cds_update")) < 0)
                continue;
            const TCarriedRows rows = SelectCarriedRows(
                db, QStringLiteral("SELECT * FROM ") + source + QStringLiteral(" WHERE ") + UnsentRowsCondition());
            if (!rows.values.isEmpty()) CarryTable(db, table, rows);
        }
        // Deletions are copied after the rows, inside the same transaction.
        CarryDeletions(db);
        // Rows sent as added and changed or deleted since: the new file holds the server's copy.
        TSentAdditions::CarryFromExchanged(conn);
    });
}
