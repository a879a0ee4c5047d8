#include "engine/BuiltInKinds.h"

#include "actions/ActionCompare.h"
#include "actions/ActionGoTo.h"
#include "actions/ActionHold.h"
#include "actions/ActionPrint.h"
#include "actions/ActionSearch.h"
#include "actions/ActionSound.h"
#include "actions/ActionTime.h"
#include "elements/ActionButton.h"
#include "elements/ActionInput.h"
#include "elements/ActionText.h"
#include "triggers/FScan.h"
#include "triggers/TriggerComPort.h"
#include "triggers/TriggerGps.h"
#include "triggers/TriggerRfid.h"
#include "triggers/TriggerSkale.h"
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
    RegisterTriggerSkale();
    RegisterTriggerGps();
    RegisterTriggerComPort();
    RegisterTriggerRfid();
    RegisterActionPrint();
    RegisterActionSound();
}
