#include "engine/SyncSendRequest.h"

#include "engine/DueWork.h"
#include "engine/PelmoraDatabase.h"
#include "engine/SentAdditions.h"
#include "engine/SqliteStatement.h"
#include "engine/StatementServices.h"
#include "library/DataServer.h"

#include <QLocale>
#include <QMutexLocker>
#include <QStringList>
#include <QUuid>
#include <algorithm>
#include <charconv>
#include <optional>
#include <sqlite3.h>

namespace {

// The rows read before the body is reserved for all of them from their average size.
constexpr size_t SampleRows = 32;

// Appends s as the inside of a JSON string with nlohmann::json's escaping. With plainOnly it
// stops at the first byte sequence that is not well-formed UTF-8 and returns false; the caller
// then takes the driver's text. Noncharacters such as U+FFFE and U+FFFF are well-formed and go
// as stored (the driver's UTF-16 reading would make them U+FFFD).
bool AppendEscaped(QByteArray& out, std::string_view s, bool plainOnly)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(s.data());
    const size_t n = s.size();
    size_t run = 0;  // start of the bytes not yet copied
    for (size_t i = 0; i < n;) {
        const unsigned char c = bytes[i];
        if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
            ++i;
            continue;
        }
        if (c >= 0x80) {
            if (plainOnly) {
                size_t length;
                char32_t code;
                if (c >= 0xC2 && c <= 0xDF) {
                    length = 2;
                    code = c & 0x1F;
                } else if (c >= 0xE0 && c <= 0xEF) {
                    length = 3;
                    code = c & 0x0F;
                } else if (c >= 0xF0 && c <= 0xF4) {
                    length = 4;
                    code = c & 0x07;
                } else {
                    return false;
                }
                if (i + length > n) return false;
                for (size_t k = 1; k < length; ++k) {
                    if ((bytes[i + k] & 0xC0) != 0x80) return false;
                    code = (code << 6) | (bytes[i + k] & 0x3F);
                }
                const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
                if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
                i += length;
            } else {
                ++i;
            }
            continue;
        }
        out.append(s.data() + run, qsizetype(i - run));
        switch (c) {
        case '"':
            out.append("\\\"", 2);
            break;
        case '\\':
            out.append("\\\\", 2);
            break;
        case '\b':
            out.append("\\b", 2);
            break;
        case '\f':
            out.append("\\f", 2);
            break;
        case '\n':
            out.append("\\n", 2);
            break;
        case '\r':
            out.append("\\r", 2);
            break;
        case '\t':
            out.append("\\t", 2);
            break;
        default: {
            static const char hex[] = "0123456789abcdef";
            const char escaped[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
            out.append(escaped, 6);
        }
        }
        run = ++i;
    }
    out.append(s.data() + run, qsizetype(n - run));
    return true;
}

// The JSON names of the columns from the second on (the first is the rowid), each followed by
// its colon.
std::vector<QByteArray> MemberNames(const TSqliteStatement& statement)
{
    std::vector<QByteArray> names;
    for (int c = 1; c < statement.ColumnCount(); ++c) {
        QByteArray name;
        AppendJsonString(name, QString::fromUtf8(statement.ColumnName(c)).toUtf8().toStdString());
        name.append(':');
        names.push_back(name);
    }
    return names;
}

// The current row as DataSetToJsonArray writes it: one member per column that is not NULL.
void AppendRowObject(QByteArray& out, const TSqliteStatement& statement, const std::vector<QByteArray>& names)
{
    out.append('{');
    bool first = true;
    for (int c = 1; c < statement.ColumnCount(); ++c) {
        if (statement.ColumnType(c) == SQLITE_NULL) continue;
        if (!first) out.append(',');
        first = false;
        out.append(names[size_t(c - 1)]);
        AppendJsonValueText(out, statement, c);
    }
    out.append('}');
}

// A queued deletion as the send writes it, from its recId column: {"id":"<recId>"}.
void AppendDeletionObject(QByteArray& out, const TSqliteStatement& statement, int recId)
{
    out.append("{\"id\":");
    if (statement.ColumnType(recId) == SQLITE_NULL) out.append("\"\"");
    else AppendJsonValueText(out, statement, recId);
    out.append('}');
}

qint64 Number(TPelmoraConnection& conn, const char* sql)
{
    return TSqliteStatement(conn, QLatin1String(sql)).FirstValue().toLongLong();
}

}  // namespace

QString RowIdName(const QString& table, bool background)
{
    QStringList columns;
    auto q = SelectSQL(QStringLiteral("SELECT name FROM pragma_table_info(:name)"), {{QStringLiteral("name"), table}},
                       background);
    for (; !q->Eof(); q->Next()) columns << q->Value(0).toString();
    for (const char* name : {"rowid", "_rowid_", "oid"})
        if (!columns.contains(QLatin1String(name), Qt::CaseInsensitive)) return QLatin1String(name);
    throw EDatabaseError(QStringLiteral("The rows of table ") + table + QStringLiteral(" cannot be told apart."));
}

// A row added here and changed before it was sent goes up as an addition only: its number is
// lent, and an update by it would change the server's row of that number, another user's.
const QString UpdatedOnly = QStringLiteral("cds_update = '1' AND cds_add IS NOT '1'");

bool IsRowIdName(const QString& name)
{
    for (const char* known : {"rowid", "_rowid_", "oid"})
        if (name == QLatin1String(known)) return true;
    return false;
}

void AppendJsonString(QByteArray& out, std::string_view utf8)
{
    out.append('"');
    AppendEscaped(out, utf8, false);
    out.append('"');
}

void AppendJsonValueText(QByteArray& out, const TSqliteStatement& statement, int column)
{
    switch (statement.ColumnType(column)) {
    case SQLITE_INTEGER: {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, statement.ColumnInt(column)).ptr;
        out.append('"');
        out.append(digits, qsizetype(end - digits));
        out.append('"');
        return;
    }
    case SQLITE_TEXT: {
        const qsizetype mark = out.size();
        out.append('"');
        if (AppendEscaped(out, statement.ColumnUtf8(column), true)) {
            out.append('"');
            return;
        }
        out.truncate(mark);
        break;
    }
    case SQLITE_FLOAT:
        // As QVariant writes a real: the shortest text that reads back the same; never escaped.
        out.append('"');
        out.append(QByteArray::number(statement.ColumnValue(column).toDouble(), 'g', QLocale::FloatingPointShortest));
        out.append('"');
        return;
    default:
        break;
    }
    // Bytes, and text that is not UTF-8: the driver's value as Qt writes it.
    AppendJsonString(out, statement.ColumnValue(column).toString().toUtf8().toStdString());
}

TSyncSendRequest::TSyncSendRequest(const QString& table)
    : FTable(table), FSendId(QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString())
{
    TDbLocker l;
    TPelmoraConnection& conn = LocalConnection(true);
    FRowId = RowIdName(table, true);
    FDataVersion = Number(conn, "PRAGMA data_version");
    FChanges = Number(conn, "SELECT total_changes()");

    const QString ident = TableIdent(table);
    qsizetype added = 0, updated = 0;
    {
        TSqliteStatement counts(conn, QStringLiteral("SELECT (SELECT COUNT(*) FROM ") + ident +
                                          QStringLiteral(" WHERE cds_add = '1'), (SELECT COUNT(*) FROM ") + ident +
                                          QStringLiteral(" WHERE ") + UpdatedOnly + QStringLiteral("), (SELECT COUNT(*) FROM "
                                                         "DeletedRecords WHERE tableName = ?)"));
        counts.BindTextCopy(1, table);
        if (counts.NextRow()) {
            added = counts.ColumnInt(0);
            updated = counts.ColumnInt(1);
            FExpectedDeletions = counts.ColumnInt(2);
            while (counts.NextRow()) {
            }
        }
    }
    FExpectedRows = added + updated;

    std::string header = DataServerRequest(QStringLiteral("SyncToServer")).dump();
    header.pop_back();  // the closing brace: the members below follow
    FBody.reserve(qsizetype(header.size()) + 256);
    FBody.append(header.data(), qsizetype(header.size()));
    if (header.size() > 1) FBody.append(',');
    FBody.append("\"table\":");
    AppendJsonString(FBody, table.toStdString());
    FBody.append(",\"type\":\"all\",\"Added\":");
    ReadRows(QStringLiteral("cds_add = '1'"), FAdded, added);
    FBody.append(",\"Updated\":");
    ReadRows(UpdatedOnly, FUpdated, updated);
    FBody.append(",\"Deleted\":");
    ReadDeletions();
    FBody.append('}');
}

void TSyncSendRequest::Reserve(qsizetype more)
{
    if (FBody.capacity() - FBody.size() >= more) return;
    FBody.reserve(std::max(FBody.size() + more, FBody.size() + FBody.size() / 4));
}

void TSyncSendRequest::ReadRows(const QString& marked, TSection& section, qsizetype expectedRows)
{
    TSqliteStatement rows(LocalConnection(true), QStringLiteral("SELECT ") + FRowId + QStringLiteral(", * FROM ") +
                                                     TableIdent(FTable) + QStringLiteral(" WHERE ") + marked +
                                                     QStringLiteral(" ORDER BY ItemNom"));
    const std::vector<QByteArray> names = MemberNames(rows);
    section.rowIds.reserve(size_t(expectedRows));
    section.starts.reserve(size_t(expectedRows) + 1);
    FBody.append('[');
    QByteArray row;
    while (rows.NextRow()) {
        row.resize(0);
        if (!section.rowIds.empty()) row.append(',');
        AppendRowObject(row, rows, names);
        Reserve(row.size());
        section.starts.push_back(FBody.size() + (section.rowIds.empty() ? 0 : 1));
        section.rowIds.push_back(rows.ColumnInt(0));
        FBody.append(row.constData(), row.size());
        // Once a few rows show their size, room for all that were counted.
        const size_t read = FAdded.rowIds.size() + FUpdated.rowIds.size();
        if (read == SampleRows && qsizetype(read) < FExpectedRows) {
            const double perRow = double(FBody.size()) / double(read);
            Reserve(qsizetype(perRow * double(FExpectedRows - qsizetype(read)) * 1.05) + FExpectedDeletions * 24 + 64);
        }
    }
    FBody.append(']');
    section.starts.push_back(FBody.size());
}

void TSyncSendRequest::ReadDeletions()
{
    TSqliteStatement deletions(LocalConnection(true),
                               QStringLiteral("SELECT ItemNom, recId FROM DeletedRecords WHERE tableName = ? "
                                              "ORDER BY ItemNom"));
    deletions.BindTextCopy(1, FTable);
    FDeleted.rowIds.reserve(size_t(FExpectedDeletions));
    FDeleted.starts.reserve(size_t(FExpectedDeletions) + 1);
    FBody.append('[');
    QByteArray item;
    while (deletions.NextRow()) {
        item.resize(0);
        if (!FDeleted.rowIds.empty()) item.append(',');
        AppendDeletionObject(item, deletions, 1);
        Reserve(item.size());
        FDeleted.starts.push_back(FBody.size() + (FDeleted.rowIds.empty() ? 0 : 1));
        FDeleted.rowIds.push_back(deletions.ColumnInt(0));
        FBody.append(item.constData(), item.size());
    }
    FBody.append(']');
    FDeleted.starts.push_back(FBody.size());
}

std::string_view TSyncSendRequest::SentObject(const TSection& section, size_t row) const
{
    const qsizetype start = section.starts[row];
    // Each object ends one byte before the next one's start (its comma, or the closing bracket).
    return std::string_view(FBody.constData() + start, size_t(section.starts[row + 1] - 1 - start));
}

void TSyncSendRequest::RemoveSent()
{
    DoDueWork([this] { Remove(true); }, [this] { return Kept(); });
}

namespace {

constexpr const char* KeptKind = "sync send";

[[maybe_unused]] const bool keptDoer = (RegisterDueWorkDoer(KeptKind, TSyncSendRequest::DoKept), true);

}  // namespace

void TSyncSendRequest::DoKept(const nlohmann::ordered_json& work)
{
    TSyncSendRequest request(TFromKept(), work);
    // A table dropped since has nothing left to remove.
    if (!TableExists(request.FTable)) request.FAdded = request.FUpdated = TSection();
    request.Remove(false);
}

nlohmann::ordered_json TSyncSendRequest::Kept() const
{
    nlohmann::ordered_json work{
        {"kind", KeptKind}, {"send", FSendId}, {"table", FTable.toStdString()}, {"rowid", FRowId.toStdString()}};
    for (const auto& [name, section] : {std::pair{"added", &FAdded}, std::pair{"updated", &FUpdated},
                                        std::pair{"deleted", &FDeleted}}) {
        nlohmann::ordered_json rows = nlohmann::ordered_json::array();
        for (size_t i = 0; i < section->rowIds.size(); ++i)
            rows.push_back({section->rowIds[i], std::string(SentObject(*section, i))});
        work[name] = std::move(rows);
    }
    return work;
}

TSyncSendRequest::TSyncSendRequest(TFromKept, const nlohmann::ordered_json& kept)
    : FTable(QString::fromStdString(kept.at("table").get<std::string>())),
      // An older program kept no id of the send: the entry's own names it as well.
      FSendId(kept.contains("send") ? kept.at("send").get<std::string>() : kept.at("id").get<std::string>()),
      FRowId(QString::fromStdString(kept.at("rowid").get<std::string>()))
{
    if (!IsRowIdName(FRowId)) throw EKeptWorkShape("The rows of table " + FTable.toStdString() + " are named by no rowid");
    for (const auto& [name, section] : {std::pair{"added", &FAdded}, std::pair{"updated", &FUpdated},
                                        std::pair{"deleted", &FDeleted}}) {
        for (const auto& row : kept.at(name)) {
            // An older program kept a deletion's number alone, which SQLite may have given again:
            // it stays queued, and the server deleting the same row again changes nothing.
            if (section == &FDeleted && row.is_number_integer()) continue;
            const std::int64_t rowId = row.at(0).get<std::int64_t>();
            const std::string& text = row.at(1).get_ref<const std::string&>();
            section->rowIds.push_back(rowId);
            section->starts.push_back(FBody.size());
            FBody.append(text.data(), qsizetype(text.size()));
            FBody.append(',');
        }
        section->starts.push_back(FBody.size());
    }
}

void TSyncSendRequest::Remove(bool mayBeUntouched)
{
    WithLockRetry([this, mayBeUntouched] {
        // The calling thread's own connection: the cycle's, or the one of whoever does kept work.
        TPelmoraConnection& conn = LocalConnection();
        conn.StartTransaction(true);
        try {
            // Nothing has written to the file since the rows were read: they are as they were sent.
            const bool untouched = mayBeUntouched && Number(conn, "PRAGMA data_version") == FDataVersion &&
                                   Number(conn, "SELECT total_changes()") == FChanges;
            const QString ident = TableIdent(FTable);
            std::optional<std::vector<QByteArray>> names;
            const auto rowObject = [&names](QByteArray& out, const TSqliteStatement& read) {
                if (!names) names = MemberNames(read);
                AppendRowObject(out, read, *names);
            };
            const TSentPlace rows{ident, FRowId, FRowId + QStringLiteral(", *"), false};
            // Done before: kept clean-up done again after a crash finds its rows gone, which is
            // no deletion of the user's.
            if (TSentAdditions::CleanedUp(conn, FSendId)) {
                conn.Commit();
                return;
            }
            RemoveAdded(untouched, rows, rowObject);
            RemoveMatching(FUpdated, untouched, rows, rowObject);
            RemoveMatching(FDeleted, untouched,
                           {QStringLiteral("DeletedRecords"), QStringLiteral("ItemNom"), QStringLiteral("ItemNom, recId"), true},
                           [](QByteArray& out, const TSqliteStatement& read) { AppendDeletionObject(out, read, 1); });
            TSentAdditions::NoteCleanedUp(conn, FSendId);
            conn.Commit();
        } catch (...) {
            try {
                conn.Rollback();
            } catch (...) {
                // the first failure is the one to report
            }
            throw;
        }
    });
}

void TSyncSendRequest::RemoveMatching(const TSection& section, bool untouched, const TSentPlace& place,
                                      const std::function<void(QByteArray&, const TSqliteStatement&)>& object)
{
    if (section.rowIds.empty()) return;
    TPelmoraConnection& conn = LocalConnection();
    const QString where = QStringLiteral(" WHERE ") + place.key + QStringLiteral(" = ?") +
                          (place.ofTable ? QStringLiteral(" AND tableName = ?") : QString());
    const auto bind = [&](TSqliteStatement& statement, std::int64_t id) {
        statement.BindInt(1, id);
        if (place.ofTable) statement.BindTextCopy(2, FTable);
    };
    TSqliteStatement del(conn, QStringLiteral("DELETE FROM ") + place.from + where);
    if (untouched) {
        for (const std::int64_t id : section.rowIds) {
            bind(del, id);
            del.Step();
        }
        return;
    }
    // Something was written meanwhile, or this is kept work that may have been done before:
    // each entry is written again as it stands and deleted only when that gives the text that
    // was sent. A number SQLite gave again to a newer entry names other text.
    TSqliteStatement read(conn, QStringLiteral("SELECT ") + place.columns + QStringLiteral(" FROM ") + place.from + where);
    QByteArray now;
    for (size_t i = 0; i < section.rowIds.size(); ++i) {
        bind(read, section.rowIds[i]);
        if (!read.NextRow()) continue;
        now.resize(0);
        object(now, read);
        while (read.NextRow()) {
        }
        if (std::string_view(now.constData(), size_t(now.size())) != SentObject(section, i)) continue;
        bind(del, section.rowIds[i]);
        del.Step();
    }
}

void TSyncSendRequest::RemoveAdded(bool untouched, const TSentPlace& place,
                                   const std::function<void(QByteArray&, const TSqliteStatement&)>& object)
{
    if (untouched || FAdded.rowIds.empty()) {
        RemoveMatching(FAdded, untouched, place, object);
        return;
    }
    TPelmoraConnection& conn = LocalConnection();
    const QString where = QStringLiteral(" WHERE ") + place.key + QStringLiteral(" = ?");
    TSqliteStatement read(conn, QStringLiteral("SELECT ") + place.columns + QStringLiteral(" FROM ") + place.from + where);
    TSqliteStatement del(conn, QStringLiteral("DELETE FROM ") + place.from + where);
    int added = -1;
    for (int c = 1; c < read.ColumnCount(); ++c)
        if (QString::fromUtf8(read.ColumnName(c)).compare(QLatin1String("cds_add"), Qt::CaseInsensitive) == 0) added = c;
    QByteArray now;
    for (size_t i = 0; i < FAdded.rowIds.size(); ++i) {
        const std::string_view sent = SentObject(FAdded, i);
        read.BindInt(1, FAdded.rowIds[i]);
        if (!read.NextRow()) {
            TSentAdditions::KeepDeleted(conn, FTable, sent);
            continue;
        }
        now.resize(0);
        object(now, read);
        // A number SQLite gave again to a row of another kind is not the sent row's.
        const bool stillAdded = added > 0 && read.ColumnType(added) != SQLITE_NULL && read.ColumnUtf8(added) == "1";
        while (read.NextRow()) {
        }
        const std::string_view current(now.constData(), size_t(now.size()));
        if (current != sent) {
            if (!stillAdded) continue;
            TSentAdditions::KeepChanged(conn, FTable, sent, current);
        }
        del.BindInt(1, FAdded.rowIds[i]);
        del.Step();
    }
}
