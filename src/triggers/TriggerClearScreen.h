#pragma once

// The clear-screen trigger ("Clear Screen"): clears the actions of the shown screen when
// activated, searches too when asked.

#include "triggers/TriggerKind.h"

#include <QObject>
#include <QPointer>

class TTriggerClearScreen : public TPlainTrigger {
    Q_OBJECT
public:
    explicit TTriggerClearScreen(QObject* parent = nullptr) : TPlainTrigger(parent) {}

    bool FAlsoSearch = false;

    void Init(const QStringList& properties);

    TFlowAction Activate(bool background) override;
    void GetDebuginfo(QStringList& sl) override;
};

void RegisterTriggerClearScreen();
