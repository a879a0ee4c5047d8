#pragma once

// Readers that take an app definition text apart: lines, sections, object lines, property
// items ("$" + four digits + value) and the small lists some property values hold.
// All functions are stateless and may run on any thread.

// EConvertError, the platform's conversion error, comes from the platform layer: GetPropInt,
// GetPropColor and StrToInt raise it when a present value is not an integer; loaders catch
// it (or let it end a load).
#include "platform/DateTimeFormat.h"

#include <QString>
#include <QStringList>
#include <QVarLengthArray>
#include <QtGlobal>
#include <optional>
#include <stdexcept>

// An index outside a list (the platform's list index error).
class EListError : public std::out_of_range {
public:
    explicit EListError(qsizetype index);
};

// Separator 0: the text broken into lines at CR, LF or CR LF; a final line break adds no
// entry and an empty text gives no entry.
// Any other separator: every piece between separators, empty ones included, so n separators
// always give n + 1 entries (an empty text gives one empty entry).
QStringList SplitToList(const QString& text, QChar separator);

// The lines strictly between the first `begin` line and the next `end` line. Markers are whole
// lines compared exactly. An `end` line met before any `begin` stops the walk (empty result);
// a `begin` without `end` yields everything after it.
QStringList GetSectionLines(const QStringList& lines, const QString& begin, const QString& end);

// Replaces `list` with the "|"-separated items of an object line. A trailing "|" adds no item;
// empty items between two "|" stay.
void PipedTextToList(const QString& line, QStringList& list);

// True when the list has a second entry and it begins with `text` (case-sensitive).
bool SecondLineStartsWith(const QStringList& list, const QString& text);

// Property readers: the first entry that begins with `code` wins; its value is the rest of
// the entry. The default applies only when no entry has the code.
QString GetPropStr(const QString& code, const QStringList& props);
// True exactly when the value is "1".
bool GetPropBool(const QString& code, const QStringList& props, bool def);
// Throws EConvertError when the value is present but not an integer (empty included).
qint32 GetPropInt(const QString& code, const QStringList& props, qint32 def);
// 32-bit ARGB (alpha in the top byte). Throws EConvertError like GetPropInt.
quint32 GetPropColor(const QString& code, const QStringList& props, quint32 def);
// The same for a Latin-1 code, read without a QString made of it; literals ("$0018") come here.
QString GetPropStr(QLatin1StringView code, const QStringList& props);
bool GetPropBool(QLatin1StringView code, const QStringList& props, bool def);
qint32 GetPropInt(QLatin1StringView code, const QStringList& props, qint32 def);
quint32 GetPropColor(QLatin1StringView code, const QStringList& props, quint32 def);

// An object line's items with their property codes read once, so that each of the many
// reads of an element's set-up is a search of a small sorted table, not a scan of the items
// with a comparison of texts. Reads answer exactly as the readers of the plain list do.
class TPropIndex {
public:
    // Implicit: a reader that takes the index takes a plain list of items too.
    TPropIndex(const QStringList& items);
    // The items of an object line as PipedTextToList splits it, read in place without a copy
    // of each.
    static TPropIndex OfLine(const QString& line) { return TPropIndex(line, 0); }

    qsizetype Count() const { return FViews.size(); }
    // Item `index` (from 0), empty past the end.
    QStringView Item(qsizetype index) const { return index < FViews.size() ? FViews.at(index) : QStringView(); }
    QStringList Items() const;
    // The rest of the first item that begins with the code; none when no item does.
    std::optional<QStringView> Find(QLatin1StringView code) const;
    // The same for a "$dddd" code given as its number (0 to 9999). Inline: most reads ask for
    // codes the line does not have, and the presence bit answers those at once.
    std::optional<QStringView> Find(int code) const
    {
        if (!(FPresent & PresenceBit(code)))
            return std::nullopt;
        return FindPresent(code);
    }

private:
    struct TEntry {
        quint16 Code;   // the four digits after "$"
        qint32 Item;
    };
    // What the views read: the items given, or the line they were cut from.
    QStringList FItems;
    QString FLine;
    QVarLengthArray<QStringView, 32> FViews;
    QVarLengthArray<TEntry, 40> FEntries;  // by code, then by place in the line
    // A bit for each code present, by the code modulo 64: a clear bit answers "none" at once.
    quint64 FPresent = 0;

    TPropIndex(const QString& line, int);
    std::optional<QStringView> FindPresent(int code) const;
    static quint64 PresenceBit(int code) { return quint64(1) << (code & 63); }
    void IndexCodes();
};

QString GetPropStr(QLatin1StringView code, const TPropIndex& props);
bool GetPropBool(QLatin1StringView code, const TPropIndex& props, bool def);
qint32 GetPropInt(QLatin1StringView code, const TPropIndex& props, qint32 def);
quint32 GetPropColor(QLatin1StringView code, const TPropIndex& props, quint32 def);
// The number of a literal "$dddd" code, or -1 for any other text. Meant to be folded where
// the literal is seen (the readers below are inlined for that), so that a read of the index
// does not take the code apart again.
template <qsizetype N>
Q_ALWAYS_INLINE constexpr int LiteralPropCode(const char (&code)[N])
{
    if constexpr (N != 6) {
        return -1;
    } else {
        // No loop and no early return: the compiler folds this straight-line form where the
        // literal is seen. A character that is not a digit makes the sum negative.
        const auto digit = [&code](int i) { return code[i] >= '0' && code[i] <= '9' ? code[i] - '0' : -10000; };
        const int number = digit(1) * 1000 + digit(2) * 100 + digit(3) * 10 + digit(4);
        return code[0] == '$' && number >= 0 ? number : -1;
    }
}
template <qsizetype N>
Q_ALWAYS_INLINE std::optional<QStringView> FindLiteral(const TPropIndex& props, const char (&code)[N])
{
    const int number = LiteralPropCode(code);
    return number >= 0 ? props.Find(number) : props.Find(QLatin1StringView(code, N - 1));
}
// What the readers make of an item found (or not) in an index.
QString PropStrOf(std::optional<QStringView> value);
inline bool PropBoolOf(std::optional<QStringView> value, bool def) { return value ? *value == u"1" : def; }
qint32 PropIntOf(std::optional<QStringView> value, qint32 def);

// Literal codes ("$0018") for either form of a line: its items or their index.
template <qsizetype N, class Props>
QString GetPropStr(const char (&code)[N], const Props& props)
{
    return GetPropStr(QLatin1StringView(code, N - 1), props);
}
template <qsizetype N, class Props>
bool GetPropBool(const char (&code)[N], const Props& props, bool def)
{
    return GetPropBool(QLatin1StringView(code, N - 1), props, def);
}
template <qsizetype N, class Props>
qint32 GetPropInt(const char (&code)[N], const Props& props, qint32 def)
{
    return GetPropInt(QLatin1StringView(code, N - 1), props, def);
}
template <qsizetype N, class Props>
quint32 GetPropColor(const char (&code)[N], const Props& props, quint32 def)
{
    return GetPropColor(QLatin1StringView(code, N - 1), props, def);
}
template <qsizetype N>
Q_ALWAYS_INLINE QString GetPropStr(const char (&code)[N], const TPropIndex& props)
{
    return PropStrOf(FindLiteral(props, code));
}
template <qsizetype N>
Q_ALWAYS_INLINE bool GetPropBool(const char (&code)[N], const TPropIndex& props, bool def)
{
    return PropBoolOf(FindLiteral(props, code), def);
}
template <qsizetype N>
Q_ALWAYS_INLINE qint32 GetPropInt(const char (&code)[N], const TPropIndex& props, qint32 def)
{
    return PropIntOf(FindLiteral(props, code), def);
}
template <qsizetype N>
Q_ALWAYS_INLINE quint32 GetPropColor(const char (&code)[N], const TPropIndex& props, quint32 def)
{
    return static_cast<quint32>(PropIntOf(FindLiteral(props, code), qint32(def)));
}

// The entry at `index`, or `def` when the index is outside the list.
QString GetListItemDef(const QStringList& list, int index, const QString& def);

// Piece `index` (from 0) of the text split at `separator` as SplitToList does; empty past the end.
QString GetToken(const QString& text, QChar separator, int index);

// Whole text is a 32-bit integer: leading blanks, optional sign, decimal digits or hexadecimal
// after "$", "x", "X", "0x", "0X" (eight hex digits may use all 32 bits). Nothing may follow.
bool IsInteger(const QString& text);
// The same rule, giving the value; false leaves `value` unchanged.
bool TryStrToInt(QStringView text, qint32& value);
// The same rule; throws EConvertError when the text is not an integer.
qint32 StrToInt(QStringView text);

// Name and value of a "name=value" entry, split at the first "="; without "=" the name is
// empty and the whole text is the value.
QString GetPairName(const QString& text);
QString GetPairValue(const QString& text);
