#include "library/ExportFile.h"

#include "library/PelmoraUtilsPaths.h"

#include <QFile>

namespace {

// Written out whenever the buffer holds this much: a bounded memory for a file of any size.
constexpr qsizetype ChunkSize = 64 * 1024;

}  // namespace

TExportFile::TExportFile(const QString& fileName, bool append) : FFileName(fileName), FFile(fileName)
{
    if (!FFile.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw EPathError(QStringLiteral("Cannot create file ") + fileName + QStringLiteral(": ") + FFile.errorString());
    FBuffer.reserve(2 * ChunkSize);
    if (!append || !QFile::exists(fileName)) return;
    FAppends = true;
    QFile old(fileName);
    if (!old.open(QIODevice::ReadOnly))
        throw EPathError(QStringLiteral("Cannot read file ") + fileName + QStringLiteral(": ") + old.errorString());
    char last = '\n';
    for (;;) {
        FBuffer.resize(ChunkSize);
        const qint64 n = old.read(FBuffer.data(), ChunkSize);
        if (n < 0)
            throw EPathError(QStringLiteral("Cannot read file ") + fileName + QStringLiteral(": ") + old.errorString());
        FBuffer.resize(n);
        if (n == 0) break;
        last = FBuffer.back();
        Flush();
    }
    // The first new row starts a line of its own.
    if (last != '\n' && last != '\r') FBuffer.append('\n');
}

void TExportFile::WriteLine(QStringView line)
{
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
    if (FFile.write(FBuffer) != FBuffer.size()) Fail();
    FBuffer.resize(0);
}

void TExportFile::Commit()
{
    Flush();
    if (!FFile.commit()) Fail();
}

void TExportFile::Fail()
{
    const QString reason = FFile.errorString();
    FFile.cancelWriting();
    throw EPathError(QStringLiteral("Cannot write file ") + FFileName + QStringLiteral(": ") + reason);
}

void ArchiveExportFile(const QString& fileName)
{
    const QString target = NextArchiveFileName();
    if (!QFile::copy(fileName, target))
        throw EPathError(QStringLiteral("Cannot copy ") + fileName + QStringLiteral(" to ") + target);
}
