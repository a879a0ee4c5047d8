/*
 * Tests reading the client's ini settings, parsing its command line and its JSON start file, and
 * keeping the window on the desktop. writeFile puts each input under the test's home directory and
 * returns its path, so every read works on a real file.
 */
#include "library/ClientSettings.h"
#include "support/PelmoraTest.h"

#include <QDir>
#include <QFile>

class ClientSettingsTest : public PelmoraTest {
protected:
    QString writeFile(const QString& name, const QByteArray& text)
    {
        const QString path = homeDir() + "/" + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return path;
    }
};

TEST_F(ClientSettingsTest, NoFileKeepsDefaults)
{
    // A missing file is not an error; every field keeps its default.
    const TClientSettings s = TClientSettings::read(homeDir() + "/missing.ini");
    EXPECT_EQ(s.RequestTimeout, 60000);
    EXPECT_EQ(s.ScaleForm, 1);
    EXPECT_TRUE(s.UpgradeQuestion);
    EXPECT_DOUBLE_EQ(s.FontScale, 1.0);
    EXPECT_FALSE(s.PortableMode);
}

TEST_F(ClientSettingsTest, TimeoutsAndKeyboardRules)
{
    // CdsTimeout=90000 wins over HttpTimeout=30000, but 50000 does not. A non-number keeps the
    // 60000 default. The custom keyboard mode needs OnScreenKeyboard as well.
    struct Case {
        QByteArray body;
        int timeout;
        bool custom;
    } cases[] = {
        {"HttpTimeout=30000\nCdsTimeout=90000\n", 90000, false},
        {"HttpTimeout=30000\nCdsTimeout=50000\n", 30000, false},
        {"HttpTimeout=abc\n", 60000, false},
        {"CustomScreenKeyboard=1\n", 60000, false},
        {"OnScreenKeyboard=1\nCustomScreenKeyboard=1\n", 60000, true},
    };
    for (const Case& c : cases) {
        // The same file is rewritten for each case, and only its [Settings] section is read.
        const QString path = writeFile("pelmora.ini", "[Settings]\n" + c.body);
        const TClientSettings s = TClientSettings::read(path);
        EXPECT_EQ(s.RequestTimeout, c.timeout) << c.body.constData();
        EXPECT_EQ(s.CustomKeyboardMode, c.custom) << c.body.constData();
    }
}

TEST_F(ClientSettingsTest, ValuesAndBadValues)
{
    // FontScale is given in percent, so 150 becomes 1.5. Log=x counts as off, and a font name
    // keeps its comma.
    const QString path = writeFile("p.ini",
                                   "[Settings]\nScale=2\nFontScale=150\nFontName=Arial, Bold\nPortable=1\n"
                                   "UpgradeQuestion=0\nLog=x\nResolution=800x600\nAppToLoad=Stock\n");
    const TClientSettings s = TClientSettings::read(path);
    EXPECT_EQ(s.ScaleForm, 2);
    EXPECT_DOUBLE_EQ(s.FontScale, 1.5);
    EXPECT_EQ(s.AppFontName, "Arial, Bold");
    EXPECT_TRUE(s.PortableMode);
    EXPECT_FALSE(s.UpgradeQuestion);
    EXPECT_FALSE(s.LogEnabled);
    EXPECT_EQ(s.CustomResolution, "800x600");
    EXPECT_EQ(s.AppToLoad, "Stock");
    // The settings file is the given path with .ini appended.
    EXPECT_EQ(TClientSettings::settingsFileFor("/opt/x/pelmora"), "/opt/x/pelmora.ini");
}

TEST_F(ClientSettingsTest, CommandLine)
{
    // These files must exist, because parse skips names of missing files.
    const QString start = writeFile("a.pelstart", "{}");
    const QString app = writeFile("main.pel", "x");
    const QString form = writeFile("form2.pel", "y");

    // A .pelstart file as the first argument sets startFile and leaves no app files. /debug is
    // matched case-sensitively, since /DEBUG below leaves debug off.
    TCommandLine cl = TCommandLine::parse({start, "/debug"});
    EXPECT_EQ(cl.startFile, start);
    EXPECT_FALSE(cl.appFiles.has_value());
    EXPECT_TRUE(cl.debug);

    // Missing .pel files in the list are skipped, and user=ann is not taken as a file.
    cl = TCommandLine::parse({app, homeDir() + "/nothere.pel", form, "user=ann", "/DEBUG"});
    ASSERT_TRUE(cl.appFiles.has_value());
    EXPECT_EQ(*cl.appFiles, (QStringList{app, form}));
    EXPECT_FALSE(cl.debug);

    // When the first argument names a missing file, neither app files nor a start file are taken,
    // even though the second argument exists.
    cl = TCommandLine::parse({homeDir() + "/nothere.pel", app});
    EXPECT_FALSE(cl.appFiles.has_value());
    EXPECT_TRUE(cl.startFile.isEmpty());
}

TEST_F(ClientSettingsTest, StartFile)
{
    // A start file must be a JSON object that includes activationkey; the last case below fails
    // without it.
    const TStartFile s = TStartFile::read(
        writeFile("ok.pelstart", R"({"server":"http://srv","activationkey":"K1","app":"Stock"})"));
    EXPECT_EQ(s.server, "http://srv");
    EXPECT_EQ(s.app, "Stock");

    EXPECT_THROW(TStartFile::read(writeFile("bad.pelstart", "not json")), std::runtime_error);
    EXPECT_THROW(TStartFile::read(writeFile("arr.pelstart", "[1,2]")), std::runtime_error);
    EXPECT_THROW(TStartFile::read(writeFile("nokey.pelstart", R"({"server":"s","app":"a"})")), std::runtime_error);
}

TEST_F(ClientSettingsTest, WindowPositionOutsideDesktopMovesToZero)
{
    // A window that lies wholly on the desktop keeps its place; otherwise each axis that runs off
    // is reset to 0. 1440 + 480 = 1920 and 440 + 640 = 1080 just fit, and one pixel more on both
    // axes resets both.
    const QRect desktop(0, 0, 1920, 1080);
    const QSize size(480, 640);
    EXPECT_EQ(ClampWindowPosition({5000, 100}, size, desktop), QPoint(0, 100));
    EXPECT_EQ(ClampWindowPosition({-10, 600}, size, desktop), QPoint(0, 0));
    EXPECT_EQ(ClampWindowPosition({1440, 440}, size, desktop), QPoint(1440, 440));
    EXPECT_EQ(ClampWindowPosition({1441, 441}, size, desktop), QPoint(0, 0));
}
