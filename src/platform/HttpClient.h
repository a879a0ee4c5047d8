#pragma once

// A blocking HTTP client over libcurl: one handle per call (or per THttpSession), run on the
// calling thread.
// The connection time-out and the response time-out are separate; replies come back
// exactly as sent (no automatic decompression); TLS peers are always verified.
//
// The call never runs the Qt event loop while it waits, so on the main thread no user
// input is handled (and no action can start) until it returns.

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QPair>
#include <QString>
#include <atomic>
#include <memory>
#include <stdexcept>

using THttpHeaders = QList<QPair<QByteArray, QByteArray>>;

// A transport failure: no connection, a time-out, a broken transfer, a reply that cannot be
// held (no memory left for it). An HTTP error status is not one of these.
class EHttpError : public std::runtime_error {
public:
    EHttpError(const QString& message, bool timedOut, bool cancelled, bool requestSent = false);
    QString message() const { return QString::fromUtf8(what()); }
    bool timedOut() const { return FTimedOut; }
    bool cancelled() const { return FCancelled; }
    // The whole request, body included, went out before the failure: the server may have
    // acted on it, so sending it again can apply it twice.
    bool requestSent() const { return FRequestSent; }

private:
    bool FTimedOut;
    bool FCancelled;
    bool FRequestSent;
};

struct THttpResponse {
    int status = 0;
    QByteArray body;
    THttpHeaders headers;  // of the final response, in the order received

    // The body without a leading byte-order mark.
    QByteArrayView content() const;
    // content() decoded as UTF-8.
    QString text() const;
    // The first header of that name (compared without regard to case), empty when absent.
    QByteArray header(const QByteArray& name) const;
    bool hasHeader(const QByteArray& name) const;
};

struct THttpOptions {
    int connectTimeoutMs = 3000;
    // Longest wait without any data moving once the request started; 0 for none.
    int responseTimeoutMs = 60000;
    THttpHeaders headers;  // sent as given; header values must not hold line breaks
    // When set and true, the call stops at its next progress check (used at exit).
    const std::atomic<bool>* cancel = nullptr;
    // The largest reply body kept in memory, in bytes; 0 for no limit. A larger one ends the
    // call (EHttpError naming the size) before it is held. Replies written to a sink are not
    // counted. A reply's announced size is only a hint: memory is taken as its bytes arrive.
    qint64 maxReplyBytes = 0;
};

class THttpClient {
public:
    // POSTs the bytes as the request body; no headers but the given ones are added. With a
    // sink the reply body is written there as it arrives, as with PostFile.
    static THttpResponse Post(const QString& url, const QByteArray& body, const THttpOptions& options = {},
                              QIODevice* sink = nullptr);
    // GETs the address. With a sink the reply body is written there as it arrives (body stays
    // empty), whatever the status; a failure to write the sink ends the call (EHttpError).
    static THttpResponse Get(const QString& url, const THttpOptions& options = {}, QIODevice* sink = nullptr);
    // POSTs the file's bytes as the body, read from disk as they go out, so a large file is
    // never held in memory. With a sink the reply body is written there as it arrives (body
    // stays empty); a failure to read the file or to write the sink ends the call (EHttpError).
    static THttpResponse PostFile(const QString& url, const QString& fileName, const THttpOptions& options = {},
                                  QIODevice* sink = nullptr);
};

// The handles of ended sessions, kept with their open connections (and their DNS and TLS
// session caches) for the next session made from here: a later series of requests to the same
// server starts on a connection already open. Each handle serves one session at a time, so
// sessions on several threads may draw from one store.
class THttpConnections {
public:
    THttpConnections();
    // Closes the connections kept; the sessions made from here must be gone.
    ~THttpConnections();
    THttpConnections(const THttpConnections&) = delete;
    THttpConnections& operator=(const THttpConnections&) = delete;

private:
    friend class THttpSession;
    struct TStore;
    std::unique_ptr<TStore> FStore;
};

// One libcurl handle for a series of requests, so that a connection the server keeps open is
// used again instead of a new one for every request. Each request is made exactly as
// THttpClient's (same options, same errors). For one thread at a time.
// A kept connection that the server closed is replaced by a new one; when it closes just as a
// request goes out and nothing comes back, libcurl sends that request once more on a new
// connection, so a session is for requests that may be sent twice. After a request that
// failed the session goes on with a new connection: one in doubt is never used or kept again.
class THttpSession {
public:
    THttpSession();
    // Starts on a handle kept by connections, if there is one, and leaves its handle there
    // at the end.
    explicit THttpSession(THttpConnections& connections);
    ~THttpSession();
    THttpSession(const THttpSession&) = delete;
    THttpSession& operator=(const THttpSession&) = delete;

    THttpResponse Post(const QString& url, const QByteArray& body, const THttpOptions& options = {});

private:
    struct THandle;
    std::unique_ptr<THandle> FHandle;
};
