/*
 * Builds app definition texts section by section. Sections are kept in a list of name/lines pairs
 * in the order they are first used. Object lines join name, kind and items with "|". text() writes
 * every section as a "begin" line, its lines, and an "end" line, all joined by CR LF.
 */
#include "support/AppBuilder.h"

QString P(int code, const QString& value)
{
    // The code is written in at least four digits with zero fill: P(7, "x") gives "$0007x".
    // QString::arg does not cut longer codes.
    return QStringLiteral("$%1").arg(code, 4, 10, QLatin1Char('0')) + value;
}

QStringList& AppBuilder::lines(const QString& section)
{
    // A linear search by exact name. The returned reference points into FSections and is used at
    // once, before another append can move it.
    for (auto& s : FSections)
        if (s.first == section) return s.second;
    // A new section goes to the end, which keeps the first-use order.
    FSections.append({section, {}});
    return FSections.last().second;
}

AppBuilder& AppBuilder::line(const QString& section, const QString& text)
{
    lines(section).append(text);
    return *this;
}

AppBuilder& AppBuilder::section(const QString& section)
{
    // The call is made only for its side effect: an empty section still produces its begin and end
    // lines.
    lines(section);
    return *this;
}

AppBuilder& AppBuilder::action(const QString& name, const QString& kind, const QStringList& items)
{
    // action("A", "Scripted", {P(2, "1")}) adds the line "A|Scripted|$00021" to "Action".
    return line("Action", (QStringList{name, kind} + items).join('|'));
}

AppBuilder& AppBuilder::screen(const QString& name, const QStringList& items)
{
    return action(name, "Newscreen", items);
}

AppBuilder& AppBuilder::trigger(const QString& name, const QString& kind, const QStringList& items)
{
    return line("triggers", (QStringList{name, kind} + items).join('|'));
}

QString AppBuilder::text() const
{
    QStringList out;
    for (const auto& s : FSections) {
        // A section "app" holding "Timeout=30" becomes "app begin", "Timeout=30", "app end". There
        // is no CR LF after the last line.
        out << s.first + " begin";
        out << s.second;
        out << s.first + " end";
    }
    return out.join("\r\n");
}
