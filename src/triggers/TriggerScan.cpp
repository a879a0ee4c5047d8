#include "triggers/TriggerScan.h"

#include "engine/MainHost.h"
#include "library/PelmoraUtilsDefinition.h"
#include "engine/ScannedBarcode.h"
#include "triggers/TriggerKind.h"

#include <QWidget>

TTriggerScan::~TTriggerScan() { StopListening(); }

void TTriggerScan::Init(const QStringList& properties)
{
    FGotoAction = GetPropStr("$0002", properties);
    FAutoDeactivate = GetPropBool("$0215", properties, false);
}

TFlowAction TTriggerScan::Activate(bool)
{
    // The scanner types like a keyboard: no edit field may keep the focus and take its keys.
    if (QWidget* host = MainHost().HostWidget())
        if (QWidget* focused = host->window()->focusWidget()) focused->clearFocus();
    SetScannedBarcode(QString());
    Pelmora::ScanListener = this;
    return faNext;
}

void TTriggerScan::Deactivate() { Pelmora::ScanListener.clear(); }

void TTriggerScan::Notify(TNotifyType aType)
{
    if (aType == ntChangeScreen && FAutoDeactivate) Pelmora::ScanListener.clear();
}

void TTriggerScan::GetDebuginfo(QStringList& sl) { sl << "  Goto: " + FGotoAction; }

void TTriggerScan::OnScan(const QString&)
{
    // A run waiting for a server reply goes on with its own action first.
    JumpWhenIdle(this, AppPanel, FGotoAction);
}

void TTriggerScan::StopListening()
{
    // Another trigger may have become the listener since.
    if (Pelmora::ScanListener.get() == static_cast<IScanInterface*>(this)) Pelmora::ScanListener.clear();
}

void RegisterTriggerScan()
{
    RegisterTriggerKind<TTriggerScan>(QStringLiteral("Scan"));
}
