#pragma once

#include "engine/DatabaseError.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

// The local file's locks and their order.
// Two locks guard the local file: dbLock, the process's own, and SQLite's locks on the file (a
// read lock while a statement reads; the write lock from a transaction's first write, or from
// BEGIN IMMEDIATE, to its end). They are always taken in that order, dbLock first:
// - A statement on the local file runs under dbLock (TPelmoraQuery takes it; a TSqliteStatement
//   or a statement on the Qt handle runs under the caller's). Rows of a read that is under way may
//   be fetched without it.
// - A connection in a transaction holds dbLock from its BEGIN to its COMMIT or ROLLBACK: the
//   connection takes it and lets it go itself (StartTransaction, Commit, Rollback, Close), also
//   for a BEGIN or COMMIT that an author's SQL runs (TPelmoraQuery, or FollowTransaction after a
//   statement on the handle). So whoever holds SQLite's write lock holds dbLock for the whole of
//   it, and a thread that waits in SQLite's busy handler under dbLock never waits for a writer of
//   this process: it can only meet another connection's read, which ends without dbLock.
// - Every thread may take dbLock: the main thread (saves, the table browser's console, the
//   import), background runs, the synchronisation (its send's clean-up, its receive one batch at
//   a time), the exchange of the file, the table browser's reading of a long result (on a thread
//   of its own, for the whole of its one pass: see ResultCopy.h). Turns are served in order of arrival, so a wait lasts
//   about the transactions queued before it.
// - No wait is endless. A wait for dbLock lasts at most DbLockWait (5 s; the window waits no
//   longer), and ends at once when the waiting thread's abort flag is raised (the
//   synchronisation's SyncAbort, a task's cancel flag; see TDbLockAbort). It then fails with
//   EDbLockBusy, SQLite's busy code, which each road already handles: a sync cycle ends and its
//   rows go in the next one, a background run's statement fails with a logged error, a save on
//   the main thread fails with a message and keeps the user's values. A lock timed out is not
//   tried again (WithLockRetry). SQLite's own busy handler waits at most 300 ms and also gives up
//   on the abort flag.
// - Which waits may give up, and which work must finish. A wait before work that changes
//   nothing yet may give up as above: a save, a background run's statement, a sync cycle's
//   collecting and its receive, the table browser's reading of a result (started again once
//   the file is free),
//   work that closes the file (it then fails whole). Work the other side has confirmed must
//   finish: the clean-up after a send a server accepted (and an error's row) is kept beside
//   the file when it cannot have it at once, and done first by whatever next reads the unsent
//   rows (DueWork.h); once kept, its wait ends at the abort flag as any other, and only work
//   that could not be kept waits past the flag, still within the bound.
// - A transaction that an app's SQL leaves open on the main connection holds dbLock until the
//   app ends it. Leaving the app (logout, reload), closing the window, the backup, the USB
//   hand-over and the exchange of the file roll it back first (EndLeftTransaction, logged with
//   the app's name) and only then stop and wait for the synchronisation.
// - The main thread gives way to a thread that holds the file: a thread that hands work to the
//   main thread while it holds dbLock says so (TMainThreadWait), and a wait of the main thread
//   for dbLock then fails at once, so the hand-over runs. A thread that holds dbLock waits for
//   no other thread except through such a hand-over (no network, no wait for a worker), apart
//   from the exchange of the file that keeps it on purpose (TLocalFileClosed); and a thread that
//   keeps a read under way waits for no dbLock before that read is finished (a writer's commit
//   waits for the read).
// - Closing the file (CloseLocalConnections, TLocalFileClosed) takes dbLock: a transaction that
//   another thread has under way ends first, or the close fails busy. Work that closes or
//   replaces the file (the backup, the USB hand-over, the exchange) waits for dbLock once, after
//   the synchronisation has stopped, and keeps it through what it writes before the close and
//   the close itself (the backup and the exchange also to the reopen): one turn in the queue,
//   not one per statement. When that wait fails nothing has changed and the work fails whole.
//   Opening the file again waits for no turn, so it cannot fail busy and leave the file closed.

// The wait for dbLock ran out, or the waiting thread was asked to stop: SQLite's busy code.
class EDbLockBusy : public EDatabaseError {
public:
    EDbLockBusy();
};

class TMainThreadWait;

namespace Pelmora {

// dbLock's kind: recursive, first come first served, every wait bounded (see above).
class TDbLock {
public:
    TDbLock() = default;
    TDbLock(const TDbLock&) = delete;
    TDbLock& operator=(const TDbLock&) = delete;

    // Waits for the turn; throws EDbLockBusy when the wait runs out, the thread's abort flag is
    // raised, or (on the main thread) the holder waits for the main thread.
    void lock();
    // Takes the lock only when that needs no wait.
    bool try_lock();
    bool tryLock() { return try_lock(); }
    void unlock();
    bool HeldByCurrentThread() const;

private:
    friend class ::TMainThreadWait;
    // Marks (or clears) that the holder waits for the main thread.
    bool SetHolderWaitsForMain(bool waits);

    mutable std::mutex FMutex;
    std::condition_variable FTurn;
    std::thread::id FOwner;
    int FDepth = 0;
    bool FHolderWaitsForMain = false;
    // The waiting threads' tickets, in order of arrival.
    std::deque<quint64> FQueue;
    quint64 FNextTicket = 0;
};

inline TDbLock dbLock;

}  // namespace Pelmora

// The longest wait for dbLock, in ms (5000; tests shorten it).
void SetDbLockWait(int ms);
int DbLockWait();

// While it lives, the calling thread's waits for dbLock (and in SQLite's busy handler) end as
// soon as flag is raised. Scopes nest; the innermost flag counts.
class TDbLockAbort {
public:
    explicit TDbLockAbort(const std::atomic<bool>* flag);
    ~TDbLockAbort();
    TDbLockAbort(const TDbLockAbort&) = delete;
    TDbLockAbort& operator=(const TDbLockAbort&) = delete;

private:
    const std::atomic<bool>* FPrevious;
};
// True when the calling thread's abort flag is raised.
bool DbLockAborted();

// dbLock held for a scope. Throws EDbLockBusy as TDbLock::lock.
class TDbLocker {
public:
    explicit TDbLocker(Pelmora::TDbLock& lock = Pelmora::dbLock) : FLock(&lock) { lock.lock(); }
    ~TDbLocker() { unlock(); }
    TDbLocker(const TDbLocker&) = delete;
    TDbLocker& operator=(const TDbLocker&) = delete;
    void unlock()
    {
        if (FLock) std::exchange(FLock, nullptr)->unlock();
    }

private:
    Pelmora::TDbLock* FLock;
};

// Around a wait for the main thread (a hand-over): when the calling thread holds dbLock, the
// main thread's waits for it fail at once meanwhile, so the main thread is free to take the
// hand-over.
class TMainThreadWait {
public:
    TMainThreadWait();
    ~TMainThreadWait();
    TMainThreadWait(const TMainThreadWait&) = delete;
    TMainThreadWait& operator=(const TMainThreadWait&) = delete;

private:
    bool FMarked = false;
};

