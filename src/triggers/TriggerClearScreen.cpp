/*
 * Reads whether searches are cleared too. On activation, it asks the active screen to clear on the
 * main thread, passing "all" when they are.
 */
#include "triggers/TriggerClearScreen.h"

#include "library/PelmoraUtilsDefinition.h"
#include "triggers/TriggerKind.h"

void TTriggerClearScreen::Init(const QStringList& properties)
{
    FAlsoSearch = GetPropBool("$0190", properties, false);
}

TFlowAction TTriggerClearScreen::Activate(bool)
{
    const QPointer<TAppPanel> panel = AppPanel;
    const QString params = FAlsoSearch ? QStringLiteral("all") : QString();
    // Clearing touches the screen's widgets.
    RunOnMainThreadAndWait([panel, params] {
        if (panel && panel->ActiveScreen) panel->Notify(ntClear, params, panel->ActiveScreen);
    });
    // The run goes on once the clear has been done on the main thread.
    return faContinue;
}

void TTriggerClearScreen::GetDebuginfo(QStringList& sl)
{
    sl << QStringLiteral("  Also search: ") + (FAlsoSearch ? "-1" : "0");
}

void RegisterTriggerClearScreen()
{
    RegisterTriggerKind<TTriggerClearScreen>(QStringLiteral("Clear Screen"));
}
