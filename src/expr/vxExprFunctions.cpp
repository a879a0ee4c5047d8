/*
 * Defines the built-in functions of the expression language and the call that registers them. Each
 * function is a TRPNFunction subclass that supplies its name, group, parameter letters, parameter
 * names and description, plus a Calc that reads Params after the base class has fetched and
 * converted them; most of them are declared through one macro. IF overrides FetchParam so that an
 * error in a branch not chosen is never raised. Helpers in the unnamed namespace provide the
 * platform's rounding, the date range check and variant-style date arithmetic, and they raise
 * EConvertError or std::runtime_error with the platform's messages. RegisterExprFunctions must run
 * before an environment is shared between threads.
 */
#include "expr/vxExprFunctions.h"

#include "platform/DateTimeFormat.h"
#include "platform/FloatFormat.h"

#include <QDateTime>
#include <QUuid>

#include <cmath>

namespace {

// Dates that the calendar can hold (0001-01-01 to 9999-12-31).
constexpr double kMinDate = -693593;
constexpr double kMaxDate = 2958466;

double checkedDate(double d)
{
    // The negated form also rejects NaN, because every comparison with NaN is false. The upper
    // bound is exclusive, so a value past the last day's midnight fails.
    if (!(d >= kMinDate && d < kMaxDate)) throw EConvertError("Invalid argument to date encode");
    return d;
}

// The platform's Round: to the nearest whole number, halves to the even neighbour.
qint64 roundWhole(double d)
{
    // With the default rounding mode, nearbyint sends halves to the even neighbour, so 2.5 gives 2
    // and 3.5 gives 4. The check below also catches NaN and infinities, and it keeps the cast to
    // qint64 within range, since 9.2e18 lies just under 2^63.
    const double r = std::nearbyint(d);
    if (!(r >= -9.2e18 && r <= 9.2e18)) throw std::runtime_error("Integer overflow");
    return static_cast<qint64>(r);
}

int roundInt(double d)
{
    // Rounds first and then narrows, so 2147483647.4 passes and 2147483648 raises.
    const qint64 r = roundWhole(d);
    if (r < INT_MIN || r > INT_MAX) throw std::runtime_error("Integer overflow");
    return static_cast<int>(r);
}

// A value not converted by its letter (T) as the platform's variant arithmetic takes it beside
// a date: a text is read as a date and time by the settings.
double asDateTime(const TvxValue& v)
{
    if (v.isText()) {
        TDateTime d;
        if (TryStrToDateTime(v.toString(), d)) return d;
        throw EConvertError("Could not convert variant of type (String) into type (Date)");
    }
    return v.toDouble();
}

// The difference of two unconverted values: with a date on either side both are dates,
// otherwise both are numbers (two texts are read as numbers).
double difference(const TvxValue& a, const TvxValue& b)
{
    // For example, a Date minus a Text reads the text as a date and time, while two Texts are both
    // read as numbers.
    const bool dates = a.kind() == TvxValue::Kind::Date || b.kind() == TvxValue::Kind::Date;
    return dates ? asDateTime(a) - asDateTime(b) : a.toDouble() - b.toDouble();
}

double now()
{
    // The local wall-clock time, as a day count whose fraction is the time of day.
    return DateTimeFromQDateTime(QDateTime::currentDateTime());
}

}  // namespace

// Declares a function class with its fixed metadata; each Calc is defined further down. Letters B,
// D, N and S are converted and checked before Calc runs, and V, A and T arrive as typed.
#define EXPR_FUNCTION(Class, Name, GroupText, Letters, Names, Desc)  \
    class Class : public TRPNFunction {                               \
    public:                                                           \
        QString FunctionName() const override { return Name; }        \
        QString ParamTypes() const override { return Letters; }       \
        QString Group() const override { return GroupText; }          \
        QString ParamNames() const override { return Names; }         \
        QString Description() const override { return Desc; }         \
        TvxValue Calc() override;                                     \
    };

EXPR_FUNCTION(TCheckFunction, "CHECK", "Logical", "BS", "logicaltest; error text",
              "Raise exception if a condition returns FALSE.")
EXPR_FUNCTION(TIsDateFunction, "ISDATE", "Logical", "V", "", "Checks if string is date.")
EXPR_FUNCTION(TIsNumFunction, "ISNUM", "Logical", "V", "", "Checks if string is number.")
EXPR_FUNCTION(TDateFunction, "DATE", "Date & Time", "", "", "Returns current date.")
EXPR_FUNCTION(TNowFunction, "NOW", "Date & Time", "", "", "Returns current date and time.")
EXPR_FUNCTION(TDayFunction, "DAY", "Date & Time", "D", "date", "Extracts day from the given date.")
EXPR_FUNCTION(TMonthFunction, "MONTH", "Date & Time", "D", "date", "Extracts month from the given date.")
EXPR_FUNCTION(TYearFunction, "YEAR", "Date & Time", "D", "date", "Extracts year from the given date.")
EXPR_FUNCTION(TIncMonthFunction, "INCMONTH", "Date & Time", "DN", "date; number",
              "Increments date by given number of months.")
EXPR_FUNCTION(TIncTimeFunction, "INCTIME", "Date & Time", "TN", "time; number",
              "Increments time by given number of seconds.")
EXPR_FUNCTION(TDiffDateFunction, "DIFFDATE", "Date & Time", "DD", "date; date", "Difference of two dates in days.")
EXPR_FUNCTION(TDiffTimeFunction, "DIFFTIME", "Date & Time", "TT", "time; time",
              "Difference of two times in seconds.")
EXPR_FUNCTION(TIncDateFunction, "INCDATE", "Date & Time", "DN", "date; number",
              "Increments date by given number of days.")
EXPR_FUNCTION(TStrToNumFunction, "STRTONUM", "Convert", "V", "", "Converts string to number.")
EXPR_FUNCTION(TStrToDateFunction, "STRTODATE", "Convert", "S", "", "Converts string to date.")
EXPR_FUNCTION(TStrToTimeFunction, "STRTOTIME", "Convert", "S", "", "Converts string to time.")
EXPR_FUNCTION(TNumToStrFunction, "NUMTOSTR", "Convert", "N", "number", "Converts number to string.")
EXPR_FUNCTION(TDateToStrFunction, "DATETOSTR", "Convert", "D", "date", "Converts date to string.")
EXPR_FUNCTION(TTimeToStrFunction, "TIMETOSTR", "Convert", "D", "time", "Converts time to string.")
EXPR_FUNCTION(TNewLineFunction, "NEWLINE", "String", "", "", "Inserts new line.")
EXPR_FUNCTION(TFormatFloatFunction, "FORMATFLOAT", "String", "SN", "format; number", "Formats a number.")
EXPR_FUNCTION(TChrFunction, "CHR", "String", "N", "ascii code", "Returns charecter with given ascii code.")
EXPR_FUNCTION(TSqlEncodeFunction, "SQLENCODE", "String", "S", "", "Converts given string for the sql.")
EXPR_FUNCTION(TUpperFunction, "UPPER", "String", "S", "", "Converts given string to upper case.")
EXPR_FUNCTION(TLowerFunction, "LOWER", "String", "S", "", "Converts given string to lower case.")
EXPR_FUNCTION(TPadFunction, "PAD", "String", "SSSN", "string; character; side; length",
              "Returns padded string with given length, character and side (L or R).")
EXPR_FUNCTION(TCopyFunction, "COPY", "String", "SNN", "string; index; length",
              "Returns substring of the given string, starting at index and with given length.")
EXPR_FUNCTION(TPosFunction, "POS", "String", "SS", "substring; string",
              "Returns the position of the given substring in the given string. If not found function retuns 0.")
EXPR_FUNCTION(TTrimFunction, "TRIM", "String", "S", "", "Trims the given string.")
EXPR_FUNCTION(TLenFunction, "LEN", "String", "S", "", "Returns the length of the given string.")
EXPR_FUNCTION(TReplaceFunction, "REPLACE", "String", "SSS", "string; old string; new string",
              "Replaces all occurences of the old string with new string in the given string.")
EXPR_FUNCTION(TGuidFunction, "GUID", "String", "", "", "Returns globally unique identifier.")
EXPR_FUNCTION(TCheckSumFunction, "CHECKSUM", "String", "SS", "barcode; method",
              "Calculates the checksum digit with the selected method.")
EXPR_FUNCTION(TAbsFunction, "ABS", "Math", "N", "", "Returns absolute value for the given number.")
EXPR_FUNCTION(TDivFunction, "DIV", "Math", "NN", "dividend; divisor",
              "Returns the whole number result of dividing the dividend by the divisor.")
EXPR_FUNCTION(TModFunction, "MOD", "Math", "NN", "dividend; divisor",
              "Returns the remainder from dividing the dividend by the divisor.")
EXPR_FUNCTION(TRoundFunction, "ROUND", "Math", "N", "", "Round given number to two decimal places.")
EXPR_FUNCTION(TRoundToFunction, "ROUNDTO", "Math", "NN", "",
              "Rounds a floating-point value to a specified digit or power of ten using \"Banker's rounding\".")

#undef EXPR_FUNCTION

// IF evaluates all three arguments; an error inside a value argument is kept and raised only
// when that argument is chosen. The failed argument's subtree is skipped as a whole, so the
// other arguments are read from their own nodes.
class TIfFunction : public TRPNFunction {
public:
    QString FunctionName() const override { return "IF"; }
    QString ParamTypes() const override { return "BAA"; }
    QString Group() const override { return "Logical"; }
    QString ParamNames() const override { return "logicaltest; value if true; value if false"; }
    QString Description() const override
    {
        return "Returns one value if a condition you specify evaluates to TRUE and another value if it evaluates "
               "to FALSE.";
    }

    // Parameters are fetched from last to first, so index 2 comes first, then 1, then the
    // condition at 0. The condition is fetched normally, so its errors propagate.
    void FetchParam(int index) override
    {
        if (index == 0) {
            TRPNFunction::FetchParam(index);
            return;
        }
        // Position is the root of this argument's subtree, and it is taken before the fetch moves
        // past it. SkipSubtree(root) then places the position before the argument's first node, so
        // the next argument reads its own nodes even when the failure left the position inside the
        // subtree.
        const int root = Owner->Position();
        QString& error = index == 1 ? FErrorTrue : FErrorFalse;
        try {
            TRPNFunction::FetchParam(index);
            // The flags are reset on success because a node can be evaluated again, for example by
            // the cache, and a stale error from an earlier run would otherwise be raised.
            error.clear();
            FFailed[index] = false;
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
            FFailed[index] = true;
            Params[index] = TvxValue();
            Owner->SkipSubtree(root);
        }
    }

    TvxValue Calc() override
    {
        // Params[0] was converted by letter B. TRUE picks index 1 and FALSE picks 2, and only the
        // chosen argument's stored error is raised.
        const int chosen = Params[0].rawBoolean() ? 1 : 2;
        if (FFailed[chosen]) throw std::runtime_error((chosen == 1 ? FErrorTrue : FErrorFalse).toStdString());
        return Params[chosen];
    }

private:
    QString FErrorTrue;
    QString FErrorFalse;
    bool FFailed[3] = {false, false, false};
};

TvxValue TCheckFunction::Calc()
{
    // When the condition holds, the result is an empty value. When it fails, the second parameter
    // becomes the error's message.
    if (!Params[0].rawBoolean()) throw EAssertException(Params[1].toString());
    return TvxValue();
}

TvxValue TIsDateFunction::Calc()
{
    double d;
    // A V parameter is passed as its text form, and the Try variant answers FALSE where
    // StrToDateFlexible would raise.
    return TvxValue::Boolean(TryStrToDateFlexible(Params[0].toString(), d));
}

TvxValue TIsNumFunction::Calc()
{
    double d;
    return TvxValue::Boolean(TryStrToNumberFlexible(Params[0].toString(), d));
}

TvxValue TDateFunction::Calc()
{
    // The floor drops the time fraction, which gives today at midnight.
    return TvxValue::Date(std::floor(now()));
}

TvxValue TNowFunction::Calc()
{
    return TvxValue::Date(now());
}

namespace {
void decoded(const TvxValue& v, int& y, int& m, int& d)
{
    // The range is checked before decoding, so DAY, MONTH and YEAR raise "Invalid argument to date
    // encode" for days the calendar cannot hold.
    DecodeDate(checkedDate(v.rawNumber()), y, m, d);
}
}  // namespace

TvxValue TDayFunction::Calc()
{
    int y, m, d;
    decoded(Params[0], y, m, d);
    return TvxValue::Integer(d);
}

TvxValue TMonthFunction::Calc()
{
    int y, m, d;
    decoded(Params[0], y, m, d);
    return TvxValue::Integer(m);
}

TvxValue TYearFunction::Calc()
{
    int y, m, d;
    decoded(Params[0], y, m, d);
    return TvxValue::Integer(y);
}

TvxValue TIncMonthFunction::Calc()
{
    // The month count is rounded half to even, so 1.5 adds 2 months. The result is checked again
    // because adding months can leave the range.
    const TDateTime r = IncMonth(checkedDate(Params[0].rawNumber()), roundInt(Params[1].rawNumber()));
    return TvxValue::Date(checkedDate(r));
}

TvxValue TIncTimeFunction::Calc()
{
    // The seconds must lie from 0 to 86399, one day less a second. For example, 3725 encodes 1 h 2
    // min 5 s as a fraction of a day, which is added to the unconverted time.
    const qint64 secs = roundWhole(Params[1].rawNumber());
    if (secs < 0 || secs > 86399) throw EConvertError("Invalid argument to time encode");
    const int s = static_cast<int>(secs);
    const TDateTime span = EncodeTime(s / 3600, s % 3600 / 60, s % 60, 0);
    return TvxValue::Date(asDateTime(Params[0]) + span);
}

TvxValue TDiffDateFunction::Calc()
{
    const double diff = Params[0].rawNumber() - Params[1].rawNumber();
    // The day difference is truncated toward zero, so 2.9 gives 2 and -2.9 gives -2.
    return TvxValue::Integer(roundWhole(std::trunc(diff)));
}

TvxValue TDiffTimeFunction::Calc()
{
    const double diff = difference(Params[0], Params[1]);
    // Non-finite differences are refused before decoding. The seconds are rebuilt from the decoded
    // parts, so 1 h 2 min 5 s gives 3725.
    if (!std::isfinite(diff)) throw std::runtime_error("Invalid floating point operation");
    int h, n, s, z;
    DecodeTime(diff, h, n, s, z);
    return TvxValue::Integer(h * 3600 + n * 60 + s);
}

TvxValue TIncDateFunction::Calc()
{
    return TvxValue::Date(checkedDate(Params[0].rawNumber() + Params[1].rawNumber()));
}

TvxValue TStrToNumFunction::Calc()
{
    return TvxValue::Number(StrToNumberFlexible(Params[0].toString()));
}

TvxValue TStrToDateFunction::Calc()
{
    return TvxValue::Date(StrToDateFlexible(Params[0].toString()));
}

TvxValue TStrToTimeFunction::Calc()
{
    return TvxValue::Date(StrToTime(Params[0].toString()));
}

TvxValue TNumToStrFunction::Calc()
{
    // Whole numbers are formatted directly, so values beyond 2^53 keep every digit instead of
    // passing through a double.
    return TvxValue::Text(Params[0].kind() == TvxValue::Kind::Integer ? QString::number(Params[0].rawInteger())
                                                                     : FloatToStr(Params[0].rawNumber()));
}

TvxValue TDateToStrFunction::Calc()
{
    return TvxValue::Text(DateToStr(checkedDate(Params[0].rawNumber())));
}

TvxValue TTimeToStrFunction::Calc()
{
    return TvxValue::Text(TimeToStr(checkedDate(Params[0].rawNumber())));
}

TvxValue TNewLineFunction::Calc()
{
    return TvxValue::Text("\r\n");
}

TvxValue TFormatFloatFunction::Calc()
{
    return TvxValue::Text(FormatFloat(Params[0].toString(), Params[1].rawNumber()));
}

TvxValue TChrFunction::Calc()
{
    // Only the low 8 bits of the rounded code are kept, so 321 gives the same character as 65.
    return TvxValue::Text(QString(QChar(static_cast<ushort>(roundWhole(Params[0].rawNumber()) & 0xFF))));
}

TvxValue TSqlEncodeFunction::Calc()
{
    // In one pass, as the four replacements in turn would give: a quote doubled, "%" and "_"
    // after two backslashes, a backslash doubled. The length is checked before the work.
    const QString s = Params[0].toString();
    // Each quote adds one character, each backslash adds one, and each % or _ adds two. For
    // example, "a_b" needs 3 + 2 = 5 characters.
    const qint64 length = s.size() + s.count(u'\'') + s.count(u'\\') + 2 * (s.count(u'%') + s.count(u'_'));
    CheckExprTextLength(length);
    QString out;
    out.reserve(length);
    for (const QChar c : s) {
        switch (c.unicode()) {
        case u'\'': out += u"''"; break;
        case u'%': out += u"\\\\%"; break;
        case u'_': out += u"\\\\_"; break;
        case u'\\': out += u"\\\\"; break;
        default: out += c;
        }
    }
    return TvxValue::Text(out);
}

TvxValue TUpperFunction::Calc()
{
    return TvxValue::Text(Params[0].toString().toUpper());
}

TvxValue TLowerFunction::Calc()
{
    return TvxValue::Text(Params[0].toString().toLower());
}

TvxValue TPadFunction::Calc()
{
    const QString text = Params[0].toString();
    const QString chars = Params[1].toString();
    // Only the first character of the fill text is used.
    if (chars.isEmpty()) throw std::runtime_error("Range check error");
    const int n = roundInt(Params[3].rawNumber());
    // A zero or negative length gives an empty text, and the length check runs before the fill is
    // built.
    if (n <= 0) return TvxValue::Text(QString());
    CheckExprTextLength(n);
    const QString fill(n, chars[0]);
    // The comparison is case-sensitive, and any side other than "L" pads on the right.
    // PAD("ab","*","L",5) gives "***ab", and PAD("abcdef","*","L",3) gives "def".
    if (Params[2].toString() == "L") return TvxValue::Text((fill + text).right(n));
    return TvxValue::Text((text + fill).left(n));
}

TvxValue TCopyFunction::Calc()
{
    const QString text = Params[0].toString();
    qint64 start = roundWhole(Params[1].rawNumber());
    const qint64 count = roundWhole(Params[2].rawNumber());
    // An index below 1 counts as 1, so COPY("hello",0,2) gives "he". Capping the count at the
    // text's size keeps the int cast in range, and mid stops at the end anyway.
    if (start < 1) start = 1;
    if (start > text.size() || count <= 0) return TvxValue::Text(QString());
    return TvxValue::Text(text.mid(static_cast<int>(start - 1), static_cast<int>(std::min<qint64>(count, text.size()))));
}

TvxValue TPosFunction::Calc()
{
    const QString sub = Params[0].toString();
    // An empty substring gives 0. Otherwise the position is 1-based, and a missing substring turns
    // indexOf's -1 into 0.
    if (sub.isEmpty()) return TvxValue::Integer(0);
    return TvxValue::Integer(Params[1].toString().indexOf(sub) + 1);
}

TvxValue TTrimFunction::Calc()
{
    const QString s = Params[0].toString();
    // Both ends drop every character with a code of 32 or less, which includes control characters
    // as well as spaces.
    int a = 0, b = s.size();
    while (a < b && s[a].unicode() <= 32) ++a;
    while (b > a && s[b - 1].unicode() <= 32) --b;
    return TvxValue::Text(s.mid(a, b - a));
}

TvxValue TLenFunction::Calc()
{
    return TvxValue::Integer(Params[0].toString().size());
}

TvxValue TReplaceFunction::Calc()
{
    QString s = Params[0].toString();
    const QString before = Params[1].toString();
    // Matching is case-insensitive. The length check runs only when the text grows: a 10-character
    // text with 3 matches of "a" replaced by "abc" is checked as 10 + 3 * 2 = 16.
    if (before.isEmpty()) return TvxValue::Text(s);
    const QString after = Params[2].toString();
    if (after.size() > before.size())
        CheckExprTextLength(s.size() + s.count(before, Qt::CaseInsensitive) * qint64(after.size() - before.size()));
    s.replace(before, after, Qt::CaseInsensitive);
    return TvxValue::Text(s);
}

TvxValue TGuidFunction::Calc()
{
    const QUuid id = QUuid::createUuid();
    // A null identifier gives an empty value. Otherwise the result is the upper-case text in
    // braces.
    if (id.isNull()) return TvxValue();
    return TvxValue::Text(id.toString(QUuid::WithBraces).toUpper());
}

int LomvardCheckDigit(const QString& barcode)
{
    int total = 0;
    // Digits at even indexes count twice, and a product above 9 is replaced by the sum of its two
    // digits. For example, "7" gives 14, then 1 + 4 = 5, and the check digit is (10 - 5) % 10 = 5;
    // "12" gives 2 + 2 = 4, and the check digit is 6.
    for (int i = 0; i < barcode.size(); ++i) {
        const QChar c = barcode[i];
        if (!(c.unicode() >= '0' && c.unicode() <= '9'))
            throw EConvertError("'" + QString(c) + "' is not a valid integer value");
        int p = (c.unicode() - '0') * (i % 2 == 0 ? 2 : 1);
        if (p > 9) p = p / 10 + p % 10;
        total += p;
    }
    return (10 - total % 10) % 10;
}

TvxValue TCheckSumFunction::Calc()
{
    // The method name is compared case-sensitively, and any other method gives an empty value.
    if (Params[1].toString() != "lomvard") return TvxValue();
    return TvxValue::Text(QString::number(LomvardCheckDigit(Params[0].toString())));
}

TvxValue TAbsFunction::Calc()
{
    const TvxValue& p = Params[0];
    // The smallest qint64 has no positive counterpart, so it falls through to the floating-point
    // absolute value, as do all non-whole kinds.
    if (p.kind() == TvxValue::Kind::Integer && p.rawInteger() != std::numeric_limits<qint64>::min())
        return TvxValue::Integer(std::abs(p.rawInteger()));
    return TvxValue::Number(std::fabs(p.rawNumber()));
}

namespace {
void wholeOperands(const std::vector<TvxValue>& params, qint64& a, qint64& b)
{
    // Integer operands are taken exactly, and other kinds are rounded half to even. Dividing the
    // smallest qint64 by -1 would overflow, so it raises.
    a = params[0].kind() == TvxValue::Kind::Integer ? params[0].rawInteger() : roundWhole(params[0].rawNumber());
    b = params[1].kind() == TvxValue::Kind::Integer ? params[1].rawInteger() : roundWhole(params[1].rawNumber());
    if (b == 0) throw std::runtime_error("Division by zero");
    if (b == -1 && a == std::numeric_limits<qint64>::min()) throw std::runtime_error("Integer overflow");
}
}  // namespace

TvxValue TDivFunction::Calc()
{
    qint64 a, b;
    wholeOperands(Params, a, b);
    // C++ division truncates toward zero, and the remainder takes the dividend's sign: -7 and 2
    // give -3 for DIV and -1 for MOD.
    return TvxValue::Integer(a / b);
}

TvxValue TModFunction::Calc()
{
    qint64 a, b;
    wholeOperands(Params, a, b);
    return TvxValue::Integer(a % b);
}

TvxValue TRoundFunction::Calc()
{
    // The value is scaled to hundredths and rounded half to even, so 0.125 becomes 12.5, then 12,
    // then 0.12. The scaled value must be finite.
    const double x = Params[0].rawNumber() * 100;
    if (!std::isfinite(x)) throw std::runtime_error("Floating point overflow");
    const double r = std::nearbyint(x) / 100;
    return TvxValue::Number(std::nearbyint(r * 100) / 100);
}

TvxValue TRoundToFunction::Calc()
{
    const int digit = roundInt(Params[1].rawNumber());
    // A negative digit counts decimal places: ROUNDTO(1.2345, -2) scales by 100 and gives 1.23. A
    // positive digit rounds to powers of ten: ROUNDTO(1250, 2) gives 12.5, then 12, then 1200.
    if (digit < -37 || digit > 37) throw std::runtime_error("Digit out of range: from -37 to 37");
    const double v = Params[0].rawNumber();
    double r;
    if (digit < 0) {
        const double f = std::pow(10.0, -digit);
        r = std::nearbyint(v * f) / f;
    } else {
        const double f = std::pow(10.0, digit);
        r = std::nearbyint(v / f) * f;
    }
    if (!std::isfinite(r)) throw std::runtime_error("Floating point overflow");
    return TvxValue::Number(r);
}

void RegisterExprFunctions(TvxExprEnvironment& env)
{
    // A name registered a second time is ignored, so the first registration wins. All
    // registrations must finish before the environment is shared between threads, because it is
    // read-only only afterwards.
    env.RegisterFunction<TCheckFunction>();
    env.RegisterFunction<TIfFunction>();
    env.RegisterFunction<TIsDateFunction>();
    env.RegisterFunction<TIsNumFunction>();
    env.RegisterFunction<TDateFunction>();
    env.RegisterFunction<TNowFunction>();
    env.RegisterFunction<TDayFunction>();
    env.RegisterFunction<TMonthFunction>();
    env.RegisterFunction<TYearFunction>();
    env.RegisterFunction<TIncMonthFunction>();
    env.RegisterFunction<TIncTimeFunction>();
    env.RegisterFunction<TDiffDateFunction>();
    env.RegisterFunction<TDiffTimeFunction>();
    env.RegisterFunction<TIncDateFunction>();
    env.RegisterFunction<TStrToNumFunction>();
    env.RegisterFunction<TStrToDateFunction>();
    env.RegisterFunction<TStrToTimeFunction>();
    env.RegisterFunction<TNumToStrFunction>();
    env.RegisterFunction<TDateToStrFunction>();
    env.RegisterFunction<TTimeToStrFunction>();
    env.RegisterFunction<TNewLineFunction>();
    env.RegisterFunction<TFormatFloatFunction>();
    env.RegisterFunction<TChrFunction>();
    env.RegisterFunction<TSqlEncodeFunction>();
    env.RegisterFunction<TUpperFunction>();
    env.RegisterFunction<TLowerFunction>();
    env.RegisterFunction<TPadFunction>();
    env.RegisterFunction<TCopyFunction>();
    env.RegisterFunction<TPosFunction>();
    env.RegisterFunction<TTrimFunction>();
    env.RegisterFunction<TLenFunction>();
    env.RegisterFunction<TReplaceFunction>();
    env.RegisterFunction<TGuidFunction>();
    env.RegisterFunction<TCheckSumFunction>();
    env.RegisterFunction<TAbsFunction>();
    env.RegisterFunction<TDivFunction>();
    env.RegisterFunction<TModFunction>();
    env.RegisterFunction<TRoundFunction>();
    env.RegisterFunction<TRoundToFunction>();
}
