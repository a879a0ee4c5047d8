/*
 * Breaks definition text into lines, "|" items and separated pieces, and reads "$dddd" property
 * items from a plain list or from a TPropIndex. ForEachLine is the one line-breaking walk behind
 * SplitToList with separator 0, PipedTextToList and the in-place TPropIndex constructor, so all of
 * them break text the same way. Property reads on a plain list scan for the first entry that
 * begins with the code. TPropIndex sorts its codes once and answers through a presence bitmask and
 * then a binary search. Integer values go through TryStrToInt, which IsInteger and StrToInt wrap.
 */
#include "library/PelmoraUtilsDefinition.h"

#include <algorithm>

EListError::EListError(qsizetype index)
    : std::out_of_range(QStringLiteral("List index out of bounds (%1)").arg(index).toStdString())
{
}

namespace {

// Calls piece(start, length) for each line of the text, broken at CR, LF, CR LF and, when
// given, at `extra` too; a final break adds no piece.
template <class Piece>
void ForEachLine(QStringView text, QChar extra, Piece piece)
{
    // The walk runs over raw UTF-16 code units, so a surrogate pair is never taken for a break.
    const char16_t* const begin = text.utf16();
    const char16_t* const end = begin + text.size();
    // Without an extra break LF stands in for it, which breaks anyway.
    const char16_t breaks = extra.unicode() ? extra.unicode() : u'\n';
    const char16_t* start = begin;
    for (const char16_t* p = begin; p != end; ++p) {
        const char16_t c = *p;
        // Nearly every character is above CR and not the extra break: two tests, no more.
        if ((c > u'\r' || (c != u'\r' && c != u'\n')) && c != breaks)
            continue;
        // For "a\r\nb\n": the CR gives piece (0,1), the LF after it is skipped and start becomes
        // 3; the last LF gives (3,1) and start becomes 5, which is the end, so no third piece.
        piece(start - begin, p - start);
        // CR LF is one break; without this skip the LF would add an empty piece.
        if (c == u'\r' && p + 1 != end && p[1] == u'\n')
            ++p;
        start = p + 1;
    }
    // Text after the last break becomes the final piece; an empty text gives no piece at all.
    if (start != end)
        piece(start - begin, end - start);
}

QStringList SplitLines(const QString& text, QChar extra)
{
    QStringList result;
    // A size guess from the extra breaks alone; CR and LF may add more pieces, and append still
    // takes them.
    if (extra != QChar(0))
        result.reserve(text.count(extra) + 1);
    ForEachLine(text, extra, [&](qsizetype start, qsizetype length) { result.append(text.mid(start, length)); });
    return result;
}

}  // namespace

QStringList SplitToList(const QString& text, QChar separator)
{
    if (separator == QChar(0))
        return SplitLines(text, QChar(0));
    // With a real separator every piece counts, empty ones included: "a,,b" gives "a", "", "b".
    QStringList result;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == separator) {
            result.append(text.mid(start, i - start));
            start = i + 1;
        }
    }
    result.append(text.mid(start));
    return result;
}

QStringList GetSectionLines(const QStringList& lines, const QString& begin, const QString& end)
{
    QStringList result;
    bool copying = false;
    // A repeated `begin` line inside the section only sets copying again, so it is not copied.
    for (const QString& line : lines) {
        if (line == begin)
            copying = true;
        else if (line == end)
            break;
        else if (copying)
            result.append(line);
    }
    return result;
}

void PipedTextToList(const QString& line, QStringList& list)
{
    // Each "|" breaks as a line break would, so the line needs no copy with "|" replaced.
    list = SplitLines(line, u'|');
}

bool SecondLineStartsWith(const QStringList& list, const QString& text)
{
    return list.size() >= 2 && list.at(1).startsWith(text, Qt::CaseSensitive);
}

namespace {

// Index of the first entry that begins with the code, or -1.
template <class Code>
qsizetype FindProp(Code code, const QStringList& props)
{
    // A linear scan in list order, so the first matching entry wins over later duplicates.
    for (qsizetype i = 0; i < props.size(); ++i) {
        if (props.at(i).startsWith(code, Qt::CaseSensitive))
            return i;
    }
    return -1;
}

bool IsDecimalDigit(QChar c) { return c >= u'0' && c <= u'9'; }

int HexDigitValue(QChar c)
{
    if (c >= u'0' && c <= u'9')
        return c.unicode() - u'0';
    if (c >= u'a' && c <= u'f')
        return c.unicode() - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c.unicode() - u'A' + 10;
    return -1;
}

template <class Code>
QString PropStr(Code code, const QStringList& props)
{
    const qsizetype i = FindProp(code, props);
    // The value is the rest of the entry after the code, with the code's length counted in
    // characters for either view type.
    return i < 0 ? QString() : props.at(i).mid(code.size());
}

template <class Code>
bool PropBool(Code code, const QStringList& props, bool def)
{
    const qsizetype i = FindProp(code, props);
    if (i < 0)
        return def;
    // Only exactly "1" is true: "01", "true" or an empty value all give false, not the default.
    return QStringView(props.at(i)).mid(code.size()) == u"1";
}

template <class Code>
qint32 PropInt(Code code, const QStringList& props, qint32 def)
{
    const qsizetype i = FindProp(code, props);
    if (i < 0)
        return def;
    // A present but empty or non-numeric value throws EConvertError rather than falling back to
    // the default.
    return StrToInt(QStringView(props.at(i)).mid(code.size()));
}

// The four digits of a "$dddd" code at the start of the text, or -1.
template <class View>
int PropCode(View text)
{
    // Only the first five characters are checked: "$0018abc" gives 18, while "$001" or "$00a8"
    // give -1.
    if (text.size() < 5 || QChar(text.at(0)) != u'$')
        return -1;
    int code = 0;
    for (qsizetype i = 1; i < 5; ++i) {
        const QChar c(text.at(i));
        if (!IsDecimalDigit(c))
            return -1;
        code = code * 10 + (c.unicode() - u'0');
    }
    return code;
}

}  // namespace

QString GetPropStr(const QString& code, const QStringList& props) { return PropStr(QStringView(code), props); }
QString GetPropStr(QLatin1StringView code, const QStringList& props) { return PropStr(code, props); }

bool GetPropBool(const QString& code, const QStringList& props, bool def) { return PropBool(QStringView(code), props, def); }
bool GetPropBool(QLatin1StringView code, const QStringList& props, bool def) { return PropBool(code, props, def); }

qint32 GetPropInt(const QString& code, const QStringList& props, qint32 def) { return PropInt(QStringView(code), props, def); }
qint32 GetPropInt(QLatin1StringView code, const QStringList& props, qint32 def) { return PropInt(code, props, def); }

quint32 GetPropColor(const QString& code, const QStringList& props, quint32 def)
{
    // A colour such as "$FF000000" parses as hex into a negative qint32; the cast back to quint32
    // keeps all 32 bits, giving 0xFF000000.
    return static_cast<quint32>(PropInt(QStringView(code), props, qint32(def)));
}
quint32 GetPropColor(QLatin1StringView code, const QStringList& props, quint32 def)
{
    return static_cast<quint32>(PropInt(code, props, qint32(def)));
}

TPropIndex::TPropIndex(const QStringList& items) : FItems(items)
{
    // The views point into this object's own FItems, which must stay unchanged while they are
    // read.
    for (const QString& item : FItems)
        FViews.append(item);
    IndexCodes();
}

TPropIndex::TPropIndex(const QString& line, int) : FLine(line)
{
    // The same pieces as PipedTextToList gives, read in place.
    ForEachLine(FLine, u'|', [this](qsizetype start, qsizetype length) {
        // Each view is a slice of FLine, so no item string is allocated.
        FViews.append(QStringView(FLine).mid(start, length));
    });
    IndexCodes();
}

void TPropIndex::IndexCodes()
{
    for (qsizetype i = 0; i < FViews.size(); ++i) {
        const int code = PropCode(FViews.at(i));
        if (code >= 0) {
            FEntries.append(TEntry{quint16(code), qint32(i)});
            // Codes 18 and 82 share bit 18, so a set bit only says the code may be present;
            // FindPresent confirms it.
            FPresent |= PresenceBit(code);
        }
    }
    // An insertion sort: lines are short and mostly in code order, and it keeps items of one
    // code in line order (the first one wins) without the buffer a library stable sort takes.
    for (qsizetype i = 1; i < FEntries.size(); ++i) {
        const TEntry e = FEntries[i];
        qsizetype j = i;
        // The strict comparison leaves an entry behind earlier ones with an equal code, keeping
        // line order.
        for (; j > 0 && FEntries[j - 1].Code > e.Code; --j)
            FEntries[j] = FEntries[j - 1];
        FEntries[j] = e;
    }
}

QStringList TPropIndex::Items() const
{
    // A non-null FLine marks an index built from a line; its items are split again to give owned
    // copies.
    if (!FLine.isNull())
        return SplitLines(FLine, u'|');
    return FItems;
}

std::optional<QStringView> TPropIndex::Find(QLatin1StringView code) const
{
    // Only a five-character code can be "$dddd": "$0018" goes to Find(18), while "$001" falls to
    // the scan, which then matches any item that begins with "$001".
    const int wanted = code.size() == 5 ? PropCode(code) : -1;
    if (wanted >= 0)
        return Find(wanted);
    // Not a "$dddd" code: read as the plain list is.
    for (const QStringView item : FViews)
        if (item.startsWith(code, Qt::CaseSensitive))
            return item.mid(code.size());
    return std::nullopt;
}

std::optional<QStringView> TPropIndex::FindPresent(int code) const
{
    // lower_bound lands on the first entry of the code, which is the earliest item because the
    // sort keeps line order.
    const auto it = std::lower_bound(FEntries.begin(), FEntries.end(), code,
                                     [](const TEntry& e, int c) { return e.Code < c; });
    if (it == FEntries.end() || it->Code != code)
        return std::nullopt;
    // mid(5) drops the "$dddd" prefix and leaves the value.
    return FViews.at(it->Item).mid(5);
}

QString PropStrOf(std::optional<QStringView> value) { return value ? value->toString() : QString(); }

// A present value that is not an integer throws through StrToInt, as the list readers do.
qint32 PropIntOf(std::optional<QStringView> value, qint32 def) { return value ? StrToInt(*value) : def; }

QString GetPropStr(QLatin1StringView code, const TPropIndex& props) { return PropStrOf(props.Find(code)); }

bool GetPropBool(QLatin1StringView code, const TPropIndex& props, bool def) { return PropBoolOf(props.Find(code), def); }

qint32 GetPropInt(QLatin1StringView code, const TPropIndex& props, qint32 def) { return PropIntOf(props.Find(code), def); }

quint32 GetPropColor(QLatin1StringView code, const TPropIndex& props, quint32 def)
{
    return static_cast<quint32>(GetPropInt(code, props, qint32(def)));
}

QString GetListItemDef(const QStringList& list, int index, const QString& def)
{
    if (index < 0 || index >= list.size())
        return def;
    return list.at(index);
}

// Counts separators up to piece `index`: "a,b,c" with index 1 gives "b", and index 3 gives an
// empty string.
QString GetToken(const QString& text, QChar separator, int index)
{
    if (index < 0)
        return QString();
    qsizetype start = 0;
    int piece = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == separator) {
            if (piece == index)
                return text.mid(start, i - start);
            ++piece;
            start = i + 1;
        }
    }
    return piece == index ? text.mid(start) : QString();
}

bool TryStrToInt(QStringView text, qint32& value)
{
    const qsizetype n = text.size();
    // Most values are a few plain digits: nine cannot overflow.
    if (n > 0 && n <= 9) {
        qint32 digits = 0;
        qsizetype d = 0;
        for (; d < n; ++d) {
            // Characters below '0' wrap to large unsigned values, so one comparison rejects both
            // ends.
            const unsigned digit = unsigned(text[d].unicode()) - u'0';
            if (digit > 9)
                break;
            digits = digits * 10 + qint32(digit);
        }
        if (d == n) {
            value = digits;
            return true;
        }
    }
    qsizetype i = 0;
    while (i < n && text.at(i) == u' ')
        ++i;
    bool negative = false;
    if (i < n && (text.at(i) == u'+' || text.at(i) == u'-')) {
        negative = text.at(i) == u'-';
        ++i;
    }
    bool hex = false;
    // "$", "x" and "X" each mark hex on their own; "0x" needs both characters present.
    if (i < n && (text.at(i) == u'$' || text.at(i) == u'x' || text.at(i) == u'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < n && text.at(i) == u'0' && (text.at(i + 1) == u'x' || text.at(i + 1) == u'X')) {
        hex = true;
        i += 2;
    }
    // A sign or prefix with no digits after it, or a text of blanks only, is not an integer.
    if (i >= n)
        return false;

    quint64 magnitude = 0;
    if (hex) {
        for (; i < n; ++i) {
            const int d = HexDigitValue(text.at(i));
            if (d < 0)
                return false;
            magnitude = magnitude * 16 + static_cast<quint64>(d);
            // Stops as soon as the value needs more than 32 bits, so "$100000000" fails.
            if (magnitude > 0xFFFFFFFFull)
                return false;
        }
        // All 32 bits are the value; from 80000000 on it reads as negative.
        quint32 bits = static_cast<quint32>(magnitude);
        if (negative)
            bits = 0u - bits;
        value = static_cast<qint32>(bits);
        return true;
    }
    for (; i < n; ++i) {
        const QChar c = text.at(i);
        if (!IsDecimalDigit(c))
            return false;
        magnitude = magnitude * 10 + static_cast<quint64>(c.unicode() - u'0');
        // The bound admits 2147483648 so that "-2147483648" can parse; the check below refuses it
        // without a minus.
        if (magnitude > 2147483648ull)
            return false;
    }
    if (!negative && magnitude > 2147483647ull)
        return false;
    // The negation goes through qint64 so that 2147483648 becomes INT_MIN without overflow.
    value = negative ? static_cast<qint32>(-static_cast<qint64>(magnitude)) : static_cast<qint32>(magnitude);
    return true;
}

bool IsInteger(const QString& text)
{
    qint32 v = 0;
    return TryStrToInt(text, v);
}

qint32 StrToInt(QStringView text)
{
    qint32 v = 0;
    if (!TryStrToInt(text, v))
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return v;
}

QString GetPairName(const QString& text)
{
    // Splits at the first "=": "a=b=c" gives name "a" and value "b=c".
    const qsizetype i = text.indexOf(u'=');
    return i < 0 ? QString() : text.left(i);
}

QString GetPairValue(const QString& text)
{
    const qsizetype i = text.indexOf(u'=');
    return i < 0 ? text : text.mid(i + 1);
}
