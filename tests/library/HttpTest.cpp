/*
 * Tests the HTTP layer against a local fake server: the blocking client and its kept-open
 * sessions, the post helpers and how often they retry, building the app server address, reading
 * errors out of replies, the ping and checkver commands, how request fields are built, and the
 * JSON, dataset and file helpers. Most tests register handlers on the fixture's server, make one
 * call, then check both the value returned and what the server recorded (last request, request
 * count, client port). Settings in the Pelmora namespace are set before calls that read them,
 * because the request builders and address helpers take their fields from those settings.
 */
#include "library/AppServer.h"
#include "library/DataServer.h"
#include "engine/PelmoraClassesGlobals.h"
#include "engine/PelmoraDatabase.h"
#include "engine/StatementServices.h"
#include "library/PelmoraUtilsHttp.h"
#include "platform/HttpClient.h"
#include "support/FakeHttpServer.h"
#include "support/PelmoraTest.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTimer>
#include <QUuid>


#include <atomic>
#include <thread>

using nlohmann::ordered_json;
using Request = FakeHttpServer::Request;
using Reply = FakeHttpServer::Reply;

namespace {

// Holds the reply back by sleeping ms milliseconds inside the handler, so a client time-out or
// cancel flag can act while the request is still waiting for an answer.
Reply Sleeping(int ms, const std::string& body)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return Reply::text(body);
}

}  // namespace

// Google Test builds a new fixture for each test, so each test starts with its own server,
// handlers and request counts.
class HttpTest : public PelmoraTest {
protected:
    FakeHttpServer server;
};

// --- the libcurl client ---------------------------------------------------------------------

TEST_F(HttpTest, PostSendsTheBodyAloneAndReadsStatusHeadersAndUtf8Text)
{
    server.onPost("/post", [](const Request&) {
        Reply r = Reply::text("Grüße € ✓", 201, "text/plain; charset=utf-8");
        // A header named like the status line but with another value: the status must come from
        // the status line (201, not 7), and the lookup with "STATUS" shows header names match in
        // any case.
        r.headers.push_back({"status", "7"});
        return r;
    });
    // Non-ASCII text, so the server-side check compares the exact UTF-8 bytes that went out.
    const QByteArray body = QString("{\"a\":\"ü\"}").toUtf8();
    const THttpResponse reply = THttpClient::Post(server.url("/post"), body);

    EXPECT_EQ(reply.status, 201);
    EXPECT_EQ(reply.text(), QString("Grüße € ✓"));
    EXPECT_EQ(reply.header("STATUS"), "7");
    const Request got = server.lastRequest();
    EXPECT_EQ(got.method, "POST");
    EXPECT_EQ(got.path, "/post");
    EXPECT_EQ(got.body, body.toStdString());
    // No content type, no compression offer, no 100-continue: only what the caller gave.
    EXPECT_FALSE(got.hasHeader("Content-Type"));
    EXPECT_FALSE(got.hasHeader("Accept-Encoding"));
    EXPECT_FALSE(got.hasHeader("Expect"));

    // A byte-order mark in front of a reply does not become part of the text.
    server.onPost("/bom", [](const Request&) { return Reply::text("\xEF\xBB\xBF{\"ok\":\"1\"}"); });
    // An empty body is a valid post, and the leading byte-order mark is still stripped from the
    // decoded text.
    EXPECT_EQ(THttpClient::Post(server.url("/bom"), "").text(), QString("{\"ok\":\"1\"}"));
}

TEST_F(HttpTest, GetSendsCustomHeadersAndKeepsCompressedBodiesAsSent)
{
    // The length 18 is given so that all bytes are kept: 2 escaped bytes plus the 16 characters of
    // " not really gzip".
    const std::string raw("\x1f\x8b not really gzip", 18);
    server.onGet("/file", [raw](const Request&) {
        // The reply claims gzip encoding, but the client must hand back the bytes as they came,
        // without trying to decompress them.
        Reply r = Reply::text(raw, 200, "application/octet-stream");
        r.headers.push_back({"Content-Encoding", "gzip"});
        return r;
    });
    THttpOptions options;
    // The backslash in the value must arrive unchanged, since the server reads the file name from
    // this header.
    options.headers = {{"cmd", "get_file"}, {"filename", "Images\\logo.png"}};
    const THttpResponse reply = THttpClient::Get(server.url("/file"), options);

    EXPECT_EQ(reply.body.toStdString(), raw);
    const Request got = server.lastRequest();
    EXPECT_EQ(got.method, "GET");
    EXPECT_EQ(got.header("cmd"), "get_file");
    EXPECT_EQ(got.header("filename"), "Images\\logo.png");
}

TEST_F(HttpTest, HeaderValuesWithLineBreaksAreRefusedBeforeSending)
{
    THttpOptions options;
    // The CR LF would end this header and start another one on the wire, so the call must throw
    // before connecting.
    options.headers = {{"filename", "a.txt\r\nX-Injected: 1"}};
    EXPECT_THROW(THttpClient::Get(server.url("/file"), options), std::invalid_argument);
    // A count of zero shows the check happens before any connection is made.
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(HttpTest, TransportFailuresAreErrorsButHttpErrorStatusesAreNot)
{
    server.onPost("/fail", [](const Request&) { return Reply::text("<html>oops</html>", 500, "text/html"); });
    // A 500 is an ordinary reply with a status; only failures below HTTP (connect, time-out,
    // cancel) throw EHttpError.
    EXPECT_EQ(THttpClient::Post(server.url("/fail"), "x").status, 500);

    try {
        THttpClient::Post(FakeHttpServer::refusedUrl("/x"), "x");
        FAIL() << "a refused connection must throw";
    } catch (const EHttpError& e) {
        // Nothing listening is not a time-out, and the error still carries a message for the user.
        EXPECT_FALSE(e.timedOut());
        EXPECT_FALSE(e.message().isEmpty());
    }
    // Only web addresses are fetched.
    EXPECT_THROW(THttpClient::Get("file:///etc/hostname"), EHttpError);
}

TEST_F(HttpTest, TlsPeersAreVerified)
{
    // A self-signed certificate: the connection must be refused, not trusted.
    const QString cert = homeDir() + "/cert.pem", key = homeDir() + "/key.pem";
    QProcess openssl;
    openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                              "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key,
                              "-out", cert});
    // Key generation can be slow, so the wait allows up to 60 seconds.
    ASSERT_TRUE(openssl.waitForFinished(60000));
    ASSERT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().toStdString();
    FakeHttpServer tls(cert.toStdString(), key.toStdString());
    tls.onPost("/p", [](const Request&) { return Reply::text("secret"); });
    ASSERT_TRUE(tls.url().startsWith("https://"));
    EXPECT_THROW(THttpClient::Post(tls.url("/p"), "x"), EHttpError);
    // The handshake fails, so the server never parses a request.
    EXPECT_EQ(tls.requestCount(), 0u);
}

TEST_F(HttpTest, ResponseTimeOutEndsAWaitForASilentServer)
{
    server.onPost("/slow", [](const Request&) { return Sleeping(1500, "late"); });
    THttpOptions options;
    // 300 ms against a handler that sleeps 1500 ms, so the time-out fires well before any reply.
    options.responseTimeoutMs = 300;
    try {
        THttpClient::Post(server.url("/slow"), "x", options);
        FAIL() << "the response time-out must end the call";
    } catch (const EHttpError& e) {
        EXPECT_TRUE(e.timedOut()) << e.what();
    }
}

TEST_F(HttpTest, ACancelFlagStopsAWaitingCall)
{
    server.onPost("/slow", [](const Request&) { return Sleeping(1500, "late"); });
    std::atomic<bool> cancel{false};
    THttpOptions options;
    options.cancel = &cancel;
    // The flag is set only after the server has the request, so the cancel hits a call that is
    // waiting for its reply, not one still connecting.
    std::thread setter([&] {
        server.waitForRequests(1);
        cancel = true;
    });
    try {
        THttpClient::Post(server.url("/slow"), "x", options);
        // ADD_FAILURE, not FAIL: FAIL would return at once and leave the setter thread joinable,
        // and destroying a joinable std::thread ends the program.
        ADD_FAILURE() << "the cancelled call must throw";
    } catch (const EHttpError& e) {
        EXPECT_TRUE(e.cancelled());
    }
    setter.join();
}

TEST_F(HttpTest, ABlockingPostOnTheMainThreadRunsNoQueuedEvents)
{
    server.onPost("/slow", [](const Request&) { return Sleeping(200, "done"); });
    bool ran = false;
    // A zero-delay timer is queued on the event loop; if the post ran the loop while waiting, the
    // flag would already be set when it returns.
    QTimer::singleShot(0, [&] { ran = true; });
    EXPECT_EQ(HttpPostText(server.url("/slow"), "x"), "done");
    EXPECT_FALSE(ran) << "the event loop ran while the post waited";
    // Running the loop afterwards proves the timer really was queued and only the post kept it
    // from running.
    QCoreApplication::processEvents();
    EXPECT_TRUE(ran);
}

// --- posting with retries --------------------------------------------------------------------

TEST_F(HttpTest, HttpPostTextReturnsAnErrorPageAfterOneAttempt)
{
    server.onPost("/p", [](const Request&) { return Reply::text("{\"error\":\"boom\"}", 500); });
    // The error page is returned as text after a single request: an HTTP error status is never
    // retried.
    EXPECT_EQ(HttpPostText(server.url("/p"), "ä"), "{\"error\":\"boom\"}");
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(server.lastRequest().body, "ä");
}

// The byte form hands the reply over undecoded: only a leading byte-order mark goes.
TEST_F(HttpTest, HttpPostBytesReturnsTheReplyAsReceived)
{
    // Every case below is answered with status 500, which shows the byte form ignores the status
    // just as the text form does.
    const struct {
        const char* name;
        std::string sent;
        QByteArray expected;
    } cases[] = {
        {"UTF-8 text", "{\"name\":\"Grüße\"}", "{\"name\":\"Grüße\"}"},
        {"byte-order mark", "\xEF\xBB\xBF{\"ok\":\"1\"}", "{\"ok\":\"1\"}"},
        {"a mark alone", "\xEF\xBB\xBF", ""},
        {"bytes that are no UTF-8", "a\xFF\xEF\xBB\xBF", "a\xFF\xEF\xBB\xBF"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The handler captures the case by reference; it is replaced on each pass and only runs
        // while that case is alive.
        server.onPost("/p", [&](const Request&) { return Reply::text(c.sent, 500); });
        // The body is given as raw bytes, and the check on the next line shows the server received
        // exactly the UTF-8 text for the same character.
        EXPECT_EQ(HttpPostBytes(server.url("/p"), "\xC3\xA4"), c.expected);
        EXPECT_EQ(server.lastRequest().body, "ä");
    }
    // One request per case: no case was retried.
    EXPECT_EQ(server.requestCount(), std::size(cases));
}

// A session's posts go over one kept-open connection; a reply the caller still holds is never
// written over by the next one.
TEST_F(HttpTest, SessionKeepsItsConnectionAndEachReplyItsBytes)
{
    // Each reply is padded with 100000 dots so it needs a large buffer of its own, which the
    // session could try to reuse.
    server.onPost("/p", [](const Request& r) { return Reply::text("reply to " + r.body + std::string(100000, '.')); });
    THttpSession session;
    const QByteArray first = HttpPostBytes(server.url("/p"), "one", session);
    QByteArray second = HttpPostBytes(server.url("/p"), "two", session);
    EXPECT_TRUE(first.startsWith("reply to one"));
    EXPECT_TRUE(second.startsWith("reply to two"));
    // Releasing the second reply frees its memory, which the next post may reuse; the first reply
    // must not change when that happens.
    second.clear();
    // Written into the memory of a reply that was let go.
    EXPECT_TRUE(HttpPostBytes(server.url("/p"), "three", session).startsWith("reply to three"));
    // "reply to one" is 12 characters, plus the 100000 dots of padding.
    EXPECT_EQ(first.size(), 12 + 100000);
    EXPECT_TRUE(first.startsWith("reply to one"));

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    // The same client port on all three requests means one TCP connection carried them all.
    EXPECT_EQ(requests[1].remotePort, requests[0].remotePort);
    EXPECT_EQ(requests[2].remotePort, requests[0].remotePort);

    // Without a session each post opens a connection of its own.
    HttpPostBytes(server.url("/p"), "four");
    HttpPostBytes(server.url("/p"), "five");
    // Requests 3 and 4 are "four" and "five", sent without a session; their ports differ because
    // each opened a new connection.
    EXPECT_NE(server.requests()[4].remotePort, server.requests()[3].remotePort);
}

// A failed post leaves the session usable: the next one connects again.
TEST_F(HttpTest, SessionPostsAgainAfterAFailure)
{
    server.onPost("/p", [](const Request& r) { return Reply::text(r.body); });
    THttpSession session;
    // A refused connection fails the post but must not leave the session broken for the next
    // address.
    EXPECT_THROW(HttpPostBytes(FakeHttpServer::refusedUrl("/x"), "lost", session), EHttpError);
    EXPECT_EQ(HttpPostBytes(server.url("/p"), "after", session), "after");
    THttpOptions options;
    options.responseTimeoutMs = 200;
    server.onPost("/slow", [](const Request&) { return Sleeping(1500, "late"); });
    // After a time-out, the next post through the same session must still get its reply.
    EXPECT_THROW(session.Post(server.url("/slow"), "x", options), EHttpError);
    EXPECT_EQ(HttpPostBytes(server.url("/p"), "again", session), "again");
}

TEST_F(HttpTest, HttpPostTextTriesTenTimesWhileTheBodyCannotGoOutThenThrows)
{
    // The listener closes each connection unread: a body larger than the socket buffers never
    // goes out whole, so the server cannot have acted on it.
    FakeDroppingServer listener;
    // 32 Mi characters of 'x', far more than the socket buffers can hold before the peer closes
    // the connection.
    const QString large(32 * 1024 * 1024, QLatin1Char('x'));
    try {
        HttpPostText(listener.url("/x"), large);
        ADD_FAILURE() << "the post must fail";
    } catch (const EHttpError& e) {
        // The body never fully went out, so the error reports it as not sent; that is why all ten
        // attempts are allowed.
        EXPECT_FALSE(e.requestSent()) << e.what();
    }
    EXPECT_EQ(listener.connections(), 10);
}

// A server slower than the time-out may still apply the post: it is not sent again.
TEST_F(HttpTest, HttpPostTextReportsAFailureAfterTheBodyWentOutAtOnce)
{
    // A global 300 ms time-out used by HttpPostText, against a first reply that is held back for
    // 2500 ms.
    Pelmora::RequestTimeout = 300;
    std::atomic<int> calls{0};
    // Any second request would get a quick reply, so a retry would turn the failure into a
    // success; a count of 1 shows there was none.
    server.onPost("/p", [&](const Request&) { return ++calls == 1 ? Sleeping(2500, "late") : Reply::text("second"); });
    try {
        HttpPostText(server.url("/p"), "x");
        ADD_FAILURE() << "the time-out must reach the caller";
    } catch (const EHttpError& e) {
        EXPECT_TRUE(e.timedOut()) << e.what();
        EXPECT_TRUE(e.requestSent());
    }
    EXPECT_EQ(server.requestCount(), 1u);

    // A connection closed after the whole small body was written: no second post either.
    FakeDroppingServer listener;
    // The whole one-byte body was written before the close, so the request counts as sent and is
    // not repeated.
    EXPECT_THROW(HttpPostText(listener.url("/x"), "x"), EHttpError);
    EXPECT_EQ(listener.connections(), 1);
}

TEST_F(HttpTest, HttpPostTextTriesTenTimesWhenNothingListens)
{
    try {
        // When the connection is refused, nothing was written, so the error must report the
        // request as not sent.
        HttpPostText(FakeHttpServer::refusedUrl("/x"), "x");
        ADD_FAILURE() << "the post must fail";
    } catch (const EHttpError& e) {
        EXPECT_FALSE(e.requestSent()) << e.what();
    }
}

TEST_F(HttpTest, HttpPostRepeatMakesHttpRepeatPlusOneAttempts)
{
    FakeDroppingServer listener;
    // HttpRepeat counts the extra attempts: 2 gives 3 connections in all.
    Pelmora::HttpRepeat = 2;
    EXPECT_THROW(HttpPostRepeat(listener.url("/x"), "x", TRequestEffect::ReadsOnly), EHttpError);
    EXPECT_EQ(listener.connections(), 3);

    Pelmora::HttpRepeat = 0;
    EXPECT_THROW(HttpPostRepeat(listener.url("/x"), "x", TRequestEffect::ReadsOnly, 5000), EHttpError);
    // The listener's count adds up over its life: 3 from the first call plus 1 from this call,
    // whose HttpRepeat of 0 allows a single attempt.
    EXPECT_EQ(listener.connections(), 4);
}

// --- addresses -------------------------------------------------------------------------------

TEST_F(HttpTest, AppServerAddressGetsItsPathUnlessItEndsInAPort)
{
    // The path is added unless the text after the last colon reads as a port; an empty port, a
    // trailing slash (which gives a double slash) and a scheme in upper case are all handled by
    // the same rule, and addresses without a lower-case http or https scheme are returned as they
    // are.
    const struct {
        const char* address;
        const char* url;
    } cases[] = {
        {"http://host.example", "http://host.example/Apps/AppServer.dll"},
        {"https://host.example/base", "https://host.example/base/Apps/AppServer.dll"},
        {"https://host.example/", "https://host.example//Apps/AppServer.dll"},
        {"http://host.example:8080", "http://host.example:8080"},
        {"http://host.example:8080/x", "http://host.example:8080/x/Apps/AppServer.dll"},
        {"http://host.example:", "http://host.example:/Apps/AppServer.dll"},
        {"HTTP://host.example", "HTTP://host.example"},
        {"host.example", "host.example"},
        {"", ""},
    };
    for (const auto& c : cases) {
        Pelmora::ServerAddress = QString(c.address);
        EXPECT_EQ(GetAppServerUrl(), QString(c.url)) << c.address;
    }
    EXPECT_FALSE(HasPortSuffix("no colon"));
    // The port check reads the text after the colon as an integer, so "$1F" counts as a port.
    EXPECT_TRUE(HasPortSuffix("x:$1F"));  // the integer rule takes hexadecimal too
}

// --- reply errors ----------------------------------------------------------------------------

TEST_F(HttpTest, ResponseErrorShapes)
{
    // The two readers agree except when the reply has no error data at all: GetResponseError then
    // returns a fixed message and GetReplyFailure an empty string. Only a boolean true in the
    // nested Error marks a failure, and a top-level "error" wins over the nested object.
    const struct {
        const char* reply;
        const char* error;    // GetResponseError
        const char* failure;  // GetReplyFailure
    } cases[] = {
        {R"({"error":"Not found"})", "Not found", "Not found"},
        {R"({"error":""})", "", ""},
        {R"({"error":null})", "", ""},
        {R"({"error":null,"ok":"1"})", "", ""},
        {R"({"error":42})", "42", "42"},
        {R"({"Object":"{\"Error\":true,\"Message\":\"Bad row\"}"})", "Bad row", "Bad row"},
        {R"({"Object":{"Error":true,"Message":"Inline"}})", "Inline", "Inline"},
        {R"({"Object":"{\"Error\":false,\"Message\":\"x\"}"})", "", ""},
        {R"({"Object":"{\"Error\":\"true\",\"Message\":\"x\"}"})", "", ""},
        {R"({"Object":"{\"Lines\":[]}"})", "", ""},
        {R"({"ok":"1"})", "This response does not include any error data.", ""},
        {R"({"error":"first","Object":"{\"Error\":true,\"Message\":\"second\"}"})", "first", "first"},
    };
    for (const auto& c : cases) {
        const ordered_json reply = ordered_json::parse(c.reply);
        EXPECT_EQ(GetResponseError(reply), QString(c.error)) << c.reply;
        EXPECT_EQ(GetReplyFailure(reply), QString(c.failure)) << c.reply;
    }
}

TEST_F(HttpTest, MalformedIntegrationErrorsNeverReadAsSuccess)
{
    // A nested Object that is not JSON text, or is JSON but not an object, throws rather than
    // being read as "no error".
    EXPECT_THROW(GetResponseError(ordered_json::parse(R"({"Object":"not json"})")), EJsonError);
    EXPECT_THROW(GetResponseError(ordered_json::parse(R"({"Object":"[1,2]"})")), EJsonError);
    // An error without a message is still an error.
    EXPECT_FALSE(GetResponseError(ordered_json::parse(R"({"Object":"{\"Error\":true}"})")).isEmpty());
    EXPECT_FALSE(GetReplyFailure(ordered_json::parse(R"({"Object":"{\"Error\":true}"})")).isEmpty());
}

// --- ping and checkver -----------------------------------------------------------------------

TEST_F(HttpTest, PingPostsOnlyTheCommandAndReadsOk)
{
    // Ping posts to the base address with the app server path added, so the handler listens on
    // /srv/Apps/AppServer.dll.
    Pelmora::ServerAddress = server.url("/srv");
    Pelmora::ClientId = "dev-1";
    // ok counts when it is "1" or the number 1; "0", a missing ok, HTML and a non-object reply all
    // count as down.
    const struct {
        std::string reply;
        bool ok;
    } cases[] = {
        {R"({"ok":"1"})", true}, {R"({"ok":1})", true}, {R"({"ok":"0"})", false},
        {R"({"error":""})", false}, {"<html>down</html>", false}, {"[1]", false},
    };
    for (const auto& c : cases) {
        server.onPost("/srv/Apps/AppServer.dll", [&](const Request&) { return Reply::text(c.reply); });
        EXPECT_EQ(PingServer(), c.ok) << c.reply;
        EXPECT_EQ(server.lastRequest().body, R"({"cmd":"ping"})");
    }
    // A refused connection makes ping return false rather than throw.
    Pelmora::ServerAddress = FakeHttpServer::refusedUrl();
    EXPECT_FALSE(PingServer());
}

TEST_F(HttpTest, CheckverSendsItsFieldsInOrderAndReadsVer)
{
    Pelmora::ServerAddress = server.url("/srv");
    Pelmora::ClientId = "dev-1";
    Pelmora::ServerKey = "code";
    Pelmora::AppName = "Stock";
    // The values "7.0.134", "osx" and "4" in the expected body are not taken from the settings set
    // here; they are fixed in the request.
    server.replyJson("/srv/Apps/AppServer.dll", {{"ver", "12"}});
    EXPECT_EQ(GetServerAppVersion(), "12");
    EXPECT_EQ(server.lastRequest().body,
              R"({"cmd":"checkver","appid":"dev-1","ver":"7.0.134","client":"osx","srv":"4","key":"code","app":"Stock"})");

    // A reply without "ver" gives an empty version, not an error.
    server.replyJson("/srv/Apps/AppServer.dll", ordered_json::object());
    EXPECT_EQ(GetServerAppVersion(), "");
    server.onPost("/srv/Apps/AppServer.dll", [](const Request&) { return Reply::text("not json"); });
    // Both an unreadable reply and a failed connection come back as a string that starts with
    // "Error: ", not as an exception.
    EXPECT_TRUE(GetServerAppVersion().startsWith("Error: "));
    Pelmora::ServerAddress = FakeHttpServer::refusedUrl();
    EXPECT_TRUE(GetServerAppVersion().startsWith("Error: "));
}

// --- request contracts -----------------------------------------------------------------------

TEST_F(HttpTest, RequestFieldsComeInEachRequestsOrderWithTheirTypes)
{
    Pelmora::ClientId = "dev-1";
    Pelmora::ClientName = "Front desk";
    Pelmora::ServerKey = "code";
    Pelmora::AppName = "Stock";
    Pelmora::AppVersion = "3.1";
    Pelmora::BuildNumber = 57;
    Pelmora::CdsServer = "db1";
    Pelmora::CdsUserName = "u";
    Pelmora::CdsPassword = "p";

    // Each builder has its own key order (checkver puts ver before client, login puts client
    // first), and build goes out as the number 57, not as text. A second argument of false to
    // AppServerRequest leaves out "app".
    const struct {
        ordered_json request;
        const char* json;
    } cases[] = {
        {AppServerRequest("login", false),
         R"({"cmd":"login","appid":"dev-1","client":"osx","ver":"7.0.134","srv":"4","key":"code"})"},
        {AppServerRequest("getfile"),
         R"({"cmd":"getfile","appid":"dev-1","client":"osx","ver":"7.0.134","srv":"4","key":"code","app":"Stock"})"},
        {GetAppRequest("hello"),
         R"({"cmd":"getapp","appid":"dev-1","devicename":"Front desk","client":"osx","ver":"7.0.134","srv":"4","key":"code","msg":"hello","utf8":"1","app":"Stock"})"},
        {DeviceReportRequest("checkin"),
         R"({"cmd":"checkin","appid":"dev-1","devicename":"Front desk","client":"osx","ver":"7.0.134","srv":"4","key":"code","app":"Stock","appver":"3.1","build":57})"},
        {CheckVerRequest(),
         R"({"cmd":"checkver","appid":"dev-1","ver":"7.0.134","client":"osx","srv":"4","key":"code","app":"Stock"})"},
        {PingRequest(), R"({"cmd":"ping"})"},
        {DataServerRequest("Search"),
         R"({"cmd":"Search","appid":"dev-1","client":"osx","dbname":"db1","user":"u","pass":"p"})"},
        {CredentialsRequest("Struct"), R"({"cmd":"Struct","dbname":"db1","user":"u","pass":"p"})"},
        {BuildRequest("status", {"appid", "ver", "client", "app"}),
         R"({"cmd":"status","appid":"dev-1","ver":"7.0.134","client":"osx","app":"Stock"})"},
    };
    // Comparing dump() text checks key order and value types as well as the values.
    for (const auto& c : cases) EXPECT_EQ(c.request.dump(), c.json);
    // BuildRequest only knows certain field names; an unknown one such as "password" throws
    // instead of being left out without a word.
    EXPECT_THROW(BuildRequest("x", {"password"}), std::invalid_argument);
}

TEST_F(HttpTest, GetFileSendsItsFieldsAsHeaders)
{
    Pelmora::ServerAddress = server.url("/srv");
    Pelmora::ClientId = "dev-1";
    Pelmora::ServerKey = "code";
    Pelmora::AppName = "Stock";
    server.onGet("/srv/Apps/AppServer.dll", [](const Request&) { return Reply::text("file bytes", 200, "application/octet-stream"); });
    ordered_json request = AppServerRequest("get_file");
    request["filename"] = "images\\logo.png";
    request["n"] = 5;
    THttpOptions options;
    // Each request member becomes one header, in order: the 7 fields of AppServerRequest plus
    // filename and n make 9.
    options.headers = RequestHeaders(request);
    // The size check uses operator==, and the headers container supports first(), so it is not a
    // plain map.
    ASSERT_EQ(options.headers.size(), 9);
    EXPECT_EQ(options.headers.first().first, "cmd");
    EXPECT_EQ(THttpClient::Get(GetAppServerUrl(), options).body, "file bytes");

    const Request got = server.lastRequest();
    for (const auto& [name, value] : {std::pair{"cmd", "get_file"}, {"appid", "dev-1"}, {"client", "osx"},
                                      {"ver", "7.0.134"}, {"srv", "4"}, {"key", "code"}, {"app", "Stock"},
                                      {"filename", "images\\logo.png"}, {"n", "5"}})
        EXPECT_EQ(got.header(name), value) << name;

    request["filename"] = "a\r\nX-Other: 1";
    // The line-break check already happens when the headers are built, before any call to the
    // client.
    EXPECT_THROW(RequestHeaders(request), std::invalid_argument);
}

TEST_F(HttpTest, BuiltInAppServersAreNumberedOneToThree)
{
    // The slots are numbered from 1; any number past 3 gives an empty address.
    EXPECT_EQ(BuiltInAppServer(1), PELMORA_APP_SERVER_1);
    EXPECT_EQ(BuiltInAppServer(3), PELMORA_APP_SERVER_3);
    EXPECT_EQ(BuiltInAppServer(4), "");
}

// --- JSON helpers ----------------------------------------------------------------------------

TEST_F(HttpTest, TJSONString2EscapesExactlyFiveCharactersInItsOwnText)
{
    // Only slash, quote, CR, LF and backslash are escaped; the tab and é stay as they are.
    const TJSONString2 s("a/b \"q\"\r\n\\ \t é");
    EXPECT_EQ(s.ToString(), QString("\"a\\/b \\\"q\\\"\\r\\n\\\\ \t é\""));
    // Inside an object the library's standard escaping applies ("/" stays, tab is escaped).
    ordered_json o;
    o["v"] = TJSONString2("a/b\t");
    // Converted into a JSON value, the object holds the plain string, and dump() applies its own
    // escaping.
    EXPECT_EQ(o.dump(), R"({"v":"a/b\t"})");
}

TEST_F(HttpTest, MultiReplaceMakesOnePassWithoutRescanning)
{
    // The last argument makes the match ignore case, so X is replaced as well as x.
    EXPECT_EQ(MultiReplace("aXbxc", {"x"}, {"yy"}, true), "ayybyyc");
    EXPECT_EQ(MultiReplace("aXbxc", {"x"}, {"yy"}, false), "aXbyyc");
    // Trace: "ab" matches at 0 and becomes "b", the scan resumes after the match at 2, where "ab"
    // matches again, giving "bb".
    EXPECT_EQ(MultiReplace("abab", {"ab", "b"}, {"b"}, false), "bb");  // "b" from a replacement is not replaced
    EXPECT_EQ(MultiReplace("a-b+c", {"-", "+"}, {"_"}, false), "a_bc");  // no replacement: removed
    EXPECT_EQ(MultiReplace("", {"x"}, {"y"}, false), "");
}

TEST_F(HttpTest, JsonArrayAndMemberReaders)
{
    const ordered_json array = ordered_json::parse(R"([{"name":"A","n":1},{"name":"b"},{"name":"B","n":"2"}])");
    // Values are compared as text, so "1" finds the element whose n is the number 1, and the name
    // match is case-sensitive ("b" is skipped).
    const ordered_json* found = JsonArrayFindByValue("name", "B", array);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ((*found)["n"], "2");
    // The result points into the array passed in, so it is only valid while that array lives.
    EXPECT_EQ(JsonArrayFindByValue("n", "1", array), &array[0]);
    EXPECT_EQ(JsonArrayFindByValue("name", "C", array), nullptr);
    // A non-object element reached during the search throws rather than being skipped.
    EXPECT_THROW(JsonArrayFindByValue("name", "C", ordered_json::parse(R"([{"name":"A"},3])")), EJsonError);

    const ordered_json obj = ordered_json::parse(R"({"a":"x","n":5,"e":""})");
    EXPECT_EQ(JsonGetStrDef(obj, "a"), "x");
    EXPECT_EQ(JsonGetStrDef(obj, "n"), "5");
    EXPECT_EQ(JsonGetStrDef(obj, "e"), "");
    // A missing key gives the default "TEXT"; a number is returned as its text.
    EXPECT_EQ(JsonGetStrDef(obj, "missing"), "TEXT");
}

TEST_F(HttpTest, DataSetToJsonArraySendsEveryNonNullFieldAsText)
{
    // A unique connection name keeps this database apart from any other registered connection.
    const QString name = QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
        db.setDatabaseName(":memory:");
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec("CREATE TABLE t (ItemNom INTEGER, txt TEXT, qty REAL)"));
        ASSERT_TRUE(q.exec("INSERT INTO t VALUES (3, 'a\"/b', 1.5), (7, '', NULL)"));

        ASSERT_TRUE(q.exec("SELECT * FROM t WHERE 0"));
        ordered_json array = ordered_json::array();
        // With no rows it returns 0; with rows it returns 7, the ItemNom of the last row read (the
        // next test gives 9 in the same way).
        EXPECT_EQ(DataSetToJsonArray(q, array), 0);
        EXPECT_TRUE(array.empty());

        ASSERT_TRUE(q.exec("SELECT * FROM t ORDER BY ItemNom"));
        EXPECT_EQ(DataSetToJsonArray(q, array), 7);
        // NULL fields are left out of their row, numbers become text ("1.5"), and the library
        // escapes the quote but not the slash.
        EXPECT_EQ(array.dump(),
                  R"([{"ItemNom":"3","txt":"a\"/b","qty":"1.5"},{"ItemNom":"7","txt":""}])");
    }
    // The inner block has already destroyed the database handle and query, so the connection is no
    // longer in use when it is removed.
    QSqlDatabase::removeDatabase(name);
}

TEST_F(HttpTest, DataSetToJsonArrayReadsAnOpenLocalQuery)
{
    // The local database file lives under the test's home directory and is opened before GetQuery
    // is used.
    OpenLocalDatabase(homeDir() + "/local.db");
    {
        auto q = GetQuery();
        q->SetSQL("CREATE TABLE t (ItemNom INTEGER, txt TEXT)");
        q->ExecSQL();
        q->SetSQL("INSERT INTO t VALUES (4, 'x'), (9, NULL)");
        q->ExecSQL();
        q->SetSQL("SELECT ItemNom, txt FROM t ORDER BY ItemNom");
        q->Open();
        ordered_json array = ordered_json::array();
        EXPECT_EQ(DataSetToJsonArray(*q, array), 9);
        EXPECT_EQ(array.dump(), R"([{"ItemNom":"4","txt":"x"},{"ItemNom":"9"}])");
        // The conversion reads the query to its end, so the caller gets it back at Eof.
        EXPECT_TRUE(q->Eof());
    }
    CloseLocalDatabase();
}

TEST_F(HttpTest, FileDigestsAndBase64LineBreaks)
{
    const QString small = homeDir() + "/57.bin", large = homeDir() + "/58.bin";
    // 57 bytes is exactly one 76-character Base64 line (19 groups of 3 bytes giving 4 characters
    // each); 58 bytes needs one more group.
    for (auto [path, size] : {std::pair{small, 57}, std::pair{large, 58}}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(size, 'z'));
    }
    const QString b57 = FileToBase64(small), b58 = FileToBase64(large);
    EXPECT_EQ(b57.size(), 76);
    EXPECT_FALSE(b57.contains('\n'));
    // 76 characters, then CR LF, then 4 characters for the last byte with its padding.
    EXPECT_EQ(b58.size(), 76 + 2 + 4);
    EXPECT_EQ(b58.mid(76, 2), "\r\n");
    EXPECT_EQ(QByteArray::fromBase64(b58.toLatin1()), QByteArray(58, 'z'));

    // A well-known MD5 test value, written in upper-case hex.
    EXPECT_EQ(StrMD5Hex("abc"), "900150983CD24FB0D6963F7D28E17F72");
    EXPECT_EQ(FileMD5Hex(small), StrMD5Hex(QString(57, 'z')));
    EXPECT_THROW(FileToBase64(homeDir() + "/missing"), std::runtime_error);
    EXPECT_THROW(FileMD5Hex(homeDir() + "/missing"), std::runtime_error);
}

// JSON nested deeper than MaxJsonDepth is refused on every reply road with one error, before
// the deep levels are built; at the limit it is read.
TEST_F(HttpTest, RepliesNestedTooDeepAreRefusedOnEveryRoad)
{
    // Builds an object whose "ok" holds `levels` nested arrays, so the text is levels + 1 deep
    // counting the outer object.
    const auto nested = [](int levels) {
        return "{\"ok\":" + std::string(size_t(levels), '[') + std::string(size_t(levels), ']') + ",\"ver\":\"1\"}";
    };
    const QString refused = "The JSON text is nested more than 512 levels deep.";
    // MaxJsonDepth - 1 arrays plus the object is exactly MaxJsonDepth levels deep, which is still
    // read.
    EXPECT_TRUE(ParseJsonObject(QByteArray::fromStdString(nested(MaxJsonDepth - 1))).is_object());
    for (const std::string& text : {nested(MaxJsonDepth), nested(100000)}) {
        SCOPED_TRACE(text.size());
        try {
            ParseJson(QByteArray::fromStdString(text));
            ADD_FAILURE() << "read";
        } catch (const EJsonError& e) {
            EXPECT_EQ(e.message(), refused);
        }
    }
    // Inside a text the brackets are no nesting.
    EXPECT_TRUE(ParseJsonObject(QByteArray::fromStdString("{\"t\":\"" + std::string(100000, '[') + "\"}")).is_object());

    const std::string deep = nested(100000);
    // The default handler answers every path, so ping, checkver and the JSON post all get the same
    // deep reply.
    server.setDefault([&](const Request&) { return Reply::text(deep, 200, "application/json"); });
    Pelmora::ServerAddress = server.url();
    // Ping sends one request, fails to read the reply and reports false.
    EXPECT_FALSE(PingServer());
    EXPECT_EQ(server.requestCount(), 1u);
    // checkver turns the refused JSON into its "Error: " string carrying the same message.
    EXPECT_EQ(GetServerAppVersion(), "Error: " + refused);
    try {
        HttpPostJson(server.url("/json"), "{}");
        ADD_FAILURE() << "read";
    } catch (const EJsonError& e) {
        EXPECT_EQ(e.message(), refused);
    }
}

// A reply is held in memory up to its road's limit; a longer one ends the request with an error
// that names the size, whether it was announced or not.
TEST_F(HttpTest, RepliesLongerThanTheirLimitAreRefusedNamingTheSize)
{
    // The guard restores the global limit when the test ends, even after a failed assertion, so
    // later tests see the usual limit.
    const auto restore = qScopeGuard([limit = Pelmora::MaxReply.load()] { Pelmora::MaxReply = limit; });
    Pelmora::MaxReply = 1 << 20;
    // 3 << 20 is 3145728 and 1 << 20 is 1048576. Only an announced size is named in the message; a
    // reply of exactly the limit is accepted, and one byte more is refused.
    const struct {
        size_t size;
        bool announce;
        QString error;
    } cases[] = {
        {3 << 20, true, "The reply of 3145728 bytes is larger than the 1048576 bytes allowed."},
        {3 << 20, false, "The reply is larger than the 1048576 bytes allowed."},
        {(1 << 20) + 1, false, "The reply is larger than the 1048576 bytes allowed."},
        {1 << 20, true, QString()},
        {1 << 20, false, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        SCOPED_TRACE(c.announce);
        // The fake server pads its reply to exactly c.size bytes and either announces that length
        // up front or not.
        FakePaddedServer padded(c.size, "\"ok\":\"1\"", c.announce);
        try {
            const ordered_json reply = HttpPostJson(padded.url("/json"), "{}");
            EXPECT_TRUE(c.error.isEmpty());
            // The framing {"ok":"1","pad":""} takes 19 bytes, so the pad holds the rest of the
            // c.size bytes.
            EXPECT_EQ(reply["pad"].get<std::string>().size(), c.size - 19);
        } catch (const EHttpError& e) {
            EXPECT_EQ(e.message(), c.error);
        }
        try {
            // The byte form returns the whole reply, so its size must equal c.size, and the same
            // limit applies on this road.
            EXPECT_EQ(HttpPostRepeat(padded.url("/json"), "{}", TRequestEffect::ReadsOnly).size(), qsizetype(c.size));
            EXPECT_TRUE(c.error.isEmpty());
        } catch (const EHttpError& e) {
            EXPECT_EQ(e.message(), c.error);
        }
    }
}
