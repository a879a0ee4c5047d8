#include "platform/HttpClient.h"

#include "platform/CurlLibrary.h"

#include <QFile>
#include <QScopeGuard>

#include <algorithm>
#include <chrono>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>

EHttpError::EHttpError(const QString& message, bool timedOut, bool cancelled, bool requestSent)
    : std::runtime_error(message.toStdString()), FTimedOut(timedOut), FCancelled(cancelled), FRequestSent(requestSent)
{
}

QByteArrayView THttpResponse::content() const
{
    const QByteArrayView all(body);
    return all.startsWith("\xEF\xBB\xBF") ? all.sliced(3) : all;
}

QString THttpResponse::text() const
{
    return QString::fromUtf8(content());
}

QByteArray THttpResponse::header(const QByteArray& name) const
{
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) return h.second;
    return {};
}

bool THttpResponse::hasHeader(const QByteArray& name) const
{
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) return true;
    return false;
}

namespace {

struct TTransfer {
    THttpResponse response;
    const std::atomic<bool>* cancel = nullptr;
    int responseTimeoutMs = 0;
    std::chrono::steady_clock::time_point lastActivity = std::chrono::steady_clock::now();
    curl_off_t lastDown = 0;
    curl_off_t lastUp = 0;
    bool timedOut = false;
    bool cancelled = false;
    QIODevice* upload = nullptr;  // the body's source for PostFile
    QIODevice* sink = nullptr;    // where the reply body goes instead of memory
    qint64 maxReplyBytes = 0;     // 0: no limit
    QString ioError;              // why reading the body or writing the reply failed
    // What a callback threw: it must not cross libcurl's C code, so the callback ends the
    // transfer and the call reports it once libcurl has returned.
    std::exception_ptr thrown;
};

// Runs a callback's work; when it throws, keeps the exception and returns failed, which makes
// libcurl end the transfer.
template <typename Result, typename Work>
Result Guarded(TTransfer* t, Result failed, Work work) noexcept
{
    try {
        return work();
    } catch (...) {
        t->thrown = std::current_exception();
        return failed;
    }
}

// How far ahead of the bytes that have arrived a reply's announced size is trusted with memory:
// the announcement is only a hint, and a server may announce far more than it sends.
constexpr qint64 AnnouncedRoom = 4LL << 20;

// The reply's announced size, -1 when it has none.
qint64 AnnouncedSize(const THttpResponse& response)
{
    bool ok = false;
    const qint64 size = response.header("Content-Length").toLongLong(&ok);
    return ok && size >= 0 ? size : -1;
}

QString TooLargeReply(qint64 size, qint64 limit)
{
    if (size < 0) return QStringLiteral("The reply is larger than the %1 bytes allowed.").arg(limit);
    return QStringLiteral("The reply of %1 bytes is larger than the %2 bytes allowed.").arg(size).arg(limit);
}

size_t TakeBody(TTransfer* t, char* data, size_t size, size_t count)
{
    const auto more = static_cast<qsizetype>(size * count);
    if (t->sink) {
        if (t->sink->write(data, more) == more) return size * count;
        t->ioError = QStringLiteral("Cannot write the reply: ") + t->sink->errorString();
        return 0;  // curl ends the transfer
    }
    QByteArray& body = t->response.body;
    const bool bounded = t->maxReplyBytes > 0;
    const qint64 limit = bounded ? t->maxReplyBytes : std::numeric_limits<qsizetype>::max() / 2;
    // A reply announced beyond the limit is refused before any of it is held.
    const qint64 announced = bounded ? AnnouncedSize(t->response) : -1;
    if (body.size() + more > limit || announced > limit) {
        t->ioError = TooLargeReply(announced > limit ? announced : -1, limit);
        return 0;
    }
    if (body.size() + more > body.capacity()) {
        // Doubled as the bytes arrive (not grown by each piece, as a large reply arrives in many
        // small ones); the announced size, when there is one, caps the growth, and is trusted
        // ahead of the bytes only up to AnnouncedRoom. Never beyond the limit.
        const qint64 needed = body.size() + more;
        qint64 room = std::max<qint64>(needed, 2 * qint64(body.size()));
        if (announced >= needed) room = std::min(announced, std::max(room, AnnouncedRoom));
        body.reserve(qsizetype(std::min(room, limit)));
    }
    body.append(data, more);
    return size * count;
}

size_t OnBody(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<TTransfer*>(user);
    return Guarded(t, size_t(0), [&] { return TakeBody(t, data, size, count); });
}

size_t OnUpload(char* buffer, size_t size, size_t count, void* user)
{
    auto* t = static_cast<TTransfer*>(user);
    return Guarded(t, size_t(CURL_READFUNC_ABORT), [&]() -> size_t {
        const qint64 n = t->upload->read(buffer, static_cast<qint64>(size * count));
        if (n >= 0) return static_cast<size_t>(n);
        t->ioError = QStringLiteral("Cannot read the request body: ") + t->upload->errorString();
        return CURL_READFUNC_ABORT;
    });
}

size_t TakeHeader(TTransfer* t, char* data, size_t size, size_t count)
{
    const QByteArray line = QByteArray(data, static_cast<qsizetype>(size * count)).trimmed();
    if (line.startsWith("HTTP/")) {
        // A new response starts (after "100 Continue" or similar): keep only the last one's headers.
        t->response.headers.clear();
    } else if (const qsizetype colon = line.indexOf(':'); colon > 0) {
        t->response.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    return size * count;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<TTransfer*>(user);
    return Guarded(t, size_t(0), [&] { return TakeHeader(t, data, size, count); });
}

// The response time-out counts the time without any byte moving, so a large download that
// keeps flowing is not cut off while a server that stops answering is.
int CheckProgress(TTransfer* t, curl_off_t dlnow, curl_off_t ulnow)
{
    if (t->cancel && t->cancel->load()) {
        t->cancelled = true;
        return 1;
    }
    const auto now = std::chrono::steady_clock::now();
    if (dlnow != t->lastDown || ulnow != t->lastUp) {
        t->lastDown = dlnow;
        t->lastUp = ulnow;
        t->lastActivity = now;
    } else if (t->responseTimeoutMs > 0 &&
               now - t->lastActivity > std::chrono::milliseconds(t->responseTimeoutMs)) {
        t->timedOut = true;
        return 1;
    }
    return 0;
}

int OnProgress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow)
{
    auto* t = static_cast<TTransfer*>(user);
    return Guarded(t, 1, [&] { return CheckProgress(t, dlnow, ulnow); });
}

// What a callback threw, as the text of the call's failure.
QString ThrownText(const std::exception_ptr& thrown)
{
    try {
        std::rethrow_exception(thrown);
    } catch (const std::bad_alloc&) {
        return QStringLiteral("Out of memory for the reply.");
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error in the transfer.");
    }
}

struct CurlDeleter {
    void operator()(CURL* c) const { Curl().easy_cleanup(c); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { Curl().slist_free_all(l); }
};

// Whether the request line, the headers and the whole body (bodySize bytes, -1 for none)
// were written to the connection.
bool requestSent(CURL* c, qint64 bodySize)
{
    long requestBytes = 0;
    curl_off_t bodyBytes = 0;
    if (Curl().easy_getinfo(c, CURLINFO_REQUEST_SIZE, &requestBytes) != CURLE_OK || requestBytes <= 0) return false;
    if (bodySize < 0) return true;
    return Curl().easy_getinfo(c, CURLINFO_SIZE_UPLOAD_T, &bodyBytes) == CURLE_OK && bodyBytes >= bodySize;
}

// The request: a GET without a body, a POST of the bytes, or a POST read from upload.
struct TBody {
    const QByteArray* bytes = nullptr;
    QIODevice* upload = nullptr;
    qint64 size() const { return bytes ? bytes->size() : upload ? upload->size() : -1; }
    bool post() const { return bytes || upload; }
};

std::unique_ptr<CURL, CurlDeleter> NewHandle()
{
    std::unique_ptr<CURL, CurlDeleter> curl(Curl().easy_init());
    if (!curl) throw EHttpError(QStringLiteral("Cannot create an HTTP client."), false, false);
    return curl;
}

// One request on the handle c. The handle is left reset, holding no pointer to this call's
// buffers: a reused handle keeps only its open connections (and caches) from the calls before.
THttpResponse Perform(CURL* c, const QString& url, const TBody& request, const THttpOptions& options,
                      QIODevice* sink, QByteArray buffer = {})
{
    const TCurlLibrary& curl = Curl();
    const QByteArray* postBody = request.bytes;
    const auto resetAtEnd = qScopeGuard([&curl, c] { curl.easy_reset(c); });

    std::unique_ptr<curl_slist, SlistDeleter> headerList;
    auto addHeader = [&](const QByteArray& line) {
        curl_slist* next = curl.slist_append(headerList.get(), line.constData());
        if (!next) throw EHttpError(QStringLiteral("Out of memory for request headers."), false, false);
        (void)headerList.release();
        headerList.reset(next);
    };
    for (const auto& [name, value] : options.headers) {
        // A line break in a header would let a value add headers or a body of its own.
        if (name.isEmpty() || name.contains(':') || name.contains('\r') || name.contains('\n') ||
            value.contains('\r') || value.contains('\n'))
            throw std::invalid_argument("Invalid HTTP header: " + name.toStdString());
        addHeader(value.isEmpty() ? name + ";" : name + ": " + value);
    }
    if (request.post()) {
        // Only the caller's headers: no form content type, no "Expect: 100-continue" pause.
        addHeader("Content-Type:");
        addHeader("Expect:");
    }

    TTransfer t;
    // An empty buffer with room already made: the reply needs no new memory as it arrives.
    buffer.truncate(0);
    t.response.body = std::move(buffer);
    t.cancel = options.cancel;
    t.responseTimeoutMs = options.responseTimeoutMs;
    t.upload = request.upload;
    t.sink = sink;
    t.maxReplyBytes = options.maxReplyBytes;
    char errorText[CURL_ERROR_SIZE] = {0};
    const QByteArray urlBytes = url.toUtf8();

    curl.easy_setopt(c, CURLOPT_URL, urlBytes.constData());
    curl.easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // Addresses come from settings and app definitions: only web addresses, never file:// etc.
    curl.easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl.easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
    curl.easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connectTimeoutMs));
    curl.easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl.easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl.easy_setopt(c, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    curl.easy_setopt(c, CURLOPT_WRITEFUNCTION, OnBody);
    curl.easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl.easy_setopt(c, CURLOPT_HEADERFUNCTION, OnHeader);
    curl.easy_setopt(c, CURLOPT_HEADERDATA, &t);
    curl.easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl.easy_setopt(c, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl.easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    if (headerList) curl.easy_setopt(c, CURLOPT_HTTPHEADER, headerList.get());
    if (postBody) {
        curl.easy_setopt(c, CURLOPT_POST, 1L);
        curl.easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(postBody->size()));
        curl.easy_setopt(c, CURLOPT_POSTFIELDS, postBody->constData());
    } else if (request.upload) {
        curl.easy_setopt(c, CURLOPT_POST, 1L);
        curl.easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.upload->size()));
        curl.easy_setopt(c, CURLOPT_READFUNCTION, OnUpload);
        curl.easy_setopt(c, CURLOPT_READDATA, &t);
    } else {
        curl.easy_setopt(c, CURLOPT_HTTPGET, 1L);
    }

    const CURLcode rc = curl.easy_perform(c);
    if (rc != CURLE_OK || t.thrown) {
        const bool sent = requestSent(c, request.size());
        if (t.thrown) throw EHttpError(ThrownText(t.thrown), false, false, sent);
        if (!t.ioError.isEmpty()) throw EHttpError(t.ioError, false, false, sent);
        if (t.timedOut)
            throw EHttpError(QStringLiteral("The server did not answer within %1 ms.").arg(options.responseTimeoutMs),
                             true, false, sent);
        if (t.cancelled) throw EHttpError(QStringLiteral("The request was cancelled."), false, true, sent);
        QString message = QString::fromUtf8(errorText[0] ? errorText : curl.easy_strerror(rc));
        throw EHttpError(message, rc == CURLE_OPERATION_TIMEDOUT, false, sent);
    }
    long status = 0;
    curl.easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    t.response.status = static_cast<int>(status);
    return std::move(t.response);
}

}  // namespace

THttpResponse THttpClient::Post(const QString& url, const QByteArray& body, const THttpOptions& options,
                                QIODevice* sink)
{
    return Perform(NewHandle().get(), url, TBody{&body, nullptr}, options, sink);
}

THttpResponse THttpClient::Get(const QString& url, const THttpOptions& options, QIODevice* sink)
{
    return Perform(NewHandle().get(), url, TBody{}, options, sink);
}

THttpResponse THttpClient::PostFile(const QString& url, const QString& fileName, const THttpOptions& options,
                                    QIODevice* sink)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EHttpError(QStringLiteral("Cannot read ") + fileName + QStringLiteral(": ") + file.errorString(), false,
                         false);
    return Perform(NewHandle().get(), url, TBody{nullptr, &file}, options, sink);
}

// Only the handle ended last is kept: one series of requests at a time is what it serves.
struct THttpConnections::TStore {
    std::mutex lock;
    std::unique_ptr<CURL, CurlDeleter> idle;

    std::unique_ptr<CURL, CurlDeleter> Take()
    {
        std::lock_guard<std::mutex> l(lock);
        return std::move(idle);
    }
    void Keep(std::unique_ptr<CURL, CurlDeleter> handle)
    {
        std::lock_guard<std::mutex> l(lock);
        idle.swap(handle);
        // The handle kept before, if any, is closed here, outside the lock.
    }
};

THttpConnections::THttpConnections() : FStore(std::make_unique<TStore>()) {}

THttpConnections::~THttpConnections() = default;

struct THttpSession::THandle {
    std::unique_ptr<CURL, CurlDeleter> curl;
    THttpConnections::TStore* store = nullptr;  // where the handle goes at the end, if anywhere
    // The last reply's body, shared with the caller: once the caller has let it go, the next
    // reply is written into its memory.
    QByteArray body;

    ~THandle()
    {
        if (store && curl) store->Keep(std::move(curl));
    }
};

THttpSession::THttpSession() : FHandle(std::make_unique<THandle>())
{
    FHandle->curl = NewHandle();
}

THttpSession::THttpSession(THttpConnections& connections) : FHandle(std::make_unique<THandle>())
{
    FHandle->store = connections.FStore.get();
    FHandle->curl = FHandle->store->Take();
    if (!FHandle->curl) FHandle->curl = NewHandle();
}

THttpSession::~THttpSession() = default;

THttpResponse THttpSession::Post(const QString& url, const QByteArray& body, const THttpOptions& options)
{
    if (!FHandle->curl) FHandle->curl = NewHandle();
    QByteArray buffer;
    if (FHandle->body.isDetached()) buffer = std::move(FHandle->body);
    FHandle->body = QByteArray();
    // A handle whose transfer failed, whatever the way, is let go with its connection: the next
    // request, here or in a later session, starts on a new one rather than on one in doubt.
    auto dropOnFailure = qScopeGuard([this] { FHandle->curl.reset(); });
    THttpResponse response = Perform(FHandle->curl.get(), url, TBody{&body, nullptr}, options, nullptr, std::move(buffer));
    dropOnFailure.dismiss();
    FHandle->body = response.body;
    return response;
}
