/*
 * Provides the fixture that the expression tests share. SetUp registers the built-in functions on
 * env and installs an add-variable callback. That callback counts every requested name in lookups
 * and answers it from names as a text value, or as an empty value when the name is absent. eval
 * parses and evaluates each text with a fresh expression over env, and errorOf turns a thrown
 * std::exception into its message. useCommaDecimal switches to comma decimals, point thousands and
 * dd.mm.yyyy short dates for whatever runs afterwards.
 */
#pragma once

#include "expr/vxExpr.h"
#include "expr/vxExprFunctions.h"
#include "platform/DateTimeFormat.h"
#include "platform/FormatSettings.h"
#include "support/PelmoraTest.h"

#include <QMap>

#include <ostream>


inline void PrintTo(const TvxValue& v, std::ostream* os)
{
    // Indexed by the numeric kind, so the names have to follow the order of the kinds.
    static const char* kinds[] = {"Empty", "Text", "Number", "Integer", "Date", "Boolean"};
    *os << kinds[static_cast<int>(v.kind())] << "(" << v.toString().toStdString() << ")";
}

// An environment with the built-in functions and names answered from a map, as the host does.
class ExprTest : public PelmoraTest {
protected:
    void SetUp() override
    {
        PelmoraTest::SetUp();
        RegisterExprFunctions(env);
        env.SetOnAddVariable([this](TvxRPNExpr&, const QString& name) {
            ++lookups[name];
            return names.contains(name) ? TvxValue::Text(names.value(name)) : TvxValue();
        });
    }

    TvxValue eval(const QString& text)
    {
        TvxRPNExpr expr(&env);
        return expr.Evaluate(text);
    }

    // The message of the error that evaluating the text raises ("" when none).
    QString errorOf(const QString& text)
    {
        try {
            eval(text);
        } catch (const std::exception& e) {
            return QString::fromUtf8(e.what());
        }
        return {};
    }

    void useCommaDecimal()
    {
        FormatSettings fs;
        fs.DecimalSeparator = ',';
        fs.ThousandSeparator = '.';
        fs.ShortDateFormat = "dd.mm.yyyy";
        fs.DateSeparator = '.';
        setFormatSettings(fs);
    }

    static TvxValue date(int y, int m, int d) { return TvxValue::Date(EncodeDate(y, m, d)); }

    TvxExprEnvironment env;
    QMap<QString, QString> names;
    QMap<QString, int> lookups;
};

struct ValueCase {
    const char* text;
    TvxValue expected;
};

struct ErrorCase {
    const char* text;
    const char* message;
};
