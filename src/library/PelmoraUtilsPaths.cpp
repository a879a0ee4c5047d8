/*
 * Builds and checks the paths of the app's data files: a root beside the executable in portable
 * mode or under the home folder otherwise, an optional start-file sub folder, and lower-cased sub
 * folders created on demand by GetAppDataPath. Names from outside pass IsSafeFileName or
 * CheckedSubFolder, so paths built from them stay below the root, and IsInAppDataFolder and
 * LinkInFolder test finished paths for escapes. The executable folder is kept behind a mutex, with
 * the application's own folder as fallback. The rest lists, finds, numbers and removes files
 * there.
 */
#include "library/PelmoraUtilsPaths.h"


#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMutex>
#include <QRegularExpression>

#include <algorithm>
#include <sys/stat.h>

namespace {

QMutex executableFolderLock;
QString executableFolder;

QString withSlash(const QString& path)
{
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

void makeFolder(const QString& path)
{
    // mkpath also succeeds when the folder already exists, so calling this on every lookup is
    // harmless.
    if (!QDir().mkpath(path)) throw EPathError(QStringLiteral("Cannot create folder ") + path);
}

// The start-file sub folder when it applies, checked: it is formed from a start file.
QString startFileSubFolder()
{
    if (Pelmora::PortableMode) return {};
    const QString sub = Pelmora::AppDataSubFolder.get();
    if (sub.isEmpty()) return {};
    // Rechecked on every call, so a bad value throws EPathError here instead of leading outside
    // the root.
    return withSlash(CheckedSubFolder(sub));
}

}  // namespace

namespace Pelmora {

void SetExecutableFolder(const QString& folder)
{
    QMutexLocker l(&executableFolderLock);
    executableFolder = folder;
}

QString ExecutableFolder()
{
    {
        QMutexLocker l(&executableFolderLock);
        if (!executableFolder.isEmpty()) return executableFolder;
    }
    return QCoreApplication::applicationDirPath();
}

}  // namespace Pelmora

EPathError::EPathError(const QString& message) : std::runtime_error(message.toStdString()) {}

bool IsSafeFileName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return false;
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\')) return false;
        // Other_Control is the Cc category, so tab, newline and NUL are refused; other characters
        // such as ":" pass.
        if (c.category() == QChar::Other_Control) return false;
    }
    return true;
}

QString CheckedFileName(const QString& name)
{
    if (!IsSafeFileName(name))
        throw EPathError(QStringLiteral("Invalid file name \"%1\": a name may not be empty, \".\" or \"..\" "
                                        "and may not contain path separators or control characters")
                             .arg(name));
    return name;
}

QString CheckedSubFolder(const QString& path)
{
    QString body = path;
    // Only one trailing slash is dropped: "a/b/" passes, while "a//b", a leading "/" or "a/../b"
    // leave an empty or ".." part and throw.
    if (body.endsWith(QLatin1Char('/'))) body.chop(1);
    const QStringList parts = body.split(QLatin1Char('/'));
    for (const QString& part : parts) {
        if (!IsSafeFileName(part))
            throw EPathError(QStringLiteral("Invalid folder name \"%1\": it must stay inside the data folder")
                                 .arg(path));
    }
    return path;
}

QString StartFileSubFolder(const QString& activationKey, const QString& app)
{
    return QStringLiteral("QuickApps/") + CheckedFileName(activationKey) + QLatin1Char('/') +
           CheckedFileName(app) + QLatin1Char('/');
}

QString GetAppRootPath()
{
    if (Pelmora::PortableMode)
        return withSlash(Pelmora::ExecutableFolder()) + QStringLiteral("AppData/Pelmora/");
    return withSlash(QDir::homePath()) + QStringLiteral("Pelmora/");
}

QString GetUserIniPath()
{
    return GetAppRootPath() + QStringLiteral("user.ini");
}

QString GetAppDataPath(const QString& sub)
{
    QString path = GetAppRootPath() + startFileSubFolder();
    makeFolder(path);
    if (!sub.isEmpty()) {
        // Lower-cased in the current locale: sub "Export/Archive" ends the path in
        // "export/archive/".
        path += withSlash(QLocale().toLower(CheckedSubFolder(sub)));
        makeFolder(path);
    }
    return path;
}

QString AppDataFile(const QString& sub, const QString& name)
{
    return GetAppDataPath(sub) + CheckedFileName(name);
}

bool IsInAppDataFolder(const QString& path, const QString& sub)
{
    auto resolved = [](const QString& folder) {
        const QString canonical = QFileInfo(folder).canonicalFilePath();
        // The canonical form resolves links when the folder exists, the absolute path stands in
        // otherwise; the added "/" keeps ".../data2/" from matching ".../data/".
        return QDir::cleanPath(canonical.isEmpty() ? QFileInfo(folder).absoluteFilePath() : canonical) + '/';
    };
    // Tests the folder holding path, so a file in the data folder or any folder below it counts.
    return resolved(QFileInfo(path).absolutePath()).startsWith(resolved(GetAppDataPath(sub)));
}

QString LinkInFolder(const QString& path, const QString& folder)
{
    const QString home = QFileInfo(folder).canonicalFilePath();
    if (home.isEmpty()) return QString();
    // Each name as the system walks it: ".." is not folded away, since it may follow a link.
    const QString absolute = QDir::isRelativePath(path) ? QDir::currentPath() + QLatin1Char('/') + path : path;
    QStringList parts = absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    parts.removeAll(QStringLiteral("."));
    // The path's first folder that is the folder itself; links up to there may be the user's.
    QString sofar;
    qsizetype below = -1;
    for (qsizetype i = 0; i < parts.size() && below < 0; ++i) {
        sofar += QLatin1Char('/') + parts.at(i);
        // Compared in canonical form, so the path may reach the folder through links of its own.
        if (QFileInfo(sofar).canonicalFilePath() == home) below = i + 1;
    }
    if (below < 0) return QString();
    for (qsizetype i = below; i < parts.size(); ++i) {
        sofar += QLatin1Char('/') + parts.at(i);
        struct stat st {};
        if (::lstat(QFile::encodeName(sofar).constData(), &st) != 0) break;  // nothing there yet
        if (S_ISLNK(st.st_mode)) return sofar;
        // Example: with folder /data and path /data/a/l/f where l is a link, the result is
        // "/data/a/l"; a last name that is a regular file with several hard links is returned too.
        if (i == parts.size() - 1 && S_ISREG(st.st_mode) && st.st_nlink > 1) return sofar;
    }
    return QString();
}

bool RemoveSymLink(const QString& path)
{
    // True also when path is no link or does not exist; only a failed removal gives false.
    return !QFileInfo(path).isSymLink() || QFile::remove(path);
}

void ClearAppDataFolder(const QString& sub)
{
    QDir dir(GetAppDataPath(sub));
    // Files only, hidden and system ones included; sub folders and their contents stay.
    const QStringList files = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : files) dir.remove(name);  // a file in use stays
}

void DeleteUsbConfig()
{
    QFile::remove(GetAppDataPath() + QStringLiteral("usb.cfg"));
}

QString NextArchiveFileName()
{
    // After the highest number present, not the count of files: once an archive file is
    // deleted the count would name one that still exists.
    const QString folder = GetAppDataPath(QStringLiteral("Export/Archive"));
    static const QRegularExpression numbered(QStringLiteral("^archive([0-9]+)\\.txt$"),
                                             QRegularExpression::CaseInsensitiveOption);
    qulonglong highest = 0;
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        const QRegularExpressionMatch m = numbered.match(name);
        if (m.hasMatch()) highest = std::max(highest, m.captured(1).toULongLong());
    }
    // Zero-padded to five digits: highest 41 gives "archive00042.txt"; past 99999 the number
    // simply grows wider.
    return folder + QStringLiteral("archive%1.txt").arg(highest + 1, 5, 10, QLatin1Char('0'));
}

int FindFiles(const QString& mask, const QString& folder, bool recursive, QStringList& list, bool fullPath)
{
    const QString path = withSlash(folder);
    // Without QDir::CaseSensitive the mask matches regardless of case, as masks come from a
    // case-insensitive file system.
    QDir dir(path, mask, QDir::Name, QDir::Files | QDir::Hidden | QDir::System);
    int count = 0;
    for (const QString& name : dir.entryList()) {
        // Appends to list without clearing it; the count is only of names this call and its sub
        // folders added.
        list.append(fullPath ? path + name : name);
        ++count;
    }
    if (recursive) {
        // Every sub folder, whatever its name: a "*.*" filter would miss names without a dot.
        // Linked folders are not followed, so a link loop cannot recurse for ever.
        const QStringList subs =
            QDir(path).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks);
        for (const QString& sub : subs) count += FindFiles(mask, path + sub, recursive, list, fullPath);
    }
    return count;
}

QString FindFileNoCase(const QString& folder, const QString& name)
{
    // folder is joined without a separator, so it must end in "/".
    const QString exact = folder + name;
    if (QFileInfo(exact).isFile()) return exact;
    const QStringList entries = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    for (const QString& entry : entries)
        if (entry.compare(name, Qt::CaseInsensitive) == 0) return folder + entry;
    return QString();
}
