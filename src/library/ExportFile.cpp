#include "library/ExportFile.h"

#include "library/PelmoraUtilsPaths.h"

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
    : FFileName(fileName), FReplacement(fileName), FAppended(fileName)
{
    FBuffer.reserve(2 * ChunkSize);
    if (append && QFile::exists(fileName)) {
        // Read and write: the last byte tells whether the old last line is ended.
        if (!FAppended.open(QIODevice::ReadWrite | QIODevice::Append | QIODevice::Unbuffered))
            throw EPathError(QStringLiteral("Cannot open file ") + fileName + QStringLiteral(": ") +
                             FAppended.errorString());
        FOldSize = FAppended.size();
        if (FOldSize > 0) {
            char last = '\n';
            if (!FAppended.seek(FOldSize - 1) || FAppended.read(&last, 1) != 1)
                throw EPathError(QStringLiteral("Cannot read file ") + fileName + QStringLiteral(": ") +
                                 FAppended.errorString());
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
    // An export given up half-way (a failing row, say) leaves the old file as it was.
    if (Appends() && !FDone) CutBack();
}

QFileDevice& TExportFile::File()
{
    if (Appends()) return FAppended;
    return FReplacement;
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

void TExportFile::Flush()
{
    if (FBuffer.isEmpty()) return;
    FWritten = true;
    if (!WriteWhole(File(), FBuffer.constData(), FBuffer.size())) Fail(File().errorString());
    FBuffer.resize(0);
}

void TExportFile::Commit()
{
    Flush();
    if (Appends()) {
        if (::fsync(FAppended.handle()) != 0) Fail(SystemError());
        FAppended.close();
    } else if (!FReplacement.commit()) {
        Fail(FReplacement.errorString());
    }
    FDone = true;
}

QString TExportFile::CutBack()
{
    FDone = true;
    // Nothing of ours went out: what another program appended meanwhile stays.
    if (!FWritten) return QString();
    if (!FAppended.resize(FOldSize)) return FAppended.errorString();
    if (::fsync(FAppended.handle()) != 0) return SystemError();
    FAppended.close();
    return QString();
}

void TExportFile::Fail(const QString& reason)
{
    const QString message = QStringLiteral("Cannot write file ") + FFileName + QStringLiteral(": ") + reason;
    if (!Appends()) {
        FReplacement.cancelWriting();
        throw EPathError(message);
    }
    const QString notCut = CutBack();
    if (!notCut.isEmpty())
        throw EPathError(message + QStringLiteral(". It could not be cut back to its old length: ") + notCut);
    throw EPathError(message + QStringLiteral(". It was cut back to its old length."));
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
