/*
 * Runs the actions after a named one on a worker thread, the way a background run steps through
 * them. The thread moves BackgroundActionPointer through FActions and skips control actions. It
 * stops on faStop, when the pointer leaves the list, or on an exception, whose text becomes the
 * result. The calling thread pumps Qt events every 5 ms while it waits, so work handed to it by
 * the worker can finish.
 */
#include "support/BackgroundRun.h"

#include "engine/PelmoraClasses.h"

#include <QCoreApplication>
#include <QThread>
#include <memory>
#include <stdexcept>

QString RunInBackground(TAppPanel& panel, const QString& from, QStringList* visited)
{
    QString failure;
    TAppPanel* p = &panel;
    std::unique_ptr<QThread> worker(QThread::create([p, from, &failure, visited] {
        try {
            // The run starts at the action right after `from`.
            p->BackgroundActionPointer = p->FindActionIndex(from) + 1;
            // A run that keeps going this long is stuck on one action.
            for (int steps = 0; p->BackgroundActionPointer >= 0 && p->BackgroundActionPointer < p->FActions.size();
                 ++steps) {
                // The count includes skipped control actions, so any run longer than 10000 steps
                // ends as a failure.
                if (steps > 10000) throw std::runtime_error("background run does not end");
                IAction* a = p->FActions.at(p->BackgroundActionPointer);
                // Control actions are stepped over without being executed or listed in `visited`.
                if (a->IsControl()) {
                    ++p->BackgroundActionPointer;
                    continue;
                }
                if (visited) *visited << a->GetName();
                const TFlowAction result = a->Execute(true);
                if (result == faStop) return;
                // On any other result the pointer is not moved here. The next step takes whatever
                // BackgroundActionPointer holds after Execute.
                if (result == faNext) ++p->BackgroundActionPointer;
                if (result == faWait) throw std::runtime_error("Wait not alowed in background.");
            }
        } catch (const std::exception& e) {
            // `failure` is written only on the worker. It is read only after wait() has reported
            // that the thread ended.
            failure = QString::fromUtf8(e.what());
        }
    }));
    worker->start();
    while (!worker->wait(5)) QCoreApplication::processEvents();
    return failure;
}
