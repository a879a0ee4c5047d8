/*
 * Checks for a newer client by fetching a page on a worker thread and comparing the version after
 * the page's marker with the client's own. It also decides once a day when the automatic client
 * and app checks start, and answers the manual app version check. The control path is Tick, then
 * Due, then Start, then run on the worker. In run, FOnCheck judges the page on the worker thread,
 * and FOnFinished is queued to the main thread. The thread deletes itself after finishing.
 * WorkerShutdown's Enter in Start and Leave at the end of run bracket every started check.
 */
#include "engine/CheckVersion.h"

#include "engine/PelmoraClassesGlobals.h"
#include "engine/SyncThread.h"
#include "library/AppServer.h"
#include "platform/HttpClient.h"
#include "platform/WorkerShutdown.h"
#include "library/PelmoraUtilsHttp.h"
#include "engine/Messages.h"
#include "engine/PelmoraApplication.h"
#include "engine/ProgressOverlay.h"
#include "engine/SendThread.h"

#include <QCoreApplication>

namespace {

// Replaced by tests; read by the check's thread.
TSharedText& PageUrl()
{
    // The address is set from the build setting on the first call only. Later reads and writes go
    // to the same shared text.
    struct TPageUrl : TSharedText {
        TPageUrl() { set(QStringLiteral(PELMORA_CLIENT_VERSION_PAGE)); }
    };
    static TPageUrl url;
    return url;
}

const QString ClientMarker = QStringLiteral("Pelmora Client (");

}  // namespace

QString ClientVersionPageUrl()
{
    return PageUrl();
}

void SetClientVersionPageUrl(const QString& url)
{
    PageUrl() = url;
}

QString ClientDownloadUrl()
{
    return QStringLiteral(PELMORA_CLIENT_DOWNLOAD_URL);
}

QString PublishedClientVersion(const QString& page)
{
    // Example: in "… Pelmora Client (2.1) …", start is 16 characters past the marker and the
    // result is "2.1". Without a closing ")", the rest of the page is returned.
    const qsizetype at = page.indexOf(ClientMarker);
    if (at < 0) return QString();
    const qsizetype start = at + ClientMarker.size();
    const qsizetype end = page.indexOf(QLatin1Char(')'), start);
    return end < 0 ? page.mid(start) : page.mid(start, end - start);
}

// ---- TCheckNewVersionThread ----------------------------------------------------------------

TCheckNewVersionThread::TCheckNewVersionThread(QString url, TOnCheckNewVersionEvent onCheck,
                                               TOnCheckFinishedEvent onFinished)
    : FUrl(std::move(url)), FOnCheck(std::move(onCheck)), FOnFinished(std::move(onFinished))
{
}

void TCheckNewVersionThread::Start(const QString& url, TOnCheckNewVersionEvent onCheck,
                                   TOnCheckFinishedEvent onFinished)
{
    // During shutdown no thread is created, so neither handler ever runs.
    if (!WorkerShutdown().Enter()) return;
    auto* thread = new TCheckNewVersionThread(url, std::move(onCheck), std::move(onFinished));
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

void TCheckNewVersionThread::run()
{
    FNewVersion = false;
    try {
        THttpOptions options;
        // The fetch is bounded by the request timeout, cancelled on shutdown, and capped in reply
        // size.
        options.responseTimeoutMs = Pelmora::RequestTimeout;
        options.cancel = WorkerShutdown().Cancel();
        options.maxReplyBytes = Pelmora::MaxShortReply;
        const THttpResponse reply = THttpClient::Get(FUrl, options);
        // A non-2xx status ends up as text in FMsg like any other failure, and FNewVersion stays
        // false.
        if (reply.status < 200 || reply.status > 299)
            throw std::runtime_error("HTTP status " + std::to_string(reply.status));
        FUrlData = reply.text();
        // The handler writes a local flag that is stored only after it returns. If it throws,
        // FNewVersion stays false.
        bool newVersion = false;
        if (FOnCheck) FOnCheck(this, newVersion);
        FNewVersion = newVersion;
    } catch (const std::exception& e) {
        FMsg = QString::fromUtf8(e.what());
    } catch (...) {
        FMsg = QStringLiteral("Unknown error");
    }
    // The finish handler is queued before the thread's own deletion, so it sees the thread.
    if (FOnFinished && qApp && !WorkerShutdown().Stopping()) {
        QMetaObject::invokeMethod(
            qApp,
            [this] {
                try {
                    FOnFinished(this);
                } catch (...) {
                    // told here, it goes no further into the event loop
                    ReportUncaughtError(std::current_exception());
                }
            },
            Qt::QueuedConnection);
    }
    // Leave comes after the handler is queued, so shutdown sees the check as finished only after
    // that.
    WorkerShutdown().Leave();
}

// ---- TVersionChecks ------------------------------------------------------------------------

TVersionChecks::TVersionChecks() : FClock([] { return QDateTime::currentDateTime(); }) {}

void TVersionChecks::SetClock(TClock clock)
{
    // An empty clock falls back to the current time.
    FClock = clock ? std::move(clock) : TClock([] { return QDateTime::currentDateTime(); });
}

bool TVersionChecks::Due(int checkHour)
{
    const QDateTime now = FClock();
    const QDate today = now.date();
    // Once a check was recorded today (or on a later date), no further check is due.
    if (FLastVersionCheck.isValid() && today <= FLastVersionCheck.date()) return false;
    // Example: with checkHour 9, now 08:30 or exactly 09:00:00 is not due, while 09:00:01 is due
    // and is recorded.
    const QDateTime hour = QDateTime(today, QTime(0, 0)).addSecs(qint64(checkHour) * 3600);
    if (now <= hour) return false;
    // The check is recorded before any check starts, so a failed check is not retried that day.
    FLastVersionCheck = now;
    return true;
}

bool TVersionChecks::Tick()
{
    if (!Due(Pelmora::CheckHour)) return false;
    if (Pelmora::AutoCheckClient)
        TCheckNewVersionThread::Start(ClientVersionPageUrl(), &TVersionChecks::OnCheckClientVersion,
                                      &TVersionChecks::OnClientVersionChecked);
    if (Pelmora::AutoCheckApp) TCheckAppThread::Start();
    return true;
}

void TVersionChecks::OnCheckClientVersion(TCheckNewVersionThread* sender, bool& newVersion)
{
    const QString published = PublishedClientVersion(sender->FUrlData);
    // Any non-empty published text that differs from the client's version counts as new. The
    // versions are not ordered.
    if (!published.isEmpty() && published != QLatin1String(Pelmora::ClientVersion)) newVersion = true;
}

void TVersionChecks::OnClientVersionChecked(TCheckNewVersionThread* sender)
{
    // Failures kept in FMsg are not shown; only a found newer version is.
    if (sender->FNewVersion) ShowInformation(QStringLiteral("New version of the client available at ") + ClientDownloadUrl());
}

// ---- the manual app check ------------------------------------------------------------------

bool AnswerAppVersionCheck(const QString& serverVersion, const std::function<void()>& reload)
{
    QString question;
    if (serverVersion.isEmpty()) {
        question = QStringLiteral("The app does not have a version number. Reload anyway? ");
    } else if (serverVersion.startsWith(QLatin1String("Error:"))) {
        // mid(7) skips the "Error: " prefix that StartAppVersionCheck adds to a worker failure.
        ReportError(QStringLiteral("Error getting version."), serverVersion.mid(7));
        return false;
    } else if (serverVersion != Pelmora::AppVersion.get()) {
        question = QStringLiteral("Upgrade app to version ") + serverVersion + QLatin1Char('?');
    } else {
        question = QStringLiteral("You have the latest version. Reload anyway?");
    }
    // On No, or without a reload function, nothing is reloaded and false is returned.
    if (!AskYesNo(question) || !reload) return false;
    reload();
    return true;
}

void StartAppVersionCheck(std::function<void()> reload, std::function<void()> notReloaded)
{
    TBackgroundTasks::ExecuteTask(
        QStringLiteral("Check for new version..."), [](TSendThread* t) { t->FAnswer = GetServerAppVersion(); },
        [reload = std::move(reload), notReloaded = std::move(notReloaded)](TSendThread* t, int) {
            // The progress overlay is freed before any question or error message is shown.
            ProgressOverlay::free();
            // A failure is turned into the "Error: " form so that AnswerAppVersionCheck reports it
            // instead of asking.
            const QString answer = t->FError.isEmpty() ? t->FAnswer : QStringLiteral("Error: ") + t->FError;
            if (!AnswerAppVersionCheck(answer, reload) && notReloaded) notReloaded();
        },
        0, true);
}
