#pragma once

// A statement prepared once on a local connection's own SQLite handle and executed many times.
// For bulk work, where binding through Qt SQL would convert every value twice, and for every
// write of bound values (TPelmoraQuery uses it too): Qt SQL binds text as UTF-16, which SQLite
// does not always store as given. Statements that hand rows out go through TPelmoraQuery.
// A statement made on a TPelmoraConnection is finalized by it when it closes first (a handle
// with a live statement cannot close); from then on every use throws EDatabaseError.

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <atomic>
#include <string_view>

class QSqlDatabase;
class TPelmoraConnection;
struct sqlite3;
struct sqlite3_stmt;

class TSqliteStatement {
public:
    // Prepares sql on conn (open, local, owned by the calling thread). Throws EDatabaseError.
    TSqliteStatement(TPelmoraConnection& conn, const QString& sql);
    // The same on the Qt connection of a local database.
    TSqliteStatement(const QSqlDatabase& db, const QString& sql);
    ~TSqliteStatement();
    TSqliteStatement(const TSqliteStatement&) = delete;
    TSqliteStatement& operator=(const TSqliteStatement&) = delete;

    // Parameters count from 1. The text must stay unchanged until Step returns.
    void BindText(int index, std::string_view utf8);
    // The text is copied.
    void BindTextCopy(int index, const QString& text);
    void BindNull(int index);
    void BindInt(int index, qint64 value);
    // Binds a value as Qt's SQLite driver would, but text as UTF-8: Qt hands text over as
    // UTF-16, where SQLite takes a leading U+FEFF or U+FFFE for a byte-order mark and drops it
    // or reads the rest in the other byte order. Every write of values to the local database
    // binds through here, so that they are stored exactly as they are.
    void Bind(int index, const QVariant& value);
    // The index of a named parameter (":name"), 0 when the statement has none of that name.
    int ParameterIndex(const QString& name) const;
    // What the last statement on this connection changed: rows, and the rowid of its insert.
    int Changes() const;
    qint64 LastInsertRowId() const;

    // Runs the statement to its end and makes it ready for the next bindings; true when it gave
    // a row. A failure throws EDatabaseError with SQLite's extended code (busy and locked are
    // known by it).
    bool Step();
    // Runs the statement, then makes it ready like Step; returns the first row's first column
    // as Qt SQL's driver gives it (whole number, real, text, bytes; a null text without a row
    // or for NULL).
    QVariant FirstValue();
    // Steps to the next row: true while there is one. After the last row (or a failure, which
    // throws) the statement is ready for the next bindings.
    bool NextRow();
    // A column of the current row; NULL gives a null text and 0.
    QString ColumnText(int column) const;
    // A column of the current row as stored: a whole number, real, bytes, NULL (an invalid
    // value) or the text decoded from its UTF-8, every character kept (a U+FEFF or U+FFFE
    // that Qt's reading as UTF-16 would drop or change included).
    QVariant ColumnExact(int column) const;
    qint64 ColumnInt(int column) const;
    // A column of the current row as Qt SQL's driver gives it (see FirstValue).
    QVariant ColumnValue(int column) const;
    // The column's storage class (SQLITE_INTEGER ... SQLITE_NULL) and its text as SQLite holds
    // it in UTF-8, valid until the next step or another read of the same column.
    int ColumnType(int column) const;
    std::string_view ColumnUtf8(int column) const;
    int ColumnCount() const;
    // The result column's name as SQLite reports it.
    QByteArray ColumnName(int column) const;
    // True when the statement changes nothing in the database file.
    bool ReadOnly() const;
    // Once stop is raised, a step under way ends as interrupted (a long sort included), on every
    // statement of the connection until this one goes. stop must outlive the statement.
    void StopWhen(const std::atomic<bool>* stop);

private:
    friend class TPelmoraConnection;
    // Called by the connection as it closes.
    void Finalize();
    // The statement, or a throw once its connection has closed.
    sqlite3_stmt* Live() const;
    TSqliteStatement(sqlite3* db, const QString& sql);
    void Check(int rc) const;

    TPelmoraConnection* FConn = nullptr;
    sqlite3* FDb = nullptr;
    sqlite3_stmt* FStmt = nullptr;
    bool FStops = false;
};

// What a statement does, as SQLite sees it when it prepares it, whatever its first word.
struct TStatementShape {
    int columns = 0;
    bool readOnly = true;
    // Inserts, updates or deletes rows of a table (the schema's own tables aside).
    bool changesRows = false;
    // Reads what only its own connection has: temporary tables, the counts of the last change.
    bool ownConnection = false;
};
// The shape of sql on the Qt connection of a local database, under the caller's dbLock.
// Throws EDatabaseError when it cannot be prepared.
TStatementShape StatementShape(const QSqlDatabase& db, const QString& sql);
