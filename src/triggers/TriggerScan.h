#pragma once

// The trigger that lets a scan start an action chain: while active it is the one scan
// listener and jumps to its target action on every code. The code itself is in "LastScan".

#include "engine/PelmoraClasses.h"

#include <QObject>
#include <QPointer>

class TTriggerScan : public QObject, public ITrigger, public IScanInterface {
    Q_OBJECT
public:
    explicit TTriggerScan(QObject* parent = nullptr) : QObject(parent) {}
    ~TTriggerScan() override;

    QString FGotoAction;
    bool FAutoDeactivate = false;
    QString FName;
    QPointer<TAppPanel> AppPanel;

    void Init(const QStringList& properties);

    // ITrigger
    QString GetName() override { return FName; }
    TFlowAction Activate(bool background) override;
    int KeyUp(quint16, QChar) override { return 0; }
    int Simulate() override { return 0; }
    void Deactivate() override;
    void Notify(TNotifyType aType) override;
    void GetDebuginfo(QStringList& sl) override;

    // IScanInterface
    void OnScan(const QString& barcode) override;

private:
    void StopListening();
};

void RegisterTriggerScan();
