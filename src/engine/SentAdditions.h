#pragma once

// Rows added on the device whose send the server confirmed, but which the user changed or
// deleted after the send had read them. The server has stored them as they were sent, under a
// number of its own that no reply names: the row's own number was only lent, and may belong to
// another user's row there by now. So neither a second addition nor an update or deletion by the
// lent number is right. Instead, what was sent and what the user did since are kept in the
// local file (table SentAdditions), the row leaves the device as every sent row does, and when
// the receive brings the server's new row with the values sent, the user's change is carried
// over to it (an update by the server's number) or its deletion is queued.
// An entry also notes each send whose clean-up was done, so that clean-up kept beside the file
// and done again (after a crash) records nothing a second time.

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TPelmoraConnection;
class TSqliteStatement;

class TSentAdditions {
public:
    // ---- The send's clean-up, inside its transaction on conn ----
    // True when the clean-up of the send was done before (its note is there).
    static bool CleanedUp(TPelmoraConnection& conn, const std::string& sendId);
    // Notes the send as cleaned up; only the newest notes are kept.
    static void NoteCleanedUp(TPelmoraConnection& conn, const std::string& sendId);
    // A sent added row the user changed since: sent is the object the send carried, now the row
    // as it stands (both as the send writes a row).
    static void KeepChanged(TPelmoraConnection& conn, const QString& table, std::string_view sent,
                            std::string_view now);
    // A sent added row the user deleted since.
    static void KeepDeleted(TPelmoraConnection& conn, const QString& table, std::string_view sent);

    // ---- The receive of one table, inside its batches' transactions on conn ----
    // Reads the table's waiting entries; fields are the server columns a line carries after its
    // id and last_changed, in that order.
    TSentAdditions(TPelmoraConnection& conn, const QString& table, const QStringList& fields);
    ~TSentAdditions();
    bool Empty() const { return FWaiting.empty(); }

    enum TFate { sfNone, sfChanged, sfDeleted };
    // Whether the line with this id is the server's copy of a waiting row: a row new to the
    // device (no row has its number, or only one added here that borrowed it) whose values are
    // those sent. value(i) gives the line's text of fields[i]. A deleted one has its deletion
    // queued now (the line is not to be stored); a changed one waits for CarryChange once the
    // line is stored. Either way the entry is done.
    TFate Take(std::string_view id, const std::function<std::optional<std::string_view>(size_t)>& value);
    // Writes the user's values of the row taken last over the stored line and marks it changed,
    // so that the next send updates the server's row.
    void CarryChange(std::string_view id);

    // The exchange of the whole file: the waiting entries of the attached database "carried"
    // go into main, whose tables already hold the server's rows. An entry whose row main holds
    // (the newest row not marked that has the values sent) is settled there at once; the others
    // wait in main for a receive. Inside the caller's transaction.
    static void CarryFromExchanged(TPelmoraConnection& conn);

private:
    struct TWaiting {
        qint64 entry;
        bool deleted;
        std::vector<std::optional<std::string>> sent;  // by field
        std::string now;
    };
    void Forget(const TWaiting& w);

    TPelmoraConnection& FConn;
    const QString FTable;
    const QStringList FFields;
    std::vector<TWaiting> FWaiting;
    // What holds a line's number on the device: prepared once, for every line of the receive.
    std::unique_ptr<TSqliteStatement> FHolder;
    std::string FTakenNow;
};

// Equal as a row's values compare between the device and the server: the same text, or the same
// number written another way ("2" and "2.00"); no value and an empty text are one.
bool SameSyncValue(const std::optional<std::string_view>& a, const std::optional<std::string_view>& b);
