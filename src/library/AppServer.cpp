/*
 * Builds the JSON objects sent to the app server. Each request is a "cmd" member followed by
 * shared fields looked up by name in SharedFieldValue, which reads the process-wide Pelmora
 * variables at the moment of the call, so a request carries the sign-in and app state as it is
 * when built. Since ordered_json keeps insertion order, the list given to BuildRequest is the
 * member order sent. RequestHeaders turns such an object into HTTP headers.
 */
#include "library/AppServer.h"

#include "library/PelmoraUtilsHttp.h"

#include <stdexcept>

using nlohmann::ordered_json;

ordered_json SharedFieldValue(const QString& field)
{
    using namespace Pelmora;
    auto text = [](const QString& s) { return ordered_json(s.toStdString()); };
    if (field == u"appid") return text(ClientId);
    if (field == u"devicename") return text(ClientName);
    if (field == u"client") return ClientKind;
    if (field == u"ver") return ClientVersion;
    if (field == u"srv") return ServerProtocol;
    if (field == u"key") return text(ServerKey);
    if (field == u"app") return text(AppName);
    if (field == u"appver") return text(AppVersion);
    // The only field sent as a JSON number rather than text.
    if (field == u"build") return BuildNumber.load();
    if (field == u"dbname") return text(CdsServer);
    if (field == u"user") return text(CdsUserName);
    if (field == u"pass") return text(CdsPassword);
    // An unknown name throws rather than sending an empty member.
    throw std::invalid_argument("No shared request field " + field.toStdString());
}

ordered_json BuildRequest(const QString& cmd, const QStringList& fields)
{
    ordered_json request = ordered_json::object();
    request["cmd"] = cmd.toStdString();
    // A name listed twice keeps its first position, since assigning an existing key replaces only
    // its value.
    for (const QString& f : fields) request[f.toStdString()] = SharedFieldValue(f);
    return request;
}

ordered_json AppServerRequest(const QString& cmd, bool withApp)
{
    QStringList fields{"appid", "client", "ver", "srv", "key"};
    if (withApp) fields << "app";
    return BuildRequest(cmd, fields);
}

ordered_json GetAppRequest(const QString& msg)
{
    // "msg" and "utf8" must come between "key" and "app", so "app" is left out of this list and
    // added after them.
    ordered_json request = BuildRequest("getapp", {"appid", "devicename", "client", "ver", "srv", "key"});
    request["msg"] = msg.toStdString();
    request["utf8"] = "1";
    request["app"] = SharedFieldValue("app");
    return request;
}

ordered_json DeviceReportRequest(const QString& cmd)
{
    return BuildRequest(cmd, {"appid", "devicename", "client", "ver", "srv", "key", "app", "appver", "build"});
}

ordered_json CheckVerRequest()
{
    return BuildRequest("checkver", {"appid", "ver", "client", "srv", "key", "app"});
}

ordered_json PingRequest()
{
    return BuildRequest("ping", {});
}

THttpHeaders RequestHeaders(const ordered_json& request)
{
    THttpHeaders headers;
    for (const auto& [name, value] : request.items()) {
        const QByteArray text = JsonValueText(value).toUtf8();
        // A line break would end the header and start another one.
        if (text.contains('\r') || text.contains('\n'))
            throw std::invalid_argument("Request field \"" + name + "\" holds a line break");
        headers.append({QByteArray::fromStdString(name), text});
    }
    return headers;
}

QString BuiltInAppServer(int number)
{
    switch (number) {
    case 1: return QStringLiteral(PELMORA_APP_SERVER_1);
    case 2: return QStringLiteral(PELMORA_APP_SERVER_2);
    case 3: return QStringLiteral(PELMORA_APP_SERVER_3);
    // Any number other than 1 to 3, such as 0, gives an empty text.
    default: return QString();
    }
}
