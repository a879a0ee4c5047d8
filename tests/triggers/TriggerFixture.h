#pragma once

// Engine tests for the trigger kinds: the built-in kinds plus scripted actions as targets.
// "Fired" and "Other" end the run, so each jump shows as one executed name.

#include "window/BuiltInKinds.h"
#include "engine/EngineFixture.h"
#include "support/Waiting.h"

class TriggerTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        RegisterBuiltInKinds();
        kinds.on("Start", [](TScriptedAction&) { return faStop; });
        kinds.on("Fired", [](TScriptedAction&) { return faStop; });
        kinds.on("Other", [](TScriptedAction&) { return faStop; });
    }

    // The app: the given triggers, then screen "One" (Start) and screen "Two" (Fired, Other).
    void loadWith(const std::function<void(AppBuilder&)>& triggers, const QStringList& extraActions = {})
    {
        AppBuilder app;
        triggers(app);
        app.screen("One").action("Start", "Scripted");
        for (const QString& a : extraActions) app.action(a.section('=', 0, 0), "Scripted");
        app.screen("Two").action("Fired", "Scripted").action("Other", "Scripted");
        load(app);
        for (const QString& a : extraActions)
            if (a.contains('=')) Scripted(*panel, a.section('=', 0, 0))->Value = a.section('=', 1);
        kinds.clearExecuted();
    }

    // A new, unloaded panel for the next case of a table.
    void freshPanel()
    {
        panel = std::make_unique<TAppPanel>();
        panel->resize(240, 320);
        MainHost().SetActivePanel(panel.get());
    }

    template <class T>
    T* trigger(const QString& name)
    {
        return dynamic_cast<T*>(panel->FindTrigger(name));
    }
    // Lets the event loop run for a while (timers, queued jumps).
    static void settle(int ms) { WaitUntil([] { return false; }, ms); }
};
