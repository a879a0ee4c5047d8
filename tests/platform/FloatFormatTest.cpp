/*
 * Tests formatting doubles with digit patterns and reading them back. A pattern can hold up to
 * three ';'-separated sections, for positive, negative and zero values, along with quoted text,
 * grouping and exponent parts. Separators come from the installed format settings. FloatToStr
 * gives up to fifteen significant digits.
 */
#include "platform/FloatFormat.h"
#include "platform/FormatSettings.h"
#include "support/PelmoraTest.h"

#include <limits>
#include <ostream>


class FloatFormatTest : public PelmoraTest {};

struct FloatCase {
    const char* pattern;
    double value;
    const char* expected;
};

TEST_F(FloatFormatTest, PatternsWithPointDecimal)
{
    // Halves round away from zero even where the binary value lies just below, so 2.675 gives
    // 2.68. A value that rounds to zero takes the zero section, and an empty negative section
    // falls back to the first section with a minus sign.
    const FloatCase cases[] = {
        {"0", 0, "0"},
        {"#", 0, ""},
        {"0", 0.5, "1"},
        {"0", -0.5, "-1"},
        {"0", 0.49, "0"},
        {"0", -0.4, "0"},
        {"0.00", 1.005, "1.01"},
        {"0.00", 2.675, "2.68"},
        {"0.00", 0.125, "0.13"},
        {"0.00", -0.125, "-0.13"},
        {"#.##", 0.5, ".5"},
        {"0.##", 1, "1"},
        {"0.0#", 1.25, "1.25"},
        {"0.0#", 1.2, "1.2"},
        {"000", 7, "007"},
        {"00", 12345, "12345"},
        {"#,##0.00", 1234567.891, "1,234,567.89"},
        {"#,##0", 999.5, "1,000"},
        {"#,##0", 12, "12"},
        {"#,##0.00", -1234.5, "-1,234.50"},
        {"0.00E+00", 12345, "1.23E+04"},
        {"0.00E+00", 0.00012345, "1.23E-04"},
        {"0.00E-00", 12345, "1.23E04"},
        {"0.0E+0", 9.96, "1.0E+1"},
        {"00.0E+0", 12345, "12.3E+3"},
        {"0.00;(0.00)", -5, "(5.00)"},
        {"0.00;(0.00);'zero'", 0, "zero"},
        {"0.00;(0.00);'zero'", 0.001, "zero"},
        {"0.00;;'none'", -3, "-3.00"},
        {"'Total: '0.00' EUR'", 3.5, "Total: 3.50 EUR"},
        {"\"#\"0", 4, "#4"},
        {"0 kg", 12, "12 kg"},
        {"", 1.5, "1.5"},
        {"0.000", 1e-10, "0.000"},
        {"0", 123456789012345.0, "123456789012345"},
    };
    // In exponent parts E- shows only negative signs, and a carry such as 9.96 to 10.0 moves into
    // the exponent, giving 1.0E+1.
    for (const auto& c : cases)
        EXPECT_EQ(FormatFloat(c.pattern, c.value), QString(c.expected)) << c.pattern << " " << c.value;
}

TEST_F(FloatFormatTest, SeparatorsComeFromTheSettings)
{
    FormatSettings fs;
    fs.DecimalSeparator = ',';
    fs.ThousandSeparator = '.';
    setFormatSettings(fs);
    EXPECT_EQ(FormatFloat("#,##0.00", 1234567.891), "1.234.567,89");
    // 0.25 rounds up to 0,3 by the same half-away rule.
    EXPECT_EQ(FormatFloat("0.0", 0.25), "0,3");
    EXPECT_EQ(FloatToStr(-2.5), "-2,5");
    double v = 0;
    EXPECT_TRUE(TryStrToFloat("2,5", v));
    EXPECT_DOUBLE_EQ(v, 2.5);
    // With ',' as the decimal separator, '2.5' is refused, while the invariant reader takes '.'
    // regardless of the settings.
    EXPECT_FALSE(TryStrToFloat("2.5", v));
    EXPECT_TRUE(TryStrToFloatInvariant("2.5", v));
    EXPECT_DOUBLE_EQ(v, 2.5);
}

TEST_F(FloatFormatTest, NonFiniteValues)
{
    EXPECT_EQ(FormatFloat("0.00", std::numeric_limits<double>::quiet_NaN()), "NAN");
    EXPECT_EQ(FormatFloat("0.00", -std::numeric_limits<double>::infinity()), "-INF");
}

TEST_F(FloatFormatTest, FloatToStrIsShortestWithFifteenDigits)
{
    // Fifteen significant digits hide the error in 0.1 + 0.2. From 1e15 up, and below 0.0001, the
    // exponent form is used.
    const struct { double v; const char* s; } cases[] = {
        {0, "0"}, {1, "1"}, {-1.5, "-1.5"}, {0.1 + 0.2, "0.3"}, {1.0 / 3, "0.333333333333333"},
        {123456789012345.0, "123456789012345"}, {1e14, "100000000000000"}, {1e15, "1E15"},
        {0.0001, "0.0001"}, {0.00001, "1E-5"}, {1.5e-7, "1.5E-7"}, {2.0 / 3 * 1e20, "6.66666666666667E19"},
    };
    for (const auto& c : cases) EXPECT_EQ(FloatToStr(c.v), QString(c.s)) << c.v;
}

TEST_F(FloatFormatTest, ReadingNumbers)
{
    // Thousands separators, inf, nan and values past double's range such as 1e999 are refused, but
    // surrounding spaces are allowed.
    const struct { const char* text; bool ok; double v; } cases[] = {
        {"12", true, 12}, {" -1.5 ", true, -1.5}, {"+3", true, 3}, {"1e3", true, 1000}, {"1.5E-2", true, 0.015},
        {".5", true, 0.5}, {"5.", true, 5}, {"", false, 0}, {"1,000", false, 0}, {"1.2.3", false, 0},
        {"abc", false, 0}, {"1e", false, 0}, {"inf", false, 0}, {"nan", false, 0}, {"1e999", false, 0},
    };
    for (const auto& c : cases) {
        double v = -99;
        EXPECT_EQ(TryStrToFloat(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_DOUBLE_EQ(v, c.v) << c.text;
        }
    }
}
