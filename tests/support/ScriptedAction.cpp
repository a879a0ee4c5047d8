/*
 * Implements the scripted action and trigger kinds and registers them. ScriptedKinds registers
 * factory lambdas that capture it, so every action they make appends to its FExecuted and looks up
 * its script in FScripts, and every trigger is collected in FTriggers. The constructors read
 * properties as real kinds do, so bad input fails at creation. The two free lookups cast what a
 * panel finds back to the scripted classes.
 */
#include "support/ScriptedAction.h"

#include <QThread>

#include "library/PelmoraUtilsDefinition.h"

namespace {
const QString ActionKind = QStringLiteral("Scripted");
const QString ElementKind = QStringLiteral("ScriptedElement");
const QString TriggerKind = QStringLiteral("ScriptedTrigger");
}  // namespace

// The property reads happen in the constructor, so the conversion error for a non-integer "$9999"
// leaves construction and fails the load.
TScriptedAction::TScriptedAction(ScriptedKinds& kinds, const TActionCreateContext& c)
    : QObject(c.Parent), Panel(c.Panel), Screen(c.Screen), Name(c.Name), Properties(c.Properties), FKinds(kinds)
{
    // Init: reads an integer property the way real kinds do, so a bad value fails the load.
    GetPropInt("$9999", Properties, 0);
    Value = GetPropStr("$0001", Properties);
}

int TScriptedAction::notified(TNotifyType type) const
{
    int n = 0;
    for (const auto& p : Notifications)
        if (p.first == type) ++n;
    return n;
}

// The execution is recorded before the script lookup, so executed() lists every action, scripted
// or not. A name without a script goes on with faNext.
TFlowAction TScriptedAction::Execute(bool)
{
    ++Executions;
    FKinds.FExecuted.append(Name);
    const auto it = FKinds.FScripts.constFind(Name);
    if (it == FKinds.FScripts.constEnd()) return faNext;
    return it.value()(*this);
}

// An empty name reads the plain value. An unknown sub-name gives an empty string, because
// QHash::value returns a default for a missing key.
QString TScriptedAction::GetValue(const QString& name, IAction* sender)
{
    Senders.append(sender);
    return name.isEmpty() ? Value : SubValues.value(name);
}

// Any non-zero argument adds a hit and zero resets the count. For example, calls with 1, 1, 0, 1
// return 1, 2, 0, 1.
int TScriptedAction::HitCounter(int a)
{
    Counter = a != 0 ? Counter + 1 : 0;
    return Counter;
}

void TScriptedAction::SetValue(const QString& name, const QString& value)
{
    SetValueThread = QThread::currentThread();
    if (name.isEmpty()) Value = value;
    else SubValues.insert(name, value);
}

void TScriptedAction::Translate(TMemoryDataset* data, int col)
{
    Translations << qMakePair(data, col);
    TranslateThread = QThread::currentThread();
}

void TScriptedAction::Notify(TNotifyType aType, const QString& params)
{
    Notifications.append({aType, params});
}

TScriptedTrigger::TScriptedTrigger(ScriptedKinds& kinds, const TTriggerCreateContext& c)
    : QObject(c.Panel), Name(c.Name), Properties(c.Properties)
{
    // Without CallInit the property check and arming are skipped, and InitCalled and Armed stay
    // false.
    if (c.CallInit) {
        InitCalled = true;
        GetPropInt("$9999", Properties, 0);
        if (kinds.FArmOnInit.contains(Name)) Armed = true;
    }
}

ScriptedKinds::ScriptedKinds()
{
    // The longer keyword first: "ScriptedElement" also starts with "Scripted".
    ActionFactory().Register(ElementKind, [this](const TActionCreateContext& c) -> IAction* {
        return new TScriptedAction(*this, c);
    }, true);
    ActionFactory().Register(ActionKind, [this](const TActionCreateContext& c) -> IAction* {
        return new TScriptedAction(*this, c);
    }, false);
    TriggerFactory().Register(TriggerKind, [this](const TTriggerCreateContext& c) -> ITrigger* {
        // Each trigger is kept through a QPointer, so triggers() shows a null entry for one
        // destroyed since.
        auto* t = new TScriptedTrigger(*this, c);
        FTriggers.append(t);
        return t;
    }, true);
}

// Unregistering ends the kinds with this object, so no factory lambda outlives the this it
// captured.
ScriptedKinds::~ScriptedKinds()
{
    ActionFactory().Unregister(ActionKind);
    ActionFactory().Unregister(ElementKind);
    TriggerFactory().Unregister(TriggerKind);
}

void ScriptedKinds::on(const QString& name, Script script)
{
    FScripts.insert(name, std::move(script));
}

// dynamic_cast gives null when the item found is of another kind, and for a null result.
TScriptedAction* Scripted(TAppPanel& panel, const QString& name)
{
    return dynamic_cast<TScriptedAction*>(panel.FindAction(name));
}

TScriptedTrigger* ScriptedTrigger(TAppPanel& panel, const QString& name)
{
    return dynamic_cast<TScriptedTrigger*>(panel.FindTrigger(name));
}
