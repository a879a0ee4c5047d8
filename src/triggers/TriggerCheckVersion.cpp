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
    // The check goes on by itself on the main thread; a background run cannot wait for it.
    return background ? faNext : faWait;
}

void RegisterTriggerCheckVersion()
{
    RegisterTriggerKind<TTriggerCheckVersion>(QStringLiteral("CheckVersion"));
}
