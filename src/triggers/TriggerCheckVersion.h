#pragma once

// The version-check trigger ("CheckVersion"): the app check of the toolbar's new-version
// button, started from the app. The run waits for it; unless the app is reloaded, it goes
// on after the trigger-control action.

#include "triggers/TriggerKind.h"

class TTriggerCheckVersion : public TPlainTrigger {
    Q_OBJECT
public:
    explicit TTriggerCheckVersion(QObject* parent = nullptr) : TPlainTrigger(parent) {}

    void Init(const QStringList&) {}

    TFlowAction Activate(bool background) override;
    void GetDebuginfo(QStringList&) override {}
};

void RegisterTriggerCheckVersion();
