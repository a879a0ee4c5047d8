#include "engine/ErrorLog.h"
#include "engine/PelmoraApplication.h"
#include "engine/PelmoraClasses.h"
#include "engine/PelmoraClassesGlobals.h"
#include "engine/PelmoraDatabase.h"
#include "library/PelmoraUtilsPaths.h"
#include "support/FakeHttpServer.h"
#include "support/MessageCapture.h"
#include "support/PelmoraTest.h"
#include "support/Waiting.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QRegularExpression>
#include <QTimer>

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

// ---- The last net under events and slots ----------------------------------------------------

class UncaughtErrorTest : public ErrorLogTest {
protected:
    void SetUp() override
    {
        ErrorLogTest::SetUp();
        OpenDatabase();
        // Outside local test mode: every logged error is also a report to the app server.
        Pelmora::CommandLineFiles.reset();
        server.onPost("/report", [](const Request&) { return Reply::text("ok"); });
    }
    void TearDown() override
    {
        FlushErrorRepeats();
        SetErrorQuietPeriod(std::chrono::seconds(10));
        ErrorLogTest::TearDown();
    }

    // A timer whose slot fails on every tick, run for the time given through the event loop (the
    // application object's notify); the number of ticks.
    static int RunFailingTimer(int intervalMs, int forMs, const std::string& failure)
    {
        int ticks = 0;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            ++ticks;
            throw std::runtime_error(failure);
        });
        timer.start(intervalMs);
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < forMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return ticks;
    }

    // Fails in a handler of its own at the next turn of the event loop.
    static void FailLater(const char* failure)
    {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [failure] { throw std::runtime_error(failure); }, Qt::QueuedConnection);
    }

    // Errors told in boxes, in order.
    QStringList told() const
    {
        QStringList out;
        for (const TCapturedMessage& m : messages.messages())
            if (m.kind == TCaptureKind::ckError) out << m.text;
        return out;
    }

    // What the app server was told, as "message - details".
    QStringList reported()
    {
        EXPECT_TRUE(WaitForErrorReports(std::chrono::seconds(10)));
        QStringList out;
        for (const Request& r : server.requests()) {
            const ordered_json report = ordered_json::parse(r.body);
            out << QString::fromStdString(report["errormsg"].get<std::string>() + " - " +
                                          report["errordetails"].get<std::string>());
        }
        return out;
    }

    // The errors of the log file, the error table and the reports, without their times; each
    // source must hold the same.
    QStringList logged()
    {
        QStringList lines;
        for (const QString& line : ReadLines(LogPath())) lines << line.section(": ", 1);
        QStringList rows;
        for (const QString& row : ErrorRows()) rows << row.section('|', 1);
        EXPECT_EQ(rows, lines);
        EXPECT_EQ(reported(), lines);
        return lines;
    }

    MessageCapture messages;
};

// A handler on a 100 ms timer that fails each time: one box, one line (and row, and report)
// while it goes on, and the count of the repeats once they are logged, not a box and a line
// per tick.
TEST_F(UncaughtErrorTest, AnErrorThatRepeatsIsToldOnceAndLoggedWithHowOftenItCame)
{
    const int ticks = RunFailingTimer(100, 3000, "The scale did not answer.");
    ASSERT_GE(ticks, 10);
    EXPECT_EQ(told(), QStringList{"Error\r\nThe scale did not answer."});
    EXPECT_EQ(logged(), QStringList{"Error - The scale did not answer."});

    // At exit (or after the quiet period) the repeats are logged with their count.
    FlushErrorRepeats();
    EXPECT_EQ(logged(), (QStringList{"Error - The scale did not answer.",
                                     QString("Error - The scale did not answer. (repeated %1 times)").arg(ticks - 1)}));
    EXPECT_EQ(told().size(), 1);
}

// Another error that comes while a box is open is told after it, in its own box; the first one
// again meanwhile is only counted.
TEST_F(UncaughtErrorTest, DifferentErrorsAreEachToldOneBoxAtATime)
{
    bool cameWhileOpen = false;
    AnsweringLater boxOpen("Error\r\nThe printer is offline.", [&] {
        // The box's own event loop runs meanwhile.
        FailLater("The scanner was unplugged.");
        FailLater("The printer is offline.");
        cameWhileOpen = WaitUntil([&] { return ReadLines(LogPath()).size() == 2; }, 5000);
    });
    FailLater("The printer is offline.");
    EXPECT_TRUE(WaitUntil([&] { return boxOpen.count() >= 2; }, 5000)) << boxOpen.texts().join("\n").toStdString();
    EXPECT_TRUE(cameWhileOpen);
    QStringList shown;
    for (const TCapturedMessage& m : boxOpen.messages()) shown << m.text;
    EXPECT_EQ(shown, (QStringList{"Error\r\nThe printer is offline.", "Error\r\nThe scanner was unplugged."}));
    EXPECT_EQ(logged(), (QStringList{"Error - The printer is offline.", "Error - The scanner was unplugged."}));
    FlushErrorRepeats();
    EXPECT_EQ(logged().value(2), "Error - The printer is offline. (repeated once)");
}

// The synchronisation thread and the task threads report through the net too: the same error
// from several threads at once is one box and one line.
TEST_F(UncaughtErrorTest, TheSameErrorFromManyThreadsIsToldAndLoggedOnce)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 25; ++i)
                ReportUncaughtError(std::make_exception_ptr(std::runtime_error("The server closed the link.")));
        });
    for (auto& th : threads) th.join();
    EXPECT_TRUE(WaitUntil([&] { return !told().isEmpty(); }, 5000));
    QCoreApplication::processEvents();
    EXPECT_EQ(told(), QStringList{"Error\r\nThe server closed the link."});
    EXPECT_EQ(logged(), QStringList{"Error - The server closed the link."});
    FlushErrorRepeats();
    EXPECT_EQ(logged().value(1), "Error - The server closed the link. (repeated 99 times)");
}

// While an error goes on, its count is logged once a quiet period, and the last count follows
// by itself once it stops; after a quiet period the same error is a new one, told again.
TEST_F(UncaughtErrorTest, RepeatsAreLoggedOnceAQuietPeriodAndAnErrorAfterItIsToldAgain)
{
    SetErrorQuietPeriod(std::chrono::milliseconds(400));
    const int ticks = RunFailingTimer(50, 2000, "The drawer is open.");
    ASSERT_GE(ticks, 10);
    // The last repeats are logged and the error forgotten within two quiet periods.
    const auto counted = [&] {
        int sum = 0;
        for (const QString& line : logged()) {
            const auto m = QRegularExpression("\\(repeated (\\d+) times\\)$").match(line);
            sum += m.hasMatch() ? m.captured(1).toInt() : line.endsWith("(repeated once)") ? 1 : 0;
        }
        return sum;
    };
    EXPECT_TRUE(WaitUntil([&] { return counted() == ticks - 1; }, 5000)) << counted() << " of " << ticks - 1;
    const QStringList lines = logged();
    EXPECT_EQ(lines.value(0), "Error - The drawer is open.");
    // One line at first, then one a quiet period at most (2 s / 0.4 s, and the last).
    EXPECT_GE(lines.size(), 3);
    EXPECT_LE(lines.size(), 8) << lines.join("\n").toStdString();
    EXPECT_EQ(told(), QStringList{"Error\r\nThe drawer is open."});

    QElapsedTimer quiet;
    quiet.start();
    while (quiet.elapsed() < 500) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const int before = int(ReadLines(LogPath()).size());
    FailLater("The drawer is open.");
    EXPECT_TRUE(WaitUntil([&] { return told().size() == 2; }, 5000));
    EXPECT_EQ(ReadLines(LogPath()).value(before).section(": ", 1), "Error - The drawer is open.");
}
