#include "engine/PelmoraDatabase.h"

#include "engine/GuiThread.h"
#include "engine/SqlitePagePool.h"
#include "engine/SqliteStatement.h"

#include <QCoreApplication>
#include <QFile>
#include <QMutex>
#include <QScopeGuard>
#include <QSqlDriver>
#include <QSqlRecord>
#include <QSqlResult>
#include <QThreadStorage>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>

#include <sqlite3.h>

namespace {

std::atomic<quint64> connectionCounter{0};

// The process's local file and direct parameters. A generation number changes whenever they
// change, so a thread's connection knows it must be opened again.
struct Registry {
    QMutex lock;
    QString localFile;
    // Changed under lock; read without it by every statement's check.
    std::atomic<quint64> localGeneration{0};
    // CloseLocalConnections not yet matched by ReopenLocalConnections; closed while above 0.
    int localClosed = 0;
    QThread* mainThread = nullptr;
    std::unique_ptr<TPelmoraConnection> foreground;  // touched on mainThread only

    QString directDb, directServer, directUser, directPass;
    bool directSet = false;
    quint64 directGeneration = 0;
};

Registry& registry()
{
    static Registry r;
    return r;
}

// Connections owned by one thread; QThreadStorage deletes them when the thread ends.
struct ThreadConnections {
    std::unique_ptr<TPelmoraConnection> local;
    std::unique_ptr<TPelmoraConnection> direct;
    quint64 directGeneration = 0;
    // The main thread's foreground direct connection (the local one lives in the registry).
    std::unique_ptr<TPelmoraConnection> foregroundDirect;
    quint64 foregroundDirectGeneration = 0;
};

QThreadStorage<ThreadConnections*>& threadStorage()
{
    static QThreadStorage<ThreadConnections*> storage;
    return storage;
}

ThreadConnections& threadConnections()
{
    auto& storage = threadStorage();
    if (!storage.hasLocalData()) storage.setLocalData(new ThreadConnections);
    return *storage.localData();
}

QThread* appThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app ? app->thread() : nullptr;
}

sqlite3* sqliteHandle(const QSqlDatabase& db)
{
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0) return nullptr;
    return *static_cast<sqlite3* const*>(handle.constData());
}

// Normal locking, and a read of the schema: a file that is not a database opens without
// complaint, and its first read fails. Preparing a statement reads the schema; nothing is
// stepped. The error reads as Qt SQL's driver words it.
// With keepReading the check reads in a deferred transaction that stays open when the check
// passes: the statements after it read under the same shared lock, with no second lock cycle
// and no second look at the file's change counter (see endRead). A busy file is checked at its
// first statement, as without it, and keeps no transaction.
QSqlError checkLocalFile(const QSqlDatabase& db, bool keepReading)
{
    sqlite3* h = sqliteHandle(db);
    if (!h)
        return QSqlError(QStringLiteral("The local database driver gives no SQLite handle"), QString(),
                         QSqlError::ConnectionError);
    int rc = sqlite3_exec(h, "PRAGMA locking_mode=NORMAL", nullptr, nullptr, nullptr);
    const bool reading = rc == SQLITE_OK && keepReading && sqlite3_exec(h, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
    // The schema is read in the transaction only when it already holds the lock: a statement
    // that needs no schema takes it.
    if (reading) rc = sqlite3_exec(h, "PRAGMA schema_version", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        rc = sqlite3_prepare_v2(h, "SELECT 1 FROM sqlite_master", -1, &stmt, nullptr);
        sqlite3_finalize(stmt);
    }
    QSqlError failure;
    if (rc != SQLITE_OK && !IsBusyOrLockedRc(rc))
        failure = QSqlError(QStringLiteral("Unable to execute statement"), QString::fromUtf8(sqlite3_errmsg(h)),
                            QSqlError::StatementError, QString::number(rc));
    if (reading && (rc != SQLITE_OK || sqlite3_txn_state(h, "main") != SQLITE_TXN_READ))
        sqlite3_exec(h, "ROLLBACK", nullptr, nullptr, nullptr);
    return failure;
}

sqlite3_stmt* sqliteStatement(const QSqlQuery& q)
{
    const QVariant handle = q.result() ? q.result()->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3_stmt*") != 0) return nullptr;
    return *static_cast<sqlite3_stmt* const*>(handle.constData());
}

// True when the schema this connection holds was brought up to date by a read that keeps it so:
// the read runs in the caller's transaction, or in one begun here (ownRead set) when there is none.
bool readCurrentSchema(sqlite3* h, bool& ownRead)
{
    ownRead = sqlite3_get_autocommit(h) != 0;
    if (ownRead && sqlite3_exec(h, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) return ownRead = false;
    // Stepping a statement on the schema table checks the schema's version and reads it again
    // when another connection changed it.
    if (sqlite3_exec(h, "SELECT 1 FROM sqlite_master LIMIT 1", nullptr, nullptr, nullptr) == SQLITE_OK) return true;
    if (ownRead) sqlite3_exec(h, "ROLLBACK", nullptr, nullptr, nullptr);
    ownRead = false;
    return false;
}

// SQLite's busy handler: waits up to 300 ms for another connection's lock, in short steps, and
// gives up at once when the waiting thread is asked to stop.
int waitWhileBusy(void*, int tries)
{
    constexpr int StepMs = 5;
    constexpr int WaitMs = 300;
    if (tries * StepMs >= WaitMs || DbLockAborted()) return 0;
    QThread::msleep(StepMs);
    return 1;
}

void execOn(TPelmoraQuery& q, const QString& sql)
{
    q.SetSQL(sql);
    q.ExecSQL();
}

// Runs fn with query, or with a new query of the foreground connection.
template <class Fn>
auto withQuery(TPelmoraQuery* query, Fn fn)
{
    std::unique_ptr<TPelmoraQuery> own;
    if (!query) {
        own = GetQuery();
        query = own.get();
    }
    return fn(*query);
}

}  // namespace

struct LocalFileFollower {
    static void Attach(TPelmoraConnection& conn, quint64 generation)
    {
        conn.FOwner = QThread::currentThread();
        conn.FGeneration = generation;
    }
    static void Follow(TPelmoraConnection& conn) { conn.FollowLocalFile(); }
    static void OpenKeepingRead(TPelmoraConnection& conn) { conn.open(true); }
    static void EndRead(TPelmoraConnection& conn, bool commit) { conn.endRead(commit); }
};

namespace {

std::atomic<int> lockRetryDelay{100};

}  // namespace

void SetLockRetryDelay(int ms)
{
    lockRetryDelay = ms;
}

int LockRetryDelay()
{
    return lockRetryDelay;
}

void WithLockRetry(const std::function<void()>& attempt)
{
    for (int i = 1;; ++i) {
        try {
            TDbLocker l;
            attempt();
            return;
        } catch (const EDbLockBusy&) {
            // Waited for as long as a wait may last already.
            throw;
        } catch (const EDatabaseError& e) {
            if (!e.isBusyOrLocked() || i >= LockRetryAttempts) throw;
        }
        // The pause is taken without the lock, so the other writer can finish.
        QThread::msleep(static_cast<unsigned long>(lockRetryDelay.load()));
    }
}


QString QuoteIdent(const QString& name, QChar quote)
{
    QString body = name;
    body.replace(quote, QString(2, quote));
    return quote + body + quote;
}

QString TableIdent(const QString& name)
{
    return QuoteIdent(name, QLatin1Char('`'));
}

QString SqlTextLiteral(const QString& text)
{
    return QuoteIdent(text, QLatin1Char('\''));
}

// --- TPelmoraConnection ----------------------------------------------------------------

TPelmoraConnection::TPelmoraConnection()
    : FName(QStringLiteral("pelmora_%1").arg(++connectionCounter))
{
}

TPelmoraConnection::~TPelmoraConnection()
{
    Close();
}

void TPelmoraConnection::InitLocal(const QString& s)
{
    Close();
    FLocal = true;
    FDatabase = s;
    FHost.clear();
    FPort = 0;
    FUser.clear();
    FPassword.clear();
}

void TPelmoraConnection::InitDirect(const QString& db, const QString& server, const QString& user,
                                    const QString& pass)
{
    Close();
    FLocal = false;
    FDatabase = db;
    FHost = server;
    FPort = 0;
    // The server comes from an address and may carry a port.
    const qsizetype colon = server.lastIndexOf(QLatin1Char(':'));
    if (colon > 0) {
        bool ok = false;
        const int port = server.mid(colon + 1).toInt(&ok);
        if (ok && port > 0 && port < 65536) {
            FHost = server.left(colon);
            FPort = port;
        }
    }
    FUser = user;
    FPassword = pass;
}

void TPelmoraConnection::Open()
{
    open(false);
}

void TPelmoraConnection::open(bool keepReading)
{
    if (Connected()) return;
    QSqlError failure;
    QString context;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(FLocal ? QStringLiteral("QSQLITE") : QStringLiteral("QMYSQL"), FName);
        db.setDatabaseName(FDatabase);
        if (FLocal) {
            // No shared cache, normal locking; a statement waits up to 300 ms for a lock.
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=300"));
            context = QStringLiteral("Cannot open database ") + FDatabase;
        } else {
            db.setHostName(FHost);
            if (FPort > 0) db.setPort(FPort);
            db.setUserName(FUser);
            db.setPassword(FPassword);
            context = QStringLiteral("Cannot connect to database ") + FDatabase + QStringLiteral(" on ") + FHost;
        }
        if (!db.isValid()) {
            failure = db.lastError();
            if (failure.text().trimmed().isEmpty())
                failure = QSqlError(QStringLiteral("database driver not available"), QString(),
                                    QSqlError::ConnectionError);
        } else if (!db.open()) {
            failure = db.lastError();
        } else if (FLocal) {
            if (sqlite3* h = sqliteHandle(db)) sqlite3_busy_handler(h, waitWhileBusy, nullptr);
            failure = checkLocalFile(db, keepReading);
        }
        if (failure.type() != QSqlError::NoError) db.close();
    }
    if (failure.type() != QSqlError::NoError) {
        QSqlDatabase::removeDatabase(FName);
        throw EDatabaseError::fromSqlError(failure, context);
    }
    FThread = QThread::currentThread();
    if (FLocal) FHandle = sqliteHandle(QSqlDatabase::database(FName, false));
}

void TPelmoraConnection::endRead(bool commit)
{
    sqlite3* h = FHandle;
    if (!h || sqlite3_get_autocommit(h)) return FollowTransaction();
    const auto follow = qScopeGuard([this] { FollowTransaction(); });
    if (commit && sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) return;
    const QString text = QString::fromUtf8(sqlite3_errmsg(h));
    const QString code = QString::number(sqlite3_extended_errcode(h));
    sqlite3_exec(h, "ROLLBACK", nullptr, nullptr, nullptr);
    if (commit) throw EDatabaseError(QStringLiteral("Cannot commit: ") + text, code);
}

void TPelmoraConnection::Close()
{
    // A statement that outlives its connection would keep the handle, and its file, open.
    for (TSqliteStatement* statement : std::exchange(FStatements, {})) statement->Finalize();
    if (!FThread) return;
    {
        QSqlDatabase db = QSqlDatabase::database(FName, false);
        sqlite3* h = FLocal ? sqliteHandle(db) : nullptr;
        // Qt's driver finalizes its own statements; a handle that still refuses to close is
        // forgotten by it, so it is closed here once its last statement is done.
        const QSqlError before = db.lastError();
        db.close();
        const QSqlError after = db.lastError();
        if (h && after.type() == QSqlError::ConnectionError &&
            (after.nativeErrorCode() != before.nativeErrorCode() || after.driverText() != before.driverText()))
            sqlite3_close_v2(h);
    }
    QSqlDatabase::removeDatabase(FName);
    FThread = nullptr;
    FHandle = nullptr;
    // Closing rolled an open transaction back.
    FollowTransaction();
}

bool TPelmoraConnection::Connected() const
{
    return FThread != nullptr;
}

void TPelmoraConnection::FollowLocalFile()
{
    if (FOwner != QThread::currentThread()) return;
    Registry& r = registry();
    if (FThread && FGeneration == r.localGeneration.load()) return;
    // Waits while another thread exchanges the file under the lock.
    TDbLocker lock;
    QString file;
    quint64 generation;
    int closed;
    {
        QMutexLocker l(&r.lock);
        file = r.localFile;
        generation = r.localGeneration.load();
        closed = r.localClosed;
    }
    if (FThread && FGeneration == generation) return;
    // Work inside a transaction must not go on, outside it, on a file that was closed or
    // replaced under it: closing rolled it back.
    sqlite3* h = FThread ? sqliteHandle(QSqlDatabase::database(FName, false)) : nullptr;
    const bool midTransaction = h && !sqlite3_get_autocommit(h);
    Close();
    if (midTransaction)
        throw EDatabaseError::fileClosed(
            QStringLiteral("The local database was closed during a transaction; its changes were rolled back."));
    if (file.isEmpty()) throw EDatabaseError(QStringLiteral("The local database is not open"));
    if (closed) throw EDatabaseError::fileClosed(QStringLiteral("The local database is closed."));
    InitLocal(file);
    Open();
    FGeneration = generation;
}

QSqlDatabase TPelmoraConnection::Database() const
{
    // A statement never reaches a file that has been exchanged since the connection opened.
    const_cast<TPelmoraConnection*>(this)->FollowLocalFile();
    if (!FThread) throw EDatabaseError(QStringLiteral("The database connection is not open"));
    if (FThread != QThread::currentThread())
        throw EDatabaseError(QStringLiteral("A database connection was used on a thread that did not open it"));
    return QSqlDatabase::database(FName, false);
}

// Qt's driver reports a failed BEGIN, COMMIT or ROLLBACK without SQLite's code, so a busy commit
// would not be known as busy.
void TPelmoraConnection::execLocal(const char* command, const QString& context)
{
    TDbLocker lock;
    sqlite3* h = sqliteHandle(Database());
    if (!h) throw EDatabaseError(QStringLiteral("The local database driver gives no SQLite handle"));
    const int rc = sqlite3_exec(h, command, nullptr, nullptr, nullptr);
    // A busy commit leaves the transaction open, and it keeps its hold.
    FollowTransaction();
    if (rc == SQLITE_OK) return;
    throw EDatabaseError(context + QStringLiteral(": ") + QString::fromUtf8(sqlite3_errmsg(h)),
                         QString::number(sqlite3_extended_errcode(h)));
}

void TPelmoraConnection::FollowTransaction()
{
    if (FThread && FThread != QThread::currentThread()) return;  // only its own thread holds for it
    const bool open = FHandle && !sqlite3_get_autocommit(FHandle);
    if (open == FHoldsLock) return;
    if (open) Pelmora::dbLock.lock();
    else Pelmora::dbLock.unlock();
    FHoldsLock = open;
}

bool TPelmoraConnection::InTransaction() const
{
    return FHandle && !sqlite3_get_autocommit(FHandle);
}

void TPelmoraConnection::StartTransaction(bool immediate)
{
    if (FLocal) return execLocal(immediate ? "BEGIN IMMEDIATE" : "BEGIN", QStringLiteral("Cannot start a transaction"));
    QSqlDatabase db = Database();
    if (!db.transaction()) throw EDatabaseError::fromSqlError(db.lastError(), QStringLiteral("Cannot start a transaction"));
}

void TPelmoraConnection::Commit()
{
    if (FLocal) return execLocal("COMMIT", QStringLiteral("Cannot commit"));
    QSqlDatabase db = Database();
    if (!db.commit()) throw EDatabaseError::fromSqlError(db.lastError(), QStringLiteral("Cannot commit"));
}

void TPelmoraConnection::Rollback()
{
    if (FLocal) return execLocal("ROLLBACK", QStringLiteral("Cannot roll back"));
    QSqlDatabase db = Database();
    if (!db.rollback()) throw EDatabaseError::fromSqlError(db.lastError(), QStringLiteral("Cannot roll back"));
}

// Qt's SQLite driver sizes a statement's first row by its columns as prepared, then steps it. When
// another connection changed the table since this one last read the schema, SQLite prepares the
// statement again at that step, now with more columns than the row holds, and the driver writes
// past the row's end. So a statement that returns rows is prepared again once the schema has
// been read anew, under a read that keeps it until the first row is in.
bool ExecCurrent(QSqlQuery& q, const QString& sql, const std::function<void(QSqlQuery&)>& bind)
{
    if (!q.prepare(sql)) return false;
    sqlite3_stmt* stmt = sqliteStatement(q);
    sqlite3* h = stmt ? sqlite3_db_handle(stmt) : nullptr;
    bool ownRead = false;
    // Inside a transaction that has read already, the schema was checked at that read and no
    // other connection can change it until the transaction ends.
    if (h && sqlite3_column_count(stmt) > 0 && sqlite3_stmt_readonly(stmt) &&
        sqlite3_txn_state(h, nullptr) == SQLITE_TXN_NONE && readCurrentSchema(h, ownRead) && !q.prepare(sql)) {
        if (ownRead) sqlite3_exec(h, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    }
    if (bind) bind(q);
    const bool ok = q.exec();
    // Ends only the read begun here; rows not yet fetched keep their statement's own read.
    if (ownRead) sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr);
    return ok;
}

// --- TPelmoraQuery ---------------------------------------------------------------------

TPelmoraQuery::TPelmoraQuery(TPelmoraConnection& conn, bool unidir)
{
    Init(conn, unidir);
}

void TPelmoraQuery::Init(TPelmoraConnection& conn, bool unidir)
{
    Close();
    FConnection = &conn;
    FUnidir = unidir;
}

void TPelmoraQuery::SetSQL(const QString& sql)
{
    Close();
    FSQL = sql;
    FParams.clear();
}

void TPelmoraQuery::SetParam(const QString& name, const QVariant& value)
{
    const QString key = name.startsWith(QLatin1Char(':')) ? name : QLatin1Char(':') + name;
    for (auto& p : FParams) {
        if (p.first == key) {
            p.second = value;
            return;
        }
    }
    FParams.append({key, value});
}

void TPelmoraQuery::ClearParams()
{
    FParams.clear();
}

void TPelmoraQuery::run(bool select)
{
    Close();
    if (!FConnection) throw EDatabaseError(QStringLiteral("The query has no connection"));
    std::optional<TDbLocker> lock;
    if (FConnection->IsLocal()) lock.emplace();
    // A BEGIN or COMMIT in the statement's text takes or ends the transaction's hold of dbLock.
    const auto follow = qScopeGuard([this] {
        if (FConnection->IsLocal()) FConnection->FollowTransaction();
    });
    // Values for the local file go in through SQLite's own handle, text as UTF-8 (see
    // TSqliteStatement::Bind); a statement that reads rows keeps Qt's query, which hands them out.
    if (!select && FConnection->IsLocal() && !FParams.isEmpty()) {
        TSqliteStatement statement(*FConnection, FSQL);
        // As through Qt: a name the statement lacks is left out, a parameter left unbound is NULL.
        for (const auto& p : FParams)
            if (const int index = statement.ParameterIndex(p.first)) statement.Bind(index, p.second);
        statement.Step();
        FRowsAffected = statement.Changes();
        const qint64 id = statement.LastInsertRowId();
        FLastInsertId = id ? QVariant(id) : QVariant();
        FActive = true;
        FEof = true;
        return;
    }
    auto q = std::make_unique<QSqlQuery>(FConnection->Database());
    q->setForwardOnly(FUnidir);
    const bool ok = ExecCurrent(*q, FSQL, [this](QSqlQuery& query) {
        for (const auto& p : FParams) query.bindValue(p.first, p.second);
    });
    if (!ok) throw EDatabaseError::fromSqlError(q->lastError());
    FQuery = std::move(q);
    FActive = true;
    FEof = select ? !FQuery->next() : true;
}

void TPelmoraQuery::Open()
{
    run(true);
}

void TPelmoraQuery::ExecSQL()
{
    run(false);
}

void TPelmoraQuery::Close()
{
    // finish() ends the statement, so SQLite's read lock is not kept by an idle query.
    if (FQuery) FQuery->finish();
    FQuery.reset();
    FRowsAffected.reset();
    FLastInsertId.clear();
    FActive = false;
    FEof = true;
}

void TPelmoraQuery::Next()
{
    if (!FQuery || FEof) return;
    FEof = !FQuery->next();
    // A row that cannot be read is an error, not the end of the rows.
    if (FEof && FQuery->lastError().isValid()) throw EDatabaseError::fromSqlError(FQuery->lastError());
}

void TPelmoraQuery::First()
{
    if (FUnidir) throw EDatabaseError(QStringLiteral("A forward-only query cannot go back to its first row"));
    if (FQuery) FEof = !FQuery->first();
}

int TPelmoraQuery::FieldCount() const
{
    return FQuery ? FQuery->record().count() : 0;
}

QString TPelmoraQuery::FieldName(int i) const
{
    return FQuery ? FQuery->record().fieldName(i) : QString();
}

int TPelmoraQuery::FieldIndex(const QString& name) const
{
    return FQuery ? FQuery->record().indexOf(name) : -1;
}

QVariant TPelmoraQuery::Value(int i) const
{
    if (!FQuery || FEof) return {};
    return FQuery->value(i);
}

QVariant TPelmoraQuery::Value(const QString& name) const
{
    const int i = FieldIndex(name);
    if (i < 0) throw EDatabaseError(QStringLiteral("Field '%1' not found").arg(name));
    return Value(i);
}

int TPelmoraQuery::RowsAffected() const
{
    if (FRowsAffected) return *FRowsAffected;
    return FQuery ? FQuery->numRowsAffected() : 0;
}

QVariant TPelmoraQuery::LastInsertId() const
{
    if (FRowsAffected) return FLastInsertId;
    return FQuery ? FQuery->lastInsertId() : QVariant();
}

QSqlQuery& TPelmoraQuery::SqlQuery()
{
    if (!FQuery) {
        if (!FConnection) throw EDatabaseError(QStringLiteral("The query has no connection"));
        FQuery = std::make_unique<QSqlQuery>(FConnection->Database());
        FQuery->setForwardOnly(FUnidir);
    }
    return *FQuery;
}

// --- the process's connections ---------------------------------------------------------

bool PrepareSqlite()
{
    static std::once_flag once;
    bool prepared = false;
    std::call_once(once, [&prepared] { prepared = InstallSqlitePagePool(); });
    return prepared;
}

void OpenLocalDatabase(const QString& file, const std::function<void()>& firstRead)
{
    PrepareSqlite();
    auto conn = std::make_unique<TPelmoraConnection>();
    conn->InitLocal(file);
    // throws with a readable text for a bad file
    if (firstRead) LocalFileFollower::OpenKeepingRead(*conn);
    else conn->Open();
    TPelmoraConnection* opened = conn.get();
    Registry& r = registry();
    std::unique_ptr<TPelmoraConnection> old;
    {
        QMutexLocker l(&r.lock);
        old = std::move(r.foreground);
        r.localFile = file;
        r.localClosed = 0;
        r.mainThread = QThread::currentThread();
        LocalFileFollower::Attach(*conn, ++r.localGeneration);
        r.foreground = std::move(conn);
    }
    old.reset();
    if (!firstRead) return;
    const auto endRead = [&r, opened](bool commit) {
        {
            QMutexLocker l(&r.lock);
            if (r.foreground.get() != opened) return;  // closed by the read after all
        }
        LocalFileFollower::EndRead(*opened, commit);
    };
    try {
        firstRead();
    } catch (...) {
        endRead(false);
        throw;
    }
    endRead(true);
}

namespace {

QMutex g_keptReleaseLock;
std::function<void()> g_keptRelease;

void ReleaseKeptConnection()
{
    std::function<void()> release;
    {
        QMutexLocker l(&g_keptReleaseLock);
        release = g_keptRelease;
    }
    if (release) release();
}

}  // namespace

void SetKeptConnectionRelease(std::function<void()> release)
{
    QMutexLocker l(&g_keptReleaseLock);
    g_keptRelease = std::move(release);
}

void CloseThreadLocalConnection()
{
    if (threadStorage().hasLocalData() && threadConnections().local) threadConnections().local->Close();
}

void CloseThreadLocalConnectionIfBusy()
{
    if (!threadStorage().hasLocalData() || !threadConnections().local) return;
    TPelmoraConnection& conn = *threadConnections().local;
    if (!conn.Connected()) return;
    bool busy = true;
    try {
        if (sqlite3* h = sqliteHandle(conn.Database())) {
            busy = !sqlite3_get_autocommit(h);
            for (sqlite3_stmt* s = sqlite3_next_stmt(h, nullptr); s && !busy; s = sqlite3_next_stmt(h, s))
                busy = sqlite3_stmt_busy(s) != 0;
        }
    } catch (const EDatabaseError&) {
        // a connection that cannot be looked at is not kept
    }
    if (busy) conn.Close();
    else conn.FollowTransaction();
}

bool RollbackForegroundTransaction()
{
    Registry& r = registry();
    TPelmoraConnection* conn = nullptr;
    {
        QMutexLocker l(&r.lock);
        if (r.mainThread != QThread::currentThread() || !r.foreground) return false;
        conn = r.foreground.get();
    }
    if (!conn->InTransaction()) return false;
    try {
        conn->Rollback();
    } catch (const EDatabaseError&) {
        // Closing rolls it back too; the connection opens again at its next use.
        conn->Close();
    }
    return true;
}

void CloseThreadDirectConnection()
{
    if (threadStorage().hasLocalData() && threadConnections().direct) threadConnections().direct->Close();
}

void CloseLocalDatabase()
{
    ReleaseKeptConnection();
    Registry& r = registry();
    std::unique_ptr<TPelmoraConnection> old;
    {
        QMutexLocker l(&r.lock);
        if (r.mainThread == QThread::currentThread()) old = std::move(r.foreground);
        r.localFile.clear();
        ++r.localGeneration;
    }
    old.reset();
    threadConnections().local.reset();
}

QString LocalDatabaseFile()
{
    Registry& r = registry();
    QMutexLocker l(&r.lock);
    return r.localFile;
}

TPelmoraConnection& LocalConnection(bool background)
{
    Registry& r = registry();
    TPelmoraConnection* foreground = nullptr;
    {
        QMutexLocker l(&r.lock);
        if (r.localFile.isEmpty()) throw EDatabaseError(QStringLiteral("The local database is not open"));
        if (!background && QThread::currentThread() == r.mainThread && r.foreground) foreground = r.foreground.get();
    }
    // An exchange of the file under dbLock is waited out here; a closed database fails.
    if (foreground) {
        LocalFileFollower::Follow(*foreground);
        return *foreground;
    }
    ThreadConnections& tc = threadConnections();
    if (tc.local) {
        // The same object reopens in place, so references that callers keep stay good.
        LocalFileFollower::Follow(*tc.local);
    } else {
        TDbLocker lock;
        QString file;
        quint64 generation;
        {
            QMutexLocker l(&r.lock);
            if (r.localFile.isEmpty()) throw EDatabaseError(QStringLiteral("The local database is not open"));
            if (r.localClosed) throw EDatabaseError::fileClosed(QStringLiteral("The local database is closed."));
            file = r.localFile;
            generation = r.localGeneration.load();
        }
        auto conn = std::make_unique<TPelmoraConnection>();
        conn->InitLocal(file);
        conn->Open();
        LocalFileFollower::Attach(*conn, generation);
        tc.local = std::move(conn);
    }
    return *tc.local;
}

void CloseLocalConnections()
{
    ReleaseKeptConnection();
    TDbLocker lock;
    Registry& r = registry();
    bool onMain;
    {
        QMutexLocker l(&r.lock);
        ++r.localClosed;
        ++r.localGeneration;
        onMain = QThread::currentThread() == r.mainThread;
    }
    if (onMain && r.foreground) r.foreground->Close();
    CloseThreadLocalConnection();
}

void ReopenLocalConnections()
{
    Registry& r = registry();
    bool onMain;
    {
        // Needs no turn of dbLock: a reopen that had to wait for one could fail and leave the
        // file closed for good. Each thread follows under dbLock at its next statement.
        QMutexLocker l(&r.lock);
        if (r.localClosed > 0 && --r.localClosed > 0) return;  // another close still stands
        ++r.localGeneration;
        onMain = QThread::currentThread() == r.mainThread;
    }
    try {
        if (onMain && r.foreground) LocalFileFollower::Follow(*r.foreground);
        if (threadStorage().hasLocalData() && threadConnections().local)
            LocalFileFollower::Follow(*threadConnections().local);
    } catch (const EDbLockBusy&) {
        // The file is open; these connections open at their next use.
    }
}

QString CheckDatabaseFile(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return QStringLiteral("Cannot read ") + file + QStringLiteral(": ") + f.errorString();
    if (f.read(16) != QByteArray("SQLite format 3", 16)) return file + QStringLiteral(" is not an SQLite database");
    f.close();

    sqlite3* db = nullptr;
    const QByteArray path = file.toUtf8();
    QString failure;
    if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        failure = QString::fromUtf8(db ? sqlite3_errmsg(db) : "out of memory");
    } else {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &stmt, nullptr) != SQLITE_OK) {
            failure = QString::fromUtf8(sqlite3_errmsg(db));
        } else {
            // One row "ok" for a sound file; otherwise one row per problem.
            const int rc = sqlite3_step(stmt);
            const auto* text = rc == SQLITE_ROW ? sqlite3_column_text(stmt, 0) : nullptr;
            const QString answer = text ? QString::fromUtf8(reinterpret_cast<const char*>(text)) : QString();
            if (rc != SQLITE_ROW) failure = QString::fromUtf8(sqlite3_errmsg(db));
            else if (answer != QLatin1String("ok")) failure = answer;
        }
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return failure.isEmpty() ? QString() : file + QStringLiteral(" is damaged: ") + failure;
}

void SetDirectDatabase(const QString& db, const QString& server, const QString& user, const QString& pass)
{
    Registry& r = registry();
    QMutexLocker l(&r.lock);
    r.directDb = db;
    r.directServer = server;
    r.directUser = user;
    r.directPass = pass;
    r.directSet = true;
    ++r.directGeneration;
}

TPelmoraConnection& DirectConnection(bool background)
{
    Registry& r = registry();
    QString db, server, user, pass;
    quint64 generation;
    {
        QMutexLocker l(&r.lock);
        if (!r.directSet) throw EDatabaseError(QStringLiteral("The direct database connection is not set up"));
        db = r.directDb;
        server = r.directServer;
        user = r.directUser;
        pass = r.directPass;
        generation = r.directGeneration;
    }
    ThreadConnections& tc = threadConnections();
    const bool foreground = !background && QThread::currentThread() == appThread();
    std::unique_ptr<TPelmoraConnection>& slot = foreground ? tc.foregroundDirect : tc.direct;
    quint64& slotGeneration = foreground ? tc.foregroundDirectGeneration : tc.directGeneration;
    if (!slot || slotGeneration != generation) {
        slot = std::make_unique<TPelmoraConnection>();
        slot->InitDirect(db, server, user, pass);
        slotGeneration = generation;
    }
    if (!slot->Connected()) slot->Open();
    return *slot;
}

std::unique_ptr<TPelmoraQuery> GetQuery(bool background, bool scrollable)
{
    return std::make_unique<TPelmoraQuery>(LocalConnection(background), background || !scrollable);
}

// --- schema and settings rows ----------------------------------------------------------

void CreateSystemTables(TPelmoraQuery* query)
{
    withQuery(query, [](TPelmoraQuery& q) {
        execOn(q, QStringLiteral("CREATE TABLE IF NOT EXISTS PelmoraSystemTable (keyfield text, datafield text, rectype text)"));
        execOn(q, QStringLiteral("CREATE TABLE IF NOT EXISTS PelmoraErrorsTable (timefield text, error text)"));
    });
}

QStringList MissingSystemTables(TPelmoraQuery* query)
{
    return withQuery(query, [](TPelmoraQuery& q) {
        QStringList missing{QStringLiteral("PelmoraSystemTable"), QStringLiteral("PelmoraErrorsTable")};
        // A view of the name counts too: CREATE TABLE IF NOT EXISTS leaves it alone as well.
        q.SetSQL(QStringLiteral("SELECT name FROM sqlite_master WHERE type IN ('table', 'view') AND name COLLATE NOCASE IN "
                                "('PelmoraSystemTable', 'PelmoraErrorsTable')"));
        {
            TDbLocker l;
            q.Open();
        }
        for (; !q.Eof(); q.Next()) missing.removeIf([&](const QString& name) {
            return name.compare(q.Value(0).toString(), Qt::CaseInsensitive) == 0;
        });
        q.Close();
        return missing;
    });
}

void CreateSettingsTable(bool dropExisting, TPelmoraQuery* query)
{
    withQuery(query, [dropExisting](TPelmoraQuery& q) {
        if (dropExisting) execOn(q, QStringLiteral("DROP TABLE IF EXISTS PelmoraSettingsTable"));
        execOn(q, QStringLiteral("CREATE TABLE IF NOT EXISTS PelmoraSettingsTable (keyfield varchar(100) PRIMARY KEY, datafield text)"));
    });
}

void CreateDeletedRecordsTable(TPelmoraQuery* query)
{
    withQuery(query, [](TPelmoraQuery& q) {
        execOn(q, QStringLiteral("DROP TABLE IF EXISTS DeletedRecords"));
        execOn(q, QStringLiteral("CREATE TABLE DeletedRecords (ItemNom integer primary key,tableName VARCHAR(50), recId integer)"));
    });
}

QString ReadSystemSetting(TPelmoraQuery* query, const QString& key, const QString& def)
{
    return withQuery(query, [&](TPelmoraQuery& q) {
        q.SetSQL(QStringLiteral("SELECT datafield FROM PelmoraSystemTable WHERE rectype = 'S' AND keyfield = :keyfield"));
        q.SetParam(QStringLiteral("keyfield"), key);
        {
            TDbLocker l;
            q.Open();
        }
        const QString value = q.Eof() ? def : q.Value(0).toString();
        q.Close();
        return value;
    });
}

namespace {

// The statement of the settings rows of keys, each key's first row; further parts joined with
// UNION ALL give rows (part, NULL, value) with part > 0.
QString settingsRowsSql(const QStringList& keys, const QString& moreParts)
{
    QStringList marks;
    for (qsizetype i = 0; i < keys.size(); ++i) marks << QStringLiteral("?");
    return QStringLiteral("SELECT 0, keyfield, datafield FROM PelmoraSystemTable WHERE rectype = 'S' AND keyfield IN (") +
           marks.join(QLatin1Char(',')) + QLatin1Char(')') + moreParts;
}

// The rows of a settings statement: the settings by key; the further parts' go to other. SQLite's
// own interface: this is most of what a start reads before its first paint.
template <class Other>
QHash<QString, QString> readSettingsRows(TSqliteStatement& statement, const QStringList& keys, Other other)
{
    for (int i = 0; i < keys.size(); ++i) statement.BindTextCopy(i + 1, keys[i]);
    QHash<QString, QString> values;
    while (statement.NextRow()) {
        if (const int part = int(statement.ColumnInt(0)); part > 0) {
            other(part, statement.ColumnInt(2));
            continue;
        }
        const QString key = statement.ColumnText(1);
        if (!values.contains(key)) values.insert(key, statement.ColumnText(2));
    }
    return values;
}

TPelmoraConnection& connectionOf(TPelmoraQuery& q)
{
    q.Close();
    if (!q.Connection()) throw EDatabaseError(QStringLiteral("The query has no connection"));
    return *q.Connection();
}

QString startParts()
{
    return QStringLiteral(" UNION ALL SELECT 1, NULL, COUNT(*) FROM PelmoraSystemTable WHERE rectype = 'A'"
                          " UNION ALL SELECT 2, NULL, COUNT(*) FROM sqlite_master WHERE type IN ('table', 'view')"
                          " AND name COLLATE NOCASE = 'PelmoraErrorsTable'");
}

TStartSettings readStartRows(TSqliteStatement& statement, const QStringList& keys)
{
    TStartSettings start;
    start.settings = readSettingsRows(statement, keys, [&](int part, qint64 value) {
        if (part == 1) start.appRows = int(value);
        else start.errorsTable = value > 0;
    });
    return start;
}

}  // namespace

QHash<QString, QString> ReadSystemSettings(TPelmoraQuery* query, const QStringList& keys)
{
    return withQuery(query, [&](TPelmoraQuery& q) {
        TDbLocker l;
        TSqliteStatement statement(connectionOf(q), settingsRowsSql(keys, QString()));
        return readSettingsRows(statement, keys, [](int, qint64) {});
    });
}

TStartSettings ReadStartSettings(TPelmoraQuery* query, const QStringList& keys)
{
    return withQuery(query, [&](TPelmoraQuery& q) {
        TDbLocker l;
        TSqliteStatement statement(connectionOf(q), settingsRowsSql(keys, startParts()));
        return readStartRows(statement, keys);
    });
}

void WriteSystemSetting(TPelmoraQuery* query, const QString& key, const QString& value)
{
    withQuery(query, [&](TPelmoraQuery& q) {
        // Delete and insert as one step under the lock, so a reader on another connection
        // never finds the row missing and a failure keeps the old value.
        TDbLocker l;
        execOn(q, QStringLiteral("SAVEPOINT WriteSystemSetting"));
        try {
            q.SetSQL(QStringLiteral("DELETE FROM PelmoraSystemTable WHERE rectype = 'S' AND keyfield = :keyfield"));
            q.SetParam(QStringLiteral("keyfield"), key);
            q.ExecSQL();
            q.SetSQL(QStringLiteral("INSERT INTO PelmoraSystemTable (keyfield, datafield, rectype) VALUES (:keyfield, :datafield, 'S')"));
            q.SetParam(QStringLiteral("keyfield"), key);
            q.SetParam(QStringLiteral("datafield"), value.isNull() ? QStringLiteral("") : value);
            q.ExecSQL();
            execOn(q, QStringLiteral("RELEASE WriteSystemSetting"));
        } catch (...) {
            try {
                execOn(q, QStringLiteral("ROLLBACK TO WriteSystemSetting"));
                execOn(q, QStringLiteral("RELEASE WriteSystemSetting"));
            } catch (...) {
                // the original error is the one to report
            }
            throw;
        }
    });
}
