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

// HostileValues and more for SQL text that a server runs and for lookups: a condition made
// always true, backslashes around a quote, and the wildcards of LIKE (with its escape character).
inline QList<THostileValue> HostileScriptValues()
{
    QList<THostileValue> values = HostileValues();
    values += {
        {"apostrophe", "O'Brien"},
        {"always true", "x' OR '1'='1"},
        {"backslash last", "a\\"},
        {"backslash then quote", "it\\'s"},
        {"quotes", "'\"'`"},
        {"percent alone", "%"},
        {"percent", "50%"},
        {"underscore", "A_"},
        {"escape character", "1!%"},
        {"non-BMP", QString::fromUtf8("\xf0\x9f\x91\x9f shoe")},
    };
    return values;
}

// Texts that reach SQLite wrongly when bound as UTF-16: a leading U+FEFF is read as a byte-order
// mark and dropped, a leading U+FFFE as the other byte order. With plain, empty and non-BMP texts.
inline QList<THostileValue> MarkedTexts()
{
    return {
        {"leading U+FEFF", QString(QChar(0xFEFF)) + "abc"},
        {"only U+FEFF", QString(QChar(0xFEFF))},
        {"leading U+FFFE", QString(QChar(0xFFFE)) + "b"},
        {"plain", "plain"},
        {"empty", ""},
        {"non-BMP", QString::fromUtf8("\xf0\x9f\x91\x9f shoe")},
    };
}

// The text's UTF-8 bytes in upper-case hexadecimal, as SQLite's hex() gives a stored text.
inline QString Utf8Hex(const QString& text)
{
    return QString::fromLatin1(text.toUtf8().toHex().toUpper());
}

// The value as a text literal reaches the database: values put into SQL text lose their NUL
// characters (SQLite would end the statement there).
inline QString WithoutNul(const QString& value)
{
    QString s = value;
    return s.remove(QChar(0));
}
