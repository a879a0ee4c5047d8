/*
 * Splits a typed access code from an optional server after '#'. Also keeps a text file of recent
 * codes, one "code=server" line each, newest first. Each change rereads the whole file and writes
 * it back through QSaveFile, which replaces the file only on commit.
 */
#include "window/Login.h"

#include "library/AppServer.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>

QString ExampleAccessCode() { return QStringLiteral(PELMORA_EXAMPLE_KEY); }

TAccessCodeInput TAccessCodeInput::parse(const QString& typed)
{
    TAccessCodeInput r{typed, std::nullopt};
    const int hash = typed.indexOf('#');
    // With no '#', or with '#' first, the whole text stays the code with no server. "abc#2" gives
    // code "abc" and built-in server 2; "abc#host" gives server "host".
    if (hash < 1) return r;
    const QString choice = typed.mid(hash + 1);
    r.code = typed.left(hash);
    if (choice == "1" || choice == "2" || choice == "3") r.server = BuiltInAppServer(choice.toInt());
    else r.server = choice;
    return r;
}

TRecentCodes::TRecentCodes(QString fileName) : FFileName(std::move(fileName)) {}

bool TRecentCodes::exists() const { return QFileInfo::exists(FFileName); }

QList<QPair<QString, QString>> TRecentCodes::entries() const { return load(); }

QList<QPair<QString, QString>> TRecentCodes::load() const
{
    QList<QPair<QString, QString>> lines;
    QFile f(FFileName);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return lines;
    QTextStream in(&f);
    while (!in.atEnd()) {
        const QString line = in.readLine();
        // A line without '=' counts as a code with an empty server.
        if (line.trimmed().isEmpty()) continue;
        const int eq = line.indexOf('=');
        if (eq < 0) lines.append({line, QString()});
        else lines.append({line.left(eq), line.mid(eq + 1)});
    }
    return lines;
}

bool TRecentCodes::save(const QList<QPair<QString, QString>>& lines) const
{
    QSaveFile f(FFileName);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Text)) return false;
    QTextStream out(&f);
    for (const auto& l : lines) out << l.first << '=' << l.second << '\n';
    out.flush();
    return f.commit();
}

bool TRecentCodes::remember(const QString& code, const QString& server)
{
    auto lines = load();
    // Dropping any earlier line for the code keeps each code once, moved to the top.
    lines.removeIf([&](const auto& l) { return l.first == code; });
    lines.prepend({code, server});
    return save(lines);
}

bool TRecentCodes::remove(const QString& code)
{
    auto lines = load();
    lines.removeIf([&](const auto& l) { return l.first == code; });
    return save(lines);
}
