#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

// How many of the process's open files link to target.
inline int OpenHandlesTo(const QString& target)
{
    int count = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
        if (QFile::symLinkTarget(fds.filePath(fd)) == target) ++count;
    return count;
}

// How many of the process's open files are the given file.
inline int OpenHandlesOf(const QString& file)
{
    return OpenHandlesTo(QFileInfo(file).canonicalFilePath());
}

// How many of the process's open files are the given file as it was before it was deleted or
// replaced: held open, its disk space is not given back.
inline int DeletedHandlesOf(const QString& file)
{
    const QFileInfo info(file);
    const QString path = info.exists() ? info.canonicalFilePath() : info.absoluteFilePath();
    return OpenHandlesTo(path + QStringLiteral(" (deleted)"));
}
