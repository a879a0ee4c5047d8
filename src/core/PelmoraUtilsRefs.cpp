#include "core/PelmoraUtilsRefs.h"

#include "core/Messages.h"
#include "core/PelmoraClasses.h"

#include <QHash>
#include <QRegularExpression>

namespace {

// What a reference becomes: left as it is, a value, or other text (a column).
struct TRefReplacement {
    bool keep = false;
    bool value = false;
    QString text;
};

QString sqlValue(const QString& value, bool inQuotes);

// Where a position of the author's SQL stands: inside a text literal or not. Double-quoted
// identifiers and comments are followed too, so that a quote inside them is no literal's start.
class TSqlQuoteState {
public:
    bool InTextLiteral() const { return FState == Single; }

    // Moves over text[i]; answers how many characters it consumed.
    int Step(const QString& text, int i)
    {
        const QChar c = text[i];
        const QChar next = i + 1 < text.size() ? text[i + 1] : QChar();
        switch (FState) {
        case Normal:
            if (c == '\'') FState = Single;
            else if (c == '"') FState = Double;
            else if (c == '-' && next == '-') { FState = Line; return 2; }
            else if (c == '/' && next == '*') { FState = Block; return 2; }
            break;
        case Single:
            if (c == '\'') FState = Normal;  // a doubled quote leaves and enters again
            break;
        case Double:
            if (c == '"') FState = Normal;
            break;
        case Line:
            if (c == '\n') FState = Normal;
            break;
        case Block:
            if (c == '*' && next == '/') { FState = Normal; return 2; }
            break;
        }
        return 1;
    }

private:
    enum { Normal, Single, Double, Line, Block } FState = Normal;
};

// One pass over the text: a reference is a "[" up to the first "]" after it. Each distinct
// reference is looked up once, in the order of first appearance; inserted texts are never
// scanned again.
template <class Lookup>
QString expand(const QString& text, Lookup lookup, bool sqlValues)
{
    QHash<QString, TRefReplacement> done;
    QString out;
    out.reserve(text.size());
    TSqlQuoteState quotes;
    int i = 0;
    while (i < text.size()) {
        if (text[i] == '[') {
            const int close = text.indexOf(']', i + 1);
            if (close >= 0) {
                const QString ref = text.mid(i, close - i + 1);
                auto it = done.constFind(ref);
                if (it == done.constEnd()) it = done.insert(ref, lookup(ref.mid(1, ref.size() - 2)));
                if (it->keep) out += ref;
                else if (it->value && sqlValues) out += sqlValue(it->text, quotes.InTextLiteral());
                else out += it->text;
                i = close + 1;
                continue;
            }
        }
        const int n = quotes.Step(text, i);
        out += QStringView(text).mid(i, n);
        i += n;
    }
    return out;
}

bool isNumber(const QString& v)
{
    static const QRegularExpression re("^-?[0-9]+(\\.[0-9]+)?$");
    return re.match(v).hasMatch();
}

bool isPlainName(const QString& v)
{
    if (v.isEmpty()) return false;
    for (QChar c : v)
        if (!(c.isLetter() || (c >= '0' && c <= '9') || c == '_' || c == '.')) return false;
    return true;
}

QString doubledQuotes(const QString& v)
{
    QString s = v;
    s.replace("'", "''");
    return s;
}

// Inside quotes: the value with its quotes doubled. Bare: numbers and plain names as they are
// (negative numbers bracketed), anything else as a quoted text literal.
QString sqlValue(const QString& value, bool inQuotes)
{
    if (inQuotes) return doubledQuotes(value);
    if (isNumber(value)) return value.startsWith('-') ? "(" + value + ")" : value;
    if (isPlainName(value)) return value;
    return "'" + doubledQuotes(value) + "'";
}

QString senderName(IAction* sender)
{
    return sender ? sender->GetName() : QString();
}

}  // namespace

int FieldIndexByName(const TPelFieldList& fields, const QString& name)
{
    for (size_t i = 0; i < fields.size(); ++i)
        if (fields[i]->LocalName == name) return static_cast<int>(i);
    for (size_t i = 0; i < fields.size(); ++i)
        if (fields[i]->DisplayName == name) return static_cast<int>(i);
    return -1;
}

QString ExpandSqlRefs(const QString& text, IAction* sender, TAppPanel* panel, const TPelFieldList& fields)
{
    QString result = expand(
        text,
        [&](const QString& name) {
            TRefReplacement r;
            if (!name.startsWith('@')) {
                r.value = true;
                r.text = panel->GetActionValueEx(name, sender);
                return r;
            }
            const QString field = name.mid(1);
            const int idx = FieldIndexByName(fields, field);
            if (idx >= 0) r.text = fields[idx]->LocalName;
            else if (field == "ItemNom" || field == "Row Number") r.text = "ItemNom";
            else {
                ReportError("Error in action " + senderName(sender), "Can not find column " + field);
                r.keep = true;
            }
            return r;
        },
        true);
    result.replace(" ++ ", " || ");
    return result;
}

QString ExpandFieldRefs(const QString& text, IAction* sender, TAppPanel* panel, const TPelFieldList& fields)
{
    return expand(
        text,
        [&](const QString& name) {
            TRefReplacement r;
            QString field;
            if (name.startsWith('@')) field = name.mid(1);
            else if (name.startsWith('?')) field = panel->GetActionValueEx(name.mid(1), sender);
            else {
                r.text = panel->GetActionValueEx(name, sender);
                return r;
            }
            const int idx = FieldIndexByName(fields, field);
            if (idx < 0) throw EEngineError("Can not find column " + field);
            r.text = "[" + fields[idx]->DisplayName + "]";
            return r;
        },
        false);
}
