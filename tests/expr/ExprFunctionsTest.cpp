/*
 * Checks the built-in expression functions through the shared fixture: the registry's names and
 * parameter letters, each function's results under point and comma decimal settings, and the
 * messages of the errors they raise. It also covers the clock and GUID functions and the
 * ten-million-character cap on built texts. Case tables are evaluated one by one, and each failure
 * is tagged with its text. The last test runs in a child process under a data-size limit to show
 * that the cap is checked before the result is allocated.
 */
#include "ExprFixture.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>

class ExprFunctionsTest : public ExprTest {};

TEST_F(ExprFunctionsTest, RegistryHoldsTheThirtyNineFunctions)
{
    // Each function maps to one letter per parameter. The expected name list is this map's keys,
    // which QMap keeps in ascending order, so FunctionNames has to give the names sorted.
    const QMap<QString, QString> letters = {
        {"CHECK", "BS"}, {"IF", "BAA"}, {"ISDATE", "V"}, {"ISNUM", "V"}, {"DATE", ""}, {"NOW", ""}, {"DAY", "D"},
        {"MONTH", "D"}, {"YEAR", "D"}, {"INCMONTH", "DN"}, {"INCTIME", "TN"}, {"DIFFDATE", "DD"}, {"DIFFTIME", "TT"},
        {"INCDATE", "DN"}, {"STRTONUM", "V"}, {"STRTODATE", "S"}, {"STRTOTIME", "S"}, {"NUMTOSTR", "N"},
        {"DATETOSTR", "D"}, {"TIMETOSTR", "D"}, {"NEWLINE", ""}, {"FORMATFLOAT", "SN"}, {"CHR", "N"},
        {"SQLENCODE", "S"}, {"UPPER", "S"}, {"LOWER", "S"}, {"PAD", "SSSN"}, {"COPY", "SNN"}, {"POS", "SS"},
        {"TRIM", "S"}, {"LEN", "S"}, {"REPLACE", "SSS"}, {"GUID", ""}, {"CHECKSUM", "SS"}, {"ABS", "N"},
        {"DIV", "NN"}, {"MOD", "NN"}, {"ROUND", "N"}, {"ROUNDTO", "NN"}};
    EXPECT_EQ(env.FunctionNames(), letters.keys());
    for (auto it = letters.begin(); it != letters.end(); ++it) {
        // Looked up in lower case while FunctionStr keeps upper case, so the lookup ignores letter
        // case.
        auto f = env.FindFunction(nullptr, it.key().toLower());
        ASSERT_TRUE(f) << it.key().toStdString();
        EXPECT_EQ(f->ParamTypes(), it.value()) << it.key().toStdString();
        EXPECT_EQ(f->FunctionStr, it.key());
        EXPECT_EQ(static_cast<int>(f->Params.size()), it.value().size());
    }
    auto chr = env.FindFunction(nullptr, "CHR");
    EXPECT_EQ(chr->Description(), "Returns charecter with given ascii code.");
    EXPECT_EQ(chr->Group(), "String");
    EXPECT_EQ(env.FindFunction(nullptr, "PAD")->ParamNames(), "string; character; side; length");
    // ROUNDTO has two parameter letters but no parameter names.
    EXPECT_EQ(env.FindFunction(nullptr, "ROUNDTO")->ParamNames(), "");
    EXPECT_EQ(env.GetDescription(), "vxExpr for Pelmora designer and client");
}

TEST_F(ExprFunctionsTest, ResultsWithPointDecimal)
{
    // INCMONTH clamps to the month's last day: January 31 plus one month gives February 29, 2024.
    // DIFFTIME gives absolute seconds, and 0.5 minus 0.25 of a day is 21600. CHR(321) gives A
    // because 321 less 256 is 65. PAD cuts a long text from the side opposite the pad side and
    // treats a lower-case 'l' as right. DIV truncates toward zero and MOD takes the dividend's
    // sign. ROUND and ROUNDTO send ties to the even digit, so 0.125 gives 0.12 and 1250 to
    // hundreds gives 1200.
    const ValueCase cases[] = {
        {"CHECK(TRUE; 'x')", TvxValue()},
        {"ISDATE('2000-4-13')", TvxValue::Boolean(true)},
        {"ISDATE('3-4/2000')", TvxValue::Boolean(false)},
        {"ISDATE('31.2.2000')", TvxValue::Boolean(false)},
        {"ISNUM('1,5')", TvxValue::Boolean(true)},
        {"ISNUM('abc')", TvxValue::Boolean(false)},
        {"DAY(\"2024-03-05\")", TvxValue::Integer(5)},
        {"MONTH('2024-03-05')", TvxValue::Integer(3)},
        {"YEAR(\"2024-03-05 10:00\")", TvxValue::Integer(2024)},
        {"INCMONTH(\"2024-01-31\"; 1)", date(2024, 2, 29)},
        {"INCMONTH(\"2024-01-31\"; 1.5)", date(2024, 3, 31)},      // 1.5 rounds to the even 2
        {"INCMONTH(\"2024-03-31\"; -1)", date(2024, 2, 29)},
        {"TIMETOSTR(INCTIME(STRTOTIME('10:00:00'); 60))", TvxValue::Text("10:01:00")},
        {"TIMETOSTR(INCTIME(STRTOTIME('10:00:00'); 3600))", TvxValue::Text("11:00:00")},
        {"TIMETOSTR(INCTIME(STRTOTIME('10:00:00'); 3661))", TvxValue::Text("11:01:01")},
        {"TIMETOSTR(INCTIME('10:00'; 30))", TvxValue::Text("10:00:30")},
        {"DIFFDATE(10; 3.9)", TvxValue::Integer(6)},
        {"DIFFDATE(\"2024-03-05\"; \"2024-02-05\")", TvxValue::Integer(29)},
        {"DIFFTIME(STRTOTIME('10:01:30'); STRTOTIME('10:00:00'))", TvxValue::Integer(90)},
        {"DIFFTIME(STRTOTIME('10:00:00'); STRTOTIME('10:01:30'))", TvxValue::Integer(90)},
        {"DIFFTIME(STRTOTIME('10:01:30'); '10:00')", TvxValue::Integer(90)},
        {"DIFFTIME(0.5; 0.25)", TvxValue::Integer(21600)},
        {"DATETOSTR(INCDATE(\"2024-02-28\"; 2))", TvxValue::Text("2024-03-01")},
        {"TIMETOSTR(INCDATE(\"2024-02-28\"; 0.25))", TvxValue::Text("06:00:00")},
        {"STRTONUM('1,234.5')", TvxValue::Number(1234.5)},
        {"STRTONUM(12)", TvxValue::Number(12)},
        {"STRTODATE('13/4/2000')", date(2000, 4, 13)},
        {"STRTOTIME('10:15')", TvxValue::Date(EncodeTime(10, 15, 0, 0))},
        {"NUMTOSTR(1/3)", TvxValue::Text("0.333333333333333")},
        {"NUMTOSTR(LEN('ab'))", TvxValue::Text("2")},
        {"NUMTOSTR('1,5')", TvxValue::Text("1.5")},
        {"DATETOSTR(\"2024-03-05 10:00\")", TvxValue::Text("2024-03-05")},
        {"TIMETOSTR(\"2024-03-05 10:00\")", TvxValue::Text("10:00:00")},
        {"NEWLINE()", TvxValue::Text("\r\n")},
        {"'a' + NEWLINE() + 'b'", TvxValue::Text("a\r\nb")},
        {"FORMATFLOAT('#,##0.00'; 1234.5)", TvxValue::Text("1,234.50")},
        {"FORMATFLOAT('0.00'; '2,5')", TvxValue::Text("2.50")},
        {"FORMATFLOAT('000'; LEN('abcd'))", TvxValue::Text("004")},
        {"CHR(65)", TvxValue::Text("A")},
        {"CHR(321)", TvxValue::Text("A")},
        {"SQLENCODE('a''b')", TvxValue::Text("a''b")},
        {"SQLENCODE('50%')", TvxValue::Text("50\\\\%")},
        {"SQLENCODE('a_b')", TvxValue::Text("a\\\\_b")},
        {"SQLENCODE('C:\\x''%_é')", TvxValue::Text("C:\\\\x''\\\\%\\\\_é")},
        {"UPPER('straße')", TvxValue::Text("STRASSE")},
        {"LOWER('ÀB')", TvxValue::Text("àb")},
        {"UPPER(1.5)", TvxValue::Text("1.5")},
        {"UPPER(\"2024-03-05 10:00\")", TvxValue::Text("2024-03-05")},   // S takes the short date
        {"UPPER(1 = 1)", TvxValue::Text("TRUE")},
        {"PAD('7';'0';'L';3)", TvxValue::Text("007")},
        {"PAD('7';'0';'R';3)", TvxValue::Text("700")},
        {"PAD('7';'0';'l';3)", TvxValue::Text("700")},
        {"PAD('12345';'0';'L';2)", TvxValue::Text("45")},
        {"PAD('12345';'0';'R';2)", TvxValue::Text("12")},
        {"PAD(7;'0x';'L';-1)", TvxValue::Text("")},
        {"COPY('abcdef';2;3)", TvxValue::Text("bcd")},
        {"COPY('abc';0;2)", TvxValue::Text("ab")},
        {"COPY('abc';5;1)", TvxValue::Text("")},
        {"COPY('abc';2;-1)", TvxValue::Text("")},
        {"COPY('abc';2;99)", TvxValue::Text("bc")},
        {"POS('b';'abcb')", TvxValue::Integer(2)},
        {"POS('B';'abc')", TvxValue::Integer(0)},
        {"POS('';'abc')", TvxValue::Integer(0)},
        {"TRIM('  a b \t')", TvxValue::Text("a b")},
        {"LEN('héllo')", TvxValue::Integer(5)},
        {"LEN('')", TvxValue::Integer(0)},
        {"REPLACE('ABab';'ab';'x')", TvxValue::Text("xx")},
        {"REPLACE('abc';'';'x')", TvxValue::Text("abc")},
        {"CHECKSUM('1234567';'lomvard')", TvxValue::Text("4")},
        {"CHECKSUM('1234567';'LOMVARD')", TvxValue()},
        {"CHECKSUM('0';'lomvard')", TvxValue::Text("0")},
        {"ABS(-2.5)", TvxValue::Number(2.5)},
        {"ABS(-LEN('ab'))", TvxValue::Integer(2)},
        {"DIV(7;2)", TvxValue::Integer(3)},
        {"DIV(-7;2)", TvxValue::Integer(-3)},
        {"MOD(-7;2)", TvxValue::Integer(-1)},
        {"MOD(7;-3)", TvxValue::Integer(1)},
        {"DIV(7.5;2)", TvxValue::Integer(4)},
        {"ROUND(0.125)", TvxValue::Number(0.12)},
        {"ROUND(0.375)", TvxValue::Number(0.38)},
        {"ROUND(-1.23456)", TvxValue::Number(-1.23)},
        {"ROUNDTO(1234.5678; -2)", TvxValue::Number(1234.57)},
        {"ROUNDTO(1250; 2)", TvxValue::Number(1200)},
        {"ROUNDTO(1350; 2)", TvxValue::Number(1400)},
    };
    // Texts go through fromUtf8 since some hold non-ASCII letters. DIV(7.5;2) is 4 because 7.5
    // first rounds to the even 8. SQLENCODE doubles quotes and backslashes and puts two
    // backslashes before % and _. REPLACE matches regardless of case, so 'ABab' gives 'xx'.
    for (const auto& c : cases) EXPECT_EQ(eval(QString::fromUtf8(c.text)), c.expected) << c.text;
}

TEST_F(ExprFunctionsTest, ResultsWithCommaDecimal)
{
    // From here on, numbers read and print with a comma decimal and a point thousand separator,
    // and short dates are dd.mm.yyyy. STRTONUM still reads '2.5' as 2.5.
    useCommaDecimal();
    const ValueCase cases[] = {
        {"NUMTOSTR(2.5)", TvxValue::Text("2,5")},
        {"STRTONUM('2.5')", TvxValue::Number(2.5)},
        {"STRTONUM('1.234,5')", TvxValue::Number(1234.5)},
        {"ISNUM('1.234,5')", TvxValue::Boolean(true)},
        {"FORMATFLOAT('#,##0.00'; 1234.5)", TvxValue::Text("1.234,50")},
        {"DATETOSTR(STRTODATE('5.3.2024'))", TvxValue::Text("05.03.2024")},
        {"DAY('5.3.2024')", TvxValue::Integer(5)},
        {"UPPER(0.5)", TvxValue::Text("0,5")},
        {"ABS('-1,5')", TvxValue::Number(1.5)},
    };
    for (const auto& c : cases) EXPECT_EQ(eval(c.text), c.expected) << c.text;
}

TEST_F(ExprFunctionsTest, Errors)
{
    // A false CHECK raises its own message, and type errors name the parameter and show the value
    // as text. The first DIFFTIME argument is not converted from text, though the second is, as
    // the 90-second case above shows. MOD(7;0.2) divides by zero because the divisor rounds to 0,
    // and INCTIME raises when the seconds carry past midnight or are negative.
    const ErrorCase cases[] = {
        {"CHECK(1 = 2; 'Quantity too high')", "Quantity too high"},
        {"DAY(LEN('abc'))", "Parameter 1 should be of type Date. Value of parameter is 3."},
        {"DAY('soon')", "Parameter 1 should be of type Date. Value of parameter is soon."},
        {"ABS('x')", "Parameter 1 should be of type Number. Value of parameter is x."},
        {"ABS(TRUE)", "Parameter 1 should be of type Number. Value of parameter is TRUE."},
        {"ABS(\"2024-01-01\")", "Parameter 1 should be of type Number. Value of parameter is 2024-01-01."},
        {"COPY('abc'; 1; 'x')", "Parameter 3 should be of type Number. Value of parameter is x."},
        {"CHECK('yes'; 'x')", "Parameter 1 should be of type Boolean. Value of parameter is yes."},
        {"INCTIME(STRTOTIME('10:00'); 86400)", "Invalid argument to time encode"},
        {"INCTIME(STRTOTIME('10:00'); -1)", "Invalid argument to time encode"},
        {"STRTONUM('x')", "Invalid number x."},
        {"DIFFTIME('10:01:30'; '10:00')", "Could not convert variant of type (String) into type (Double)"},
        {"INCTIME('soon'; 1)", "Could not convert variant of type (String) into type (Date)"},
        {"STRTODATE('13.4')", "Cannot find two separators in the string."},
        {"STRTOTIME('x')", "'x' is not a valid time"},
        {"PAD('7';'';'L';3)", "Range check error"},
        {"CHECKSUM('12a';'lomvard')", "'a' is not a valid integer value"},
        {"DIV(7;0)", "Division by zero"},
        {"MOD(7;0.2)", "Division by zero"},
        {"ROUNDTO(1;38)", "Digit out of range: from -37 to 37"},
        {"DAY(99999999)", "Invalid argument to date encode"},
    };
    for (const auto& c : cases) EXPECT_EQ(errorOf(c.text), QString(c.message)) << c.text;
}

TEST_F(ExprFunctionsTest, ClockAndGuid)
{
    // NOW is bracketed by clock reads taken before and after it, so its value has to fall between
    // them.
    const double before = DateTimeFromQDateTime(QDateTime::currentDateTime());
    const TvxValue now = eval("NOW()");
    const double after = DateTimeFromQDateTime(QDateTime::currentDateTime());
    ASSERT_EQ(now.kind(), TvxValue::Kind::Date);
    EXPECT_GE(now.rawNumber(), before);
    EXPECT_LE(now.rawNumber(), after);
    const TvxValue today = eval("DATE()");
    // DATE is the whole-day part of NOW; the fraction is the time of day.
    EXPECT_EQ(today.rawNumber(), std::floor(now.rawNumber()));

    const QString a = eval("GUID()").toString(), b = eval("GUID()").toString();
    // A GUID prints as 32 upper-case hex digits in 8-4-4-4-12 groups inside braces, and two calls
    // have to differ.
    EXPECT_TRUE(QRegularExpression("^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$")
                    .match(a)
                    .hasMatch())
        << a.toStdString();
    EXPECT_NE(a, b);
}

// A length may come from a typed value: a text that would pass ten million characters is an
// expression error, not an attempt to build gigabytes.
TEST_F(ExprFunctionsTest, TextsPastTheLengthLimitRaiseAnExpressionError)
{
    // Wanted is answered as text and converted to a numeric length by PAD.
    names["Wanted"] = "1300000000";
    // REPLACE turns each of 1000 'a' into 20000 'b', giving 20,000,000 characters. The sum of two
    // 6,000,000-character texts is 12,000,000, and SQLENCODE doubles 6,000,000 quotes to
    // 12,000,000.
    const ErrorCase cases[] = {
        {"PAD('x';'0';'L';Wanted)", "Text too long: 1300000000 characters, at most 10000000."},
        {"PAD('x';'0';'R';10000001)", "Text too long: 10000001 characters, at most 10000000."},
        {"REPLACE(PAD('';'a';'R';1000);'a';PAD('';'b';'R';20000))",
         "Text too long: 20000000 characters, at most 10000000."},
        {"PAD('';'a';'R';6000000) + PAD('';'b';'R';6000000)",
         "Text too long: 12000000 characters, at most 10000000."},
        {"SQLENCODE(PAD('';CHR(39);'R';6000000))", "Text too long: 12000000 characters, at most 10000000."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(errorOf(c.text), QString(c.message)) << c.text;
        // The cap raises the expression exception type, not just some std::exception.
        EXPECT_THROW(eval(c.text), EExprException) << c.text;
    }
    // Exactly 10,000,000 characters passes, both from PAD at the cap and from 1000 replacements of
    // 10000 characters each.
    EXPECT_EQ(eval("LEN(PAD('x';'0';'L';10000000))"), TvxValue::Integer(10000000));
    EXPECT_EQ(eval("LEN(REPLACE(PAD('';'a';'R';1000);'a';PAD('';'b';'R';10000)))"), TvxValue::Integer(10000000));
}

// The length is checked before the text is built: with memory for the argument but not for
// the result, the error is the limit's, not a failed allocation.
TEST_F(ExprFunctionsTest, SqlEncodePastTheLimitFailsBeforeBuildingItsText)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator does not keep to a data limit";
#endif
    // The threadsafe style runs the statement in a newly started child process, so the data limit
    // set there leaves the test process untouched.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // The argument is 12 MB (24 MB while PAD builds it); the result would be 24 MB more.
            const QString text = "SQLENCODE(PAD('';CHR(39);'R';6000000))";
            QFile status("/proc/self/status");
            if (!status.open(QIODevice::ReadOnly)) std::exit(2);
            const QString vm = QRegularExpression("VmData:\\s*(\\d+) kB").match(status.readAll()).captured(1);
            const rlim_t budget = rlim_t(vm.toLongLong()) * 1024 + 30 * 1024 * 1024;
            rlimit limit;
            limit.rlim_cur = limit.rlim_max = budget;
            if (vm.isEmpty() || setrlimit(RLIMIT_DATA, &limit) != 0) std::exit(2);
            const QString error = errorOf(text);
            std::fprintf(stderr, "%s\n", qPrintable(error));
            std::exit(error == "Text too long: 12000000 characters, at most 10000000." ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
