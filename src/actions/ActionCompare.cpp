/*
 * Runs the comparison action. Init reads the properties into fields and picks switch mode
 * (FCompareType non-zero) or compare mode, and within compare mode either an expression or two
 * values with a numeric or text operator. Execute takes AppPanel, runs RunSwitch or Outcome,
 * stores the outcome in FCompareResult for AddCallStack, and ends with a FlowJump. A
 * std::exception thrown by these steps is logged, reported in the foreground unless ignored, and
 * then either stops the flow or jumps to FGoToError. GetDebuginfo lists the same settings and
 * current values without jumping.
 */
#include "actions/ActionCompare.h"

#include "actions/ActionGoTo.h"
#include "engine/ErrorLog.h"
#include "engine/Messages.h"
#include "library/PelmoraUtilsDefinition.h"
#include "library/PelmoraUtilsText.h"
#include "expr/vxExpr.h"
#include "expr/vxExprFunctions.h"
#include "platform/FloatFormat.h"

#include <memory>

void TActionCompare::Init(const QStringList& properties)
{
    FCompareType = GetPropInt("$0267", properties, 0);
    if (FCompareType != 0) {
        // In switch mode only the switched action, the case list and the else target are read; the
        // compare fields keep their defaults.
        FActionValue1 = GetPropStr("$0047", properties);
        FCases = GetPropStr("$0266", properties);
        FGoToFalse = GetPropStr("$0056", properties);
    } else {
        // An expression replaces both values, but the targets and compare flags below are still
        // read.
        if (GetPropBool("$0167", properties, false)) {
            FExpression = GetPropStr("$0168", properties);
        } else {
            FUseActionValue1 = GetPropBool("$0045", properties, false);
            FUseActionValue2 = GetPropBool("$0052", properties, false);
            if (FUseActionValue1) FActionValue1 = GetPropStr("$0047", properties);
            else FStaticValue1 = GetPropStr("$0046", properties);
            if (FUseActionValue2) FActionValue2 = GetPropStr("$0054", properties);
            else FStaticValue2 = GetPropStr("$0053", properties);
        }
        FGoToTrue = GetPropStr("$0055", properties);
        FGoToFalse = GetPropStr("$0056", properties);
        FCompareNumeric = GetPropBool("$0048", properties, false);
        FCompareText = GetPropBool("$0050", properties, false);
        // An operator is read only for the compare kind that is turned on. With neither kind and
        // no expression, Outcome passes an empty operator to CompareText, which throws.
        if (FCompareNumeric) FNumericOperator = GetPropStr("$0049", properties);
        if (FCompareText) FTextOperator = GetPropStr("$0051", properties);
    }
    // Read in both modes, so a failing switch is handled the same way as a failing compare.
    FIgnoreError = GetPropBool("$0217", properties, false);
    FStopOnError = GetPropBool("$0253", properties, true);
    FGoToError = GetPropStr("$0241", properties);
}

bool TActionCompare::CompareNumeric(const QString& value1, const QString& op, const QString& value2)
{
    const double a = StrToFloatAny(value1);
    const double b = StrToFloatAny(value2);
    if (op == QLatin1String("=")) return a == b;
    if (op == QLatin1String(">")) return a > b;
    if (op == QLatin1String("<")) return a < b;
    if (op == QLatin1String("<>")) return a != b;
    if (op == QLatin1String(">=")) return a >= b;
    if (op == QLatin1String("<=")) return a <= b;
    // Reached by any other operator, including an empty one. Execute's catch turns this into an
    // error jump or a stop.
    throw std::runtime_error(("Unknown numeric operator " + op).toStdString());
}

bool TActionCompare::CompareText(const QString& value1, const QString& op, const QString& value2)
{
    // Exact, case-sensitive equality of the two texts.
    if (op == QLatin1String("=")) return value1 == value2;
    // Any operator that begins with "!=" is a text inequality, even one that also names "(size)".
    if (op.startsWith(QLatin1String("!="))) return value1 != value2;

    // The "(size)" forms compare the length of value 1 with value 2. "<>" and ">=" / "<=" are
    // tested before "<" and ">", which begin them.
    static const QStringList sizeOps{"=", "<>", ">=", "<=", ">", "<"};
    // For example, ">= (size)" with value1 "abcd" and value2 "3" gives length 4 >= 3, which is
    // true. A bare "(size)" with no leading operator matches no prefix and throws.
    if (op.contains(QLatin1String("(size)"))) {
        for (const QString& s : sizeOps) {
            if (!op.startsWith(s)) continue;
            const double length = value1.length();
            const double size = StrToFloatAny(value2);
            if (s == QLatin1String("=")) return length == size;
            if (s == QLatin1String("<>")) return length != size;
            if (s == QLatin1String(">=")) return length >= size;
            if (s == QLatin1String("<=")) return length <= size;
            if (s == QLatin1String(">")) return length > size;
            return length < size;
        }
    }
    throw std::runtime_error(("Unknown text operator " + op).toStdString());
}

bool TActionCompare::ToBoolean(const TvxValue& value)
{
    switch (value.kind()) {
    case TvxValue::Kind::Empty: return false;
    case TvxValue::Kind::Boolean: return value.rawBoolean();
    case TvxValue::Kind::Number:
    case TvxValue::Kind::Integer:
    // A date counts as true whenever its raw number is non-zero.
    case TvxValue::Kind::Date: return value.rawNumber() != 0;
    case TvxValue::Kind::Text: break;
    }
    const QString text = value.toString();
    if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) return true;
    if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) return false;
    double number = 0;
    // For example, "TRUE" is true, "0.0" is false and "abc" throws.
    if (TryStrToFloat(text, number)) return number != 0;
    throw EConvertError("Could not convert variant of type (String) into type (Boolean)");
}

QList<TActionCompare::TCase> TActionCompare::Cases() const
{
    QList<TCase> out;
    for (const QString& item : SplitToList(FCases, ';')) {
        // A trailing ";" or an empty case list must not become a jump to an empty name.
        if (item.isEmpty()) continue;
        // The part before the pair separator is the value to match and the part after it is the
        // target. "a=Step2;b=Step3;" gives two cases.
        out.append(TCase{GetPairName(item), GetPairValue(item)});
    }
    return out;
}

QString TActionCompare::ValueOf(TAppPanel& panel, bool useAction, const QString& action, const QString& fixed)
{
    return useAction ? panel.GetActionValueEx(action, this) : fixed;
}

void TActionCompare::RunSwitch(TAppPanel& panel, bool background)
{
    FCompareResult = panel.GetActionValueEx(FActionValue1, this);
    QString target = FGoToFalse;
    // The first matching case wins, so with duplicate values the later case is never used. If
    // nothing matches, the jump goes to FGoToFalse. Matching is exact text equality.
    for (const TCase& c : Cases())
        if (c.Value == FCompareResult) {
            target = c.Target;
            break;
        }
    FlowJump(panel, target, background);
}

bool TActionCompare::Outcome(TAppPanel& panel)
{
    // A non-empty expression takes priority over the two value fields.
    if (!FExpression.isEmpty())
        return ToBoolean(panel.CalcExpression(FExpression));
    const QString value1 = ValueOf(panel, FUseActionValue1, FActionValue1, FStaticValue1);
    const QString value2 = ValueOf(panel, FUseActionValue2, FActionValue2, FStaticValue2);
    if (FCompareNumeric) return CompareNumeric(value1, FNumericOperator, value2);
    return CompareText(value1, FTextOperator, value2);
}

TFlowAction TActionCompare::Execute(bool background)
{
    TAppPanel* panel = AppPanel;
    // Without a panel nothing is compared and no jump is made.
    if (!panel) return faNext;
    try {
        if (FCompareType != 0) {
            RunSwitch(*panel, background);
        } else {
            const bool outcome = Outcome(*panel);
            FCompareResult = outcome ? QStringLiteral("true") : QStringLiteral("false");
            FlowJump(*panel, outcome ? FGoToTrue : FGoToFalse, background);
        }
        return faContinue;
    } catch (const std::exception& e) {
        const QString title = "Error in action " + FName;
        const QString text = QString::fromUtf8(e.what());
        LogError(title, text, background);
        // Logged in every case, but shown to the user only in the foreground and when errors are
        // not ignored. Because FStopOnError defaults to true, the default outcome is faStop.
        if (!background && !FIgnoreError) ReportError(title, text);
        if (FStopOnError) return faStop;
        FlowJump(*panel, FGoToError, background);
        return faContinue;
    }
}

void TActionCompare::AddCallStack(nlohmann::ordered_json& stackItem)
{
    // Empty until the first Execute sets a result.
    stackItem["result"] = FCompareResult.toStdString();
}

QString TActionCompare::DebugValue(const QString& action)
{
    return AppPanel ? AppPanel->GetActionValue(action, this, false) : QString();
}

void TActionCompare::GetDebuginfo(QStringList& sl)
{
    if (FCompareType != 0) {
        sl << "Switch on value from action " + FActionValue1 + ": " + DebugValue(FActionValue1);
        for (const TCase& c : Cases()) sl << "Case " + c.Value + " goto " + c.Target;
        sl << "Else goto " + FGoToFalse;
        return;
    }
    if (!FExpression.isEmpty()) {
        sl << "Expression: " + FExpression;
        QString result;
        // An error is shown as the result line instead of being thrown, so debug output never
        // aborts.
        try {
            if (AppPanel) result = AppPanel->CalcExpression(FExpression).toString();
        } catch (const std::exception& e) {
            result = QString::fromUtf8(e.what());
        }
        sl << "Result: " + result;
    } else {
        if (FUseActionValue1) sl << "Value1 is value from action " + FActionValue1 + ": " + DebugValue(FActionValue1);
        else sl << "Value1 is static value: " + FStaticValue1;
        if (FUseActionValue2) sl << "Value2 is value from action " + FActionValue2 + ": " + DebugValue(FActionValue2);
        else sl << "Value2 is static value: " + FStaticValue2;
        if (FCompareNumeric) sl << "Numeric compare with operator " + FNumericOperator;
        else if (FCompareText) sl << "Text compare with operator " + FTextOperator;
    }
    // Only compare mode reaches these two lines, because switch mode returned above.
    sl << "If true go to " + FGoToTrue;
    sl << "If false go to " + FGoToFalse;
}

void RegisterActionCompare()
{
    RegisterPlainAction<TActionCompare>(QStringLiteral("Comparison"));
}
