/*
 * Stateless text, number and date helpers. Number reading goes to the expression engine, and
 * separators and date order come from the shared format settings. Dates are read by fixed
 * positions, comparison folds only ASCII letters, and addresses are split by their last slash.
 */
#include "library/PelmoraUtilsText.h"

#include "expr/vxExpr.h"
#include "platform/FormatSettings.h"

#include <algorithm>

double StrToFloatAny(const QString& text)
{
    return StrToNumberFlexible(text);
}

QString NormalizeDecimal(const QString& text)
{
    QString s = text;
    const QChar dec = formatSettings().DecimalSeparator;
    // The comma search runs after the dot is replaced, so with "," as separator "1.234,5" turns
    // into "1,234,5": the comma found is the one just written.
    const int dot = s.indexOf('.');
    if (dot >= 0) s[dot] = dec;
    const int comma = s.indexOf(',');
    if (comma >= 0) s[comma] = dec;
    return s;
}

namespace {
int isoPart(const QString& text, int from, int count)
{
    // A text that is too short gives an empty or partial part, and an empty part fails toInt and
    // raises here.
    const QString part = text.mid(from, count);
    bool ok = false;
    const int v = part.toInt(&ok);
    if (!ok) throw EConvertError("'" + part + "' is not a valid integer value");
    return v;
}
}  // namespace

TDateTime IsoStrToDate(const QString& text)
{
    // The year is read before the month and the day, so a bad year is the one reported.
    return EncodeDate(isoPart(text, 0, 4), isoPart(text, 5, 2), isoPart(text, 8, 2));
}

QString GetDateOrder()
{
    const QString& fmt = formatSettings().ShortDateFormat;
    // An empty format gives a null character, which matches no letter and falls through to "YMD",
    // as does any other first letter.
    const QChar first = fmt.isEmpty() ? QChar() : fmt[0];
    if (first == 'd') return "DMY";
    // our settings write months as "m" ("M" in the system's own notation)
    if (first == 'M' || first == 'm') return "MDY";
    return "YMD";
}

int CompareTextAscii(const QString& a, const QString& b)
{
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        char16_t ca = a.at(i).unicode();
        char16_t cb = b.at(i).unicode();
        // Only a to z are folded, upward, so "_" (0x5F) sorts after "Z" (0x5A): "a_" compares
        // greater than "aZ".
        if (ca >= u'a' && ca <= u'z') ca = static_cast<char16_t>(ca - 32);
        if (cb >= u'a' && cb <= u'z') cb = static_cast<char16_t>(cb - 32);
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    // With an equal common prefix the shorter text comes first: "ab" before "abc".
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

QString MakeSafeName(const QString& text)
{
    QString s = text;
    s.replace(' ', '_');
    s.remove('.');
    return s;
}

QString ItemNomToId(const QString& column)
{
    return column == "ItemNom" ? QStringLiteral("id") : column;
}

int RPos(const QString& searched, const QString& text, int start)
{
    const int len = text.size();
    // candidate is the last 1-based start tried. For "bc" in "abcabc" with start 5, positions 4,
    // 3, 2 are tried and 2 is returned; with start 0, position 5 matches.
    const int candidate = (start > 0 && start <= len) ? start - 1 : len;
    for (int i = candidate; i >= 1; --i)
        if (text.mid(i - 1, searched.size()) == searched) return i;
    return 0;
}

QString ExtractAfterLastSlash(const QString& text)
{
    const int p = text.lastIndexOf('/');
    return p < 0 ? QString() : text.mid(p + 1);
}

namespace {
QString withoutTrailingSlash(const QString& s)
{
    return s.endsWith('/') ? s.left(s.size() - 1) : s;
}
}  // namespace

QString LastUrlSegment(const QString& address)
{
    const QString s = withoutTrailingSlash(address);
    // Without a slash, lastIndexOf gives -1 and mid(0) returns the whole text.
    return s.mid(s.lastIndexOf('/') + 1);
}

QString UrlHostPath(const QString& address)
{
    QString s = withoutTrailingSlash(address);
    const int slash = s.lastIndexOf('/');
    if (slash >= 0) s.truncate(slash);
    // The scheme is cut after the last segment, because once the segment is gone the scheme's "//"
    // is the last one left. "host/db" has no scheme and gives "host".
    const int scheme = s.lastIndexOf("//");
    if (scheme >= 0) s = s.mid(scheme + 2);
    return s;
}
