/*
 * Keeps one replaceable clock for all time actions, turns authored patterns into the formatter's
 * letters, and holds a time taken at Init and retaken on each Execute. The value is formatted only
 * when read, so GetValue and the debug listing show the time of the last Execute in the stored
 * format.
 */
#include "actions/ActionTime.h"

#include "library/PelmoraUtilsDefinition.h"

namespace {
TActionTime::TClock& fixedClock()
{
    // Empty until SetClock is given a function, so CurrentTime falls back to the system clock.
    static TActionTime::TClock c;
    return c;
}
}  // namespace

void TActionTime::SetClock(TClock c)
{
    fixedClock() = std::move(c);
}

QDateTime TActionTime::CurrentTime()
{
    return fixedClock() ? fixedClock()() : QDateTime::currentDateTime();
}

QString TActionTime::ConvertPattern(const QString& pattern)
{
    QString p = pattern;
    // Traced: "DD.MM.YYYY HH:NN" becomes "dd.MM.yyyy hh:nn", while "HH:MM A" becomes "hh:nn A" and
    // then "hh:nn AM/PM".
    if (p.contains('Y')) {
        p.replace('D', 'd').replace('Y', 'y').replace('N', 'n').replace('H', 'h').replace('S', 's');
    } else {
        p.replace('N', 'n').replace('M', 'n').replace('H', 'h').replace('S', 's');
        p.replace("A", "AM/PM").replace("a", "AM/PM");
    }
    return p;
}

void TActionTime::Init(const QStringList& properties)
{
    FFormat = GetPropStr("$0001", properties);
    FUtc = GetPropBool("$0171", properties, false);
    // The three system names pass unconverted, because FormattedValue recognises them by exact
    // string.
    if (FFormat != "SystemDate" && FFormat != "SystemTime" && FFormat != "SystemDateTime")
        FFormat = ConvertPattern(FFormat);
    // A value exists before the first Execute, always in local time, since the UTC shift is
    // applied only in Execute.
    FValue = DateTimeFromQDateTime(CurrentTime());
}

TFlowAction TActionTime::Execute(bool)
{
    const QDateTime now = CurrentTime();
    FValue = DateTimeFromQDateTime(now);
    // The value counts days, so the offset in seconds becomes a fraction of a day: an offset of
    // 3600 s subtracts 3600000/86400000, about 0.0417.
    if (FUtc) FValue -= static_cast<double>(now.offsetFromUtc()) * 1000.0 / 86400000.0;
    return faNext;
}

QString TActionTime::FormattedValue() const
{
    if (FFormat == "SystemDate") return DateToStr(FValue);
    if (FFormat == "SystemTime") return TimeToStr(FValue);
    if (FFormat == "SystemDateTime") return DateTimeToStr(FValue);
    return FormatDateTime(FFormat, FValue);
}

QString TActionTime::GetValue(const QString&, IAction*)
{
    return FormattedValue();
}

void TActionTime::GetDebuginfo(QStringList& sl)
{
    sl << FormattedValue();
    if (FUtc) sl << "UTC";
}

void RegisterActionTime() { RegisterPlainAction<TActionTime>("Timed"); }
