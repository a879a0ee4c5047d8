#pragma once

// The receive's guard for rows added or changed on the device and not yet sent (cds_add or
// cds_update '1'): a server line never replaces such a row. A server row the device changed
// stays as it is (its send brings the server's newer copy back). A row added on the device only
// borrowed its number, which the server gives to a row of its own: it moves to a free number
// and the server's row takes its place. Each line's row is looked up before its insert, except
// in batches where the table is known to hold no such row and the receive's own writes cannot
// mark one; then every look-up would find nothing and is left out.

#include "engine/SqliteStatement.h"

#include <QStringList>
#include <optional>
#include <string_view>

class TPelmoraConnection;

class TUnsentRows {
public:
    // Prepares the look-up on conn for the table; fields are the server columns the receive's
    // insert writes besides ItemNom and last_changed. Throws EDatabaseError.
    TUnsentRows(TPelmoraConnection& conn, const QString& table, const QStringList& fields);

    // At the start of a batch's writes, inside its transaction and under dbLock. At the first
    // full batch (more are likely to follow) a small table is looked over once; that answer
    // holds while no other connection commits anything.
    void StartBatch(bool fullBatch);
    // What holds the number of the line with this id on the device: no unsent row (the line
    // may replace what is there), a server row changed here, or a row added here.
    enum THolder { uhNone, uhChanged, uhAdded };
    THolder Holder(std::string_view id);
    // The receive marked a row itself (a change carried over to the server's row): from here on
    // every line is looked up.
    void MarksWritten()
    {
        FWritesMarks = true;
        FSkip = false;
    }
    // Moves the added row under id, marks and all, to the number after the table's largest and
    // after highest (the batch's largest id, so that no later line of the batch meets it).
    void MoveAside(std::string_view id, qlonglong highest);

private:
    bool NothingMarked();
    QVariant Value(const QString& sql, const QString& parameter = QString());

    TPelmoraConnection& FConn;
    const QString FTable;
    TSqliteStatement FLookUp;
    std::optional<TSqliteStatement> FMove;
    TSqliteStatement FDataVersion;
    bool FWritesMarks = false;
    bool FLookedOver = false;
    // The data version at which the table was found without marked rows.
    std::optional<qlonglong> FUnmarkedAt;
    bool FSkip = false;
};
