#include "engine/PelmoraUtilsRefs.h"

#include "engine/Messages.h"
#include "engine/PelmoraClasses.h"
#include "engine/PelmoraDatabase.h"
#include "engine/PelmoraUtilsTables.h"

#include <QHash>
#include <QRegularExpression>

#include <optional>

namespace {

// What a reference becomes: left as it is, a value, or other text (a column).
struct TRefReplacement {
    bool keep = false;
    bool value = false;
    QString text;
};

// Where a position of the author's SQL stands: in plain text, inside a text literal, a
// double-quoted or back-quoted name, or a comment.
enum class TSqlContext { Normal, Single, Double, Backtick, Line, Block };

bool isSpaceOrControl(QChar c)
{
    return c.isNull() || c.unicode() <= 32;
}

// Follows the author's SQL character by character, so that a quote inside a comment or an
// identifier is no literal's start. The direct connection's server reads a backslash inside
// quotes as an escape, "#" as a line comment and "--" as one only before a space; "/*!" is
// no comment there but text it runs.
class TSqlQuoteState {
public:
    explicit TSqlQuoteState(TSqlTarget target) : FDirect(target == TSqlTarget::DirectConnection) {}

    TSqlContext Context() const { return FState; }

    // Moves over text[i]; answers how many characters it consumed.
    int Step(const QString& text, int i)
    {
        auto at = [&](int k) { return i + k < text.size() ? text[i + k] : QChar(); };
        const QChar c = text[i];
        switch (FState) {
        case Normal:
            if (c == '\'') FState = Single;
            else if (c == '"') FState = Double;
            else if (c == '`') FState = Backtick;
            else if (c == '-' && at(1) == '-' && (!FDirect || isSpaceOrControl(at(2)))) { FState = Line; return 2; }
            else if (c == '#' && FDirect) FState = Line;
            else if (c == '/' && at(1) == '*') {
                const bool runs = FDirect && (at(2) == '!' || (at(2) == 'M' && at(3) == '!'));
                if (!runs) FState = Block;
                return 2;
            }
            break;
        case Single:
        case Double:
            if (c == '\\' && FDirect) return i + 1 < text.size() ? 2 : 1;
            if (c == (FState == Single ? '\'' : '"')) FState = Normal;  // a doubled quote leaves and enters again
            break;
        case Backtick:
            if (c == '`') FState = Normal;
            break;
        case Line:
            if (c == '\n') FState = Normal;
            break;
        case Block:
            if (c == '*' && at(1) == '/') { FState = Normal; return 2; }
            break;
        }
        return 1;
    }

private:
    using enum TSqlContext;
    bool FDirect;
    TSqlContext FState = Normal;
};

bool isNumberList(const QString& v)
{
    static const QRegularExpression re(
        QStringLiteral("^\\s*-?[0-9]+(\\.[0-9]+)?(\\s*,\\s*-?[0-9]+(\\.[0-9]+)?)*\\s*$"));
    return re.match(v).hasMatch();
}

bool isPlainName(const QString& v)
{
    if (v.isEmpty()) return false;
    for (QChar c : v)
        if (!(c.isLetter() || (c >= '0' && c <= '9') || c == '_' || c == '.')) return false;
    return true;
}

// The author's text so far ends with ORDER BY or GROUP BY: a bare name there is a column.
bool afterOrderOrGroupBy(const QString& authored)
{
    static const QRegularExpression re(QStringLiteral("(^|[^A-Za-z0-9_])(ORDER|GROUP)\\s+BY\\s*$"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re.match(authored.right(64)).hasMatch();
}

QString doubled(const QString& v, QChar quote, bool backslashes)
{
    QString s = v;
    if (backslashes) s.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    s.replace(quote, QString(2, quote));
    return s;
}

// A value in the author's SQL, by where it stands. Inside the author's quotes: the value with
// that kind of quote doubled (and on the direct connection backslashes too). Inside a comment:
// the value cannot end the comment. Bare: a number or a list of numbers as it is (negative
// numbers bracketed), a plain name right after ORDER BY or GROUP BY as it is, anything else
// as a quoted text literal. NUL characters never go in: SQLite stops reading the statement at
// one, which would drop whatever the author wrote after it.
QString sqlValue(const QString& raw, TSqlContext where, TSqlTarget target, bool afterOrderBy)
{
    const bool direct = target == TSqlTarget::DirectConnection;
    QString value = raw;
    value.remove(QChar(0));
    switch (where) {
    case TSqlContext::Single:
        return SqlQuotedText(value, target);
    case TSqlContext::Double:
        return doubled(value, '"', direct);
    case TSqlContext::Backtick:
        return doubled(value, '`', false);
    case TSqlContext::Line:
        return value.replace('\r', ' ').replace('\n', ' ');
    case TSqlContext::Block: {
        // nor with the author's "*" or "/" beside it
        value.replace(QStringLiteral("*/"), QStringLiteral("* /"));
        if (value.startsWith('/')) value.prepend(' ');
        if (value.endsWith('*')) value.append(' ');
        return value;
    }
    case TSqlContext::Normal:
        break;
    }
    if (isNumberList(value)) {
        // bracketed, so that a minus before it cannot form "--"
        static const QRegularExpression negative(QStringLiteral("(-[0-9.]+)"));
        return value.replace(negative, QStringLiteral("(\\1)"));
    }
    if (afterOrderBy && isPlainName(value)) return value;
    return "'" + doubled(value, '\'', direct) + "'";
}

QString senderName(IAction* sender)
{
    return sender ? sender->GetName() : QString();
}

// How values go into the text: as they are (filters), or by the rules of sqlValue for a
// database; joinPlus turns " ++ " in the author's text into SQLite's " || " (never inside a value).
struct TExpandRules {
    std::optional<TSqlTarget> sql;
    bool joinPlus = false;
};

// One pass over the text: a reference is a "[" up to the first "]" after it. Each distinct
// reference is looked up once, in the order of first appearance; inserted texts are never
// scanned again.
template <class Lookup>
QString expand(const QString& text, Lookup lookup, const TExpandRules& rules)
{
    const TSqlTarget* sql = rules.sql ? &*rules.sql : nullptr;
    QHash<QString, TRefReplacement> done;
    QString out;
    out.reserve(text.size());
    QString authored;  // the author's text so far, each reference as one placeholder
    QString pending;   // the author's text since the last reference
    auto flush = [&] {
        if (rules.joinPlus) pending.replace(QStringLiteral(" ++ "), QStringLiteral(" || "));
        out += pending;
        pending.clear();
    };
    TSqlQuoteState quotes(sql ? *sql : TSqlTarget::LocalDatabase);
    int i = 0;
    while (i < text.size()) {
        if (text[i] == '[') {
            const int close = text.indexOf(']', i + 1);
            if (close >= 0) {
                const QString ref = text.mid(i, close - i + 1);
                auto it = done.constFind(ref);
                if (it == done.constEnd()) it = done.insert(ref, lookup(ref.mid(1, ref.size() - 2)));
                flush();
                if (it->keep) out += ref;
                else if (it->value && sql)
                    out += sqlValue(it->text, quotes.Context(), *sql, afterOrderOrGroupBy(authored));
                else out += it->text;
                authored += QChar(1);
                i = close + 1;
                continue;
            }
        }
        const int n = quotes.Step(text, i);
        pending += QStringView(text).mid(i, n);
        authored += QStringView(text).mid(i, n);
        i += n;
    }
    flush();
    return out;
}

}  // namespace

QString ExpandSqlRefs(const QString& text, IAction* sender, TAppPanel* panel, const TPelFieldList& fields,
                      TSqlTarget target)
{
    return expand(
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
        TExpandRules{target, true});
}

QString SqlQuotedText(const QString& value, TSqlTarget target)
{
    QString s = value;
    s.remove(QChar(0));
    return doubled(s, '\'', target == TSqlTarget::DirectConnection);
}

QString LikeStartPattern(const QString& typed)
{
    QString pattern;
    pattern.reserve(typed.size() + 1);
    for (QChar c : typed) {
        if (c == u'!' || c == u'%' || c == u'_') pattern += u'!';
        pattern += c;
    }
    return pattern + u'%';
}

namespace {

// [@name] and [?name] as filter texts write them, [name] as a value.
QString expandFilterForms(const QString& text, IAction* sender, TAppPanel* panel, const TPelFieldList& fields,
                          const TExpandRules& rules)
{
    return expand(
        text,
        [&](const QString& name) {
            TRefReplacement r;
            QString field;
            if (name.startsWith('@')) field = name.mid(1);
            else if (name.startsWith('?')) field = panel->GetActionValueEx(name.mid(1), sender);
            else {
                r.value = true;
                r.text = panel->GetActionValueEx(name, sender);
                return r;
            }
            const int idx = FieldIndexByName(field, fields);
            if (idx < 0) throw EEngineError("Can not find column " + field);
            r.text = "[" + fields[idx]->DisplayName + "]";
            return r;
        },
        rules);
}

}  // namespace

QString ExpandFieldRefs(const QString& text, IAction* sender, TAppPanel* panel, const TPelFieldList& fields)
{
    return expandFilterForms(text, sender, panel, fields, TExpandRules{});
}

QString ExpandServerSqlRefs(const QString& text, IAction* sender, TAppPanel* panel, const TPelFieldList& fields)
{
    return expandFilterForms(text, sender, panel, fields, TExpandRules{TSqlTarget::DirectConnection, false});
}
