#pragma once

// The network trigger ("On Network Detection"): pings the app server every second from a
// thread until it answers, then jumps once. Stopping aborts the ping under way.

#include "triggers/TriggerKind.h"

#include <QObject>
#include <QPointer>
#include <QThread>
#include <atomic>
#include <memory>

class TTriggerNetwork;

// Polls for one activation; its stop flag is its own, so a later activation never revives it.
class TCheckNetworkThread : public QThread {
    Q_OBJECT
public:
    TCheckNetworkThread(TTriggerNetwork* trigger, std::shared_ptr<std::atomic<bool>> stop);

protected:
    void run() override;

private:
    QPointer<TTriggerNetwork> FTrigger;
    std::shared_ptr<std::atomic<bool>> FStop;
};

class TTriggerNetwork : public TPlainTrigger {
    Q_OBJECT
public:
    explicit TTriggerNetwork(QObject* parent = nullptr) : TPlainTrigger(parent) {}
    ~TTriggerNetwork() override;

    QString FGotoAction;
    bool FAutoDeactivate = false;

    void Init(const QStringList& properties);
    // Raised by Deactivate; each activation has a fresh one.
    bool Stopped() const { return !FStop || *FStop; }

    TFlowAction Activate(bool background) override;
    void Deactivate() override;
    void Notify(TNotifyType aType) override;
    void GetDebuginfo(QStringList& sl) override { sl << "  Goto: " + FGotoAction; }

    // Main thread: the server answered.
    void NetworkFound(const std::shared_ptr<std::atomic<bool>>& stop);

private:
    std::shared_ptr<std::atomic<bool>> FStop;
    QList<QPointer<TCheckNetworkThread>> FThreads;
};

void RegisterTriggerNetwork();
