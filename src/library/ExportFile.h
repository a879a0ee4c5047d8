#pragma once

// A text file written line by line, all or nothing. Overwriting writes beside the target and
// puts the new file in its place only when whole: an export that fails, runs out of disk or is
// killed half-way leaves the old file exactly as it was. Appending writes in place at the end
// of the file, so one row costs what it adds; when anything fails the file is cut back to its
// old length, so it holds either its old bytes or those followed by every new line (a process
// killed half-way leaves the old bytes followed by part of the new lines). Lines go
// out in UTF-8, each ended by "\n", through a buffer of bounded size, so a file of any length is
// written as it is produced.

#include <QByteArray>
#include <QFile>
#include <QSaveFile>
#include <QString>
#include <QStringEncoder>
#include <QStringView>

class TExportFile {
public:
    // Opens the file beside fileName, or with append an existing fileName at its end.
    // Throws EPathError when it cannot be created or opened.
    TExportFile(const QString& fileName, bool append);
    // An append that was not committed is cut back to the old length.
    ~TExportFile();
    TExportFile(const TExportFile&) = delete;
    TExportFile& operator=(const TExportFile&) = delete;

    // True when the new lines follow the old file's bytes (no header belongs in front of them).
    bool Appends() const { return FOldSize >= 0; }
    // The line and its line break. A failing write throws EPathError; the old file stays.
    void WriteLine(QStringView line);
    // Overwriting: puts the file in place of the old one in one step. Appending: writes what is
    // left and syncs it to disk. Throws EPathError when a write fell short or the file cannot
    // be put in place or synced; the old file stays.
    void Commit();

private:
    QFileDevice& File();
    void Flush();
    [[noreturn]] void Fail(const QString& reason);
    // Cuts an appended file back to its old length; the reason when it cannot.
    QString CutBack();

    QString FFileName;
    QSaveFile FReplacement;
    QFile FAppended;
    qint64 FOldSize = -1;  // the appended file's length before the first new byte
    bool FBreakFirst = false;  // the old last line has no line break
    bool FWritten = false;     // bytes of the new lines went out
    bool FDone = false;
    QByteArray FBuffer;
    QStringEncoder FEncoder{QStringEncoder::Utf8, QStringEncoder::Flag::Stateless};
};

// Copies a written export to the next free name of the export archive (NextArchiveFileName).
// Throws EPathError when it cannot.
void ArchiveExportFile(const QString& fileName);

// Copies source beside target, with the given permissions, and puts the copy in target's place
// only once it is whole and synced to disk: a copy that cannot be written (a full disk) leaves
// the previous target as it was. Throws EPathError with the reason.
void CopyFileIntoPlace(const QString& source, const QString& target, QFileDevice::Permissions permissions);
