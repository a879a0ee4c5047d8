/*
 * Checks date values as day counts from 1899-12-30 with the time of day as the fraction, and the
 * formatting and reading of those values. Formatting patterns take m as a month unless it follows
 * an hour, n as minutes, and am/pm markers after h as a 12-hour clock. Reading without a pattern
 * follows the installed format settings, and reading with a pattern follows that pattern. IncMonth
 * shifts a value by whole months.
 */
#include "platform/DateTimeFormat.h"
#include "platform/FormatSettings.h"
#include "support/PelmoraTest.h"

#include <ostream>


class DateTimeFormatTest : public PelmoraTest {
protected:
    // 2024-03-05 14:07:09.045, a Tuesday
    TDateTime sample() const { return EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 9, 45); }
};

TEST_F(DateTimeFormatTest, DayCountsFromDayZero)
{
    EXPECT_DOUBLE_EQ(EncodeDate(1899, 12, 30), 0);
    // 1900-01-01 is day 2, because 1899-12-31 is day 1.
    EXPECT_DOUBLE_EQ(EncodeDate(1900, 1, 1), 2);
    EXPECT_DOUBLE_EQ(EncodeDate(2000, 4, 13), 36629);
    EXPECT_DOUBLE_EQ(EncodeTime(12, 0, 0, 0), 0.5);
    int y, m, d, h, n, s, z;
    // For a negative value the whole part still names the day and the fraction's size gives the
    // time: -1.25 is day -1, 1899-12-29, at 0.25 × 24 = 6 hours.
    DecodeDate(-1.25, y, m, d);
    DecodeTime(-1.25, h, n, s, z);
    EXPECT_EQ(QDate(y, m, d), QDate(1899, 12, 29));
    EXPECT_EQ(h, 6);
    const QDateTime qt(QDate(2024, 3, 5), QTime(14, 7, 9, 45));
    EXPECT_EQ(QDateTimeFromDateTime(DateTimeFromQDateTime(qt)), qt);
    EXPECT_EQ(QDateTimeFromDateTime(sample()), qt);
    // 2023 is not a leap year and 24 is past the last hour, so both encodings throw.
    EXPECT_THROW(EncodeDate(2023, 2, 29), EConvertError);
    EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
}

TEST_F(DateTimeFormatTest, PatternLetters)
{
    const struct { const char* pattern; const char* expected; } cases[] = {
        {"yyyy-mm-dd hh:nn:ss", "2024-03-05 14:07:09"},
        {"yy/m/d", "24-3-5"},
        {"dd.mm.yyyy hh:mm", "05.03.2024 14:07"},   // m after h is minutes
        {"h:m:s", "14:7:9"},
        {"hh:nn:ss.zzz", "14:07:09.045"},
        {"s.z", "9.45"},
        {"YYYY-MM-DD HH:NN", "2024-03-05 14:07"},   // letters ignore case
        {"hh:nn am/pm", "02:07 pm"},
        {"h:nn AM/PM", "2:07 PM"},
        {"h a/p", "2 p"},
        {"h ampm", "2 PM"},
        {"mmm mmmm", "Mar March"},
        {"ddd dddd", "Tue Tuesday"},
        {"'hh' \"mm\" hh", "hh mm 14"},
        {"ddddd", "2024-03-05"},
        {"c", "2024-03-05 14:07:09"},
        {"tt", "14:07:09"},
        {"mm-dd", "03-05"},
        {"nn:mm", "07:03"},                         // m after n is a month
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatDateTime(c.pattern, sample()), QString(c.expected)) << c.pattern;
}

TEST_F(DateTimeFormatTest, TwelveHourClockEdges)
{
    // Midnight and noon both show as 12 on the 12-hour clock.
    EXPECT_EQ(FormatDateTime("h AM/PM", EncodeDate(2024, 1, 1)), "12 AM");
    EXPECT_EQ(FormatDateTime("h AM/PM", EncodeTime(12, 0, 0, 0)), "12 PM");
    EXPECT_EQ(FormatDateTime("AM/PM h", EncodeTime(13, 0, 0, 0)), "PM 13");  // only a marker after h counts
    // With no time of day, the 'c' form leaves the time out.
    EXPECT_EQ(FormatDateTime("c", EncodeDate(2024, 1, 1)), "2024-01-01");
    EXPECT_EQ(DateToStr(sample()), "2024-03-05");
    EXPECT_EQ(TimeToStr(sample()), "14:07:09");
}

TEST_F(DateTimeFormatTest, ReadsInTheSettingsOrder)
{
    // Day-first dates with '.' as the separator make '4/13/2000' unreadable below.
    FormatSettings fs;
    fs.ShortDateFormat = "dd.mm.yyyy";
    fs.DateSeparator = '.';
    setFormatSettings(fs);
    const int year = QDate::currentDate().year();
    // '13.4.00' puts the two-digit year into the window tested below. A missing year means the
    // current one, and a time alone lands on day zero. 31 February and trailing text fail.
    const struct { const char* text; bool ok; QDateTime expected; } cases[] = {
        {"13.4.2000", true, QDateTime(QDate(2000, 4, 13), QTime(0, 0))},
        {" 13 . 4 . 2000 ", true, QDateTime(QDate(2000, 4, 13), QTime(0, 0))},
        {"13.4.00", true, QDateTime(QDate(2000, 4, 13), QTime(0, 0))},
        {"13.4.0099", true, QDateTime(QDate(99, 4, 13), QTime(0, 0))},   // four digits: no window
        {"13.4", true, QDateTime(QDate(year, 4, 13), QTime(0, 0))},
        {"13.4.2000 10:15", true, QDateTime(QDate(2000, 4, 13), QTime(10, 15))},
        {"13.4.2000 10:15:30.5", true, QDateTime(QDate(2000, 4, 13), QTime(10, 15, 30, 5))},
        {"13.4.2000 1:15 pm", true, QDateTime(QDate(2000, 4, 13), QTime(13, 15))},
        {"10:15", true, QDateTime(QDate(1899, 12, 30), QTime(10, 15))},
        {"4/13/2000", false, {}},
        {"31.2.2000", false, {}},
        {"13.4.2000x", false, {}},
        {"", false, {}},
    };
    for (const auto& c : cases) {
        // v is compared only when the read succeeds.
        TDateTime v = -1;
        EXPECT_EQ(TryStrToDateTime(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(QDateTimeFromDateTime(v), c.expected) << c.text;
        }
    }
    try {
        StrToDate("x");
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.message(), "'x' is not a valid date");
    }
}

TEST_F(DateTimeFormatTest, TwoDigitYearsFallInAWindowAroundToday)
{
    const int year = QDate::currentDate().year();
    // For 2025 the base is 1975 and low is 75, so '75-1-1' reads as 1975 and '74-1-1', the
    // window's last year, reads as 2074.
    const int base = year - 50;
    TDateTime v;
    const int low = base % 100;  // the oldest two-digit year of the window
    ASSERT_TRUE(TryStrToDate(QString("%1-1-1").arg(low, 2, 10, QChar('0')), v));
    int y, m, d;
    DecodeDate(v, y, m, d);
    EXPECT_EQ(y, base);
    ASSERT_TRUE(TryStrToDate(QString("%1-1-1").arg((low + 99) % 100, 2, 10, QChar('0')), v));
    DecodeDate(v, y, m, d);
    EXPECT_EQ(y, base + 99);
}

TEST_F(DateTimeFormatTest, TimesAlone)
{
    // A lone hour needs a marker, so '1 pm' reads but '10' does not. An hour above 12 with a
    // marker fails, and '12:00 am' is midnight.
    const struct { const char* text; bool ok; QTime expected; } cases[] = {
        {"10:15", true, QTime(10, 15)}, {"10:15:30", true, QTime(10, 15, 30)}, {"12:00 am", true, QTime(0, 0)},
        {"12:30 PM", true, QTime(12, 30)}, {"1 pm", true, QTime(13, 0)}, {"10", false, {}}, {"25:00", false, {}},
        {"13:00 pm", false, {}}, {"10:61", false, {}},
    };
    for (const auto& c : cases) {
        TDateTime v = -1;
        EXPECT_EQ(TryStrToTime(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(QDateTimeFromDateTime(v).time(), c.expected) << c.text;
        }
    }
}

TEST_F(DateTimeFormatTest, ParsesWithAPattern)
{
    TDateTime v;
    // Here mm after hh stands for minutes, as it does in formatting.
    ASSERT_TRUE(TryParseDateTime("yyyy-mm-dd hh:nn:ss", "2024-03-05 14:07:09", v));
    EXPECT_EQ(QDateTimeFromDateTime(v), QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)));
    ASSERT_TRUE(TryParseDateTime("dd.mm.yyyy hh:mm", "05.03.2024 14:07", v));
    EXPECT_EQ(QDateTimeFromDateTime(v), QDateTime(QDate(2024, 3, 5), QTime(14, 7)));
    ASSERT_TRUE(TryParseDateTime("h:nn am/pm", "2:07 pm", v));
    EXPECT_EQ(QDateTimeFromDateTime(v).time(), QTime(14, 7));
    ASSERT_TRUE(TryParseDateTime("hh:nn:ss.zzz", "14:07:09.045", v));
    EXPECT_EQ(QDateTimeFromDateTime(v).time(), QTime(14, 7, 9, 45));
    // Pattern fields need their full width and must cover the whole text, so a one-digit month, 30
    // February and trailing text all fail.
    EXPECT_FALSE(TryParseDateTime("yyyy-mm-dd", "2024-3-05", v));
    EXPECT_FALSE(TryParseDateTime("yyyy-mm-dd", "2024-02-30", v));
    EXPECT_FALSE(TryParseDateTime("yyyy-mm-dd", "2024-03-05 x", v));
}

TEST_F(DateTimeFormatTest, IncMonthClampsTheDay)
{
    const TDateTime v = EncodeDate(2024, 1, 31) + EncodeTime(8, 0, 0, 0);
    // The day is clamped to the target month's last day: 31 January plus one month is 29 February
    // in leap 2024, and minus two months is 30 November. The time of day is kept.
    EXPECT_EQ(QDateTimeFromDateTime(IncMonth(v, 1)), QDateTime(QDate(2024, 2, 29), QTime(8, 0)));
    EXPECT_EQ(QDateTimeFromDateTime(IncMonth(v, -2)), QDateTime(QDate(2023, 11, 30), QTime(8, 0)));
    EXPECT_EQ(QDateTimeFromDateTime(IncMonth(v, 12)), QDateTime(QDate(2025, 1, 31), QTime(8, 0)));
}
