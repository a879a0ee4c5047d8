#pragma once

// Builds app definition texts for tests: sections in the order they are first used, object
// lines of "|"-separated items with property items written as P(1, "x") -> "$0001x".
//
//   AppBuilder app;
//   app.appLine("Timeout=30")
//      .screen("Main")
//      .action("A", "Scripted", {P(2, "1")})
//      .trigger("T", "ScriptedTrigger");
//   panel.InitFromText("", app.text(), false);

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// A property item: "$" + the code in four digits + the value.
QString P(int code, const QString& value = QString());

class AppBuilder {
public:
    // Any line of any section.
    AppBuilder& line(const QString& section, const QString& text);
    // A section that is present even with no line.
    AppBuilder& section(const QString& section);
    AppBuilder& appLine(const QString& text) { return line("app", text); }
    // "Action" section object lines.
    AppBuilder& action(const QString& name, const QString& kind, const QStringList& items = {});
    AppBuilder& screen(const QString& name, const QStringList& items = {});
    AppBuilder& trigger(const QString& name, const QString& kind, const QStringList& items = {});
    AppBuilder& variable(const QString& name, const QString& value) { return line("variables", name + "=" + value); }
    AppBuilder& globalVariable(const QString& name, const QString& value)
    {
        return line("globalvariables", name + "=" + value);
    }

    // The definition text, lines separated by CR LF.
    QString text() const;

private:
    QList<QPair<QString, QStringList>> FSections;
    QStringList& lines(const QString& section);
};
