/*
 * Looks up a table action by name and, when it allows row selection, makes it the focused table.
 * Deactivating clears the focus.
 */
#include "triggers/TriggerFocusTable.h"

#include "elements/ActionTable.h"
#include "library/PelmoraUtilsDefinition.h"
#include "triggers/TriggerKind.h"

bool IsSelectableTable(IAction* action)
{
    auto* table = dynamic_cast<TActionTable*>(action);
    return table && table->FEnableSelect;
}

void TTriggerFocusTable::Init(const QStringList& properties)
{
    FTable = GetPropStr("$0230", properties);
}

TFlowAction TTriggerFocusTable::Activate(bool)
{
    IAction* action = AppPanel ? AppPanel->FindAction(FTable) : nullptr;
    // A missing action or a table without selection leaves the focused table as it was.
    if (IsSelectableTable(action)) Pelmora::FocusedTable = action;
    return faContinue;
}

void TTriggerFocusTable::Deactivate() { Pelmora::FocusedTable.clear(); }

void RegisterTriggerFocusTable()
{
    RegisterTriggerKind<TTriggerFocusTable>(QStringLiteral("Focus table"));
}
