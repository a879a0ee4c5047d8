#include "triggers/TriggerStartBackgroundSync.h"

#include "engine/SyncThread.h"

TFlowAction TTriggerStartBackgroundSync::Activate(bool)
{
    // The cycle belongs to the main app, also when a sub-app asks for it.
    TAppPanel* main = AppPanel;
    while (main && main->PreviousPanel) main = main->PreviousPanel;
    if (!main) return faContinue;
    const QPointer<TAppPanel> target(main);
    RunOnMainThreadAndWait([target] {
        if (target) TSyncThread::Start(target);
    });
    return faContinue;
}

void RegisterTriggerStartBackgroundSync()
{
    RegisterTriggerKind<TTriggerStartBackgroundSync>(QStringLiteral("Start background sync"));
}
