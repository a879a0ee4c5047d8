#pragma once

// The trigger control action (kind "Synce"): switches listed triggers off, then on, from
// within a run. A listed trigger with both flags is restarted.

#include "engine/PelmoraClasses.h"

#include <vector>

struct TriggerProps {
    QString Name;
    bool Activate = false;
    bool Deactivate = false;
};

class TActionSynce : public TPlainAction {
    Q_OBJECT
public:
    explicit TActionSynce(QObject* parent = nullptr) : TPlainAction(parent) {}

    std::vector<TriggerProps> FTriggersProps;

    // "$0001": groups of four ";"-separated items: name, activate, deactivate, unused.
    void Init(const QStringList& properties);

    // The last trigger that answers faWait or faStop decides; otherwise faNext.
    TFlowAction Execute(bool background) override;
    int GetImageIndex() override { return 14; }
    void GetDebuginfo(QStringList& sl) override;
};

// Registers the kind "Synce" with the action factory.
void RegisterActionSynce();
