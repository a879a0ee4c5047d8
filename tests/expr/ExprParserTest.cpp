/*
 * Checks how expression texts are tokenized, turned into postfix and resolved: operator order,
 * parse error messages with positions, literals and spacing, unary minus, and the limits on length
 * and nesting. Other tests show that a plain expression calls the add-variable callback once per
 * name per parse. A cached expression keeps its parse but asks for names and reads date literals
 * afresh at each evaluation, and an expression's own callback overrides the environment's.
 */
#include "ExprFixture.h"

class ExprParserTest : public ExprTest {};

TEST_F(ExprParserTest, PostfixOrderFollowsPrecedence)
{
    // Names have to resolve for Prepare to accept them, so a and b are answered.
    names = {{"a", "1"}, {"b", "2"}};
    // Literals appear without their quotes and functions follow their arguments. AND binds tighter
    // than comparisons, so 'a < b AND b > a' reads as (a < (b AND b)) > a.
    const struct { const char* text; QStringList postfix; } cases[] = {
        {"1+2*3", {"1", "2", "3", "*", "+"}},
        {"(1+2)*3", {"1", "2", "+", "3", "*"}},
        {"1-2-3", {"1", "2", "-", "3", "-"}},
        {"a = b + 1", {"a", "b", "1", "+", "="}},
        {"a < b AND b > a", {"a", "b", "b", "AND", "<", "a", ">"}},  // AND binds tighter than "<"
        {"NOT a = b", {"a", "NOT", "b", "="}},
        {"UPPER('x') + 'y'", {"x", "UPPER", "y", "+"}},
        {"PAD('7';'0';'L';3)", {"7", "0", "L", "3", "PAD"}},
        {"1+2)+5", {"1", "2", "+"}},  // the rest after an unmatched ")" is ignored
        {"[Field]*2", {"[Field]", "2", "*"}},
        {"", {}},
        {" \t ", {}},
    };
    for (const auto& c : cases) {
        TvxRPNExpr expr(&env);
        expr.SetExpression(c.text);
        expr.Prepare();
        EXPECT_EQ(expr.Postfix(), c.postfix) << c.text;
    }
}

TEST_F(ExprParserTest, ParseErrorsWithPositions)
{
    // Positions count characters, from 1, up to the end of the found token. In "UPPER'('x')" the
    // text literal '(' ends at character 8, and EOF stands at the text's length.
    const ErrorCase cases[] = {
        {"'abc", "String not terminated in expression >'abc<."},
        {"\"2000-1-1", "Date not terminated in expression >\"2000-1-1<."},
        {"[abc * 2", "Square Bracket not terminated in expression >[abc * 2<."},
        {"NOW", "Token >(< expected but >EOF< found in expression >NOW< at position 3."},
        {"DIV(4)", "Token >;< expected but >)< found in expression >DIV(4)< at position 6."},
        {"NOW(1)", "Token >)< expected but >1< found in expression >NOW(1)< at position 5."},
        {"(1+2", "Token >)< expected but >EOF< found in expression >(1+2< at position 4."},
        {"UPPER'('x')", "Token >(< expected but >(< found in expression >UPPER'('x')< at position 8."},
        {"1 2", "Unexpected token >2< in expression >1 2< at position 3."},
        {"5 % 2", "Unexpected token >%< in expression >5 % 2< at position 3."},
        {"1 + @", "Unexpected token >@< in expression >1 + @< at position 5."},
        {"nosuch + 1", "Unknown ident >nosuch< in expression >nosuch + 1<."},
        {".5", "Unknown ident >.5< in expression >.5<."},  // a dot starts an identifier
        {"1.2.3", "'1.2.3' is not a valid floating point value"},
        {"\"2000-13-01\"", "'2000-13-01' is not a valid date and time"},
    };
    for (const auto& c : cases) EXPECT_EQ(errorOf(c.text), QString(c.message)) << c.text;
}

TEST_F(ExprParserTest, EmptyExpressionFailsAtEvaluation)
{
    // Prepare accepts empty and blank texts with no postfix; the error only comes on evaluation.
    EXPECT_EQ(errorOf(""), "Expression missing.");
    EXPECT_EQ(errorOf("   "), "Expression missing.");
}

TEST_F(ExprParserTest, TokensAndLiterals)
{
    names = {{"Order.Qty", "4"}};
    // Order.Qty resolves as one name because a dot is part of an identifier. A date literal with
    // 12:00 adds half a day.
    const ValueCase cases[] = {
        {"now() > 0", TvxValue::Boolean(true)},              // function names in any case
        {"'it''s'", TvxValue::Text("it's")},
        {"'a\u2003b'", TvxValue::Text("a\u2003b")},          // kept inside a literal
        {"1\u2003+\u2003\U0001F600 2", TvxValue::Number(3)},      // skipped between tokens
        {"Order.Qty * 2", TvxValue::Number(8)},
        {"true AND tRuE", TvxValue::Boolean(true)},
        {"\"2000-04-13\"", date(2000, 4, 13)},
        {"\"2000-04-13 12:00\"", TvxValue::Date(EncodeDate(2000, 4, 13) + 0.5)},
        {"2.50", TvxValue::Number(2.5)},
        {"1+2)+5", TvxValue::Number(3)},
    };
    for (const auto& c : cases) EXPECT_EQ(eval(c.text), c.expected) << c.text;
    // "==" is two "=" tokens: the second has no left operand
    EXPECT_EQ(errorOf("1 == 1"), "List index out of bounds (-1)");
}

TEST_F(ExprParserTest, UnaryAndBinaryMinus)
{
    const ValueCase cases[] = {
        {"-3", TvxValue::Number(-3)},
        {"-3 + 5", TvxValue::Number(2)},
        {"+3", TvxValue::Number(3)},
        {"(-3)*2", TvxValue::Number(-6)},
        {"ABS(-3)", TvxValue::Number(3)},
        {"DIV(7;-2)", TvxValue::Integer(-3)},
    };
    for (const auto& c : cases) EXPECT_EQ(eval(c.text), c.expected) << c.text;
    // after "*" or another binary operator a minus is binary: the operand is missing
    EXPECT_EQ(errorOf("2*-3"), "List index out of bounds (-1)");
    EXPECT_EQ(errorOf("2 - -3"), "List index out of bounds (-1)");
    EXPECT_EQ(errorOf("1+"), "List index out of bounds (-1)");
    EXPECT_EQ(errorOf("(*2)"), "List index out of bounds (-1)");
}

TEST_F(ExprParserTest, IdentifiersAreResolvedOncePerParse)
{
    // Qty is looked up once for all three spellings, and lookups shows none for qty. The answer is
    // the text "4", so 4 * 4 gives 16, and + with a text joins "4" and 16.
    names = {{"Qty", "4"}};
    TvxRPNExpr expr(&env);
    EXPECT_EQ(expr.Evaluate("Qty + qty * QTY"), TvxValue::Text("416"));  // "4" joined with 4 * 4
    EXPECT_EQ(lookups.value("Qty"), 1);
    EXPECT_EQ(lookups.value("qty"), 0);
    EXPECT_EQ(expr.Evaluate("Qty * 2"), TvxValue::Number(8));
    EXPECT_EQ(lookups.value("Qty"), 2);  // each evaluation parses again
}

TEST_F(ExprParserTest, CachedExpressionsAskForTheirNamesAtEveryEvaluation)
{
    // The cache is given the environment's callback and calls it at each evaluation with the
    // spelling from its stored parse.
    TvxExprCache cache(&env, env.OnAddVariable());
    names = {{"Qty", "4"}, {"Price", "2"}};
    EXPECT_EQ(cache.Evaluate("Qty * Price + qty"), TvxValue::Text("84"));  // 8 joined with "4"
    names["Qty"] = "5";
    EXPECT_EQ(cache.Evaluate("Qty * Price + qty"), TvxValue::Text("105"));
    EXPECT_EQ(lookups.value("Qty"), 2);  // once per evaluation, in the parse's letter case
    EXPECT_EQ(lookups.value("qty"), 0);
    EXPECT_EQ(lookups.value("Price"), 2);

    // A name that is gone fails as it would in a fresh parse; the text still works afterwards.
    names.remove("Price");
    try {
        cache.Evaluate("Qty * Price + qty");
        FAIL() << "no error";
    } catch (const EExprException& e) {
        EXPECT_EQ(e.message(), "Unknown ident >Price< in expression >Qty * Price + qty<.");
    }
    names["Price"] = "3";
    EXPECT_EQ(cache.Evaluate("Qty * Price + qty"), TvxValue::Text("155"));

    // A text that does not parse raises every time.
    EXPECT_THROW(cache.Evaluate("(Qty"), EExprException);
    EXPECT_THROW(cache.Evaluate("(Qty"), EExprException);
}

TEST_F(ExprParserTest, CachedDateLiteralsFollowTheSettings)
{
    TvxExprCache cache(&env, env.OnAddVariable());
    EXPECT_EQ(cache.Evaluate("\"2024-03-04\""), date(2024, 3, 4));
    useCommaDecimal();  // dates now read as dd.mm.yyyy
    EXPECT_EQ(cache.Evaluate("\"04.03.2024\""), date(2024, 3, 4));
    // The ISO form that read before now raises, so a cached literal does not keep its old value.
    EXPECT_THROW(cache.Evaluate("\"2024-03-04\""), std::exception);
}

TEST_F(ExprParserTest, ExpressionCallbackOverridesTheEnvironment)
{
    TvxRPNExpr expr(&env);
    // This callback answers each name with its length: 'abc' is 3, plus 1 gives 4.
    expr.SetOnAddVariable([](TvxRPNExpr&, const QString& name) { return TvxValue::Integer(name.size()); });
    EXPECT_EQ(expr.Evaluate("abc + 1"), TvxValue::Number(4));
    TvxRPNExpr bare;  // no environment: no functions, no callback
    EXPECT_THROW(bare.Evaluate("NOW()"), EExprException);
    // Variables added to the expression resolve without a callback, and 'X' finds 'x', so variable
    // names ignore case.
    bare.Variables().Add("x", TvxValue::Integer(2));
    bare.SetExpression("X * 3");
    bare.Prepare();
    EXPECT_EQ(bare.GetValue(), TvxValue::Number(6));
}

TEST_F(ExprParserTest, VeryLongOrDeepExpressionsGiveAClearError)
{
    QString longSum = "1";
    // longSum has MaxNodes/2 + 1 numbers and MaxNodes/2 operators. okSum has one of each fewer, so
    // its sum is MaxNodes/2 and it stays within the limit.
    for (int i = 0; i < TvxRPNExpr::MaxNodes / 2; ++i) longSum += "+1";
    EXPECT_TRUE(errorOf(longSum).startsWith("Expression too long or nested too deeply in expression >"));

    QString okSum = "1";
    for (int i = 0; i < TvxRPNExpr::MaxNodes / 2 - 1; ++i) okSum += "+1";
    EXPECT_EQ(eval(okSum), TvxValue::Number(TvxRPNExpr::MaxNodes / 2));

    // Nesting fails at 1000 parentheses or 1000 NOTs, while 50 levels evaluate.
    const QString deep = QString(1000, '(') + "1" + QString(1000, ')');
    EXPECT_TRUE(errorOf(deep).startsWith("Expression too long or nested too deeply"));
    const QString deepNot = QString("NOT ").repeated(1000) + "TRUE";
    EXPECT_TRUE(errorOf(deepNot).startsWith("Expression too long or nested too deeply"));
    const QString fine = QString(50, '(') + "1" + QString(50, ')');
    EXPECT_EQ(eval(fine), TvxValue::Number(1));
}
