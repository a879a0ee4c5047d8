/*
 * Checks the text helpers that read definitions: splitting text into lines or pieces, cutting a
 * section between marker lines, reading "|"-separated property lines, and looking up coded
 * properties as text, flag, integer or ARGB colour. The property readers run both over plain item
 * lists and over a TPropIndex built from the items or from the joined line. Every answer, error
 * messages included, has to match. The integer rule shared by IsInteger, TryStrToInt and StrToInt
 * is pinned with decimal and hex cases, and the list, token and name=value helpers with
 * out-of-range and missing-separator cases.
 */
#include "library/PelmoraUtilsDefinition.h"
#include "support/PelmoraTest.h"

#include <utility>
#include <vector>


class DefinitionReadersTest : public PelmoraTest {};

TEST_F(DefinitionReadersTest, SplitToListLineBreaksAndSeparators)
{
    struct Case {
        QString text;
        QChar sep;
        QStringList expected;
    };
    // With separator 0 the text splits on CR, LF or CR LF, a final break adds no line, and LF
    // followed by CR LF counts as two breaks. With a separator every piece is kept, so an empty
    // text is one empty piece and a trailing separator adds an empty one.
    const Case cases[] = {
        {"", QChar(0), {}},
        {"a\r\nb\nc\rd", QChar(0), {"a", "b", "c", "d"}},
        {"a\r\n", QChar(0), {"a"}},
        {"a\r\n\r\nb", QChar(0), {"a", "", "b"}},
        {"\r\n", QChar(0), {""}},
        {"a\n\r\nb", QChar(0), {"a", "", "b"}},
        // Control characters other than CR and LF, and NUL without a separator, break nothing.
        {QString("a\tb") + QChar(11) + QChar(12) + "c" + QChar(0) + "d", QChar(0),
         {QString("a\tb") + QChar(11) + QChar(12) + "c" + QChar(0) + "d"}},
        {"", ';', {""}},
        {"a;;b", ';', {"a", "", "b"}},
        {"a;b;", ';', {"a", "b", ""}},
        {";", ';', {"", ""}},
        {QString("x") + QChar(11) + "y" + QChar(1) + "z", QChar(11), {"x", QString("y") + QChar(1) + "z"}},
        {"no separator", ',', {"no separator"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitToList(c.text, c.sep), c.expected) << c.text.toStdString();
}

TEST_F(DefinitionReadersTest, GetSectionLinesMarkersAndEarlyEnd)
{
    struct Case {
        const char* name;
        QStringList lines;
        QStringList expected;
    };
    // Markers have to equal whole lines, letter case included. An end line seen before any begin
    // stops the walk with nothing. After a begin, lines are copied until the exact end line or the
    // last line, and a repeated begin line is dropped.
    const Case cases[] = {
        {"plain", {"app begin", "x", "app end", "Action begin", "a", "b", "Action end"}, {"a", "b"}},
        {"early end stops the walk", {"x", "Action end", "Action begin", "a", "Action end"}, {}},
        {"no begin", {"a", "b"}, {}},
        {"begin without end", {"Action begin", "a", "b"}, {"a", "b"}},
        {"second begin is not copied", {"Action begin", "a", "Action begin", "b", "Action end"}, {"a", "b"}},
        {"trailing blank is no marker", {"Action begin ", "a", "Action end"}, {}},
        {"leading blank is no marker", {" Action begin", "a", "Action end"}, {}},
        {"other case is no marker", {"action begin", "a", "Action end"}, {}},
        {"end marker with blank is copied", {"Action begin", "a", "Action end ", "b", "Action end", "c"}, {"a", "Action end ", "b"}},
        {"empty lines are kept", {"Action begin", "", "a", "Action end"}, {"", "a"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetSectionLines(c.lines, "Action begin", "Action end"), c.expected) << c.name;
}

TEST_F(DefinitionReadersTest, PipedTextToListReplacesListContent)
{
    struct Case {
        QString line;
        QStringList expected;
    };
    // The list is emptied before filling. A single trailing "|" adds no item, but "||" at the end
    // adds one empty item. 'A\n|\rB' gives A, then the "|" and the CR each end an empty item, then
    // B.
    const Case cases[] = {
        {"Name|Kind|$0001a", {"Name", "Kind", "$0001a"}},
        {"Name|Kind|", {"Name", "Kind"}},
        {"Name||$0002", {"Name", "", "$0002"}},
        {"Name|Kind||", {"Name", "Kind", ""}},
        {"", {}},
        {"OnlyName", {"OnlyName"}},
        // A "|" is a line break of its own next to CR and LF.
        {"A|\r\nB", {"A", "", "B"}},
        {"A\r|B\n", {"A", "", "B"}},
        {"A\n|\rB", {"A", "", "", "B"}},
    };
    for (const Case& c : cases) {
        QStringList list{"stale", "entries", "here", "and", "more"};
        PipedTextToList(c.line, list);
        EXPECT_EQ(list, c.expected) << c.line.toStdString();
    }
}

TEST_F(DefinitionReadersTest, SecondLineStartsWith)
{
    // Only the second item is tested, case-sensitively and as a prefix; fewer than two items gives
    // false.
    EXPECT_TRUE(SecondLineStartsWith({"n", "Search2"}, "Search"));
    EXPECT_TRUE(SecondLineStartsWith({"n", "Search"}, "Search"));
    EXPECT_FALSE(SecondLineStartsWith({"n", "search"}, "Search"));
    EXPECT_FALSE(SecondLineStartsWith({"Search"}, "Search"));
    EXPECT_FALSE(SecondLineStartsWith({}, ""));
    EXPECT_FALSE(SecondLineStartsWith({"n", "Sea"}, "Search"));
}

class PropertyReadersTest : public DefinitionReadersTest {
protected:
    void SetUp() override
    {
        DefinitionReadersTest::SetUp();
        // props holds a name, a kind and then one item per code: a "$" code followed directly by
        // its value text, which may be empty.
        PipedTextToList("Obj|Kind|$0001one|$0001two|$0005|$0006true|$00071|$0008 1|$0009$FF00FF00|"
                        "$0010-16777216|$0011 42|$001242 |$0013abc|$0014-7",
                        props);
    }
    QStringList props;
};

TEST_F(PropertyReadersTest, GetPropStrFirstMatchWins)
{
    // The first item starting with the code wins, and the value is the rest of that item. An
    // absent code and an empty value both give ''.
    EXPECT_EQ(GetPropStr("$0001", props), "one");
    EXPECT_EQ(GetPropStr(QStringLiteral("$0001"), props), "one");
    EXPECT_EQ(GetPropStr("$0005", props), "");
    EXPECT_EQ(GetPropStr("$0099", props), "");
    EXPECT_EQ(GetPropStr("$0013", props), "abc");
    // Prefix match over the code's length: "$001" first meets "$0010...".
    EXPECT_EQ(GetPropStr("$001", props), "0-16777216");
}

TEST_F(PropertyReadersTest, GetPropBoolOnlyOneIsTrue)
{
    struct Case {
        const char* code;
        bool def;
        bool expected;
    };
    // The default applies only when the code is absent; any present value other than exactly "1"
    // is false.
    const Case cases[] = {
        {"$0007", false, true},   // "1"
        {"$0006", true, false},   // "true"
        {"$0008", true, false},   // " 1"
        {"$0005", true, false},   // empty value: present, so no default
        {"$0099", true, true},    // absent: default
        {"$0099", false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetPropBool(c.code, props, c.def), c.expected) << c.code << " def " << c.def;
}

TEST_F(PropertyReadersTest, GetPropIntReadsOrRaises)
{
    // Values follow the integer rule below: leading blanks pass (' 42'), a trailing blank ('42 ')
    // does not, and an empty value raises rather than giving the default.
    EXPECT_EQ(GetPropInt("$0011", props, 5), 42);
    EXPECT_EQ(GetPropInt("$0014", props, 5), -7);
    EXPECT_EQ(GetPropInt("$0099", props, 5), 5);
    for (const char* code : {"$0005", "$0012", "$0013", "$0001"})
        EXPECT_THROW(GetPropInt(code, props, 5), EConvertError) << code;
    // The error carries the offending text.
    try {
        GetPropInt("$0013", props, 0);
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_TRUE(e.message().contains("abc"));
    }
}

TEST_F(PropertyReadersTest, GetPropColorIsArgb)
{
    // Values read as 32-bit integers. '$FF00FF00' is hex, and -16777216, which is minus 2 to the
    // 24th, is 0xFF000000 in two's complement.
    EXPECT_EQ(GetPropColor("$0009", props, 0), 0xFF00FF00u);  // opaque green
    EXPECT_EQ(GetPropColor("$0010", props, 0), 0xFF000000u);  // opaque black
    EXPECT_EQ(GetPropColor("$0099", props, 0x12345678u), 0x12345678u);
    EXPECT_THROW(GetPropColor("$0005", props, 0), EConvertError);
    EXPECT_THROW(GetPropColor("$0013", props, 0), EConvertError);
}

// The index answers every reader exactly as a scan of the plain items does: the first item
// with the code wins wherever it stands (the name and kind too), codes out of order and
// repeated, values that are no integers, and codes that are not "$" and four digits.
TEST_F(PropertyReadersTest, IndexAnswersAsThePlainItems)
{
    const QStringList lines[] = {
        props,
        {"$0002name", "Kind", "$0003x", "$00021", "$0002 7", "$0001", "$00a1", "$001", "$0004-5", "$0003y"},
        {"Obj", "Kind", "$9999last", "$00001", "$0000", "$0007$FF", "$0007 0", "$0008\u00e9"},
        {},
        {"OnlyName"},
    };
    const char* codes[] = {"$0000", "$0001", "$0002", "$0003", "$0004", "$0005", "$0006", "$0007", "$0008", "$0009",
                           "$0010", "$0011", "$0012", "$0013", "$0014", "$0099", "$9999", "$001", "$00a1", "$",
                           ""};
    // Turns an error into its message, so readings that raise are compared as well as readings
    // that succeed.
    const auto intOf = [](auto read) -> QString {
        try {
            return QString::number(read());
        } catch (const EConvertError& e) {
            return "error " + e.message();
        }
    };
    // Each line both as its items and as its text, which the index reads in place.
    std::vector<std::pair<TPropIndex, QStringList>> indexes;
    for (const QStringList& line : lines) {
        indexes.emplace_back(TPropIndex(line), line);
        // OfLine indexes the joined text, built from the same items.
        indexes.emplace_back(TPropIndex::OfLine(line.join('|')), line);
    }
    // Pieces of a text: empty ones between two "|" stay, a trailing "|" adds none.
    for (const QString text : {"A|Kind||$0001x|", "|$0002|$0001y||", "|", "$0001a|$0001b"}) {
        QStringList items;
        PipedTextToList(text, items);
        indexes.emplace_back(TPropIndex::OfLine(text), items);
    }
    for (const auto& [index, line] : indexes) {
        EXPECT_EQ(index.Items(), line);
        ASSERT_EQ(index.Count(), line.size());
        // Reading one past the end gives an empty text.
        for (qsizetype i = 0; i <= line.size(); ++i)
            EXPECT_EQ(index.Item(i).toString(), i < line.size() ? line.at(i) : QString());
        for (const char* code : codes) {
            const QLatin1StringView c(code);
            const std::string what = std::string(code) + " in " + line.join('|').toStdString();
            EXPECT_EQ(GetPropStr(c, index), GetPropStr(c, line)) << what;
            // Both forms have to agree on when the result is null.
            EXPECT_EQ(GetPropStr(c, index).isNull(), GetPropStr(c, line).isNull()) << what;
            for (const bool def : {false, true})
                EXPECT_EQ(GetPropBool(c, index, def), GetPropBool(c, line, def)) << what;
            EXPECT_EQ(intOf([&] { return GetPropInt(c, index, 5); }), intOf([&] { return GetPropInt(c, line, 5); }))
                << what;
            EXPECT_EQ(intOf([&] { return GetPropColor(c, index, 7u); }),
                      intOf([&] { return GetPropColor(c, line, 7u); }))
                << what;
        }
    }
    // Codes written as literals read the index by their number, worked out where they stand.
    const auto sameAsText = [&](const auto& literal) {
        // The same code as a runtime string, read from the plain items, is the reference.
        const QLatin1StringView c(literal, sizeof(literal) - 1);
        for (const auto& [index, line] : indexes) {
            const std::string what = std::string(literal) + " in " + line.join('|').toStdString();
            EXPECT_EQ(GetPropStr(literal, index), GetPropStr(c, line)) << what;
            EXPECT_EQ(GetPropStr(literal, index).isNull(), GetPropStr(c, line).isNull()) << what;
            for (const bool def : {false, true})
                EXPECT_EQ(GetPropBool(literal, index, def), GetPropBool(c, line, def)) << what;
            EXPECT_EQ(intOf([&] { return GetPropInt(literal, index, 5); }),
                      intOf([&] { return GetPropInt(c, line, 5); }))
                << what;
            EXPECT_EQ(intOf([&] { return GetPropColor(literal, index, 7u); }),
                      intOf([&] { return GetPropColor(c, line, 7u); }))
                << what;
        }
    };
    sameAsText("$0000");
    sameAsText("$0001");
    sameAsText("$0002");
    sameAsText("$0003");
    sameAsText("$0007");
    sameAsText("$0008");
    sameAsText("$0065");  // shares its presence bit with $0001
    sameAsText("$9999");
    sameAsText("$001");
    sameAsText("$00a1");
    sameAsText("$a001");
    sameAsText("$000/");
    sameAsText("x0001");
    sameAsText("$");
    sameAsText("");
    // LiteralPropCode gives the number for "$" followed by four decimal digits at compile time,
    // and -1 for any other shape.
    static_assert(LiteralPropCode("$0325") == 325 && LiteralPropCode("$9999") == 9999);
    static_assert(LiteralPropCode("$000:") == -1 && LiteralPropCode("#0001") == -1 && LiteralPropCode("$-001") == -1);
    static_assert(LiteralPropCode("$999a") == -1 && LiteralPropCode("$a999") == -1);
}

TEST_F(DefinitionReadersTest, IntegerRule)
{
    struct Case {
        QString text;
        bool ok;
        qint32 value;
    };
    // Leading spaces pass, but a tab or a trailing space does not. Hex takes "$", "x", "X", "0x"
    // or "0X", optionally after a sign, and reads 32 bits that wrap, so $80000000 is -2147483648
    // and $FFFFFFFF is -1. Hex may run past eight digits if the value fits in 32 bits
    // ($0000000001), and decimal has to lie within the qint32 range.
    const Case cases[] = {
        {"0", true, 0},
        {"123", true, 123},
        {"   12", true, 12},
        {"12 ", false, 0},
        {"", false, 0},
        {" ", false, 0},
        {"+5", true, 5},
        {"-5", true, -5},
        {"- 5", false, 0},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, -2147483647 - 1},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"99999999999999999999", false, 0},
        {"$FF", true, 255},
        {"$ff", true, 255},
        {"xFF", true, 255},
        {"XfF", true, 255},
        {"0x10", true, 16},
        {"0X10", true, 16},
        {"-$10", true, -16},
        {"$7FFFFFFF", true, 2147483647},
        {"$80000000", true, -2147483647 - 1},
        {"$FFFFFFFF", true, -1},
        {"$0000000001", true, 1},
        {"$100000000", false, 0},
        {"$", false, 0},
        {"0x", false, 0},
        {"$G1", false, 0},
        {"12a", false, 0},
        {"1.5", false, 0},
        {QString::fromUtf8("\u0661\u0662"), false, 0},  // non-ASCII digits
        {"\t12", false, 0},
        {"007", true, 7},
        {"999999999", true, 999999999},
        {"1000000000", true, 1000000000},
        {"1/2", false, 0},
        {"1:2", false, 0},
    };
    for (const Case& c : cases) {
        qint32 v = 0;
        // The three readers have to agree: IsInteger says whether TryStrToInt succeeds, and
        // StrToInt returns the same value or raises EConvertError.
        EXPECT_EQ(IsInteger(c.text), c.ok) << c.text.toStdString();
        EXPECT_EQ(TryStrToInt(c.text, v), c.ok) << c.text.toStdString();
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text.toStdString();
            EXPECT_EQ(StrToInt(c.text), c.value);
        } else {
            EXPECT_THROW(StrToInt(c.text), EConvertError) << c.text.toStdString();
        }
    }
}

TEST_F(DefinitionReadersTest, ListItemsTokensAndPairs)
{
    const QStringList list{"a", "b"};
    // GetListItemDef gives the default for any index outside the list, negative ones included.
    EXPECT_EQ(GetListItemDef(list, 0, "d"), "a");
    EXPECT_EQ(GetListItemDef(list, 1, "d"), "b");
    EXPECT_EQ(GetListItemDef(list, 2, "d"), "d");
    EXPECT_EQ(GetListItemDef(list, -1, "d"), "d");
    EXPECT_EQ(GetListItemDef({}, 0, "d"), "d");

    // Tokens are counted from 0. An index past the end or a negative one gives an empty text, and
    // an empty token between two separators stays.
    EXPECT_EQ(GetToken("a;b;c", ';', 0), "a");
    EXPECT_EQ(GetToken("a;b;c", ';', 1), "b");
    EXPECT_EQ(GetToken("a;b;c", ';', 2), "c");
    EXPECT_EQ(GetToken("a;b;c", ';', 3), "");
    EXPECT_EQ(GetToken("a;;c", ';', 1), "");
    EXPECT_EQ(GetToken("a;;c", ';', 2), "c");
    EXPECT_EQ(GetToken("", ';', 0), "");
    EXPECT_EQ(GetToken("a;b", ';', -1), "");

    // Name and value split at the first "="; without one, the name is empty and the whole text is
    // the value.
    EXPECT_EQ(GetPairName("x=1=2"), "x");
    EXPECT_EQ(GetPairValue("x=1=2"), "1=2");
    EXPECT_EQ(GetPairName("plain"), "");
    EXPECT_EQ(GetPairValue("plain"), "plain");
    EXPECT_EQ(GetPairName("=v"), "");
    EXPECT_EQ(GetPairValue("=v"), "v");
    EXPECT_EQ(GetPairName("n="), "n");
    EXPECT_EQ(GetPairValue("n="), "");
}
