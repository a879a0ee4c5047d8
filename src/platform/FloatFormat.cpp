/*
 * Formats doubles with 0, #, ',', '.', E+/E- pattern characters in up to three ';'-separated
 * sections, writes a default short form, and reads numbers back from text. Each value first
 * becomes a Decimal of at most 15 significant digits. The chosen section is analysed into
 * placeholder counts, the Decimal is rounded to what that section can show, and formatSection lays
 * the digits into the pattern one character at a time. Rounding works on the decimal digit string,
 * half away from zero.
 */
#include "platform/FloatFormat.h"

#include "platform/FormatSettings.h"

#include <QLocale>

#include <cmath>

namespace {

// A finite number as decimal digits: value = 0.d1d2d3... * 10^exp (no trailing zeros;
// no digits at all for zero).
struct Decimal {
    QString digits;
    int exp = 0;
    bool negative = false;

    bool isZero() const { return digits.isEmpty(); }
};

Decimal toDecimal(double value)
{
    Decimal d;
    // Without the value != 0 test, -0.0 would count as negative; with it, negative zero carries no
    // sign.
    d.negative = std::signbit(value) && value != 0;
    if (value == 0) return d;
    // 15 significant digits drop the binary noise before rounding in decimal
    const QString e = QString::number(std::fabs(value), 'e', 14);
    // With 15 significant digits, 123.456 gives "1.23456000000000e+02": the mantissa without its
    // point becomes the digits, and exponent 2 plus one gives exp 3, because the digits sit after
    // the point.
    const int epos = e.indexOf('e');
    d.digits = e.left(epos).remove('.');
    d.exp = e.mid(epos + 1).toInt() + 1;
    while (d.digits.endsWith('0')) d.digits.chop(1);
    return d;
}

// Keeps `keep` leading digits, rounding the rest half away from zero.
void roundDigits(Decimal& d, int keep)
{
    // A keep at or past the digit count changes nothing. A negative keep puts the rounding
    // position above the first digit, so the value rounds to zero.
    if (d.isZero() || keep >= d.digits.size()) return;
    if (keep < 0) {
        d.digits.clear();
        return;
    }
    // Only the first dropped digit decides, so "12499" kept to 2 digits gives 12.
    const bool up = d.digits[keep] >= '5';
    d.digits.truncate(keep);
    if (up) {
        int i = keep - 1;
        while (i >= 0 && d.digits[i] == '9') {
            d.digits[i] = '0';
            --i;
        }
        // A carry through all nines adds a leading 1 and raises exp, so 0.9996 kept to 3 digits
        // becomes "1" with exp 1 (1.0). With keep 0 the same path turns 0.6 into 1.
        if (i < 0) {
            d.digits.prepend('1');
            d.exp += 1;
        } else {
            d.digits[i] = QChar(d.digits[i].unicode() + 1);
        }
    }
    while (d.digits.endsWith('0')) d.digits.chop(1);
    // Everything rounded away: exp resets so the result is the plain zero.
    if (d.digits.isEmpty()) d.exp = 0;
}

// Splits at ';' outside quotes and keeps the quote characters in each section;
// "0.00;(0.00);'zero'" gives three sections.
QStringList splitSections(const QString& pattern)
{
    QStringList out;
    QString cur;
    QChar quote;
    for (QChar c : pattern) {
        if (!quote.isNull()) {
            if (c == quote) quote = QChar();
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == ';') {
            out << cur;
            cur.clear();
            continue;
        }
        cur += c;
    }
    out << cur;
    return out;
}

// minInt counts integer placeholders from the first 0 on, minDec is the position of the last 0
// after the point, and maxDec counts every placeholder after it; "#0.0#" gives 2, 1, 1, 2.
struct Section {
    int intPlaceholders = 0;
    int minInt = 0;
    int minDec = 0;
    int maxDec = 0;
    bool thousands = false;
    bool scientific = false;
    int expDigits = 0;
};

// Position of a scientific marker ("E+", "e-", ...) at i.
bool isExponentAt(const QString& s, int i)
{
    return (s[i] == 'E' || s[i] == 'e') && i + 1 < s.size() && (s[i + 1] == '+' || s[i + 1] == '-');
}

Section analyse(const QString& s)
{
    Section sec;
    bool point = false;
    bool zeroSeen = false;
    QChar quote;
    for (int i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (!quote.isNull()) {
            if (c == quote) quote = QChar();
            continue;
        }
        if (c == '\'' || c == '"') quote = c;
        else if (c == '0' || c == '#') {
            if (!point) {
                ++sec.intPlaceholders;
                if (c == '0') zeroSeen = true;
                if (zeroSeen) ++sec.minInt;
            } else {
                ++sec.maxDec;
                if (c == '0') sec.minDec = sec.maxDec;
            }
        } else if (c == '.') point = true;
        else if (c == ',' && !point) sec.thousands = true;
        else if (isExponentAt(s, i) && !sec.scientific) {
            sec.scientific = true;
            i += 2;
            // Only the first exponent marker counts; its run of 0s sets the minimum exponent
            // width, at most four.
            while (i < s.size() && s[i] == '0' && sec.expDigits < 4) {
                ++sec.expDigits;
                ++i;
            }
            // Steps back one so the loop's ++i lands on the character after the zeros.
            --i;
        }
    }
    return sec;
}

QString formatSection(const QString& s, const Section& sec, Decimal d, int exponent)
{
    const FormatSettings& fs = formatSettings();
    // integer and fraction digits of the (already rounded) value
    QString intStr, fracStr;
    if (sec.scientific) {
        const int intCount = std::max(1, sec.intPlaceholders);
        QString all = d.digits;
        while (all.size() < intCount) all += '0';
        intStr = all.left(intCount);
        fracStr = all.mid(intCount);
        // Every integer placeholder gets a significant digit, padded with zeros. An all-zero
        // integer part is cut to minInt digits, so "#.0E+0" shows zero with no leading digit.
        if (intStr.count('0') == intStr.size() && sec.minInt < intCount) {
            intStr = intStr.right(sec.minInt);
        }
    } else {
        if (d.exp > 0) {
            // The first exp digits form the integer part, padded with zeros: digits "12" with exp
            // 4 give 1200.
            intStr = d.digits.left(d.exp);
            while (intStr.size() < d.exp) intStr += '0';
            fracStr = d.digits.mid(d.exp);
        } else {
            // A value below one gets -exp zeros before its digits: 0.05 (digits "5", exp -1) gives
            // the fraction "05".
            fracStr = QString(-d.exp, '0') + d.digits;
            if (d.isZero()) fracStr.clear();
        }
        if (intStr.size() < sec.minInt) intStr = QString(sec.minInt - intStr.size(), '0') + intStr;
    }
    while (fracStr.size() < sec.minDec) fracStr += '0';
    // roundFor has already kept at most maxDec fraction digits; padding supplies the zeros that 0
    // placeholders require.
    fracStr.truncate(sec.maxDec);

    QString out;
    const int len = intStr.size();
    // shift counts integer digits beyond the placeholders. The extra digits all go out at the
    // first placeholder, and a negative shift leaves the first placeholders empty: "####" with 5
    // writes only "5", and "0" with 123 writes 123.
    const int shift = len - sec.intPlaceholders;
    bool intWritten = false;
    auto emitInt = [&](int j) {
        out += intStr[j];
        const int fromRight = len - 1 - j;
        // Grouping follows each digit's distance from the right, not where the commas sit: with
        // "#,##0.00" and ',' as the thousands separator, 1234567.891 becomes 1,234,567.89.
        if (sec.thousands && !sec.scientific && fromRight > 0 && fromRight % 3 == 0) out += fs.ThousandSeparator;
    };
    int k = 0;  // integer placeholder number
    int q = 0;  // fraction placeholder number
    bool point = false;
    QChar quote;
    for (int i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (!quote.isNull()) {
            if (c == quote) quote = QChar();
            else out += c;
            continue;
        }
        if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '0' || c == '#') {
            if (!point) {
                if (k == 0)
                    for (int j = 0; j < shift; ++j) emitInt(j);
                if (k + shift >= 0) emitInt(k + shift);
                ++k;
                intWritten = true;
            } else {
                // # placeholders past the available fraction digits write nothing.
                if (q < fracStr.size()) out += fracStr[q];
                ++q;
            }
        } else if (c == '.' && !point) {
            point = true;
            // With no integer placeholder before the point, every integer digit is written here:
            // ".00" with 12.5 gives "12" and then ".50".
            if (!intWritten) {
                for (int j = 0; j < len; ++j) emitInt(j);
                intWritten = true;
            }
            // The separator appears only when a fraction digit follows, so "0.##" with 5 gives
            // "5".
            if (!fracStr.isEmpty()) out += fs.DecimalSeparator;
        } else if (c == ',' ) {
            // grouping flag, written by the digits
        } else if (isExponentAt(s, i) && sec.scientific) {
            out += c;
            const bool plus = s[i + 1] == '+';
            // A negative exponent always gets '-'; a positive one gets '+' only when the pattern
            // wrote E+.
            if (exponent < 0) out += '-';
            else if (plus) out += '+';
            i += 2;
            while (i < s.size() && s[i] == '0') ++i;
            --i;
            // The exponent is padded to the pattern's count of 0s; no 0s means no padding.
            out += QString::number(std::abs(exponent)).rightJustified(sec.expDigits, '0');
        } else {
            out += c;
        }
    }
    return out;
}

// Rounds for the section; answers the exponent for scientific sections.
int roundFor(const Section& sec, Decimal& d)
{
    if (sec.scientific) {
        const int intCount = std::max(1, sec.intPlaceholders);
        // Keeps intCount + maxDec significant digits and moves the point by intCount: 12345 with
        // "0.00E+00" keeps "123" and exponent 5 - 1 = 4, giving 1.23E+04.
        roundDigits(d, intCount + sec.maxDec);
        return d.isZero() ? 0 : d.exp - intCount;
    }
    // Keeps every digit down to maxDec decimals: 0.005 with "0.00" has exp -2 and keep 0, and
    // rounds up to 0.01, while 0.004 rounds to zero.
    roundDigits(d, d.exp + sec.maxDec);
    return 0;
}

bool readNumber(const QString& text, QChar decimal, double& out)
{
    const QString t = text.trimmed();
    if (t.isEmpty()) return false;
    // The text is rebuilt in C-locale form, with the given decimal character turned into '.', so
    // QLocale::c() parses it under any settings.
    QString norm;
    norm.reserve(t.size());
    int i = 0;
    if (t[i] == '+' || t[i] == '-') norm += t[i++];
    int digits = 0;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') { norm += t[i++]; ++digits; }
    if (i < t.size() && t[i] == decimal) {
        norm += '.';
        ++i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') { norm += t[i++]; ++digits; }
    }
    // At least one digit before or after the decimal is needed: ".5" and "5." pass, while a lone
    // sign or separator fails.
    if (digits == 0) return false;
    if (i < t.size() && (t[i] == 'E' || t[i] == 'e')) {
        norm += 'e';
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) norm += t[i++];
        int expDigits = 0;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') { norm += t[i++]; ++expDigits; }
        // An exponent mark needs digits, so "1e" fails.
        if (expDigits == 0) return false;
    }
    // Any other character, thousands separators included, fails the read.
    if (i != t.size()) return false;
    bool ok = false;
    const double v = QLocale::c().toDouble(norm, &ok);
    // A text too large for a double fails here rather than giving an infinity.
    if (!ok || !std::isfinite(v)) return false;
    out = v;
    return true;
}

}  // namespace

QString FormatFloat(const QString& pattern, double value)
{
    // NaN and infinities bypass the pattern entirely.
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
    if (pattern.isEmpty()) return FloatToStr(value);

    const QStringList sections = splitSections(pattern);
    Decimal d = toDecimal(value);
    int index = 0;
    // A non-empty section 1 takes negative values and gets no added minus; a non-empty section 2
    // takes zero. An empty section falls back to section 0.
    if (d.negative && sections.size() > 1 && !sections[1].isEmpty()) index = 1;
    else if (d.isZero() && sections.size() > 2 && !sections[2].isEmpty()) index = 2;

    Section sec = analyse(sections[index]);
    int exponent = roundFor(sec, d);
    // Checked after rounding, so 0.004 with "0.00;;'nil'" prints nil.
    if (d.isZero() && index != 2 && sections.size() > 2 && !sections[2].isEmpty()) {
        // rounded to zero: the zero section applies
        index = 2;
        sec = analyse(sections[2]);
        d = Decimal{};
        exponent = 0;
    }
    QString out = formatSection(sections[index], sec, d, exponent);
    // Only section 0 gets a minus, and only when the rounded value is not zero, so -0.001 with
    // "0.00" prints 0.00.
    if (index == 0 && d.negative && !d.isZero()) out.prepend('-');
    return out;
}

QString FloatToStr(double value)
{
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
    Decimal d = toDecimal(value);
    if (d.isZero()) return "0";
    const QChar dec = formatSettings().DecimalSeparator;
    QString out = d.negative ? "-" : "";
    // Plain notation covers exp -3 to 15, magnitudes from 0.0001 to just under 1e15. Beyond that,
    // 1e15 prints 1E15 and 0.00001 prints 1E-5, with no plus sign or padding.
    if (d.exp > 15 || d.exp < -3) {
        out += d.digits[0];
        if (d.digits.size() > 1) out += dec + d.digits.mid(1);
        out += 'E' + QString::number(d.exp - 1);
    } else if (d.exp <= 0) {
        // Below one: 0.05 (exp -1) writes 0, the separator, one zero and then 5.
        out += "0" + QString(dec) + QString(-d.exp, '0') + d.digits;
    } else {
        // Digits "12" with exp 4 print 1200 with no separator.
        QString intPart = d.digits.left(d.exp);
        while (intPart.size() < d.exp) intPart += '0';
        out += intPart;
        if (d.digits.size() > d.exp) out += dec + d.digits.mid(d.exp);
    }
    return out;
}

bool TryStrToFloat(const QString& text, double& out)
{
    return readNumber(text, formatSettings().DecimalSeparator, out);
}

bool TryStrToFloatInvariant(const QString& text, double& out)
{
    // The decimal point is '.' whatever formatSettings() holds.
    return readNumber(text, '.', out);
}
