#pragma once

// Where the client keeps its own files: one data root per user (or beside the executable in
// portable mode), an optional start-file sub folder, and named sub folders inside it.
// Names that come from outside (start files, servers, action values) are checked here so
// that no such name can reach a file outside the data root.

#include <QString>
#include <QStringList>
#include "platform/SharedText.h"
#include <atomic>
#include <stdexcept>

namespace Pelmora {

// The "Portable" setting: the data root lies beside the executable. Set once at start.
inline std::atomic<bool> PortableMode{false};
// The start file's sub folder of the data root; empty for none.
inline TSharedText AppDataSubFolder;

// The folder that portable mode puts the data root in; empty means the running program's
// folder. Tests point it at a temporary folder.
void SetExecutableFolder(const QString& folder);
QString ExecutableFolder();

}  // namespace Pelmora

// A path or a name that would leave its folder, or a folder that cannot be created.
class EPathError : public std::runtime_error {
public:
    explicit EPathError(const QString& message);
    QString message() const { return QString::fromStdString(what()); }
};

// True for a single file or folder name that stays in the folder it is joined to: not empty,
// not "." or "..", no "/" or "\", no control characters.
bool IsSafeFileName(const QString& name);
// The name unchanged when IsSafeFileName; otherwise throws EPathError naming it.
QString CheckedFileName(const QString& name);
// A relative folder path made of safe names separated by "/" (a trailing "/" allowed), for
// example "Export/Archive"; returned unchanged, otherwise throws EPathError.
QString CheckedSubFolder(const QString& path);
// "QuickApps/" + key + "/" + app + "/", the start-file sub folder; throws EPathError when the
// access code or the app name is not a safe name.
QString StartFileSubFolder(const QString& activationKey, const QString& app);

// The data folder (data root plus start-file sub folder, the latter only when not portable),
// or the named sub folder inside it lower-cased, with a trailing "/"; created when missing.
QString GetAppDataPath(const QString& sub = QString());
// The data root without the start-file sub folder, trailing "/"; nothing is created.
QString GetAppRootPath();
// The data root + "user.ini", shared by all apps of the user; nothing is created.
QString GetUserIniPath();
// GetAppDataPath(sub) + name, where name comes from outside and is checked (CheckedFileName).
QString AppDataFile(const QString& sub, const QString& name);

// True when the path, made absolute and cleaned (an existing folder with its links
// resolved), lies in the data folder (GetAppDataPath) or below it; with sub, in that sub folder
// of it or below.
bool IsInAppDataFolder(const QString& path, const QString& sub = QString());

// The first link on path below folder, where path lies: a folder on the way that is a symbolic
// link, or the file itself when it is one or a name of a file that has others (a hard link).
// Links up to and including the folder itself do not count. Empty when there is none, and for a
// path that does not lie in the folder.
QString LinkInFolder(const QString& path, const QString& folder);
// Removes a symbolic link at path (never the file it leads to), so that a file saved under that
// name takes the link's place rather than writing the file the link leads to. False when a link
// is there and cannot be removed.
bool RemoveSymLink(const QString& path);

// The file of that name directly in the folder (given with a trailing "/"): the exact name
// first, then one that differs only in letter case; empty when there is none.
QString FindFileNoCase(const QString& folder, const QString& name);
// Deletes every file directly in the sub folder; files that cannot be deleted stay.
void ClearAppDataFolder(const QString& sub);
// Deletes "usb.cfg" in the data folder when present.
void DeleteUsbConfig();
// The archive folder + "archive" + (the highest number of the "archiveN.txt" names there + 1,
// at least five digits) + ".txt".
QString NextArchiveFileName();
// Adds the files of folder matching mask (case-insensitive) to list, as bare names or with
// the folder in front; with recursive, also those of every sub folder. Returns how many.
int FindFiles(const QString& mask, const QString& folder, bool recursive, QStringList& list,
              bool fullPath);
