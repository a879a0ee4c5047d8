#include "engine/ErrorLog.h"
#include "engine/PelmoraClasses.h"
#include "engine/PelmoraClassesGlobals.h"
#include "engine/PelmoraDatabase.h"
#include "library/PelmoraUtilsPaths.h"
#include "support/FakeHttpServer.h"
#include "support/PelmoraTest.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QObject>
#include <QRegularExpression>

#include <gmock/gmock.h>

#include <thread>

using nlohmann::ordered_json;
using Request = FakeHttpServer::Request;
using Reply = FakeHttpServer::Reply;

namespace {

// An action on the call stack that adds a member of its own.
class TStackAction : public TPlainAction {
public:
    explicit TStackAction(const QString& name) { FName = name; }
    TFlowAction Execute(bool) override { return faNext; }
    int GetImageIndex() override { return 0; }
    void AddCallStack(ordered_json& item) override { item["step"] = "2"; }
};

QStringList ReadLines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

}  // namespace

class ErrorLogTest : public PelmoraTest {
protected:
    void SetUp() override
    {
        PelmoraTest::SetUp();
        SetErrorReportUrl(server.url("/report"));
        SetErrorReportRetryDelay(std::chrono::milliseconds(50));
        Pelmora::CommandLineFiles = QStringList{};  // local test mode unless a test says otherwise
    }
    void TearDown() override
    {
        StopErrorReports();
        CloseLocalDatabase();
        PelmoraTest::TearDown();
    }

    void OpenDatabase()
    {
        OpenLocalDatabase(homeDir() + "/local.db");
        CreateSystemTables();
    }

    QStringList ErrorRows()
    {
        auto q = GetQuery();
        q->SetSQL("SELECT timefield, error FROM PelmoraErrorsTable");
        q->Open();
        QStringList rows;
        for (; !q->Eof(); q->Next()) rows << q->AsString("timefield") + "|" + q->AsString("error");
        return rows;
    }

    QString LogPath() { return GetAppDataPath() + "errors.log"; }

    FakeHttpServer server;
};

TEST_F(ErrorLogTest, WritesTheLineToLastErrorTheFileAndTheTable)
{
    OpenDatabase();
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    LogError("A", "B");
    LogError("second", "");
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);

    const QStringList lines = ReadLines(LogPath());
    ASSERT_EQ(lines.size(), 2);
    const QRegularExpression form("^(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d): A - B$");
    const auto m = form.match(lines[0]);
    ASSERT_TRUE(m.hasMatch()) << lines[0].toStdString();
    const QDateTime at = QDateTime::fromString(m.captured(1), "yyyy-MM-dd hh:mm:ss");
    EXPECT_TRUE(at >= before.addMSecs(-before.time().msec()) && at <= after) << m.captured(1).toStdString();
    EXPECT_TRUE(lines[1].endsWith(": second - "));
    EXPECT_EQ(GetLastErrorText(), lines[1]);

    const QStringList rows = ErrorRows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0], m.captured(1) + "|A - B");

    ClearLastError();
    EXPECT_EQ(Pelmora::LastError.get(), "");
    // Local test mode: nothing is reported.
    EXPECT_EQ(PendingErrorReports(), 0);
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(ErrorLogTest, EachSinkIsBestEffortAndNothingIsThrown)
{
    // No database open: the file and LastError are still written.
    EXPECT_NO_THROW(LogError("no db", "x"));
    EXPECT_EQ(ReadLines(LogPath()).size(), 1);

    // The file cannot be written (a folder stands in its place): the row is still stored.
    OpenDatabase();
    QFile::remove(LogPath());
    ASSERT_TRUE(QDir().mkpath(LogPath()));
    EXPECT_NO_THROW(LogError("no file", "y"));
    EXPECT_TRUE(GetLastErrorText().endsWith("no file - y"));
    ASSERT_EQ(ErrorRows().size(), 1);
    EXPECT_TRUE(ErrorRows()[0].endsWith("|no file - y"));
}

TEST_F(ErrorLogTest, LoggingFromManyThreadsKeepsEveryLineWhole)
{
    OpenDatabase();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 25; ++i) LogError(QString("thread %1").arg(t), QString("entry %1").arg(i), true);
        });
    for (auto& th : threads) th.join();
    const QStringList lines = ReadLines(LogPath());
    ASSERT_EQ(lines.size(), 100);
    for (const QString& l : lines) EXPECT_TRUE(QRegularExpression(": thread \\d - entry \\d+$").match(l).hasMatch()) << l.toStdString();
    EXPECT_EQ(ErrorRows().size(), 100);
}

TEST_F(ErrorLogTest, OutsideLocalTestModeTheReportCarriesItsMembersInOrder)
{
    OpenDatabase();
    Pelmora::CommandLineFiles.reset();
    Pelmora::ClientId = "dev-1";
    Pelmora::ClientName = "Front desk";
    Pelmora::ServerKey = "code";
    Pelmora::AppName = "Stock";
    Pelmora::AppVersion = "3.1";
    Pelmora::BuildNumber = 57;
    server.onPost("/report", [](const Request&) { return Reply::text("whatever"); });

    TStackAction first("Start"), second("Save");
    Pelmora::CallStack.push(&first);
    Pelmora::CallStack.push(&second);
    LogError("Oops", "in Save");
    ASSERT_TRUE(WaitForErrorReports(std::chrono::seconds(10)));
    ASSERT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(server.lastRequest().body,
              R"({"cmd":"report_error","appid":"dev-1","devicename":"Front desk","client":"osx","ver":"7.0.134",)"
              R"("srv":"4","key":"code","app":"Stock","appver":"3.1","build":57,"errormsg":"Oops",)"
              R"("errordetails":"in Save","callstack":[{"name":"Start","step":"2"},{"name":"Save","step":"2"}]})");

    // The background call stack is used for background errors; an empty one gives [].
    LogError("bg", "", true);
    ASSERT_TRUE(WaitForErrorReports(std::chrono::seconds(10)));
    EXPECT_EQ(server.lastJson()["callstack"], ordered_json::array());
    EXPECT_EQ(ErrorRows().size(), 2);
}

TEST_F(ErrorLogTest, AnUnreachableReportAddressIsTriedFiveTimesThenDropped)
{
    Pelmora::CommandLineFiles.reset();
    FakeDroppingServer dropping;
    SetErrorReportUrl(dropping.url("/report"));
    LogError("lost", "x");
    EXPECT_TRUE(WaitForErrorReports(std::chrono::seconds(20)));
    // Five tries, each one post: the connection closed only after the report went out whole,
    // so the post itself does not send it again.
    EXPECT_EQ(dropping.connections(), 5);
    EXPECT_TRUE(GetLastErrorText().endsWith("lost - x"));
}

TEST_F(ErrorLogTest, StoppingAtExitCancelsAReportThatWaits)
{
    Pelmora::CommandLineFiles.reset();
    SetErrorReportRetryDelay(std::chrono::seconds(60));
    SetErrorReportUrl(FakeHttpServer::refusedUrl("/report"));
    LogError("stuck", "x");
    EXPECT_EQ(PendingErrorReports(), 1);
    StopErrorReports(std::chrono::seconds(5));
    EXPECT_EQ(PendingErrorReports(), 0);

    // Later reports are sent again.
    SetErrorReportUrl(server.url("/report"));
    LogError("after", "y");
    EXPECT_TRUE(WaitForErrorReports(std::chrono::seconds(10)));
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(ErrorLogTest, SecretsNeverReachTheLogs)
{
    OpenDatabase();
    Pelmora::CommandLineFiles.reset();
    Pelmora::CdsPassword = "s3cr3t-pw";
    Pelmora::ServerKey = "ab";  // too short to hide by value: the member rule still hides it
    server.onPost("/report", [](const Request&) { return Reply::text("ok"); });

    const QString request = R"({"cmd":"Search","dbname":"db","user":"u","pass":"s3cr3t-pw","key":"ab"})";
    const QString envelope = R"({"Object":"{\"CDS_password\":\"s3cr3t-pw\",\"Type\":\"Search\"}"})";
    LogError("Request failed", request + " " + envelope + " using s3cr3t-pw");
    ASSERT_TRUE(WaitForErrorReports(std::chrono::seconds(10)));

    const QString line = ReadLines(LogPath()).value(0);
    EXPECT_FALSE(line.contains("s3cr3t")) << line.toStdString();
    EXPECT_FALSE(line.contains(R"("key":"ab")")) << line.toStdString();
    EXPECT_TRUE(line.contains(R"("user":"u")"));
    EXPECT_FALSE(GetLastErrorText().contains("s3cr3t"));
    EXPECT_FALSE(ErrorRows().value(0).contains("s3cr3t"));
    const ordered_json report = server.lastJson();
    EXPECT_EQ(report["key"], "ab");  // the app server needs the access code itself
    EXPECT_EQ(QString::fromStdString(report["errordetails"]).contains("s3cr3t"), false);
}

TEST_F(ErrorLogTest, MaskSecretsOnJson)
{
    Pelmora::CdsPassword = "longpassword";
    const ordered_json in = ordered_json::parse(
        R"({"cmd":"Sql","pass":"p1","nested":[{"key":"k"}],"script":"x longpassword y","n":5,"pass2":"ok"})");
    EXPECT_EQ(MaskSecrets(in).dump(),
              R"({"cmd":"Sql","pass":"*****","nested":[{"key":"*****"}],"script":"x ***** y","n":5,"pass2":"ok"})");
    EXPECT_EQ(MaskSecrets(QString(R"("pass" : "a\"b", "passes":"x")")), R"("pass" : "*****", "passes":"x")");
}
