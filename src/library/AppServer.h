#pragma once

// Requests to the app server: the fields they share and the order each request puts them
// in. Values come from the process-wide run-time variables at the moment of the call.

#include "platform/HttpClient.h"
#include "platform/SharedText.h"

#include <QString>
#include <QStringList>
#include <atomic>
#include <nlohmann/json.hpp>

namespace Pelmora {
inline constexpr const char* ClientKind = "osx";                     // "client"
inline constexpr const char* ClientVersion = PELMORA_CLIENT_VERSION;  // "ver"
inline constexpr const char* ServerProtocol = "4";                    // "srv"

// Who this device is to the servers: set by the sign-in and the app loaded, read by every
// request; shared with the worker threads.
inline TSharedText ServerAddress;
inline TSharedText ServerKey;
inline TSharedText AppName;
inline TSharedText AppVersion;
inline std::atomic<int> BuildNumber{0};
inline TSharedText ClientId;
inline TSharedText ClientName;
// The data server's database and credentials of the app loaded.
inline TSharedText CdsServer;
inline TSharedText CdsUserName;
inline TSharedText CdsPassword;
}  // namespace Pelmora

// The value of a shared request field by its name: "appid" (ClientId), "devicename"
// (ClientName), "client", "ver", "srv", "key" (ServerKey), "app" (AppName), "appver"
// (AppVersion), "build" (BuildNumber, a JSON number), "dbname", "user", "pass" (the data
// server's credentials). Throws std::invalid_argument for any other name.
nlohmann::ordered_json SharedFieldValue(const QString& field);

// {"cmd": cmd} followed by the named shared fields in the order given.
nlohmann::ordered_json BuildRequest(const QString& cmd, const QStringList& fields);

// "cmd", "appid", "client", "ver", "srv", "key" and, with withApp, "app": "login" (no app),
// "getkeyboard", "getfile" (the caller adds "filename") and the "get_file" headers.
nlohmann::ordered_json AppServerRequest(const QString& cmd, bool withApp = true);
// "cmd" "getapp", "appid", "devicename", "client", "ver", "srv", "key", "msg", "utf8" "1", "app".
nlohmann::ordered_json GetAppRequest(const QString& msg);
// "cmd", "appid", "devicename", "client", "ver", "srv", "key", "app", "appver", "build"
// (a number): "checkin" and "report_error" (which adds its error members).
nlohmann::ordered_json DeviceReportRequest(const QString& cmd);
// "cmd" "checkver", "appid", "ver", "client", "srv", "key", "app".
nlohmann::ordered_json CheckVerRequest();
// {"cmd": "ping"} alone.
nlohmann::ordered_json PingRequest();

// The request's members as HTTP request headers in the same order (texts as they are, other
// values as JSON text), for the requests whose fields travel as headers ("get_file",
// "upload", "img"). Throws std::invalid_argument for a value with a line break.
THttpHeaders RequestHeaders(const nlohmann::ordered_json& request);

// Built-in app server address number 1 to 3 (build settings); empty for another number.
QString BuiltInAppServer(int number);
