/*
 * Tests the parsing of a scan as GS1 element strings. SetScannedBarcode stores the text.
 * GetBarcodeValue parses it and returns the value of one AI, or the raw text under "barcode", and
 * throws on a malformed field. The tests cover fixed, date, variable and weight fields, the group
 * separator, the locale's decimal separator, a failed parse, parsing again after any write of
 * LastScan, and the identifier table behind it.
 */
#include "engine/EngineFixture.h"
#include "platform/FormatSettings.h"
#include "engine/ScannedBarcode.h"

#include <algorithm>
#include <stdexcept>

namespace {

const QString GS(QChar(0x1D));

// The value of every named AI after a scan of the text; "!" + the error text when the first
// look-up fails.
QStringList Fields(const QString& scan, const QStringList& ais)
{
    // Each call stores a new scan, so the look-ups below parse this text.
    SetScannedBarcode(scan);
    QStringList out;
    for (const QString& ai : ais) {
        try {
            out << GetBarcodeValue(ai);
        } catch (const std::exception& e) {
            // Errors become table values, so a row can expect the message.
            out << "!" + QString::fromUtf8(e.what());
        }
    }
    return out;
}

}  // namespace

using ScannedBarcodeTest = EngineTest;

TEST_F(ScannedBarcodeTest, Gs1ElementStrings)
{
    // Worked row: "3103001250" is AI 310 with decimal digit 3 and the digits 001250, which gives
    // 1.25, while "3103" finds nothing. In "3106001250", six decimals give 0.00125.
    const struct {
        const char* name;
        QString scan;
        QStringList ais;
        QStringList expected;
    } cases[] = {
        {"fixed, date and variable fields", "0112345678901231" "17240131" "10ABC", {"01", "17", "10"},
         {"12345678901231", "2024-01-31", "ABC"}},
        {"a space ends a variable field", "10AB 21XY", {"10", "21"}, {"AB", "XY"}},
        {"weight with three decimals under its three-digit AI", "3103001250", {"310", "3103"}, {"1.25", ""}},
        {"the decimal count belongs to each AI", "3103001250" "300012", {"310", "30"}, {"1.25", "12"}},
        {"no decimals: the integer without leading zeros", "3200001234", {"320"}, {"1234"}},
        {"decimals past the digits", "3106001250", {"310"}, {"0.00125"}},
        {"no thousands grouping", "3101123456", {"310"}, {"12345.6"}},
        {"a text that forms no AI", "AB0112345678901231", {"01", "AB"}, {"", ""}},
        {"an unknown AI ends the parse quietly", "10AB 9", {"10"}, {"AB"}},
        {"the date is not checked", "15240230" "11991231", {"15", "11"}, {"2024-02-30", "2099-12-31"}},
        {"a decimal digit on a text AI keeps the text", "3922007" + GS + "10X", {"392", "10"}, {"007", "X"}},
        {"703 is a three-digit AI", "7031ABC", {"703", "70"}, {"1ABC", ""}},
        {"a variable field stops at its most characters", "37123456789", {"37"}, {"12345678"}},
        {"a repeated AI keeps its last value", "10A 10B", {"10"}, {"B"}},
        {"separator after a variable field", "10ABC" + GS + "0112345678901231", {"10", "01"},
         {"ABC", "12345678901231"}},
        {"separator after a fixed field", "0112345678901231" + GS + "10XYZ" + GS + "17240131", {"01", "10", "17"},
         {"12345678901231", "XYZ", "2024-01-31"}},
        {"a leading separator is skipped", GS + "21SER" + GS, {"21"}, {"SER"}},
        {"a separator after the weight digits", "3102001250" + GS + "30" "7", {"310", "30"}, {"12.5", "7"}},
        {"a short field", "0112345", {"01"}, {"!Short field for AI \"01\": \"12345\"."}},
        {"a separator never joins a value", "253123" + GS + "4567890123", {"253"},
         {"!Short field for AI \"253\": \"123\"."}},
        {"a decimal digit that is no digit", "310X001250", {"310"}, {"!'X' is not a valid integer value"}},
        {"a weight that is no number", "3102AB1250", {"310"}, {"!'AB12.50' is not a valid floating point value"}},
        {"AI names ignore letter case only in the value list", "10abc", {"barcode", "Barcode", "type"},
         {"10abc", "", "unknown"}},
    };
    // The row name is streamed so that a failing row can be found.
    for (const auto& c : cases) EXPECT_EQ(Fields(c.scan, c.ais), c.expected) << c.name;
}

TEST_F(ScannedBarcodeTest, WeightsAreWrittenWithTheLocalesDecimalSeparator)
{
    // Only the decimal separator appears in weights. "3101123456" gives "12345,6" with no '.'
    // grouping, and it replaces the earlier 310 value 1.25 because a repeated AI keeps its last
    // value.
    FormatSettings fs = formatSettings();
    fs.DecimalSeparator = ',';
    fs.ThousandSeparator = '.';
    setFormatSettings(fs);
    EXPECT_EQ(Fields("3103001250" "3101123456" "300012", {"310", "30"}), (QStringList{"12345,6", "12"}));
    EXPECT_EQ(Fields("3203001250", {"320"}), QStringList{"1,25"});
}

TEST_F(ScannedBarcodeTest, AFailedParseKeepsWhatItReadAndIsNotRepeated)
{
    SetScannedBarcode("10AB 0112345");
    // "01" has only five digits, so parsing throws at that field.
    EXPECT_THROW(GetBarcodeValue("01"), std::runtime_error);
    // Field 10, read before the failure, is kept. The failed parse does not run again, so "01" now
    // returns "" without throwing, and the raw text stays under "barcode".
    EXPECT_EQ(GetBarcodeValue("10"), "AB");
    EXPECT_EQ(GetBarcodeValue("01"), "");
    EXPECT_EQ(GetBarcodeValue("barcode"), "10AB 0112345");
}

TEST_F(ScannedBarcodeTest, EveryWriterOfTheLastScanMarksItForParsing)
{
    load(AppBuilder().action("A", "Scripted"));
    SetScannedBarcode("10OLD");
    EXPECT_EQ(GetBarcodeValue("10"), "OLD");

    // Writing LastScan through the panel marks the scan for a new parse, just as SetScannedBarcode
    // does.
    panel->SetActionValue("LastScan", "10NEW 21S1");
    EXPECT_EQ(Pelmora::LastScan.get(), "10NEW 21S1");
    EXPECT_EQ(GetBarcodeValue("10"), "NEW");
    EXPECT_EQ(GetBarcodeValue("21"), "S1");

    // A reset of the run-time variables leaves no fields of the old scan behind.
    Pelmora::ResetRuntimeVariables();
    EXPECT_EQ(GetBarcodeValue("10"), "");
}

TEST_F(ScannedBarcodeTest, TheDictionaryHoldsTheKnownIdentifiersInCodeOrder)
{
    const QStringList codes = Gs1Identifiers();
    // The table holds 125 identifiers, already in sorted code order.
    EXPECT_EQ(codes.size(), 125);
    QStringList sorted = codes;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(codes, sorted);
    // Each row gives the expected dataType, minimum and maximum length, and decimalPlaces flag of
    // one AI.
    const struct {
        const char* ai;
        int type, min, max;
        bool decimals;
    } cases[] = {
        {"00", 1, 18, 18, false}, {"17", 3, 6, 6, false},   {"22", 1, 1, 29, false},   {"253", 1, 13, 17, false},
        {"30", 2, 1, 8, false},   {"357", 2, 6, 6, true},   {"369", 2, 6, 6, true},    {"391", 1, 3, 18, true},
        {"703", 1, 3, 30, false}, {"7004", 1, 1, 4, false}, {"8200", 1, 1, 70, false}, {"99", 1, 1, 30, false},
    };
    for (const auto& c : cases) {
        const TAII* def = FindGs1Identifier(c.ai);
        ASSERT_NE(def, nullptr) << c.ai;
        EXPECT_EQ(def->dataType, c.type) << c.ai;
        EXPECT_EQ(def->minLength, c.min) << c.ai;
        EXPECT_EQ(def->maxLength, c.max) << c.ai;
        EXPECT_EQ(def->decimalPlaces, c.decimals) << c.ai;
    }
    // Look-ups match whole codes only: "3", "31" and "70" are beginnings of known codes but still
    // give nullptr.
    for (const char* unknown : {"3", "31", "337", "358", "70", "24", "8"}) EXPECT_EQ(FindGs1Identifier(unknown), nullptr) << unknown;
}
