/*
 * Registers the built-in action, element, trigger and scan-service kinds named here, one Register
 * call per kind. Startup needs only this single call to make them all known.
 */
#include "engine/BuiltInKinds.h"

#include "actions/ActionCompare.h"
#include "actions/ActionGoTo.h"
#include "actions/ActionHold.h"
#include "actions/ActionSearch.h"
#include "actions/ActionTime.h"
#include "elements/ActionButton.h"
#include "elements/ActionInput.h"
#include "elements/ActionText.h"
#include "actions/ActionSynce.h"
#include "triggers/FScan.h"
#include "triggers/TriggerClearScreen.h"
#include "triggers/TriggerFocusTable.h"
#include "triggers/TriggerKeyPress.h"
#include "triggers/TriggerNetMessage.h"
#include "triggers/TriggerNetwork.h"
#include "triggers/TriggerStartBackgroundSync.h"
#include "triggers/TriggerTimer.h"
#include "triggers/TriggerScan.h"

// Each call adds one kind. Adding a built-in kind means including its header above and adding its
// Register call to this list.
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
    RegisterActionSynce();
    RegisterTriggerNetwork();
    RegisterTriggerTimer();
    RegisterTriggerKeyPress();
    RegisterTriggerClearScreen();
    RegisterTriggerFocusTable();
    RegisterTriggerNetMessage();
    RegisterTriggerStartBackgroundSync();
}
