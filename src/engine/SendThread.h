#pragma once

#include "library/PelmoraUtilsHttp.h"

#include <QList>
#include <QPointer>
#include <QThread>
#include <atomic>
#include <functional>

class TSendThread;

using TTaskEvent = std::function<void(TSendThread* sender)>;
using TRequestFinishedEvent = std::function<void(TSendThread* sender, int requestId)>;

// Runs one task on a worker thread, then its completion handler on the main thread.
// The thread frees itself after the handler ran. The task's answer and error travel
// with the thread, so two requests at once never overwrite each other's reply.
class TSendThread : public QThread {
    Q_OBJECT
public:
    TSendThread(TTaskEvent onExecute, TRequestFinishedEvent onCompleted, int requestId, bool showProgress);

    QString FAnswer;       // left by the task for its handler
    QString FError;        // message of the exception that ended the task; empty on success
    const bool FShowProgress;
    const int FRequestId;
    // Raised when the app that started the task is left: the task ends at its next step, and
    // a request it hands the flag to ends at once.
    std::atomic<bool> FCancel{false};

protected:
    void run() override;

private:
    TTaskEvent FOnExecute;
    TRequestFinishedEvent FOnCompleted;
};

// The launcher behind TMainForm.ExecuteTask: shows the progress overlay (or, with
// "DisableProgress", disables the active panel instead), starts the thread, and after the
// handler ran enables again what it disabled and restores the cursor.
class TBackgroundTasks {
public:
    struct Host {
        QWidget* form = nullptr;                       // where the overlay goes
        std::function<QWidget*()> activePanel;         // the panel now shown, may be null
        bool disableProgressDialog = false;            // settings key "DisableProgress"
    };

    static Host& host();

    // Main thread only: the overlay, the cursor and the handler belong to it. Called from another
    // thread (a background run), it starts nothing, logs the refusal and answers false; the
    // handler is never called then.
    static bool ExecuteTask(const QString& caption, TTaskEvent task, TRequestFinishedEvent onCompleted,
                            int requestId, bool showProgress);
    static void StartBackgroundRequest(const QString& caption, TTaskEvent task,
                                       TRequestFinishedEvent onCompleted, int requestId, bool showProgress);
    // Number of tasks started and not yet completed.
    static int running();
    // Leaving an app: raises the stop flag of every task started while one of these panels
    // was shown (or whose panel is gone already) and waits, processing events, until each has
    // ended and its completion handler ran or was dropped.
    static void CancelAndWait(const QList<QWidget*>& owners);
};

// POSTs Body to Url (connection time-out 3000 ms, response time-out RequestTimeout) with
// HttpRepeat + 1 attempts; a network failure, and a reply longer than maxReply bytes, becomes
// {"error": "Check your internet.\r\n" + message}. Blocking; meant for worker threads.
QString HttpTask(const QString& url, const QString& body, qint64 maxReply = Pelmora::MaxReply);
