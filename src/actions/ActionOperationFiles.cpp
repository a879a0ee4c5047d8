/*
 * Carries out the operations that touch files, settings, screens and the tray: data-folder lookups
 * and deletes, HTTP downloads into "Downloads", the scan form, uploads to a server, reading and
 * writing the settings table, jumping to a function screen, switching the data server's
 * credentials, and tray messages. Several of them leave their outcome in FResult. A foreground
 * download returns faWait and then ends through FinishRequest, which resumes the run or stops it;
 * the scan returns faWait as well. Background runs throw for anything that needs a dialog or form,
 * while the notification is sent on to the main thread.
 */
#include "actions/ActionOperation.h"

#include "library/AppServer.h"
#include "library/PelmoraUtilsHttp.h"
#include "library/PelmoraUtilsPaths.h"
#include "engine/ErrorLog.h"
#include "platform/HttpClient.h"
#include "triggers/FScan.h"
#include "engine/CdsRequests.h"
#include "engine/Messages.h"
#include "engine/ProgressOverlay.h"
#include "engine/SendThread.h"
#include "engine/StatementServices.h"

#include <QSaveFile>

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSystemTrayIcon>
#include <stdexcept>

namespace {

// Searched in this order, so a file in "Downloads" hides one of the same name in "Capture" or
// "Export".
const char* const FileFolders[] = {"Downloads", "Capture", "Export"};

// The file of that name in the first data folder that holds one; empty for none, and for a
// name that is not a bare file name.
QString FindDataFile(const QString& name)
{
    if (!IsSafeFileName(name)) return QString();
    for (const char* folder : FileFolders) {
        const QString path = AppDataFile(QLatin1String(folder), name);
        if (QFile::exists(path)) return path;
    }
    return QString();
}

// Fetches the address into the "Downloads" folder under name. The body goes to a file beside
// the target as it arrives, so a large file is never held in memory; the old file is replaced
// only once the new one is complete.
void DownloadToFolder(const QString& address, const QString& name)
{
    const QString target = AppDataFile(QStringLiteral("Downloads"), name);
    THttpOptions options;
    // Connecting may take at most 3 s; the reply is bounded by the shared request timeout.
    options.connectTimeoutMs = 3000;
    options.responseTimeoutMs = Pelmora::RequestTimeout;
    // The download replaces whatever lies under its name: a link goes, the file it leads to stays.
    if (!RemoveSymLink(target)) throw std::runtime_error(("Cannot remove the link " + target).toStdString());
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error(("Cannot write " + target + ": " + file.errorString()).toStdString());
    // A failure below leaves the file beside the target uncommitted: it goes with `file`.
    const THttpResponse response = THttpClient::Get(address, options, &file);
    // Only exactly 200 counts, so any other status, 2xx included, fails before commit.
    if (response.status != 200) throw std::runtime_error(("Status " + QString::number(response.status)).toStdString());
    if (!file.commit()) throw std::runtime_error(("Cannot write " + target + ": " + file.errorString()).toStdString());
}

}  // namespace

TFlowAction TActionOperation::ExecuteDownload(bool background)
{
    const QString address = Value1();
    // Anything not starting with "http" (which covers "https") is a server file name. Otherwise
    // the name is the text after the last '/': an address ending in "/files/a.pdf" gives "a.pdf",
    // and one ending in '/' fetches nothing and sends FResult as it was.
    if (!address.startsWith(QLatin1String("http"))) return DownloadServerFile(address, background);
    const QString name = address.mid(address.lastIndexOf('/') + 1);
    if (name.isEmpty()) {
        SendResult(background);
        return faNext;
    }
    // Checked before any request, since the name becomes a path in the data folder.
    CheckedFileName(name);
    // Holds the address while the download is pending and becomes the bare name only on success,
    // so a failed background download leaves the address here.
    FResult = address;
    if (background) {
        DownloadToFolder(address, name);
        FResult = name;
        SendResult(background);
        return faNext;
    }
    // The fetch runs as a background task. The completion checks self, because the action may be
    // gone by then, and lets FinishRequest report a failure or resume the run.
    QPointer<TActionOperation> self = this;
    TBackgroundTasks::ExecuteTask(
        QStringLiteral("Downloading..."), [address, name](TSendThread*) { DownloadToFolder(address, name); },
        [self, name](TSendThread* sender, int) {
            if (!self) return;
            // Capturing by reference holds because FinishRequest calls this before it returns.
            self->FinishRequest(sender, [&](const QString&) {
                self->FResult = name;
                self->SendResult(false);
            });
        },
        0, FShowDialog);
    return faWait;
}

TFlowAction TActionOperation::ExecuteScan(bool background)
{
    if (background) throw std::runtime_error("The scan form cannot open in a background run.");
    ProgressOverlay::free();
    // faWait keeps the run paused while the form, which is handed this action, is open.
    ShowScanForm(this);
    return faWait;
}

void TActionOperation::ExecuteUpload(bool background)
{
    if (background) throw std::runtime_error("The file dialog cannot open in a background run.");
    const QString filter = Value1();
    // The filter defaults to CSV. A cancelled dialog returns with FResult as it was.
    const QString path = OpenFileDialog(filter.isEmpty() ? QStringLiteral("CSV Files (*.csv)|*.csv") : filter);
    if (path.isEmpty()) return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(("Cannot open " + path + ": " + file.errorString()).toStdString());
    const QString name = QFileInfo(path).fileName();

    // The request fields travel as HTTP headers, and the whole file is read into memory as the
    // body.
    nlohmann::ordered_json request = BuildRequest(
        QStringLiteral("upload"), {"appid", "ver", "client", "devicename", "srv", "key", "app", "dbname", "user", "pass"});
    request["filename"] = name.toStdString();
    request["msg"] = AppPanel->FServerMessage.get().toStdString();
    THttpOptions options;
    options.responseTimeoutMs = Pelmora::RequestTimeout;
    options.headers = RequestHeaders(request);  // refuses a value with a line break
    options.maxReplyBytes = Pelmora::MaxShortReply;  // the answer is in its headers
    // "Json server" posts to the data server's address; any other FServer posts to the app server.
    const QString url =
        FServer == QLatin1String("Json server") ? CdsRequestUrl(true, false) : GetAppServerUrl();
    const THttpResponse response = THttpClient::Post(url, file.readAll(), options);
    // A server may repeat what it was sent: secrets stay out of the report.
    if (response.hasHeader("error"))
        throw std::runtime_error(MaskSecrets(QString::fromUtf8(response.header("error"))).toStdString());
    // A status of "ok" gives the bare file name; any other status without an error header gives
    // the full local path.
    FResult = response.header("status") == "ok" ? name : path;
}

void TActionOperation::ExecuteReadSetting(bool background)
{
    auto query = SelectSQL(QStringLiteral("SELECT keyfield, datafield FROM PelmoraSettingsTable WHERE keyfield = :keyfield"),
                           TSqlParams{{"keyfield", Value1()}}, background);
    // Every matching row is counted: exactly one gives its datafield, while none or several fall
    // back to Value2.
    int rows = 0;
    QString data;
    for (; !query->Eof(); query->Next()) {
        ++rows;
        data = query->Value(1).toString();
    }
    FResult = rows == 1 ? data : Value2();
}

void TActionOperation::ExecuteWriteSetting(bool background)
{
    // With SQLite's INSERT OR REPLACE, a row that collides on a unique constraint is replaced
    // rather than duplicated.
    ExecuteSQL(QStringLiteral("INSERT OR REPLACE INTO PelmoraSettingsTable(keyfield, datafield) VALUES (:keyfield, :datafield)"),
               TSqlParams{{"keyfield", Value1()}, {"datafield", Value2()}}, background);
}

void TActionOperation::ExecuteFileExists()
{
    FResult = FindDataFile(Value1()).isEmpty() ? QStringLiteral("0") : QStringLiteral("1");
}

void TActionOperation::ExecuteDeleteFile()
{
    const QString path = FindDataFile(Value1());
    // "1" only when a file was both found and removed; only the first folder's file is removed,
    // and a same-named file in a later folder stays.
    FResult = !path.isEmpty() && QFile::remove(path) ? QStringLiteral("1") : QStringLiteral("0");
}

void TActionOperation::ExecuteFunction(bool background)
{
    auto* screen = dynamic_cast<TActionScreen*>(AppPanel->FindAction(FFunctionScreen));
    // A missing name, or an action that is not a screen, throws before ReturnTo is set or any jump
    // is made.
    if (!screen) throw std::runtime_error(("Action " + FFunctionScreen + " is not a screen.").toStdString());
    screen->ReturnTo = FName;
    if (background) AppPanel->GotoActionBackground(FFunctionScreen);
    else AppPanel->GotoAction(FFunctionScreen);
}

void TActionOperation::ExecuteChangeCds()
{
    // These are namespace-wide values, so the change holds for every reader in the application,
    // not only this panel.
    Pelmora::CdsServer = Value1();
    Pelmora::CdsUserName = Value2();
    Pelmora::CdsPassword = Value3();
}

void TActionOperation::ExecuteNotification(bool background)
{
    const QString text = Value1();
    QPointer<TActionOperation> self = this;
    auto show = [self, text] {
        if (!self) return;
        // Created once and parented to this action, so it is deleted with it. If it is gone, the
        // QPointer is null and a new icon is made.
        if (!self->FNotificationCentre) {
            self->FNotificationCentre = new QSystemTrayIcon(QGuiApplication::windowIcon(), self);
            self->FNotificationCentre->setObjectName(QStringLiteral("PelmoraNotification"));
            self->FNotificationCentre->show();
        }
        self->FNotificationCentre->showMessage(QStringLiteral("Pelmora"), text);
    };
    if (background) RunOnMainThreadAndWait(show);
    else show();
}
