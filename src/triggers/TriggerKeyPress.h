#pragma once

// The key-press trigger ("KeyPress"): while active, a listed key jumps to its action. Key
// codes are the definitions' virtual-key numbers.

#include "triggers/TriggerKind.h"

#include <QObject>
#include <QPointer>
#include <vector>

struct TKeyProp {
    QString Key;  // the expected character
    QString GotoAction;
    qint32 KeyCode = 0;
};

class TTriggerKeyPress : public TPlainTrigger {
    Q_OBJECT
public:
    explicit TTriggerKeyPress(QObject* parent = nullptr) : TPlainTrigger(parent) {}

    bool FActive = false;
    std::vector<TKeyProp> FKeys;
    bool FAutoDeactivate = false;

    // "$0002": groups of four ";"-separated items: unused, character, target, key code
    // (EConvertError when not an integer).
    void Init(const QStringList& properties);

    TFlowAction Activate(bool) override
    {
        FActive = true;
        return faContinue;
    }
    // 1 when a listed key jumped; the first match in definition order wins. A key without a
    // character matches on its code alone.
    int KeyUp(quint16 Key, QChar KeyChar) override;
    void Deactivate() override { FActive = false; }
    void Notify(TNotifyType aType) override;
    void GetDebuginfo(QStringList& sl) override;
};

void RegisterTriggerKeyPress();
