/*
 * Checks the values an action computes: arithmetic, deleting and copying text, expressions and
 * regular expressions, dates, time stamps, parameters from the start file and the command line,
 * assignments from a list, and barcode parts. Most tests hand a parameter list, plus any variable
 * values, to the fixture's run and compare the text it returns; a failure comes back as that text
 * starting with "error: ". The tables of cases tag each case with SCOPED_TRACE so that a failure
 * names its inputs. Tests that need startup.json or a scanned barcode set that shared state first.
 */
#include "OperationFixture.h"

#include "engine/ScannedBarcode.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <iostream>

using ValuesTest = OperationTest;

namespace {

// One arithmetic case: operands and operator as text, an empty b for the one-operand operators
// ceil and floor.
struct MathCase {
    const char* a;
    const char* op;
    const char* b;
    const char* expected;  // result, or "error: " + the text reported
};

}  // namespace

// div truncates toward zero (-7 div 2 is -3), mod keeps the dividend's sign (-7 mod 2 is -1), a
// comma is read as a decimal point, and empty operands count as 0.
TEST_F(ValuesTest, ArithmeticByOperator)
{
    // 9007199254740993 is 2^53+1, which a double cannot hold, so its exact result shows that
    // integers are not routed through double; only an overflow past the 64-bit maximum falls back
    // to a floating result.
    const MathCase cases[] = {
        {"2", "+", "3", "5"},
        {"2", "/", "4", "0.5"},
        {"6", "/", "3", "2"},
        {"7", "div", "2", "3"},
        {"-7", "div", "2", "-3"},
        {"7", "mod", "2", "1"},
        {"-7", "mod", "2", "-1"},
        {"2,5", "+", "1", "3.5"},
        {"2.5", "ceil", "", "3"},
        {"-2.5", "floor", "", "-3"},
        {"", "+", "", "0"},
        {"10", "-", "12", "-2"},
        {"1.5", "*", "4", "6"},
        {"9007199254740993", "+", "0", "9007199254740993"},
        {"9223372036854775807", "+", "1", "9.22337203685478e+18"},
        {"3000000000", "*", "3", "9000000000"},
        // Integers stay exact under ceil and floor, at both ends of the range too.
        {"9223372036854775807", "ceil", "", "9223372036854775807"},
        {"9007199254740993", "floor", "", "9007199254740993"},
        {"-9223372036854775808", "floor", "", "-9223372036854775808"},
        {"-7", "ceil", "", "-7"},
        {"7", "div", "0", "error: Division by zero"},
        {"7", "/", "0", "error: Division by zero"},
        {"7", "mod", "0", "error: Division by zero"},
        {"7.5", "div", "2", "error: '7.5' is not a valid integer value"},
        {"abc", "+", "1", "error: Invalid number abc."},
        {"1", "^", "2", "error: Unknown operator >^< for math operation."},
    };
    for (const MathCase& c : cases) {
        // The trace joins a, op and b, so the case that failed can be read straight from the
        // output.
        SCOPED_TRACE(std::string(c.a) + " " + c.op + " " + c.b);
        EXPECT_EQ(run({P(269, "2"), P(29, "R"), P(34, c.op), P(31, c.a), P(43, c.b)}), QString(c.expected));
    }
}

namespace {

// One text case: start and end are 1-based and inclusive, and a nonzero fromEnd counts them from
// the last character.
struct TextCase {
    int operation;
    const char* op;
    int fromEnd;
    int start;
    int end;
    const char* text;
    const char* expected;
};

}  // namespace

TEST_F(ValuesTest, TextDeleteAndCopy)
{
    // Delete 1..3 on "abcdefgh" drops "abc" and leaves "defgh"; counted from the end, 2..3 covers
    // "fg" and leaves "abcdeh". The cases with an empty op return the range itself, clamped to the
    // text: 7..20 gives "gh", and 4..3 gives "".
    const TextCase cases[] = {
        {3, "Delete", 0, 1, 3, "abcdefgh", "defgh"},
        {3, "Delete", 0, 3, 4, "abcdefgh", "abefgh"},
        {3, "Delete", 1, 2, 3, "abcdefgh", "abcdeh"},
        {3, "Delete", 1, 1, 2, "abcdefgh", "abcdef"},
        {3, "Delete", 0, 5, 2, "abcdefgh", "abcdefgh"},  // end before start: nothing removed
        {3, "Delete", 1, 5, 2, "abcdefgh", "abcdefgh"},
        {3, "Delete", 0, 1, 20, "abc", ""},
        {4, "", 0, 2, 4, "abcdefgh", "bcd"},
        {4, "", 1, 2, 3, "abcdefgh", "fg"},
        {4, "", 1, 1, 10, "abc", "abc"},
        {4, "", 0, 0, 2, "abcdefgh", "abc"},  // start 0 counts as 1, the count stays 3
        {4, "", 0, 7, 20, "abcdefgh", "gh"},
        {4, "", 0, 4, 3, "abcdefgh", ""},
        {4, "", 0, 1, 8, "abcdefgh", "abcdefgh"},
        {3, "Replace", 0, 1, 1, "abc", "error: Unknown operator >Replace< for text operation."},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " " + std::to_string(c.operation) + " " + std::to_string(c.start) + ".." +
                     std::to_string(c.end) + (c.fromEnd ? " from end" : ""));
        // Every field goes in as text, fromEnd included as "0" or "1".
        EXPECT_EQ(run({P(269, QString::number(c.operation)), P(29, "R"), P(36, c.op), P(31, c.text),
                       P(115, QString::number(c.fromEnd)), P(40, QString::number(c.start)),
                       P(41, QString::number(c.end))}),
                  QString(c.expected));
    }
}

// The trailing arguments of run supply the values of A and B.
TEST_F(ValuesTest, CopyLengthJoinFromActionValues)
{
    // Values read from named variables at the moment of use.
    EXPECT_EQ(run({P(269, "0"), P(29, "R"), P(30, "1"), P(32, "A")}, "copied"), "copied");
    // "héllo" gives 5, so length counts characters, not the six UTF-8 bytes.
    EXPECT_EQ(run({P(269, "1"), P(29, "R"), P(30, "1"), P(32, "A")}, "h\u00e9llo"), "5");
    EXPECT_EQ(run({P(269, "3"), P(29, "R"), P(36, "Add"), P(30, "1"), P(32, "A"), P(42, "1"), P(44, "B")}, "ab", "cd"),
              "abcd");
    EXPECT_EQ(run({P(269, "2"), P(29, "R"), P(34, "*"), P(30, "1"), P(32, "A"), P(43, "3")}, "4"), "12");
}

TEST_F(ValuesTest, ExpressionsAndRegularExpressions)
{
    EXPECT_EQ(run({P(269, "9"), P(29, "R"), P(168, "1 + 2")}), "3");
    EXPECT_EQ(run({P(269, "9"), P(168, "'x' + A"), P(29, "R")}, "y"), "xy");
    // The pattern tests the whole text and answers 1 or 0; "12a" fails because of the $ anchor.
    EXPECT_EQ(run({P(269, "17"), P(29, "R"), P(168, "^[0-9]+$"), P(43, "123")}), "1");
    EXPECT_EQ(run({P(269, "17"), P(29, "R"), P(168, "^[0-9]+$"), P(43, "12a")}), "0");
    // Every match is replaced, so "a1b22" turns each of its three digits into "#".
    EXPECT_EQ(run({P(269, "17"), P(29, "R"), P(168, "[0-9]"), P(309, "1"), P(308, "#"), P(42, "1"), P(44, "A")},
                  "a1b22"),
              "a#b##");
    // Only the first 33 characters are compared, exactly "error: Invalid regular expression", so
    // any detail after it is free to change.
    EXPECT_EQ(run({P(269, "17"), P(29, "R"), P(168, "(")}).left(33), "error: Invalid regular expression");
}

TEST_F(ValuesTest, ExpressionDatesWithAndWithoutTime)
{
    EXPECT_EQ(run({P(269, "9"), P(29, "R"), P(168, "StrToDate('2024-03-05')")}), "2024-03-05");
    // 52207 seconds is 14 h (50400) plus 30 min (1800) plus 7 s, so the result is 14:30:07. A date
    // with no time shows no time part.
    EXPECT_EQ(run({P(269, "9"), P(29, "R"), P(168, "IncTime(StrToDate('2024-03-05'); 52207)")}), "2024-03-05 14:30:07");
}

TEST_F(ValuesTest, TimeStamps)
{
    EXPECT_TRUE(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d$").match(run({P(269, "13"), P(29, "R")})).hasMatch());
    // Only the shape is checked, since the value changes with the clock.
    EXPECT_TRUE(QRegularExpression("^\\d{9}$").match(run({P(269, "14"), P(29, "R")})).hasMatch());
}

TEST_F(ValuesTest, ParameterFromStartFile)
{
    QFile file(GetAppRootPath() + "startup.json");
    // The app root may not exist yet, so it is created before the file is written.
    ASSERT_TRUE(QDir().mkpath(GetAppRootPath()));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"site": "north", "count": 3})");
    file.close();
    EXPECT_EQ(run({P(269, "12"), P(29, "R"), P(31, "site")}), "north");
    EXPECT_EQ(run({P(269, "12"), P(29, "R"), P(31, "count")}), "3");
    // A string and a number both come back as text, and a missing key gives empty text rather than
    // an error.
    EXPECT_EQ(run({P(269, "12"), P(29, "R"), P(31, "missing")}), "");

    // Truncate removes the old object completely, so the file holds only the array, which is
    // reported as not being an object.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("[1, 2]");
    file.close();
    EXPECT_EQ(run({P(269, "12"), P(29, "R"), P(31, "site")}), "error: startup.json is not a JSON object.");
}

TEST_F(ValuesTest, SetVariablesInListOrderSkippingEmptyItems)
{
    AppBuilder app;
    // "keep" shows that an assignment list writes only the variables it names.
    app.variable("X", "").variable("Y", "").variable("R", "keep").screen("Main");
    // Y is expanded after X was written, so it sees the new X.
    app.action("Op", "Mathematical", {P(269, "33"), P(143, "X=one;Y=[X]-two;;")}).action("Done", "Holde");
    load(app);
    // The trailing ";;" leaves empty items, which are skipped without an error.
    EXPECT_EQ(messages.count(TCaptureKind::ckError), 0);
    EXPECT_EQ(value("X"), "one");
    EXPECT_EQ(value("Y"), "one-two");
    EXPECT_EQ(value("R"), "keep");
}

TEST_F(ValuesTest, ParameterFromTheCommandLine)
{
    // The program's own command line is read: the test runs itself again with parameters.
    if (qEnvironmentVariableIsSet("PELMORA_PARAMETER_CHILD")) {
        QFile file(GetAppRootPath() + "startup.json");
        QDir().mkpath(GetAppRootPath());
        if (file.open(QIODevice::WriteOnly)) file.write(R"({"empty": "from file", "site": "from file"})");
        file.close();
        for (const char* name : {"site", "empty", "missing", "plain"})
            std::cout << "RESULT " << name << "=" << run({P(269, "12"), P(29, "R"), P(31, name)}).toStdString() << std::endl;
        return;
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PELMORA_PARAMETER_CHILD", "1");
    child.setProcessEnvironment(env);
    // The filter runs only this test in the child, and the arguments after it become that child's
    // command line.
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=ValuesTest.ParameterFromTheCommandLine", "Site=east", "plain", "SITE=west=2",
                 "empty=", "other=1"});
    // If the child does not finish within 60 seconds, the test stops here.
    ASSERT_TRUE(child.waitForFinished(60000));
    QStringList results;
    for (const QString& line : QString::fromUtf8(child.readAllStandardOutput()).split('\n'))
        if (line.startsWith("RESULT ")) results << line.mid(7).trimmed();
    // The last parameter of the name wins, in any letter case, split at its first "="; an
    // empty one leaves the start file to answer; a bare word is no parameter.
    EXPECT_EQ(results, (QStringList{"site=west=2", "empty=from file", "missing=", "plain="}));
    // A zero exit code means the child's own run raised no failure.
    EXPECT_EQ(child.exitCode(), 0);
}

TEST_F(ValuesTest, BarcodePartsOfTheLastScan)
{
    // The whole scan is returned under "barcode", and its parts are returned under their two-digit
    // keys.
    SetScannedBarcode("0104006381333931" "10ABC");
    EXPECT_EQ(run({P(269, "11"), P(29, "R"), P(31, "barcode")}), "0104006381333931" "10ABC");
    EXPECT_EQ(run({P(269, "11"), P(29, "R"), P(31, "01")}), "04006381333931");
    EXPECT_EQ(run({P(269, "11"), P(29, "R"), P(31, "10")}), "ABC");
    EXPECT_EQ(run({P(269, "11"), P(29, "R"), P(31, "type")}), "unknown");
    // The scanned barcode is shared state, so it is cleared and later tests start with no scan.
    SetScannedBarcode(QString());
}
