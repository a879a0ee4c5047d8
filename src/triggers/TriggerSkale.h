#pragma once

// The scale trigger: while active it is the one scale listener and writes every changed
// weight to its target. The connection state is shown through "SkaleInfo".

#include "engine/PelmoraClasses.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

class TTriggerSkale : public QObject, public ITrigger, public ISkaleInterface {
    Q_OBJECT
public:
    explicit TTriggerSkale(QObject* parent = nullptr);
    ~TTriggerSkale() override;

    QString FSendWeightTo;
    int FWeight = 0;
    QTimer FTimer;  // "Connected" follows activation after its interval
    QString FName;
    QPointer<TAppPanel> AppPanel;

    void Init(const QStringList& properties);

    // ITrigger
    QString GetName() override { return FName; }
    TFlowAction Activate(bool background) override;
    int KeyUp(quint16, QChar) override { return 0; }
    int Simulate() override { return 0; }
    void Deactivate() override;
    void Notify(TNotifyType) override {}
    void GetDebuginfo(QStringList& sl) override;

    // ISkaleInterface
    void OnWeight(int w) override;

private:
    void OnTimer();
    void SetInfo(const QString& info);
    void StopListening();
};

void RegisterTriggerSkale();
