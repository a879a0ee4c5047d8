/*
 * Provides two kinds of test servers on 127.0.0.1. FakeHttpServer uses httplib: every method and
 * path goes to Impl::serve. serve logs the request and wakes waiters, then picks a handler and
 * writes the reply, while a thread runs the listen loop. FakeListener is a raw accept loop on its
 * own thread that hands each connection to a handler. The servers built on it use ReadRequest and
 * SendAll to give out-of-the-ordinary replies: a body in two parts, a padded body streamed in
 * pieces, one answer per connection, or a body shorter than announced.
 */
#include "support/FakeHttpServer.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <stdexcept>
#include <thread>

bool FakeHttpServer::CaseLess::operator()(const std::string& a, const std::string& b) const
{
    // Header names are ordered by comparing bytes after tolower, so "Content-Type" and
    // "content-type" are the same key. The cast to unsigned char keeps negative char values out of
    // tolower.
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
    });
}

std::string FakeHttpServer::Request::header(const std::string& name) const
{
    auto it = headers.find(name);
    // A missing header gives an empty string, the same as a header sent with no value; hasHeader
    // tells the two apart.
    return it == headers.end() ? std::string() : it->second;
}

bool FakeHttpServer::Request::hasHeader(const std::string& name) const
{
    return headers.find(name) != headers.end();
}

nlohmann::ordered_json FakeHttpServer::Request::json() const
{
    // nlohmann's parse throws on a body that is not JSON, including an empty one.
    return nlohmann::ordered_json::parse(body);
}

FakeHttpServer::Reply FakeHttpServer::Reply::json(const nlohmann::ordered_json& value, int status)
{
    Reply r;
    r.status = status;
    // The body is the compact dump, sent with the default content type "application/json".
    r.body = value.dump();
    return r;
}

FakeHttpServer::Reply FakeHttpServer::Reply::text(const std::string& body, int status,
                                                  const std::string& contentType)
{
    Reply r;
    r.status = status;
    r.body = body;
    r.contentType = contentType;
    return r;
}

struct FakeHttpServer::Impl {
    std::unique_ptr<httplib::Server> owned;
    // `owned` is declared before `server`, so it is set first and the reference binds to a live
    // object. It may point to an SSLServer.
    httplib::Server& server;
    std::thread thread;

    mutable std::mutex lock;
    mutable std::condition_variable received;
    // Matched exactly, so a path with a trailing slash or another method falls through to
    // anyMethod and then to the fallback.
    std::map<std::pair<std::string, std::string>, Handler> handlers;  // (method, path)
    std::map<std::string, Handler> anyMethod;                          // path
    Handler fallback;
    std::vector<Request> log;

    explicit Impl(std::unique_ptr<httplib::Server> s) : owned(std::move(s)), server(*owned) {}

    // The handler is copied out under the lock, so on() may replace it while an older copy still
    // runs.
    Handler find(const Request& r)
    {
        std::lock_guard<std::mutex> l(lock);
        if (auto it = handlers.find({r.method, r.path}); it != handlers.end()) return it->second;
        if (auto it = anyMethod.find(r.path); it != anyMethod.end()) return it->second;
        return fallback;
    }

    void serve(const httplib::Request& in, httplib::Response& out)
    {
        Request r;
        r.method = in.method;
        r.path = in.path;
        // httplib's path has no query; the raw text after "?" is taken from the full target.
        if (auto q = in.target.find('?'); q != std::string::npos) r.query = in.target.substr(q + 1);
        for (const auto& [k, v] : in.headers) r.headers.emplace(k, v);
        r.body = in.body;
        r.remotePort = in.remote_port;
        {
            std::lock_guard<std::mutex> l(lock);
            // The request is logged before any handler runs, so waitForRequests sees it even while
            // a slow handler is still working.
            log.push_back(r);
        }
        received.notify_all();

        // The handler runs outside the lock, so a slow handler does not hold up others.
        Reply reply;
        // An empty fallback std::function tests false, which gives the 404 with an empty body.
        if (Handler h = find(r)) {
            try {
                reply = h(r);
            } catch (const std::exception& e) {
                // A handler that throws becomes a status-599 reply carrying the exception text, so
                // the server thread keeps running.
                reply = Reply::text(std::string("fake server handler failed: ") + e.what(), 599);
            }
        } else {
            reply = Reply::text("", 404);
        }
        out.status = reply.status;
        for (const auto& [k, v] : reply.headers) out.set_header(k, v);
        out.set_content(reply.body, reply.contentType.c_str());
    }
};

FakeHttpServer::FakeHttpServer() : FImpl(std::make_unique<Impl>(std::make_unique<httplib::Server>()))
{
    start();
}

FakeHttpServer::FakeHttpServer(const std::string& certFile, const std::string& keyFile)
    : FImpl(std::make_unique<Impl>(std::make_unique<httplib::SSLServer>(certFile.c_str(), keyFile.c_str()))),
      FTls(true)
{
    // An SSLServer whose certificate or key cannot be loaded is reported here, before anything
    // binds.
    if (!FImpl->server.is_valid()) throw std::runtime_error("FakeHttpServer: certificate or key not usable");
    start();
}

void FakeHttpServer::start()
{
    auto route = [this](const httplib::Request& in, httplib::Response& out) { FImpl->serve(in, out); };
    // As a regex, ".*" matches every path, so all six methods reach serve.
    const std::string all = ".*";
    FImpl->server.Get(all, route);
    FImpl->server.Post(all, route);
    FImpl->server.Put(all, route);
    FImpl->server.Patch(all, route);
    FImpl->server.Delete(all, route);
    FImpl->server.Options(all, route);
    // Idle keep-alive connections would otherwise hold up stop() for seconds.
    FImpl->server.set_keep_alive_timeout(1);

    // bind_to_any_port returns the chosen port, or a value of 0 or less when binding failed.
    FPort = FImpl->server.bind_to_any_port("127.0.0.1");
    if (FPort <= 0) throw std::runtime_error("FakeHttpServer: cannot bind to 127.0.0.1");
    // The socket listens from here on; connections queue until the loop takes them.
    FImpl->thread = std::thread([this] { FImpl->server.listen_after_bind(); });
    while (!FImpl->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeHttpServer::~FakeHttpServer()
{
    // stop() ends listen_after_bind, which lets the thread be joined.
    FImpl->server.stop();
    if (FImpl->thread.joinable()) FImpl->thread.join();
}

void FakeHttpServer::on(const std::string& method, const std::string& path, Handler handler)
{
    std::lock_guard<std::mutex> l(FImpl->lock);
    // Entries here win over replyJson for the same path, because find looks at this map first.
    FImpl->handlers[{method, path}] = std::move(handler);
}

void FakeHttpServer::setDefault(Handler handler)
{
    std::lock_guard<std::mutex> l(FImpl->lock);
    FImpl->fallback = std::move(handler);
}

void FakeHttpServer::replyJson(const std::string& path, const nlohmann::ordered_json& value)
{
    std::lock_guard<std::mutex> l(FImpl->lock);
    // The value is copied into the lambda, so later changes to the caller's object do not affect
    // the reply.
    FImpl->anyMethod[path] = [value](const Request&) { return Reply::json(value); };
}

QString FakeHttpServer::url(const QString& path) const
{
    return (FTls ? QStringLiteral("https://127.0.0.1:%1") : QStringLiteral("http://127.0.0.1:%1")).arg(FPort) + path;
}

std::vector<FakeHttpServer::Request> FakeHttpServer::requests() const
{
    std::lock_guard<std::mutex> l(FImpl->lock);
    return FImpl->log;
}

size_t FakeHttpServer::requestCount() const
{
    std::lock_guard<std::mutex> l(FImpl->lock);
    return FImpl->log.size();
}

FakeHttpServer::Request FakeHttpServer::lastRequest() const
{
    std::lock_guard<std::mutex> l(FImpl->lock);
    if (FImpl->log.empty()) throw std::runtime_error("FakeHttpServer: no request received");
    return FImpl->log.back();
}

nlohmann::ordered_json FakeHttpServer::lastJson() const
{
    return lastRequest().json();
}

void FakeHttpServer::clearRequests()
{
    std::lock_guard<std::mutex> l(FImpl->lock);
    FImpl->log.clear();
}

bool FakeHttpServer::waitForRequests(size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> l(FImpl->lock);
    // The predicate counts everything in the log since the last clearRequests. If the log already
    // holds `count` requests, this returns true at once.
    return FImpl->received.wait_for(l, timeout, [&] { return FImpl->log.size() >= count; });
}

QString FakeHttpServer::refusedUrl(const QString& path)
{
    // Take a free port from the system and give it back: nothing listens there afterwards.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) throw std::runtime_error("FakeHttpServer: no socket");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port; getsockname then reads it back.
    addr.sin_port = 0;
    socklen_t len = sizeof(addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(fd);
        throw std::runtime_error("FakeHttpServer: cannot find a free port");
    }
    const int port = ntohs(addr.sin_port);
    ::close(fd);
    return QStringLiteral("http://127.0.0.1:%1").arg(port) + path;
}

namespace {

// A socket listening on a free port of 127.0.0.1; the port is written to port.
int ListenOnLoopback(int& port, const char* who)
{
    // The zeroed address has port 0, so the system picks the port. The queue holds up to 64
    // waiting connections.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(fd, 64) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        // On any failure the socket is closed before the throw, if it was opened.
        if (fd >= 0) ::close(fd);
        throw std::runtime_error(std::string(who) + ": cannot listen on 127.0.0.1");
    }
    port = ntohs(addr.sin_port);
    return fd;
}

// Reads one request (head and body) from the connection; false when it closed or stop was set
// first.
bool ReadRequest(int connection, const std::atomic<bool>& stop)
{
    std::string data;
    // `needed` stays npos until the end of the head is seen. Only then is the total request size
    // known.
    size_t needed = std::string::npos;
    char buffer[4096];
    while (needed == std::string::npos || data.size() < needed) {
        pollfd p{connection, POLLIN, 0};
        // The 50 ms poll time-out is what lets a handler blocked on a silent client notice `stop`.
        if (::poll(&p, 1, 50) == 0) {
            if (stop) return false;
            continue;
        }
        const ssize_t n = ::recv(connection, buffer, sizeof(buffer), 0);
        // recv returns 0 when the peer closed and a negative value on error; both end the read.
        if (n <= 0) return false;
        data.append(buffer, size_t(n));
        if (needed != std::string::npos) continue;
        const size_t headEnd = data.find("\r\n\r\n");
        if (headEnd == std::string::npos) continue;
        size_t length = 0;
        std::string head = data.substr(0, headEnd);
        // The head is lowercased into a copy so "Content-Length" is found in any case. The search
        // includes the leading CR LF, so it never matches inside the request line.
        std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        if (const size_t at = head.find("\r\ncontent-length:"); at != std::string::npos)
            length = std::stoul(head.substr(at + 17));
        needed = headEnd + 4 + length;
    }
    return true;
}

// Writes all the bytes to the connection; false when it broke first.
bool SendAll(int connection, const char* bytes, size_t size)
{
    for (size_t done = 0; done < size;) {
        // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE; the failed send returns an error
        // instead. Partial sends are looped until all bytes are out.
        const ssize_t n = ::send(connection, bytes + done, size - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

bool SendAll(int connection, const std::string& bytes)
{
    return SendAll(connection, bytes.data(), bytes.size());
}

}  // namespace

FakeListener::FakeListener(const char* who, Handler handler) : FHandler(std::move(handler))
{
    FSocket = ListenOnLoopback(FPort, who);
    FThread = std::thread([this] {
        for (;;) {
            const int c = ::accept(FSocket, nullptr, nullptr);
            // accept fails once the destructor has shut the socket down, which ends the thread.
            if (c < 0) return;  // the socket was shut down
            // A connection accepted during shutdown is closed without reaching the handler.
            if (FStop) {
                ::close(c);
                return;
            }
            // The count goes up before the handler runs, so it includes connections whose requests
            // fail.
            ++FAccepted;
            FHandler(c);
            ::close(c);
        }
    });
}

FakeListener::~FakeListener()
{
    // The flag is set before the shutdown, so a handler in progress sees stopping() and the loop
    // drops any late connection.
    FStop = true;
    ::shutdown(FSocket, SHUT_RDWR);
    // The thread is joined before the socket is closed, so the loop never uses a closed
    // descriptor.
    FThread.join();
    ::close(FSocket);
}

QString FakeListener::url(const QString& path) const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(FPort) + path;
}

// FListener is declared last, so its thread starts only after the strings, the test and FSeen
// exist.
FakeTwoPartServer::FakeTwoPartServer(std::string first, std::string second, std::function<bool()> seen)
    : FFirst(std::move(first)),
      FSecond(std::move(second)),
      FSeenTest(std::move(seen)),
      FListener("FakeTwoPartServer", [this](int c) { serve(c); })
{
}

void FakeTwoPartServer::serve(int connection)
{
    if (!ReadRequest(connection, FListener.stopping())) return;
    // Content-Length covers both parts, so the client must wait for the second part after the
    // first.
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                             std::to_string(FFirst.size() + FSecond.size()) + "\r\nConnection: close\r\n\r\n";
    if (!SendAll(connection, head) || !SendAll(connection, FFirst)) return;
    // Reset at each request, so seenBeforeTheEnd reports only the last one.
    FSeen = false;
    // seen() is checked every 10 ms, for up to 10000 ms in all or until the listener stops.
    for (int waited = 0; waited < 10000 && !FListener.stopping(); waited += 10) {
        if (FSeenTest()) {
            FSeen = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The second part goes out whether or not seen() held; FSeen records which.
    SendAll(connection, FSecond);
}

FakePaddedServer::FakePaddedServer(size_t size, std::string members, bool announce)
    : FSize(size), FMembers(std::move(members)), FAnnounce(announce),
      FListener("FakePaddedServer", [this](int c) { serve(c); })
{
}

void FakePaddedServer::serve(int connection)
{
    if (!ReadRequest(connection, FListener.stopping())) return;
    FSent = 0;
    // FSize counts the whole body. With size 100 and members "\"a\":1", start and end are 8 bytes
    // each, so 84 'x' bytes go between them.
    const std::string start = "{\"pad\":\"";
    const std::string end = "\"," + FMembers + "}";
    if (FSize < start.size() + end.size()) throw std::invalid_argument("FakePaddedServer: size too small");
    std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n";
    // Without the header, the reply ends only when the listener closes the connection after serve
    // returns.
    if (FAnnounce) head += "Content-Length: " + std::to_string(FSize) + "\r\n";
    head += "\r\n";
    if (!SendAll(connection, head.data(), head.size()) || !SendAll(connection, start.data(), start.size())) return;
    FSent += start.size();
    // One 64 KiB buffer is reused, so a large body is never built in memory.
    const std::string piece(1 << 16, 'x');
    // A stopping listener or a failed send cuts the body short; FSent then holds only what
    // actually went out.
    for (size_t left = FSize - start.size() - end.size(); left > 0 && !FListener.stopping();) {
        const size_t n = std::min(left, piece.size());
        if (!SendAll(connection, piece.data(), n)) return;
        FSent += n;
        left -= n;
    }
    if (SendAll(connection, end.data(), end.size())) FSent += end.size();
}

FakeOneAnswerServer::FakeOneAnswerServer(std::string body)
    : FBody(std::move(body)), FListener("FakeOneAnswerServer", [this](int c) { serve(c); })
{
}

void FakeOneAnswerServer::serve(int connection)
{
    if (!ReadRequest(connection, FListener.stopping())) return;
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                              std::to_string(FBody.size()) + "\r\n\r\n" + FBody;
    // Counted before it goes out: the client may read the count as soon as it has the answer.
    ++FAnswered;
    // A single send is used here instead of SendAll: a partial write counts as failure and takes
    // the count back.
    if (::send(connection, reply.data(), reply.size(), MSG_NOSIGNAL) != ssize_t(reply.size())) {
        --FAnswered;
        return;
    }
    // Any further request on the same connection is read, counted and left unanswered. The
    // listener then closes the connection; a client that closes first is not counted.
    if (ReadRequest(connection, FListener.stopping())) ++FDropped;
}

FakeShortReplyServer::FakeShortReplyServer(unsigned long long announced, std::string body, bool hold)
    : FAnnounced(announced), FBody(std::move(body)), FHold(hold),
      FListener("FakeShortReplyServer", [this](int c) { serve(c); })
{
}

void FakeShortReplyServer::serve(int connection)
{
    if (!ReadRequest(connection, FListener.stopping())) return;
    // Counted once the request is read, before anything is sent.
    ++FAnswered;
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                             std::to_string(FAnnounced) + "\r\n\r\n";
    // Without hold, returning closes the connection right after the short body.
    if (!SendAll(connection, head) || !SendAll(connection, FBody) || !FHold) return;
    // Silent until the client closes its side (or sends more, which is not read).
    for (int waited = 0; waited < 10000 && !FListener.stopping(); waited += 10) {
        pollfd p{connection, POLLIN, 0};
        // poll reports the client's close, any data it sends, or an error. Each of these ends the
        // wait, and the listener then closes the connection.
        if (::poll(&p, 1, 10) != 0) return;
    }
}
