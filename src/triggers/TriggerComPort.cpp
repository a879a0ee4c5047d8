#include "triggers/TriggerComPort.h"

#include "triggers/TriggerRegistration.h"

void RegisterTriggerComPort() { RegisterTrigger<TTriggerComPort>("ComPort"); }
