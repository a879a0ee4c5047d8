#pragma once

// Values that break SQL text built by hand: every road to a database (local SQLite, the
// direct MariaDB connection, the data server's text) must store, find and compare them as
// the values they are.

#include <QChar>
#include <QList>
#include <QString>

struct THostileValue {
    const char* label;
    QString text;
};

inline QList<THostileValue> HostileValues()
{
    return {
        {"quote", "O'Neil"},
        {"double quote", "say \"hi\""},
        {"backslash before a quote", "\\' OR 1=1 -- "},
        {"trailing backslash", "ends in \\"},
        {"NUL", QString("a") + QChar(0) + "b"},
        {"line comment", "x' -- y"},
        {"block comment", "x /* y"},
        {"statement end", "x'; DROP TABLE Products; --"},
        {"non-Latin", QString::fromUtf8("\xc3\x86r\xc3\xb8sk\xc3\xb8" "bing \xce\xa9\xce\xbc\xce\xad\xce\xb3\xce\xb1 \xe6\x9d\xb1\xe4\xba\xac")},
        {"line break at the end", "Other\n"},
        {"very long", QString(3000, QLatin1Char('L')) + "'"},
    };
}

// The value as a text literal reaches the database: values put into SQL text lose their NUL
// characters (SQLite would end the statement there).
inline QString WithoutNul(const QString& value)
{
    QString s = value;
    return s.remove(QChar(0));
}
