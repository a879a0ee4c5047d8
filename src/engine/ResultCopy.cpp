/*
 * Runs a TResultStore fill on a QThread and reports how it ended. The object and the thread's
 * lambda share one State through shared_ptr, so the state outlives whichever of them goes first.
 * The store and its row count are read under lock while the thread runs. failure, busy and stopped
 * are written by the thread and meant to be read after Finished.
 */
#include "engine/ResultCopy.h"

#include "engine/PelmoraDatabase.h"
#include "engine/ResultStore.h"
#include "engine/SqliteStatement.h"

#include <QThread>
#include <mutex>

struct TResultCopy::State {
    QString sql;
    std::atomic<bool> stop{false};
    // Set by the thread before it ends; read after it has.
    std::mutex lock;
    std::shared_ptr<TResultStore> store;
    QString failure;
    bool busy = false;
    bool stopped = false;

    void Run()
    {
        // A wait for dbLock or for the busy file ends as soon as stop is raised.
        TDbLockAbort abort(&stop);
        try {
            TPelmoraConnection& conn = LocalConnection(true);
            TDbLocker hold;
            TSqliteStatement rows(conn, sql);
            rows.StopWhen(&stop);
            {
                std::lock_guard l(lock);
                // The store is published under lock before any row is appended, so RowsRead and
                // Store see it, and its count grow, during the read.
                store = std::make_shared<TResultStore>(rows);
            }
            store->AppendAll(rows, &stop);
        } catch (const EDatabaseError& e) {
            // An error raised once stop is set is taken as the stop's own effect and is not
            // reported as a failure or as busy.
            if (!stop) {
                failure = e.message();
                busy = e.isBusyOrLocked();
            }
        } catch (const std::exception& e) {
            failure = QString::fromUtf8(e.what());
        }
        stopped = stop;
        // The connection would keep the thread's file handle until the thread's storage goes.
        CloseThreadLocalConnection();
    }
};

TResultCopy::TResultCopy(const QString& sql, QObject* parent) : QObject(parent), FState(std::make_shared<State>())
{
    FState->sql = sql;
}

TResultCopy::~TResultCopy()
{
    // Stop first, then wait: the thread must have ended before FThread is deleted.
    if (!FThread) return;
    Stop();
    FThread->wait();
    delete FThread;
}

void TResultCopy::Start()
{
    if (FThread) return;
    FThread = QThread::create([state = FState] { state->Run(); });
    connect(FThread, &QThread::finished, this, &TResultCopy::Finished);
    FThread->start();
}

void TResultCopy::Stop()
{
    FState->stop = true;
}

qint64 TResultCopy::RowsRead() const
{
    std::lock_guard l(FState->lock);
    return FState->store ? FState->store->RowCount() : 0;
}

std::shared_ptr<TResultStore> TResultCopy::Store() const
{
    std::lock_guard l(FState->lock);
    return FState->store;
}

bool TResultCopy::Stopped() const
{
    return FState->stopped;
}

QString TResultCopy::Failure() const
{
    return FState->failure;
}

bool TResultCopy::Busy() const
{
    return FState->busy;
}
