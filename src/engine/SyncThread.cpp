#include "engine/SyncThread.h"

#include "library/AppServer.h"
#include "library/DataServer.h"
#include "engine/DueWork.h"
#include "engine/ErrorLog.h"
#include "engine/MainHost.h"
#include "engine/Messages.h"
#include "engine/PelTable.h"
#include "engine/PelmoraClasses.h"
#include "engine/PelmoraClassesGlobals.h"
#include "engine/PelmoraDatabase.h"
#include "engine/SentAdditions.h"
#include "engine/SqliteStatement.h"
#include "engine/SyncPosition.h"
#include "engine/SyncReply.h"
#include "engine/SyncSendRequest.h"
#include "engine/SyncUnsentRows.h"
#include "library/PelmoraUtilsHttp.h"
#include "library/PelmoraUtilsPaths.h"
#include "engine/StatementServices.h"
#include "platform/WorkerShutdown.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMutex>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThreadPool>
#include <QTime>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

using nlohmann::ordered_json;

namespace {

constexpr int BatchSize = 1000;

QString Now()
{
    return QTime::currentTime().toString(QStringLiteral("hh:mm:ss"));
}

QString ExceptionText(const std::exception& e)
{
    const QString text = QString::fromUtf8(e.what());
    return text.isEmpty() ? QStringLiteral("Unknown error") : text;
}

// A transaction on the background connection, rolled back unless committed. It holds dbLock
// from start to end, so its statements need no lock of their own.
class TBackgroundTransaction {
public:
    // Takes the write lock at once: a transaction that reads first and writes later could find
    // another writer in between and fail without waiting.
    TBackgroundTransaction()
    {
        WithLockRetry([] { LocalConnection(true).StartTransaction(true); });
        FOpen = true;
    }
    ~TBackgroundTransaction()
    {
        if (!FOpen) return;
        try {
            LocalConnection(true).Rollback();
        } catch (...) {
        }
    }
    void Commit()
    {
        WithLockRetry([] { LocalConnection(true).Commit(); });
        FOpen = false;
    }

private:
    bool FOpen = false;
};

// True when the table has no marked row and DeletedRecords nothing of it: one statement on
// the thread's own handle, where reading the marked rows through Qt SQL takes three. False
// also when it cannot tell (a table without the marks): the reads then give the error.
bool NothingToSend(const QString& table)
{
    const QString ident = TableIdent(table);
    try {
        TDbLocker l;
        TSqliteStatement check(LocalConnection(true),
                               QStringLiteral("SELECT EXISTS (SELECT 1 FROM ") + ident +
                                   QStringLiteral(" WHERE cds_add = '1') OR EXISTS (SELECT 1 FROM ") + ident +
                                   QStringLiteral(" WHERE cds_update = '1') OR EXISTS (SELECT 1 FROM DeletedRecords"
                                                  " WHERE tableName = ?)"));
        check.BindTextCopy(1, table);
        return check.FirstValue().toLongLong() == 0;
    } catch (const EDbLockBusy&) {
        throw;
    } catch (const EDatabaseError&) {
        return false;
    }
}

ordered_json PostToDataServer(const ordered_json& request)
{
    return HttpPostJson(Pelmora::CdsApiServer, QByteArray::fromStdString(request.dump()));
}

// Waits for fn on the main thread, giving up when an abort is asked for (a window that
// closes may never run it).
template <class F>
void HandOver(F fn)
{
    if (!qApp) return;
    if (QThread::currentThread() == qApp->thread()) {
        fn();
        return;
    }
    auto done = std::make_shared<QSemaphore>();
    const TMainThreadWait handOver;
    QMetaObject::invokeMethod(
        qApp,
        [fn, done] {
            try {
                fn();
            } catch (...) {
            }
            done->release();
        },
        Qt::QueuedConnection);
    while (!done->tryAcquire(1, 100))
        if (Pelmora::SyncAbort) return;
}

// The cycle's connections to the app server (its ping) and the data server (the receive),
// kept from one series of requests to the next: the next table of a cycle, or the next cycle
// while the servers keep them open, starts without a new connection (and, over TLS, without a
// new handshake). Never freed: a cycle still ending as the process exits may hand its handle
// back, and TLS must not be closed after its library's own clean-up at exit.
THttpConnections& KeptConnections()
{
    static auto* kept = new THttpConnections;
    return *kept;
}

// The threads that carry a cycle's requests while the cycle thread works on the local file (the
// ping while it opens its connection, a receive's next batch while one commits), kept from one
// cycle to the next: a new thread for every receive cost about as much as a small receive's
// request. They touch no database; one left idle for ten minutes ends. Never freed, as the
// connections above.
QThreadPool& RequestThreads()
{
    static auto* posters = [] {
        auto* pool = new QThreadPool;
        pool->setObjectName(QStringLiteral("Sync requests"));
        pool->setExpiryTimeout(10 * 60 * 1000);
        return pool;
    }();
    return *posters;
}

// The cycle thread kept for the next cycle. It cannot end while it is here: only EndKept, which
// takes it out, ends it.
QMutex g_keptLock;
TSyncThread* g_kept = nullptr;

// The TSyncHold objects alive: no cycle starts while there is one.
std::atomic<int> g_holds{0};

// Waits for sem, processing events on the main thread: a cycle that ends may hand work to it.
void AcquireProcessingEvents(QSemaphore& sem)
{
    if (!qApp || QThread::currentThread() != qApp->thread()) {
        sem.acquire();
        return;
    }
    while (!sem.tryAcquire(1, 5)) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

QMutex g_reloadLock;
std::function<void()> g_reloadApp;

}  // namespace

// ---- Main-thread parts ---------------------------------------------------------------------

void ShowSyncStarted(TAppPanel* panel)
{
    Pelmora::SyncInfo = QStringLiteral("Synchronizing... (started at ") + Now() + QLatin1Char(')');
    if (panel) panel->Notify(ntUpdate, QString(), panel->ActiveScreen);
}

void ShowSyncDone(TAppPanel* panel)
{
    Pelmora::SyncInfo = QStringLiteral("Synced at ") + Now();
    if (panel) panel->Notify(ntUpdate, QString(), panel->ActiveScreen);
}

void EndLeftTransaction()
{
    try {
        if (!RollbackForegroundTransaction()) return;
        LogError(QStringLiteral("Transaction left open by the app ") + Pelmora::AppName,
                 QStringLiteral("Its uncommitted changes were rolled back."));
    } catch (const std::exception& e) {
        LogError(QStringLiteral("Transaction left open by the app ") + Pelmora::AppName, QString::fromUtf8(e.what()));
    }
}

bool AbortSyncAndWait(int timeoutMs)
{
    EndLeftTransaction();
    Pelmora::SyncAbort = true;
    QElapsedTimer timer;
    timer.start();
    while (Pelmora::SyncRunning) {
        if (timeoutMs >= 0 && timer.elapsed() >= timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
        QThread::msleep(5);
    }
    return true;
}

TSyncHold::TSyncHold()
{
    if (qobject_cast<TSyncThread*>(QThread::currentThread())) return;
    const bool onMain = qApp && QThread::currentThread() == qApp->thread();
    if (onMain) EndLeftTransaction();
    // Counted before the look at SyncRunning: a Start that sets it after this look sees the
    // hold and starts nothing.
    ++g_holds;
    FHeld = true;
    while (Pelmora::SyncRunning) {
        if (!Pelmora::SyncAbort.exchange(true)) FAborted = true;
        // A cycle's hand-overs to the main thread must go through while it ends.
        if (onMain) QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
        QThread::msleep(5);
    }
}

TSyncHold::~TSyncHold()
{
    if (!FHeld) return;
    // The abort was for the cycle that has ended; the background runs after this go on.
    if (FAborted) Pelmora::SyncAbort = false;
    --g_holds;
}

TLocalFileClosed::TLocalFileClosed(bool lockUntilReopen, const std::function<void()>& beforeClose)
{
    // A transaction the app left open on the main connection would keep the file from closing.
    RunOnMainThreadAndWait([] { EndLeftTransaction(); });
    // One turn for the whole work, taken once the synchronisation has stopped (its clean-up may
    // wait for the file): the transactions queued before it end first, the ones after it wait
    // behind it. When this wait fails, nothing has been changed.
    FLock = std::make_unique<TDbLocker>();
    TSyncThread::EndKept();
    // The file goes as a whole (copied, handed over, sent): what was confirmed is finished in it.
    DoKeptWork();
    if (beforeClose) beforeClose();
    CloseLocalConnections();
    FClosed = true;
    // Closed, the file fails other threads' statements at once instead of keeping them waiting.
    if (!lockUntilReopen) FLock.reset();
}

TLocalFileClosed::~TLocalFileClosed()
{
    try {
        Reopen();
    } catch (const std::exception& e) {
        LogError(QStringLiteral("Cannot open the local database"), QString::fromUtf8(e.what()));
    } catch (...) {
        LogError(QStringLiteral("Cannot open the local database"), QStringLiteral("Unknown error"));
    }
}

void TLocalFileClosed::Reopen()
{
    if (!FClosed) return;
    FClosed = false;
    const auto unlock = qScopeGuard([this] { FLock.reset(); });
    ReopenLocalConnections();
    // Work confirmed while the file was closed is done now it is open again; what cannot have
    // the file yet stays kept for its next reader.
    try {
        DoKeptWork();
    } catch (const std::exception& e) {
        qWarning("Kept work left for later: %s", e.what());
    }
}

// ---- TSyncThread ---------------------------------------------------------------------------

TSyncThread::TSyncThread(TAppPanel* panel) : FAppPanel(panel), FPanelGuard(panel)
{
    Pelmora::SyncAbort = false;
}

bool TSyncThread::Start(TAppPanel* panel)
{
    // An app that has been left synchronises nothing more.
    if (!panel || panel->IsUnloaded()) return false;
    bool expected = false;
    if (!Pelmora::SyncRunning.compare_exchange_strong(expected, true)) return false;
    // Looked at after SyncRunning is set: a hold counted before waits for this to clear it.
    if (g_holds > 0) {
        Pelmora::SyncRunning = false;
        return false;
    }
    bool kept;
    {
        QMutexLocker l(&g_keptLock);
        kept = g_kept && g_kept->FAppPanel == panel && g_kept->FPanelGuard;
    }
    if (!kept) {
        // Another panel's thread is idle: no cycle runs.
        EndKept();
        auto* thread = new TSyncThread(panel);
        QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        SetKeptConnectionRelease([] { EndKept(); });
        thread->start();
        QMutexLocker l(&g_keptLock);
        g_kept = thread;
    }
    Pelmora::SyncAbort = false;
    // The thread stays alive while it is kept.
    QMutexLocker l(&g_keptLock);
    if (!g_kept) {
        Pelmora::SyncRunning = false;
        return false;
    }
    g_kept->FState->inCycle = true;
    panel->AddThread(g_kept);
    g_kept->FState->wake.release();
    return true;
}

void TSyncThread::EndKept(TAppPanel* panel)
{
    TSyncThread* thread = nullptr;
    std::shared_ptr<TState> state;
    {
        QMutexLocker l(&g_keptLock);
        if (!g_kept || (panel && g_kept->FAppPanel != panel)) return;
        thread = std::exchange(g_kept, nullptr);
        state = thread->FState;
    }
    const bool itself = thread == QThread::currentThread();
    // A cycle under way stops at its next step; on itself (its sync screen exchanging the
    // file) it ends after the cycle.
    if (!itself && state->inCycle) Pelmora::SyncAbort = true;
    // From here on the thread may end and free itself: only the shared state is touched.
    state->end = true;
    state->wake.release();
    if (!itself) AcquireProcessingEvents(state->ended);
}

void TSyncThread::run()
{
    // Held here: the object may be freed as soon as ended is released.
    const std::shared_ptr<TState> state = FState;
    // A wait for the local file ends when the cycle is asked to stop.
    const TDbLockAbort abort(&Pelmora::SyncAbort);
    for (;;) {
        state->wake.acquire();
        // A cycle asked for is run even when the end was asked for too: SyncRunning is set.
        if (state->inCycle) RunCycle();
        if (state->end) break;
    }
    CloseThreadLocalConnection();
    state->ended.release();
}

void TSyncThread::RunCycle()
{
    try {
        Pelmora::BackgroundCallStack.clear();
        FStep = QStringLiteral("Check can execute");
        Cycle();
    } catch (const EDbLockBusy& e) {
        // A cycle asked to stop while it waited for the file ends as at its next step.
        if (!Pelmora::SyncAbort) LogError(QStringLiteral("Error in sync at ") + FStep, ExceptionText(e), true);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("Error in sync at ") + FStep, ExceptionText(e), true);
    } catch (...) {
        LogError(QStringLiteral("Error in sync at ") + FStep, QStringLiteral("Unknown error"), true);
    }
    // The local connection stays open for the next cycle, but not one that a statement still
    // reads through or a transaction holds: that would keep a lock on the file between cycles.
    // A server database connection of the sync screen closes as each cycle's did.
    CloseThreadLocalConnectionIfBusy();
    CloseThreadDirectConnection();
    // Nothing may touch the panel once SyncRunning is false: a waiting logout frees it.
    QPointer<TAppPanel> panel = FPanelGuard;
    if (panel) panel->RemoveThread(this);
    FState->inCycle = false;
    Pelmora::SyncRunning = false;
    // Told without waiting: the main thread may be closing. The panel is looked at there.
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app,
            [panel] {
                try {
                    ShowSyncDone(panel.data());
                } catch (...) {
                    // A screen update that fails must not end the program.
                }
            },
            Qt::QueuedConnection);
}

void TSyncThread::Cycle()
{
    if (!FPanelGuard) return;
    // A logout or close must not wait for a ping to an unreachable server. The ping goes over
    // a connection kept from the cycle before, as the receive's requests do, and travels while
    // this thread opens its connection to the local file when no cycle before left it open.
    auto ping = std::make_shared<std::packaged_task<bool()>>([] {
        THttpSession http(KeptConnections());
        return PingServer(&Pelmora::SyncAbort, &http);
    });
    std::future<bool> pinged = ping->get_future();
    RequestThreads().start([ping] { (*ping)(); });
    try {
        TDbLocker l;
        LocalConnection(true);
    } catch (const EDbLockBusy&) {
        // The file stays busy past the wait's bound: this cycle ends, the next one sends.
        pinged.wait();
        throw;
    } catch (const EDatabaseError&) {
        // The first statement on the file meets the same failure and reports it.
    }
    if (!pinged.get()) return;

    for (;;) {
        const int turn = FAppPanel->CanExecuteThread(this);
        if (turn < 0) return;
        if (turn == 0) break;
        if (Pelmora::SyncAbort) return;
        QThread::msleep(100);
    }

    // A send that the server confirmed while the file was busy is finished before anything is
    // read to be sent.
    DoKeptWork();

    HandOverStarted();

    const QString screen = Pelmora::SyncScreen;
    if (!screen.isEmpty() && screen != QLatin1String("(None)")) {
        FStep = QStringLiteral("Sync screen");
        if (!RunSyncScreen()) return;
    }

    QList<const TPelTable*> tables;
    for (const auto& t : FAppPanel->FTables)
        if (t->TableType == ttServer && t->Offline) tables << t.get();

    for (const TPelTable* t : tables) {
        if (Pelmora::SyncAbort) return;
        FStep = QStringLiteral("Send changes for ") + t->CdsId;
        SyncTableToServer(*t);
    }
    for (const TPelTable* t : tables) {
        if (Pelmora::SyncAbort) return;
        FStep = QStringLiteral("Receive changes for ") + t->CdsId;
        SyncTableFromServer(*t);
    }
    SendCapturedFiles();
}

void TSyncThread::HandOverStarted()
{
    QPointer<TAppPanel> panel = FAppPanel;
    HandOver([panel] { ShowSyncStarted(panel.data()); });
}

bool TSyncThread::RunSyncScreen()
{
    TAppPanel* panel = FAppPanel;
    const int start = panel->FindActionIndex(Pelmora::SyncScreen);
    if (start < 0) return true;
    panel->BackgroundActionPointer = start + 1;
    while (panel->BackgroundActionPointer >= 0 && panel->BackgroundActionPointer < panel->FActions.size()) {
        IAction* action = panel->FActions.at(panel->BackgroundActionPointer);
        FStep = QStringLiteral("Sync action ") + action->GetName();
        if (Pelmora::SyncAbort) return false;
        if (action->IsControl()) {
            ++panel->BackgroundActionPointer;
            continue;
        }
        const TFlowAction result = action->Execute(true);
        Pelmora::BackgroundCallStack.push(action);
        switch (result) {
        case faStop:
            return true;
        case faNext:
            ++panel->BackgroundActionPointer;
            break;
        case faContinue:
            break;
        case faWait:
            throw std::runtime_error("Wait not alowed in background.");
        }
    }
    return true;
}

void TSyncThread::SyncTableToServer(const TPelTable& table)
{
    if (NothingToSend(table.CdsId)) return;
    TSyncSendRequest request(table.CdsId);
    if (request.Empty()) return;

    const ordered_json reply = HttpPostJson(Pelmora::CdsApiServer, request.Body());
    const QString error = GetResponseError(reply);
    if (!error.isEmpty()) throw std::runtime_error(error.toStdString());

    // Confirmed by the server: clear exactly what was sent.
    request.RemoveSent();
}

void TSyncThread::SyncTableFromServer(const TPelTable& table)
{
    const QString ident = TableIdent(table.CdsId);

    // The server's columns of the definition, each once.
    QStringList fields;
    for (const auto& f : table.Fields) {
        const QString id = f->CdsId;
        if (id.isEmpty() || id.compare(QLatin1String("ItemNom"), Qt::CaseInsensitive) == 0 ||
            id.compare(QLatin1String("last_changed"), Qt::CaseInsensitive) == 0)
            continue;
        bool seen = false;
        for (const QString& other : fields) seen = seen || other.compare(id, Qt::CaseInsensitive) == 0;
        if (!seen) fields << id;
    }
    QStringList columns{QStringLiteral("ItemNom"), QStringLiteral("last_changed")};
    QStringList marks{QStringLiteral("?"), QStringLiteral("?")};
    for (const QString& f : fields) {
        columns << TableIdent(f);
        marks << QStringLiteral("?");
    }
    const QString insertSql = QStringLiteral("INSERT OR REPLACE INTO ") + ident + QStringLiteral(" (") +
                              columns.join(QLatin1Char(',')) + QStringLiteral(") VALUES (") +
                              marks.join(QLatin1Char(',')) + QStringLiteral(")");
    const QString deleteSql = QStringLiteral("DELETE FROM ") + ident +
                              QStringLiteral(" WHERE ItemNom = ? AND COALESCE(cds_add, '') <> '1' AND "
                                             "COALESCE(cds_update, '') <> '1'");

    std::optional<TSyncPosition> standing;
    {
        TDbLocker l;
        standing.emplace(LocalConnection(true), table.CdsId);
    }

    // Prepared once for all batches; values are bound straight from the reply's texts.
    std::optional<TSqliteStatement> insert, del;
    // A row added or changed on the device and not yet sent is never replaced by the server's:
    // a changed one stays, an added one moves to a free number.
    std::optional<TUnsentRows> unsent;
    // Rows this device sent as added and then changed or deleted: the server's copy of each,
    // known by the values sent, takes the user's change or is deleted.
    std::optional<TSentAdditions> sent;
    std::vector<std::string> members{"id", "last_changed"};
    for (const QString& f : fields) members.push_back(f.toStdString());
    TSyncReply reply(members);
    // All batches go over one connection while the server keeps it open, and so does the next
    // receive. Its requests only read, so one sent again over a connection found closed does
    // no harm.
    THttpSession http(KeptConnections());
    const auto bind = [](TSqliteStatement& statement, int index, std::optional<std::string_view> text) {
        if (text) statement.BindText(index, *text);
        else statement.BindNull(index);
    };

    QString lastChanged = QStringLiteral("2000-01-01");
    qlonglong maxId = 0;
    std::optional<QString> fromStart;
    std::optional<QPair<QString, qlonglong>> previous;

    // Reads where the table stands (the newest change and the highest id at that time); false
    // when it stands where it stood at the last request.
    const auto advanced = [&] {
        if (const auto newest = standing->Read()) {
            if (!fromStart) fromStart = QStringLiteral("0");
            lastChanged = newest->lastChanged;
            maxId = newest->maxId;
        } else if (!fromStart) {
            fromStart = QStringLiteral("1");
        }
        const QPair<QString, qlonglong> position(lastChanged, maxId);
        if (previous && *previous == position) return false;
        previous = position;
        return true;
    };
    const auto request = [&] {
        ordered_json request = DataServerRequest(QStringLiteral("SyncFromServer"));
        request["table"] = table.CdsId.toStdString();
        request["last_changed"] = lastChanged.toStdString();
        request["max_id"] = static_cast<long long>(maxId);
        request["from_start"] = fromStart->toStdString();
        return QByteArray::fromStdString(request.dump());
    };

    // Posts a request and reads its reply, whose values are read where they stand in its bytes:
    // the bytes returned must be kept while they are used. A batch has its number of rows
    // whatever they hold, so it is bounded by the device's memory rather than a fixed size.
    const auto fetch = [&http, &reply, maxReply = ReceiveReplyLimit()](const QString& server, const QByteArray& bytes) {
        QByteArray body = HttpPostBytes(server, bytes, http, maxReply);
        reply.Read(body);
        return body;
    };

    // The next batch is asked for and its reply read on a kept thread while one commits; that
    // work ends before the session and the reader go, also when the receive ends by an error.
    std::future<QByteArray> next;
    const auto waitForNext = qScopeGuard([&next] {
        if (next.valid()) next.wait();
    });

    if (Pelmora::SyncAbort) return;
    advanced();
    QByteArray body = fetch(Pelmora::CdsApiServer, request());
    for (;;) {
        const bool fullBatch = reply.LineCount() >= BatchSize;
        if (reply.LineCount() == 0 && reply.Deleted().empty()) return;

        // Holds SQLite's write lock, and so dbLock, until its commit: other writers wait for the
        // batch instead of meeting it in SQLite's busy handler. Inside it no statement is busy.
        TBackgroundTransaction transaction;
        if (reply.LineCount() > 0) {
            if (!insert) {
                unsent.emplace(LocalConnection(true), table.CdsId, fields);
                sent.emplace(LocalConnection(true), table.CdsId, fields);
                insert.emplace(LocalConnection(true), insertSql);
            }
            unsent->StartBatch(fullBatch);
            std::optional<long long> highest;
            for (size_t line = 0; line < reply.LineCount(); ++line) {
                const std::string_view id = *reply.Value(line, 0);
                const TSentAdditions::TFate fate =
                    sent->Empty() ? TSentAdditions::sfNone
                                  : sent->Take(id, [&](size_t field) { return reply.Value(line, field + 2); });
                if (fate == TSentAdditions::sfDeleted) continue;
                const TUnsentRows::THolder holder = unsent->Holder(id);
                if (holder == TUnsentRows::uhChanged) continue;
                if (holder == TUnsentRows::uhAdded) {
                    if (!highest) highest = reply.HighestId();
                    unsent->MoveAside(id, *highest);
                }
                for (size_t m = 0; m < members.size(); ++m) bind(*insert, int(m) + 1, reply.Value(line, m));
                insert->Step();
                if (fate == TSentAdditions::sfChanged) {
                    sent->CarryChange(id);
                    unsent->MarksWritten();
                }
            }
            standing->Added(qlonglong(reply.LineCount()));
        }
        if (!reply.Deleted().empty()) {
            if (!del) del.emplace(LocalConnection(true), deleteSql);
            for (const std::string& id : reply.Deleted()) {
                del->BindText(1, id);
                del->Step();
            }
        }
        if (!fullBatch || Pelmora::SyncAbort) {
            transaction.Commit();
            return;
        }
        // The next batch is asked for while this one commits: the position is read inside the
        // transaction, as the commit leaves it, and the server's answer travels and is read
        // meanwhile.
        if (!advanced()) {
            transaction.Commit();
            // A full batch that moved nothing forward would be asked for again and again.
            throw std::runtime_error(
                ("The server sent " + QString::number(BatchSize) +
                 " rows without newer changes; receiving stopped at last_changed " + lastChanged + ", id " +
                 QString::number(maxId) + ".")
                    .toStdString());
        }
        body = QByteArray();  // its memory takes the next reply
        auto post = std::make_shared<std::packaged_task<QByteArray()>>(
            [&fetch, server = Pelmora::CdsApiServer.get(), bytes = request()] { return fetch(server, bytes); });
        next = post->get_future();
        RequestThreads().start([post] { (*post)(); });
        transaction.Commit();
        body = next.get();
    }
}

void TSyncThread::SendCapturedFiles()
{
    const QString folder = GetAppDataPath(QStringLiteral("Capture"));
    const QStringList files = QDir(folder).entryList(QDir::Files, QDir::Name);
    for (const QString& name : files) {
        if (Pelmora::SyncAbort) return;
        FStep = QStringLiteral("Send ") + name;
        const QString path = folder + name;
        const QFileInfo before(path);
        if (!before.exists()) continue;

        ordered_json request = DataServerRequest(QStringLiteral("SendImg"));
        request["filename"] = name.toStdString();
        request["data"] = FileToBase64(path).toStdString();

        const ordered_json reply = PostToDataServer(request);
        auto error = reply.find("error");
        if (error == reply.end()) throw std::runtime_error("The reply has no \"error\" member.");
        if (!JsonValueText(*error).isEmpty()) continue;
        // A picture still being written while it was sent goes again next time.
        const QFileInfo after(path);
        if (after.size() == before.size() && after.lastModified() == before.lastModified()) QFile::remove(path);
    }
}

// ---- Check-in and version check ------------------------------------------------------------

void TCheckInThread::Start()
{
    if (!WorkerShutdown().Enter()) return;
    auto* thread = new TCheckInThread;
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

void TCheckInThread::run()
{
    try {
        HttpPostText(GetAppServerUrl(), QString::fromStdString(DeviceReportRequest(QStringLiteral("checkin")).dump()),
                     WorkerShutdown().Cancel());
    } catch (...) {
        // Only a notice to the app server: its answer does not matter.
    }
    WorkerShutdown().Leave();
}

void TCheckAppThread::Start()
{
    // Its answer is dropped at exit; its request must not outlive the program's globals.
    if (!WorkerShutdown().Enter()) return;
    auto* thread = new TCheckAppThread;
    thread->FApp = MainHost().ActivePanel();
    thread->FForApp = thread->FApp;
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

void TCheckAppThread::run()
{
    const auto leave = qScopeGuard([] { WorkerShutdown().Leave(); });
    try {
        ver = GetServerAppVersion(WorkerShutdown().Cancel());
        if (ver.isEmpty() || ver.startsWith(QLatin1String("Error:")) || ver == Pelmora::AppVersion.get()) return;
        if (!qApp) return;
        QMetaObject::invokeMethod(
            qApp,
            [v = ver, app = FApp, forApp = FForApp] {
                if (forApp && (!app || app->IsUnloaded())) return;
                try {
                    AskUpgradeApp(v);
                } catch (const std::exception& e) {
                    LogError(QStringLiteral("Error in app upgrade"), QString::fromUtf8(e.what()));
                } catch (...) {
                }
            },
            Qt::QueuedConnection);
    } catch (...) {
    }
}

void AskUpgradeApp(const QString& ver)
{
    if (Pelmora::AskToUpdate && !AskYesNo(QStringLiteral("Upgrade app to version ") + ver + QLatin1Char('?'))) return;
    ReloadAppThroughHandler();
}

void ReloadAppThroughHandler()
{
    std::function<void()> reload;
    {
        QMutexLocker l(&g_reloadLock);
        reload = g_reloadApp;
    }
    if (reload) reload();
}

void SetReloadAppHandler(std::function<void()> handler)
{
    QMutexLocker l(&g_reloadLock);
    g_reloadApp = std::move(handler);
}
