#pragma once

// Routines on the local SQLite tables that table definitions describe: the table's SQL name,
// creating it with its indexes, whether it has rows or still matches its definition, writing
// it to text files, and downloading a server table into it in chunks.

#include <QString>
#include <atomic>
#include <memory>
#include <vector>

class QSqlField;
class QVariant;
class TAppPanel;
class TPelTable;
struct TPelField;

// A name for a statement: a plain name (letters, digits, "_", not starting with a digit) or
// one already in backquotes unchanged; any other name in backquotes, a backquote inside
// doubled, so a name from a definition or an action value cannot change the statement.
QString SqlIdent(const QString& name);
// The name a SQL name stands for: enclosing backquotes removed and doubled ones undone.
QString SqlNameBare(const QString& sqlName);

// The table's name in SQL: with UseAction the value of the action named by ActionValue
// (empty without a running app); an offline server table's CdsId in backquotes; otherwise
// TableName. Always usable in a statement as is (see SqlIdent).
QString GetTableSqlName(const TPelTable& table, TAppPanel* app);
// The table's server id: CdsId, or with UseAction the named action's value (empty without app).
QString GetTableCdsId(const TPelTable& table, TAppPanel* app);

// Deletes the row numbered id from the table's local rows. A table kept offline for the
// server also queues, in the same transaction, the row's number for the server to delete, but
// only when the device holds the row from the server: a row added here and not yet sent
// (cds_add '1') only borrowed its number, which the server gives to a row of its own, and a
// number the device does not hold (a row deleted or sent since) may be such a one as well.
// Throws EDatabaseError.
void DeleteTableRow(const TPelTable& table, TAppPanel* app, const QVariant& id, bool background = false);

// The server id of a table column: "0" for "ItemNom", else the CdsId of the table's field with
// that display name. A missing field is shown as an error of the action and gives ""; in a
// background run, which shows nothing, it is logged instead.
QString GetColumnCdsId(const QString& actionName, const TPelTable& table, const QString& localName,
                       const QString& displayName, bool background = false);
// The index of the field whose LocalName is name, else of the first whose DisplayName is; -1.
int FieldIndexByName(const QString& name, const std::vector<std::unique_ptr<TPelField>>& fields);
// A value read from a table as text: null as the empty text, numbers with the format
// settings' decimal separator.
QString SqlValueText(const QVariant& value);
// "INTEGER", "REAL", "DATETIME" or "TEXT" for a result field's type. SQLite hands date and
// time columns back as text, and MariaDB its TIME columns, so they answer "TEXT".
QString FieldTypeToSqlType(const QSqlField& field);

// True when the table has at least one row; false for an empty SQL name or a failing query.
bool TableHasRecords(const TPelTable& table, TAppPanel* app);
// True when the local table's columns are "ItemNom", the marker column and the definition's
// fields with their types, in order and nothing more.
bool TableStructureMatches(const TPelTable& table, TAppPanel* app);

// Drops and creates the table with its indexes; with a backup file the old rows are first
// written there (DumpTableToCsv). Does nothing for an empty SQL name. Throws on any failure
// (backup, drop, create, index), so a table left missing is never silent.
void CreateLocalTable(TAppPanel* app, const TPelTable& table, const QString& backupFile);
// Writes the table's columns from the third on: a header of column names, then one line
// per row, values joined by ";". Replaces the file once the new one is whole. Throws on failure.
void DumpTableToCsv(const TPelTable& table, TAppPanel* app, const QString& fileName);
// A value of a delimited line: in double quotes, inner ones doubled, only when it holds the
// separator, a double quote or a line break; otherwise as it is.
QString CsvValue(const QString& value, const QString& separator);
// Writes, or appends to, fileName the table's rows (columns from the third on, ";"-joined
// through CsvValue) as they are read, with a header of the fields' display names when asked
// and the file is new. Appending keeps the old file's bytes as they are and adds at its end;
// all or nothing (TExportFile), so a failure leaves the old file. With archive the file
// is then copied to NextArchiveFileName(); an existing target raises.
void ExportTableToFile(const TPelTable& table, TAppPanel* app, bool header, bool overwrite, bool archive,
                       const QString& fileName);

// Downloads the server table into the local table in chunks ("csv" requests posted to
// address), recreating the table first when the server says so, and confirms a complete
// download with a "crc" request. Throws on a transport failure, a reply error, a malformed
// reply, a line-count mismatch ("Checksum error at " + name) and a chunk that could not be
// stored; rows of earlier chunks stay, and nothing is confirmed then. A raised cancel ends it
// at its next request (EHttpError, cancelled).
void DownloadTable(TAppPanel* app, const QString& address, const TPelTable& table,
                   const std::atomic<bool>* cancel = nullptr);
