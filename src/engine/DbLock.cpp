/*
 * Implements dbLock as a recursive lock that serves waiters by ticket in order of arrival. Every
 * wait is bounded by DbLockWait, ends on the thread's abort flag, and on the main thread ends when
 * the holder marks that it waits for the main thread. The abort flag is a thread-local pointer
 * that TDbLockAbort scopes replace and restore.
 */
#include "engine/DbLock.h"

#include "engine/GuiThread.h"

#include <algorithm>
#include <chrono>

#include <sqlite3.h>

EDbLockBusy::EDbLockBusy()
    : EDatabaseError(QStringLiteral("The local database is busy with another task. Try again in a moment."),
                     QString::number(SQLITE_BUSY))
{
}

namespace {

std::atomic<int> dbLockWait{5000};
// Each thread has its own pointer, so one thread's flag never aborts another thread's wait.
thread_local const std::atomic<bool>* threadAbort = nullptr;

}  // namespace

void SetDbLockWait(int ms)
{
    dbLockWait = ms;
}

int DbLockWait()
{
    return dbLockWait;
}

TDbLockAbort::TDbLockAbort(const std::atomic<bool>* flag) : FPrevious(std::exchange(threadAbort, flag)) {}

TDbLockAbort::~TDbLockAbort()
{
    threadAbort = FPrevious;
}

bool DbLockAborted()
{
    return threadAbort && threadAbort->load();
}

namespace Pelmora {

void TDbLock::lock()
{
    const std::thread::id me = std::this_thread::get_id();
    std::unique_lock l(FMutex);
    // A re-entry only counts depth; each lock needs its own unlock.
    if (FOwner == me) {
        ++FDepth;
        return;
    }
    // The lock is taken at once only when nobody is queued, so a newcomer cannot pass a waiter.
    if (FDepth == 0 && FQueue.empty()) {
        FOwner = me;
        FDepth = 1;
        return;
    }
    const quint64 ticket = ++FNextTicket;
    FQueue.push_back(ticket);
    const bool main = OnGuiThread();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(dbLockWait.load());
    for (;;) {
        // Only the front ticket may take the lock, and only once the holder has fully released it.
        if (FDepth == 0 && FQueue.front() == ticket) {
            FQueue.pop_front();
            FOwner = me;
            FDepth = 1;
            return;
        }
        if (DbLockAborted() || (main && FHolderWaitsForMain) || std::chrono::steady_clock::now() >= deadline) {
            // The thread's own ticket is removed so the queue never holds a departed waiter.
            FQueue.erase(std::find(FQueue.begin(), FQueue.end(), ticket));
            // The next in line may be free to go now.
            l.unlock();
            FTurn.notify_all();
            throw EDbLockBusy();
        }
        // Woken by every release; the abort flag is looked at between.
        FTurn.wait_until(l, std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(20)));
    }
}

bool TDbLock::try_lock()
{
    const std::thread::id me = std::this_thread::get_id();
    std::lock_guard l(FMutex);
    if (FOwner == me) {
        ++FDepth;
        return true;
    }
    // The lock is refused while anyone is queued, keeping the order of arrival.
    if (FDepth != 0 || !FQueue.empty()) return false;
    FOwner = me;
    FDepth = 1;
    return true;
}

void TDbLock::unlock()
{
    {
        std::lock_guard l(FMutex);
        // An unlock by a thread that does not own the lock is ignored.
        if (FOwner != std::this_thread::get_id() || FDepth == 0) return;
        if (--FDepth > 0) return;
        FOwner = std::thread::id();
        // The give-way mark belongs to this holding only and is cleared at full release.
        FHolderWaitsForMain = false;
    }
    FTurn.notify_all();
}

bool TDbLock::HeldByCurrentThread() const
{
    std::lock_guard l(FMutex);
    return FOwner == std::this_thread::get_id();
}

bool TDbLock::SetHolderWaitsForMain(bool waits)
{
    {
        std::lock_guard l(FMutex);
        if (FOwner != std::this_thread::get_id()) return false;
        FHolderWaitsForMain = waits;
    }
    // Waking the waiters lets a main-thread waiter see the mark and fail at once.
    if (waits) FTurn.notify_all();
    return true;
}

}  // namespace Pelmora

TMainThreadWait::TMainThreadWait()
{
    // The mark is set only when this thread owns dbLock, so the destructor clears only a mark it
    // set.
    if (!OnGuiThread()) FMarked = Pelmora::dbLock.SetHolderWaitsForMain(true);
}

TMainThreadWait::~TMainThreadWait()
{
    if (FMarked) Pelmora::dbLock.SetHolderWaitsForMain(false);
}

