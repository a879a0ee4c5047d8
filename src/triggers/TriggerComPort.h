#pragma once

// The serial-port trigger: activating it succeeds; no serial data reaches the app through it.

#include "engine/PelmoraClasses.h"

#include <QObject>
#include <QPointer>

class TTriggerComPort : public QObject, public ITrigger {
    Q_OBJECT
public:
    explicit TTriggerComPort(QObject* parent = nullptr) : QObject(parent) {}

    QString FName;
    QPointer<TAppPanel> AppPanel;

    void Init(const QStringList&) {}

    QString GetName() override { return FName; }
    TFlowAction Activate(bool) override { return faNext; }
    int KeyUp(quint16, QChar) override { return 0; }
    int Simulate() override { return 0; }
    void Deactivate() override {}
    void Notify(TNotifyType) override {}
    void GetDebuginfo(QStringList&) override {}
};

void RegisterTriggerComPort();
