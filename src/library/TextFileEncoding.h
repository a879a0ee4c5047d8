#pragma once

// The one rule for text files that come from outside (imports, the app's table files,
// simulator lists, keyboard layouts, label templates): a UTF-16 or UTF-32 byte-order mark
// names its encoding; bytes that are valid UTF-8 (with or without its mark) are UTF-8; any
// other bytes are Windows-1252, the code page such files were written in. Every byte decodes
// to a character, so nothing invalid is ever handed on. No state; any thread.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringConverter>
#include <QStringView>
#include <optional>

class TTextFileEncoding {
public:
    // UTF-8 without a mark.
    TTextFileEncoding() = default;
    // The encoding of a file's bytes by the rule above (an empty file is UTF-8).
    static TTextFileEncoding Of(QByteArrayView bytes);
    static TTextFileEncoding Utf8() { return TTextFileEncoding(QStringConverter::Utf8, false); }
    static TTextFileEncoding Windows1252() { return TTextFileEncoding(std::nullopt, false); }

    bool IsWindows1252() const { return !FEncoding; }
    bool IsUtf8() const { return FEncoding == QStringConverter::Utf8; }
    // The file starts with a byte-order mark (a Windows-1252 file may carry UTF-8's).
    bool HasMark() const { return FMark; }
    // The mark's bytes, empty without one.
    QByteArray Mark() const;

    // The file's bytes as text, its mark dropped.
    QString Decode(QByteArrayView bytes) const;
    // Text in this encoding, without a mark. A character Windows-1252 cannot hold becomes "?".
    QByteArray Encode(QStringView text) const;

    bool operator==(const TTextFileEncoding& other) const = default;

private:
    TTextFileEncoding(std::optional<QStringConverter::Encoding> encoding, bool mark)
        : FEncoding(encoding), FMark(mark)
    {
    }
    std::optional<QStringConverter::Encoding> FEncoding = QStringConverter::Utf8;  // none: Windows-1252
    bool FMark = false;
};

// The text of a file's bytes (TTextFileEncoding::Of, the mark dropped).
QString DecodeTextFile(QByteArrayView bytes);

// A file's bytes as valid UTF-8: bytes that are valid UTF-8 come back as they are (a UTF-8
// mark kept); other encodings are converted by the rule above.
QByteArray TextFileToUtf8(QByteArray bytes);

// Windows-1252 both ways, without a conversion library. The five bytes the code page leaves
// undefined stand for the control characters of the same number, so every byte comes back.
QString FromWindows1252(QByteArrayView bytes);
QByteArray ToWindows1252(QStringView text);
