#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <optional>

// The example access code typed by the example-account link (a build setting).
QString ExampleAccessCode();

// An access code as typed: "code#2" picks built-in server 2, "code#http://host:8080" names a
// server; a "#" in the first position is part of the code.
struct TAccessCodeInput {
    QString code;
    std::optional<QString> server;

    static TAccessCodeInput parse(const QString& typed);
};

// "logins.ini": lines of code "=" server, the most recently used first, one line per code.
class TRecentCodes {
public:
    explicit TRecentCodes(QString fileName);

    bool exists() const;
    QList<QPair<QString, QString>> entries() const;  // (code, server)
    // Moves (or adds) the code to the top with its server and saves.
    bool remember(const QString& code, const QString& server);
    // Removes the code's line and saves.
    bool remove(const QString& code);

private:
    QList<QPair<QString, QString>> load() const;
    bool save(const QList<QPair<QString, QString>>& lines) const;
    QString FFileName;
};
