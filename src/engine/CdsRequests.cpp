/*
 * Builds and sends requests to the CDS, JSON and integration servers, and writes the request log.
 * InitCDS first clears, then fills the Pelmora server addresses, CDS credentials, exit settings
 * and replacement lines from sections of the loaded app definition. Every request reads those
 * globals. A request body is either IntegrationRequestText's envelope or a dumped JSON request,
 * and CdsRequestUrl picks the address. The CDSRequest variants post through HttpPostRepeat on a
 * background task and report to onCompleted; the Now variants post on the calling thread. Failures
 * before sending go to Refused. StoreStartTime and the LogEnd functions share g_startTime under
 * g_lock to write timing lines to cds.log.
 */
#include "engine/CdsRequests.h"

#include "engine/ErrorLog.h"
#include "engine/MainHost.h"
#include "engine/Messages.h"
#include "engine/PelmoraClasses.h"
#include "engine/PelmoraClassesGlobals.h"
#include "engine/PelmoraDatabase.h"
#include "library/PelmoraUtilsDefinition.h"
#include "library/PelmoraUtilsHttp.h"
#include "library/PelmoraUtilsPaths.h"
#include "library/PelmoraUtilsText.h"

#include <QCoreApplication>
#include <QFile>
#include <QMutex>
#include <QPointer>
#include <QTime>
#include <stdexcept>

using nlohmann::ordered_json;

namespace {

QMutex g_lock;  // guards the replacements and the start time
QStringList g_replacements;
// Midnight until StoreStartTime sets it, so a timing line written before that shows 00:00:00,000.
QTime g_startTime{0, 0};

// A section is the lines between "<name> begin" and "<name> end". For example, Section(pel, "CDS")
// reads between "CDS begin" and "CDS end".
QStringList Section(const QStringList& pel, const QString& name)
{
    return GetSectionLines(pel, name + QStringLiteral(" begin"), name + QStringLiteral(" end"));
}

// Only the first line is taken. An empty or missing section leaves target as it was, which InitCDS
// has just cleared.
void FirstLineInto(const QStringList& pel, const QString& name, TSharedText& target)
{
    const QStringList lines = Section(pel, name);
    if (!lines.isEmpty()) target = lines.first();
}

QString TimeText(const QTime& t)
{
    return t.toString(QStringLiteral("hh:mm:ss,zzz"));
}

// Returns the zero time when the reply is not an object, or when the member is missing or null.
// Otherwise it gives the member as JsonValueText renders it.
QString ReplyTimeText(const ordered_json& reply, const char* name)
{
    if (!reply.is_object()) return QStringLiteral("00:00:00,000");
    auto it = reply.find(name);
    if (it == reply.end() || it->is_null()) return QStringLiteral("00:00:00,000");
    return JsonValueText(*it);
}

}  // namespace

// Returns a copy taken under the lock, so callers never read the list while SetReplacementsList
// swaps it.
QStringList ReplacementsList()
{
    QMutexLocker l(&g_lock);
    return g_replacements;
}

void SetReplacementsList(const QStringList& lines)
{
    QMutexLocker l(&g_lock);
    g_replacements = lines;
}

// Only the JSON server differs by mode: background requests append the service path, while
// foreground ones use the bare address. An empty address throws runtime_error, which the
// CDSRequest variants turn into Refused.
QString CdsRequestUrl(bool useJSONServer, bool background)
{
    if (useJSONServer) {
        const QString server = Pelmora::CdsApiServer;
        if (server.isEmpty()) throw std::runtime_error("Missing JSON server.");
        return background ? server + QStringLiteral("/AndroidService.svc/json") : server;
    }
    const QString server = Pelmora::IntegrationServer;
    if (server.isEmpty()) throw std::runtime_error("Missing integration server.");
    return server;
}

void TCdsRequests::InitCDS(const QStringList& pel)
{
    // A newly loaded main app starts from nothing: values of the previous app (and its
    // credentials) must never reach this app's servers.
    Pelmora::NetServer = QString();
    Pelmora::CdsApiServer = QString();
    Pelmora::IntegrationServer = QString();
    Pelmora::BridgeServer = QString();
    Pelmora::CdsServer = QString();
    Pelmora::CdsUserName = QString();
    Pelmora::CdsPassword = QString();
    SetDirectDatabase(QString(), QString(), QString(), QString());

    // Each address comes from the first line of its section. A missing section leaves that server
    // empty.
    FirstLineInto(pel, QStringLiteral("bridge"), Pelmora::BridgeServer);
    FirstLineInto(pel, QStringLiteral("Json"), Pelmora::CdsApiServer);
    FirstLineInto(pel, QStringLiteral("Integration"), Pelmora::IntegrationServer);
    FirstLineInto(pel, QStringLiteral("global"), Pelmora::NetServer);

    const QStringList cds = Section(pel, QStringLiteral("CDS"));
    // The CDS section holds the server, the user name and an optional password. With fewer than
    // two lines, the credentials and the direct database stay cleared.
    if (cds.size() >= 2) {
        const QString password = cds.size() >= 3 ? cds.at(2) : QString();
        Pelmora::CdsServer = cds.at(0);
        Pelmora::CdsUserName = cds.at(1);
        Pelmora::CdsPassword = password;
        SetDirectDatabase(LastUrlSegment(cds.at(0)), UrlHostPath(cds.at(0)), cds.at(1), password);
    }

    const QStringList exitLines = Section(pel, QStringLiteral("exit"));
    // Needs both lines: a first line of "1" ends the client at app end, and the second is the exit
    // password. With one line, both keep their earlier values.
    if (exitLines.size() >= 2) {
        Pelmora::TerminateAtAppEnd = exitLines.at(0) == QLatin1String("1");
        Pelmora::ExitPassword = exitLines.at(1);
    }

    // Always replaced, so an app without the section clears the previous app's replacements.
    SetReplacementsList(Section(pel, QStringLiteral("replacements")));
}

// Fills the inner object with the call's fields plus the CDS credentials from the globals; "soap"
// is added only when a bridge server is set. Each line becomes an object with a columns array,
// skipping null fields. A null line gives empty columns, and no line list gives one line with
// empty columns.
QString TCdsRequests::IntegrationRequestText(const QString& type, const QString& actionName,
                                             const QString& functionName, const QString& databaseId,
                                             const QString& searchPhrase, const QString& searchColumnID,
                                             const QString& searchType,
                                             const QList<std::shared_ptr<TCDSLine>>* lines, bool saveUpdateRow,
                                             const QString& saveUpdateRowString, bool searchScript,
                                             const QString& searchScriptString)
{
    auto s = [](const QString& v) { return ordered_json(v.toStdString()); };
    ordered_json inner = ordered_json::object();
    inner["Type"] = s(type);
    inner["Action_name"] = s(actionName);
    inner["Function_name"] = s(functionName);
    inner["CDS_server_name"] = s(Pelmora::CdsServer);
    inner["CDS_user_name"] = s(Pelmora::CdsUserName);
    inner["CDS_password"] = s(Pelmora::CdsPassword);
    inner["CDS_database_id"] = s(databaseId);
    inner["Message"] = "";
    inner["Save_UpdateRow"] = saveUpdateRow;
    inner["Save_update_Row_string"] = s(saveUpdateRowString);
    inner["Search_type"] = s(searchType);
    inner["Search_Phrase"] = s(searchPhrase);
    inner["Search_ColumnID"] = s(searchColumnID);
    inner["Search_Script"] = searchScript;
    inner["Search_ScriptString"] = s(searchScriptString);
    const QString bridge = Pelmora::BridgeServer;
    if (!bridge.isEmpty()) inner["soap"] = s(bridge);

    ordered_json jsonLines = ordered_json::array();
    if (lines) {
        for (const auto& line : *lines) {
            ordered_json columns = ordered_json::array();
            if (line) {
                for (const auto& f : line->Fields) {
                    if (!f) continue;
                    ordered_json c = ordered_json::object();
                    c["DbInternalName"] = s(f->DbInternalName);
                    c["DbPublicName"] = s(f->DbPublicName);
                    c["CDSInternalName"] = s(f->CDSInternalName);
                    c["DataValue"] = TJSONString2(f->DataValue);
                    columns.push_back(std::move(c));
                }
            }
            jsonLines.push_back(ordered_json{{"columns", std::move(columns)}});
        }
    } else {
        jsonLines.push_back(ordered_json{{"columns", ordered_json::array()}});
    }
    inner["Lines"] = std::move(jsonLines);

    // The envelope carries the inner object as one text value.
    const QString innerText = QString::fromStdString(inner.dump());
    // The result looks like {"Object":"{\"Type\":...}"}, with the inner JSON as a quoted string.
    return QStringLiteral("{\"Object\":") + TJSONString2::Quote(innerText) + QLatin1Char('}');
}

// Reports the error, then queues a stop of the panel active at this moment.
void TCdsRequests::Refused(const QString& message)
{
    ReportError(QStringLiteral("Error at CDS request."), message);
    // The caller's handler never comes: a run left waiting for it would block the screen
    // for good. Once the caller returned to the event loop, end such a run.
    if (!qApp) return;
    // A QPointer, so a panel destroyed before the queued call runs is skipped.
    QPointer<TAppPanel> panel = MainHost().ActivePanel();
    QMetaObject::invokeMethod(
        qApp,
        [panel] {
            if (panel && panel->FRunning) panel->Stop();
        },
        Qt::QueuedConnection);
}

// The body and URL are built before anything is queued. An exception from either goes to Refused
// and returns false with no task started. The effect derived from type decides whether
// HttpPostRepeat may post again.
bool TCdsRequests::CDSRequest(const QString& caption, const QString& type, const QString& actionName,
                              const QString& functionName, const QString& databaseId, const QString& searchPhrase,
                              const QString& searchColumnID, const QString& searchType,
                              const QList<std::shared_ptr<TCDSLine>>* lines, bool saveUpdateRow,
                              const QString& saveUpdateRowString, bool searchScript,
                              const QString& searchScriptString, bool useJSONServer,
                              TRequestFinishedEvent onCompleted)
{
    QString url, body;
    try {
        body = IntegrationRequestText(type, actionName, functionName, databaseId, searchPhrase, searchColumnID,
                                      searchType, lines, saveUpdateRow, saveUpdateRowString, searchScript,
                                      searchScriptString);
        url = CdsRequestUrl(useJSONServer, true);
    } catch (const std::exception& e) {
        Refused(QString::fromUtf8(e.what()));
        return false;
    }
    return TBackgroundTasks::ExecuteTask(
        caption, [url, body, effect = RequestEffect(type)](TSendThread* t) { CDSRequestTask(t, url, body, effect, 0); },
        std::move(onCompleted), 0, true);
}

// Log runs first and throws when the log file cannot be written, which also ends in Refused. The
// sink's shared_ptr is captured so the device lives as long as the task.
bool TCdsRequests::CDSRequest2(const QString& caption, const QString& logText, bool useJSONServer,
                               const ordered_json& request, TRequestFinishedEvent onCompleted, int requestId,
                               bool showProgress, int timeout, std::shared_ptr<QIODevice> sink)
{
    QString url, body;
    try {
        Log(logText);
        body = QString::fromStdString(request.dump());
        url = CdsRequestUrl(useJSONServer, true);
    } catch (const std::exception& e) {
        Refused(QString::fromUtf8(e.what()));
        return false;
    }
    return TBackgroundTasks::ExecuteTask(
        caption,
        [url, body, timeout, sink, effect = RequestEffect(JsonMemberText(request, "cmd"))](TSendThread* t) {
            CDSRequestTask(t, url, body, effect, timeout, sink.get());
        },
        std::move(onCompleted), requestId, showProgress);
}

// Uses the foreground URL and lets exceptions reach the caller. The effect is derived from the
// request's "cmd" member.
QString TCdsRequests::CDSRequest2Now(bool useJSONServer, const ordered_json& request, int timeout, QIODevice* sink)
{
    const QString url = CdsRequestUrl(useJSONServer, false);
    return HttpPostRepeat(url, QString::fromStdString(request.dump()), RequestEffect(JsonMemberText(request, "cmd")),
                          timeout, sink);
}

QString TCdsRequests::CDSRequestNow(bool useJSONServer, const QString& body)
{
    // Saves and operations: not posted again once the body went out.
    return HttpPostRepeat(CdsRequestUrl(useJSONServer, true), body, TRequestEffect::ChangesData);
}

// Runs on the send thread. The answer lands in FAnswer for the completion handler, and FCancel
// lets a cancel reach the repeating post.
void TCdsRequests::CDSRequestTask(TSendThread* thread, const QString& url, const QString& body,
                                  TRequestEffect effect, int timeout, QIODevice* sink)
{
    thread->FAnswer = HttpPostRepeat(url, body, effect, timeout, sink, &thread->FCancel);
}

QString TCdsRequests::LogFileName()
{
    return GetAppDataPath() + QStringLiteral("cds.log");
}

// The static mutex orders writes from all threads. The file is reopened for append on every line,
// secrets are masked first, and a failed open or short write throws.
void TCdsRequests::WriteToLog(const QString& text)
{
    static QMutex fileLock;
    QMutexLocker l(&fileLock);
    QFile f(LogFileName());
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        throw std::runtime_error(("Cannot write " + f.fileName() + ": " + f.errorString()).toStdString());
    const QByteArray line = MaskSecrets(text).toUtf8() + '\n';
    if (f.write(line) != line.size())
        throw std::runtime_error(("Cannot write " + f.fileName() + ": " + f.errorString()).toStdString());
}

// Only logs while LogEnabled is set; otherwise it writes nothing and cannot throw.
void TCdsRequests::Log(const QString& text)
{
    if (Pelmora::LogEnabled) WriteToLog(text);
}

void TCdsRequests::StoreStartTime()
{
    if (!Pelmora::CdsTimingLog) return;
    QMutexLocker l(&g_lock);
    g_startTime = QTime::currentTime();
}

// Writes name;client start;server start;server end;client end, with the server times from the
// reply's startTime and endTime. Nothing is written unless CdsTimingLog is set.
void TCdsRequests::LogEndCdsRequest(const QString& name, const ordered_json& reply)
{
    if (!Pelmora::CdsTimingLog) return;
    QTime start;
    {
        QMutexLocker l(&g_lock);
        start = g_startTime;
    }
    WriteToLog(name + QLatin1Char(';') + TimeText(start) + QLatin1Char(';') + ReplyTimeText(reply, "startTime") +
               QLatin1Char(';') + ReplyTimeText(reply, "endTime") + QLatin1Char(';') +
               TimeText(QTime::currentTime()));
}

// The same line for a local database request, with zeros where the server times would stand.
void TCdsRequests::LogEndDbRequest(const QString& name)
{
    if (!Pelmora::CdsTimingLog) return;
    QTime start;
    {
        QMutexLocker l(&g_lock);
        start = g_startTime;
    }
    WriteToLog(name + QLatin1Char(';') + TimeText(start) + QStringLiteral(";0;0;") + TimeText(QTime::currentTime()));
}
