#pragma once

// The error settings an action carries and what it does with an error: log it, show it
// unless ignored or in the background, then stop or jump to the error action.

#include "engine/PelmoraClasses.h"

struct TErrorBlock {
    bool FIgnoreError = false;
    bool FStopOnError = true;
    QString FGoToError;

    void Init(const QStringList& properties);
    TFlowAction Handle(TAppPanel& panel, const QString& actionName, const QString& text, bool background) const;
};
