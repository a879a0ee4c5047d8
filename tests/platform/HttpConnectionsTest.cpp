#include "platform/HttpClient.h"
#include "support/FakeHttpServer.h"
#include "support/PelmoraTest.h"

#include <thread>

using Request = FakeHttpServer::Request;
using Reply = FakeHttpServer::Reply;

class HttpConnectionsTest : public PelmoraTest {
protected:
    FakeHttpServer server;

    void SetUp() override
    {
        PelmoraTest::SetUp();
        server.onPost("/p", [](const Request& r) { return Reply::text("reply to " + r.body); });
    }
};

// A session made from a store starts on the connection the session before it left open;
// sessions alive at the same time each have their own.
TEST_F(HttpConnectionsTest, LaterSessionUsesTheConnectionTheEarlierOneLeftOpen)
{
    THttpConnections kept;
    {
        THttpSession first(kept);
        EXPECT_EQ(first.Post(server.url("/p"), "one").body, "reply to one");
    }
    {
        THttpSession second(kept);
        EXPECT_EQ(second.Post(server.url("/p"), "two").body, "reply to two");
        THttpSession alongside(kept);
        EXPECT_EQ(alongside.Post(server.url("/p"), "three").body, "reply to three");
    }
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].remotePort, requests[0].remotePort);
    EXPECT_NE(requests[2].remotePort, requests[1].remotePort);

    // A session of its own, and one of another store, start on a new connection.
    THttpSession own;
    own.Post(server.url("/p"), "four");
    THttpConnections other;
    THttpSession fromOther(other);
    fromOther.Post(server.url("/p"), "five");
    const auto all = server.requests();
    for (size_t i : {3u, 4u})
        for (size_t j = 0; j < i; ++j) EXPECT_NE(all[i].remotePort, all[j].remotePort) << i << " " << j;
}

// A kept connection the server has let go is replaced: the request is answered over a new one,
// and a failure to reach the server is reported as with a new session.
TEST_F(HttpConnectionsTest, ConnectionClosedByTheServerWhileKeptIsReplaced)
{
    THttpConnections kept;
    {
        THttpSession session(kept);
        session.Post(server.url("/p"), "before");
    }
    // The server closes connections idle for a second.
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    {
        THttpSession session(kept);
        EXPECT_EQ(session.Post(server.url("/p"), "after idle").body, "reply to after idle");
    }
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[1].remotePort, requests[0].remotePort);

    // Closed as the request went out: sent again once over a new connection.
    FakeOneAnswerServer dropping("answer");
    for (const char* step : {"first", "second", "third"}) {
        SCOPED_TRACE(step);
        THttpSession session(kept);
        EXPECT_EQ(session.Post(dropping.url("/x"), step).body, "answer");
    }
    EXPECT_EQ(dropping.answered(), 3);
    EXPECT_EQ(dropping.dropped(), 2);
    EXPECT_EQ(dropping.connections(), 3);

    // The server gone: the kept connection is closed and no new one can be made.
    QString gone;
    {
        FakeHttpServer shortLived;
        shortLived.onPost("/p", [](const Request&) { return Reply::text("ok"); });
        gone = shortLived.url("/p");
        THttpSession session(kept);
        EXPECT_EQ(session.Post(gone, "x").body, "ok");
    }
    try {
        THttpSession session(kept);
        session.Post(gone, "y");
        ADD_FAILURE() << "the post must fail";
    } catch (const EHttpError& e) {
        EXPECT_FALSE(e.requestSent()) << e.what();
        EXPECT_FALSE(e.timedOut()) << e.what();
    }
    THttpSession session(kept);
    EXPECT_EQ(session.Post(server.url("/p"), "back").body, "reply to back");
}

// Sessions on several threads at once draw from one store: each request gets its own reply.
TEST_F(HttpConnectionsTest, SessionsOnSeveralThreadsShareOneStore)
{
    THttpConnections kept;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                const QByteArray body = QByteArray::number(t) + "/" + QByteArray::number(i);
                try {
                    THttpSession session(kept);
                    if (session.Post(server.url("/p"), body).body != "reply to " + body) ++wrong;
                    if (session.Post(server.url("/p"), body + "b").body != "reply to " + body + "b") ++wrong;
                } catch (const std::exception&) {
                    ++wrong;
                }
            }
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(server.requestCount(), 160u);
}

// A reply's announced length is only a hint: one announced far beyond any memory (within the
// call's limit) that sends ten bytes and closes fails as a cut transfer, and the next session
// from the same store works.
TEST_F(HttpConnectionsTest, AReplyAnnouncedBeyondMemoryAndCutShortFailsAloneAndTheNextSessionWorks)
{
    THttpConnections kept;
    THttpOptions options;
    options.maxReplyBytes = 1LL << 62;
    options.responseTimeoutMs = 500;
    for (const bool hold : {false, true}) {
        SCOPED_TRACE(hold ? "silent" : "closed");
        FakeShortReplyServer liar(1ULL << 61, "0123456789", hold);
        {
            THttpSession session(kept);
            try {
                session.Post(liar.url("/x"), "a", options);
                ADD_FAILURE() << "a reply cut short must fail";
            } catch (const EHttpError& e) {
                EXPECT_TRUE(hold ? e.timedOut() : QString(e.what()).startsWith("transfer closed with")) << e.what();
            } catch (const std::exception& e) {
                ADD_FAILURE() << "not a transfer's failure: " << e.what();
            }
            // The same session goes on too.
            EXPECT_EQ(session.Post(server.url("/p"), "same").body, "reply to same");
        }
        THttpSession next(kept);
        EXPECT_EQ(next.Post(server.url("/p"), "next").body, "reply to next");
    }
}

namespace {

// A reply's destination that fails by throwing, as one out of memory does.
class ThrowingSink : public QIODevice {
public:
    explicit ThrowingSink(std::exception_ptr what) : FWhat(std::move(what)) { open(QIODevice::WriteOnly); }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64) override { std::rethrow_exception(FWhat); }

private:
    std::exception_ptr FWhat;
};

}  // namespace

// Nothing thrown while a reply is taken crosses libcurl: the transfer ends and the call fails
// with a clear error, and the next call works.
TEST_F(HttpConnectionsTest, AnExceptionWhileTheReplyIsTakenEndsTheTransferWithAnError)
{
    const struct {
        std::exception_ptr thrown;
        const char* error;
    } cases[] = {
        {std::make_exception_ptr(std::bad_alloc()), "Out of memory for the reply."},
        {std::make_exception_ptr(std::runtime_error("disk gone")), "disk gone"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        ThrowingSink sink(c.thrown);
        try {
            THttpClient::Post(server.url("/p"), "a", {}, &sink);
            ADD_FAILURE() << "the post must fail";
        } catch (const EHttpError& e) {
            EXPECT_EQ(e.message(), c.error);
            EXPECT_TRUE(e.requestSent());
        }
        EXPECT_EQ(THttpClient::Post(server.url("/p"), "b").body, "reply to b");
    }
}
