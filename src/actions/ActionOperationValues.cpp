/*
 * Computes the value operations of TActionOperation: arithmetic on numbers held as text, deleting
 * and copying text by position, expressions, barcode parts, startup parameters, regular
 * expressions and variable assignment. Each Execute method leaves its outcome as text in FResult,
 * except ExecuteSetVariables, which writes through WriteValue. The helpers in the anonymous
 * namespace supply 1-based, clamped substring rules that DeleteText and CopyText build on.
 */
#include "actions/ActionOperation.h"

#include "expr/vxExpr.h"
#include "library/PelmoraUtilsDefinition.h"
#include "library/PelmoraUtilsHttp.h"
#include "library/PelmoraUtilsPaths.h"
#include "engine/PelmoraUtilsRefs.h"
#include "library/PelmoraUtilsText.h"
#include "platform/DateTimeFormat.h"
#include "engine/ScannedBarcode.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>

namespace {

std::optional<qint64> AsInteger(const QString& text)
{
    bool ok = false;
    // Only whole numbers that fit in qint64 after trimming are accepted; "1.5", "12abc" and
    // out-of-range digits all give nullopt.
    const qint64 v = text.trimmed().toLongLong(&ok);
    if (!ok) return std::nullopt;
    return v;
}

[[noreturn]] void DivisionByZero()
{
    throw std::runtime_error("Division by zero");
}

QString FloatText(double v)
{
    // Uses 15 significant digits in 'g' form, so very large or very small results switch to
    // exponent notation.
    return QString::number(v, 'g', 15);
}

// Positions from 1: a start below 1 counts as 1 without shortening the count, a count past
// the end stops there, a count of 0 or less gives nothing.
QString CopyFrom(const QString& text, int start, int count)
{
    if (count <= 0) return QString();
    if (start < 1) start = 1;
    if (start > text.length()) return QString();
    return text.mid(start - 1, count);
}

QString Left(const QString& text, int count)
{
    return count <= 0 ? QString() : text.left(count);
}

// The text from position (1-based) on.
QString From(const QString& text, int position)
{
    if (position < 1) position = 1;
    return position > text.length() ? QString() : text.mid(position - 1);
}

}  // namespace

QString TActionOperation::Calculate(const QString& value1, const QString& op, const QString& value2)
{
    // Empty operands count as "0". Integer mode applies only when both operands parse as qint64,
    // and it keeps +, - and * exact.
    const QString a = value1.isEmpty() ? QStringLiteral("0") : value1;
    const QString b = value2.isEmpty() ? QStringLiteral("0") : value2;
    const std::optional<qint64> ia = AsInteger(a);
    const std::optional<qint64> ib = AsInteger(b);
    const bool integerMode = ia && ib;

    if (op == QLatin1String("div")) {
        const qint64 x = AsInteger(a) ? *ia : StrToInt(a);
        const qint64 y = AsInteger(b) ? *ib : StrToInt(b);
        if (y == 0) DivisionByZero();
        // The minimum qint64 divided by -1 overflows, so the result is returned as double text:
        // "9.22337203685478e+18".
        if (x == std::numeric_limits<qint64>::min() && y == -1) return FloatText(-static_cast<double>(x));
        // div truncates toward zero; for example, "7" div "-2" gives "-3".
        return QString::number(x / y);
    }
    if (integerMode && (op == QLatin1String("+") || op == QLatin1String("-") || op == QLatin1String("*"))) {
        qint64 r = 0;
        bool overflow = false;
        if (op == QLatin1String("+")) overflow = __builtin_add_overflow(*ia, *ib, &r);
        else if (op == QLatin1String("-")) overflow = __builtin_sub_overflow(*ia, *ib, &r);
        else overflow = __builtin_mul_overflow(*ia, *ib, &r);
        // On overflow the code falls through to double arithmetic; for example,
        // "9223372036854775807" + "1" gives "9.22337203685478e+18".
        if (!overflow) return QString::number(r);
    }
    // An integer is its own ceiling and floor; through a double it would lose digits.
    if (integerMode && (op == QLatin1String("ceil") || op == QLatin1String("floor"))) return QString::number(*ia);

    const double x = StrToFloatAny(a);
    double result = 0;
    bool whole = integerMode;
    if (op == QLatin1String("+")) {
        result = x + StrToFloatAny(b);
        whole = false;  // only reached on overflow
    } else if (op == QLatin1String("-")) {
        result = x - StrToFloatAny(b);
        whole = false;
    } else if (op == QLatin1String("*")) {
        result = x * StrToFloatAny(b);
        whole = false;
    } else if (op == QLatin1String("/")) {
        const double y = StrToFloatAny(b);
        if (y == 0) DivisionByZero();
        result = x / y;
        whole = false;
    } else if (op == QLatin1String("mod")) {
        const double y = StrToFloatAny(b);
        if (y == 0) DivisionByZero();
        // The remainder takes the sign of x: "-7" mod "3" gives "-1", and "7.5" mod "2" gives
        // "1.5".
        result = x - std::trunc(x / y) * y;
        whole = false;
    } else if (op == QLatin1String("ceil")) {
        // A fractional input goes through doubles; for example, ceil of "2.5" gives "3" by way of
        // FloatText.
        result = std::ceil(x);
    } else if (op == QLatin1String("floor")) {
        result = std::floor(x);
    } else {
        throw std::runtime_error(("Unknown operator >" + op + "< for math operation.").toStdString());
    }
    if (whole) return QString::number(static_cast<qint64>(result));
    return FloatText(result);
}

QString TActionOperation::DeleteText(const QString& text, bool fromEnd, int start, int end)
{
    const int length = static_cast<int>(text.length());
    // A start below 2 deletes from the edge. With "abcdef" and end 2, counting from the end gives
    // "abcd", and counting from the start gives "cdef".
    if (start < 2) return fromEnd ? Left(text, length - end) : From(text, end + 1);
    // An end before the start names no characters.
    if (end < start) return text;
    if (!fromEnd) return Left(text, start - 1) + From(text, end + 1);
    // Positions are counted from the end. With "abcdef", start 2 and end 3, this keeps Left 3
    // ("abc") plus From 6 ("f"), giving "abcf".
    return Left(text, length - end) + From(text, length - start + 2);
}

QString TActionOperation::CopyText(const QString& text, bool fromEnd, int start, int end)
{
    // Copies positions start through end; for example, "abcdef" with 2 and 4 gives "bcd".
    if (!fromEnd) return CopyFrom(text, start, end - start + 1);
    const int length = static_cast<int>(text.length());
    const int e = std::min(end, length);
    // Counts from the end. "abcdef" with 2 and 4 starts at position 3 for 3 characters and gives
    // "cde". With end 8, e clamps to 6, so the result is "abcde" rather than running past start.
    return CopyFrom(text, length - end + 1, e - start + 1);
}

void TActionOperation::ExecuteText()
{
    const bool fromEnd = FTextFrom == 1;
    // Operation 4 is always a copy, whatever FOperator says.
    if (FOperation == 4) {
        FResult = CopyText(Value1(), fromEnd, FTextStart, FTextEnd);
        return;
    }
    if (FOperator == QLatin1String("Add")) FResult = Value1() + Value2();
    else if (FOperator == QLatin1String("Delete")) FResult = DeleteText(Value1(), fromEnd, FTextStart, FTextEnd);
    else throw std::runtime_error(("Unknown operator >" + FOperator + "< for text operation.").toStdString());
}

void TActionOperation::ExecuteExpression()
{
    if (!AppPanel) return;
    const TvxValue value = AppPanel->CalcExpression(FExpression);
    if (value.kind() != TvxValue::Kind::Date) {
        FResult = value.toString();
        return;
    }
    const double d = value.rawNumber();
    // A whole raw number is formatted as a date only, and any fraction adds the time.
    const bool hasTime = d != std::floor(d);
    FResult = FormatDateTime(hasTime ? QStringLiteral("yyyy-mm-dd hh:nn:ss") : QStringLiteral("yyyy-mm-dd"), d);
}

void TActionOperation::ExecuteBarcodePart()
{
    FResult = GetBarcodeValue(Value1());
}

void TActionOperation::ExecuteParameter()
{
    const QString name = Value1();
    // Arguments after the program name are read as name=value, and the name is compared without
    // regard to ASCII case. When the name appears more than once, the last match wins; for
    // example, "user=ann" answers the name "USER".
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    for (const QString& argument : arguments) {
        const qsizetype eq = argument.indexOf('=');
        if (eq < 0) continue;
        if (SameTextAscii(argument.left(eq), name)) FResult = argument.mid(eq + 1);
    }
    // An empty value on the command line counts as not found, so startup.json is consulted.
    if (!FResult.isEmpty()) return;

    QFile file(GetAppRootPath() + QStringLiteral("startup.json"));
    // A missing file leaves FResult empty, while an unreadable file or a non-object file throws.
    if (!file.exists()) return;
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error(file.errorString().toStdString());
    const nlohmann::ordered_json json = ParseJson(file.readAll());
    if (!json.is_object()) throw std::runtime_error("startup.json is not a JSON object.");
    const auto it = json.find(name.toStdString());
    if (it == json.end()) return;
    // Strings are taken as they are; any other JSON value becomes its JSON text, for example 5
    // gives "5" and true gives "true".
    FResult = QString::fromStdString(it->is_string() ? it->get<std::string>() : it->dump());
}

void TActionOperation::ExecuteRegEx()
{
    const QRegularExpression pattern(FExpression);
    if (!pattern.isValid())
        throw std::runtime_error(("Invalid regular expression: " + pattern.errorString()).toStdString());
    const QString text = Value2();
    if (FUseRegExReplace) {
        // Qt's replace lets FRegExReplace refer to captured groups as \1, \2 and so on.
        FResult = QString(text).replace(pattern, FRegExReplace);
        return;
    }
    // The match is not anchored: "1" means the pattern occurs anywhere in Value2.
    FResult = pattern.match(text).hasMatch() ? QStringLiteral("1") : QStringLiteral("0");
}

void TActionOperation::ExecuteSetVariables(bool background)
{
    if (!AppPanel) return;
    for (const QString& item : SplitToList(FActionToOperateOn, ';')) {
        // A trailing ";" leaves an empty item: it names nothing.
        if (item.isEmpty()) continue;
        // Field references in each value are expanded before it is written, and the pairs are
        // handled in list order.
        const QString text = ExpandFieldRefs(GetPairValue(item), this, AppPanel, TPelFieldList{});
        WriteValue(GetPairName(item), text, background);
    }
}
