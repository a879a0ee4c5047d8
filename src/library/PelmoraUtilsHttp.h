#pragma once

// The pieces every server request is made of: the blocking POST of a JSON text, the app
// server's address, reading a reply's error, JSON helpers, the TJSONString2 text value,
// digests and Base64 of files, and the small "ping" and "checkver" requests.
//
// Every reply held in memory is bounded (Pelmora::MaxReply unless said otherwise) and every
// JSON text is read through ParseJson, which bounds its depth.
//
// All routines are safe on worker threads. On the main thread a post blocks without
// running the event loop, so no user input can start an action while it waits.

#include "platform/HttpClient.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <atomic>
#include <stdexcept>

class QSqlQuery;

namespace Pelmora {
// The response time-out of the posts (ms), and how often a read-only request is tried again.
inline std::atomic<int> RequestTimeout{60000};
inline std::atomic<int> HttpRepeat{0};
// The largest reply held in memory, in bytes: the app server's short answers (login, ping,
// version check), the receive's batches (ReceiveReplyLimit) and every other reply (app
// definitions, data-server searches and answers). A larger reply is refused before it is held;
// files go to their file as they arrive instead.
inline std::atomic<qint64> MaxShortReply{16LL << 20};
inline std::atomic<qint64> MaxReply{128LL << 20};
// The receive's batch when set above 0; otherwise ReceiveReplyLimit's own bound.
inline std::atomic<qint64> MaxReceiveReply{0};
}  // namespace Pelmora

// The largest "SyncFromServer" batch held in memory. The batch has a fixed number of rows
// whatever they hold, so it is bounded by what the process can hold: reading a batch takes up
// to about 3 times its bytes, and a quarter of the memory it may take (UsableMemoryBytes: the
// device's, or its control group's or address space's limit when lower) leaves room for the
// rest; never less than MaxReply. Pelmora::MaxReceiveReply replaces it when set.
qint64 ReceiveReplyLimit();

// How deep JSON from outside may nest: far beyond any reply or file the client reads, far
// below what would exhaust a thread's stack.
inline constexpr int MaxJsonDepth = 512;

// A reply that could not be read as the caller needs (no JSON object, a malformed error object).
class EJsonError : public std::runtime_error {
public:
    explicit EJsonError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

// POSTs the text as UTF-8 (no extra headers; connection time-out 3000 ms, response time-out
// RequestTimeout). A request that never wholly reached the server (no connection, or the
// connection broke before the whole body went out) is tried again at once, up to 10 attempts;
// the last failure is thrown as EHttpError. Any failure after the body went out (a response
// time-out above all) is thrown at once, as the server may have applied the request. The
// reply body is returned as text whatever its status.
QString HttpPostText(const QString& address, const QString& body);
// The same, ending early (EHttpError, cancelled) once *cancel turns true: for report threads
// that must not hold up the end of the program. With a sink the reply goes there as it arrives
// (opened anew for every attempt) and the text returned is empty.
QString HttpPostText(const QString& address, const QString& body, const std::atomic<bool>* cancel,
                     QIODevice* sink = nullptr);
// The same, the reply's bytes parsed as a JSON object (ParseJsonObject) without a decoded copy.
nlohmann::ordered_json HttpPostJson(const QString& address, const QByteArray& body,
                                    const std::atomic<bool>* cancel = nullptr);
// The same post of bytes, the reply's bytes returned as received (a leading byte-order mark
// dropped): for large replies read without a decoded copy, up to maxReply bytes.
QByteArray HttpPostBytes(const QString& address, const QByteArray& body);
// The same on the session's handle, so a series of posts to one server keeps its connection.
QByteArray HttpPostBytes(const QString& address, const QByteArray& body, THttpSession& session,
                         qint64 maxReply = Pelmora::MaxReply);
// What a request does on its server.
enum class TRequestEffect {
    ReadsOnly,    // posted again after any failure
    ChangesData,  // posted again only while its body never went out whole
};
// The effect of a request by its command (the "cmd" of app-server and data-server requests,
// the "Type" of integration requests): searches, table reads, pings and version checks read;
// any other command (saves, imports, operations, uploads, statements) may change data.
TRequestEffect RequestEffect(const QString& command);
// The same post with HttpRepeat + 1 attempts and the request's own response time-out
// (RequestTimeout when timeoutMs is 0 or less): the app-server and data-server requests.
// A request that changes data is not posted again once its body went out: a server slower
// than the time-out may have applied it. With a sink the reply goes there as it arrives
// (opened anew, write only, for every attempt) and the text returned is empty. A raised
// cancel ends it early (EHttpError, cancelled) and is not tried again. A reply held in memory
// may be maxReply bytes long.
QString HttpPostRepeat(const QString& address, const QString& body, TRequestEffect effect, int timeoutMs = 0,
                       QIODevice* sink = nullptr, const std::atomic<bool>* cancel = nullptr,
                       qint64 maxReply = Pelmora::MaxReply);

// ServerAddress with "/Apps/AppServer.dll" appended when it begins with "http" and has no
// port after its last colon.
QString GetAppServerUrl();
QString AppServerUrl(const QString& serverAddress);
bool HasPortSuffix(const QString& address);

// The text of a JSON value: a string as is, a number or literal as written, an object or
// array as its JSON text.
QString JsonValueText(const nlohmann::ordered_json& value);
// Parses JSON text from outside (UTF-8; bytes that are no UTF-8 are read as the replacement
// character): a discarded value when it is malformed; throws EJsonError when it nests deeper
// than MaxJsonDepth, without building the deeper levels.
nlohmann::ordered_json ParseJson(QByteArrayView text);
// Parses a reply that must be a JSON object; throws EJsonError otherwise.
nlohmann::ordered_json ParseJsonObject(QByteArrayView text);
nlohmann::ordered_json ParseJsonObject(const QString& text);
inline nlohmann::ordered_json ParseJsonObject(const QByteArray& text) { return ParseJsonObject(QByteArrayView(text)); }

// The error text of a reply: "error"'s text (empty when it is null); else the "Error"/"Message" of the JSON object
// in "Object"; else "This response does not include any error data.". Throws EJsonError when
// "Object" does not hold a JSON object.
QString GetResponseError(const nlohmann::ordered_json& reply);
// The failure a reply reports, empty when it reports none: a non-empty "error", or an
// "Object" whose "Error" is true (its "Message"). Throws EJsonError like GetResponseError.
QString GetReplyFailure(const nlohmann::ordered_json& reply);

// True when the app server answers the ping with "ok" "1"; false on any failure, and when
// cancel (if given) is raised before an answer came. With a session the ping goes over its
// handle (a ping may be sent twice).
bool PingServer(const std::atomic<bool>* cancel = nullptr, THttpSession* session = nullptr);
// The app's newest version on the app server, empty when the reply has none, or
// "Error: " + the message on any failure.
QString GetServerAppVersion(const std::atomic<bool>* cancel = nullptr);

// The first object of the array whose member `name` has exactly the text `text`, or null.
// Throws EJsonError when an element is not an object.
const nlohmann::ordered_json* JsonArrayFindByValue(const QString& name, const QString& text,
                                                   const nlohmann::ordered_json& array);
// The text of the object's member (JsonValueText); empty when the member is absent or null,
// or when the value is not an object.
QString JsonMemberText(const nlohmann::ordered_json& object, const char* name);
// The member's text, or "TEXT" when absent.
QString JsonGetStrDef(const nlohmann::ordered_json& object, const QString& name);
// One object per row from the query's current row (its first when it stands before it) to
// the end, every non-null field as a text; returns the last row's "ItemNom", 0 without rows.
int DataSetToJsonArray(QSqlQuery& query, nlohmann::ordered_json& array);

// One left-to-right pass replacing patterns (tried in list order) by the replacement of
// the same index (nothing when there is none); replaced text is not scanned again.
QString MultiReplace(const QString& text, const QStringList& patterns, const QStringList& replacements,
                     bool ignoreCase);

// Standard Base64 of the file's bytes with CR LF after every 76 characters. Throws
// std::runtime_error when the file cannot be read.
QString FileToBase64(const QString& fileName);
// MD5 as 32 upper-case hexadecimal digits.
QString FileMD5Hex(const QString& fileName);
QString StrMD5Hex(const QString& text);
QByteArray ToUtf8(const QString& text);

// A JSON text value whose own text form escapes exactly CR, LF, backslash, double quote and
// "/" (nothing else). Inside a JSON object or array it is an ordinary string and gets the
// library's standard escaping when the container is written.
class TJSONString2 {
public:
    explicit TJSONString2(const QString& value) : FValue(value) {}
    const QString& Value() const { return FValue; }
    // The value between double quotes with the five replacements.
    QString ToString() const { return Quote(FValue); }
    operator nlohmann::ordered_json() const { return nlohmann::ordered_json(FValue.toStdString()); }

    static QString Quote(const QString& value);

private:
    QString FValue;
};
