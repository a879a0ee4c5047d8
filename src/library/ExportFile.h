#pragma once

// A text file written beside its target and put in its place only when whole: an export that
// fails, runs out of disk or is killed half-way leaves the old file exactly as it was. Lines
// go out in UTF-8, each ended by "\n", through a buffer of bounded size, so a file of any
// length is written as it is produced. When appending, the target's bytes are copied first as
// they are (an unfinished last line gets its line break) and the new lines follow them.

#include <QByteArray>
#include <QSaveFile>
#include <QString>
#include <QStringEncoder>
#include <QStringView>

class TExportFile {
public:
    // Opens the file beside fileName; with append an existing fileName is copied into it.
    // Throws EPathError when it cannot be created, or the old file read or copied.
    TExportFile(const QString& fileName, bool append);
    TExportFile(const TExportFile&) = delete;
    TExportFile& operator=(const TExportFile&) = delete;

    // True when the new lines follow the old file's bytes (no header belongs in front of them).
    bool Appends() const { return FAppends; }
    // The line and its line break. A failing write throws EPathError; nothing replaces the old file.
    void WriteLine(QStringView line);
    // Puts the file in place of the old one in one step. Throws EPathError when a write fell
    // short or the file cannot be put in place; the old file stays.
    void Commit();

private:
    void Flush();
    [[noreturn]] void Fail();

    QString FFileName;
    QSaveFile FFile;
    QByteArray FBuffer;
    QStringEncoder FEncoder{QStringEncoder::Utf8, QStringEncoder::Flag::Stateless};
    bool FAppends = false;
};

// Copies a written export to the next free name of the export archive (NextArchiveFileName).
// Throws EPathError when it cannot.
void ArchiveExportFile(const QString& fileName);
