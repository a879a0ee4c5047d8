#pragma once

// A text file written line by line, all or nothing. Overwriting writes beside the target and
// puts the new file in its place only when whole: an export that fails, runs out of disk or is
// killed half-way leaves the old file exactly as it was. Appending writes in place at the end
// of the file, so one row costs what it adds. An append that fails (or is given up) removes
// only its own bytes, keeping what another program appended meanwhile: none when none of them
// went out; all of them, by cutting the file back to where they began, when they are its last
// bytes in one run; none when another program wrote after or between them, and the error says
// so and how many of them remain. A process killed half-way leaves the old bytes followed by
// part of the new lines. A FIFO, pipe or device is written as a stream on either road: what went
// out has reached its reader, so nothing is synced or cut back. The stream needs a reader when
// it opens, and one that keeps reading, however slowly: one that left, or took nothing for
// StreamWriteWait, ends the export with an error. The program ignores SIGPIPE, so a reader that
// left fails the write rather than ending the process. Lines go out in UTF-8, each ended by "\n",
// through a buffer of bounded size, so a file of any length is written as it is produced.

#include <QByteArray>
#include <QFile>
#include <QSaveFile>
#include <QString>
#include <QStringEncoder>
#include <QStringView>

#include <vector>

class TExportFile {
public:
    // Opens the file beside fileName, or with append an existing fileName at its end, or a
    // FIFO, pipe or device itself. Throws EPathError when it cannot be created or opened, and
    // for a FIFO or pipe that no program reads.
    TExportFile(const QString& fileName, bool append);
    // An append that was not committed takes back its own bytes, as when it fails.
    ~TExportFile();
    TExportFile(const TExportFile&) = delete;
    TExportFile& operator=(const TExportFile&) = delete;

    // True when the new lines follow the old file's bytes (no header belongs in front of them).
    bool Appends() const { return FAppends; }
    // The line and its line break. A failing write throws EPathError; the old file stays.
    void WriteLine(QStringView line);
    // Overwriting: puts the file in place of the old one in one step. Appending: writes what is
    // left and syncs it to disk. Throws EPathError when a write fell short or the file cannot
    // be put in place or synced; the old file stays.
    void Commit();
    // Gives the export up for a failure of its own (a row that cannot be read): takes back an
    // append's own bytes as when a write fails, and tells what became of them in sentences to
    // follow that failure's message. Empty when there is nothing to tell (no new line went out,
    // the old file stays in place, or the lines went to a stream).
    QString GiveUp();

private:
    // Writes beside the target and puts the new file in its place.
    bool Replaces() const { return !FAppends && !FStream; }
    QFileDevice& File();
    void Flush();
    // Writes the buffer at the end of the appended file, noting where each write landed and
    // which of its lines went out whole.
    bool AppendBuffer();
    // Writes to a FIFO, pipe or device as fast as its reader takes the bytes; fails when the
    // reader left or took nothing for StreamWriteWait (from a pipe, measured by what is left
    // in it; from a device, by the writes that go through).
    void WriteStream(const char* data, qint64 size);
    [[noreturn]] void Fail(const QString& reason);
    // Takes back an append's own bytes; what became of them, in sentences for an error message
    // (empty when nothing of them went out).
    QString CutBack();
    // How many of the new lines went out and stay, as a sentence.
    QString RowsLeft() const;

    QString FFileName;
    QSaveFile FReplacement;
    QFile FInPlace;  // the appended file, or the FIFO or device
    bool FAppends = false;
    bool FStream = false;      // a FIFO or device: no sync, nothing to take back
    bool FBreakFirst = false;  // the old last line has no line break
    // Our appended bytes: where they begin and end, and whether they are one run.
    qint64 FStart = -1;
    qint64 FEnd = -1;
    bool FOneRun = true;
    // The new lines wholly out, and whether part of the next one went out with them.
    qint64 FLinesOut = 0;
    bool FPartOut = false;
    bool FDone = false;
    QByteArray FBuffer;
    // Where the buffered lines begin, and where each ends, while appending.
    qsizetype FLinesStart = 0;
    std::vector<qsizetype> FLineEnds;
    QStringEncoder FEncoder{QStringEncoder::Utf8, QStringEncoder::Flag::Stateless};
};

// The longest a FIFO or pipe's reader may take no bytes before the export fails, in ms (5000;
// tests shorten it).
void SetStreamWriteWait(int ms);
int StreamWriteWait();

// Copies a written export to the next free name of the export archive (NextArchiveFileName).
// Throws EPathError when it cannot.
void ArchiveExportFile(const QString& fileName);

// Copies source beside target, with the given permissions, and puts the copy in target's place
// only once it is whole and synced to disk: a copy that cannot be written (a full disk) leaves
// the previous target as it was. Throws EPathError with the reason.
void CopyFileIntoPlace(const QString& source, const QString& target, QFileDevice::Permissions permissions);
