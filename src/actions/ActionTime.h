#pragma once

// The time action (kind "Timed"): takes the current date and time, local or UTC, and offers it
// as its value in the author's format.

#include "engine/PelmoraClasses.h"
#include "platform/DateTimeFormat.h"

#include <QDateTime>

#include <functional>

class TActionTime : public TPlainAction {
    Q_OBJECT
public:
    explicit TActionTime(QObject* parent = nullptr) : TPlainAction(parent) {}

    QString FFormat;       // "SystemDate", "SystemTime", "SystemDateTime" or a converted pattern
    bool FUtc = false;
    TDateTime FValue = 0;

    // The clock every time action reads: local time with its offset from UTC. Tests fix it;
    // an empty function restores the system clock.
    using TClock = std::function<QDateTime()>;
    static void SetClock(TClock clock);
    static QDateTime CurrentTime();

    // The author's pattern in the letters the date formatter reads (a pattern with "Y" is a date
    // pattern whose "M" stays months; otherwise "M" means minutes and "A"/"a" the AM/PM marker).
    static QString ConvertPattern(const QString& pattern);

    void Init(const QStringList& properties);

    TFlowAction Execute(bool background) override;
    QString GetValue(const QString& name, IAction* sender) override;
    int GetImageIndex() override { return 12; }
    void GetDebuginfo(QStringList& sl) override;

private:
    QString FormattedValue() const;
};

// Registers the kind "Timed" with the action factory.
void RegisterActionTime();
