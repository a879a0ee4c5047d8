/*
 * Implements the key-press trigger. Init turns the definition's items into key entries. KeyUp
 * compares a released key against them only while FActive is set, and the jump it finds waits
 * until the panel is idle. Notify clears FActive on a screen change when auto-deactivation is on.
 */
#include "triggers/TriggerKeyPress.h"

#include "library/PelmoraUtilsDefinition.h"
#include "triggers/TriggerKind.h"

void TTriggerKeyPress::Init(const QStringList& properties)
{
    FAutoDeactivate = GetPropBool("$0215", properties, false);
    const QStringList items = GetPropStr("$0002", properties).split(';');
    // Item i of each group is skipped, and an incomplete trailing group is dropped. For example, 7
    // items give a single entry from items 1 to 3.
    for (qsizetype i = 0; i + 3 < items.size(); i += 4)
        FKeys.push_back({items.at(i + 1), items.at(i + 2), StrToInt(items.at(i + 3))});
}

int TTriggerKeyPress::KeyUp(quint16 Key, QChar KeyChar)
{
    if (!FActive) return 0;
    for (const auto& k : FKeys) {
        if (k.KeyCode != Key) continue;
        if (!KeyChar.isNull() && k.Key != QString(KeyChar)) continue;
        // The jump may happen later, once the panel's run has ended, but the key is reported as
        // handled at once.
        JumpWhenIdle(this, AppPanel, k.GotoAction);
        return 1;
    }
    return 0;
}

void TTriggerKeyPress::Notify(TNotifyType aType)
{
    if (aType == ntChangeScreen && FAutoDeactivate) FActive = false;
}

void TTriggerKeyPress::GetDebuginfo(QStringList& sl)
{
    for (const auto& k : FKeys) sl << "  " + k.Key + " goto " + k.GotoAction;
}

void RegisterTriggerKeyPress()
{
    RegisterTriggerKind<TTriggerKeyPress>(QStringLiteral("KeyPress"));
}
