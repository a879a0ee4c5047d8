#include "engine/SendThread.h"

#include "engine/ErrorLog.h"
#include "engine/GuiThread.h"
#include "engine/PelmoraApplication.h"
#include "engine/ProgressOverlay.h"
#include "engine/PelmoraClasses.h"
#include "engine/PelmoraDatabase.h"
#include "library/PelmoraUtilsHttp.h"

#include <QApplication>
#include <QCursor>
#include <QMutex>
#include <atomic>
#include <exception>

namespace {
std::atomic<int> g_running{0};

// The tasks started for an app and not completed yet, with the panel shown at their start.
struct TOwnedTask {
    TSendThread* thread;
    QPointer<QWidget> owner;
};
QMutex g_ownedLock;
QList<TOwnedTask> g_owned;

void ForgetTask(TSendThread* thread)
{
    QMutexLocker l(&g_ownedLock);
    g_owned.removeIf([thread](const TOwnedTask& t) { return t.thread == thread; });
}

// The panel that started a request was unloaded (logout, reload) or freed meanwhile.
bool PanelGone(const QPointer<QWidget>& panel)
{
    if (!panel) return true;
    const auto* app = qobject_cast<const TAppPanel*>(panel.data());
    return app && app->IsUnloaded();
}
}  // namespace

TSendThread::TSendThread(TTaskEvent onExecute, TRequestFinishedEvent onCompleted, int requestId,
                         bool showProgress)
    : FShowProgress(showProgress),
      FRequestId(requestId),
      FOnExecute(std::move(onExecute)),
      FOnCompleted(std::move(onCompleted))
{
}

void TSendThread::run()
{
    // A task's wait for the local file ends when its app is left.
    const TDbLockAbort abort(&FCancel);
    try {
        if (FOnExecute) FOnExecute(this);
    } catch (const std::exception& e) {
        FError = QString::fromUtf8(e.what());
        if (FError.isEmpty()) FError = "Unknown error";
    } catch (...) {
        FError = "Unknown error";
    }
    // Handlers run on the main thread, one at a time, in the order the tasks end.
    QMetaObject::invokeMethod(
        qApp,
        [this] {
            try {
                if (FOnCompleted) FOnCompleted(this, FRequestId);
            } catch (...) {
                // A handler reports its own failures; what it left is told here, and goes no
                // further into the event loop.
                ReportUncaughtError(std::current_exception());
            }
        },
        Qt::BlockingQueuedConnection);
}

TBackgroundTasks::Host& TBackgroundTasks::host()
{
    static Host h;
    return h;
}

bool TBackgroundTasks::ExecuteTask(const QString& caption, TTaskEvent task, TRequestFinishedEvent onCompleted,
                                   int requestId, bool showProgress)
{
    if (!CheckGuiThread("A background task")) {
        LogError(QStringLiteral("Error in background task"),
                 QStringLiteral("Tasks start on the main thread only: ") + caption, true);
        return false;
    }
    if (showProgress && host().form) ProgressOverlay::ensure(host().form);
    StartBackgroundRequest(caption, std::move(task), std::move(onCompleted), requestId, showProgress);
    return true;
}

void TBackgroundTasks::StartBackgroundRequest(const QString& caption, TTaskEvent task,
                                              TRequestFinishedEvent onCompleted, int requestId,
                                              bool showProgress)
{
    QPointer<QWidget> disabledPanel;
    bool cursorSet = false;
    // A reply for an app that has been left is dropped: nothing of that app runs or shows
    // a box any more.
    QPointer<QWidget> owner = host().activePanel ? host().activePanel() : nullptr;
    const bool owned = owner;
    if (showProgress) {
        if (ProgressOverlay::present(caption, !host().disableProgressDialog) && host().disableProgressDialog) {
            if (QWidget* panel = host().activePanel ? host().activePanel() : nullptr) {
                if (panel->isEnabled()) {
                    panel->setEnabled(false);
                    disabledPanel = panel;
                }
            }
        }
    } else {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        cursorSet = true;
    }

    auto completed = [onCompleted = std::move(onCompleted), disabledPanel, cursorSet, owner, owned](TSendThread* t,
                                                                                                    int id) {
        // Give back what the launcher took before the handler decides what to show next.
        if (disabledPanel) disabledPanel->setEnabled(true);
        if (cursorSet) QApplication::restoreOverrideCursor();
        --g_running;
        // The handler may leave the app itself: it must not wait for its own task.
        if (owned) ForgetTask(t);
        if (owned && PanelGone(owner)) return;
        if (onCompleted) onCompleted(t, id);
    };
    auto* thread = new TSendThread(std::move(task), std::move(completed), requestId, showProgress);
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    ++g_running;
    if (owned) {
        QMutexLocker l(&g_ownedLock);
        g_owned.append({thread, owner});
    }
    thread->start();
}

int TBackgroundTasks::running() { return g_running; }

void TBackgroundTasks::CancelAndWait(const QList<QWidget*>& owners)
{
    const auto ofTheseOwners = [&owners](const TOwnedTask& t) { return !t.owner || owners.contains(t.owner.data()); };
    for (;;) {
        {
            QMutexLocker l(&g_ownedLock);
            bool waiting = false;
            for (const TOwnedTask& t : std::as_const(g_owned)) {
                if (!ofTheseOwners(t)) continue;
                t.thread->FCancel = true;
                waiting = true;
            }
            if (!waiting) return;
        }
        // The tasks' handlers come through the event loop.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
        QThread::msleep(5);
    }
}

QString HttpTask(const QString& url, const QString& body, qint64 maxReply)
{
    try {
        // The app server's requests here (apps, files, login) only read.
        return HttpPostRepeat(url, body, TRequestEffect::ReadsOnly, 0, nullptr, nullptr, maxReply);
    } catch (const EHttpError& e) {
        nlohmann::ordered_json reply;
        reply["error"] = ("Check your internet.\r\n" + e.message()).toStdString();
        return QString::fromStdString(reply.dump());
    }
}
