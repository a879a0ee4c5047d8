#pragma once

// Rows that only this device holds (added or changed and not sent, and the queue of deletions)
// carried from a table into one made anew: by an install that recreates a synchronised table,
// and by the exchange of the whole database file.

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>

// Rows as read: the column names and each row's values in that order.
struct TCarriedRows {
    QStringList columns;
    QList<QList<QVariant>> values;
};

// The rows a statement selects on db. Throws EDatabaseError.
TCarriedRows SelectCarriedRows(const QSqlDatabase& db, const QString& sql);

// The condition that selects the rows waiting to be sent.
QString UnsentRowsCondition();

// Puts rows into a table under the columns that it has (names compared as SQLite does,
// without regard to case).
class TRowCarrier {
public:
    // quotedTable may name a schema ("old.`t`"). Throws EDatabaseError when the table cannot
    // be read or the insert cannot be prepared.
    TRowCarrier(const QSqlDatabase& db, const QString& quotedTable, const QStringList& columns);

    // The indexes of the row's values (not null) whose column the table does not have; empty
    // when the whole row fits.
    QList<int> Unfitting(const QList<QVariant>& row) const;
    // Inserts the row's values that have a column. Throws EDatabaseError when the table
    // refuses the row.
    void Insert(const QList<QVariant>& row);

private:
    QStringList FColumns;
    QList<int> FKept;  // indexes into a row of the values the table takes
    QSqlDatabase FDb;
    QString FInsertSql;
};

// Carries the unsent rows of every table and the queue of deletions of the database file
// `from` into the database file `into`, in one transaction on a connection of the calling
// thread's own. A row goes where its table is and replaces a row of the same ItemNom there,
// except a row added on the device whose number `into` gives to a row of the server's: that
// row stays, and the added one takes a free number with its marks. A queued deletion that
// `into` holds already is not added again. What the user did to rows sent as added after their
// send (TSentAdditions) is settled on the server's copies that `into` holds, or waits there.
// A row whose table is missing from `into`, that holds a value in a column `into` does not have, or that the table
// refuses leaves `into` unchanged and throws EDatabaseError naming the table.
void CarryUnsentRows(const QString& from, const QString& into);
