/*
 * Splits the last scanned text into GS1 element strings and answers field values by AI code. A
 * fixed table, built once and sorted by code, gives each AI its data type and length range. It
 * also tells whether a digit after the AI sets the implied decimals. SetScannedBarcode stores the
 * text and marks the parse stale. GetBarcodeValue parses again, under the mutex, only when the
 * text is stale or has changed, then looks the name up.
 */
#include "engine/ScannedBarcode.h"

#include "engine/PelmoraClassesGlobals.h"
#include "library/PelmoraUtilsDefinition.h"
#include "platform/FloatFormat.h"
#include "platform/FormatSettings.h"

#include <QList>
#include <QMutex>
#include <QPair>
#include <algorithm>
#include <stdexcept>
#include <vector>

namespace {

// Camera decoders put it between the fields of a GS1 symbol.
constexpr QChar GroupSeparator(0x1D);

class TAIDictionary {
public:
    TAIDictionary()
    {
        // The first argument is the data type. ConvertedValue keeps type 1 as text, reads type 2
        // as an implied-decimal number and makes type 3 a date.
        for (const char* ai : {"00"}) AddAIFixed(1, ai, 18);
        for (const char* ai : {"01", "02"}) AddAIFixed(1, ai, 14);
        AddAIFixed(1, "20", 2);
        AddAIFixed(1, "402", 17);
        for (const char* ai : {"410", "411", "412", "413", "414"}) AddAIFixed(1, ai, 13);
        for (const char* ai : {"422", "424", "425", "426"}) AddAIFixed(1, ai, 3);
        AddAIFixed(1, "7001", 13);
        AddAIFixed(1, "7003", 10);
        AddAIFixed(1, "8001", 14);
        AddAIFixed(1, "8005", 6);
        for (const char* ai : {"8006", "8018"}) AddAIFixed(1, ai, 18);
        AddAIFixed(1, "8100", 6);
        AddAIFixed(1, "8101", 10);
        AddAIFixed(1, "8102", 2);

        // A type 3 value is six characters, turned into "20" plus the first two, "-", the next
        // two, "-", and the last two.
        for (const char* ai : {"11", "12", "13", "15", "17"}) AddAIFixed(3, ai, 6);

        for (const char* ai : {"10", "21", "254", "420", "8002"}) AddAI(1, ai, 1, 20);
        AddAI(1, "22", 1, 29);
        AddAI(1, "23", 1, 19);
        for (const char* ai : {"240", "241", "250", "251", "400", "403", "7002", "8004", "8007", "8110"})
            AddAI(1, ai, 1, 30);
        for (int i = 90; i <= 99; ++i) AddAI(1, QString::number(i), 1, 30);
        AddAI(1, "242", 1, 6);
        AddAI(1, "253", 13, 17);
        AddAI(1, "255", 13, 25);
        AddAI(1, "37", 1, 8);
        for (const char* ai : {"401", "703"}) AddAI(1, ai, 3, 30);
        for (const char* ai : {"421", "423"}) AddAI(1, ai, 3, 15);
        AddAI(1, "7004", 1, 4);
        AddAI(1, "8003", 14, 30);
        AddAI(1, "8008", 8, 12);
        AddAI(1, "8020", 1, 25);
        AddAI(1, "8200", 1, 70);

        AddAI(2, "30", 1, 8);

        // Each code in these ranges is followed by a decimals digit and then six fixed characters.
        for (const auto& [from, to] : {std::pair{310, 316}, {320, 336}, {340, 357}, {360, 369}})
            for (int i = from; i <= to; ++i) AddAIFixedDec(2, QString::number(i), 6, true);

        for (const char* ai : {"390", "392"}) AddAIDec(1, ai, 1, 15, true);
        for (const char* ai : {"391", "393"}) AddAIDec(1, ai, 3, 18, true);

        // stable_sort keeps the order of insertion among equal codes. Codes() lists them sorted,
        // while Find still scans from the front.
        std::stable_sort(FItems.begin(), FItems.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
    }

    // Linear scan. nullptr for an unknown code, which the parser takes as a sign to read one more
    // character.
    const TAII* Find(const QString& ai) const
    {
        for (const auto& item : FItems)
            if (item.first == ai) return &item.second;
        return nullptr;
    }
    QStringList Codes() const
    {
        QStringList out;
        for (const auto& item : FItems) out << item.first;
        return out;
    }

private:
    void AddAIDec(int type, const QString& ai, int minLength, int maxLength, bool decimals)
    {
        FItems.push_back({ai, TAII{type, minLength, maxLength, decimals}});
    }
    void AddAI(int type, const QString& ai, int minLength, int maxLength)
    {
        AddAIDec(type, ai, minLength, maxLength, false);
    }
    void AddAIFixed(int type, const QString& ai, int length) { AddAIDec(type, ai, length, length, false); }
    void AddAIFixedDec(int type, const QString& ai, int length, bool decimals)
    {
        AddAIDec(type, ai, length, length, decimals);
    }

    std::vector<std::pair<QString, TAII>> FItems;
};

const TAIDictionary& Dictionary()
{
    static const TAIDictionary dictionary;
    return dictionary;
}

// The fields of the last parse, AI code and value; a repeated AI keeps its last value.
class TValueList {
public:
    void clear() { FItems.clear(); }
    void set(const QString& ai, const QString& value)
    {
        for (auto& item : FItems)
            if (item.first == ai) {
                item.second = value;
                return;
            }
        FItems.append({ai, value});
    }
    QString value(const QString& name) const
    {
        for (const auto& item : FItems)
            if (item.first.compare(name, Qt::CaseInsensitive) == 0) return item.second;
        return QString();
    }

private:
    QList<QPair<QString, QString>> FItems;
};

struct TScanState {
    QMutex lock;
    TValueList values;
    bool stale = true;
    QString parsed;  // the text the values come from
};

TScanState& State()
{
    static TScanState state;
    return state;
}

// A number whose last `decimals` digits are its fraction, in the settings' writing.
QString ImpliedDecimalNumber(const QString& value, int decimals)
{
    const QChar sep = formatSettings().DecimalSeparator;
    QString text;
    // With decimals 2, "001234" becomes "0012", the separator and "34". When decimals is at least
    // the length, "0" and the separator go in front.
    if (decimals <= 0) text = value;
    else if (decimals >= value.size()) text = "0" + QString(sep) + value;
    else text = value.left(value.size() - decimals) + sep + value.right(decimals);
    double number = 0;
    if (!TryStrToFloat(text, number)) throw EConvertError("'" + text + "' is not a valid floating point value");
    // Parsing and writing the number again drops leading zeros, so "0012" with "34" comes back as
    // 12.34 in FloatToStr's form.
    return FloatToStr(number);
}

QString ConvertedValue(const TAII& def, const QString& value, int decimals)
{
    switch (def.dataType) {
    case 2: return ImpliedDecimalNumber(value, decimals);
    case 3: return "20" + value.mid(0, 2) + "-" + value.mid(2, 2) + "-" + value.mid(4, 2);
    default: return value;
    }
}

// Element strings: an AI is the shortest prefix that is a known code; a fixed field ends at
// its length, a variable one at its most characters, a space or a group separator.
void ParseGs1Barcode(const QString& text, TValueList& values)
{
    values.clear();
    const TAIDictionary& dictionary = Dictionary();
    QString ai;
    qsizetype pos = 0;
    while (pos < text.size()) {
        // A group separator is skipped only between fields. Inside a variable value it ends the
        // value in the loop below.
        if (ai.isEmpty() && text.at(pos) == GroupSeparator) {
            ++pos;
            continue;
        }
        // The AI grows one character at a time until it matches. For "01…", "0" misses and "01"
        // hits. Text with no known prefix is used up and yields no fields.
        ai += text.at(pos);
        const TAII* def = dictionary.Find(ai);
        if (!def) {
            ++pos;
            continue;
        }
        int decimals = 0;
        // The character right after the AI is the decimals digit and is not part of the value.
        if (def->decimalPlaces) {
            ++pos;
            decimals = StrToInt(pos < text.size() ? QString(text.at(pos)) : QString());
        }
        ++pos;
        QString value;
        // A fixed field has min equal to max, so it stops at its length without a separator. Any
        // field also ends at the end of the text.
        while (value.size() < def->maxLength && pos < text.size()) {
            const QChar c = text.at(pos++);
            if (c == QLatin1Char(' ') || c == GroupSeparator) break;
            value += c;
        }
        // A short field, such as AI 01 with 13 digits, throws and keeps the fields already set.
        // Because stale was cleared before the parse, later lookups on the same text return those
        // fields without throwing again.
        if (value.size() < def->minLength)
            throw std::runtime_error(
                QStringLiteral("Short field for AI \"%1\": \"%2\".").arg(ai, value).toStdString());
        values.set(ai, ConvertedValue(*def, value, decimals));
        ai.clear();
    }
}

}  // namespace

void SetScannedBarcode(const QString& code)
{
    TScanState& state = State();
    QMutexLocker l(&state.lock);
    Pelmora::LastScan = code;
    state.stale = true;
}

QString GetBarcodeValue(const QString& name)
{
    // These two names skip parsing: one gives the raw text, the other always "unknown".
    if (name == QLatin1String("barcode")) return Pelmora::LastScan;
    if (name == QLatin1String("type")) return QStringLiteral("unknown");
    TScanState& state = State();
    QMutexLocker l(&state.lock);
    // A writer that went round SetScannedBarcode (a reset) still gets the fields of the new text.
    const QString scan = Pelmora::LastScan;
    if (state.stale || scan != state.parsed) {
        state.stale = false;
        state.parsed = scan;
        ParseGs1Barcode(scan, state.values);
    }
    return state.values.value(name);
}

// The codes in sorted order, from the table Dictionary() builds once.
QStringList Gs1Identifiers() { return Dictionary().Codes(); }

const TAII* FindGs1Identifier(const QString& ai) { return Dictionary().Find(ai); }
