#include "actions/ActionGoTo.h"

#include "core/PelmoraUtilsDefinition.h"

#include <QMetaObject>
#include <QThread>

#include <functional>

namespace {

// Changes to other actions are made on the main thread; the background run hands them over
// and waits.
void OnMainThread(QObject& context, const std::function<void()>& work)
{
    if (QThread::currentThread() == context.thread()) {
        work();
        return;
    }
    QMetaObject::invokeMethod(&context, work, Qt::BlockingQueuedConnection);
}

}  // namespace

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
    FGoToAction = GetListItemDef(properties, 2, QString());
    FGoToActionValue = GetPropBool("$0162", properties, false);
    FLoop = GetPropBool("$0214", properties, false);
    FFunctionCall = GetPropBool("$0298", properties, false);
}

TFlowAction TActionGoTo::Execute(bool background)
{
    TAppPanel* panel = AppPanel;
    if (!panel) return faNext;
    if (FFunctionCall) CallFunction(*panel, background);
    else if (FGoToAction == ReturnMark) ReturnFromFunction(*panel, background);
    else Jump(*panel, background);
    return faContinue;
}

void TActionGoTo::CallFunction(TAppPanel& panel, bool background)
{
    const int index = panel.FindActionIndex(FGoToAction);
    if (index < 0) throw EEngineError("Can not go to action " + FGoToAction);
    auto* screen = dynamic_cast<TActionScreen*>(panel.FActions.at(index));
    if (!screen) throw EEngineError("Action " + FGoToAction + " is not a screen");
    const QString caller = FName;
    OnMainThread(panel, [screen, caller] { screen->ReturnTo = caller; });
    FlowJump(panel, FGoToAction, background);
}

void TActionGoTo::ReturnFromFunction(TAppPanel& panel, bool background)
{
    QString caller;
    if (TActionScreen* own = Screen) OnMainThread(panel, [own, &caller] { caller = own->ReturnTo; });
    if (!background) {
        panel.GotoAction(caller);
        panel.GotoNextAction();
        return;
    }
    // The background run keeps its own counter: continue after the caller there.
    const int index = panel.FindActionIndex(caller);
    if (index < 0) throw EEngineError("Can not go to action " + caller);
    panel.BackgroundActionPointer = index + 1;
}

void TActionGoTo::Jump(TAppPanel& panel, bool background)
{
    const QString target = FGoToActionValue ? panel.GetActionValueEx(FGoToAction, this) : FGoToAction;
    if (FLoop) {
        const int index = panel.FindActionIndex(target);
        if (auto* loop = index >= 0 ? dynamic_cast<ISearchLoop*>(panel.FActions.at(index)) : nullptr) {
            // A long loop must not look like an endless one to the loop guard.
            OnMainThread(panel, [loop, &panel] {
                loop->SetLoopNext();
                panel.ResetCounters();
            });
        }
    }
    FlowJump(panel, target, background);
}

void TActionGoTo::GetDebuginfo(QStringList& sl)
{
    if (FGoToActionValue) {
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
