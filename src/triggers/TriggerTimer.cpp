/*
 * Runs the "On timer" trigger. Activate restarts the QTimer on the main thread, and each tick
 * queues a jump to FGotoAction that is taken once the run is idle. A daily timer (type 1) keeps
 * ticking and jumps at most once per date. Any other type stops at its first tick, so it fires
 * once per activation.
 */
#include "triggers/TriggerTimer.h"

#include "library/PelmoraUtilsDefinition.h"
#include "triggers/TriggerKind.h"

#include <cmath>

namespace {

QTime TimeOfDay(TDateTime value)
{
    // Only the day fraction of the TDateTime counts. For example, 0.75 gives 64800000 ms, which is
    // 18:00. The modulo turns a fraction that rounds up to a whole day back into midnight.
    const double fraction = value - std::floor(value);
    return QTime::fromMSecsSinceStartOfDay(int(std::llround(fraction * 86400000.0)) % 86400000);
}

}  // namespace

TTriggerTimer::TTriggerTimer(QObject* parent) : TPlainTrigger(parent)
{
    connect(&FTimer, &QTimer::timeout, this, &TTriggerTimer::OnTimer);
}

void TTriggerTimer::Init(const QStringList& properties)
{
    FGotoAction = GetPropStr("$0002", properties);
    FInterval = GetPropInt("$0003", properties, 0);
    const QString at = GetPropStr("$0193", properties);
    if (!at.isEmpty()) FEveryDayAt = TimeOfDay(StrToTime(at));
    FTimerType = GetPropInt("$0192", properties, 0);
    FAutoDeactivate = GetPropBool("$0310", properties, false);
    FUseAction = GetPropBool("$0342", properties, false);
    FActionValue = GetPropStr("$0343", properties);
}

TFlowAction TTriggerTimer::Activate(bool)
{
    FEnabled = true;
    ++FGeneration;
    // The action value replaces the configured interval at each activation.
    if (FUseAction && AppPanel) FInterval = StrToInt(AppPanel->GetActionValue(FActionValue, false));
    // The guard skips the timer work if the trigger is destroyed before the main thread runs it.
    const QPointer<TTriggerTimer> self(this);
    const qint32 interval = FInterval;
    RunOnMainThreadAndWait([self, interval] {
        if (!self) return;
        self->FTimer.stop();
        self->FTimer.setInterval(interval);
        // A zero interval would tick at every pass of the event loop.
        if (interval > 0) self->FTimer.start();
    });
    return faContinue;
}

void TTriggerTimer::Deactivate()
{
    FEnabled = false;
    ++FGeneration;
    const QPointer<TTriggerTimer> self(this);
    RunOnMainThreadAndWait([self] {
        if (self) self->FTimer.stop();
    });
}

void TTriggerTimer::Notify(TNotifyType aType)
{
    if (aType == ntChangeScreen && FAutoDeactivate) Deactivate();
}

void TTriggerTimer::GetDebuginfo(QStringList& sl)
{
    sl << "  Interval: " + QString::number(FInterval);
    if (FTimerType == 1) {
        // Turns the time back into a day fraction, so 18:00 becomes 0.75.
        const TDateTime at = FEveryDayAt.msecsSinceStartOfDay() / 86400000.0;
        sl << "  Every day at " + TimeToStr(at);
    }
    sl << "  Goto: " + FGotoAction;
}

void TTriggerTimer::OnTimer()
{
    if (FTimerType == 1) {
        const QDateTime now = Now();
        // Skips the tick if a jump was already made on this date.
        if (FLastExecuted.isValid() && FLastExecuted.date() >= now.date()) return;
        // Jumps only once the time of day has strictly passed.
        if (now <= QDateTime(now.date(), FEveryDayAt)) return;
        FLastExecuted = now;
    } else {
        FTimer.stop();
    }
    // Captured here so the jump is dropped if Deactivate or Activate runs before it is taken.
    const quint64 generation = FGeneration.load();
    JumpWhenIdle(this, AppPanel, FGotoAction, [this, generation] { return FEnabled && FGeneration == generation; });
}

void RegisterTriggerTimer()
{
    RegisterTriggerKind<TTriggerTimer>(QStringLiteral("On timer"));
}
