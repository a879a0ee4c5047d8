#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

// How many of the process's open files are the given file.
inline int OpenHandlesOf(const QString& file)
{
    const QString target = QFileInfo(file).canonicalFilePath();
    int count = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
        if (QFile::symLinkTarget(fds.filePath(fd)) == target) ++count;
    return count;
}
