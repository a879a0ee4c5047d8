/*
 * Moves the run of actions to another action, either in the foreground or in the background run.
 * Execute picks one of three paths. A function call records the caller in the target screen before
 * it jumps. The return mark reads that record back and continues after the caller. Any other
 * target is a plain jump, and a loop jump to a search action also readies the next result row and
 * resets the loop guard. Values shared with screens are read or written on the main thread.
 */
#include "actions/ActionGoTo.h"

#include "library/PelmoraUtilsDefinition.h"

#include <memory>

void FlowJump(TAppPanel& panel, const QString& target, bool background)
{
    if (!background) {
        panel.GotoAction(target);
        return;
    }
    if (panel.FindActionIndex(target) < 0) throw EEngineError("Can not go to action " + target);
    panel.GotoActionBackground(target);
}

void TActionGoTo::Init(const QStringList& properties)
{
    // The target is the third item of the list by position, not a coded property.
    FGoToAction = GetListItemDef(properties, 2, QString());
    FGoToActionValue = GetPropBool("$0162", properties, false);
    FLoop = GetPropBool("$0214", properties, false);
    FFunctionCall = GetPropBool("$0298", properties, false);
}

TFlowAction TActionGoTo::Execute(bool background)
{
    TAppPanel* panel = AppPanel;
    if (!panel) return faNext;
    // The function-call flag is tested first, so the return mark only counts when the flag is off.
    if (FFunctionCall) CallFunction(*panel, background);
    else if (FGoToAction == ReturnMark) ReturnFromFunction(*panel, background);
    else Jump(*panel, background);
    return faContinue;
}

void TActionGoTo::CallFunction(TAppPanel& panel, bool background)
{
    const int index = panel.FindActionIndex(FGoToAction);
    if (index < 0) throw EEngineError("Can not go to action " + FGoToAction);
    // Only a screen has ReturnTo, where the caller is kept, so any other target type is an error.
    auto* screen = dynamic_cast<TActionScreen*>(panel.FActions.at(index));
    if (!screen) throw EEngineError("Action " + FGoToAction + " is not a screen");
    // The write runs on the main thread. The QPointer skips a screen deleted before the call runs.
    RunOnMainThreadAndWait([target = QPointer<TActionScreen>(screen), caller = FName] {
        if (target) target->ReturnTo = caller;
    });
    FlowJump(panel, FGoToAction, background);
}

void TActionGoTo::ReturnFromFunction(TAppPanel& panel, bool background)
{
    // The result lives in a shared string, so the main-thread lambda has a place to put it that
    // outlives the queued call.
    auto returnTo = std::make_shared<QString>();
    RunOnMainThreadAndWait([own = Screen, returnTo] {
        if (own) *returnTo = own->ReturnTo;
    });
    const QString caller = *returnTo;
    if (background && Pelmora::SyncAbort) return;  // the cycle ends before the next action
    if (!background) {
        // The jump goes back to the caller, and the step after it moves past the caller. Without
        // that step, the caller's go-to would call the function again.
        panel.GotoAction(caller);
        panel.GotoNextAction();
        return;
    }
    // The background run keeps its own counter: continue after the caller there.
    const int index = panel.FindActionIndex(caller);
    if (index < 0) throw EEngineError("Can not go to action " + caller);
    // For example, a caller at index 5 makes the background run go on at index 6.
    panel.BackgroundActionPointer = index + 1;
}

void TActionGoTo::Jump(TAppPanel& panel, bool background)
{
    // With FGoToActionValue set, FGoToAction names the action whose value is the target's name.
    const QString target = FGoToActionValue ? panel.GetActionValueEx(FGoToAction, this) : FGoToAction;
    if (FLoop) {
        const int index = panel.FindActionIndex(target);
        // The loop preparation only applies when the target is a search action. For any other
        // target, or a name that is not found, the step is a plain jump.
        if (index >= 0 && dynamic_cast<ISearchLoop*>(panel.FActions.at(index))) {
            // A long loop must not look like an endless one to the loop guard.
            RunOnMainThreadAndWait([self = QPointer<TAppPanel>(&panel), target] {
                if (!self) return;
                // The index is looked up again on the main thread, because the list may have
                // changed since the check above.
                const int i = self->FindActionIndex(target);
                if (auto* l = i >= 0 ? dynamic_cast<ISearchLoop*>(self->FActions.at(i)) : nullptr) l->SetLoopNext();
                self->ResetCounters();
            });
        }
    }
    FlowJump(panel, target, background);
}

void TActionGoTo::GetDebuginfo(QStringList& sl)
{
    if (FGoToActionValue) {
        // This shows the value that the target would be read from, passing false as the third
        // argument, and does not jump.
        const QString value = AppPanel ? AppPanel->GetActionValue(FGoToAction, this, false) : QString();
        sl << "Go to value of action " + FGoToAction + ": " + value;
    } else {
        sl << "Go to " + FGoToAction;
    }
    if (FLoop) sl << QStringLiteral("Loop");
}

void RegisterActionGoTo()
{
    RegisterPlainAction<TActionGoTo>(QStringLiteral("Gotod"));
}
