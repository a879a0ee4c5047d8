#include "engine/BuiltInKinds.h"

#include "actions/ActionCompare.h"
#include "actions/ActionDialog.h"
#include "actions/ActionGoTo.h"
#include "actions/ActionOperation.h"
#include "actions/ActionHold.h"
#include "actions/ActionSave.h"
#include "actions/ActionSearch.h"
#include "actions/ActionTime.h"
#include "elements/ActionButton.h"
#include "elements/ActionInput.h"
#include "elements/ActionTable.h"
#include "elements/ActionText.h"
#include "triggers/FScan.h"
#include "triggers/TriggerScan.h"

void RegisterBuiltInKinds()
{
    RegisterActionText();
    RegisterActionInput();
    RegisterActionButton();
    RegisterActionTime();
    RegisterActionHold();
    RegisterActionGoTo();
    RegisterActionCompare();
    RegisterTriggerScan();
    RegisterScanServices();
    RegisterActionSearch();
    RegisterActionDialog();
    RegisterActionSave();
    RegisterActionTable();
    RegisterActionOperation();
}
