/*
 * Tests text helpers that read numbers, decimals and dates by the current format settings, and
 * helpers that build names and split paths and addresses. setSettings replaces the decimal
 * separator, thousands separator and short date format before a case runs. Each helper is called
 * directly and its result compared, with the source text streamed on failure.
 */
#include "library/PelmoraUtilsText.h"
#include "platform/FormatSettings.h"
#include "support/PelmoraTest.h"

#include <ostream>


class TextHelpersTest : public PelmoraTest {
protected:
    void setSettings(QChar decimal, QChar thousands, const QString& shortDate)
    {
        FormatSettings fs;
        fs.DecimalSeparator = decimal;
        fs.ThousandSeparator = thousands;
        fs.ShortDateFormat = shortDate;
        setFormatSettings(fs);
    }
};

TEST_F(TextHelpersTest, StrToFloatAnyTakesEitherSeparator)
{
    // In every case a single separator is read as the decimal one, whichever it is. When both
    // appear, the one further right is the decimal and the other is dropped. So "1.234,5" and
    // "1,234.5" both give 1234.5 under either setting.
    const struct { QChar dec, thou; const char* text; double value; } cases[] = {
        {'.', ',', "1,5", 1.5}, {'.', ',', "1.234,5", 1234.5}, {'.', ',', "1,234.5", 1234.5}, {'.', ',', "-7", -7},
        {',', '.', "1.5", 1.5}, {',', '.', "1,5", 1.5}, {',', '.', "1.234,5", 1234.5}, {',', ' ', "1 234,5", 1234.5},
    };
    for (const auto& c : cases) {
        setSettings(c.dec, c.thou, "yyyy-mm-dd");
        EXPECT_DOUBLE_EQ(StrToFloatAny(c.text), c.value) << c.text << " with " << c.dec.toLatin1();
    }
    setSettings('.', ',', "yyyy-mm-dd");
    try {
        StrToFloatAny("12x");
        FAIL();
    } catch (const std::runtime_error& e) {
        // A number that does not parse throws std::runtime_error with the text quoted in its
        // message.
        EXPECT_STREQ(e.what(), "Invalid number 12x.");
    }
}

TEST_F(TextHelpersTest, NormalizeDecimal)
{
    EXPECT_EQ(NormalizeDecimal("1,5"), "1.5");
    EXPECT_EQ(NormalizeDecimal("2.5"), "2.5");
    setSettings(',', '.', "dd.mm.yyyy");
    // Under a comma decimal setting, the point is turned into a comma.
    EXPECT_EQ(NormalizeDecimal("2.5"), "2,5");
    EXPECT_EQ(NormalizeDecimal("1.2,3,4"), "1,2,3,4");  // only the first of each
}

TEST_F(TextHelpersTest, IsoStrToDateReadsByPosition)
{
    const struct { const char* text; QDate date; } ok[] = {
        {"2024-03-05", QDate(2024, 3, 5)},
        {"2024-03-05 10:15:00", QDate(2024, 3, 5)},
        {"2024/03/05", QDate(2024, 3, 5)},
    };
    // Dates are read by fixed positions: four digits of year, then month and day at set offsets.
    // Any separator is accepted, and anything after the date, such as a time, is ignored.
    for (const auto& c : ok) EXPECT_EQ(QDateTimeFromDateTime(IsoStrToDate(c.text)).date(), c.date) << c.text;
    for (const char* bad : {"2024-02-30", "2024-3-5", "05.03.2024", ""})
        EXPECT_THROW(IsoStrToDate(bad), EConvertError) << bad;
}

TEST_F(TextHelpersTest, DateOrderFromTheShortDateFormat)
{
    const struct { const char* format; const char* order; } cases[] = {
        {"dd.mm.yyyy", "DMY"}, {"mm/dd/yyyy", "MDY"}, {"M/d/yyyy", "MDY"}, {"yyyy-mm-dd", "YMD"}, {"Dd.mm.yyyy", "YMD"},
    };
    for (const auto& c : cases) {
        setSettings('.', ',', c.format);
        EXPECT_EQ(GetDateOrder(), QString(c.order)) << c.format;
    }
}

TEST_F(TextHelpersTest, NamesAndPositions)
{
    EXPECT_EQ(MakeSafeName("My table v.2"), "My_table_v2");
    // Only the exact spelling "ItemNom" becomes "id"; other case forms pass through unchanged.
    EXPECT_EQ(ItemNomToId("ItemNom"), "id");
    EXPECT_EQ(ItemNomToId("itemnom"), "itemnom");
    EXPECT_EQ(ItemNomToId("Name"), "Name");

    const struct { const char* searched; const char* text; int start; int pos; } cases[] = {
        {"/", "a/b/c", 0, 4}, {"/", "a/b/c", 4, 2}, {"/", "a/b/c", 5, 4}, {"/", "a/b/c", 99, 4},
        {"/", "abc", 0, 0}, {"/", "/bc", 1, 0}, {"bc", "abcbc", 0, 4}, {"c", "abc", 0, 3}, {"/", "", 0, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(RPos(c.searched, c.text, c.start), c.pos) << c.text << " " << c.start;
}

TEST_F(TextHelpersTest, AddressesTakenApart)
{
    EXPECT_EQ(ExtractAfterLastSlash("a/b/c.txt"), "c.txt");
    // Without any slash the result is empty, not the whole text.
    EXPECT_EQ(ExtractAfterLastSlash("c.txt"), "");
    const struct { const char* address; const char* last; const char* hostPath; } cases[] = {
        {"mysql://db.example.com/base/shop", "shop", "db.example.com/base"},
        {"mysql://db.example.com/base/shop/", "shop", "db.example.com/base"},
        {"host/shop", "shop", "host"},
        {"shop", "shop", "shop"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LastUrlSegment(c.address), QString(c.last)) << c.address;
        EXPECT_EQ(UrlHostPath(c.address), QString(c.hostPath)) << c.address;
    }
}
