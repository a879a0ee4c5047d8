/*
 * Tests how typed access-code input is split into a code and an optional server, and how recent
 * codes are stored in an ini file under the test home directory.
 */
#include "library/AppServer.h"
#include "window/Login.h"
#include "support/PelmoraTest.h"

class LoginTest : public PelmoraTest {};

TEST_F(LoginTest, AccessCodeServerChoice)
{
    struct Case {
        QString typed, code;
        std::optional<QString> server;
    } cases[] = {
        {"abcd#2", "abcd", BuiltInAppServer(2)},
        {"abcd#3", "abcd", BuiltInAppServer(3)},
        {"abcd#http://10.0.0.5:8080", "abcd", QString("http://10.0.0.5:8080")},
        {"#1", "#1", std::nullopt},
        {"abcd", "abcd", std::nullopt},
        {"ab#c#d", "ab", QString("c#d")},
    };
    // The split is at the first '#'. A number after it picks a built-in server, and other text is
    // taken as the server itself. A leading '#' leaves the whole input as the code.
    for (const Case& c : cases) {
        const TAccessCodeInput in = TAccessCodeInput::parse(c.typed);
        EXPECT_EQ(in.code, c.code) << c.typed.toStdString();
        EXPECT_EQ(in.server, c.server) << c.typed.toStdString();
    }
}

TEST_F(LoginTest, RecentCodesKeepOneLinePerCodeMostRecentFirst)
{
    TRecentCodes codes(homeDir() + "/logins.ini");
    EXPECT_FALSE(codes.exists());
    ASSERT_TRUE(codes.remember("aaaa", "http://one"));
    ASSERT_TRUE(codes.remember("bbbb", "http://two"));
    // Remembering aaaa again replaces its server and moves it ahead of bbbb, instead of adding a
    // second line.
    ASSERT_TRUE(codes.remember("aaaa", "http://three"));
    using Lines = QList<QPair<QString, QString>>;
    EXPECT_EQ(codes.entries(), (Lines{{"aaaa", "http://three"}, {"bbbb", "http://two"}}));
    ASSERT_TRUE(codes.remove("aaaa"));
    EXPECT_EQ(codes.entries(), (Lines{{"bbbb", "http://two"}}));
}
