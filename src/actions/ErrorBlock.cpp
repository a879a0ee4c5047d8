/*
 * Reads the error settings and applies them in two ways: Handle answers the run loop with a flow
 * result, while ResumeAfterError acts on the panel directly for steps that resume a run
 * themselves.
 */
#include "actions/ErrorBlock.h"

#include "actions/ActionGoTo.h"
#include "engine/ErrorLog.h"
#include "library/PelmoraUtilsDefinition.h"
#include "engine/Messages.h"

void TErrorBlock::Init(const QStringList& properties)
{
    FIgnoreError = GetPropBool("$0217", properties, false);
    // Stopping is the default when the property is absent.
    FStopOnError = GetPropBool("$0253", properties, true);
    FGoToError = GetPropStr("$0241", properties);
}

void ResumeAfterError(TAppPanel& panel, const QString& title, const QString& text, const QString& logText,
                      bool ignoreError, bool stopOnError, const QString& goToError)
{
    // Always logged as a foreground error, with the log getting logText while the box shows text.
    LogError(title, logText, false);
    if (!ignoreError) ReportError(title, text);
    if (stopOnError) {
        panel.Stop();
        return;
    }
    // GotoAction comes before Run so the run goes on from the error action.
    panel.GotoAction(goToError);
    panel.Run();
}

TFlowAction TErrorBlock::Handle(TAppPanel& panel, const QString& actionName, const QString& text,
                                bool background) const
{
    const QString title = "Error in action " + actionName;
    // A background error is logged but never shown, whatever FIgnoreError says.
    LogError(title, text, background);
    if (!background && !FIgnoreError) ReportError(title, text);
    if (FStopOnError) return faStop;
    // The jump is made here, and the loop gets faContinue rather than faNext.
    FlowJump(panel, FGoToError, background);
    return faContinue;
}
