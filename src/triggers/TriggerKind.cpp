/*
 * Each retry is a fresh call scheduled by a single-shot timer tied to the owner. The timer carries
 * the panel as a QPointer and moves the predicate along, so a closed or unloaded panel ends the
 * chain.
 */
#include "triggers/TriggerKind.h"

#include <QTimer>

void JumpWhenIdle(QObject* owner, const QPointer<TAppPanel>& panel, const QString& target,
                  std::function<bool()> allowed)
{
    if (!panel || panel->IsUnloaded()) return;
    if (panel->FRunning) {
        QTimer::singleShot(100, owner, [owner, panel, target, allowed = std::move(allowed)]() mutable {
            JumpWhenIdle(owner, panel, target, std::move(allowed));
        });
        return;
    }
    if (allowed && !allowed()) return;
    panel->GotoAction(target);
    panel->Run();
}
