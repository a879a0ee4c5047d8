/*
 * Runs one dialog step in a run of actions: it resolves the message and button texts, either from
 * fixed text or from another action's value, shows the chosen kind of dialog, and then jumps to
 * the true or false target. Init reads the definition's properties once, and Execute uses them on
 * each run. A toast never blocks, so it continues at the next action. Every other kind needs the
 * foreground; it ends with a FlowJump and returns faContinue, so the run goes on at the jump
 * target and not at the next action.
 */
#include "actions/ActionDialog.h"

#include "actions/ActionGoTo.h"
#include "actions/FDialog.h"
#include "actions/WebPage.h"
#include "engine/ErrorLog.h"
#include "library/PelmoraUtilsDefinition.h"
#include "engine/Messages.h"
#include "engine/ProgressOverlay.h"

// A kind outside the enum is reported here but kept as it is, so Execute skips the action each
// time instead of failing again.
void TActionDialog::Init(const QStringList& p)
{
    FUseActionValue = GetPropBool("$0045", p, false);
    FStaticValue = GetPropStr("$0046", p);
    FActionValue = GetPropStr("$0047", p);
    FUseActionValueOk = GetPropBool("$0333", p, false);
    FStaticValueOk = GetPropStr("$0334", p);
    FActionValueOk = GetPropStr("$0335", p);
    FUseActionValueCancel = GetPropBool("$0336", p, false);
    FStaticValueCancel = GetPropStr("$0337", p);
    FActionValueCancel = GetPropStr("$0338", p);
    FUseValActionValue = GetPropBool("$0330", p, false);
    FValStaticValue = GetPropStr("$0331", p);
    FValActionValue = GetPropStr("$0332", p);
    FDialogType = GetPropInt("$0257", p, 0);
    FGoToTrue = GetPropStr("$0055", p);
    FGoToFalse = GetPropStr("$0056", p);
    if (!KnownKind(FDialogType))
        ReportError("Error in action " + FName, QStringLiteral("Unknown dialog type %1").arg(FDialogType));
}

// With useAction off, the fixed text is used as it is. Otherwise the named action's value is used,
// which is empty when the action has no panel.
QString TActionDialog::GroupValue(bool useAction, const QString& action, const QString& text)
{
    if (!useAction) return text;
    return AppPanel ? AppPanel->GetActionValueEx(action, this) : QString();
}

TFlowAction TActionDialog::Execute(bool background)
{
    TAppPanel* panel = AppPanel;
    // Without a panel there is nowhere to jump, so the run simply moves on to the next action.
    if (!panel) return faNext;
    // An unknown kind shows nothing; staying here would run this action for ever.
    if (!KnownKind(FDialogType)) return faNext;
    const QString message = GroupValue(FUseActionValue, FActionValue, FStaticValue);
    // The toast is checked before the background test, so it is the only kind that also works in a
    // background run.
    if (FDialogType == dtToast) {
        Toast(message);  // from a worker it is posted to the main thread
        return faNext;
    }
    if (background) {
        // A background run has no window to show a dialog on: it ends here.
        LogError("Error in action " + FName, "A dialog cannot be shown in a background run", true);
        return faStop;
    }
    // The progress overlay is released before a modal window opens, so it cannot cover the dialog.
    ProgressOverlay::free();
    const QString okText = GroupValue(FUseActionValueOk, FActionValueOk, FStaticValueOk);
    const QString cancelText = GroupValue(FUseActionValueCancel, FActionValueCancel, FStaticValueCancel);
    // Kinds that only confirm (information, warning, error and web page) keep this true, so they
    // always go to FGoToTrue.
    bool toTrue = true;
    switch (FDialogType) {
    case dtInformation:
        ShowDialog(dkInformation, message, okText, cancelText);
        break;
    case dtWarning:
        ShowDialog(dkWarning, message, okText, cancelText);
        break;
    case dtError:
        ShowDialog(dkError, message, okText, cancelText);
        break;
    case dtOkCancel:
        toTrue = ShowDialog(dkOkCancel, message, okText, cancelText) == QDialog::Accepted;
        break;
    case dtYesNo:
        toTrue = ShowDialog(dkYesNo, message, okText, cancelText) == QDialog::Accepted;
        break;
    case dtInput:
        // FValue is first set to the default text. InputQuery edits it in place, so GetValue
        // answers the typed text. Cancel gives false and leads to FGoToFalse.
        FValue = GroupValue(FUseValActionValue, FValActionValue, FValStaticValue);
        toTrue = InputQuery(QStringLiteral("Input"), message, FValue);
        break;
    case dtWebPage:
        ShowWebPage(message);
        break;
    }
    // This point is reached only in the foreground, because a background run has already returned,
    // so the jump passes false.
    FlowJump(*panel, toTrue ? FGoToTrue : FGoToFalse, false);
    return faContinue;
}

void TActionDialog::GetDebuginfo(QStringList& sl)
{
    // Only the button kinds name their targets here. The input, web page and toast kinds add
    // nothing but the message line that follows.
    switch (FDialogType) {
    case dtInformation:
        sl << "OK - information" << "Go to " + FGoToTrue;
        break;
    case dtOkCancel:
        sl << "OK/Cancel" << "On OK go to " + FGoToTrue << "On Cancel go to " + FGoToFalse;
        break;
    case dtYesNo:
        sl << "Yes/No" << "On Yes go to " + FGoToTrue << "On No go to " + FGoToFalse;
        break;
    case dtWarning:
        sl << "OK - warning" << "Go to " + FGoToTrue;
        break;
    case dtError:
        sl << "OK - error" << "Go to " + FGoToTrue;
        break;
    default:
        break;
    }
    if (FUseActionValue)
        sl << "Message is value from action " + FActionValue + ": " +
                  (AppPanel ? AppPanel->GetActionValueEx(FActionValue, this) : QString());
    else
        sl << "Message is " + FStaticValue;
}

void RegisterActionDialog()
{
    RegisterPlainAction<TActionDialog>(QStringLiteral("Dialog"));
}
