#include "library/ExportFile.h"

#include "library/PelmoraUtilsPaths.h"

#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

// Written out whenever the buffer holds this much: a bounded memory for a file of any size.
constexpr qsizetype ChunkSize = 64 * 1024;

// Writes all of the bytes to an unbuffered file. A write that falls short is tried again for
// the rest: the next one fails and leaves its reason in errorString.
bool WriteWhole(QFileDevice& file, const char* data, qint64 size)
{
    while (size > 0) {
        const qint64 n = file.write(data, size);
        if (n <= 0) return false;
        data += n;
        size -= n;
    }
    return true;
}

QString SystemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

}  // namespace

TExportFile::TExportFile(const QString& fileName, bool append)
    : FFileName(fileName), FReplacement(fileName), FInPlace(fileName)
{
    FBuffer.reserve(2 * ChunkSize);
    const QFileInfo target(fileName);
    FAppends = append && target.exists();
    // A file put in place of a FIFO or device would never reach its reader.
    FStream = target.exists() && !target.isFile() && !target.isDir();
    if (FAppends || FStream) {
        // Read and write: the last byte tells whether the old last line is ended, and a FIFO
        // opens without waiting for its reader (where there is no end to seek to).
        QIODevice::OpenMode mode = QIODevice::ReadWrite | QIODevice::Unbuffered;
        if (!FStream) mode |= QIODevice::Append;
        if (!FInPlace.open(mode))
            throw EPathError(QStringLiteral("Cannot open file ") + fileName + QStringLiteral(": ") +
                             FInPlace.errorString());
        const qint64 size = FStream ? 0 : FInPlace.size();
        if (size > 0) {
            char last = '\n';
            if (!FInPlace.seek(size - 1) || FInPlace.read(&last, 1) != 1)
                throw EPathError(QStringLiteral("Cannot read file ") + fileName + QStringLiteral(": ") +
                                 FInPlace.errorString());
            FBreakFirst = last != '\n' && last != '\r';
        }
        return;
    }
    if (!FReplacement.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw EPathError(QStringLiteral("Cannot create file ") + fileName + QStringLiteral(": ") +
                         FReplacement.errorString());
}

TExportFile::~TExportFile()
{
    // An export given up half-way (a failing row, say) takes back what it appended.
    if (!FDone) CutBack();
}

QFileDevice& TExportFile::File()
{
    if (Replaces()) return FReplacement;
    return FInPlace;
}

void TExportFile::WriteLine(QStringView line)
{
    // The first new row starts a line of its own.
    if (FBreakFirst) {
        FBuffer.append('\n');
        FBreakFirst = false;
    }
    // UTF-8 takes at most three bytes for each UTF-16 unit.
    const qsizetype start = FBuffer.size();
    FBuffer.resize(start + 3 * line.size() + 1);
    char* end = FEncoder.appendToBuffer(FBuffer.data() + start, line);
    *end++ = '\n';
    FBuffer.resize(end - FBuffer.constData());
    if (FBuffer.size() >= ChunkSize) Flush();
}

bool TExportFile::AppendWhole(const char* data, qint64 size)
{
    // One system call at a time (QFile::write may make several): with O_APPEND each lands at
    // the end of the file as it then is, after whatever another program appended, and leaves
    // the offset where it ended.
    const int fd = FInPlace.handle();
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        const qint64 end = ::lseek(fd, 0, SEEK_CUR);
        if (FStart < 0) FStart = end - n;
        else if (end - n != FEnd) FOneRun = false;
        FEnd = end;
        data += n;
        size -= n;
    }
    return true;
}

void TExportFile::Flush()
{
    if (FBuffer.isEmpty()) return;
    if (!Replaces() && !FStream) {
        if (!AppendWhole(FBuffer.constData(), FBuffer.size())) Fail(SystemError());
    } else if (!WriteWhole(File(), FBuffer.constData(), FBuffer.size())) {
        Fail(File().errorString());
    }
    FBuffer.resize(0);
}

void TExportFile::Commit()
{
    Flush();
    if (!Replaces()) {
        // What went to a FIFO or device has reached it: there is no disk to sync.
        if (!FStream && ::fsync(FInPlace.handle()) != 0) Fail(SystemError());
        FInPlace.close();
    } else if (!FReplacement.commit()) {
        Fail(FReplacement.errorString());
    }
    FDone = true;
}

QString TExportFile::CutBack()
{
    FDone = true;
    // Nothing of ours went out, or it went to a FIFO or device: nothing to take back.
    if (FStart < 0) return QString();
    // Cutting back would take another program's bytes with ours.
    if (!FOneRun || FInPlace.size() != FEnd)
        return QStringLiteral(". It was left as it is: another program wrote to it after the new lines.");
    QString notCut;
    if (!FInPlace.resize(FStart)) notCut = FInPlace.errorString();
    else if (::fsync(FInPlace.handle()) != 0) notCut = SystemError();
    if (!notCut.isEmpty()) return QStringLiteral(". It could not be cut back to its old length: ") + notCut;
    FInPlace.close();
    return QStringLiteral(". It was cut back to its old length.");
}

void TExportFile::Fail(const QString& reason)
{
    const QString message = QStringLiteral("Cannot write file ") + FFileName + QStringLiteral(": ") + reason;
    if (Replaces()) FReplacement.cancelWriting();
    throw EPathError(message + CutBack());
}

void ArchiveExportFile(const QString& fileName)
{
    const QString target = NextArchiveFileName();
    if (!QFile::copy(fileName, target))
        throw EPathError(QStringLiteral("Cannot copy ") + fileName + QStringLiteral(" to ") + target);
}

void CopyFileIntoPlace(const QString& source, const QString& target, QFileDevice::Permissions permissions)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        throw EPathError(QStringLiteral("Cannot read file ") + source + QStringLiteral(": ") + in.errorString());
    QSaveFile out(target);
    auto fail = [&](const QString& reason) {
        throw EPathError(QStringLiteral("Cannot write file ") + target + QStringLiteral(": ") + reason);
    };
    if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || !out.setPermissions(permissions))
        fail(out.errorString());
    QByteArray chunk(ChunkSize, Qt::Uninitialized);
    for (;;) {
        const qint64 n = in.read(chunk.data(), chunk.size());
        if (n < 0)
            throw EPathError(QStringLiteral("Cannot read file ") + source + QStringLiteral(": ") + in.errorString());
        if (n == 0) break;
        if (!WriteWhole(out, chunk.constData(), n)) fail(out.errorString());
    }
    // The copy is on disk before it takes the old one's place (commit does not report a failed sync).
    if (::fsync(out.handle()) != 0) fail(SystemError());
    if (!out.commit()) fail(out.errorString());
}
