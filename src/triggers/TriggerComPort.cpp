/*
 * Registers the serial-port trigger under the kind name "ComPort".
 */
#include "triggers/TriggerComPort.h"

#include "triggers/TriggerKind.h"

void RegisterTriggerComPort() { RegisterTriggerKind<TTriggerComPort>("ComPort"); }
