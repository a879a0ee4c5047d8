#pragma once

// The background-sync trigger ("Start background sync"): starts one synchronisation cycle of
// the main app on its own thread; ignored while a cycle runs.

#include "triggers/TriggerKind.h"

class TTriggerStartBackgroundSync : public TPlainTrigger {
    Q_OBJECT
public:
    explicit TTriggerStartBackgroundSync(QObject* parent = nullptr) : TPlainTrigger(parent) {}

    void Init(const QStringList&) {}

    TFlowAction Activate(bool background) override;
    void GetDebuginfo(QStringList&) override {}
};

void RegisterTriggerStartBackgroundSync();
