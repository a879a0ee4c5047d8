#pragma once

// The server-message trigger ("Net Server Message"): sets the message that travels as "msg"
// with the synchronisation requests, from the value of an action.

#include "triggers/TriggerKind.h"

#include <QObject>
#include <QPointer>

class TTriggerNetMessage : public TPlainTrigger {
    Q_OBJECT
public:
    explicit TTriggerNetMessage(QObject* parent = nullptr) : TPlainTrigger(parent) {}

    QString FMessage;  // the action that holds the message

    void Init(const QStringList& properties);

    TFlowAction Activate(bool background) override;
    void GetDebuginfo(QStringList& sl) override { sl << "  Message: " + FMessage; }
};

void RegisterTriggerNetMessage();
