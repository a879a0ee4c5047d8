#pragma once

// The statement services: queries on the local database and on the app's server database,
// statement execution with a retry while SQLite reports the file busy or locked, the
// table-exists test, and the bulk insert of delimited lines into an import table.

#include "engine/PelmoraDatabase.h"

#include <QList>
#include <QPair>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>

class TPelTable;

// Values bound by name (":name" in the statement; the name given with or without ':').
using TSqlParams = QList<QPair<QString, QVariant>>;

// Runs work in one transaction on the calling thread's local connection, with the retry of
// WithLockRetry around the whole; any failure rolls all of the work back and is thrown.
void WithLockedTransaction(const std::function<void()>& work, bool background = false);

// GetQuery (local) comes from PelmoraDatabase.h. A query on the direct connection of the
// calling thread, opened when closed; forward-only unless scrollable and not background.
// Throws EDatabaseError when the connection cannot be opened.
std::unique_ptr<TPelmoraQuery> GetDirectQuery(bool background = false, bool scrollable = false);

// A local query with sql set and opened (under dbLock). Throws EDatabaseError.
std::unique_ptr<TPelmoraQuery> SelectSQL(const QString& sql, bool background = false, bool scrollable = false);
std::unique_ptr<TPelmoraQuery> SelectSQL(const QString& sql, const TSqlParams& params, bool background = false,
                                         bool scrollable = false);
// The same on the direct connection, without the lock.
std::unique_ptr<TPelmoraQuery> SelectServerSQL(const QString& sql, bool background = false, bool scrollable = false);

// Executes sql on a local query, each attempt under dbLock. A busy or locked database is
// tried again up to LockRetryAttempts times; any other error, and the last busy one, is
// thrown as EDatabaseError (the statement is never dropped silently).
void ExecuteSQL(const QString& sql, bool background = false);
void ExecuteSQL(const QString& sql, const TSqlParams& params, bool background = false);
// Executes a query whose SQL and parameters the caller set, with the same retry rule.
void TryToExecute(TPelmoraQuery& query);
// Executes sql on the direct connection, without the lock.
void ExecuteServerSQL(const QString& sql, bool background = false);

// True when the local database has a table of exactly that name; a name in backquotes is
// looked up without them.
bool TableExists(const QString& name, bool background = false);

// Inserts lines[first..] split at the table's delimiter, one row each, in one transaction.
// Never throws: on any failure nothing is stored, the error is logged ("Import error") and
// false is returned.
bool ImportRecords(const TPelTable& table, const QStringList& lines, int first);

// Creates the import table of the definition line and fills it: in local test mode from
// "ToTerminal/" + fileName beside the first app file, otherwise from the app server.
// Returns an error text, empty on success; never throws.
QString CreateImportTable(const QString& defLine, const QString& fileName);

// One object per row of an open local or direct query (left at its end), every non-null
// field as a text, as DataSetToJsonArray does for a plain query; the last row's "ItemNom".
int DataSetToJsonArray(TPelmoraQuery& query, nlohmann::ordered_json& array);
