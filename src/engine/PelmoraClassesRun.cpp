// The run loop, jumps and screen switching of TAppPanel.

#include "engine/PelmoraClasses.h"

#include "engine/MainHost.h"
#include "engine/Messages.h"
#include "engine/ProgressOverlay.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QMetaObject>

namespace {

// Only in local test mode: an action executed more than this many times since the last
// ResetCounters ends the run.
constexpr int LoopGuardLimit = 1000;

quint32 TickCount()
{
    // The clock starts on the first call and is shared by every panel. Elapsed milliseconds are
    // cut to 32 bits.
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    // Never 0: 0 means "no action waited".
    return quint32(clock.elapsed()) | 1u;
}

// The pending exception is rethrown only to read its text. A std::exception gives what(); anything
// else gives a fixed message.
QString ExceptionText(std::exception_ptr e)
{
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return QString::fromUtf8(ex.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

}  // namespace

void TAppPanel::ResetCounters()
{
    // Loop counting happens only in local test mode, so counters are reset only there.
    if (!Pelmora::IsLocalTestMode()) return;
    const auto actions = FActions;
    for (IAction* a : actions) a->HitCounter(0);
}

void TAppPanel::AddProfilerTiming()
{
    if (!Pelmora::DebugMode) return;
    // Elapsed time is measured from the stamp taken before the last Execute. Setting FWaiting to 0
    // marks that no action is waiting.
    const qint64 elapsed = qint64(TickCount()) - qint64(FWaiting);
    FWaiting = 0;
    MainHost().DebugAddTiming(elapsed);
}

// Runs actions from MainActionPointer until one waits or stops, or the pointer passes the end.
// self detects the panel being deleted by an action or by the debugger.
void TAppPanel::Run()
{
    if (FUnloaded) return;
    IMainHost& host = MainHost();
    const QPointer<TAppPanel> self(this);
    FRunning = true;
    // A run resumed after faWait first records how long the waiting action took.
    if (Pelmora::DebugMode && FWaiting != 0) AddProfilerTiming();
    QString current;
    try {
        ResetCounters();
        for (;;) {
            // A negative pointer restarts the list at 0.
            if (MainActionPointer < 0) MainActionPointer = 0;
            if (MainActionPointer >= FActions.size()) {
                RunPastEnd();
                return;
            }
            IAction* action = FActions.at(MainActionPointer);
            current = action->GetName();

            if (Pelmora::DebugMode) {
                ShowDebugWindow(false);
                host.DebugLog(QStringLiteral("execute"), current);
                host.DebugSelectNext(action);
                // The debug window is shown modally when stepping, or when the current action's
                // name has a breakpoint.
                const bool modal = Pelmora::StepMode || host.DebugHasBreakpoint(current);
                host.ShowDebugWindow(true, modal);
                // "Stop" in the debugger unloaded the app while it was stopped.
                if (!self || FUnloaded) return;
            }

            // HitCounter(1) adds one. Two actions jumping to each other end the run on the 1001st
            // execution of either.
            if (Pelmora::IsLocalTestMode() && action->HitCounter(1) > LoopGuardLimit) {
                ReportError("Infinitive loop on action " + current + ".", QString());
                FRunning = false;
                return;
            }

            if (Pelmora::DebugMode) FWaiting = TickCount();

            TFlowAction result;
            try {
                result = action->Execute(false);
                // Only an action that returned without throwing is recorded in the history.
                Pelmora::CallStack.push(action);
            } catch (...) {
                ReportError("Error in action " + current, ExceptionText(std::current_exception()));
                result = faStop;
            }
            // Whoever freed the panel at once (instead of deleteLater) ended its run too; an
            // action that logged out or reloaded the app ended it as well.
            if (!self || FUnloaded) return;

            switch (result) {
            // faWait leaves FRunning true: the action resumes the panel later. faContinue does not
            // advance, so the next pass runs whatever MainActionPointer now holds, for example
            // after the action called GotoAction.
            case faWait:
                return;
            case faNext:
                AddProfilerTiming();
                ++MainActionPointer;
                break;
            case faContinue:
                AddProfilerTiming();
                break;
            case faStop:
                // Before a stop ends the run, the queued AdditionalRun names are jumped to one at
                // a time, first queued first.
                if (!AdditionalRun.isEmpty()) {
                    GotoAction(AdditionalRun.takeFirst());
                    break;
                }
                ProgressOverlay::free();
                AddProfilerTiming();
                Pelmora::LastStop = current;
                FRunning = false;
                return;
            }
        }
    } catch (...) {
        // A jump's broadcast failed: report it like a failing action and stop, never let it
        // leave the event handler that started the run.
        ReportError("Error in action " + current, ExceptionText(std::current_exception()));
        FRunning = false;
    }
}

void TAppPanel::RunPastEnd()
{
    IMainHost& host = MainHost();
    // At the end of the main app, the process terminates or logs out. At the end of a sub-app, the
    // panel hides and hands control back to its opener.
    if (FIsApp) {
        if (Pelmora::TerminateAtAppEnd) host.Terminate();
        else host.Logout();
        return;
    }
    if (host.DebugWindowExists()) host.FreeDebugWindow();
    hide();
    TAppPanel* previous = PreviousPanel;
    // A sub-app without an opener simply stays hidden and its run ends.
    if (!previous) return;
    previous->show();
    host.SetActivePanel(previous);
    host.ResizeControls();
    // The opener's run that opened this sub-app may still be on the call stack: continue it
    // from the event loop once it has returned.
    QMetaObject::invokeMethod(
        previous,
        [p = QPointer<TAppPanel>(previous)] {
            if (!p) return;
            p->GotoNextAction();
            p->Run();
        },
        Qt::QueuedConnection);
}

// The name "DropDownInput" jumps to the owner of the current drop-down. A name that cannot be
// found is reported and jumps to index 0. The screen is switched before the pointer is set, so the
// next pass runs on the right screen.
void TAppPanel::GotoAction(const QString& ActionName)
{
    int index;
    if (ActionName == QLatin1String("DropDownInput")) {
        IDropDown* dd = Pelmora::DropDownInput;
        index = dd ? FindActionIndex(dd->GetDropDownOwner()) : -1;
        HideAutoCompleteScreen();
    } else {
        index = FindActionIndex(ActionName);
    }
    if (index < 0) {
        index = 0;
        ReportError("Can not go to action " + ActionName, QString());
    }
    // This guards an empty action list, where index 0 names no action.
    if (index < FActions.size()) {
        TActionScreen* target = FActions.at(index)->GetScreen();
        if (target && target != ActiveScreen) EnterByType(target);
    }
    MainActionPointer = index;
}

void TAppPanel::GotoActionBackground(const QString& ActionName)
{
    // Unlike GotoAction, an unknown name here is ignored silently and the pointer stays where it
    // was.
    const int index = FindActionIndex(ActionName);
    if (index >= 0) BackgroundActionPointer = index;
}

void TAppPanel::EnterScreen(TActionScreen* target)
{
    if (target && target != ActiveScreen) EnterByType(target);
}

void TAppPanel::ResumeAfter(IAction* action)
{
    // An action not in this panel's list ends the run instead of resuming it.
    const int index = int(FActions.indexOf(action));
    if (index < 0) {
        FRunning = false;
        return;
    }
    EnterScreen(action->GetScreen());
    // An action at index 5 resumes the run at index 6.
    MainActionPointer = index + 1;
    Run();
}

void TAppPanel::EnterByType(TActionScreen* target)
{
    TActionScreen* current = ActiveScreen;
    // ChangeScreen is sent to the panel owning the current screen, which may differ from this one.
    TAppPanel* currentPanel = (current && current->AppPanel) ? current->AppPanel.data() : this;
    switch (target->FScreenType) {
    case stHidden:
        return;
    // An autocomplete screen is raised over the current screen, without hiding it or touching the
    // history.
    case stAutoComplete:
        Pelmora::AutoCompleteScreen = target;
        target->MakeItVisible();
        Notify(ntPrepareScreen, QString(), target);
        return;
    case stFrame: {
        HasFrames = true;
        // A frame is bound on its first entry to the screen then active on its panel, and offset
        // by that screen's position. A frame at (10,20) in a parent at (0,40) moves to (10,60).
        // Later entries reuse that parent.
        if (!target->FFrameParent) {
            TAppPanel* framePanel = target->AppPanel ? target->AppPanel.data() : this;
            TActionScreen* parent = framePanel->ActiveScreen;
            target->FFrameParent = parent;
            if (parent) target->move(target->x() + parent->x(), target->y() + parent->y());
        }
        TActionScreen* parent = target->FFrameParent;
        if (parent && parent != ActiveScreen) {
            if (ActiveScreen) ActiveScreen->hide();
            ActiveScreen = parent;
            parent->MakeItVisible();
        }
        target->MakeItVisible();
        return;
    }
    // A popup leaves the screen below it visible but disabled. Blur is applied only when the popup
    // asks for it and has a panel. The popup is added to the history once.
    case stPopup:
        Pelmora::CurrentRfidTrigger.clear();
        Pelmora::FocusedTable.clear();
        currentPanel->ChangeScreen(target);
        UnBlur();
        if (current) current->setEnabled(false);
        if (target->FBlurBackground && target->AppPanel) target->AppPanel->Blur();
        ActiveScreen = target;
        target->MakeItVisible();
        if (!Pelmora::ScreenHistory.contains(QPointer<QObject>(target))) Pelmora::ScreenHistory.append(target);
        HideAutoCompleteScreen();
        // Re-entering a popup already in the history hides the popups opened after it.
        PopScreenHistory(target);
        Notify(ntPrepareScreen, QString(), ActiveScreen);
        return;
    case stNormal:
    default:
        Pelmora::CurrentRfidTrigger.clear();
        Pelmora::FocusedTable.clear();
        currentPanel->ChangeScreen(target);
        UnBlur();
        if (current) current->hide();
        HideOtherFrames(target);
        ActiveScreen = target;
        target->MakeItVisible();
        HideAutoCompleteScreen();
        // Only popups are appended to the history, so entering a normal screen hides and drops
        // every history entry.
        PopScreenHistory(target);
        Notify(ntPrepareScreen, QString(), ActiveScreen);
        return;
    }
}

void TAppPanel::ChangeScreen(TActionScreen* newScreen)
{
    IMainHost& host = MainHost();
    host.DebugLog(QStringLiteral("change screen"), "Change screen to " + (newScreen ? newScreen->FName : QString()));
    host.HideKeyboard();
    // Only actions on the screen being left get ntChangeScreen, but every trigger is told. Both
    // loops iterate copies of the lists.
    TActionScreen* leaving = ActiveScreen;
    const auto actions = FActions;
    for (IAction* a : actions)
        if (a->GetScreen() == leaving) a->Notify(ntChangeScreen, QString());
    const auto triggers = FTriggers;
    for (ITrigger* t : triggers) t->Notify(ntChangeScreen);
}

void TAppPanel::PopScreenHistory(TActionScreen* screen)
{
    auto& history = Pelmora::ScreenHistory;
    // The walk goes from newest to oldest, stopping at the target. Entries whose object was
    // destroyed are removed along the way.
    for (int i = int(history.size()) - 1; i >= 0; --i) {
        QObject* entry = history.at(i);
        if (entry && entry == screen) break;
        if (auto* w = qobject_cast<QWidget*>(entry)) w->hide();
        history.removeAt(i);
    }
}

void TAppPanel::HideAutoCompleteScreen()
{
    // The screen is hidden only while it is still an autocomplete screen.
    auto* s = qobject_cast<TActionScreen*>(Pelmora::AutoCompleteScreen.data());
    if (s && s->FScreenType == stAutoComplete) s->hide();
}

void TAppPanel::HideOtherFrames(TActionScreen* scr)
{
    // HasFrames is set on the first frame entry, so panels without frames skip the scan.
    if (!HasFrames) return;
    for (IAction* a : FActions) {
        auto* s = dynamic_cast<TActionScreen*>(a);
        if (s && s->FScreenType == stFrame && s->FFrameParent != scr) s->hide();
    }
}

void TAppPanel::ShowDebugWindow(bool showIt)
{
    IMainHost& host = MainHost();
    // The window is created once with this panel's name and breakpoints, and then shown
    // non-modally.
    if (!host.DebugWindowExists()) host.CreateDebugWindow(this, FPelName, FBreakpoints);
    host.ShowDebugWindow(showIt, false);
}

void TAppPanel::HideDebugWindow()
{
    MainHost().FreeDebugWindow();
}
