/*
 * Tests the reading and writing of text files. Bytes that are valid UTF-8 are read as UTF-8; other
 * bytes are read as Windows-1252; a leading byte-order mark is reported apart from the text. Each
 * case checks that the detected encoding's mark plus its encoding of the decoded text gives back
 * the input bytes. It also checks that the UTF-8 stored by imports is valid. A second test checks
 * how characters outside Windows-1252 are written.
 */
#include "library/TextFileEncoding.h"
#include "support/PelmoraTest.h"

#include <QStringEncoder>

class TextFileEncodingTest : public PelmoraTest {};

// Each file is read by the one rule, and its text written back in its encoding gives the same
// bytes, every byte of Windows-1252 included.
TEST_F(TextFileEncodingTest, FilesAreUtf8WhenValidElseWindows1252AndWriteBackUnchanged)
{
    QByteArray everyByte;
    for (int b = 0; b < 256; ++b) everyByte.append(char(b));
    // WriteBom makes the encoder put the little-endian mark FF FE before the text, so this case
    // has a mark to detect.
    QStringEncoder utf16(QStringConverter::Utf16LE, QStringEncoder::Flag::WriteBom);
    const QByteArray utf16Bytes = utf16(QStringLiteral("K\u00e4se \u20ac"));
    struct Case {
        const char* what;
        QByteArray bytes;
        QString text;
        bool windows1252;
        QByteArray mark;
    };
    const Case cases[] = {
        {"empty", "", "", false, ""},
        {"ASCII", "a;1\r\n", "a;1\r\n", false, ""},
        {"UTF-8", "Caf\xC3\xA9 \xE2\x82\xAC", "Caf\u00e9 \u20ac", false, ""},
        {"UTF-8 with mark", "\xEF\xBB\xBF" "Caf\xC3\xA9", "Caf\u00e9", false, "\xEF\xBB\xBF"},
        {"UTF-8 with a second mark", "\xEF\xBB\xBF\xEF\xBB\xBFx", QStringLiteral("\uFEFFx"), false, "\xEF\xBB\xBF"},
        {"Windows-1252", "Caf\xE9 \x80 \x9C\x9F", "Caf\u00e9 \u20ac \u0153\u0178", true, ""},
        {"Windows-1252 after a UTF-8 mark", "\xEF\xBB\xBF" "Caf\xE9", "Caf\u00e9", true, "\xEF\xBB\xBF"},
        {"a broken UTF-8 pair", "\xC3\x28", "\u00c3(", true, ""},
        {"bytes 1252 leaves undefined", "\x81\x8D\x8F\x90\x9D", "\u0081\u008d\u008f\u0090\u009d", true, ""},
        {"UTF-16 with mark", utf16Bytes, "K\u00e4se \u20ac", false, "\xFF\xFE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TTextFileEncoding encoding = TTextFileEncoding::Of(c.bytes);
        EXPECT_EQ(encoding.IsWindows1252(), c.windows1252);
        EXPECT_EQ(encoding.Mark(), c.mark);
        EXPECT_EQ(encoding.Decode(c.bytes), c.text);
        EXPECT_EQ(DecodeTextFile(c.bytes), c.text);
        EXPECT_EQ(encoding.Mark() + encoding.Encode(c.text), c.bytes);
        // What imports store: valid UTF-8 every time, the file's own bytes when they are UTF-8.
        const QByteArray utf8 = TextFileToUtf8(c.bytes);
        EXPECT_TRUE(utf8.isValidUtf8());
        // Only files already in UTF-8 are stored byte for byte. Windows-1252 and UTF-16 input is
        // converted.
        if (!c.windows1252 && c.mark != "\xFF\xFE") {
            EXPECT_EQ(utf8, c.bytes);
        }
    }
    const QString all = FromWindows1252(everyByte);
    EXPECT_EQ(all.size(), 256);
    // Every one of the 256 bytes maps to a real character, none to the replacement character, so
    // the reverse conversion gives all bytes back.
    EXPECT_FALSE(all.contains(QChar(0xFFFD)));
    EXPECT_EQ(ToWindows1252(all), everyByte);
}

TEST_F(TextFileEncodingTest, WhatWindows1252CannotHoldBecomesAQuestionMark)
{
    const TTextFileEncoding codePage = TTextFileEncoding::Windows1252();
    EXPECT_EQ(codePage.Encode(u"\u00e9\u20ac\u0153"), "\xE9\x80\x9C");
    // One "?" per character, also for one outside the basic plane.
    EXPECT_EQ(codePage.Encode(u"a\u6f22\u5b57b\U0001F600c\u0100"), "a??b?c?");
    // UTF-8 encodes these two characters as three bytes each.
    EXPECT_EQ(TTextFileEncoding::Utf8().Encode(u"\u6f22\u20ac"), "\xE6\xBC\xA2\xE2\x82\xAC");
}
