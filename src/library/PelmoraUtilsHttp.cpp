/*
 * Posts request bodies through PostWithAttempts, which retries under a policy chosen per request
 * and returns a THttpResponse that the public wrappers turn into text, bytes or a parsed JSON
 * object. Replies are read by ParseJson, whose depth-limited SAX builder refuses nesting beyond
 * MaxJsonDepth and which parses once more after repairing bad UTF-8. GetResponseError and
 * GetReplyFailure then read a reply's error conventions. The remaining routines stand alone:
 * app-server addresses, JSON member lookups, SQL rows to JSON, single-pass replacement, Base64 and
 * MD5 of files, and TJSONString2 quoting.
 */
#include "library/PelmoraUtilsHttp.h"

#include "library/AppServer.h"
#include "library/PelmoraUtilsDefinition.h"
#include "platform/DeviceMemory.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

using nlohmann::ordered_json;

namespace {

// Which failed attempts are tried again.
enum class TRetry {
    // Every failure except a cancel is tried again until the attempts run out; chosen for requests
    // marked ReadsOnly.
    AnyFailure,
    // Only a request that never wholly reached the server: once the body went out the
    // server may apply it, so a time-out then goes to the caller (no rows sent twice).
    UnsentOnly,
};

// Returns the first reply that arrives. An attempts value of 0 or less still makes one attempt,
// because the first failure already meets attempt >= attempts. Cancel is checked before every
// attempt as well as handed to the transport. With a session the post goes over its handle and
// sink is not given to it, though sink is still reopened before each try.
THttpResponse PostWithAttempts(const QString& address, const QByteArray& bytes, int attempts, int timeoutMs,
                               TRetry retry, const std::atomic<bool>* cancel = nullptr,
                               THttpSession* session = nullptr, QIODevice* sink = nullptr,
                               qint64 maxReply = Pelmora::MaxReply)
{
    THttpOptions options;
    options.cancel = cancel;
    options.maxReplyBytes = maxReply;
    // Connecting is bounded separately at 3000 ms, while the reply itself gets the full timeoutMs.
    options.connectTimeoutMs = 3000;
    options.responseTimeoutMs = timeoutMs;
    for (int attempt = 1;; ++attempt) {
        if (cancel && cancel->load()) throw EHttpError(QStringLiteral("The request was cancelled."), false, true);
        // A reply cut short by a failed attempt is not kept.
        if (sink && !sink->open(QIODevice::WriteOnly))
            throw EHttpError(QStringLiteral("Cannot write the reply: ") + sink->errorString(), false, false);
        try {
            return session ? session->Post(address, bytes, options)
                           : THttpClient::Post(address, bytes, options, sink);
        } catch (const EHttpError& e) {
            // Example with attempts 10 under UnsentOnly: a refused connection is tried 10 times in
            // all, while a response time-out after the body went out is rethrown on the first
            // attempt.
            if (attempt >= attempts || e.cancelled()) throw;
            if (retry == TRetry::UnsentOnly && e.requestSent()) throw;
        }
    }
}

}  // namespace

QString HttpPostText(const QString& address, const QString& body)
{
    return HttpPostText(address, body, nullptr);
}

QString HttpPostText(const QString& address, const QString& body, const std::atomic<bool>* cancel, QIODevice* sink)
{
    // Fixed at 10 attempts under UnsentOnly, whatever HttpRepeat holds.
    return PostWithAttempts(address, body.toUtf8(), 10, Pelmora::RequestTimeout.load(), TRetry::UnsentOnly, cancel,
                            nullptr, sink)
        .text();
}

ordered_json HttpPostJson(const QString& address, const QByteArray& body, const std::atomic<bool>* cancel)
{
    // Parses content() directly, so the reply is never decoded into a QString first; a reply that
    // is not a JSON object throws EJsonError.
    return ParseJsonObject(
        PostWithAttempts(address, body, 10, Pelmora::RequestTimeout.load(), TRetry::UnsentOnly, cancel).content());
}

QByteArray HttpPostBytes(const QString& address, const QByteArray& body)
{
    // The session lives only for this call, so no connection is kept afterwards.
    THttpSession session;
    return HttpPostBytes(address, body, session);
}

QByteArray HttpPostBytes(const QString& address, const QByteArray& body, THttpSession& session, qint64 maxReply)
{
    THttpResponse response = PostWithAttempts(address, body, 10, Pelmora::RequestTimeout.load(), TRetry::UnsentOnly,
                                              nullptr, &session, nullptr, maxReply);
    // When content() covers a different number of bytes than the raw body, that view is copied
    // out; otherwise the body is moved, so a large reply is not copied.
    if (response.content().size() != response.body.size()) return response.content().toByteArray();
    return std::move(response.body);
}

qint64 ReceiveReplyLimit()
{
    // MaxReceiveReply wins when above 0. Otherwise a quarter of usable memory, floored at
    // MaxReply: 2 GiB usable gives 512 MiB, while 256 MiB usable gives 64 MiB, which is raised to
    // the default MaxReply of 128 MiB.
    if (const qint64 set = Pelmora::MaxReceiveReply; set > 0) return set;
    return std::max<qint64>(Pelmora::MaxReply, UsableMemoryBytes() / 4);
}

TRequestEffect RequestEffect(const QString& command)
{
    // Matching is exact and case-sensitive, so "search" or any unlisted command counts as
    // ChangesData and is not sent again once its body went out.
    static const QStringList reads{"Search", "MultiSearch", "Table",    "Tables", "Struct", "LoadImportTemplate",
                                   "ping",   "checkver",    "info",     "version", "login", "getclient",
                                   "db",     "tbl",         "dl",       "img",    "CheckImg", "get_file", "status"};
    return reads.contains(command) ? TRequestEffect::ReadsOnly : TRequestEffect::ChangesData;
}

QString HttpPostRepeat(const QString& address, const QString& body, TRequestEffect effect, int timeoutMs,
                       QIODevice* sink, const std::atomic<bool>* cancel, qint64 maxReply)
{
    // A negative HttpRepeat counts as 0, so there is always at least one attempt; HttpRepeat 2
    // gives 3 attempts.
    const int attempts = std::max(0, Pelmora::HttpRepeat.load()) + 1;
    return PostWithAttempts(address, body.toUtf8(), attempts,
                            timeoutMs > 0 ? timeoutMs : Pelmora::RequestTimeout.load(),
                            effect == TRequestEffect::ReadsOnly ? TRetry::AnyFailure : TRetry::UnsentOnly, cancel,
                            nullptr, sink, maxReply)
        .text();
}

bool HasPortSuffix(const QString& address)
{
    const qsizetype colon = address.lastIndexOf(':');
    if (colon < 0) return false;
    return IsInteger(address.mid(colon + 1));
}

QString AppServerUrl(const QString& serverAddress)
{
    if (serverAddress.startsWith(QLatin1String("http")) && !HasPortSuffix(serverAddress))
        return serverAddress + QStringLiteral("/Apps/AppServer.dll");
    return serverAddress;
}

QString GetAppServerUrl()
{
    return AppServerUrl(Pelmora::ServerAddress);
}

QString JsonValueText(const ordered_json& value)
{
    // A string comes back without its JSON quotes; the number 5 gives "5", true gives "true", and
    // an object its compact dump.
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    if (value.is_null()) return QStringLiteral("null");
    return QString::fromStdString(value.dump());
}

namespace {

// The library's tree builder, stopped at the first container deeper than MaxJsonDepth: the
// levels below are never built, so neither building nor freeing the tree recurses deeply.
class TDepthLimitedBuilder : public nlohmann::detail::json_sax_dom_parser<ordered_json> {
    using Base = nlohmann::detail::json_sax_dom_parser<ordered_json>;

public:
    // The false argument turns off exceptions in the base parser, so a syntax error makes
    // sax_parse return false instead of throwing.
    explicit TDepthLimitedBuilder(ordered_json& result) : Base(result, false), Root(result) {}

    bool TooDeep = false;

    bool start_object(std::size_t size)
    {
        if (!Enter() || !Base::start_object(size)) return false;
        // An object's members sit in a vector whose keys are const, so growing it copies every
        // member: room made at once keeps a reply's large first member (a receive's "Lines")
        // from being copied whole when the next one arrives.
        if (Depth == 1 && Root.is_object()) Root.get_ptr<ordered_json::object_t*>()->reserve(TopMembers);
        return true;
    }
    bool start_array(std::size_t size) { return Enter() && Base::start_array(size); }
    bool end_object()
    {
        --Depth;
        return Base::end_object();
    }
    bool end_array()
    {
        --Depth;
        return Base::end_array();
    }

private:
    bool Enter()
    {
        // Depth counts open containers, with the outermost at 1, so under MaxJsonDepth 512 the
        // 513th nested container trips the limit; returning false stops sax_parse at once.
        TooDeep = ++Depth > MaxJsonDepth;
        return !TooDeep;
    }
    static constexpr std::size_t TopMembers = 32;
    ordered_json& Root;
    int Depth = 0;
};

// Parses the text; false when it is malformed.
bool BuildTree(QByteArrayView text, ordered_json& result)
{
    TDepthLimitedBuilder builder(result);
    const bool ok = ordered_json::sax_parse(text.begin(), text.end(), &builder);
    // Checked before ok, because a depth stop also makes sax_parse return false and must not pass
    // for malformed text that ParseJson would try again.
    if (builder.TooDeep)
        throw EJsonError(QStringLiteral("The JSON text is nested more than %1 levels deep.").arg(MaxJsonDepth));
    return ok;
}

}  // namespace

ordered_json ParseJson(QByteArrayView text)
{
    ordered_json parsed;
    if (BuildTree(text, parsed)) return parsed;
    // Bytes that are no UTF-8 stop the reader; read as decoded text they are replacement characters.
    // Only a failed text pays for the decoded copy.
    const QByteArray repaired = QString::fromUtf8(text).toUtf8();
    // The failed parse may have left a partial tree in parsed, so it is reset before the second
    // try.
    parsed = ordered_json();
    // When decoding changed nothing, the text was valid UTF-8 and simply malformed, so it is not
    // parsed a second time.
    if (repaired != text && BuildTree(repaired, parsed)) return parsed;
    return ordered_json(ordered_json::value_t::discarded);
}

ordered_json ParseJsonObject(QByteArrayView text)
{
    ordered_json parsed = ParseJson(text);
    if (parsed.is_discarded() || !parsed.is_object())
        throw EJsonError(QStringLiteral("The reply is not a JSON object: ") +
                         QString::fromUtf8(text.first(std::min<qsizetype>(text.size(), 200))));
    return parsed;
}

ordered_json ParseJsonObject(const QString& text)
{
    // The temporary UTF-8 array lives until the end of the full statement, so the view stays valid
    // while it is parsed.
    return ParseJsonObject(QByteArrayView(text.toUtf8()));
}

namespace {

// The error object an integration server puts in "Object" (as JSON text, or as an object).
ordered_json ParseErrorObject(const ordered_json& value)
{
    if (value.is_object()) return value;
    // A string value is parsed as JSON text; a non-string, non-object value such as a number is
    // parsed from its dump and throws EJsonError as no object.
    return ParseJsonObject(JsonValueText(value));
}

QString IntegrationMessage(const ordered_json& errorObject)
{
    auto message = errorObject.find("Message");
    if (message != errorObject.end()) return JsonValueText(*message);
    // An error without a message must still read as a failure to the caller.
    return QStringLiteral("The server reported an error without a message.");
}

}  // namespace

QString GetResponseError(const ordered_json& reply)
{
    if (reply.is_object()) {
        // A server that always sends "error" sends null for none.
        if (auto e = reply.find("error"); e != reply.end()) return e->is_null() ? QString() : JsonValueText(*e);
        if (auto o = reply.find("Object"); o != reply.end()) {
            const ordered_json inner = ParseErrorObject(*o);
            auto flag = inner.find("Error");
            // Error must be a real boolean true: the string "true" or the number 1 count as no
            // error and give an empty result.
            if (flag != inner.end() && flag->is_boolean() && flag->get<bool>()) return IntegrationMessage(inner);
            return QString();
        }
    }
    // Reached for a non-object reply or one with neither member, so the result here is never
    // empty, unlike GetReplyFailure.
    return QStringLiteral("This response does not include any error data.");
}

QString GetReplyFailure(const ordered_json& reply)
{
    // Unlike GetResponseError, a reply without error data gives an empty string, so isEmpty()
    // means success.
    if (!reply.is_object()) return QString();
    if (auto e = reply.find("error"); e != reply.end()) return e->is_null() ? QString() : JsonValueText(*e);
    if (reply.contains("Object")) return GetResponseError(reply);
    return QString();
}

bool PingServer(const std::atomic<bool>* cancel, THttpSession* session)
{
    try {
        const ordered_json reply = ParseJsonObject(
            PostWithAttempts(GetAppServerUrl(), QByteArray::fromStdString(PingRequest().dump()), 10,
                             Pelmora::RequestTimeout.load(), TRetry::UnsentOnly, cancel, session, nullptr,
                             Pelmora::MaxShortReply)
                .content());
        auto ok = reply.find("ok");
        // Compared as text, so both the string "1" and the number 1 count as an answer.
        return ok != reply.end() && JsonValueText(*ok) == u"1";
    } catch (const std::exception&) {
        return false;
    }
}

QString GetServerAppVersion(const std::atomic<bool>* cancel)
{
    try {
        const ordered_json reply =
            ParseJsonObject(PostWithAttempts(GetAppServerUrl(), QByteArray::fromStdString(CheckVerRequest().dump()), 10,
                                             Pelmora::RequestTimeout.load(), TRetry::UnsentOnly, cancel, nullptr,
                                             nullptr, Pelmora::MaxShortReply)
                                .content());
        auto ver = reply.find("ver");
        return ver == reply.end() ? QString() : JsonValueText(*ver);
    } catch (const std::exception& e) {
        // The failure travels as the returned string, told apart from a version only by its
        // "Error: " prefix.
        return QStringLiteral("Error: ") + QString::fromUtf8(e.what());
    }
}

const ordered_json* JsonArrayFindByValue(const QString& name, const QString& text, const ordered_json& array)
{
    if (!array.is_array()) throw EJsonError(QStringLiteral("A JSON array was expected."));
    const std::string key = name.toStdString();
    // Elements are checked in order and the first match returns, so a non-object after it is never
    // reached and does not throw.
    for (const ordered_json& element : array) {
        if (!element.is_object()) throw EJsonError(QStringLiteral("An element of the array is not a JSON object."));
        auto v = element.find(key);
        // Compared by JsonValueText, so both the number 7 and the string "7" match text "7".
        if (v != element.end() && JsonValueText(*v) == text) return &element;
    }
    return nullptr;
}

QString JsonMemberText(const ordered_json& object, const char* name)
{
    if (!object.is_object()) return QString();
    const auto v = object.find(name);
    // A null member gives an empty string here, whereas JsonGetStrDef returns "null" for it.
    return (v == object.end() || v->is_null()) ? QString() : JsonValueText(*v);
}

QString JsonGetStrDef(const ordered_json& object, const QString& name)
{
    if (object.is_object())
        if (auto v = object.find(name.toStdString()); v != object.end()) return JsonValueText(*v);
    // Also returned when object is not a JSON object.
    return QStringLiteral("TEXT");
}

int DataSetToJsonArray(QSqlQuery& query, ordered_json& array)
{
    if (!array.is_array()) array = ordered_json::array();
    // A query standing before its first row is moved onto it; with no rows the result is 0 and
    // array is left empty or as it was.
    if (!query.isValid() && !query.next()) return 0;
    int lastId = 0;
    do {
        const QSqlRecord record = query.record();
        // Overwritten on each row, so the last row's value is returned; a missing or non-numeric
        // ItemNom gives 0.
        lastId = record.value(QStringLiteral("ItemNom")).toInt();
        ordered_json row = ordered_json::object();
        for (int i = 0; i < record.count(); ++i) {
            // Null fields are left out of the row object rather than written as JSON null.
            if (record.isNull(i)) continue;
            // Every value, numbers included, is stored as a JSON string through TJSONString2's
            // conversion.
            row[record.fieldName(i).toStdString()] = TJSONString2(record.value(i).toString());
        }
        array.push_back(std::move(row));
    } while (query.next());
    return lastId;
}


QString MultiReplace(const QString& text, const QStringList& patterns, const QStringList& replacements,
                     bool ignoreCase)
{
    const Qt::CaseSensitivity cs = ignoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive;
    QString out;
    out.reserve(text.size() + 512);
    qsizetype pos = 0;
    while (pos < text.size()) {
        bool matched = false;
        // The first pattern matching at pos wins: with patterns {"ab", "a"} and text "aab",
        // position 0 takes "a" because "ab" fails there, then position 1 takes "ab".
        for (qsizetype i = 0; i < patterns.size(); ++i) {
            const QString& p = patterns[i];
            // An empty pattern is skipped, since it would match everywhere without moving pos.
            if (p.isEmpty() || pos + p.size() > text.size()) continue;
            if (QStringView(text).mid(pos, p.size()).compare(p, cs) == 0) {
                if (i < replacements.size()) out += replacements[i];
                pos += p.size();
                matched = true;
                break;
            }
        }
        if (!matched) out += text[pos++];
    }
    return out;
}

namespace {

QByteArray ReadWholeFile(const QString& fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("Cannot open file \"%1\": %2").arg(fileName, f.errorString()).toStdString());
    return f.readAll();
}

}  // namespace

QString FileToBase64(const QString& fileName)
{
    const QByteArray encoded = ReadWholeFile(fileName).toBase64();
    QByteArray out;
    // Room for the encoded text plus two bytes for each full 76-character line.
    out.reserve(encoded.size() + encoded.size() / 76 * 2);
    // A 100-byte file gives 136 characters: one 76-character line, CR LF, then the last 60, with
    // no break after the final line.
    for (qsizetype i = 0; i < encoded.size(); i += 76) {
        if (i > 0) out += "\r\n";
        out += encoded.mid(i, 76);
    }
    return QString::fromLatin1(out);
}

QString FileMD5Hex(const QString& fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("Cannot open file \"%1\": %2").arg(fileName, f.errorString()).toStdString());
    QCryptographicHash hash(QCryptographicHash::Md5);
    // The hash reads the open device to its end, so the file is not loaded whole first.
    hash.addData(&f);
    return QString::fromLatin1(hash.result().toHex().toUpper());
}

QString StrMD5Hex(const QString& text)
{
    // Hashes the text's UTF-8 bytes, so the digest equals FileMD5Hex of a file holding that text
    // as UTF-8.
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex().toUpper());
}

QByteArray ToUtf8(const QString& text)
{
    return text.toUtf8();
}

QString TJSONString2::Quote(const QString& value)
{
    static const QStringList patterns{"\r", "\n", "\\", "\"", "/"};
    static const QStringList replacements{"\\r", "\\n", "\\\\", "\\\"", "\\/"};
    // Example: a/b"c becomes "a\/b\"c". A backslash becomes two, and since MultiReplace never
    // rescans its output, those are not escaped again.
    return QLatin1Char('"') + MultiReplace(value, patterns, replacements, false) + QLatin1Char('"');
}
