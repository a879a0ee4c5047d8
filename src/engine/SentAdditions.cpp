/*
 * Keeps, in a local SentAdditions table, notes on rows sent to the server: "cleaned" notes by send
 * id, and "changed" or "deleted" entries holding the row as sent and, for a change, the user's
 * newer values. A TSentAdditions built for one table loads that table's waiting entries; Take is
 * given a row's id and a getter for its values by field index, matches them against the entries,
 * removes the matched one, and then either keeps its new values for CarryChange or queues the
 * row's deletion. CarryFromExchanged moves entries from a database attached as "carried" into
 * main, applying each to a matching row there or keeping it to wait. Writers create the table on
 * demand; readers first check that it exists and do nothing without it.
 */
#include "engine/SentAdditions.h"

#include "engine/PelmoraDatabase.h"
#include "engine/SqliteStatement.h"
#include "library/PelmoraUtilsHttp.h"

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

using nlohmann::ordered_json;

namespace {

// Notes of cleaned-up sends kept: kept work is done oldest first before anything new is sent,
// so a note is only ever looked for shortly after it was written.
constexpr int KeptNotes = 100;

void Create(TPelmoraConnection& conn)
{
    // IF NOT EXISTS lets every write call this first; ItemNom is assigned on insert, and every
    // reader orders by it to follow the order entries were written.
    TSqliteStatement(conn, QStringLiteral("CREATE TABLE IF NOT EXISTS SentAdditions (ItemNom integer primary key, "
                                          "state TEXT, tableName TEXT, sent TEXT, now TEXT)"))
        .Step();
}

bool Exists(TPelmoraConnection& conn)
{
    // The name is compared without letter case, so a table created in any case counts.
    return TSqliteStatement(conn, QStringLiteral("SELECT EXISTS (SELECT 1 FROM sqlite_master WHERE type = 'table' "
                                                 "AND name = 'SentAdditions' COLLATE NOCASE)"))
               .FirstValue()
               .toLongLong() != 0;
}

void Insert(TPelmoraConnection& conn, const char* state, const QString& table, std::string_view sent,
            std::optional<std::string_view> now)
{
    Create(conn);
    TSqliteStatement insert(conn, QStringLiteral("INSERT INTO SentAdditions (state, tableName, sent, now) "
                                                 "VALUES (?, ?, ?, ?)"));
    insert.BindText(1, state);
    // A null table name (the cleaned notes) and a missing now (deleted and cleaned entries) are
    // stored as NULL, not as empty text.
    if (table.isNull()) insert.BindNull(2);
    else insert.BindTextCopy(2, table);
    insert.BindText(3, sent);
    if (now) insert.BindText(4, *now);
    else insert.BindNull(4);
    insert.Step();
}

// The object's member texts by name, names compared as SQLite compares column names.
std::optional<std::string> Member(const ordered_json& object, const QString& name)
{
    // The first key that matches wins; a JSON null gives the same nullopt as a missing member.
    for (const auto& [key, value] : object.items())
        if (QString::fromStdString(key).compare(name, Qt::CaseInsensitive) == 0) {
            if (value.is_null()) return std::nullopt;
            return JsonValueText(value).toStdString();
        }
    return std::nullopt;
}

std::optional<double> Number(std::string_view text)
{
    double d = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), d);
    // The whole text must be one finite number: an empty text, " 2", "2x", "inf" and an
    // out-of-range "1e400" all give nullopt.
    if (error != std::errc() || end != text.data() + text.size() || text.empty() || !std::isfinite(d))
        return std::nullopt;
    return d;
}

bool IsMark(const QString& column)
{
    // ItemNom is the row number, last_changed its time, cds_add and cds_update its marks.
    for (const char* name : {"ItemNom", "last_changed", "cds_add", "cds_update"})
        if (column.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) return true;
    return false;
}

std::optional<ordered_json> Object(std::string_view text)
{
    try {
        ordered_json object = ParseJson(QByteArrayView(text.data(), qsizetype(text.size())));
        // Readable JSON that is not an object, such as an array or a number, also gives nullopt.
        if (object.is_object()) return object;
    } catch (const std::exception&) {
        // Only this program writes the entries; one it cannot read settles nothing.
    }
    return std::nullopt;
}

// The table's columns that hold a row's values (not its number, time or marks).
QStringList ValueColumns(TPelmoraConnection& conn, const QString& schema, const QString& table)
{
    QStringList columns;
    TSqliteStatement info(conn, QStringLiteral("SELECT name FROM pragma_table_info(?, ?)"));
    info.BindTextCopy(1, table);
    info.BindTextCopy(2, schema);
    while (info.NextRow()) {
        const QString name = QString::fromUtf8(info.ColumnUtf8(0));
        if (!IsMark(name)) columns << name;
    }
    return columns;
}

// Writes the user's values over the row and marks it changed: the next send updates the
// server's row by its own number.
void WriteChange(TPelmoraConnection& conn, const QString& quotedTable, const QStringList& columns,
                 std::string_view nowText, std::string_view id)
{
    const std::optional<ordered_json> now = Object(nowText);
    // An unreadable new-values text leaves the row as it is.
    if (!now) return;
    QStringList sets;
    for (const QString& c : columns) sets << TableIdent(c) + QStringLiteral(" = ?");
    sets << QStringLiteral("cds_update = '1'");
    // Example: columns A and B give "UPDATE t SET A = ?,B = ?,cds_update = '1' WHERE ItemNom = ?",
    // with the identifiers from TableIdent; values bind to 1 and 2, the id to 3.
    TSqliteStatement update(conn, QStringLiteral("UPDATE ") + quotedTable + QStringLiteral(" SET ") +
                                      sets.join(QLatin1Char(',')) + QStringLiteral(" WHERE ItemNom = ?"));
    std::vector<std::optional<std::string>> values;
    for (const QString& c : columns) values.push_back(Member(*now, c));
    // A column missing from the new values, or null there, is set to NULL.
    for (size_t i = 0; i < values.size(); ++i) {
        if (values[i]) update.BindText(int(i) + 1, *values[i]);
        else update.BindNull(int(i) + 1);
    }
    update.BindText(int(values.size()) + 1, id);
    update.Step();
}

void QueueDeletion(TPelmoraConnection& conn, const QString& schema, const QString& table, std::string_view id)
{
    // The schema goes into the SQL as given; callers pass "main".
    TSqliteStatement queue(conn, QStringLiteral("INSERT INTO ") + schema +
                                     QStringLiteral(".DeletedRecords (tableName, recId) VALUES (?, ?)"));
    queue.BindTextCopy(1, table);
    queue.BindText(2, id);
    queue.Step();
}

// The newest row of main's table that is not marked and has the values sent, by its ItemNom.
std::optional<std::string> HeldCopy(TPelmoraConnection& conn, const QString& table, const QStringList& columns,
                                    const ordered_json& sent)
{
    // Rows added or changed on the device are left out, so only rows as last taken from the server
    // can match.
    QStringList where{QStringLiteral("COALESCE(cds_add, '') <> '1'"), QStringLiteral("COALESCE(cds_update, '') <> '1'")};
    std::vector<std::string> values;
    for (const QString& c : columns) {
        // Compared as the column compares: "2" matches a number column's 2.0.
        if (const auto value = Member(sent, c)) {
            where << TableIdent(c) + QStringLiteral(" = ?");
            values.push_back(*value);
        } else {
            where << QStringLiteral("COALESCE(") + TableIdent(c) + QStringLiteral(", '') = ''");
        }
    }
    TSqliteStatement find(conn, QStringLiteral("SELECT ItemNom FROM main.") + TableIdent(table) + QStringLiteral(" WHERE ") +
                                    where.join(QStringLiteral(" AND ")) + QStringLiteral(" ORDER BY ItemNom DESC LIMIT 1"));
    // Only present values have placeholders, added in column order, so the bind positions follow
    // the same order.
    for (size_t i = 0; i < values.size(); ++i) find.BindText(int(i) + 1, values[i]);
    if (!find.NextRow()) return std::nullopt;
    std::string id(find.ColumnUtf8(0));
    while (find.NextRow()) {
    }
    return id;
}

}  // namespace

bool SameSyncValue(const std::optional<std::string_view>& a, const std::optional<std::string_view>& b)
{
    // A missing value counts as empty, so nullopt and "" match; texts then also match when both
    // are numbers of equal value, as "2" and "2.0", but "abc" and "ABC" do not.
    const std::string_view x = a.value_or(std::string_view());
    const std::string_view y = b.value_or(std::string_view());
    if (x == y) return true;
    const auto nx = Number(x), ny = Number(y);
    return nx && ny && *nx == *ny;
}

bool TSentAdditions::CleanedUp(TPelmoraConnection& conn, const std::string& sendId)
{
    // Without the table nothing was ever noted, and it is not created just to read.
    if (!Exists(conn)) return false;
    TSqliteStatement note(conn, QStringLiteral("SELECT EXISTS (SELECT 1 FROM SentAdditions WHERE state = 'cleaned' "
                                               "AND sent = ?)"));
    note.BindText(1, sendId);
    return note.FirstValue().toLongLong() != 0;
}

void TSentAdditions::NoteCleanedUp(TPelmoraConnection& conn, const std::string& sendId)
{
    Insert(conn, "cleaned", QString(), sendId, std::nullopt);
    // The subquery picks the cleaned note 100 places below the newest; it and all older are
    // removed. Example: notes 1 to 101 remove note 1 and keep 100. With 100 or fewer the subquery
    // is NULL and nothing is removed.
    TSqliteStatement(conn, QStringLiteral("DELETE FROM SentAdditions WHERE state = 'cleaned' AND ItemNom <= "
                                          "(SELECT ItemNom FROM SentAdditions WHERE state = 'cleaned' "
                                          "ORDER BY ItemNom DESC LIMIT 1 OFFSET ") +
                               QString::number(KeptNotes) + QLatin1Char(')'))
        .Step();
}

void TSentAdditions::KeepChanged(TPelmoraConnection& conn, const QString& table, std::string_view sent,
                                 std::string_view now)
{
    Insert(conn, "changed", table, sent, now);
}

void TSentAdditions::KeepDeleted(TPelmoraConnection& conn, const QString& table, std::string_view sent)
{
    // A deletion has no new values, so now is stored as NULL.
    Insert(conn, "deleted", table, sent, std::nullopt);
}

TSentAdditions::TSentAdditions(TPelmoraConnection& conn, const QString& table, const QStringList& fields)
    : FConn(conn), FTable(table), FFields(fields)
{
    // Without the table FWaiting stays empty and every Take answers sfNone.
    if (!Exists(conn)) return;
    TSqliteStatement waiting(conn, QStringLiteral("SELECT ItemNom, state, sent, now FROM SentAdditions "
                                                  "WHERE tableName = ? AND state IN ('changed', 'deleted') "
                                                  "ORDER BY ItemNom"));
    waiting.BindTextCopy(1, table);
    while (waiting.NextRow()) {
        TWaiting w{waiting.ColumnInt(0), waiting.ColumnUtf8(1) == "deleted", {}, std::string(waiting.ColumnUtf8(3))};
        const std::optional<ordered_json> sent = Object(waiting.ColumnUtf8(2));
        // An entry that cannot be read is skipped here but stays in the table.
        if (!sent) continue;
        // The sent values are kept by position in fields, so Take's value(f) must use the same
        // field order.
        for (const QString& f : fields) w.sent.push_back(Member(*sent, f));
        FWaiting.push_back(std::move(w));
    }
}

TSentAdditions::~TSentAdditions() = default;

TSentAdditions::TFate TSentAdditions::Take(std::string_view id,
                                           const std::function<std::optional<std::string_view>(size_t)>& value)
{
    // Nothing is waiting, so the row's table is not even queried.
    if (FWaiting.empty()) return sfNone;
    // A row the device holds from the server is not new: its line is a change of that row.
    if (!FHolder)
        FHolder = std::make_unique<TSqliteStatement>(FConn, QStringLiteral("SELECT 1 + (cds_add IS '1') FROM ") +
                                                                TableIdent(FTable) + QStringLiteral(" WHERE ItemNom = ?"));
    FHolder->BindText(1, id);
    const QVariant held = FHolder->FirstValue();
    // Only a row not held yet, or one the device added itself, goes on to be matched.
    if (!held.isNull() && held.toLongLong() != 2) return sfNone;

    for (auto w = FWaiting.begin(); w != FWaiting.end(); ++w) {
        bool same = true;
        // The first mismatching field ends the comparison; the first matching entry in ItemNom
        // order is taken.
        for (size_t f = 0; same && f < w->sent.size(); ++f) {
            const auto& sent = w->sent[f];
            same = SameSyncValue(sent ? std::optional<std::string_view>(*sent) : std::nullopt, value(f));
        }
        if (!same) continue;
        // Moved out before erase, which ends the iterator; Forget removes the entry from the table
        // too, so it is not matched again later.
        const TWaiting taken = std::move(*w);
        FWaiting.erase(w);
        Forget(taken);
        if (!taken.deleted) {
            // CarryChange writes the now of the last entry taken as changed.
            FTakenNow = taken.now;
            return sfChanged;
        }
        // Only the deletion is queued here; the row itself is not removed.
        QueueDeletion(FConn, QStringLiteral("main"), FTable, id);
        return sfDeleted;
    }
    return sfNone;
}

void TSentAdditions::Forget(const TWaiting& w)
{
    TSqliteStatement forget(FConn, QStringLiteral("DELETE FROM SentAdditions WHERE ItemNom = ?"));
    forget.BindInt(1, w.entry);
    forget.Step();
}


void TSentAdditions::CarryChange(std::string_view id)
{
    // The value columns are read again from main on each call.
    WriteChange(FConn, TableIdent(FTable), ValueColumns(FConn, QStringLiteral("main"), FTable), FTakenNow, id);
}

void TSentAdditions::CarryFromExchanged(TPelmoraConnection& conn)
{
    {
        TSqliteStatement exists(conn, QStringLiteral("SELECT EXISTS (SELECT 1 FROM carried.sqlite_master WHERE "
                                                     "type = 'table' AND name = 'SentAdditions' COLLATE NOCASE)"));
        // Needs a database attached as "carried"; without its SentAdditions there is nothing to
        // move.
        if (exists.FirstValue().toLongLong() == 0) return;
    }
    struct TEntry {
        QString table;
        std::string state, sent, now;
        bool nowNull;
    };
    std::vector<TEntry> entries;
    {
        // All entries are read, and the statement closed at the end of this block, before anything
        // is written.
        TSqliteStatement read(conn, QStringLiteral("SELECT tableName, state, sent, now FROM carried.SentAdditions "
                                                   "WHERE state IN ('changed', 'deleted') ORDER BY ItemNom"));
        while (read.NextRow())
            entries.push_back({QString::fromUtf8(read.ColumnUtf8(0)), std::string(read.ColumnUtf8(1)),
                               std::string(read.ColumnUtf8(2)), std::string(read.ColumnUtf8(3)),
                               read.ColumnType(3) == SQLITE_NULL});
    }
    for (const TEntry& e : entries) {
        const std::optional<ordered_json> sent = Object(e.sent);
        TSqliteStatement table(conn, QStringLiteral("SELECT EXISTS (SELECT 1 FROM main.sqlite_master WHERE "
                                                    "type = 'table' AND name = ? COLLATE NOCASE)"));
        table.BindTextCopy(1, e.table);
        // An entry is applied only when its sent text reads, main has its table, and an unmarked
        // row there holds the sent values.
        if (sent && table.FirstValue().toLongLong() != 0) {
            const QStringList columns = ValueColumns(conn, QStringLiteral("main"), e.table);
            if (const std::optional<std::string> id = HeldCopy(conn, e.table, columns, *sent)) {
                if (e.state == "deleted") {
                    // A matched deletion removes main's row at once and also queues it for the
                    // server.
                    TSqliteStatement del(conn, QStringLiteral("DELETE FROM main.") + TableIdent(e.table) +
                                                   QStringLiteral(" WHERE ItemNom = ?"));
                    del.BindText(1, *id);
                    del.Step();
                    QueueDeletion(conn, QStringLiteral("main"), e.table, *id);
                } else {
                    // A matched change is written over main's row and marked cds_update, so the
                    // next send updates it.
                    WriteChange(conn, QStringLiteral("main.") + TableIdent(e.table), columns, e.now, *id);
                }
                continue;
            }
        }
        // Anything not applied, including an unreadable entry, is kept in main's SentAdditions
        // with its state and values unchanged, to wait for Take.
        Insert(conn, e.state.c_str(), e.table, e.sent,
               e.nowNull ? std::nullopt : std::optional<std::string_view>(e.now));
    }
}
