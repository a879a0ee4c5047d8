/*
 * Covers operations on stored settings, on files in the app's data folders, on the data server
 * credentials and on calling a function screen. Results are read from variable R through the
 * fixture's run. Settings are also counted directly in PelmoraSettingsTable, which shows whether a
 * write replaced a row or added one. Touch makes a one-byte file in a named data folder so that
 * the exists and delete cases have something to find.
 */
#include "OperationFixture.h"

#include "support/HostileValues.h"

#include <QFile>

using FilesTest = OperationTest;

namespace {

void Touch(const QString& sub, const QString& name)
{
    QFile f(GetAppDataPath(sub) + name);
    // ASSERT_TRUE in a void helper returns only from the helper, so a failed open is recorded but
    // the calling test goes on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
}

}  // namespace

TEST_F(FilesTest, SettingsReadAndWrite)
{
    // Before any write the read returns "blue", the text it is also given. After A's value "green"
    // is written, the same read returns "green".
    EXPECT_EQ(run({P(269, "30"), P(29, "R"), P(31, "colour"), P(43, "blue")}), "blue");
    EXPECT_EQ(run({P(269, "31"), P(31, "colour"), P(43, "red")}), "");
    EXPECT_EQ(run({P(269, "31"), P(31, "colour"), P(42, "1"), P(44, "A")}, "green"), "");
    EXPECT_EQ(run({P(269, "30"), P(29, "R"), P(31, "colour"), P(43, "blue")}), "green");
    // A single row for the key shows that the second write replaced the first.
    auto q = SelectSQL("SELECT COUNT(*) FROM PelmoraSettingsTable WHERE keyfield = 'colour'");
    EXPECT_EQ(q->Value(0).toInt(), 1);
    // A key with a quote is a bound value like any other.
    EXPECT_EQ(run({P(269, "31"), P(31, "it's"), P(43, "ok")}), "");
    EXPECT_EQ(run({P(269, "30"), P(29, "R"), P(31, "it's")}), "ok");
}

// Keys and values from the app are stored and found as they are, each under its own key.
TEST_F(FilesTest, SettingsKeepHostileKeysAndValues)
{
    // Each call loads a new app and sets A and B through SetVariable, so the key and the value
    // come from variables and not from item text. The call fails on any captured message.
    auto runWith = [&](const QStringList& items, const QString& a, const QString& b) {
        AppBuilder app;
        app.variable("R", "").variable("A", "").variable("B", "").screen("Main").action("Start", "Holde");
        app.action("Op", "Mathematical", items).action("Done", "Holde");
        load(app);
        EXPECT_TRUE(panel->SetVariable("A", a));
        EXPECT_TRUE(panel->SetVariable("B", b));
        panel->GotoAction("Op");
        panel->Run();
        EXPECT_EQ(messages.count(), 0) << messages.texts().join("\n").toStdString();
        return value("R");
    };
    const QStringList write{P(269, "31"), P(30, "1"), P(32, "A"), P(42, "1"), P(44, "B")};
    const QStringList read{P(269, "30"), P(29, "R"), P(30, "1"), P(32, "A"), P(43, "none")};
    runWith(write, "colour", "blue");
    const auto values = HostileValues();
    // Each hostile text is stored as its own key, with a value joining the text and its label, so
    // a read that hit the wrong key would return the wrong label.
    for (const THostileValue& v : values) runWith(write, v.text, v.text + "=" + v.label);
    for (const THostileValue& v : values) {
        SCOPED_TRACE(v.label);
        EXPECT_EQ(runWith(read, v.text, QString()), v.text + "=" + v.label);
    }
    EXPECT_EQ(runWith(read, "colour", QString()), "blue");
    // There must be one row per hostile key, so the count of rows other than colour equals the
    // number of values.
    EXPECT_EQ(SelectSQL("SELECT COUNT(*) FROM PelmoraSettingsTable WHERE keyfield <> 'colour'")->Value(0).toInt(),
              values.size());
}

TEST_F(FilesTest, FileExistsAndDeleteInDataFolders)
{
    Touch("Capture", "photo.jpg");
    Touch("Export", "photo.jpg");
    struct Case {
        const char* operation;
        const char* name;
        const char* expected;
    };
    // The cases run in order and share the files. The first delete of photo.jpg removes it from
    // Capture only, so it still exists in Export until the second delete. After that, a third
    // delete and the final exists check both give "0".
    const Case cases[] = {
        {"34", "photo.jpg", "1"},
        {"34", "none.jpg", "0"},
        {"34", "../local.db", "0"},
        {"34", "", "0"},
        {"36", "../local.db", "0"},
        {"36", "photo.jpg", "1"},  // from "Capture" only
        {"34", "photo.jpg", "1"},  // still in "Export"
        {"36", "photo.jpg", "1"},
        {"36", "photo.jpg", "0"},
        {"34", "photo.jpg", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.operation) + " " + c.name);
        EXPECT_EQ(run({P(269, c.operation), P(29, "R"), P(31, c.name)}), QString(c.expected));
    }
    // The names that climb with ".." must leave the database file in the home folder in place.
    EXPECT_TRUE(QFile::exists(QDir(homeDir()).filePath("local.db")));
}

TEST_F(FilesTest, ChangeDataServerCredentials)
{
    // The password comes from variable A, which is given "s3cret" through run's second argument.
    run({P(269, "99"), P(31, "db2"), P(43, "anna"), P(235, "1"), P(237, "A")}, "s3cret");
    EXPECT_EQ(Pelmora::CdsServer.get(), "db2");
    EXPECT_EQ(Pelmora::CdsUserName.get(), "anna");
    EXPECT_EQ(Pelmora::CdsPassword.get(), "s3cret");
}

TEST_F(FilesTest, FunctionScreenRunsAndKnowsWhereToReturn)
{
    AppBuilder app;
    app.variable("R", "").screen("Main");
    app.action("Op", "Mathematical", {P(269, "37"), P(299, "Func")}).action("After", "Holde");
    app.screen("Func").action("InFunc", "Holde");
    load(app);
    EXPECT_EQ(messages.count(TCaptureKind::ckError), 0);
    EXPECT_EQ(lastStop(), "InFunc");
    // After the call, the function screen holds Op as the action to return to.
    EXPECT_EQ(dynamic_cast<TActionScreen*>(panel->FindAction("Func"))->ReturnTo, "Op");

    AppBuilder bad;
    bad.screen("Main").action("Op", "Mathematical", {P(269, "37"), P(299, "After")}).action("After", "Holde");
    load(bad);
    // Naming an action that is not a screen is reported with that action's name.
    EXPECT_EQ(reported(), "Action After is not a screen.");
}
