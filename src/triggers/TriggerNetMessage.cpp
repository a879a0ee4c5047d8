/*
 * Each activation evaluates the named action on the panel and stores that value as the panel's
 * server message. The chain then continues. Without a panel nothing is set.
 */
#include "triggers/TriggerNetMessage.h"

#include "library/PelmoraUtilsDefinition.h"
#include "triggers/TriggerKind.h"

void TTriggerNetMessage::Init(const QStringList& properties)
{
    FMessage = GetPropStr("$0002", properties);
}

TFlowAction TTriggerNetMessage::Activate(bool)
{
    if (AppPanel) AppPanel->FServerMessage.set(AppPanel->GetActionValueEx(FMessage, nullptr));
    return faContinue;
}

void RegisterTriggerNetMessage()
{
    RegisterTriggerKind<TTriggerNetMessage>(QStringLiteral("Net Server Message"));
}
