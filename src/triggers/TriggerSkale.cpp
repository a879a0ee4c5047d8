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

TFlowAction TTriggerSkale::Activate(bool)
{
    SetInfo(QStringLiteral("Connecting..."));
    FTimer.start();
    // Weights arrive like typed keys on a real scale: no edit field may keep the focus.
    if (QWidget* host = MainHost().HostWidget())
        if (QWidget* focused = host->window()->focusWidget()) focused->clearFocus();
    Pelmora::SkaleListener = this;
    return faNext;
}

void TTriggerSkale::Deactivate()
{
    FTimer.stop();
    SetInfo(QStringLiteral("Disconnected"));
    StopListening();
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
