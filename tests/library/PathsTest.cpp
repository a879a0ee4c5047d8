/*
 * Tests the data path helpers. They place files under a Pelmora root in the home folder, or, in
 * portable mode, under AppData beside the executable. The tests cover lower-casing of sub folder
 * names and rejection of names that would leave the root. They also cover clearing folders,
 * archive numbering, file search and link detection. The helpers read process-wide settings in the
 * Pelmora namespace, so tests set them first and the fixture resets some of them afterwards.
 */
#include "engine/PelmoraClassesGlobals.h"
#include "library/PelmoraUtilsPaths.h"
#include "support/PelmoraTest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <unistd.h>

namespace {

// Creates any missing parent folders, then an empty file; a failed ASSERT here ends only this
// helper, not the calling test.
void touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
}

class PathsTest : public PelmoraTest {
protected:
    void TearDown() override
    {
        // Portable mode and the executable folder are global, so they are reset so that later
        // tests start in home-folder mode.
        Pelmora::PortableMode = false;
        Pelmora::SetExecutableFolder(QString());
        PelmoraTest::TearDown();
    }
    // The trailing slash lets expected paths be built by plain concatenation.
    QString home() const { return homeDir() + "/"; }
};

TEST_F(PathsTest, StartFileSubFolderLiesUnderTheHomeDataRootButNotTheUserIni)
{
    // The key and app name keep their case, and the result is relative with a trailing slash.
    Pelmora::AppDataSubFolder = StartFileSubFolder("Key-7A", "MyApp");
    EXPECT_EQ(Pelmora::AppDataSubFolder.get(), "QuickApps/Key-7A/MyApp/");

    const QString images = GetAppDataPath("Images");
    // Only the "Images" part is lower-cased; the folder is created on the way.
    EXPECT_EQ(images, home() + "Pelmora/QuickApps/Key-7A/MyApp/images/");
    EXPECT_TRUE(QFileInfo(images).isDir());
    EXPECT_EQ(GetAppDataPath(), home() + "Pelmora/QuickApps/Key-7A/MyApp/");
    EXPECT_EQ(GetAppRootPath(), home() + "Pelmora/");
    EXPECT_EQ(GetUserIniPath(), home() + "Pelmora/user.ini");
    // The user ini path is only computed, and the file lies at the root rather than under the sub
    // folder.
    EXPECT_FALSE(QFile::exists(GetUserIniPath()));
}

TEST_F(PathsTest, RootPathAndUserIniCreateNothing)
{
    // Computing the root and ini paths must not touch the disk; only GetAppDataPath creates the
    // root.
    EXPECT_EQ(GetAppRootPath(), home() + "Pelmora/");
    GetUserIniPath();
    EXPECT_FALSE(QFileInfo::exists(home() + "Pelmora"));
    GetAppDataPath();
    EXPECT_TRUE(QFileInfo(home() + "Pelmora").isDir());
}

TEST_F(PathsTest, PortableRootIsBesideTheExecutableAndIgnoresTheStartFileSubFolder)
{
    QTemporaryDir exe;
    ASSERT_TRUE(exe.isValid());
    Pelmora::SetExecutableFolder(exe.path());
    Pelmora::PortableMode = true;
    Pelmora::AppDataSubFolder = "QuickApps/K/App/";

    // In portable mode the data path equals the root, so the sub folder set below is ignored.
    const QString root = exe.path() + "/AppData/Pelmora/";
    EXPECT_EQ(GetAppRootPath(), root);
    EXPECT_EQ(GetAppDataPath(), root);
    EXPECT_EQ(GetAppDataPath("Cache"), root + "cache/");
    EXPECT_EQ(GetUserIniPath(), root + "user.ini");
    EXPECT_TRUE(QFileInfo(root + "cache").isDir());
    EXPECT_FALSE(QFileInfo::exists(root + "QuickApps"));
    EXPECT_FALSE(QFileInfo::exists(home() + "Pelmora"));
}

TEST_F(PathsTest, SubFolderNamesAreLowerCasedButTheStartFileSubFolderKeepsItsCase)
{
    Pelmora::AppDataSubFolder = "QuickApps/ABC/Shop/";
    const QString a = GetAppDataPath("Export/Archive");
    const QString b = GetAppDataPath("export/ARCHIVE");
    // Both spellings map to one folder because sub folder names are lower-cased, and a trailing
    // slash on the name is accepted.
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, home() + "Pelmora/QuickApps/ABC/Shop/export/archive/");
    EXPECT_EQ(GetAppDataPath("Images/"), home() + "Pelmora/QuickApps/ABC/Shop/images/");
    EXPECT_TRUE(QFileInfo(a).isDir());
}

TEST_F(PathsTest, OutsideNamesThatWouldLeaveTheDataFolderAreRejected)
{
    // These cover an empty name, whole-name dot entries, either path separator, absolute paths,
    // and control characters including NUL and DEL.
    const QStringList badNames = {"", ".", "..", "../user.ini", "a/b", "a\\b", "/etc", "x\ny", QString("tab\there"),
                                  QString("nul") + QChar(0) + "x", QString("del") + QChar(0x7f)};
    for (const QString& name : badNames) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(IsSafeFileName(name));
        EXPECT_THROW(CheckedFileName(name), EPathError);
        EXPECT_THROW(AppDataFile("Downloads", name), EPathError);
    }
    // A leading dot, an inner "..", non-ASCII letters and a percent sign all pass, so only a name
    // that is exactly "." or ".." is refused.
    const QStringList goodNames = {"photo 1.jpg", "Ünïcode Файл.txt", "a..b.txt", ".hidden", "noext", "100%"};
    for (const QString& name : goodNames) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(CheckedFileName(name), name);
        EXPECT_EQ(AppDataFile("Downloads", name), home() + "Pelmora/downloads/" + name);
    }
}

TEST_F(PathsTest, SubFoldersAndStartFileSubFoldersCannotEscapeTheDataRoot)
{
    // Besides parent steps and absolute paths, an empty segment ("a//b"), backslashes and a
    // carriage return are also refused.
    const QStringList badSubs = {"..", "../..", "Images/../../x", "/tmp", "a//b", "a\\..\\b", "x\ry"};
    for (const QString& sub : badSubs) {
        SCOPED_TRACE(sub.toStdString());
        EXPECT_THROW(GetAppDataPath(sub), EPathError);
        EXPECT_THROW(ClearAppDataFolder(sub), EPathError);
    }
    EXPECT_THROW(StartFileSubFolder("../..", "app"), EPathError);
    EXPECT_THROW(StartFileSubFolder("key", "a/b"), EPathError);
    try {
        StartFileSubFolder("key", "..");
        FAIL() << "no error";
    } catch (const EPathError& e) {
        // The error message quotes the offending part.
        EXPECT_TRUE(e.message().contains("\"..\"")) << e.what();
    }

    // A sub folder set from a start file without the check is still refused when used.
    Pelmora::AppDataSubFolder = "QuickApps/../../../outside/";
    EXPECT_THROW(GetAppDataPath("Images"), EPathError);
    // The refusal happens before any folder is made outside the home folder.
    EXPECT_FALSE(QFileInfo::exists(homeDir() + "/../outside"));
}

TEST_F(PathsTest, ClearAppDataFolderDeletesOnlyFilesDirectlyInside)
{
    const QString temp = GetAppDataPath("Temp");
    touch(temp + "a.txt");
    touch(temp + "noext");
    touch(temp + ".hidden");
    touch(temp + "keep/inner.txt");
    // A file at the data root must survive clearing a sub folder.
    touch(GetAppDataPath() + "QVDatabase");

    ClearAppDataFolder("Temp");

    // The Hidden flag makes ".hidden" count, so this proves dot files are deleted too; the "keep"
    // folder and its file stay.
    EXPECT_EQ(QDir(temp).entryList(QDir::Files | QDir::Hidden).size(), 0);
    EXPECT_TRUE(QFile::exists(temp + "keep/inner.txt"));
    EXPECT_TRUE(QFile::exists(GetAppDataPath() + "QVDatabase"));
    ClearAppDataFolder("Empty");  // a missing folder is created and is no error
    EXPECT_TRUE(QFileInfo(GetAppDataPath() + "empty").isDir());
}

TEST_F(PathsTest, DeleteUsbConfigRemovesTheFileAndAcceptsItsAbsence)
{
    touch(GetAppDataPath() + "usb.cfg");
    DeleteUsbConfig();
    EXPECT_FALSE(QFile::exists(GetAppDataPath() + "usb.cfg"));
    EXPECT_NO_THROW(DeleteUsbConfig());
}

TEST_F(PathsTest, NextArchiveFileNameFollowsTheHighestNumberPresent)
{
    const QString archive = home() + "Pelmora/export/archive/";
    struct Case {
        const char* what;
        QStringList files;
        QString next;
    };
    // The result is the highest matching number plus one, with at least five digits. For example,
    // archive12.txt and ARCHIVE00009.TXT both count, the highest is 12, so the next is
    // archive00013.txt; 99999 rolls over to six digits.
    const Case cases[] = {
        {"empty folder", {}, "archive00001.txt"},
        {"other files do not count", {"archive00001.txt", "other", "archive.txt", "archive7.csv"},
         "archive00002.txt"},
        {"the first one deleted", {"archive00002.txt", "archive00003.txt"}, "archive00004.txt"},
        {"a gap is not filled", {"archive00001.txt", "archive00005.txt"}, "archive00006.txt"},
        {"fewer digits or other case", {"archive12.txt", "ARCHIVE00009.TXT"}, "archive00013.txt"},
        {"past five digits", {"archive99999.txt"}, "archive100000.txt"},
    };
    for (const Case& c : cases) {
        // The folder is emptied before each case so files from earlier cases do not count.
        QDir(archive).removeRecursively();
        for (const QString& f : c.files) touch(archive + f);
        EXPECT_EQ(NextArchiveFileName(), archive + c.next) << c.what;
    }
}

TEST_F(PathsTest, FindFilesCountsFilesOnlyAndRecursesIntoFoldersWithoutDots)
{
    const QString root = GetAppDataPath("Search");
    touch(root + "a.txt");
    touch(root + "noext");
    touch(root + "sub/b.txt");
    touch(root + "sub/c");
    touch(root + "sub/deeper/D.TXT");
    touch(root + "dotted.dir/e.txt");

    QStringList list{"kept"};
    // Without recursion only a.txt and noext match. The return value counts only new entries, so
    // "kept" is not counted, and names are appended bare.
    EXPECT_EQ(FindFiles("*", root, false, list, false), 2);
    list.sort();
    EXPECT_EQ(list, QStringList({"a.txt", "kept", "noext"}));

    list.clear();
    // With recursion all six files count, including the one in dotted.dir, and full paths are
    // returned. A folder without a trailing slash is accepted.
    EXPECT_EQ(FindFiles("*", root.chopped(1), true, list, true), 6);
    EXPECT_TRUE(list.contains(root + "sub/deeper/D.TXT"));
    EXPECT_TRUE(list.contains(root + "noext"));

    list.clear();
    // "*.txt" also matches D.TXT, so the pattern ignores case.
    EXPECT_EQ(FindFiles("*.txt", root, true, list, false), 4);
    list.sort();
    EXPECT_EQ(list, QStringList({"D.TXT", "a.txt", "b.txt", "e.txt"}));
}

// A link on the way to a file counts only below its folder: the folder itself, or a folder
// above it, may be a link the user made (the export folder on another disk).
TEST_F(PathsTest, LinkInFolderFindsTheFirstLinkBelowTheFolderOnly)
{
    const QString elsewhere = home() + "disk/";
    touch(elsewhere + "plain.csv");
    touch(elsewhere + "sub/in.csv");
    touch(home() + "outside.csv");
    const QString data = GetAppDataPath();
    // GetAppDataPath may already have made an empty export folder, so it is removed so that a link
    // can take its place.
    ASSERT_TRUE(QDir(data).rmdir("export") || !QFileInfo::exists(data + "export"));
    ASSERT_TRUE(QFile::link(elsewhere, data + "export"));
    // The export folder itself is now a link; per the cases below, that does not count as a link
    // in the folder.
    const QString folder = GetAppDataPath("Export");
    ASSERT_TRUE(QFile::link(home() + "outside.csv", elsewhere + "file-link.csv"));
    ASSERT_TRUE(QFile::link(elsewhere + "sub", elsewhere + "sub-link"));
    ASSERT_TRUE(QFile::link(home(), elsewhere + "up"));
    // A hard link to a file outside the home folder; the case for other-name.csv expects it to be
    // reported like a symbolic link.
    ASSERT_EQ(::link(QFile::encodeName(home() + "outside.csv").constData(),
                     QFile::encodeName(elsewhere + "other-name.csv").constData()),
              0);
    ASSERT_TRUE(QFile::link(elsewhere, home() + "shortcut"));
    const struct {
        QString path;
        QString link;
    } cases[] = {
        {folder + "plain.csv", ""},
        {folder + "sub/in.csv", ""},
        {folder + "new.csv", ""},                      // not there yet
        {home() + "shortcut/plain.csv", ""},           // a link above the folder
        {folder + "file-link.csv", folder + "file-link.csv"},
        {folder + "sub-link/in.csv", folder + "sub-link"},
        {folder + "up/../disk/plain.csv", folder + "up"},
        {folder + "other-name.csv", folder + "other-name.csv"},
        {home() + "outside.csv", ""},                  // not in the folder
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        // An empty result means no link was found below the folder.
        EXPECT_EQ(LinkInFolder(c.path, folder), c.link);
    }
}

}  // namespace
