/*
 * Builds a Motion-JPEG AVI file in memory and writes it out in one go. Each frame is encoded as a
 * JPEG at quality 90, and the largest encoded size feeds the buffer and data-rate fields of the
 * main and stream headers. The header list, a movie list of "00dc" chunks and an "idx1" index are
 * then joined under one RIFF header. Chunk pads odd data to an even length, List wraps a four-byte
 * type and its content in a LIST chunk, and U32 and U16 append little-endian fields.
 */
#include "MjpegAvi.h"

#include <QBuffer>
#include <QFile>
#include <QtEndian>

namespace {

// Appends v as four little-endian bytes, the byte order of every RIFF field; U16 below does the
// same with two bytes.
void U32(QByteArray& out, quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}
void U16(QByteArray& out, quint16 v)
{
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}
// A chunk: its code, its size, its data and a pad byte to an even length.
QByteArray Chunk(const char* code, const QByteArray& data)
{
    QByteArray out(code, 4);
    U32(out, quint32(data.size()));
    out += data;
    // Chunks must start at even offsets, but the pad byte is not counted in the size written
    // above: a 5-byte JPEG gives size 5 and 14 bytes in all (4 code, 4 size, 5 data, 1 pad).
    if (data.size() % 2) out += '\0';
    return out;
}
QByteArray List(const char* type, const QByteArray& content) { return Chunk("LIST", QByteArray(type, 4) + content); }

// Both flags have the value 0x10 in the AVI format: one goes in the main header flags, the other
// in each index entry.
constexpr quint32 AvifHasIndex = 0x10;
constexpr quint32 AviifKeyframe = 0x10;

}  // namespace

bool WriteMjpegAvi(const QString& path, const QList<QImage>& frames, int framesPerSecond)
{
    // Nothing is written without frames or with a rate of zero or less; the rate is a divisor in
    // the main header below.
    if (frames.isEmpty() || framesPerSecond <= 0) return false;
    const QSize size = frames.first().size();
    QList<QByteArray> jpegs;
    quint32 largest = 0;
    for (const QImage& frame : frames) {
        if (frame.size() != size) return false;
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        // Converting to RGB32 gives the JPEG writer one pixel format whatever the source; a failed
        // encode returns before the file is opened.
        if (!frame.convertToFormat(QImage::Format_RGB32).save(&buffer, "JPG", 90)) return false;
        largest = qMax(largest, quint32(jpeg.size()));
        jpegs << jpeg;
    }
    const quint32 width = quint32(size.width());
    const quint32 height = quint32(size.height());
    const quint32 count = quint32(jpegs.size());

    QByteArray avih;
    // At 10 frames a second this is 100000 microseconds per frame, and the maximum byte rate is
    // the largest JPEG times 10.
    U32(avih, 1000000u / quint32(framesPerSecond));  // microseconds per frame
    U32(avih, largest * quint32(framesPerSecond));   // max bytes per second
    U32(avih, 0);                                   // padding granularity
    U32(avih, AvifHasIndex);
    U32(avih, count);
    U32(avih, 0);  // initial frames
    U32(avih, 1);  // streams
    U32(avih, largest);
    U32(avih, width);
    U32(avih, height);
    for (int i = 0; i < 4; ++i) U32(avih, 0);

    QByteArray strh("vidsMJPG", 8);
    U32(strh, 0);  // flags
    U16(strh, 0);  // priority
    U16(strh, 0);  // language
    U32(strh, 0);  // initial frames
    U32(strh, 1);  // scale
    U32(strh, quint32(framesPerSecond));  // rate: rate / scale frames per second
    U32(strh, 0);  // start
    U32(strh, count);
    U32(strh, largest);
    U32(strh, 0xFFFFFFFFu);  // quality: default
    U32(strh, 0);            // sample size: varies
    U16(strh, 0);
    U16(strh, 0);
    U16(strh, quint16(width));
    U16(strh, quint16(height));

    QByteArray strf;  // BITMAPINFOHEADER
    U32(strf, 40);
    U32(strf, width);
    U32(strf, height);
    U16(strf, 1);   // planes
    U16(strf, 24);  // bits per pixel
    strf += QByteArray("MJPG", 4);
    U32(strf, width * height * 3);
    for (int i = 0; i < 4; ++i) U32(strf, 0);

    const QByteArray hdrl =
        List("hdrl", Chunk("avih", avih) + List("strl", Chunk("strh", strh) + Chunk("strf", strf)));

    QByteArray movi("movi", 4);
    QByteArray idx1;
    for (const QByteArray& jpeg : jpegs) {
        idx1 += QByteArray("00dc", 4);
        U32(idx1, AviifKeyframe);
        // Offsets count from the "movi" code, which movi already holds, so the first entry is 4
        // and the next is 4 + 8 + the first chunk's padded size.
        U32(idx1, quint32(movi.size()));  // from the "movi" code
        U32(idx1, quint32(jpeg.size()));
        movi += Chunk("00dc", jpeg);
    }
    const QByteArray body = QByteArray("AVI ", 4) + hdrl + Chunk("LIST", movi) + Chunk("idx1", idx1);

    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    QByteArray riff("RIFF", 4);
    U32(riff, quint32(body.size()));
    // The RIFF size covers everything after its own size field, "AVI " included; the result is
    // true only when every byte was written.
    return file.write(riff + body) == riff.size() + body.size();
}
