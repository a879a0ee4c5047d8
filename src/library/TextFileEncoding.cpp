#include "library/TextFileEncoding.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace {

const QByteArray Utf8Mark("\xEF\xBB\xBF");

// Bytes 0x80 to 0x9F; every other byte is the Latin-1 character of its number. The five the
// code page leaves undefined keep their own number.
const char16_t Windows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

char windows1252Byte(char32_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return char(c);
    for (int i = 0; i < 32; ++i)
        if (Windows1252High[i] == c) return char(0x80 + i);
    return '?';
}

}  // namespace

QString FromWindows1252(QByteArrayView bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    QChar* out = text.data();
    for (const char b : bytes) {
        const auto u = static_cast<unsigned char>(b);
        *out++ = QChar(u >= 0x80 && u < 0xA0 ? Windows1252High[u - 0x80] : char16_t(u));
    }
    return text;
}

QByteArray ToWindows1252(QStringView text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A character outside the basic plane is one "?", not two.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ++i;
        bytes.append(windows1252Byte(text[i].unicode()));
    }
    return bytes;
}

TTextFileEncoding TTextFileEncoding::Of(QByteArrayView bytes)
{
    const auto marked = QStringConverter::encodingForData(bytes);
    if (marked && *marked != QStringConverter::Utf8) return TTextFileEncoding(*marked, true);
    const bool mark = bytes.startsWith(Utf8Mark);
    if (bytes.isValidUtf8()) return TTextFileEncoding(QStringConverter::Utf8, mark);
    // A UTF-8 mark before bytes that are not UTF-8 is still a mark, not three letters.
    return TTextFileEncoding(std::nullopt, mark);
}

QByteArray TTextFileEncoding::Mark() const
{
    if (!FMark) return {};
    if (!FEncoding) return Utf8Mark;
    switch (*FEncoding) {
    case QStringConverter::Utf16LE: return QByteArray("\xFF\xFE", 2);
    case QStringConverter::Utf16BE: return QByteArray("\xFE\xFF", 2);
    case QStringConverter::Utf32LE: return QByteArray("\xFF\xFE\x00\x00", 4);
    case QStringConverter::Utf32BE: return QByteArray("\x00\x00\xFE\xFF", 4);
    default: return Utf8Mark;
    }
}

QString TTextFileEncoding::Decode(QByteArrayView bytes) const
{
    const QByteArray mark = Mark();
    if (!mark.isEmpty() && bytes.startsWith(mark)) bytes = bytes.sliced(mark.size());
    if (!FEncoding) return FromWindows1252(bytes);
    // The mark is gone already: a second one is a character of the text.
    QStringDecoder decode(*FEncoding, QStringDecoder::Flag::ConvertInitialBom);
    return decode(bytes);
}

QByteArray TTextFileEncoding::Encode(QStringView text) const
{
    if (!FEncoding) return ToWindows1252(text);
    QStringEncoder encode(*FEncoding, QStringEncoder::Flag::ConvertInitialBom);
    return encode(text);
}

QString DecodeTextFile(QByteArrayView bytes)
{
    return TTextFileEncoding::Of(bytes).Decode(bytes);
}

QByteArray TextFileToUtf8(QByteArray bytes)
{
    const TTextFileEncoding encoding = TTextFileEncoding::Of(bytes);
    if (encoding.IsUtf8()) return bytes;
    return encoding.Decode(bytes).toUtf8();
}
