#pragma once

// A small HTTP server on 127.0.0.1 for tests: it answers from handlers that a test sets
// up per method and path, and records every request it receives so the test can check
// exactly what the client sent. Stands in for the app server, the data server and the
// integration server.
//
//   FakeHttpServer server;
//   server.onPost("/Apps/AppServer.dll", [](const FakeHttpServer::Request& r) {
//       return FakeHttpServer::Reply::json({{"ok", "1"}});
//   });
//   Pelmora::ServerAddress = server.url();          // "http://127.0.0.1:<port>"
//   ... run the client code ...
//   EXPECT_EQ(server.lastJson()["cmd"], "ping");

#include <QString>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

class FakeHttpServer {
public:
    struct CaseLess {
        bool operator()(const std::string& a, const std::string& b) const;
    };
    using Headers = std::multimap<std::string, std::string, CaseLess>;

    struct Request {
        std::string method;   // "GET", "POST", ...
        std::string path;     // without the query
        std::string query;    // the raw text after "?", empty when none
        Headers headers;      // names compared without regard to case
        std::string body;
        int remotePort = 0;   // the client's port: requests over one connection share it

        // The first value of a header, empty when absent.
        std::string header(const std::string& name) const;
        bool hasHeader(const std::string& name) const;
        // The body parsed as JSON, members in the order the client sent them (throws when
        // the body is not JSON).
        nlohmann::ordered_json json() const;
    };

    struct Reply {
        int status = 200;
        std::string body;
        std::string contentType = "application/json";
        std::vector<std::pair<std::string, std::string>> headers;

        static Reply json(const nlohmann::ordered_json& value, int status = 200);
        static Reply text(const std::string& body, int status = 200,
                          const std::string& contentType = "text/plain");
    };

    using Handler = std::function<Reply(const Request&)>;

    // Starts listening on a free port of 127.0.0.1 at once.
    FakeHttpServer();
    // The same over TLS with the given certificate and key (PEM files); url() is "https://".
    FakeHttpServer(const std::string& certFile, const std::string& keyFile);
    // Stops the server and waits for running handlers.
    ~FakeHttpServer();
    FakeHttpServer(const FakeHttpServer&) = delete;
    FakeHttpServer& operator=(const FakeHttpServer&) = delete;

    // Handlers by method and exact path; a later call for the same pair replaces the
    // earlier one. Requests that no handler takes go to the default handler, which answers
    // 404 with an empty body unless replaced.
    void on(const std::string& method, const std::string& path, Handler handler);
    void onPost(const std::string& path, Handler handler) { on("POST", path, std::move(handler)); }
    void onGet(const std::string& path, Handler handler) { on("GET", path, std::move(handler)); }
    void setDefault(Handler handler);
    // Shortcut: every request to this path (any method) gets this JSON with status 200.
    void replyJson(const std::string& path, const nlohmann::ordered_json& value);

    int port() const { return FPort; }
    // "http://127.0.0.1:<port>" (https with TLS) followed by the path.
    QString url(const QString& path = QString()) const;

    // Every request received so far, oldest first (copies; safe while the server runs).
    std::vector<Request> requests() const;
    size_t requestCount() const;
    Request lastRequest() const;            // throws when there is none
    nlohmann::ordered_json lastJson() const;  // the last request's body as JSON
    void clearRequests();
    // Waits until at least count requests were received; false on time-out. For clients
    // that send from their own threads.
    bool waitForRequests(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

    // An address on 127.0.0.1 where nothing listens: connections are refused.
    static QString refusedUrl(const QString& path = QString());

private:
    void start();

    struct Impl;
    std::unique_ptr<Impl> FImpl;
    int FPort = 0;
    bool FTls = false;
};

// A raw listener on 127.0.0.1: it takes one connection at a time, hands it to the handler on
// its own thread and closes it when the handler returns. The handler may read, write and wait;
// stopping() turns true when the listener is being destroyed.
class FakeListener {
public:
    using Handler = std::function<void(int socket)>;
    FakeListener(const char* who, Handler handler);
    ~FakeListener();
    FakeListener(const FakeListener&) = delete;
    FakeListener& operator=(const FakeListener&) = delete;

    QString url(const QString& path) const;
    int connections() const { return FAccepted; }
    const std::atomic<bool>& stopping() const { return FStop; }

private:
    Handler FHandler;
    int FSocket = -1;
    int FPort = 0;
    std::atomic<bool> FStop{false};
    std::atomic<int> FAccepted{0};
    std::thread FThread;
};

// A listener on 127.0.0.1 that accepts every connection and closes it at once without a
// word: each request made to it fails in transport, and the attempts can be counted.
class FakeDroppingServer {
public:
    FakeDroppingServer() : FListener("FakeDroppingServer", [](int) {}) {}

    QString url(const QString& path = QString()) const { return FListener.url(path); }
    int connections() const { return FListener.connections(); }

private:
    FakeListener FListener;
};

// A listener on 127.0.0.1 that answers each request (status 200) with a body in two parts:
// the first at once, the second once seen() holds for what the client did with the first, or
// after 10 s. Whether it held is kept, for clients that must act on a reply as it arrives.
class FakeTwoPartServer {
public:
    FakeTwoPartServer(std::string first, std::string second, std::function<bool()> seen);

    QString url(const QString& path = QString()) const { return FListener.url(path); }
    // Whether seen() held before the second part went, at the last request.
    bool seenBeforeTheEnd() const { return FSeen; }

private:
    void serve(int connection);

    std::string FFirst;
    std::string FSecond;
    std::function<bool()> FSeenTest;
    std::atomic<bool> FSeen{false};
    FakeListener FListener;
};

// A listener on 127.0.0.1 that answers every request (status 200) with the JSON object
// {"pad": "xx...x", <members>} of exactly size bytes, sent piece by piece and never held whole.
// With announce the length goes ahead in Content-Length; without, the reply ends when the
// connection closes. A client that stops reading ends the reply early.
class FakePaddedServer {
public:
    FakePaddedServer(size_t size, std::string members, bool announce);

    QString url(const QString& path = QString()) const { return FListener.url(path); }
    // How many bytes of the body went out at the last request.
    size_t sent() const { return FSent; }

private:
    void serve(int connection);

    size_t FSize;
    std::string FMembers;
    bool FAnnounce;
    std::atomic<size_t> FSent{0};
    FakeListener FListener;
};

// A listener on 127.0.0.1 that answers the first request on each connection (status 200, the
// given body, the connection left open) and closes the connection without a word when a
// further request comes over it: a kept connection that the server dropped just as the
// client used it again.
class FakeOneAnswerServer {
public:
    explicit FakeOneAnswerServer(std::string body);

    QString url(const QString& path = QString()) const { return FListener.url(path); }
    int connections() const { return FListener.connections(); }
    int answered() const { return FAnswered; }
    int dropped() const { return FDropped; }

private:
    void serve(int connection);

    std::string FBody;
    std::atomic<int> FAnswered{0};
    std::atomic<int> FDropped{0};
    // Last: it stops serving before the members above go.
    FakeListener FListener;
};

// A listener on 127.0.0.1 that promises more than it sends: it answers every request (status 200)
// announcing a Content-Length of announced bytes, sends only body and then closes the connection
// or, with hold, keeps it open without a word until the client leaves (at most 10 s).
class FakeShortReplyServer {
public:
    FakeShortReplyServer(unsigned long long announced, std::string body, bool hold);

    QString url(const QString& path = QString()) const { return FListener.url(path); }
    int answered() const { return FAnswered; }

private:
    void serve(int connection);

    unsigned long long FAnnounced;
    std::string FBody;
    bool FHold;
    std::atomic<int> FAnswered{0};
    FakeListener FListener;
};
