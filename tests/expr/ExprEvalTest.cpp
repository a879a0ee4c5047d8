/*
 * Tests the TvxRPNExpr evaluator against the fixture's environment. It checks operator results and
 * types under point and comma decimal settings, the exact error texts of failed calculations, how
 * IF treats the branch it does not pick, and the flexible parsers StrToNumberFlexible and
 * StrToDateFlexible. In these tests eval and errorOf evaluate a text and give its value or its
 * error message, names sets the texts that bare names read as, and useCommaDecimal and
 * setFormatSettings change the format settings the parsers follow. The last two cases evaluate on
 * threads of their own, one with its own name lookup per thread and one on a small stack.
 */
#include "ExprFixture.h"

#include <QThread>

class ExprEvalTest : public ExprTest {};

TEST_F(ExprEvalTest, OperatorsWithPointDecimal)
{
    // Names read as texts, so Two behaves as '2' and Flag as 'true'.
    names = {{"Name", "abc"}, {"Two", "2"}, {"Flag", "true"}};
    // Plus with any text joins, and = compares as texts, so 2.0 prints as 2 and equals '2' while
    // '2.0' does not equal 2. AND and OR on integers work bitwise, so 5 AND 3 gives 1 and 5 OR 2
    // gives 7. A date in double quotes becomes a day number, so adding 1 or subtracting two dates
    // is day arithmetic, and /= and %= give an empty value.
    const ValueCase cases[] = {
        {"1+2*3", TvxValue::Number(7)},
        {"7/2", TvxValue::Number(3.5)},
        {"8/4/2", TvxValue::Number(1)},
        {"2-3-4", TvxValue::Number(-5)},
        {"'a'+1.5", TvxValue::Text("a1.5")},
        {"1+'a'", TvxValue::Text("1a")},
        {"Name + 1", TvxValue::Text("abc1")},
        {"Two + 1", TvxValue::Text("21")},            // values by name are texts
        {"Two * 3", TvxValue::Number(6)},              // a text in "*" is read as a number
        {"2 = '2'", TvxValue::Boolean(true)},          // texts compared
        {"2.0 = '2'", TvxValue::Boolean(true)},
        {"'2.0' = 2", TvxValue::Boolean(false)},
        {"'abc' = 'ABC'", TvxValue::Boolean(false)},
        {"'abc' <> 'ABC'", TvxValue::Boolean(true)},
        {"'10' < '9'", TvxValue::Boolean(false)},      // "<" compares numbers even for texts
        {"1 < 2", TvxValue::Boolean(true)},
        {"2 <= 2", TvxValue::Boolean(true)},
        {"3 >= 4", TvxValue::Boolean(false)},
        {"3 > 2", TvxValue::Boolean(true)},
        {"3 <> 3", TvxValue::Boolean(false)},
        {"TRUE AND FALSE", TvxValue::Boolean(false)},
        {"TRUE or FALSE", TvxValue::Boolean(true)},
        {"NOT TRUE", TvxValue::Boolean(false)},
        {"NOT (1 = 1)", TvxValue::Boolean(false)},
        {"NOT 1 = 1", TvxValue::Boolean(false)},       // (NOT 1) = 1: -2 = 1
        {"Flag AND TRUE", TvxValue::Boolean(true)},    // the texts TRUE/FALSE act as Booleans
        {"5 AND 3", TvxValue::Integer(1)},
        {"5 OR 2", TvxValue::Integer(7)},
        {"TRUE = 'TRUE'", TvxValue::Boolean(true)},
        {"TRUE + 1", TvxValue::Number(0)},             // TRUE counts -1 as a number
        {"\"2000-04-13\" + 1", TvxValue::Number(36630)},
        {"\"2000-04-13\" - \"2000-04-10\"", TvxValue::Number(3)},
        {"1 /= 2", TvxValue()},
        {"1 %= 2", TvxValue()},
    };
    for (const auto& c : cases) EXPECT_EQ(eval(c.text), c.expected) << c.text;
}

TEST_F(ExprEvalTest, OperatorsWithCommaDecimal)
{
    // With comma as the decimal separator, literals still use the point, numbers print with a
    // comma and texts convert with a comma, so Price 1,5 * 2 = 3; 13.04.2000 gives 36629, one less
    // than 2000-04-13 + 1 above.
    useCommaDecimal();
    names = {{"Price", "1,5"}};
    const ValueCase cases[] = {
        {"2.5 * 2", TvxValue::Number(5)},              // literals keep "." as decimal point
        {"'a' + 2.5", TvxValue::Text("a2,5")},
        {"Price * 2", TvxValue::Number(3)},
        {"'2,5' = 2.5", TvxValue::Boolean(true)},
        {"\"13.04.2000\" + 0", TvxValue::Number(36629)},
    };
    for (const auto& c : cases) EXPECT_EQ(eval(c.text), c.expected) << c.text;
    // Under the comma setting a text with a point no longer converts.
    EXPECT_EQ(errorOf("'1.5' * 2"),
              "Can't calculate 1.5*2.\r\nCould not convert variant of type (String) into type (Double).");
}

TEST_F(ExprEvalTest, EvaluationErrors)
{
    // big is 1 followed by 300 zeros, 1E300; squaring it overflows and the message shows it in E
    // notation.
    const QString big = "1" + QString(300, '0');
    // Messages name the failing sub-calculation with operands unquoted and stop at the first
    // failure, so ('a'*2)+1 reports only a*2; [Field] is looked up as a data field, and 1 == 1
    // ends in a list-index message.
    const ErrorCase cases[] = {
        {"'abc'*2", "Can't calculate abc*2.\r\nCould not convert variant of type (String) into type (Double)."},
        {"1/0", "Can't calculate 1/0.\r\nFloating point division by zero."},
        {"0/0", "Can't calculate 0/0.\r\nInvalid floating point operation."},
        {"-'x'", "Can't calculate - x.\r\nCould not convert variant of type (String) into type (Double)."},
        {"NOT 'x'", "Can't calculate NOT x.\r\nCould not convert variant of type (String) into type (Double)."},
        {"'x' and TRUE", "Can't calculate xandTRUE.\r\nCould not convert variant of type (String) into type (Double)."},
        {"('a'*2)+1", "Can't calculate a*2.\r\nCould not convert variant of type (String) into type (Double)."},
        {"[Field]*2", "Can't find DataField Field."},
        {"1 == 1", "List index out of bounds (-1)"},
    };
    for (const auto& c : cases) EXPECT_EQ(errorOf(c.text), QString(c.message)) << c.text;
    EXPECT_EQ(errorOf(big + "*" + big), "Can't calculate 1E300*1E300.\r\nFloating point overflow.");
}

TEST_F(ExprEvalTest, MissingVariableAfterClear)
{
    names = {{"x", "1"}};
    // GetValue needs the variables found at Prepare; once the list is cleared it raises
    // EExprException naming x.
    TvxRPNExpr expr(&env);
    expr.SetExpression("x + 1");
    expr.Prepare();
    expr.Variables().Clear();
    try {
        expr.GetValue();
        FAIL();
    } catch (const EExprException& e) {
        EXPECT_EQ(e.message(), "Can't find Variable x.");
    }
}

TEST_F(ExprEvalTest, IfKeepsAnErrorInsideItsArgument)
{
    names = {{"Text", "abc"}};
    // IF raises nothing from the branch it does not pick, even from deep inside a sum, so 1 +
    // IF(TRUE; 2; ...) * 10 = 21; a number works as a condition (1 is true) and the text 'false'
    // as false.
    const ValueCase cases[] = {
        {"IF(TRUE; 1; 'a'*2)", TvxValue::Number(1)},
        {"IF(FALSE; 'a'*2; 'b')", TvxValue::Text("b")},
        {"IF(TRUE; 'ok'; 1 + 'a'*2 + 3)", TvxValue::Text("ok")},         // error in the middle of an argument
        {"1 + IF(TRUE; 2; Text*3 + 4) * 10", TvxValue::Number(21)},
        {"IF(1 = 1; 'x'; CHECK(FALSE; 'boom'))", TvxValue::Text("x")},
        {"IF(FALSE; IF(TRUE; 1/0; 2); IF(FALSE; 3; 4))", TvxValue::Number(4)},
        {"IF(1; 'one'; 'zero')", TvxValue::Text("one")},
        {"IF('false'; 'one'; 'zero')", TvxValue::Text("zero")},
    };
    for (const auto& c : cases) EXPECT_EQ(eval(c.text), c.expected) << c.text;
    // The condition and the chosen branch raise as usual; 'maybe' is neither true nor false and is
    // rejected as parameter 1.
    const ErrorCase errors[] = {
        {"IF(FALSE; 1; 'a'*2)", "Can't calculate a*2.\r\nCould not convert variant of type (String) into type (Double)."},
        {"IF(FALSE; 'x'; CHECK(FALSE; 'boom'))", "boom"},
        {"IF('a'*1; 1; 2)", "Can't calculate a*1.\r\nCould not convert variant of type (String) into type (Double)."},
        {"IF('maybe'; 1; 2)", "Parameter 1 should be of type Boolean. Value of parameter is maybe."},
    };
    for (const auto& c : errors) EXPECT_EQ(errorOf(c.text), QString(c.message)) << c.text;
    // Raised through IF, the CHECK failure is caught as std::runtime_error; on its own it is an
    // EAssertException.
    EXPECT_THROW(eval("IF(FALSE; 'x'; CHECK(FALSE; 'boom'))"), std::runtime_error);
    EXPECT_THROW(eval("CHECK(FALSE; 'boom')"), EAssertException);
}

TEST_F(ExprEvalTest, FlexibleNumbers)
{
    // Under the point setting whichever of ',' and '.' comes last is the decimal mark, so 1,234.5
    // and 1.234,5 both give 1234.5 and a lone 1,5 gives 1.5; two points, words, empty text and inf
    // are rejected.
    const struct { const char* text; double value; const char* error; } point[] = {
        {"1,234.5", 1234.5, nullptr}, {"1.234,5", 1234.5, nullptr}, {"1,5", 1.5, nullptr}, {"12", 12, nullptr},
        {"-3.5", -3.5, nullptr}, {"1e3", 1000, nullptr}, {"1.234.567", 0, "Invalid number 1.234.567."},
        {"abc", 0, "Invalid number abc."}, {"", 0, "Invalid number ."}, {"inf", 0, "Invalid number inf."},
    };
    for (const auto& c : point) {
        if (c.error) {
            try {
                StrToNumberFlexible(c.text);
                ADD_FAILURE() << c.text;
            } catch (const std::runtime_error& e) {
                EXPECT_EQ(QString::fromUtf8(e.what()), QString(c.error)) << c.text;
            }
        } else {
            EXPECT_DOUBLE_EQ(StrToNumberFlexible(c.text), c.value) << c.text;
        }
    }
    useCommaDecimal();
    // Under the comma setting the same texts parse alike, and the error text shows 1.234.567 with
    // its first point turned into a comma.
    const struct { const char* text; double value; const char* error; } comma[] = {
        {"1,5", 1.5, nullptr}, {"1.5", 1.5, nullptr}, {"1.234,5", 1234.5, nullptr}, {"1,234.5", 1234.5, nullptr},
        {"1.234.567", 0, "Invalid number 1,234.567."},
    };
    for (const auto& c : comma) {
        if (c.error) {
            try {
                StrToNumberFlexible(c.text);
                ADD_FAILURE() << c.text;
            } catch (const std::runtime_error& e) {
                EXPECT_EQ(QString::fromUtf8(e.what()), QString(c.error)) << c.text;
            }
        } else {
            EXPECT_DOUBLE_EQ(StrToNumberFlexible(c.text), c.value) << c.text;
        }
    }
    // 1.234,5 * 2 = 2469, and NUMTOSTR writes the decimal comma.
    EXPECT_EQ(eval("STRTONUM('1.234,5') * 2"), TvxValue::Number(2469));
    EXPECT_EQ(eval("NUMTOSTR(1234.5)"), TvxValue::Text("1234,5"));
}

TEST_F(ExprEvalTest, FlexibleDates)
{
    // Day-first format with '/'; '.', '/' and '-' all separate, a leading four-digit year reads as
    // year-month-day, and 4/13/2000 is still 13 April since 13 cannot be a month.
    FormatSettings fs;
    fs.ShortDateFormat = "dd/mm/yyyy";
    fs.DateSeparator = '/';
    setFormatSettings(fs);
    // Mixed separators, a trailing time and 31 February are rejected with the texts given here.
    const struct { const char* text; QDate date; const char* error; } cases[] = {
        {"3.4.2000", QDate(2000, 4, 3), nullptr},
        {"13/4/00", QDate(2000, 4, 13), nullptr},
        {"2000-4-13", QDate(2000, 4, 13), nullptr},
        {"4/13/2000", QDate(2000, 4, 13), nullptr},
        {"13/4/2000", QDate(2000, 4, 13), nullptr},
        {"1/1/49", QDate(2049, 1, 1), nullptr},
        {"1/1/50", QDate(1950, 1, 1), nullptr},
        {"1/1/0500", QDate(500, 1, 1), nullptr},   // only two-digit years move into 1950..2049
        {"3-4/2000", {}, "Cannot find two separators in the string."},
        {"2000", {}, "Cannot find two separators in the string."},
        {"3.4.2000 10:15", {}, "'2000 10:15' is not a valid integer value"},
        {"31.2.2000", {}, "Invalid argument to date encode"},
    };
    for (const auto& c : cases) {
        try {
            const double d = StrToDateFlexible(c.text);
            EXPECT_EQ(c.error, nullptr) << c.text;
            EXPECT_EQ(QDateTimeFromDateTime(d).date(), c.date) << c.text;
        } catch (const std::exception& e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), QString(c.error ? c.error : "")) << c.text;
        }
    }
    // Month first: 3/4/2000 is 4 March and the two-digit year 10 becomes 2010; year first: 10-3-4
    // reads as 2010-03-04.
    fs.ShortDateFormat = "mm/dd/yyyy";
    setFormatSettings(fs);
    EXPECT_EQ(QDateTimeFromDateTime(StrToDateFlexible("3/4/2000")).date(), QDate(2000, 3, 4));
    EXPECT_EQ(QDateTimeFromDateTime(StrToDateFlexible("3/4/10")).date(), QDate(2010, 3, 4));
    fs.ShortDateFormat = "yyyy-mm-dd";
    setFormatSettings(fs);
    EXPECT_EQ(QDateTimeFromDateTime(StrToDateFlexible("10-3-4")).date(), QDate(2010, 3, 4));
}

// Each thread keeps its own expression object; the environment is shared read-only.
TEST_F(ExprEvalTest, ThreadsWithTheirOwnExpressions)
{
    // Each thread's own expression answers every name with its seed, so seed 3 must give 3*2+2=8
    // and seed 5 must give 12 on all 300 runs.
    auto work = [this](int seed, bool* ok) {
        TvxRPNExpr expr(&env);
        expr.SetOnAddVariable([seed](TvxRPNExpr&, const QString&) { return TvxValue::Integer(seed); });
        *ok = true;
        for (int i = 0; i < 300; ++i)
            if (!(expr.Evaluate("IF(n > 0; n * 2; 0) + LEN('ab')") == TvxValue::Number(seed * 2 + 2))) *ok = false;
    };
    bool ok1 = false, ok2 = false;
    QThread* t1 = QThread::create(work, 3, &ok1);
    QThread* t2 = QThread::create(work, 5, &ok2);
    // Only t1 gets a 256 KB stack, so one thread evaluates on a reduced stack beside one on the
    // default stack.
    t1->setStackSize(256 * 1024);
    t1->start();
    t2->start();
    t1->wait();
    t2->wait();
    delete t1;
    delete t2;
    EXPECT_TRUE(ok1);
    EXPECT_TRUE(ok2);
}

// The longest accepted expression evaluates well within a thread's stack.
TEST_F(ExprEvalTest, LongestExpressionFitsASmallStack)
{
    QString sum = "1";
    // sum has MaxNodes/2 ones joined by one fewer '+', so its value is MaxNodes/2.
    for (int i = 0; i < TvxRPNExpr::MaxNodes / 2 - 1; ++i) sum += "+1";
    TvxValue result;
    QThread* t = QThread::create([&] {
        // Any error is swallowed, leaving result empty so that the check below fails.
        try {
            TvxRPNExpr expr(&env);
            result = expr.Evaluate(sum);
        } catch (...) {
        }
    });
#if defined(__SANITIZE_ADDRESS__)
    constexpr unsigned frameScale = 4;  // the sanitizer's red zones make every frame several times larger
#else
    constexpr unsigned frameScale = 1;
#endif
    t->setStackSize(frameScale * 2 * 1024 * 1024);  // a quarter of a thread's default stack
    t->start();
    t->wait();
    delete t;
    EXPECT_EQ(result, TvxValue::Number(TvxRPNExpr::MaxNodes / 2));
}
