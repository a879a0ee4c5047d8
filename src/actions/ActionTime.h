#pragma once

// The time action (kind "Timed"): takes the current date and time, local or UTC, and offers it
// as its value in the author's format.

#include "core/PelmoraClasses.h"
#include "platform/DateTimeFormat.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <functional>

class TActionTime : public QObject, public IAction {
    Q_OBJECT
public:
    explicit TActionTime(QObject* parent = nullptr) : QObject(parent) {}

    QPointer<TAppPanel> AppPanel;
    QString FName;
    QPointer<TActionScreen> Screen;
    QString FFormat;       // "SystemDate", "SystemTime", "SystemDateTime" or a converted pattern
    bool FUtc = false;
    TDateTime FValue = 0;
    qint32 FHitCounter = 0;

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
    QString GetName() override { return FName; }
    QString GetValue(const QString& name, IAction* sender) override;
    bool IsMultiSearch() override { return false; }
    TMemoryDataset* GetDataset() override { return nullptr; }
    TActionScreen* GetScreen() override { return Screen; }
    QString Validate() override { return QString(); }
    bool IsControl() override { return false; }
    int HitCounter(int a) override;
    int GetImageIndex() override { return 12; }
    void SetValue(const QString&, const QString&) override {}
    void Notify(TNotifyType, const QString&) override {}
    void Translate(TMemoryDataset*, int) override {}
    void IResize() override {}
    void GetWatches(QStringList&) override {}
    void AddCallStack(nlohmann::ordered_json&) override {}
    void GetDebuginfo(QStringList& sl) override;

private:
    QString FormattedValue() const;
};

// Registers the kind "Timed" with the action factory.
void RegisterActionTime();
