#include "engine/BuiltInKinds.h"

#include "actions/ActionCompare.h"
#include "actions/ActionGoTo.h"
#include "actions/ActionHold.h"
#include "actions/ActionSearch.h"
#include "actions/ActionTime.h"
#include "elements/ActionButton.h"
#include "elements/ActionInput.h"
#include "elements/ActionInputLookup.h"
#include "elements/ActionChart.h"
#include "elements/ActionOutput.h"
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
    RegisterActionOutput();
    RegisterActionChart();
    RegisterInputDropDowns();
}
