#include "library/ExportFile.h"

#include "library/PelmoraUtilsPaths.h"

#include <QDeadlineTimer>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Written out whenever the buffer holds this much: a bounded memory for a file of any size.
constexpr qsizetype ChunkSize = 64 * 1024;

// How often a full pipe is looked at for what its reader took, in ms.
constexpr qint64 ReaderCheckMs = 100;

std::atomic<int> streamWriteWait{5000};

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

// Bytes written to a pipe or FIFO that its reader has not taken yet; -1 for a device, which
// cannot tell.
int Unread(int fd, bool pipe)
{
    int n = 0;
    return pipe && ::ioctl(fd, FIONREAD, &n) == 0 ? n : -1;
}

}  // namespace

void SetStreamWriteWait(int ms)
{
    streamWriteWait = ms;
}

int StreamWriteWait()
{
    return streamWriteWait;
}

TExportFile::TExportFile(const QString& fileName, bool append)
    : FFileName(fileName), FReplacement(fileName), FInPlace(fileName)
{
    FBuffer.reserve(2 * ChunkSize);
    const QFileInfo target(fileName);
    FAppends = append && target.exists();
    // A file put in place of a FIFO or device would never reach its reader.
    FStream = target.exists() && !target.isFile() && !target.isDir();
    if (FStream) {
        // Without waiting for a reader: a FIFO or pipe that none has open fails at once (ENXIO)
        // rather than taking rows that go nowhere; writes never block (WriteStream waits).
        auto fail = [&](const QString& reason) {
            throw EPathError(QStringLiteral("Cannot open file ") + fileName + QStringLiteral(": ") + reason);
        };
        const QString noReader = QStringLiteral("no program reads from it.");
        const int fd = ::open(QFile::encodeName(fileName).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) fail(errno == ENXIO ? noReader : SystemError());
        if (!FInPlace.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            fail(FInPlace.errorString());
        }
        // A pipe whose reader has gone opens all the same (one named through /proc/self/fd).
        pollfd ready{fd, POLLOUT, 0};
        if (::poll(&ready, 1, 0) == 1 && (ready.revents & POLLERR)) fail(noReader);
        return;
    }
    if (FAppends) {
        // Read and write: the last byte tells whether the old last line is ended.
        if (!FInPlace.open(QIODevice::ReadWrite | QIODevice::Unbuffered | QIODevice::Append))
            throw EPathError(QStringLiteral("Cannot open file ") + fileName + QStringLiteral(": ") +
                             FInPlace.errorString());
        const qint64 size = FInPlace.size();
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
        FLinesStart = FBuffer.size();
        FBreakFirst = false;
    }
    // UTF-8 takes at most three bytes for each UTF-16 unit.
    const qsizetype start = FBuffer.size();
    FBuffer.resize(start + 3 * line.size() + 1);
    char* end = FEncoder.appendToBuffer(FBuffer.data() + start, line);
    *end++ = '\n';
    FBuffer.resize(end - FBuffer.constData());
    if (FAppends && !FStream) FLineEnds.push_back(FBuffer.size());
    if (FBuffer.size() >= ChunkSize) Flush();
}

bool TExportFile::AppendBuffer()
{
    // One system call at a time (QFile::write may make several): with O_APPEND each lands at
    // the end of the file as it then is, after whatever another program appended, and leaves
    // the offset where it ended.
    const int fd = FInPlace.handle();
    qsizetype done = 0;
    size_t line = 0;  // the first buffered line not wholly out
    while (done < FBuffer.size()) {
        const ssize_t n = ::write(fd, FBuffer.constData() + done, size_t(FBuffer.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        const qint64 end = ::lseek(fd, 0, SEEK_CUR);
        if (FStart < 0) FStart = end - n;
        else if (end - n != FEnd) FOneRun = false;
        FEnd = end;
        done += n;
        for (; line < FLineEnds.size() && FLineEnds[line] <= done; ++line) ++FLinesOut;
        FPartOut = line < FLineEnds.size() && done > (line == 0 ? FLinesStart : FLineEnds[line - 1]);
    }
    return true;
}

void TExportFile::WriteStream(const char* data, qint64 size)
{
    const int fd = FInPlace.handle();
    struct stat st {};
    const bool pipe = ::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode);
    QDeadlineTimer stalled(StreamWriteWait());
    int unread = Unread(fd, pipe);
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n > 0) {
            data += n;
            size -= n;
            stalled.setRemainingTime(StreamWriteWait());
            unread = Unread(fd, pipe);
            continue;
        }
        // SIGPIPE is ignored by the program, so a reader that left shows here.
        if (n < 0 && errno == EPIPE) Fail(QStringLiteral("the program reading it has closed it."));
        if (n < 0 && errno != EAGAIN && errno != EINTR) Fail(SystemError());
        // The pipe is full. It frees its room only a page at a time, so a slow reader may read
        // for longer than the wait before a write goes through: what it took from the pipe
        // shows that it reads.
        const int now = Unread(fd, pipe);
        if (now >= 0 && now < unread) stalled.setRemainingTime(StreamWriteWait());
        unread = now;
        if (stalled.hasExpired())
            Fail(QStringLiteral("the program reading it took nothing for %1 s.").arg(StreamWriteWait() / 1000.0));
        const qint64 remaining = stalled.remainingTime();
        pollfd ready{fd, POLLOUT, 0};
        if (::poll(&ready, 1, int(unread < 0 ? remaining : std::min(remaining, ReaderCheckMs))) < 0 && errno != EINTR)
            Fail(SystemError());
    }
}

void TExportFile::Flush()
{
    if (FBuffer.isEmpty()) return;
    if (FStream) {
        WriteStream(FBuffer.constData(), FBuffer.size());
    } else if (!Replaces()) {
        if (!AppendBuffer()) Fail(SystemError());
    } else if (!WriteWhole(File(), FBuffer.constData(), FBuffer.size())) {
        Fail(File().errorString());
    }
    FBuffer.resize(0);
    FLineEnds.clear();
    FLinesStart = 0;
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

QString TExportFile::GiveUp()
{
    if (FDone) return QString();
    const QString left = CutBack();
    if (left.isEmpty()) return QString();
    return QStringLiteral("The export to ") + FFileName + QStringLiteral(" was given up. ") + left;
}

QString TExportFile::RowsLeft() const
{
    if (FLinesOut == 0)
        return FPartOut ? QStringLiteral("Part of a row of this export remains in it.")
                        : QStringLiteral("No row of this export remains in it.");
    const QString rows = FLinesOut == 1 ? QStringLiteral("1 row of this export")
                                        : QString::number(FLinesOut) + QStringLiteral(" rows of this export");
    if (FPartOut) return rows + QStringLiteral(" and part of the next remain in it.");
    return rows + (FLinesOut == 1 ? QStringLiteral(" remains in it.") : QStringLiteral(" remain in it."));
}

QString TExportFile::CutBack()
{
    FDone = true;
    // Nothing of ours went out, or it went to a FIFO or device: nothing to take back.
    if (FStart < 0) return QString();
    // Cutting back would take another program's bytes with ours.
    if (!FOneRun || FInPlace.size() != FEnd)
        return QStringLiteral("It was left as it is: another program wrote to it after the new lines. ") + RowsLeft();
    QString notCut;
    if (!FInPlace.resize(FStart)) notCut = FInPlace.errorString();
    else if (::fsync(FInPlace.handle()) != 0) notCut = SystemError();
    if (!notCut.isEmpty())
        return QStringLiteral("It could not be cut back to its old length: ") + notCut + QStringLiteral(". ") + RowsLeft();
    FInPlace.close();
    return QStringLiteral("It was cut back to its old length.");
}

void TExportFile::Fail(const QString& reason)
{
    const QString message = QStringLiteral("Cannot write file ") + FFileName + QStringLiteral(": ") + reason;
    if (Replaces()) FReplacement.cancelWriting();
    const QString left = CutBack();
    throw EPathError(left.isEmpty() ? message : message + QStringLiteral(". ") + left);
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
