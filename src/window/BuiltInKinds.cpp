/*
 * Brings every built-in action, element and trigger kind into the engine by calling each kind's
 * own registration function one after another. The functions come from the headers included here,
 * and the only state they touch is the engine's factories. RegisterBuiltInKinds is the single
 * entry point.
 */
#include "window/BuiltInKinds.h"

#include "actions/ActionCompare.h"
#include "actions/ActionDialog.h"
#include "actions/ActionGoTo.h"
#include "actions/ActionOperation.h"
#include "actions/ActionHold.h"
#include "actions/ActionSave.h"
#include "actions/ActionPrint.h"
#include "actions/ActionSearch.h"
#include "actions/ActionSound.h"
#include "actions/ActionTime.h"
#include "elements/ActionButton.h"
#include "elements/ActionInput.h"
#include "elements/ActionTable.h"
#include "elements/ActionInputLookup.h"
#include "elements/ActionChart.h"
#include "elements/ActionOutput.h"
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
#include "triggers/TriggerComPort.h"
#include "triggers/TriggerGps.h"
#include "triggers/TriggerRfid.h"
#include "triggers/TriggerSkale.h"
#include "triggers/TriggerScan.h"
#include "actions/ActionImage.h"
#include "triggers/TriggerUsbSync.h"
#include "triggers/TriggerCheckVersion.h"
#include "triggers/TriggerSync.h"

// Each call matches one of the headers included above. Adding a kind takes both its include and a
// call here, and a kind without a call here is never registered by this function.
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
    RegisterActionSynce();
    RegisterTriggerNetwork();
    RegisterTriggerTimer();
    RegisterTriggerKeyPress();
    RegisterTriggerClearScreen();
    RegisterTriggerFocusTable();
    RegisterTriggerNetMessage();
    RegisterActionOutput();
    RegisterActionChart();
    RegisterTriggerSkale();
    RegisterTriggerGps();
    RegisterTriggerComPort();
    RegisterTriggerRfid();
    RegisterActionPrint();
    RegisterActionSound();
    RegisterInputDropDowns();
    RegisterTriggerStartBackgroundSync();
    RegisterActionImage();
    RegisterTriggerUsbSync();
    RegisterTriggerCheckVersion();
    RegisterTriggerSync();
}
