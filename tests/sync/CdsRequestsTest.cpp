/*
 * Tests the CDS request layer against a fake HTTP server. It covers reading server settings and
 * credentials from the InitCDS sections, synchronous and background sending with their paths,
 * time-outs and retries, the integration envelope, the request log with its masking, the timing
 * lines, and the options dialog's log controls. The fixture routes paths to scripted replies and
 * captures every message. It resets the host, logging and repeat globals after each test, so none
 * carries into the next.
 */
#include "engine/CdsRequests.h"
#include "window/FOptions.h"
#include "engine/MainHost.h"
#include "engine/PelmoraClasses.h"
#include "engine/PelmoraClassesGlobals.h"
#include "library/DataServer.h"
#include "library/PelmoraUtilsPaths.h"
#include "engine/StatementServices.h"
#include "platform/HttpClient.h"
#include "engine/ErrorLog.h"
#include "engine/ProgressOverlay.h"
#include "support/CrossThreadWarnings.h"
#include "support/FakeHttpServer.h"
#include "support/MariaDbServer.h"
#include "support/MessageCapture.h"
#include "support/OpenedUrls.h"
#include "support/PelmoraTest.h"

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QThread>
#include <optional>
#include <stdexcept>
#include <thread>

using nlohmann::ordered_json;

namespace {

// Lists an object's keys in their stored order. With ordered_json that is insertion order, so
// tests can check the order of fields.
std::vector<std::string> keys(const ordered_json& j)
{
    std::vector<std::string> out;
    for (auto it = j.begin(); it != j.end(); ++it) out.push_back(it.key());
    return out;
}

}  // namespace

class CdsRequestsTest : public PelmoraTest {
protected:
    // The /json route echoes the request's cmd, which shows which request reached it. The /slow
    // route sleeps 2.5 s, longer than every time-out the tests set, which forces a time-out.
    void SetUp() override
    {
        PelmoraTest::SetUp();
        server.onPost("/json", [](const FakeHttpServer::Request& r) {
            return FakeHttpServer::Reply::json({{"error", ""}, {"echo", r.json()["cmd"]}});
        });
        server.onPost("/json/AndroidService.svc/json", [](const FakeHttpServer::Request&) {
            return FakeHttpServer::Reply::json({{"error", ""}, {"via", "service"}});
        });
        server.onPost("/integration", [](const FakeHttpServer::Request&) {
            return FakeHttpServer::Reply::json({{"Object", "{}"}});
        });
        server.onPost("/slow", [](const FakeHttpServer::Request&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2500));
            return FakeHttpServer::Reply::json({{"error", ""}});
        });
        // Background requests add /AndroidService.svc/json to this address, which is why that path
        // has its own route.
        Pelmora::CdsApiServer = server.url("/json");
        Pelmora::CdsServer = "cdsdb";
        Pelmora::CdsUserName = "cdsuser";
        Pelmora::CdsPassword = "cdspass";
    }
    void TearDown() override
    {
        // Clearing the host and main host keeps tasks and panels of this test away from the next.
        // This happens before the base teardown restores HOME.
        TBackgroundTasks::host() = {};
        SetMainHost(nullptr);
        Pelmora::LogEnabled = false;
        Pelmora::HttpRepeat = 0;
        PelmoraTest::TearDown();
    }

    struct Completion {
        bool called = false;
        QString answer, error;
        int id = -1;
    };
    TRequestFinishedEvent recorder(Completion& c)
    {
        // The lambda holds c by reference, so the Completion must outlive the request. It copies
        // the answer and error from the send thread when called.
        return [&c](TSendThread* t, int id) {
            c.called = true;
            c.answer = t->FAnswer;
            c.error = t->FError;
            c.id = id;
        };
    }
    // Unlike WaitUntil this returns nothing, and callers check their own state afterwards. The
    // longer default leaves room for retried slow requests.
    static void waitFor(const std::function<bool()>& cond, int ms = 15000)
    {
        QElapsedTimer t;
        t.start();
        while (!cond() && t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    static QString logText()
    {
        QFile f(TCdsRequests::LogFileName());
        // A missing or unreadable log reads as an empty text.
        if (!f.open(QIODevice::ReadOnly)) return QString();
        return QString::fromUtf8(f.readAll());
    }

    FakeHttpServer server;
    // For the fixture's lifetime every box or toast raised by the code under test is recorded
    // rather than shown.
    MessageCapture messages;
};

// ---- InitCDS ---------------------------------------------------------------------------------

TEST_F(CdsRequestsTest, InitCdsTakesTheServerSettingsFromTheSections)
{
    // Each setting lies between "<name> begin" and "<name> end" lines. The CDS section holds the
    // address, user and password in that order. The exit section holds a flag and then the exit
    // password.
    TCdsRequests::InitCDS(QStringList{"global begin", "http://net", "global end", "Json begin", "http://json/api",
                               "Json end", "Integration begin", "http://int", "Integration end", "bridge begin",
                               "http://soap", "bridge end", "CDS begin", "http://db.example:3306/stock", "u1", "p1",
                               "CDS end", "exit begin", "1", "secret", "exit end", "replacements begin", "a=b",
                               "c=d", "replacements end"});
    EXPECT_EQ(Pelmora::NetServer.get(), "http://net");
    EXPECT_EQ(Pelmora::CdsApiServer.get(), "http://json/api");
    EXPECT_EQ(Pelmora::IntegrationServer.get(), "http://int");
    EXPECT_EQ(Pelmora::BridgeServer.get(), "http://soap");
    EXPECT_EQ(Pelmora::CdsServer.get(), "http://db.example:3306/stock");
    EXPECT_EQ(Pelmora::CdsUserName.get(), "u1");
    EXPECT_EQ(Pelmora::CdsPassword.get(), "p1");
    EXPECT_TRUE(Pelmora::TerminateAtAppEnd);
    EXPECT_EQ(Pelmora::ExitPassword.get(), "secret");
    EXPECT_EQ(ReplacementsList(), (QStringList{"a=b", "c=d"}));
}

TEST_F(CdsRequestsTest, InitCdsOfANewAppNeverKeepsTheServersOrCredentialsOfTheLastOne)
{
    TCdsRequests::InitCDS({"Json begin", "http://json", "Json end", "Integration begin", "http://int",
                           "Integration end", "CDS begin", "db", "u1", "p1", "CDS end", "exit begin", "1", "x",
                           "exit end"});
    TCdsRequests::InitCDS({"CDS begin", "db2", "CDS end"});  // one line: no credentials
    EXPECT_TRUE(Pelmora::CdsApiServer.isEmpty());
    EXPECT_TRUE(Pelmora::IntegrationServer.isEmpty());
    // A single-line CDS section leaves even the server empty, not only the credentials. The
    // sections missing from this call are cleared, not kept.
    EXPECT_TRUE(Pelmora::CdsServer.isEmpty());
    EXPECT_TRUE(Pelmora::CdsUserName.isEmpty());
    EXPECT_TRUE(Pelmora::CdsPassword.isEmpty());
    EXPECT_TRUE(ReplacementsList().isEmpty());
    EXPECT_TRUE(Pelmora::TerminateAtAppEnd);  // "exit" keeps what an earlier app set
    EXPECT_EQ(Pelmora::ExitPassword.get(), "x");

    TCdsRequests::InitCDS({"CDS begin", "db3", "u3", "CDS end"});  // two lines: empty password
    EXPECT_EQ(Pelmora::CdsServer.get(), "db3");
    EXPECT_EQ(Pelmora::CdsUserName.get(), "u3");
    EXPECT_TRUE(Pelmora::CdsPassword.isEmpty());
}

TEST_F(CdsRequestsTest, InitCdsSetsUpTheDirectConnectionFromTheCdsSection)
{
    // Skipped when no database server binaries are installed. The shared server is reused, and
    // each test gets its own database.
    if (!MariaDbServer::binariesAvailable()) GTEST_SKIP() << "MariaDB server not installed";
    MariaDbServer& db = MariaDbServer::shared();
    const QString name = db.createDatabase("cds_direct");
    TCdsRequests::InitCDS({"CDS begin", "mysql://" + db.serverAddress() + "/" + name, db.user(), db.password(),
                           "CDS end"});
    auto q = GetDirectQuery();
    q->SetSQL("SELECT DATABASE() AS db, CURRENT_USER() AS who");
    q->Open();
    EXPECT_EQ(q->AsString("db"), name);
    // CURRENT_USER() returns user@host, so only the user part is compared.
    EXPECT_TRUE(q->AsString("who").startsWith(db.user() + "@"));
}

// ---- Sending ---------------------------------------------------------------------------------

TEST_F(CdsRequestsTest, SynchronousRequestGoesToTheAddressUnchanged)
{
    const ordered_json request = {{"cmd", "Search"}, {"pass", "cdspass"}};
    EXPECT_EQ(ordered_json::parse(TCdsRequests::CDSRequest2Now(true, request, 0).toStdString())["echo"], "Search");
    EXPECT_EQ(server.lastRequest().path, "/json");
    // The synchronous form sends the request's dump byte for byte, password included.
    EXPECT_EQ(server.lastRequest().body, request.dump());

    // useJson false sends to IntegrationServer instead of CdsApiServer.
    Pelmora::IntegrationServer = server.url("/integration");
    TCdsRequests::CDSRequest2Now(false, request, 0);
    EXPECT_EQ(server.lastRequest().path, "/integration");
}

// A data server slower than the time-out may still apply a request that changes data: that one
// is posted once; a request that only reads is tried HttpRepeat + 1 times.
TEST_F(CdsRequestsTest, OnlyReadingRequestsArePostedAgainAfterATimeOut)
{
    // With HttpRepeat 2 and a 300 ms time-out against the 2.5 s route, every try times out. Save
    // and Operation are posted once, while Search is posted 2 + 1 = 3 times.
    Pelmora::HttpRepeat = 2;
    Pelmora::CdsApiServer = server.url("/slow");
    const struct {
        const char* cmd;
        size_t posts;
    } cases[] = {{"Save", 1}, {"Operation", 1}, {"Search", 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cmd);
        server.clearRequests();
        ordered_json request = DataServerRequest(c.cmd);
        request["Rows"] = ordered_json::array({{{"c1", "x"}}});
        EXPECT_THROW(TCdsRequests::CDSRequest2Now(true, request, 300), EHttpError);
        EXPECT_EQ(server.requestCount(), c.posts);
    }

    // The background form of the save alike.
    server.onPost("/slow/AndroidService.svc/json", [](const FakeHttpServer::Request&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        return FakeHttpServer::Reply::json({{"error", ""}});
    });
    server.clearRequests();
    Completion done;
    // The background Save goes to the service path under /slow, so the route added above answers
    // it. The time-out comes back as the handler's error, after one post.
    ASSERT_TRUE(TCdsRequests::CDSRequest2("Saving...", "Save", true, DataServerRequest("Save"), recorder(done), 0,
                                          false, 300));
    waitFor([&] { return done.called; });
    EXPECT_FALSE(done.error.isEmpty());
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(CdsRequestsTest, MissingServerIsRefusedBeforeAnythingIsSent)
{
    struct Case {
        bool useJson;
        QString message;
    };
    // The first case leaves IntegrationServer unset, as SetUp never fills it. The second clears
    // CdsApiServer, which stays cleared for the rest of the test.
    for (const Case& c : {Case{false, "Missing integration server."}, Case{true, "Missing JSON server."}}) {
        SCOPED_TRACE(c.message.toStdString());
        if (c.useJson) Pelmora::CdsApiServer = QString();
        messages.clear();
        try {
            TCdsRequests::CDSRequest2Now(c.useJson, {{"cmd", "Search"}}, 0);
            ADD_FAILURE() << "no error";
        } catch (const std::exception& e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), c.message);
        }

        // The background form shows it and ends a run left waiting for the reply.
        TAppPanel panel;
        // A running panel made active is a run left waiting on the reply, which the refusal must
        // end.
        panel.FRunning = true;
        MainHost().SetActivePanel(&panel);
        Completion done;
        EXPECT_FALSE(TCdsRequests::CDSRequest2("Searching...", "log", c.useJson, {{"cmd", "Search"}},
                                               recorder(done), 3, true, 0));
        ASSERT_EQ(messages.count(), 1);
        EXPECT_EQ(messages.last().title, "Error at CDS request.");
        EXPECT_TRUE(messages.last().text.contains(c.message));
        // FRunning is checked only after pending events run, so an ending queued by the refusal
        // also counts.
        QApplication::processEvents();
        EXPECT_FALSE(panel.FRunning);
        EXPECT_FALSE(done.called);
        MainHost().SetActivePanel(nullptr);
    }
    // Neither case reached the server, in either form.
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(CdsRequestsTest, BackgroundRequestGoesToTheServicePathAndHandsTheReplyToTheHandler)
{
    Completion done;
    // 7 is the id handed back to the handler. The empty log text means no log line is written.
    ASSERT_TRUE(TCdsRequests::CDSRequest2("Saving...", "", true, {{"cmd", "Save"}}, recorder(done), 7, false, 0));
    waitFor([&] { return done.called; });
    ASSERT_TRUE(done.called);
    EXPECT_EQ(server.lastRequest().path, "/json/AndroidService.svc/json");
    // The background form also posts the compact dump of the request.
    EXPECT_EQ(server.lastRequest().body, R"({"cmd":"Save"})");
    EXPECT_EQ(ordered_json::parse(done.answer.toStdString())["via"], "service");
    EXPECT_TRUE(done.error.isEmpty());
    EXPECT_EQ(done.id, 7);

    Pelmora::IntegrationServer = server.url("/integration");
    Completion viaIntegration;
    ASSERT_TRUE(TCdsRequests::CDSRequest2("Saving...", "", false, {{"cmd", "Save"}}, recorder(viaIntegration), 8,
                                          false, 0));
    waitFor([&] { return viaIntegration.called; });
    EXPECT_EQ(server.lastRequest().path, "/integration");
}

// Tasks, their progress overlay and their handlers belong to the main thread: asked for on
// another thread, nothing is sent, made or shown, and the refusal is logged.
TEST_F(CdsRequestsTest, BackgroundFormsStartNothingOffTheMainThread)
{
    // Collects the warnings about work asked for off the GUI thread. Three are expected: one for
    // each of the two task starts and one for the overlay.
    CrossThreadWarnings warnings;
    QWidget form;
    Completion done;
    // Starting true means a false value afterwards proves that CDSRequest2 ran and refused.
    bool sent = true;
    std::atomic<bool> taskRan{false};
    std::unique_ptr<QThread> worker(QThread::create([&] {
        sent = TCdsRequests::CDSRequest2("Saving...", "", true, {{"cmd", "Save"}}, recorder(done), 7, true, 0);
        TBackgroundTasks::ExecuteTask("Loading...", [&](TSendThread*) { taskRan = true; }, recorder(done), 0, true);
        ProgressOverlay::ensure(&form);
    }));
    // The main thread keeps processing events while it waits, so anything the worker posts to it
    // can run.
    worker->start();
    while (!worker->wait(5)) QCoreApplication::processEvents();
    // A task that did start would end and answer now.
    waitFor([] { return TBackgroundTasks::running() == 0; });
    QCoreApplication::processEvents();

    EXPECT_FALSE(sent);
    EXPECT_FALSE(taskRan);
    EXPECT_FALSE(done.called);
    EXPECT_EQ(server.requestCount(), 0u);
    // The base fixture's progress recorder never received Ensure.
    EXPECT_FALSE(progress.Exists());
    // Only the ExecuteTask refusal is expected as the last error text, naming its caption.
    EXPECT_TRUE(GetLastErrorText().endsWith("Error in background task - Tasks start on the main thread only: Loading..."))
        << GetLastErrorText().toStdString();
    EXPECT_EQ(warnings.texts(), (QStringList{"A background task outside the GUI thread",
                                             "A background task outside the GUI thread",
                                             "The progress overlay outside the GUI thread"}));
}

// A time-out of 0 falls back to RequestTimeout (600 ms), and a positive one is used as it is. The
// error message names the value in effect.
TEST_F(CdsRequestsTest, ResponseTimeOutIsTheRequestsOwnOrRequestTimeout)
{
    Pelmora::CdsApiServer = server.url("/slow");
    Pelmora::RequestTimeout = 600;
    struct Case {
        int timeout;
        QString expected;
    };
    for (const Case& c : {Case{0, "600 ms"}, Case{500, "500 ms"}}) {
        try {
            TCdsRequests::CDSRequest2Now(true, {{"cmd", "Search"}}, c.timeout);
            ADD_FAILURE() << "no time-out";
        } catch (const EHttpError& e) {
            EXPECT_TRUE(e.timedOut());
            EXPECT_TRUE(e.message().contains(c.expected)) << e.message().toStdString();
        }
    }
    Pelmora::CdsApiServer = server.url();  // + "/AndroidService.svc/json" is not the slow path
    server.onPost("/AndroidService.svc/json", [](const FakeHttpServer::Request&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        return FakeHttpServer::Reply::json({{"error", ""}});
    });
    Completion done;
    // 700 ms against a 2.5 s reply, so the handler's error names 700 ms.
    TCdsRequests::CDSRequest2("Searching...", "", true, {{"cmd", "Search"}}, recorder(done), 1, false, 700);
    waitFor([&] { return done.called; });
    EXPECT_TRUE(done.error.contains("700 ms")) << done.error.toStdString();
}

TEST_F(CdsRequestsTest, TransportFailuresAreTriedHttpRepeatPlusOneTimes)
{
    // Each try here opens a new connection and fails. HttpRepeat 2 gives 3 connections per
    // request, and the count is cumulative, so it reaches 6 after the background request.
    FakeDroppingServer dropping;
    Pelmora::CdsApiServer = dropping.url();
    Pelmora::HttpRepeat = 2;
    EXPECT_THROW(TCdsRequests::CDSRequest2Now(true, {{"cmd", "Search"}}, 0), EHttpError);
    EXPECT_EQ(dropping.connections(), 3);

    Completion done;
    TCdsRequests::CDSRequest2("Searching...", "", true, {{"cmd", "Search"}}, recorder(done), 1, false, 0);
    waitFor([&] { return done.called; });
    EXPECT_FALSE(done.error.isEmpty());
    EXPECT_EQ(dropping.connections(), 6);
}

// ---- Integration envelope --------------------------------------------------------------------

TEST_F(CdsRequestsTest, IntegrationRequestWrapsTheInnerObjectAsText)
{
    Pelmora::IntegrationServer = server.url("/integration");
    Completion done;
    // No id is passed in this form, and the handler receives 0. "Find" becomes Action_name, "42"
    // the database id and "exact" the search type.
    ASSERT_TRUE(TCdsRequests::CDSRequest("Searching...", "Search", "Find", "fn", "42", "abc", "col1", "exact",
                                         nullptr, false, "", true, "script", false, recorder(done)));
    waitFor([&] { return done.called; });
    ASSERT_TRUE(done.called);
    EXPECT_EQ(done.id, 0);
    const std::string body = server.lastRequest().body;
    // A match at position 0 shows the body starts with Object holding a JSON string whose first
    // field is Type, not a nested object.
    EXPECT_EQ(body.rfind(R"({"Object":"{\"Type\":\"Search\",)", 0), 0u) << body;
    const ordered_json envelope = ordered_json::parse(body);
    EXPECT_EQ(keys(envelope), std::vector<std::string>{"Object"});
    const ordered_json inner = ordered_json::parse(envelope["Object"].get<std::string>());
    // The field order itself is asserted, and ordered_json keeps the order the sender wrote.
    EXPECT_EQ(keys(inner),
              (std::vector<std::string>{"Type", "Action_name", "Function_name", "CDS_server_name", "CDS_user_name",
                                        "CDS_password", "CDS_database_id", "Message", "Save_UpdateRow",
                                        "Save_update_Row_string", "Search_type", "Search_Phrase", "Search_ColumnID",
                                        "Search_Script", "Search_ScriptString", "Lines"}));
    EXPECT_EQ(inner["Action_name"], "Find");
    EXPECT_EQ(inner["CDS_password"], "cdspass");
    EXPECT_EQ(inner["CDS_database_id"], "42");
    EXPECT_EQ(inner["Message"], "");
    EXPECT_EQ(inner["Save_UpdateRow"], false);
    EXPECT_EQ(inner["Search_Script"], true);
    EXPECT_EQ(inner["Search_type"], "exact");
    // With no lines given (nullptr), Lines still carries one entry with an empty columns array.
    EXPECT_EQ(inner["Lines"], ordered_json::parse(R"([{"columns":[]}])"));
}

TEST_F(CdsRequestsTest, IntegrationRequestCarriesLinesAndTheBridge)
{
    Pelmora::BridgeServer = "http://soap/x";
    // The value holds quotes, CRLF, a backslash and a slash, which tests both the inner and the
    // outer escaping.
    auto field = std::make_shared<TCDSField>(TCDSField{"c_name", "Name", "cds_name", "say \"hi\"\r\nC:\\dir/x"});
    auto line = std::make_shared<TCDSLine>();
    line->Fields << field;
    const QList<std::shared_ptr<TCDSLine>> lines{line};
    const QString body = TCdsRequests::IntegrationRequestText("Save", "A", "", "", "", "", "", &lines, true, "row",
                                                              false, "");
    EXPECT_TRUE(body.contains(R"(http:\/\/soap\/x)")) << body.toStdString();  // "/" escaped in the envelope
    const ordered_json inner = ordered_json::parse(ordered_json::parse(body.toStdString())["Object"].get<std::string>());
    const std::vector<std::string> k = keys(inner);
    ASSERT_GE(k.size(), 2u);
    // soap comes just before the last key, Lines. It is absent from the previous test's key list,
    // where BridgeServer was not set.
    EXPECT_EQ(k[k.size() - 2], "soap");
    EXPECT_EQ(inner["soap"], "http://soap/x");
    EXPECT_EQ(inner["Lines"][0]["columns"][0],
              (ordered_json{{"DbInternalName", "c_name"},
                            {"DbPublicName", "Name"},
                            {"CDSInternalName", "cds_name"},
                            {"DataValue", "say \"hi\"\r\nC:\\dir/x"}}));
}

// ---- cds.log ---------------------------------------------------------------------------------

TEST_F(CdsRequestsTest, RequestLogOnlyWithLogAndWithSecretsMasked)
{
    // pass and key hold secrets that must not appear in the log.
    const ordered_json request = {{"cmd", "Search"}, {"pass", "cdspass"}, {"key", "code77"}};
    Completion first;
    TCdsRequests::CDSRequest2("", QString::fromStdString(request.dump()), true, request, recorder(first), 1, false, 0);
    waitFor([&] { return first.called; });
    // With LogEnabled off, not even an empty log file is made.
    EXPECT_FALSE(QFile::exists(TCdsRequests::LogFileName()));

    Pelmora::LogEnabled = true;
    Completion second;
    TCdsRequests::CDSRequest2("", QString::fromStdString(request.dump()), true, request, recorder(second), 1, false,
                              0);
    const QString integration = TCdsRequests::IntegrationRequestText("S", "", "", "", "", "", "", nullptr, false, "",
                                                                     false, "");
    // Two lines are expected: the background request's log text and the integration text written
    // by Log.
    TCdsRequests::Log(integration);
    waitFor([&] { return second.called; });
    const QString log = logText();
    EXPECT_EQ(log.count('\n'), 2);
    EXPECT_TRUE(log.startsWith("{\"cmd\":\"Search\""));
    EXPECT_FALSE(log.contains("cdspass")) << log.toStdString();
    EXPECT_FALSE(log.contains("code77")) << log.toStdString();
    // The request itself goes out unmasked.
    EXPECT_EQ(server.lastRequest().body, request.dump());
}

TEST_F(CdsRequestsTest, LogThatCannotBeWrittenRefusesTheRequest)
{
    Pelmora::LogEnabled = true;
    // A folder at the log's path makes the log write fail. The request is then refused with an
    // error box, and nothing is sent.
    ASSERT_TRUE(QDir().mkpath(TCdsRequests::LogFileName()));  // a folder where the file should be
    Completion done;
    EXPECT_FALSE(TCdsRequests::CDSRequest2("", "text", true, {{"cmd", "Search"}}, recorder(done), 1, false, 0));
    EXPECT_EQ(messages.last().title, "Error at CDS request.");
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(CdsRequestsTest, TimingLines)
{
    TCdsRequests::StoreStartTime();
    TCdsRequests::LogEndCdsRequest("Search", ordered_json::object());
    EXPECT_FALSE(QFile::exists(TCdsRequests::LogFileName()));  // "Log CDS" is off

    // With CdsTimingLog on, each call writes name;now;start;end;now. A reply without startTime and
    // endTime writes 00:00:00,000 for both, and the DB form writes 0;0.
    Pelmora::CdsTimingLog = true;
    TCdsRequests::StoreStartTime();
    TCdsRequests::LogEndCdsRequest("Search", ordered_json::object());
    TCdsRequests::LogEndCdsRequest("Save", {{"startTime", "10:15:02,200"}, {"endTime", "10:15:02,300"}});
    TCdsRequests::LogEndDbRequest("Local");
    const QStringList lines = logText().split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3);
    // Matches a clock time with milliseconds after a comma, as the log writes it.
    const QString t = R"(\d\d:\d\d:\d\d,\d\d\d)";
    EXPECT_TRUE(QRegularExpression("^Search;" + t + ";00:00:00,000;00:00:00,000;" + t + "$").match(lines[0]).hasMatch())
        << lines[0].toStdString();
    EXPECT_TRUE(QRegularExpression("^Save;" + t + ";10:15:02,200;10:15:02,300;" + t + "$").match(lines[1]).hasMatch())
        << lines[1].toStdString();
    EXPECT_TRUE(QRegularExpression("^Local;" + t + ";0;0;" + t + "$").match(lines[2]).hasMatch())
        << lines[2].toStdString();
}

// ---- Options dialog --------------------------------------------------------------------------

TEST_F(CdsRequestsTest, OptionsDialogSwitchesTheTimingLogOnAndClearsTheLog)
{
    struct Case {
        bool before;
        bool ticked;
        bool ok;
        bool after;
    };
    // Each case is before, ticked, OK pressed, after. Ticking with OK switches the log on, and
    // Cancel leaves it off. Unticking with OK leaves an on log on, and leaving it off keeps it
    // off.
    for (const Case& c : {Case{false, true, true, true}, Case{false, true, false, false},
                          Case{true, false, true, true}, Case{false, false, true, false}}) {
        Pelmora::CdsTimingLog = c.before;
        TOptionsForm form;
        EXPECT_EQ(form.windowTitle(), "Options");
        // The box starts unticked whatever the current setting.
        EXPECT_FALSE(form.cbLogCds->isChecked());
        form.cbLogCds->setChecked(c.ticked);
        (c.ok ? form.btnOK : form.btnCancel)->click();
        EXPECT_EQ(form.result(), c.ok ? QDialog::Accepted : QDialog::Rejected);
        EXPECT_EQ(Pelmora::CdsTimingLog.load(), c.after);
    }

    // WriteToLog makes the file, and Clear log must delete it.
    TCdsRequests::WriteToLog("line");
    ASSERT_TRUE(QFile::exists(TCdsRequests::LogFileName()));
    TOptionsForm form;
    form.btnClearLog->click();
    EXPECT_FALSE(QFile::exists(TCdsRequests::LogFileName()));
}

// "Show CDS log" never does nothing: without a log it says there is none yet, with one it hands
// the file to the system's viewer, and without a viewer it says where the log is.
TEST_F(CdsRequestsTest, ShowCdsLogOpensTheLogOrSaysWhyNot)
{
    TOptionsForm form;
    {
        // While viewer lives, file: URLs handed to openUrl come to it instead of the system.
        OpenedUrls viewer;
        form.btnShowLog->click();
        ASSERT_EQ(messages.count(), 1);
        EXPECT_EQ(messages.last().kind, TCaptureKind::ckInformation);
        EXPECT_EQ(messages.last().text, "There is no CDS log yet.");
        EXPECT_TRUE(viewer.urls.isEmpty());
        // Asking to show a missing log must not create one.
        EXPECT_FALSE(QFile::exists(TCdsRequests::LogFileName()));

        messages.clear();
        TCdsRequests::WriteToLog("line");
        form.btnShowLog->click();
        EXPECT_EQ(messages.count(), 0) << messages.texts().join("\n").toStdString();
        EXPECT_EQ(viewer.urls, QList<QUrl>{QUrl::fromLocalFile(TCdsRequests::LogFileName())});
    }
    // The offscreen platform has no viewer, as a machine without a desktop.
    messages.clear();
    // viewer is gone, so openUrl finds no handler on the offscreen platform, and the error gives
    // the log's path with native separators.
    form.btnShowLog->click();
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages.last().kind, TCaptureKind::ckError);
    EXPECT_EQ(messages.last().text,
              "No program was found to open the CDS log: " + QDir::toNativeSeparators(TCdsRequests::LogFileName()));
}
