/*
 * Checks that settings built from the default Qt locale take its separators and turn its date and
 * time patterns into the letters this library's formatting reads.
 */
#include "platform/FormatSettings.h"
#include "support/PelmoraTest.h"

#include <QLocale>

class FormatSettingsTest : public PelmoraTest {
protected:
    void TearDown() override
    {
        // Restores the C locale so later tests do not inherit the one set here.
        QLocale::setDefault(QLocale::c());
        PelmoraTest::TearDown();
    }
};

TEST_F(FormatSettingsTest, TakesSeparatorsAndPatternsFromTheLocaleInTheOriginalLetters)
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const FormatSettings de = FormatSettings::fromSystemLocale();
    EXPECT_EQ(de.DecimalSeparator, QChar(','));
    EXPECT_EQ(de.ThousandSeparator, QChar('.'));
    EXPECT_EQ(de.DateSeparator, QChar('.'));
    EXPECT_EQ(de.TimeSeparator, QChar(':'));
    EXPECT_TRUE(de.ShortDateFormat.contains("mm")) << de.ShortDateFormat.toStdString();  // months stay "m"
    EXPECT_TRUE(de.LongTimeFormat.contains("nn")) << de.LongTimeFormat.toStdString();     // minutes become "n"
    // No t letter may remain, since 'tt' in a pattern prints the whole time.
    EXPECT_FALSE(de.LongTimeFormat.contains('t'));

    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const FormatSettings us = FormatSettings::fromSystemLocale();
    EXPECT_EQ(us.DecimalSeparator, QChar('.'));
    EXPECT_TRUE(us.LongTimeFormat.contains("am/pm")) << us.LongTimeFormat.toStdString();
}
