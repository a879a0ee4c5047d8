#include "triggers/TriggerSkale.h"

#include "engine/MainHost.h"
#include "library/PelmoraUtilsDefinition.h"
#include "triggers/TriggerKind.h"

#include <QWidget>

TTriggerSkale::TTriggerSkale(QObject* parent) : QObject(parent)
{
    FTimer.setInterval(2000);
    FTimer.setSingleShot(true);
    connect(&FTimer, &QTimer::timeout, this, &TTriggerSkale::OnTimer);
}

TTriggerSkale::~TTriggerSkale() { StopListening(); }

void TTriggerSkale::Init(const QStringList& properties) { FSendWeightTo = GetPropStr("$0318", properties); }

// The timer, the focus and the screen's outputs belong to the main thread: a trigger control in
// a background run hands the work over there.
TFlowAction TTriggerSkale::Activate(bool)
{
    RunOnMainThreadAndWait([self = QPointer<TTriggerSkale>(this)] {
        if (!self) return;
        self->SetInfo(QStringLiteral("Connecting..."));
        self->FTimer.start();
        // Weights arrive like typed keys on a real scale: no edit field may keep the focus.
        if (QWidget* host = MainHost().HostWidget())
            if (QWidget* focused = host->window()->focusWidget()) focused->clearFocus();
        Pelmora::SkaleListener = self.data();
    });
    return faNext;
}

void TTriggerSkale::Deactivate()
{
    RunOnMainThreadAndWait([self = QPointer<TTriggerSkale>(this)] {
        if (!self) return;
        self->FTimer.stop();
        self->SetInfo(QStringLiteral("Disconnected"));
        self->StopListening();
    });
}

void TTriggerSkale::OnTimer() { SetInfo(QStringLiteral("Connected")); }

void TTriggerSkale::SetInfo(const QString& info)
{
    Pelmora::SkaleInfo = info;
    if (AppPanel) AppPanel->Notify(ntUpdate, QString());
}

void TTriggerSkale::OnWeight(int w)
{
    if (w == FWeight) return;
    FWeight = w;
    if (AppPanel) AppPanel->SetActionValue(FSendWeightTo, QString::number(w));
}

void TTriggerSkale::GetDebuginfo(QStringList& sl) { sl << "  Weight: " + FSendWeightTo; }

void TTriggerSkale::StopListening()
{
    if (Pelmora::SkaleListener.get() == static_cast<ISkaleInterface*>(this)) Pelmora::SkaleListener.clear();
}

void RegisterTriggerSkale() { RegisterTriggerKind<TTriggerSkale>("Skale"); }
