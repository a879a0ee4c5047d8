/*
 * Turns day-count values (whole days from kDayZero plus a fraction of a day) into calendar fields,
 * QDateTime and text, and reads them back from text. split and combine keep the whole day and a
 * forward-counting millisecond offset apart, so values before day 0 convert back to the same
 * value. formatInto walks a pattern once, token by token, and calls itself for c, t and ddddd,
 * which expand into the settings' own patterns. Free-form text is read by a small Scanner using
 * the settings' separators and date order. TryParseDateTime instead matches text against an
 * explicit numeric pattern.
 */
#include "platform/DateTimeFormat.h"

#include "platform/FormatSettings.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>

namespace {

// Day 0 of the scale: addDays from it turns a whole day count into a date, and daysTo it gives the
// count back.
const QDate kDayZero(1899, 12, 30);
constexpr qint64 kMsPerDay = 86400000;

// Whole day and milliseconds into the day; the fraction counts forward also before day 0.
void split(TDateTime value, qint64& day, qint64& ms)
{
    // trunc moves toward zero, so -1.25 gives day -1 and the 0.25 left over becomes 21,600,000 ms
    // (06:00), counting forward into that day.
    day = static_cast<qint64>(std::trunc(value));
    ms = std::llround(std::fabs(value - static_cast<double>(day)) * kMsPerDay);
    // Rounding to whole milliseconds can reach a full day (0.9999999999 gives 86,400,000 ms); the
    // carry moves one day away from zero, so ms stays below kMsPerDay as QTime and DecodeTime
    // need.
    if (ms >= kMsPerDay) {
        ms -= kMsPerDay;
        day += value < 0 ? -1 : 1;
    }
}

QDate dateOf(TDateTime value)
{
    qint64 day, ms;
    split(value, day, ms);
    return kDayZero.addDays(day);
}

TDateTime combine(const QDate& date, qint64 ms)
{
    const double day = static_cast<double>(kDayZero.daysTo(date));
    const double frac = static_cast<double>(ms) / kMsPerDay;
    // Inverse of split: a negative day has the fraction subtracted so it still counts forward, so
    // day -1 with 6 h gives -1.25; day 0 counts as non-negative.
    return day >= 0 ? day + frac : day - frac;
}

QString pad(int n, int width)
{
    // rightJustified pads but never cuts, so a number wider than width is written whole.
    return QString::number(n).rightJustified(width, '0');
}

bool startsWithCI(const QString& s, int pos, const char* what)
{
    const QString w = QString::fromLatin1(what);
    // mid clips at the end of s, so a marker that needs more characters than remain does not
    // match.
    return s.mid(pos, w.size()).compare(w, Qt::CaseInsensitive) == 0;
}

// An am/pm marker later in the pattern (outside quotes) makes h a 12-hour clock.
bool ampmFollows(const QString& p, int from)
{
    QChar quote;
    for (int i = from; i < p.size(); ++i) {
        const QChar c = p[i];
        if (!quote.isNull()) {
            if (c == quote) quote = QChar();
            continue;
        }
        // Quoted text is skipped, so a literal "am/pm" inside quotes does not switch h to the
        // 12-hour clock.
        if (c == '\'' || c == '"') quote = c;
        else if (startsWithCI(p, i, "am/pm") || startsWithCI(p, i, "a/p") || startsWithCI(p, i, "ampm"))
            return true;
    }
    return false;
}

QString shortTimeFormat(const FormatSettings& fs)
{
    QString t = fs.LongTimeFormat;
    // Drops the seconds together with the ':' before them, so "hh:nn:ss" gives "hh:nn"; a long
    // format with no ":s" comes back unchanged.
    t.remove(QRegularExpression("[:]s+", QRegularExpression::CaseInsensitiveOption));
    return t;
}

void formatInto(QString& out, const QString& p, TDateTime value, int depth)
{
    const FormatSettings& fs = formatSettings();
    if (depth > 2) return;  // "c" inside the short date format must not recurse forever
    const QDate date = dateOf(value);
    int hour, min, sec, msec;
    DecodeTime(value, hour, min, sec, msec);
    const QLocale loc;

    // Last letter token written. It is set only at the loop's end, so separators, literals and
    // am/pm markers between h and m leave it alone and "hh:mm" still writes minutes.
    QChar lastToken;
    int i = 0;
    const int n = p.size();
    // Consumes the run of one letter in either case from i and returns its length; "yYyy" counts
    // 4.
    auto runOf = [&](QChar upper) {
        int count = 0;
        while (i < n && p[i].toUpper() == upper) { ++count; ++i; }
        return count;
    };
    while (i < n) {
        const QChar c = p[i];
        const QChar u = c.toUpper();
        if (c == '\'' || c == '"') {
            int j = i + 1;
            while (j < n && p[j] != c) ++j;
            // An unclosed quote copies the rest of the pattern, and i then moves past n, which
            // ends the loop.
            out += p.mid(i + 1, j - i - 1);
            i = j + 1;
            continue;
        }
        if (c == '/') { out += fs.DateSeparator; ++i; continue; }
        if (c == ':') { out += fs.TimeSeparator; ++i; continue; }
        if (u == 'Y') {
            const int count = runOf('Y');
            // y and yy write year % 100 as two digits; three or more y write four digits.
            out += count <= 2 ? pad(date.year() % 100, 2) : pad(date.year(), 4);
        } else if (u == 'M') {
            const int count = runOf('M');
            // m and mm right after an h run write minutes; mmm after h still writes the month
            // name.
            if (lastToken == 'H' && count <= 2) out += count == 1 ? QString::number(min) : pad(min, 2);
            else if (count == 1) out += QString::number(date.month());
            else if (count == 2) out += pad(date.month(), 2);
            else if (count == 3) out += loc.monthName(date.month(), QLocale::ShortFormat);
            else out += loc.monthName(date.month(), QLocale::LongFormat);
        } else if (u == 'D') {
            // Five or more d expand into the short date format, one level deeper.
            const int count = runOf('D');
            if (count == 1) out += QString::number(date.day());
            else if (count == 2) out += pad(date.day(), 2);
            else if (count == 3) out += loc.dayName(date.dayOfWeek(), QLocale::ShortFormat);
            else if (count == 4) out += loc.dayName(date.dayOfWeek(), QLocale::LongFormat);
            else formatInto(out, fs.ShortDateFormat, value, depth + 1);
        } else if (u == 'H') {
            const int count = runOf('H');
            int h = hour;
            // i is already past the h run, so only the pattern after it is searched; on the
            // 12-hour clock 0 becomes 12 and 13 becomes 1.
            if (ampmFollows(p, i)) {
                h = hour % 12;
                if (h == 0) h = 12;
            }
            out += count == 1 ? QString::number(h) : pad(h, 2);
        } else if (u == 'N') {
            const int count = runOf('N');
            out += count == 1 ? QString::number(min) : pad(min, 2);
        } else if (u == 'S') {
            const int count = runOf('S');
            out += count == 1 ? QString::number(sec) : pad(sec, 2);
        } else if (u == 'Z') {
            const int count = runOf('Z');
            // z and zz write milliseconds without padding; zzz and longer pad to three digits.
            out += count <= 2 ? QString::number(msec) : pad(msec, 3);
        } else if (u == 'T') {
            const int count = runOf('T');
            // t is the long time with its seconds stripped; tt and longer use the long time
            // format.
            formatInto(out, count == 1 ? shortTimeFormat(fs) : fs.LongTimeFormat, value, depth + 1);
        } else if (u == 'C') {
            runOf('C');
            formatInto(out, fs.ShortDateFormat, value, depth + 1);
            // The time follows only when some field is non-zero, so midnight writes the date
            // alone.
            if (hour || min || sec || msec) {
                out += ' ';
                formatInto(out, fs.LongTimeFormat, value, depth + 1);
            }
        } else if (u == 'A') {
            if (startsWithCI(p, i, "am/pm")) {
                // The marker comes from the pattern's own letters, so "AM/PM" writes "PM" and
                // "am/pm" writes "am", in the case they were written.
                out += hour >= 12 ? p.mid(i + 3, 2) : p.mid(i, 2);
                i += 5;
            } else if (startsWithCI(p, i, "a/p")) {
                // a/p writes the single letter before or after the slash.
                out += hour >= 12 ? p[i + 2] : p[i];
                i += 3;
            } else if (startsWithCI(p, i, "ampm")) {
                out += hour >= 12 ? fs.TimePMString : fs.TimeAMString;
                i += 4;
            } else {
                out += c;
                ++i;
            }
            // The marker branches continue past the lastToken update, so a marker never counts as
            // the last letter.
            continue;
        } else {
            out += c;
            ++i;
            continue;
        }
        lastToken = u;
    }
}

// Date order of a pattern: the first of d, m, y decides ('D', 'M' or 'Y').
QChar orderOf(const QString& pattern)
{
    for (QChar c : pattern) {
        const QChar u = c.toUpper();
        // The first d, m or y decides; a pattern with none of them reads as year first.
        if (u == 'D' || u == 'M' || u == 'Y') return u;
    }
    return 'Y';
}

// Reads the text from pos. Each reader skips spaces first, so blanks may surround numbers and
// separators; s is a reference, so the text must outlive the scanner.
struct Scanner {
    const QString& s;
    int pos = 0;

    void skipBlanks()
    {
        while (pos < s.size() && s[pos] == ' ') ++pos;
    }
    bool atEnd()
    {
        skipBlanks();
        return pos >= s.size();
    }
    bool number(int& value, int& digits)
    {
        skipBlanks();
        value = 0;
        digits = 0;
        while (pos < s.size() && s[pos].isDigit() && s[pos].unicode() < 128) {
            // A tenth digit fails the read, which keeps value within int (999,999,999 at most);
            // only ASCII digits count.
            if (digits >= 9) return false;
            value = value * 10 + (s[pos].unicode() - '0');
            ++digits;
            ++pos;
        }
        return digits > 0;
    }
    bool character(QChar c)
    {
        skipBlanks();
        if (pos < s.size() && s[pos] == c) {
            ++pos;
            return true;
        }
        return false;
    }
};

int windowYear(int year, int digits)
{
    if (digits > 2) return year;
    // Years of three or more digits stand as read. A shorter year goes into base's century and
    // moves up one century if it falls before base, so it becomes the one year from base to base +
    // 99 that ends in those digits.
    const int base = QDate::currentDate().year() - 50;
    year += base / 100 * 100;
    if (year < base) year += 100;
    return year;
}

bool scanDate(Scanner& sc, TDateTime& out)
{
    const FormatSettings& fs = formatSettings();
    int n1, n2, n3 = 0, l1, l2, l3 = 0;
    // At least two numbers joined by the date separator; a third number follows only after a
    // second separator.
    if (!sc.number(n1, l1) || !sc.character(fs.DateSeparator) || !sc.number(n2, l2)) return false;
    const bool three = sc.character(fs.DateSeparator);
    if (three && !sc.number(n3, l3)) return false;
    int y, m, d;
    const QChar order = orderOf(fs.ShortDateFormat);
    if (!three) {
        y = QDate::currentDate().year();
        // With two numbers the year is the current one; year-first and month-first orders both
        // read month, then day.
        if (order == 'M') { m = n1; d = n2; }
        else if (order == 'D') { d = n1; m = n2; }
        else { m = n1; d = n2; }
        return TryEncodeDate(y, m, d, out);
    }
    int ly;
    // With "dd/mm/yyyy" as the short date format, "5/3/24" gives day 5, month 3 and the windowed
    // year 24.
    if (order == 'M') { m = n1; d = n2; y = n3; ly = l3; }
    else if (order == 'D') { d = n1; m = n2; y = n3; ly = l3; }
    else { y = n1; m = n2; d = n3; ly = l1; }
    // The year's own digit count decides the windowing, so "0024" stays year 24, which
    // TryEncodeDate accepts.
    return TryEncodeDate(windowYear(y, ly), m, d, out);
}

// An am/pm marker at the scan position: 0 none, 1 am, 2 pm.
int scanAmPm(Scanner& sc)
{
    sc.skipBlanks();
    const FormatSettings& fs = formatSettings();
    const QString rest = sc.s.mid(sc.pos);
    // The settings' texts are tried first. "AM" and "PM" come before "A" and "P", so the
    // two-letter form is consumed whole; matching ignores case and what follows.
    const struct { QString text; int kind; } markers[] = {
        {fs.TimeAMString, 1}, {fs.TimePMString, 2}, {"AM", 1}, {"PM", 2}, {"A", 1}, {"P", 2}};
    for (const auto& m : markers) {
        if (!m.text.isEmpty() && rest.startsWith(m.text, Qt::CaseInsensitive)) {
            sc.pos += m.text.size();
            return m.kind;
        }
    }
    return 0;
}

bool scanTime(Scanner& sc, TDateTime& out)
{
    const FormatSettings& fs = formatSettings();
    // A marker may lead the time ("pm 3:15") or, if none does, follow it.
    int ampm = scanAmPm(sc);
    int h, n = 0, s = 0, z = 0, digits;
    // Each part may have one to nine digits; TryEncodeTime checks the ranges.
    if (!sc.number(h, digits)) return false;
    bool haveMin = false;
    if (sc.character(fs.TimeSeparator)) {
        if (!sc.number(n, digits)) return false;
        haveMin = true;
        if (sc.character(fs.TimeSeparator)) {
            if (!sc.number(s, digits)) return false;
            // The digits after the decimal separator are taken as a whole millisecond count: ".5"
            // gives 5 ms and ".500" gives 500.
            if (sc.character(fs.DecimalSeparator) && !sc.number(z, digits)) return false;
        }
    }
    if (ampm == 0) ampm = scanAmPm(sc);
    // A bare hour such as "3" is not a time; "3 pm" and "3:00" are.
    if (!haveMin && ampm == 0) return false;
    if (ampm) {
        // With a marker the hour must be 1 to 12; 12 am becomes 0, 1 pm becomes 13, and 12 pm
        // stays 12.
        if (h == 0 || h > 12) return false;
        if (ampm == 1 && h == 12) h = 0;
        else if (ampm == 2 && h < 12) h += 12;
    }
    return TryEncodeTime(h, n, s, z, out);
}

}  // namespace

bool TryEncodeDate(int year, int month, int day, TDateTime& out)
{
    // The 1 to 9999 range is checked first; QDate then rejects impossible days such as February
    // 30.
    if (year < 1 || year > 9999) return false;
    const QDate d(year, month, day);
    if (!d.isValid()) return false;
    out = static_cast<double>(kDayZero.daysTo(d));
    return true;
}

bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& out)
{
    if (hour < 0 || hour > 23 || min < 0 || min > 59 || sec < 0 || sec > 59 || msec < 0 || msec > 999)
        return false;
    // Computed in double: 12:00 gives 43,200,000 / 86,400,000 = 0.5.
    out = (((hour * 60.0 + min) * 60.0 + sec) * 1000.0 + msec) / kMsPerDay;
    return true;
}

TDateTime EncodeDate(int year, int month, int day)
{
    TDateTime out;
    if (!TryEncodeDate(year, month, day, out)) throw EConvertError("Invalid argument to date encode");
    return out;
}

TDateTime EncodeTime(int hour, int min, int sec, int msec)
{
    TDateTime out;
    if (!TryEncodeTime(hour, min, sec, msec, out)) throw EConvertError("Invalid argument to time encode");
    return out;
}

void DecodeDate(TDateTime value, int& year, int& month, int& day)
{
    const QDate d = dateOf(value);
    year = d.year();
    month = d.month();
    day = d.day();
}

void DecodeTime(TDateTime value, int& hour, int& min, int& sec, int& msec)
{
    qint64 day, ms;
    // split gives a negative value its forward fraction, so -1.25 decodes to 6:00:00.000.
    split(value, day, ms);
    hour = static_cast<int>(ms / 3600000);
    min = static_cast<int>(ms / 60000 % 60);
    sec = static_cast<int>(ms / 1000 % 60);
    msec = static_cast<int>(ms % 1000);
}

TDateTime DateTimeFromQDateTime(const QDateTime& dt)
{
    return combine(dt.date(), dt.time().msecsSinceStartOfDay());
}

QDateTime QDateTimeFromDateTime(TDateTime value)
{
    qint64 day, ms;
    split(value, day, ms);
    // split keeps ms from 0 to below one day, so fromMSecsSinceStartOfDay gets a valid time.
    return QDateTime(kDayZero.addDays(day), QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms)));
}

TDateTime IncMonth(TDateTime value, int months)
{
    qint64 day, ms;
    split(value, day, ms);
    // addMonths moves only the calendar date; combine puts the time of day back unchanged.
    return combine(kDayZero.addDays(day).addMonths(months), ms);
}

QString FormatDateTime(const QString& pattern, TDateTime value)
{
    QString out;
    formatInto(out, pattern.isEmpty() ? QStringLiteral("c") : pattern, value, 0);
    return out;
}

QString DateToStr(TDateTime value)
{
    return FormatDateTime(formatSettings().ShortDateFormat, value);
}

QString TimeToStr(TDateTime value)
{
    return FormatDateTime(formatSettings().LongTimeFormat, value);
}

QString DateTimeToStr(TDateTime value)
{
    return FormatDateTime("c", value);
}

bool TryStrToDate(const QString& text, TDateTime& out)
{
    Scanner sc{text};
    // atEnd skips trailing spaces, so only spaces may follow the date.
    return scanDate(sc, out) && sc.atEnd();
}

bool TryStrToTime(const QString& text, TDateTime& out)
{
    Scanner sc{text};
    return scanTime(sc, out) && sc.atEnd();
}

bool TryStrToDateTime(const QString& text, TDateTime& out)
{
    Scanner sc{text};
    TDateTime date;
    // If no date scans, the whole text is read again from its start as a time: "10:30" fails at
    // the date separator and then reads as a time.
    if (scanDate(sc, date)) {
        if (sc.atEnd()) {
            out = date;
            return true;
        }
        TDateTime time;
        // Once a date has scanned, anything after it must be a complete time; there is no
        // fallback.
        if (!scanTime(sc, time) || !sc.atEnd()) return false;
        // As in combine, a negative date has the time subtracted, so the time counts forward into
        // that day.
        out = date >= 0 ? date + time : date - time;
        return true;
    }
    return TryStrToTime(text, out);
}

TDateTime StrToDate(const QString& text)
{
    TDateTime out;
    if (!TryStrToDate(text, out)) throw EConvertError("'" + text + "' is not a valid date");
    return out;
}

TDateTime StrToTime(const QString& text)
{
    TDateTime out;
    if (!TryStrToTime(text, out)) throw EConvertError("'" + text + "' is not a valid time");
    return out;
}

TDateTime StrToDateTime(const QString& text)
{
    TDateTime out;
    if (!TryStrToDateTime(text, out)) throw EConvertError("'" + text + "' is not a valid date and time");
    return out;
}

bool TryParseDateTime(const QString& pattern, const QString& text, TDateTime& out)
{
    // Fields the pattern does not name keep day 0 and midnight, so "hh:nn" yields a pure fraction.
    int year = 1899, month = 12, day = 30, hour = 0, min = 0, sec = 0, msec = 0, ampm = 0;
    int pos = 0;
    QChar lastToken;
    // Reads at most maxDigits ASCII digits; a non-zero exactDigits demands exactly that many, so
    // "dd" needs two digits while "d" takes one or two.
    auto readNumber = [&](int maxDigits, int exactDigits, int& value) {
        int digits = 0;
        value = 0;
        while (pos < text.size() && digits < maxDigits && text[pos].isDigit() && text[pos].unicode() < 128) {
            value = value * 10 + (text[pos].unicode() - '0');
            ++digits;
            ++pos;
        }
        return digits > 0 && (exactDigits == 0 || digits == exactDigits);
    };
    const int n = pattern.size();
    int i = 0;
    while (i < n) {
        const QChar c = pattern[i];
        const QChar u = c.toUpper();
        if (c == '\'' || c == '"') {
            int j = i + 1;
            while (j < n && pattern[j] != c) ++j;
            const QString lit = pattern.mid(i + 1, j - i - 1);
            // A quoted literal must appear in the text exactly, letter case included.
            if (text.mid(pos, lit.size()) != lit) return false;
            pos += lit.size();
            i = j + 1;
            continue;
        }
        // Only the am/pm form is a marker here; the text must have "am" or "pm" in either case.
        if (u == 'A' && startsWithCI(pattern, i, "am/pm")) {
            if (startsWithCI(text, pos, "am")) ampm = 1;
            else if (startsWithCI(text, pos, "pm")) ampm = 2;
            else return false;
            pos += 2;
            i += 5;
            continue;
        }
        // Counts a run of the same letter in either case; letters outside the numeric set, and
        // runs too long for the numeric forms (mmm, ddd, hhh), are matched as literal text below.
        int count = 0;
        while (i + count < n && pattern[i + count].toUpper() == u) ++count;
        bool ok = true;
        if (u == 'Y') {
            int y;
            // yy needs exactly two digits and is windowed like a short year; yyy or longer takes
            // one to four digits as read.
            ok = readNumber(count <= 2 ? 2 : 4, count <= 2 ? 2 : 0, y);
            year = count <= 2 ? windowYear(y, 2) : y;
        } else if (u == 'M' && count <= 2) {
            ok = readNumber(2, count == 2 ? 2 : 0, lastToken == 'H' ? min : month);
        } else if (u == 'D' && count <= 2) {
            ok = readNumber(2, count == 2 ? 2 : 0, day);
        } else if (u == 'H' && count <= 2) {
            ok = readNumber(2, count == 2 ? 2 : 0, hour);
        } else if (u == 'N' && count <= 2) {
            ok = readNumber(2, count == 2 ? 2 : 0, min);
        } else if (u == 'S' && count <= 2) {
            ok = readNumber(2, count == 2 ? 2 : 0, sec);
        } else if (u == 'Z') {
            // z and zz take one to three digits, and zzz or longer exactly three; the digits count
            // as milliseconds directly.
            ok = readNumber(3, count >= 3 ? 3 : 0, msec);
        } else {
            // literal characters, "/" and ":" as the settings' separators
            for (int k = 0; k < count; ++k) {
                QChar want = c;
                if (c == '/') want = formatSettings().DateSeparator;
                else if (c == ':') want = formatSettings().TimeSeparator;
                if (pos >= text.size() || text[pos] != want) return false;
                ++pos;
            }
            i += count;
            continue;
        }
        if (!ok) return false;
        lastToken = u;
        i += count;
    }
    // Text left over after the pattern fails the match.
    if (pos != text.size()) return false;
    if (ampm) {
        // Same 12-hour conversion as scanTime.
        if (hour == 0 || hour > 12) return false;
        if (ampm == 1 && hour == 12) hour = 0;
        else if (ampm == 2 && hour < 12) hour += 12;
    }
    TDateTime d, t;
    // Values are range-checked only here, so "dd" reads "31" without complaint and February 31
    // fails at this step.
    if (!TryEncodeDate(year, month, day, d) || !TryEncodeTime(hour, min, sec, msec, t)) return false;
    out = d >= 0 ? d + t : d - t;
    return true;
}
