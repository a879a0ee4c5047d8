/*
 * Checks that TIniFile keeps commas, spaces, slashes and '=' inside values and keys as plain text,
 * reads sections and keys without regard to case, and falls back to the caller's default for
 * missing, malformed or sectionless entries.
 */
#include "platform/IniFile.h"
#include "support/PelmoraTest.h"

#include <QFile>

class IniFileTest : public PelmoraTest {};

TEST_F(IniFileTest, KeepsCommasAndOddKeysAsPlainText)
{
    const QString path = homeDir() + "/sub/x.ini";
    {
        // The writer lives in its own scope, so the raw text and the second reader see only what
        // save() put on disk.
        TIniFile ini(path);
        ini.WriteString("Settings", "List", "a,b, c");
        ini.WriteString("Settings", "Odd Key/1", "v=w");
        ini.WriteInteger("Client", "Left", -5);
        ASSERT_TRUE(ini.save());
    }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(text.contains("List=a,b, c\n"));
    EXPECT_TRUE(text.contains("Odd Key/1=v=w\n"));

    TIniFile again(path);
    // Section and key are asked for in a different case than they were written, so lookups must
    // ignore case.
    EXPECT_EQ(again.ReadString("settings", "LIST", ""), "a,b, c");
    EXPECT_EQ(again.ReadString("Settings", "Odd Key/1", ""), "v=w");
    EXPECT_EQ(again.ReadInteger("Client", "Left", 0), -5);
    // ReadSection gives the keys in the order they were written, with their original spelling.
    EXPECT_EQ(again.ReadSection("Settings"), (QStringList{"List", "Odd Key/1"}));
}

TEST_F(IniFileTest, BadOrMissingValuesGiveDefaults)
{
    const QString path = homeDir() + "/y.ini";
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The first line comes before any section, '12x' is not a whole number and the last line has
    // no '=', so none of these may produce a value.
    f.write("no section=1\n[S]\nNum=12x\nFlag=1\ngarbage line\n");
    f.close();
    TIniFile ini(path);
    EXPECT_EQ(ini.ReadInteger("S", "Num", 7), 7);
    EXPECT_TRUE(ini.ReadBool("S", "Flag", false));
    EXPECT_EQ(ini.ReadString("S", "Missing", "d"), "d");
    EXPECT_FALSE(ini.ValueExists("", "no section"));
    // A file that does not exist reads as empty and gives the default.
    EXPECT_EQ(TIniFile(homeDir() + "/absent.ini").ReadString("S", "K", "def"), "def");
}
