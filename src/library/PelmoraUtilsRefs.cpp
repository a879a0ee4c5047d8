#include "library/PelmoraUtilsRefs.h"

#include "window/Messages.h"
#include "engine/PelmoraClasses.h"
#include "engine/PelmoraDatabase.h"
#include "library/PelmoraUtilsTables.h"

#include <QHash>
#include <QRegularExpression>

namespace {

// What a reference becomes: left as it is, a value, or other text (a column).
struct TRefReplacement {
    bool keep = false;
    bool value = false;
    QString text;
};

// Where a position of the author's SQL stands: in plain text, inside a text literal, a
// double-quoted identifier or a comment.
enum class TSqlContext { Normal, Single, Double, Line, Block };

QString sqlValue(const QString& value, TSqlContext where);

// Follows the author's SQL character by character, so that a quote inside a comment or an
// identifier is no literal's start.
class TSqlQuoteState {
public:
    TSqlContext Context() const { return FState; }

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
    using enum TSqlContext;
    TSqlContext FState = Normal;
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
                else if (it->value && sqlValues) out += sqlValue(it->text, quotes.Context());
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

QString doubled(const QString& v, QChar quote)
{
    QString s = v;
    s.replace(quote, QString(2, quote));
    return s;
}

// Inside the author's quotes: the value with that kind of quote doubled. Inside a comment: the
// value cannot end the comment. Bare: numbers and plain names as they are (negative numbers
// bracketed), anything else as a quoted text literal.
QString sqlValue(const QString& value, TSqlContext where)
{
    switch (where) {
    case TSqlContext::Single:
        return doubled(value, '\'');
    case TSqlContext::Double:
        return doubled(value, '"');
    case TSqlContext::Line: {
        QString s = value;
        s.replace('\r', ' ').replace('\n', ' ');
        return s;
    }
    case TSqlContext::Block: {
        // nor with the author's "*" or "/" beside it
        QString s = QString(value).replace("*/", "* /");
        if (s.startsWith('/')) s.prepend(' ');
        if (s.endsWith('*')) s.append(' ');
        return s;
    }
    case TSqlContext::Normal:
        break;
    }
    if (isNumber(value)) return value.startsWith('-') ? "(" + value + ")" : value;
    if (isPlainName(value)) return value;
    return SqlTextLiteral(value);
}

QString senderName(IAction* sender)
{
    return sender ? sender->GetName() : QString();
}

}  // namespace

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
            const int idx = FieldIndexByName(field, fields);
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
            const int idx = FieldIndexByName(field, fields);
            if (idx < 0) throw EEngineError("Can not find column " + field);
            r.text = "[" + fields[idx]->DisplayName + "]";
            return r;
        },
        false);
}
