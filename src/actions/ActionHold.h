#pragma once

// The hold action (kind "Holde"): ends the current run, so that the app waits for the user or
// a trigger.

#include "engine/PelmoraClasses.h"

class TActionHold : public TPlainAction {
    Q_OBJECT
public:
    explicit TActionHold(QObject* parent = nullptr) : TPlainAction(parent) {}

    TFlowAction Execute(bool background) override;
    // Counts nothing: waiting for the user is never an endless loop.
    int HitCounter(int) override { return 0; }
    int GetImageIndex() override { return 7; }
};

// Registers the kind "Holde" with the action factory.
void RegisterActionHold();
