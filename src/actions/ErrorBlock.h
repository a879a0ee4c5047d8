#pragma once

// The error settings an action carries and what it does with an error: log it, show it
// unless ignored or in the background, then stop or jump to the error action.

#include "engine/PelmoraClasses.h"

// For a step that resumes the run itself (a server's reply, a finished task): log the error
// (logText), show it unless ignored, then stop the run or resume it at the error action.
void ResumeAfterError(TAppPanel& panel, const QString& title, const QString& text, const QString& logText,
                      bool ignoreError, bool stopOnError, const QString& goToError);

struct TErrorBlock {
    bool FIgnoreError = false;
    bool FStopOnError = true;
    QString FGoToError;

    void Init(const QStringList& properties);
    TFlowAction Handle(TAppPanel& panel, const QString& actionName, const QString& text, bool background) const;
};
