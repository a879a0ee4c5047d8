#pragma once

// The "SyncToServer" request of one offline table: its rows marked as added (cds_add '1') and
// changed (cds_update '1') and its queued deletions, written once as the UTF-8 body from the
// rows as they are read, and which rows it holds, so that exactly those are removed once the
// server has confirmed it. Used on the synchronisation thread with its own connection.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

class TSqliteStatement;

class TSyncSendRequest {
public:
    // Reads the table's marked rows and deletions (under dbLock) and writes the request after
    // the data server's fixed members. Throws EDatabaseError.
    explicit TSyncSendRequest(const QString& table);

    bool Empty() const { return FAdded.rowIds.empty() && FUpdated.rowIds.empty() && FDeleted.rowIds.empty(); }
    const QByteArray& Body() const { return FBody; }

    // After the server confirmed the request: in one transaction, deletes the sent rows that
    // still hold what was sent and the sent deletions that still name what was sent; a deletion
    // queued since stays, even under a number SQLite gave again. A changed row that was sent as
    // changed keeps its mark and goes up next time; one that was sent as added is on the server
    // already, under a number of the server's: it leaves the device with what the user did to it
    // since (a change, or its deletion) kept in TSentAdditions for the receive that brings it. Due work: when the file is busy or closed it is kept and
    // done first by the next cycle. Throws on failure (nothing removed yet).
    void RemoveSent();
    // Does a removal that was kept (the file was busy when the server confirmed), on the
    // calling thread's own connection; done again, it removes nothing more.
    static void DoKept(const nlohmann::ordered_json& work);

private:
    // The removal as kept due work, and back: the table, its rowid name, each sent row's rowid
    // and text, each sent deletion's ItemNom and text.
    nlohmann::ordered_json Kept() const;
    struct TFromKept {};
    TSyncSendRequest(TFromKept, const nlohmann::ordered_json& kept);
    void Remove(bool mayBeUntouched);

    // The rows of one array: their rowids (ItemNom for deletions), and where each row's object
    // starts in the body (one more entry: the end of the array after its closing bracket).
    struct TSection {
        std::vector<std::int64_t> rowIds;
        std::vector<qsizetype> starts;
    };

    void ReadRows(const QString& marked, TSection& section, qsizetype expectedRows);
    void ReadDeletions();
    // Where a section's sent entries lie: their table, the column that numbers them, what is
    // read to write one again (that column first), and whether only the synchronised table's
    // entries count (DeletedRecords).
    struct TSentPlace {
        QString from, key, columns;
        bool ofTable;
    };
    // Deletes the section's entries that still read as they were sent (all of them when
    // untouched); object writes the entry that read stands on as the body has it.
    void RemoveMatching(const TSection& section, bool untouched, const TSentPlace& place,
                        const std::function<void(QByteArray&, const TSqliteStatement&)>& object);
    // The sent added rows: each leaves the device; what the user did to it since is kept.
    void RemoveAdded(bool untouched, const TSentPlace& place,
                     const std::function<void(QByteArray&, const TSqliteStatement&)>& object);
    // Makes room for more bytes, growing the body by a quarter at least: the body is the
    // largest piece of the send, so it is not let grow to twice what it holds.
    void Reserve(qsizetype more);
    std::string_view SentObject(const TSection& section, size_t row) const;

    const QString FTable;
    // Names the send in its kept clean-up and in the note that the clean-up was done.
    const std::string FSendId;
    QString FRowId;
    QByteArray FBody;
    TSection FAdded, FUpdated, FDeleted;
    // Rows counted before reading, for the body's first reservation.
    qsizetype FExpectedRows = 0;
    qsizetype FExpectedDeletions = 0;
    // The connection's view of the file when the reading started: other connections' commits
    // move the first, its own changes the second.
    qint64 FDataVersion = -1;
    qint64 FChanges = -1;
};

// The name that reads the table's rowid on the calling thread's connection (background or
// not): "rowid", or "_rowid_" or "oid" when a column takes the name before it. Throws
// EDatabaseError when columns take all three.
QString RowIdName(const QString& table, bool background = false);
// True for the names SQLite reads a rowid by, the only ones RowIdName gives.
bool IsRowIdName(const QString& name);

// Appends the value of a column of the current row as the JSON text DataSetToJsonArray gives
// it: a JSON string, UTF-8 text exactly as stored, anything else as Qt SQL's driver reads it.
// The column must not be NULL.
void AppendJsonValueText(QByteArray& out, const TSqliteStatement& statement, int column);
// Appends the UTF-8 text as a JSON string, escaped as nlohmann::json writes it.
void AppendJsonString(QByteArray& out, std::string_view utf8);
