#pragma once

// The focus-table trigger ("Focus table"): makes a table action with row selection the one
// that receives forwarded keys.

#include "triggers/TriggerKind.h"

#include <QObject>
#include <QPointer>

class TTriggerFocusTable : public TPlainTrigger {
    Q_OBJECT
public:
    explicit TTriggerFocusTable(QObject* parent = nullptr) : TPlainTrigger(parent) {}

    QString FTable;

    void Init(const QStringList& properties);

    TFlowAction Activate(bool background) override;
    void Deactivate() override;
    void GetDebuginfo(QStringList& sl) override { sl << "  Focus table: " + FTable; }
};

// A table action that lets rows be selected: class "TActionTable" with its "FEnableSelect"
// property set.
bool IsSelectableTable(IAction* action);

void RegisterTriggerFocusTable();
