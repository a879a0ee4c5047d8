#pragma once

// Background synchronisation of the app's offline server tables with the data server, the
// upload of captured pictures, and the two small app-server threads (check-in at app start,
// app version check).

#include <QPointer>
#include <QSemaphore>
#include <QString>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>

class TAppPanel;
class TDbLocker;
class TPelTable;

// The thread of a panel's synchronisation cycles, with its own connection to the local file.
// It is kept from one cycle to the next, so a cycle starts without a new thread and finds its
// connection open; it ends (closing that connection on itself) when its panel is left or goes,
// when the local file is exchanged or closed, and when another panel synchronises; it frees
// itself when it has ended. The panel must stay alive while SyncRunning is set (logout and
// window close raise SyncAbort and wait for it, see AbortSyncAndWait).
class TSyncThread : public QThread {
    Q_OBJECT
public:
    // Clears SyncAbort: an abort asked for from here on belongs to this cycle.
    explicit TSyncThread(TAppPanel* panel);

    TAppPanel* const FAppPanel;

    // The starter of the sync timer and the background-sync trigger (main thread): nothing
    // while SyncRunning; otherwise sets it, registers the panel's cycle thread with the panel
    // (started when there is none) and starts a cycle on it. False when a cycle was already
    // running.
    static bool Start(TAppPanel* panel);
    // Ends the kept cycle thread of panel (of any panel when null) and waits until it has closed
    // its connection: a cycle under way is asked to stop (SyncAbort) and ends first; the main
    // thread processes events meanwhile. On the cycle thread itself it ends after its cycle.
    static void EndKept(TAppPanel* panel = nullptr);

    // The send and receive steps for one offline table (on the calling thread, whose own
    // background connection they use; the receive posts its later requests and reads their
    // replies on a helper thread while a batch commits). Throw on failure; nothing unconfirmed
    // is deleted.
    void SyncTableToServer(const TPelTable& table);
    void SyncTableFromServer(const TPelTable& table);

    // The current step's text, for the error log.
    QString Step() const { return FStep; }

protected:
    void run() override;

private:
    // One cycle, from its start to telling the panel that it ended.
    void RunCycle();
    void Cycle();
    // False when an abort ended the background run (no table or file step follows).
    bool RunSyncScreen();
    void SendCapturedFiles();
    void HandOverStarted();

    QString FStep;
    QPointer<TAppPanel> FPanelGuard;
    // Shared with whoever ends the thread, which may free itself as soon as it has ended.
    struct TState {
        // A cycle to run (released by Start) or the end (end set).
        QSemaphore wake;
        std::atomic<bool> end{false};
        std::atomic<bool> inCycle{false};
        // Released once the thread has closed its connection and will touch nothing more.
        QSemaphore ended;
    };
    const std::shared_ptr<TState> FState = std::make_shared<TState>();
};

// SyncInfo and a screen update: at the start and the end of a cycle (main thread).
void ShowSyncStarted(TAppPanel* panel);
void ShowSyncDone(TAppPanel* panel);

// Raises SyncAbort and waits while a cycle runs, processing events meanwhile so that the
// cycle's hand-overs to the main thread go through. False when timeoutMs (when >= 0) passed
// first.
bool AbortSyncAndWait(int timeoutMs = -1);

// On the main thread: a transaction that the app's SQL left open on the main connection is
// rolled back and logged with the app's name, so that it holds the local file no longer. Runs
// first wherever the synchronisation is stopped and waited for (AbortSyncAndWait, TSyncHold,
// TLocalFileClosed, leaving the app): logout, window close, reload, backup, USB hand-over,
// exchange.
void EndLeftTransaction();

// Keeps the background synchronisation stopped while it lives, for work that replaces the
// local file under a running cycle's feet: a running cycle is asked to stop (SyncAbort) and
// waited for, and no cycle starts until the hold ends. Holds may overlap. On the
// synchronisation thread itself (its sync screen) it holds nothing: that cycle has no table
// step under way.
class TSyncHold {
public:
    TSyncHold();
    ~TSyncHold();
    TSyncHold(const TSyncHold&) = delete;
    TSyncHold& operator=(const TSyncHold&) = delete;

private:
    bool FHeld = false;
    bool FAborted = false;
};

// The one way to close, copy or replace the local file (backup, USB hand-over, exchange of the
// whole database): the synchronisation is stopped and waited for and starts no cycle while this
// lives; then dbLock is taken, once, and kept from here on: the kept cycle thread ends with its
// connection, beforeClose runs (what must be written before the file goes), and every
// connection of the file closes (other threads' at their next use, which fails until the
// reopen). The file opens again at Reopen, or when this goes; the reopen waits for no turn.
// Closes may overlap: the file opens again at the last reopen.
// Throws when the one wait for dbLock fails (EDbLockBusy) or beforeClose fails: nothing was
// closed then, and every connection stays as it was.
// With lockUntilReopen dbLock is kept to the reopen, so other threads' statements wait instead
// of failing; only for work that ends before control returns to the event loop. Without it
// dbLock goes once the file is closed.
class TLocalFileClosed {
public:
    explicit TLocalFileClosed(bool lockUntilReopen = true, const std::function<void()>& beforeClose = {});
    // Reopens when Reopen was not called; a failure is logged.
    ~TLocalFileClosed();
    TLocalFileClosed(const TLocalFileClosed&) = delete;
    TLocalFileClosed& operator=(const TLocalFileClosed&) = delete;

    // Opens the file again on its present content. Throws EDatabaseError.
    void Reopen();

private:
    TSyncHold FHold;
    std::unique_ptr<TDbLocker> FLock;
    bool FClosed = false;
};

// Tells the app server that this device started an app; the reply and any failure are
// ignored. Frees itself when done.
class TCheckInThread : public QThread {
    Q_OBJECT
public:
    static void Start();

protected:
    void run() override;
};

// Asks the app server for the app's current version and offers the upgrade (main thread).
class TCheckAppThread : public QThread {
    Q_OBJECT
public:
    QString ver;

    // Checks for the app now shown; its answer is dropped once that app has been left.
    static void Start();

protected:
    void run() override;

private:
    QPointer<TAppPanel> FApp;
    bool FForApp = false;
};

// The upgrade question for version ver, then the reinstall of the app (main thread).
void AskUpgradeApp(const QString& ver);
// What reinstalls the app (the main window's ReloadApp); nothing until one is set.
void SetReloadAppHandler(std::function<void()> handler);
// Reinstalls the app through that handler; nothing when none is set.
void ReloadAppThroughHandler();
