#pragma once

// The local SQLite database and the direct connection to the app's server database.
// A Qt SQL connection may only be used on the thread that opened it, so the process keeps
// one foreground connection for the main thread and one connection per other thread
// (opened on first use, closed when that thread ends), all on the same file.

#include <QHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QVariant>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

struct sqlite3;

#include "engine/DbLock.h"

// An identifier for a statement: enclosed in quote, a quote inside doubled. SQLite accepts
// '"' and '`'; MariaDB uses '`'.
QString QuoteIdent(const QString& name, QChar quote = QLatin1Char('"'));
// A table or column name as the synchronised tables' statements write it: in backticks, which
// both SQLite and MariaDB accept.
QString TableIdent(const QString& name);
// A text literal for a statement: in single quotes, a single quote inside doubled.
QString SqlTextLiteral(const QString& text);

// Runs q's statement: prepared from sql, bind (when given) binds its values, then executed. A
// statement that returns rows from SQLite is prepared against the schema as it is now, even when
// another connection has changed a table since this one last read it. False as QSqlQuery::exec,
// with q.lastError() set.
bool ExecCurrent(QSqlQuery& q, const QString& sql, const std::function<void(QSqlQuery&)>& bind = {});

class TPelmoraConnection {
public:
    TPelmoraConnection();
    ~TPelmoraConnection();
    TPelmoraConnection(const TPelmoraConnection&) = delete;
    TPelmoraConnection& operator=(const TPelmoraConnection&) = delete;

    // SQLite file s: no shared cache, normal locking mode, busy time-out 300 ms.
    void InitLocal(const QString& s);
    // MariaDB/MySQL: database db on server ("host" or "host:port") as user with pass.
    void InitDirect(const QString& db, const QString& server, const QString& user, const QString& pass);

    // Connects on the calling thread, which then owns the connection. Throws EDatabaseError
    // with a readable text when the database cannot be opened.
    void Open();
    // Finalizes the statements prepared on the handle (TSqliteStatement) first, so the handle
    // and its file really close; an open transaction is rolled back.
    void Close();
    bool Connected() const;
    bool IsLocal() const { return FLocal; }
    // The SQLite file, or the direct connection's database name.
    const QString& DatabaseName() const { return FDatabase; }

    // On the local file these keep SQLite's error code (a busy commit is known as busy and may be
    // repeated: the transaction stays open), and the transaction holds dbLock (see above); with
    // immediate it takes SQLite's write lock at once.
    void StartTransaction(bool immediate = false);
    void Commit();
    void Rollback();
    // After a statement that ran on the local handle past TPelmoraQuery (a script, the console's
    // SQL), under dbLock: holds dbLock while the connection is in a transaction, lets it go once
    // there is none.
    void FollowTransaction();
    // A transaction is open on the local handle (and holds dbLock), as of the last statement.
    bool HoldsTransaction() const { return FHoldsLock; }
    // A transaction is open on the local handle now.
    bool InTransaction() const;

    // The Qt connection; throws EDatabaseError when not open or used from another thread.
    QSqlDatabase Database() const;

private:
    friend struct LocalFileFollower;
    friend class TSqliteStatement;
    // Runs a transaction command on the local handle, keeping SQLite's error code.
    void execLocal(const char* command, const QString& context);
    // A connection of the process's local database that is older than the file's present
    // generation closes, and opens again unless the database is closed, before it is used.
    void FollowLocalFile();
    // Open; with keepReading a local connection's check of the file leaves its read open
    // (a deferred transaction holding the shared lock) for the statements that follow.
    void open(bool keepReading);
    // Ends that read: committed when commit (a failure throws EDatabaseError), else rolled back.
    void endRead(bool commit);

    QString FName;  // Qt connection name, unique per object
    bool FLocal = true;
    QString FDatabase;
    QString FHost;
    int FPort = 0;
    QString FUser;
    QString FPassword;
    QThread* FThread = nullptr;
    // Set for the connections LocalConnection hands out: the thread they belong to and the
    // generation of the local file they were opened for.
    QThread* FOwner = nullptr;
    quint64 FGeneration = 0;
    // The statements prepared on the handle, finalized when it closes.
    std::vector<class TSqliteStatement*> FStatements;
    // The local handle while open, and whether its transaction holds dbLock.
    sqlite3* FHandle = nullptr;
    bool FHoldsLock = false;
};

// How long a statement waits before it tries again after a busy or locked database
// (100 ms; tests shorten it).
void SetLockRetryDelay(int ms);
int LockRetryDelay();
constexpr int LockRetryAttempts = 10;

// Runs one attempt after another under dbLock while SQLite answers busy or locked, at most
// LockRetryAttempts times with the retry delay between them (taken without the lock unless the
// thread held it before: a transaction's busy commit waits for a read of another connection,
// and keeps its lock); any other error, the last busy one and a wait for dbLock that ran out
// (EDbLockBusy) are thrown. The attempt must leave nothing behind when it throws.
void WithLockRetry(const std::function<void()>& attempt);

// Runs work in one transaction on conn: committed when work returns (a busy commit is repeated
// as WithLockRetry repeats a statement), rolled back (and the error passed on) when it throws.
template <class F>
void InTransaction(TPelmoraConnection& conn, F work)
{
    conn.StartTransaction();
    try {
        work();
        WithLockRetry([&conn] { conn.Commit(); });
    } catch (...) {
        try {
            conn.Rollback();
        } catch (...) {
            // the work's error is the one to report
        }
        throw;
    }
}

// A statement on one connection. Open() runs a statement that returns rows and stands on the
// first row (Eof() when there is none); ExecSQL() runs any other statement. Parameters are
// bound by name (":name" in the text); ExecSQL binds them on the local file through
// TSqliteStatement, so that texts are stored exactly.
class TPelmoraQuery {
public:
    TPelmoraQuery() = default;
    TPelmoraQuery(TPelmoraConnection& conn, bool unidir);
    TPelmoraQuery(const TPelmoraQuery&) = delete;
    TPelmoraQuery& operator=(const TPelmoraQuery&) = delete;

    // Attaches the query to conn; unidir makes it forward-only.
    void Init(TPelmoraConnection& conn, bool unidir);
    TPelmoraConnection* Connection() const { return FConnection; }
    bool IsUnidirectional() const { return FUnidir; }

    void SetSQL(const QString& sql);  // also closes the query and clears the parameters
    const QString& SQL() const { return FSQL; }
    void SetParam(const QString& name, const QVariant& value);  // name with or without ':'
    void ClearParams();

    void Open();
    void ExecSQL();
    void Close();
    bool Active() const { return FActive; }

    bool Eof() const { return FEof; }
    // To the next row; throws EDatabaseError when it cannot be read.
    void Next();
    // Back to the first row; not for forward-only queries.
    void First();

    int FieldCount() const;
    QString FieldName(int i) const;
    int FieldIndex(const QString& name) const;  // case-insensitive; -1 when absent
    QVariant Value(int i) const;
    QVariant Value(const QString& name) const;  // throws EDatabaseError for an unknown field
    QString AsString(const QString& name) const { return Value(name).toString(); }
    int RowsAffected() const;
    QVariant LastInsertId() const;

    // The underlying Qt query, for what the methods above do not offer.
    QSqlQuery& SqlQuery();

private:
    void run(bool select);

    TPelmoraConnection* FConnection = nullptr;
    bool FUnidir = true;
    QString FSQL;
    QList<QPair<QString, QVariant>> FParams;
    std::unique_ptr<QSqlQuery> FQuery;
    // Set when the statement ran on SQLite's own handle.
    std::optional<int> FRowsAffected;
    QVariant FLastInsertId;
    bool FActive = false;
    bool FEof = true;
};

// Sets SQLite up for the process; runs once, before the first connection opens (the local
// database's open calls it): the page buffers that connections let go are kept for the next
// ones (SqlitePagePool). Nothing is changed when SQLite was already in use; true when it was
// set up by this call. Safe to call from any thread.
bool PrepareSqlite();

// The process's local database. OpenLocalDatabase is called on the main thread; it opens
// that thread's (foreground) connection at once, so a bad file is reported here. firstRead, when
// given, runs once the connection is in use, inside the read of the file that the open's check
// began: its statements take no lock of their own and read the state the check saw. It is for
// reads only; its error passes on (the database stays open) after that read is ended.
void OpenLocalDatabase(const QString& file, const std::function<void()>& firstRead = {});
// Closes the foreground connection; other threads' connections close at their next use
// or when their thread ends.
void CloseLocalDatabase();
QString LocalDatabaseFile();

// For an exchange of the local file (a new database from the server or a USB counterpart):
// CloseLocalConnections closes the calling thread's local connection (and the foreground one
// on the main thread) and retires every other thread's, which close on their own thread at
// their next use; until ReopenLocalConnections, every local statement fails with "The local
// database is closed." ReopenLocalConnections opens the calling thread's connections again on
// the file's present content (throwing EDatabaseError when it cannot be opened; when dbLock is
// busy they open at their next use instead); the others reopen at their next use. The close
// runs under dbLock, the reopen needs no turn of it and always opens the file; a thread that
// keeps dbLock from the close to the reopen makes the other threads' statements wait for the end
// of the exchange instead.
// Closes may overlap: each close is matched by one reopen, and the file opens at the last.
// A connection retired in a transaction fails its next use (the transaction was rolled back).
void CloseLocalConnections();
void ReopenLocalConnections();

// A thread that keeps its local connection from one piece of work to the next (the
// synchronisation's) registers how it is made to let that connection go: CloseLocalConnections
// and CloseLocalDatabase call release first, on their own thread, and it returns once the
// connection is closed. One at a time; an empty function removes it.
void SetKeptConnectionRelease(std::function<void()> release);
// Closes the calling thread's own local connection when it has one, without opening it or
// following the file.
void CloseThreadLocalConnection();
// The same, only when that connection is inside a transaction or a statement on it is under
// way: kept open so, it would hold its lock on the file.
void CloseThreadLocalConnectionIfBusy();
// On the main thread: rolls back a transaction left open on its connection (an app's BEGIN
// without its COMMIT), which would hold dbLock. True when there was one.
bool RollbackForegroundTransaction();
// Closes the calling thread's own direct connection when it has one; it opens again at its
// next use.
void CloseThreadDirectConnection();

// Empty when the file is a sound SQLite database: it starts with SQLite's header, opens and
// passes "PRAGMA quick_check" (read only, nothing is written); otherwise what is wrong.
QString CheckDatabaseFile(const QString& file);

// The local connection for the calling thread: the foreground connection on the main thread
// unless background; otherwise the calling thread's own connection. Throws EDatabaseError
// when no local database is open or the file cannot be opened.
TPelmoraConnection& LocalConnection(bool background = false);

// The direct connections' parameters (both the foreground and the per-thread ones);
// nothing is opened here.
void SetDirectDatabase(const QString& db, const QString& server, const QString& user, const QString& pass);
// The direct connection for the calling thread, chosen like LocalConnection; opened when closed.
TPelmoraConnection& DirectConnection(bool background = false);

// A new query on LocalConnection(background); forward-only unless scrollable and not background.
std::unique_ptr<TPelmoraQuery> GetQuery(bool background = false, bool scrollable = false);

// Creates PelmoraSystemTable and PelmoraErrorsTable when missing.
void CreateSystemTables(TPelmoraQuery* query = nullptr);
// Those of the two that are missing, in one read of the schema (names match without regard to
// case, as SQLite's do); empty when CreateSystemTables has nothing to create.
QStringList MissingSystemTables(TPelmoraQuery* query = nullptr);
// Creates PelmoraSettingsTable, dropping an existing one first when dropExisting.
void CreateSettingsTable(bool dropExisting, TPelmoraQuery* query = nullptr);
// Drops DeletedRecords when present and creates it empty.
void CreateDeletedRecordsTable(TPelmoraQuery* query = nullptr);

// The settings row (rectype 'S') of key, or def when there is none. Without a query one of
// the foreground connection is used.
QString ReadSystemSetting(TPelmoraQuery* query, const QString& key, const QString& def);
// The settings rows of keys in one statement, each key's first row as ReadSystemSetting
// finds it; a key without a row is left out.
QHash<QString, QString> ReadSystemSettings(TPelmoraQuery* query, const QStringList& keys);
// What a start reads, in one statement: the settings rows of keys (as ReadSystemSettings), the
// number of the installed app's rows (rectype 'A') and whether PelmoraErrorsTable is there.
// Throws EDatabaseError when PelmoraSystemTable is not.
struct TStartSettings {
    QHash<QString, QString> settings;
    int appRows = 0;
    bool errorsTable = false;
};
TStartSettings ReadStartSettings(TPelmoraQuery* query, const QStringList& keys);
// Replaces the settings row of key in one step: no reader sees it missing or doubled.
void WriteSystemSetting(TPelmoraQuery* query, const QString& key, const QString& value);
