#pragma once

// The timer trigger ("On timer"): jumps once after its interval, or (type 1) once a day at the
// first tick after a time of day. An interval of 0 never fires.

#include "triggers/TriggerKind.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QTime>
#include <QTimer>
#include <atomic>
#include <functional>

class TTriggerTimer : public TPlainTrigger {
    Q_OBJECT
public:
    explicit TTriggerTimer(QObject* parent = nullptr);

    QString FGotoAction;
    qint32 FInterval = 0;
    QTime FEveryDayAt{0, 0};
    QDateTime FLastExecuted;
    qint32 FTimerType = 0;
    QTimer FTimer;
    bool FEnabled = false;
    bool FAutoDeactivate = false;
    bool FUseAction = false;
    QString FActionValue;
    // The present moment; a seam for the daily type.
    std::function<QDateTime()> Now = [] { return QDateTime::currentDateTime(); };

    // Throws EConvertError for a bad interval or time of day.
    void Init(const QStringList& properties);

    TFlowAction Activate(bool background) override;
    void Deactivate() override;
    void Notify(TNotifyType aType) override;
    void GetDebuginfo(QStringList& sl) override;

    void OnTimer();

private:
    // Counts the switchings on and off: a jump waiting for the run belongs to the one it was
    // made under and is dropped when the timer was switched off or restarted since.
    std::atomic<quint64> FGeneration{0};
};

void RegisterTriggerTimer();
