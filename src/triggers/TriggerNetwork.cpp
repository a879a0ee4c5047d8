/*
 * Runs network detection on worker threads. Each activation raises the previous stop flag and
 * starts a thread with a fresh flag. The thread pings until the server answers, then queues
 * NetworkFound on the trigger's thread, which jumps once the panel is idle. The destructor raises
 * the current flag and waits for every thread still alive.
 */
#include "triggers/TriggerNetwork.h"

#include "engine/MainHost.h"
#include "library/PelmoraUtilsDefinition.h"
#include "library/PelmoraUtilsHttp.h"
#include "triggers/TriggerKind.h"

TCheckNetworkThread::TCheckNetworkThread(TTriggerNetwork* trigger, std::shared_ptr<std::atomic<bool>> stop)
    : FTrigger(trigger), FStop(std::move(stop))
{
}

void TCheckNetworkThread::run()
{
    for (;;) {
        if (PingServer(FStop.get())) {
            const QPointer<TTriggerNetwork> trigger = FTrigger;
            const auto stop = FStop;
            // Queued, not awaited: the trigger's destructor waits for this thread.
            if (trigger)
                QMetaObject::invokeMethod(trigger.data(), [trigger, stop] {
                    if (trigger) trigger->NetworkFound(stop);
                });
            return;
        }
        // Waits about one second in 50 ms steps, so a raised flag ends the thread within 50 ms
        // instead of after the full pause.
        for (int waited = 0; waited < 1000; waited += 50) {
            if (*FStop) return;
            msleep(50);
        }
    }
}

TTriggerNetwork::~TTriggerNetwork()
{
    if (FStop) *FStop = true;
    for (const auto& t : FThreads)
        if (t) t->wait();
}

void TTriggerNetwork::Init(const QStringList& properties)
{
    FGotoAction = GetPropStr("$0002", properties);
    FAutoDeactivate = GetPropBool("$0310", properties, false);
}

TFlowAction TTriggerNetwork::Activate(bool)
{
    if (MainHost().NetDisabled()) return faContinue;
    // Ends the previous activation's polling before the new thread gets its own flag.
    if (FStop) *FStop = true;
    FStop = std::make_shared<std::atomic<bool>>(false);
    auto* thread = new TCheckNetworkThread(this, FStop);
    // Deleted on the trigger's thread: a background run that activates it has no event loop.
    thread->moveToThread(this->thread());
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // Threads that already finished were deleted, so their null entries are removed. The list then
    // keeps only threads the destructor may still have to wait for.
    FThreads.removeAll(nullptr);
    FThreads << thread;
    thread->start();
    return faContinue;
}

void TTriggerNetwork::Deactivate()
{
    if (FStop) *FStop = true;
}

void TTriggerNetwork::Notify(TNotifyType aType)
{
    if (aType == ntChangeScreen && FAutoDeactivate) Deactivate();
}

void TTriggerNetwork::NetworkFound(const std::shared_ptr<std::atomic<bool>>& stop)
{
    // A deactivation after the answer came still wins.
    if (*stop) return;
    // The flag is tested again at the jump itself, because JumpWhenIdle may first wait for a
    // running chain.
    JumpWhenIdle(this, AppPanel, FGotoAction, [stop] { return !*stop; });
}

void RegisterTriggerNetwork()
{
    RegisterTriggerKind<TTriggerNetwork>(QStringLiteral("On Network Detection"));
}
