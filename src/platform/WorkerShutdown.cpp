/*
 * Makes the process's worker guard on first use and registers StopWorkers to run when the
 * application object goes away. StopWorkers sets the stop flag, then polls the count of running
 * workers every 10 ms for at most 3 seconds.
 */
#include "platform/WorkerShutdown.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

void StopWorkers()
{
    TWorkerShutdown& w = WorkerShutdown();
    w.FStop = true;
    QElapsedTimer t;
    t.start();
    while (w.FRunning > 0 && t.elapsed() < 3000) QThread::msleep(10);
}

TWorkerShutdown& WorkerShutdown()
{
    static TWorkerShutdown guard;
    static const bool registered = [] {
        qAddPostRoutine(StopWorkers);
        return true;
    }();
    (void)registered;
    return guard;
}

bool TWorkerShutdown::Enter()
{
    if (FStop) return false;
    ++FRunning;
    return true;
}
