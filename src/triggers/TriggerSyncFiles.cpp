// The file steps of the synchronisation cycle: pictures, the database exchange and the
// client upgrade.

#include "triggers/TriggerSync.h"

#include "engine/CarriedRows.h"
#include "engine/PelmoraDatabase.h"
#include "engine/SyncThread.h"
#include "library/AppServer.h"
#include "library/Base64ReplyFile.h"
#include "library/PelmoraUtilsHttp.h"
#include "library/PelmoraUtilsPaths.h"
#include "platform/CodeSignature.h"
#include "platform/HttpClient.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSaveFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <unistd.h>

using nlohmann::ordered_json;

namespace {

// The request's fields as headers (a line break in a value is refused there), with the
// app's request time-out.
THttpOptions FileRequestOptions(const TSyncCycle& cycle, const ordered_json& request)
{
    cycle.CheckGoingOn();
    THttpOptions options;
    options.cancel = cycle.cancel;
    options.connectTimeoutMs = 3000;
    options.responseTimeoutMs = Pelmora::RequestTimeout;
    options.headers = RequestHeaders(request);
    options.maxReplyBytes = Pelmora::MaxShortReply;  // replies that are files go to their sink
    return options;
}

// A response header "error" ends the step with its value; otherwise "status" must be "ok".
void CheckFileReply(const THttpResponse& response, const QString& statusText)
{
    const QString error = QString::fromUtf8(response.header("error"));
    if (!error.isEmpty()) SyncFail(error);
    const QString status = QString::fromUtf8(response.header("status"));
    if (status != u"ok") SyncFail(statusText + status);
}

// Unchanged since `before` was taken: a picture still being written is sent again next time.
void RemoveIfUnchanged(const QString& path, const QFileInfo& before)
{
    const QFileInfo after(path);
    if (after.size() == before.size() && after.lastModified() == before.lastModified()) QFile::remove(path);
}

}  // namespace

// ---- Pictures ----------------------------------------------------------------------------

void TTriggerSync::SendImages(const TSyncCycle& cycle)
{
    const QString folder = GetAppDataPath(QStringLiteral("Capture"));
    const QStringList files = QDir(folder).entryList(QDir::Files, QDir::Name);
    const bool binary = !FSyncScript.isEmpty() || Pelmora::ImagesAsStream;
    for (const QString& name : files) {
        if (binary) SendImageBinary(cycle, folder + name);
        else SendImageJson(cycle, folder + name);
    }
}

void TTriggerSync::SendImageJson(const TSyncCycle& cycle, const QString& file)
{
    ordered_json request = Request(QStringLiteral("SendImg"), {"appid", "ver", "client", "app", "dbname", "user", "pass"});
    request["filename"] = SyncText(QFileInfo(file).fileName());
    request["msg"] = SyncText(ServerMessage());
    const QFileInfo before(file);
    request["data"] = SyncText(FileToBase64(file));
    PostJson(cycle, request);
    CheckImage(cycle, file);
    RemoveIfUnchanged(file, before);
}

void TTriggerSync::CheckImage(const TSyncCycle& cycle, const QString& file)
{
    ordered_json request = Request(QStringLiteral("CheckImg"), {"appid", "ver", "client", "app", "dbname", "user", "pass"});
    request["filename"] = SyncText(QFileInfo(file).fileName());
    request["msg"] = SyncText(ServerMessage());
    PostJson(cycle, request);
}

void TTriggerSync::SendImageBinary(const TSyncCycle& cycle, const QString& file)
{
    ordered_json request = Request(QStringLiteral("img"), {"appid", "ver", "client", "devicename", "app", "dbname",
                                                          "user", "pass"});
    request["filename"] = SyncText(QFileInfo(file).fileName());
    request["msg"] = SyncText(ServerMessage());
    request["script"] = SyncText(FSyncScript);
    request["params"] = SyncText(ExpandedParams());
    const THttpOptions options = FileRequestOptions(cycle, request);
    const QFileInfo before(file);
    CheckFileReply(THttpClient::PostFile(cycle.address, file, options), QStringLiteral("Send image status "));
    RemoveIfUnchanged(file, before);
}

// ---- Database exchange -------------------------------------------------------------------

void TTriggerSync::ExchangeDatabase(const TSyncCycle& cycle)
{
    const QString dbFile = LocalDatabaseFile();
    if (dbFile.isEmpty()) SyncFail(QStringLiteral("The local database is not open"));
    // A background cycle ends before the file is sent, and none starts until the new file is in
    // place. dbLock is held from the upload to the reopen: no statement of any thread changes
    // the file that is sent, or reaches the old file once the new one is in place.
    TLocalFileClosed closed;
    SyncDbFile(cycle, dbFile);
    closed.Reopen();
}

void TTriggerSync::SyncDbFile(const TSyncCycle& cycle, const QString& dbFile)
{
    ordered_json request = Request(QStringLiteral("db"), {"appid", "ver", "client", "devicename", "app"});
    request["msg"] = SyncText(ServerMessage());
    request["script"] = SyncText(FSyncScript);
    request["params"] = SyncText(ExpandedParams());
    const THttpOptions options = FileRequestOptions(cycle, request);

    const QString newFile = QFileInfo(dbFile).absolutePath() + QStringLiteral("/QVDatabaseNew");
    QFile::remove(newFile + QStringLiteral("-journal"));
    QFile sink(newFile);
    if (!sink.open(QIODevice::WriteOnly | QIODevice::Truncate))
        SyncFail(QStringLiteral("Cannot write ") + newFile + QStringLiteral(": ") + sink.errorString());
    // Whatever goes wrong from here, the old database stays in use and the download goes.
    try {
        CheckFileReply(THttpClient::PostFile(cycle.address, dbFile, options, &sink), QStringLiteral("Sync db file status "));
        if (!sink.flush() || ::fsync(sink.handle()) != 0)
            SyncFail(QStringLiteral("Cannot write ") + newFile + QStringLiteral(": ") + sink.errorString());
        sink.close();
        const QString refused = CheckDatabaseFile(newFile);
        if (!refused.isEmpty()) SyncFail(QStringLiteral("The database from the server was refused: ") + refused);
        // A journal beside the old file belongs to a write that is not finished; the new file
        // would take it for its own.
        for (const char* suffix : {"-journal", "-wal"})
            if (QFile::exists(dbFile + QLatin1String(suffix)))
                SyncFail(QStringLiteral("The local database is busy; it was not replaced."));
        // What only this device holds goes into the new file before it takes the old one's place.
        CarryUnsentRows(dbFile, newFile);
        // One step: the path names the old file or the whole new one, never anything between.
        if (std::rename(QFile::encodeName(newFile).constData(), QFile::encodeName(dbFile).constData()) != 0)
            SyncFail(QStringLiteral("Cannot replace ") + dbFile + QStringLiteral(": ") + QString::fromUtf8(std::strerror(errno)));
    } catch (...) {
        sink.close();
        QFile::remove(newFile);
        throw;
    }
}

// ---- Client upgrade ----------------------------------------------------------------------

void TTriggerSync::GetClient(const TSyncCycle& cycle)
{
    ordered_json request = Request(QStringLiteral("getclient"), {"appid", "ver", "client", "app"});
    request["msg"] = SyncText(ServerMessage());
    cycle.CheckGoingOn();
    // The program is decoded into a file as the reply arrives; only the decoded program is read
    // back, once, to be proven genuine.
    const QString received = GetAppDataPath(QStringLiteral("Temp")) + QStringLiteral("client-upgrade");
    TBase64ReplyFile file(received);
    HttpPostText(cycle.address, QString::fromStdString(request.dump()), cycle.cancel, &file);
    cycle.CheckGoingOn();
    const ordered_json reply = ParseJsonObject(file.Rest());
    if (const QString error = JsonMemberText(reply, "error"); !error.isEmpty()) SyncFail(error);
    const auto data = reply.find("data");
    if (data == reply.end() || !data->is_string()) SyncFail(QStringLiteral("The client upgrade could not be read."));
    file.Commit();
    QFile decoded(received);
    const QByteArray program = decoded.open(QIODevice::ReadOnly) ? decoded.readAll() : QByteArray();
    decoded.remove();
    if (program.isEmpty()) SyncFail(QStringLiteral("The client upgrade could not be read."));
    InstallClientUpgrade(program, Pelmora::ExecutableFolder());
}

void InstallClientUpgrade(const QByteArray& signedProgram, const QString& folder)
{
    const QString refused = VerifySignedProgram(signedProgram, ClientSigningKey());
    if (!refused.isEmpty()) SyncFail(QStringLiteral("The client upgrade was refused: ") + refused);

    const QString dir = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    const QString program = dir + QStringLiteral("Pelmora.exe");
    QSaveFile file(program);
    if (!file.open(QIODevice::WriteOnly) || file.write(signedProgram) != signedProgram.size())
        SyncFail(QStringLiteral("Cannot write ") + program + QStringLiteral(": ") + file.errorString());
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                        QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                        QFileDevice::ExeOther);
    // The present program stays as the old one; that it cannot be kept does not stop the upgrade.
    if (QFile::exists(program)) {
        const QString old = dir + QStringLiteral("Pelmora_old.exe");
        QFile::remove(old);
        QFile::copy(program, old);
    }
    if (!file.commit()) SyncFail(QStringLiteral("Cannot write ") + program + QStringLiteral(": ") + file.errorString());
}
