#pragma once

// The trigger that lets a scan start an action chain: while active it is the one scan
// listener and jumps to its target action on every code. The code itself is in "LastScan".

#include "triggers/TriggerKind.h"

#include <QObject>
#include <QPointer>

class TTriggerScan : public TPlainTrigger, public IScanInterface {
    Q_OBJECT
public:
    explicit TTriggerScan(QObject* parent = nullptr) : TPlainTrigger(parent) {}
    ~TTriggerScan() override;

    QString FGotoAction;
    bool FAutoDeactivate = false;

    void Init(const QStringList& properties);

    // ITrigger
    TFlowAction Activate(bool background) override;
    void Deactivate() override;
    void Notify(TNotifyType aType) override;
    void GetDebuginfo(QStringList& sl) override;

    // IScanInterface
    void OnScan(const QString& barcode) override;

private:
    void StopListening();
};

void RegisterTriggerScan();
