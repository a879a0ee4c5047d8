/*
 * Reads the trigger list from the action's properties, then at run time switches listed triggers
 * off and on through the panel's trigger lookup, and lists them for debugging. Execute needs a
 * panel, and names the panel cannot find are skipped silently.
 */
#include "actions/ActionSynce.h"

#include "library/PelmoraUtilsDefinition.h"

void TActionSynce::Init(const QStringList& properties)
{
    const QStringList items = GetPropStr("$0001", properties).split(';');
    // Only whole groups of four count: "a;1;0;x;b" gives one entry and the trailing "b" is
    // dropped. A flag is true only when its item is exactly "1".
    for (qsizetype i = 0; i + 3 < items.size(); i += 4)
        FTriggersProps.push_back({items.at(i), items.at(i + 1) == u"1", items.at(i + 2) == u"1"});
}

TFlowAction TActionSynce::Execute(bool background)
{
    TFlowAction result = faNext;
    if (!AppPanel) return result;
    // Every switch-off comes first, so a trigger listed later can still be restarted.
    for (const auto& p : FTriggersProps)
        if (p.Deactivate)
            if (ITrigger* t = AppPanel->FindTrigger(p.Name)) t->Deactivate();
    for (const auto& p : FTriggersProps) {
        if (!p.Activate) continue;
        ITrigger* t = AppPanel->FindTrigger(p.Name);
        if (!t) continue;
        const TFlowAction answer = t->Activate(background);
        // Other answers never overwrite an earlier faWait or faStop: answers faStop, faWait,
        // faNext give faWait.
        if (answer == faWait || answer == faStop) result = answer;
    }
    return result;
}

void TActionSynce::GetDebuginfo(QStringList& sl)
{
    // An entry with both flags is listed only as Activate, followed by that trigger's own debug
    // lines when the panel finds it.
    for (const auto& p : FTriggersProps) {
        if (p.Activate) {
            sl << "Activate " + p.Name;
            if (AppPanel)
                if (ITrigger* t = AppPanel->FindTrigger(p.Name)) t->GetDebuginfo(sl);
        } else {
            sl << "Deactivate " + p.Name;
        }
    }
}

void RegisterActionSynce()
{
    RegisterPlainAction<TActionSynce>(QStringLiteral("Synce"));
}
