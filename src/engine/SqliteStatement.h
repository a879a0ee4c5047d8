#pragma once

// A statement prepared once on a local connection's own SQLite handle and executed many times.
// For bulk work, where binding through Qt SQL would convert every value twice; everything
// else goes through TPelmoraQuery. Its connection finalizes it when it closes first (a handle
// with a live statement cannot close); from then on every use throws EDatabaseError.

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <string_view>

class TPelmoraConnection;
struct sqlite3;
struct sqlite3_stmt;

class TSqliteStatement {
public:
    // Prepares sql on conn (open, local, owned by the calling thread). Throws EDatabaseError.
    TSqliteStatement(TPelmoraConnection& conn, const QString& sql);
    ~TSqliteStatement();
    TSqliteStatement(const TSqliteStatement&) = delete;
    TSqliteStatement& operator=(const TSqliteStatement&) = delete;

    // Parameters count from 1. The text must stay unchanged until Step returns.
    void BindText(int index, std::string_view utf8);
    // The text is copied.
    void BindTextCopy(int index, const QString& text);
    void BindNull(int index);
    void BindInt(int index, qint64 value);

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

private:
    friend class TPelmoraConnection;
    // Called by the connection as it closes.
    void Finalize();
    // The statement, or a throw once its connection has closed.
    sqlite3_stmt* Live() const;
    void Check(int rc) const;

    TPelmoraConnection* FConn = nullptr;
    sqlite3* FDb = nullptr;
    sqlite3_stmt* FStmt = nullptr;
};
