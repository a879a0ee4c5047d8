#include "MainFormFixture.h"
#include "window/AppInstall.h"

#include <QProcess>
#include <QSqlRecord>
#include <QThread>
#include <atomic>
#include <thread>

// An install killed half way, as a crash or a pulled battery ends it: the program runs the
// install in a process of its own (this test program again, running the child test below),
// which is killed while the data server still holds back its answer to "Struct". Then the
// program starts again on the same local database.
class InterruptedInstallTest : public MainFormTest {
protected:
    void SetUp() override
    {
        MainFormTest::SetUp();
        server.onPost("/json", [this](const FakeHttpServer::Request& r) {
            const json req = r.json();
            const std::string cmd = req.value("cmd", "");
            if (cmd == "Struct") {
                while (holdStruct && !releaseStruct) std::this_thread::sleep_for(std::chrono::milliseconds(10));
                json columns = json::array({{{"FieldName", "ItemNom"}, {"DataType", "INTEGER"}},
                                            {{"FieldName", "last_changed"}, {"DataType", "DATETIME"}},
                                            {{"FieldName", "name"}, {"DataType", "TEXT"}}});
                if (withBin) columns.push_back({{"FieldName", "bin"}, {"DataType", "TEXT"}});
                return FakeHttpServer::Reply::json({{"Lines", json::array({{{"columns", columns}}})}});
            }
            if (cmd == "SyncFromServer")
                return FakeHttpServer::Reply::json({{"columns", json::array()}, {"Lines", json::array()}, {"Deleted", json::array()}});
            return FakeHttpServer::Reply::json({{"error", ""}});
        });
        useApp(false);
    }
    void TearDown() override
    {
        releaseStruct = true;
        MainFormTest::TearDown();
    }

    // The app, its synchronised table "items" with or without the column "bin", and with or
    // without the local export table "Orders".
    void useApp(bool bin, bool orders = false)
    {
        withBin = bin;
        const QString fields = bin ? "$0027n;Name;name;;b;Bin;bin;;" : "$0027n;Name;name;;";
        AppBuilder app;
        app.appLine("SyncInterval=1")
            .line("Json", server.url("/json"))
            .line("CDS", "db")
            .line("CDS", "ann")
            .line("CDS", "secret")
            .line("Fromserver", "Items|$0126items|$01521|" + fields);
        if (orders) app.line("export", "Orders|Export|" + P(27, "F1;First;Text;20"));
        app.screen("Main").action("Wait", "Scripted");
        getAppReply = {{"forms", json::array({{{"name", "app.pel"}, {"data", app.text().toStdString()}}})}};
    }

    // The first start: the login installs the app and its first sync cycle ends.
    void login()
    {
        start();
        window->ePassword->setText("abcd#" + server.url());
        window->btnLogin->click();
        ASSERT_TRUE(waitUntil([&] { return window->mainAppPanel() != nullptr; })) << messages.texts().join("\n").toStdString();
        ASSERT_TRUE(waitUntil([&] { return !requests("SyncFromServer").empty() && !Pelmora::SyncRunning; }));
    }

    std::vector<json> requests(const std::string& cmd)
    {
        std::vector<json> out;
        for (const auto& r : server.requests())
            if (r.json().value("cmd", "") == cmd) out.push_back(r.json());
        return out;
    }

    // Runs the child test `name` (below) in a process of its own on this test's data and kills
    // it (SIGKILL) once `reached` holds.
    template <class F>
    void killChildWhen(const QString& name, F reached)
    {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PELMORA_TEST_INSTALL_HOME", homeDir());
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {"--gtest_also_run_disabled_tests", "--gtest_filter=InstallChild.DISABLED_" + name});
        ASSERT_TRUE(child.waitForStarted());
        const bool done = waitUntil([&] { return reached() || child.state() == QProcess::NotRunning; }, 30000);
        const QByteArray output = child.readAllStandardOutput();
        ASSERT_TRUE(done && child.state() == QProcess::Running) << output.toStdString();
        child.kill();
        ASSERT_TRUE(child.waitForFinished());
        EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    }

    // Runs the install in a child process and kills it while "Struct" waits for its answer.
    void killInstallAtStruct()
    {
        holdStruct = true;
        releaseStruct = false;
        server.clearRequests();
        killChildWhen("InstallsTheStoredApp", [&] { return !requests("Struct").empty(); });
        releaseStruct = true;
        holdStruct = false;
    }

    bool storedFormHasBin()
    {
        auto q = SelectSQL("SELECT datafield FROM PelmoraSystemTable WHERE rectype = 'A'");
        return !q->Eof() && q->AsString("datafield").contains("bin;");
    }
    bool tableHasBin()
    {
        return LocalConnection().Database().record("items").indexOf("bin") >= 0;
    }

    std::atomic<bool> holdStruct{false};
    std::atomic<bool> releaseStruct{false};
    std::atomic<bool> withBin{false};
};

// The child's parts, run only by InterruptedInstallTest, each in a process of its own on the
// parent test's data folder.
class InstallChild : public MainFormTest {
protected:
    void SetUp() override
    {
        MainFormTest::SetUp();
        const QByteArray home = qgetenv("PELMORA_TEST_INSTALL_HOME");
        if (home.isEmpty()) GTEST_SKIP() << "run by InterruptedInstallTest";
        qputenv("HOME", home);
    }
};

// A question that never gets an answer, as one that the user leaves open.
class UnansweredQuestions : public MessageCapture {
public:
    explicit UnansweredQuestions(QString askedFile) : FAskedFile(std::move(askedFile)) {}
    TMessageAnswer MessageBox(const TMessageBox& box) override
    {
        if (box.buttons == TMessageButtons::mbOK) return MessageCapture::MessageBox(box);
        QFile asked(FAskedFile);
        if (asked.open(QIODevice::WriteOnly)) asked.close();
        for (;;) QThread::sleep(1);
    }

private:
    QString FAskedFile;
};

// The install of the stored app, as the program's install task runs it.
TEST_F(InstallChild, DISABLED_InstallsTheStoredApp)
{
    OpenLocalDatabase(GetAppDataPath() + "QVDatabase");
    Pelmora::ClientId = ReadSystemSetting(nullptr, "appid", "");
    Pelmora::ServerAddress = ReadSystemSetting(nullptr, "server", "");
    Pelmora::ServerKey = ReadSystemSetting(nullptr, "password", "");
    TAppInstaller installer;
    installer.Run();
    ADD_FAILURE() << "the install was not held at its structure request";
}

// The program started on the installed app, which the user then reloads; the new version's
// first load asks its question, which nobody answers.
TEST_F(InstallChild, DISABLED_ReloadsTheAppAndLeavesItsQuestionOpen)
{
    UnansweredQuestions questions(GetAppDataPath() + "asked");
    start();
    ASSERT_TRUE(waitUntil([&] { return window->mainAppPanel() != nullptr; }));
    window->ReloadApp();
    waitUntil([] { return false; }, 30000);
    ADD_FAILURE() << "no question was asked";
}

TEST_F(InterruptedInstallTest, TheNextStartInstallsAgainAndKeepsWhatWasNotSent)
{
    login();
    if (HasFatalFailure()) return;
    ExecuteSQL("INSERT INTO items (ItemNom, cds_add, name) VALUES (7, '1', 'typed on the device')");
    ExecuteSQL("INSERT INTO DeletedRecords (tableName, recId) VALUES ('items', 42)");
    window->close();
    window.reset();

    // The new version adds a column; the install is killed before the table has it.
    useApp(true);
    killInstallAtStruct();
    if (HasFatalFailure()) return;
    OpenLocalDatabase(GetAppDataPath() + "QVDatabase");
    EXPECT_FALSE(tableHasBin()) << "killed too late";
    CloseLocalDatabase();

    server.clearRequests();
    start();
    EXPECT_FALSE(window->LoadApp());
    ASSERT_TRUE(waitUntil([&] { return window->mainAppPanel() != nullptr; })) << messages.texts().join("\n").toStdString();
    EXPECT_EQ(requests("getapp").size(), 1u);
    // Forms and tables of one version, and no mark of an install left.
    EXPECT_TRUE(storedFormHasBin());
    EXPECT_TRUE(tableHasBin());
    EXPECT_EQ(ReadSystemSetting(nullptr, TAppInstaller::PendingKey, "none"), "none");

    // What the device had not sent goes out with the next cycle.
    ASSERT_TRUE(waitUntil([&] { return !requests("SyncToServer").empty() && !Pelmora::SyncRunning; }))
        << messages.texts().join("\n").toStdString();
    const json sent = requests("SyncToServer").front();
    ASSERT_EQ(sent["Added"].size(), 1u);
    EXPECT_EQ(sent["Added"][0]["name"], "typed on the device");
    EXPECT_EQ(sent["Deleted"].dump(), R"([{"id":"42"}])");
    EXPECT_EQ(messages.count(), 0) << messages.texts().join("\n").toStdString();
    window->close();

    // A start after that runs the installed app at once.
    window.reset();
    server.clearRequests();
    start();
    EXPECT_TRUE(window->LoadApp());
    EXPECT_TRUE(waitUntil([&] { return window->mainAppPanel() != nullptr; }));
    EXPECT_TRUE(requests("getapp").empty());
    window->close();
}

// The install is whole, but the new app's first load, which makes its local tables fit the new
// definitions, was cut off at its question: the next start loads the app as new again.
TEST_F(InterruptedInstallTest, AFirstLoadCutOffIsDoneAgainAtTheNextStart)
{
    login();
    if (HasFatalFailure()) return;
    // Data in a local table that the new version defines otherwise.
    ExecuteSQL("CREATE TABLE Orders (ItemNom integer primary key, Orders VARCHAR(1), Old TEXT)");
    ExecuteSQL("INSERT INTO Orders (Old) VALUES ('kept')");
    window->close();
    window.reset();

    useApp(false, true);
    const QString asked = GetAppDataPath() + "asked";
    killChildWhen("ReloadsTheAppAndLeavesItsQuestionOpen", [&] { return QFile::exists(asked); });
    if (HasFatalFailure()) return;

    server.clearRequests();
    messages.answerYes();
    start();
    ASSERT_TRUE(waitUntil([&] { return window->mainAppPanel() != nullptr; })) << messages.texts().join("\n").toStdString();
    EXPECT_TRUE(requests("getapp").empty());
    ASSERT_EQ(messages.count(TCaptureKind::ckConfirmation), 1) << messages.texts().join("\n").toStdString();
    EXPECT_TRUE(LocalConnection().Database().record("Orders").contains("F1"));
    EXPECT_EQ(ReadSystemSetting(nullptr, TAppInstaller::PendingKey, "none"), "none");
    window->close();

    // Asked once: the start after that runs the app as it is.
    window.reset();
    start();
    ASSERT_TRUE(waitUntil([&] { return window->mainAppPanel() != nullptr; }));
    EXPECT_EQ(messages.count(TCaptureKind::ckConfirmation), 1);
    window->close();
}
