#include "triggers/TriggerCheckVersion.h"

#include "engine/SyncThread.h"
#include "engine/CheckVersion.h"

TFlowAction TTriggerCheckVersion::Activate(bool background)
{
    const QPointer<TAppPanel> panel = AppPanel;
    // A background run cannot be resumed from the main thread: only the foreground run waits.
    std::function<void()> resume;
    if (!background)
        resume = [panel] {
            if (!panel || panel->IsUnloaded()) return;
            panel->GotoNextAction();
            panel->Run();
        };
    RunOnMainThreadAndWait([resume] { StartAppVersionCheck(&ReloadAppThroughHandler, resume); });
    return faWait;
}

void RegisterTriggerCheckVersion()
{
    RegisterTriggerKind<TTriggerCheckVersion>(QStringLiteral("CheckVersion"));
}
