/*
 * Tests TActionTime against a clock fixed through SetClock at 2024-03-05 14:07:09.045 with a
 * +01:00 offset. The tests cover how author-style patterns are converted, the values produced in
 * each format and by the System keywords, the UTC flag, the counters and loading through the
 * factory under the keyword "Timed". SetUp installs the clock, and TearDown passes an empty
 * function back to SetClock before the base teardown.
 */
#include "actions/ActionTime.h"
#include "library/PelmoraUtilsDefinition.h"
#include "platform/FormatSettings.h"
#include "support/AppBuilder.h"
#include "support/MessageCapture.h"
#include "support/PelmoraTest.h"

#include <QTimeZone>

#include <ostream>


class ActionTimeTest : public PelmoraTest {
protected:
    void SetUp() override
    {
        PelmoraTest::SetUp();
        // An offset of 3600 seconds puts this instant at 13:07:09 UTC, which the UTC test relies
        // on.
        setClock(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9, 45), QTimeZone(3600)));
    }
    void TearDown() override
    {
        TActionTime::SetClock({});
        PelmoraTest::TearDown();
    }
    void setClock(const QDateTime& t)
    {
        // The lambda holds its own copy of t, so every call returns the same instant until
        // setClock is called again.
        TActionTime::SetClock([t] { return t; });
    }
    // An action made from a definition line with the given format and UTC flag.
    std::unique_ptr<TActionTime> make(const QString& format, bool utc = false)
    {
        // The definition line is the name "T", the kind "Timed" and the format as property 1.
        // Property 171 set to "1" is added only for UTC.
        auto a = std::make_unique<TActionTime>();
        a->FName = "T";
        QStringList props = {"T", "Timed", P(1, format)};
        if (utc) props << P(171, "1");
        a->Init(props);
        return a;
    }
};

TEST_F(ActionTimeTest, PatternConversion)
{
    // Upper-case tokens are converted: DD→dd, YYYY→yyyy, HH→hh, and MM after hours becomes nn. "A"
    // or "a" becomes AM/PM. Text already lower-case passes unchanged.
    const struct { const char* pattern; const char* converted; } cases[] = {
        {"DD.MM.YYYY HH:NN", "dd.MM.yyyy hh:nn"},
        {"HH:MM:SS A", "hh:nn:ss AM/PM"},
        {"hh:mm a", "hh:mm AM/PM"},
        {"YYYY-MM-DD", "yyyy-MM-dd"},
        {"yyyy-mm-dd hh:nn:ss.zzz", "yyyy-mm-dd hh:nn:ss.zzz"},
    };
    for (const auto& c : cases) EXPECT_EQ(TActionTime::ConvertPattern(c.pattern), QString(c.converted)) << c.pattern;
    // The System keywords are kept as given, while other formats are stored converted.
    EXPECT_EQ(make("SystemDate")->FFormat, "SystemDate");
    EXPECT_EQ(make("HH:MM")->FFormat, "hh:nn");
}

TEST_F(ActionTimeTest, ValuesInTheAuthorsFormat)
{
    // "hh:mm" yields 14:07, so mm after hh is read as minutes. zzz gives the milliseconds, 045,
    // and AM/PM switches to a 12-hour clock (02 PM).
    const struct { const char* format; const char* value; } cases[] = {
        {"DD.MM.YYYY HH:NN", "05.03.2024 14:07"},
        {"HH:MM:SS A", "02:07:09 PM"},
        {"yyyy-mm-dd hh:nn:ss.zzz", "2024-03-05 14:07:09.045"},
        {"hh:mm", "14:07"},
        {"SystemDate", "2024-03-05"},
        {"SystemTime", "14:07:09"},
        {"SystemDateTime", "2024-03-05 14:07:09"},
    };
    for (const auto& c : cases) {
        auto a = make(c.format);
        EXPECT_EQ(a->Execute(false), faNext);
        EXPECT_EQ(a->GetValue("", nullptr), QString(c.value)) << c.format;
        // The name passed to GetValue does not change the result.
        EXPECT_EQ(a->GetValue("anything", nullptr), QString(c.value)) << c.format;
    }
    // SystemDate follows the format settings: with dd/mm/yyyy and "." as the separator, the value
    // is 05.03.2024.
    FormatSettings fs;
    fs.ShortDateFormat = "dd/mm/yyyy";
    fs.DateSeparator = '.';
    setFormatSettings(fs);
    EXPECT_EQ(make("SystemDate")->GetValue("", nullptr), "05.03.2024");
}

TEST_F(ActionTimeTest, UtcSubtractsTheZoneOffset)
{
    // Both actions use the same pattern; only the UTC flag differs.
    auto local = make("yyyy-mm-dd hh:nn", false);
    auto utc = make("yyyy-mm-dd hh:nn", true);
    local->Execute(false);
    utc->Execute(false);
    EXPECT_EQ(local->GetValue("", nullptr), "2024-03-05 14:07");
    EXPECT_EQ(utc->GetValue("", nullptr), "2024-03-05 13:07");
    // 00:30 at -05:00 is 05:30 UTC on the same day. An instant already in UTC, checked next, is
    // unchanged.
    setClock(QDateTime(QDate(2024, 3, 5), QTime(0, 30), QTimeZone(-5 * 3600)));
    utc->Execute(false);
    EXPECT_EQ(utc->GetValue("", nullptr), "2024-03-05 05:30");
    setClock(QDateTime(QDate(2024, 3, 5), QTime(0, 30), QTimeZone::utc()));
    utc->Execute(false);
    EXPECT_EQ(utc->GetValue("", nullptr), "2024-03-05 00:30");
    QStringList info;
    utc->GetDebuginfo(info);
    // The debug lines are the current value followed by "UTC" for a UTC action.
    EXPECT_EQ(info, (QStringList{"2024-03-05 00:30", "UTC"}));
}

TEST_F(ActionTimeTest, ValueIsTheLoadTimeUntilItRuns)
{
    auto a = make("hh:nn", true);
    setClock(QDateTime(QDate(2024, 3, 5), QTime(16, 0), QTimeZone(3600)));
    // Before Execute the value comes from the clock at load time and is not shifted to UTC.
    EXPECT_EQ(a->GetValue("", nullptr), "14:07");  // loaded at 14:07 local, not yet shifted
    a->Execute(false);
    // 16:00 at +01:00 is 15:00 UTC.
    EXPECT_EQ(a->GetValue("", nullptr), "15:00");
    EXPECT_EQ(a->HitCounter(1), 1);
    EXPECT_EQ(a->HitCounter(1), 2);
    // HitCounter(1) counts up one per call, while HitCounter(0) returns 0.
    EXPECT_EQ(a->HitCounter(0), 0);
    EXPECT_EQ(a->GetImageIndex(), 12);
}

TEST_F(ActionTimeTest, LoadedAsKindTimed)
{
    // The kind is registered here and unregistered at the end, so later tests see the factory
    // without "Timed".
    RegisterActionTime();
    MessageCapture messages;
    TAppPanel panel;
    AppBuilder app;
    app.screen("Main").action("Stamp", "Timed", {P(1, "YYYY/MM/DD")});
    panel.InitFromText("", app.text(), false);
    // The value is read through the panel by the action's name, right after loading.
    EXPECT_EQ(panel.GetActionValueEx("Stamp", nullptr), "2024-03-05");  // "/" is the date separator
    // On failure, the captured texts are printed so the unexpected box can be seen.
    EXPECT_EQ(messages.count(), 0) << messages.texts().join('\n').toStdString();
    ActionFactory().Unregister("Timed");
}
