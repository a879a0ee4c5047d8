/*
 * Records each error in several places, each tried on its own: LastError, an appended line in
 * errors.log, a row in PelmoraErrorsTable and a report posted from a detached thread. The table
 * row goes through DoDueWork, so while the database is busy it is kept as "error row" work, which
 * StoreKeptErrorRow later replays. Messages, details and call-stack entries are masked before they
 * reach any of these places. The report threads share one TReports: a running count, a condition
 * variable, the current cancel token, the URL and the retry pause.
 */
#include "engine/ErrorLog.h"

#include "library/AppServer.h"
#include "engine/DueWork.h"
#include "engine/PelmoraClassesGlobals.h"
#include "engine/PelmoraDatabase.h"
#include "library/PelmoraUtilsHttp.h"
#include "library/PelmoraUtilsPaths.h"

#include <QDateTime>
#include <QFile>
#include <QMutex>
#include <QRegularExpression>
#include <QtGlobal>

#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

using nlohmann::ordered_json;

namespace {

const QString Hidden = QStringLiteral("*****");

// Running report threads. Never destroyed: a thread that outlives the bounded wait at exit
// still finds it in place.
struct TReports {
    std::mutex lock;
    std::condition_variable changed;
    // Raised in Start before the thread exists and lowered at the end of Execute;
    // WaitForErrorReports and StopErrorReports wait for it to reach zero.
    int running = 0;
    // StopErrorReports sets this token and then swaps in a fresh one, so threads already started
    // see the stop while later reports do not.
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
    QString url = QStringLiteral(PELMORA_ERROR_REPORT_URL);
    // Atomic because SetErrorReportRetryDelay writes it without taking the lock; each pause in
    // Execute reads it anew.
    std::atomic<long long> delayMs{10000};
    // Lets the first Start register StopAtExit with atexit, once only, under the lock.
    bool exitHookSet = false;
};

TReports& Reports()
{
    static TReports* reports = new TReports;
    return *reports;
}

// Runs from atexit with the default grace of three seconds.
void StopAtExit()
{
    StopErrorReports();
}

QMutex& LogFileLock()
{
    static QMutex lock;
    return lock;
}

bool IsSecretMember(const std::string& name)
{
    return name == "pass" || name == "key" || name == "CDS_password";
}

// Keeps everything outside capture group 2 (the value), so names and quotes stay; {"pass":"abc"}
// becomes {"pass":"*****"}.
QString MaskMembers(const QString& text, const QRegularExpression& re)
{
    QString out;
    qsizetype last = 0;
    for (auto it = re.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(text).mid(last, m.capturedStart(2) - last);
        out += Hidden;
        last = m.capturedEnd(2);
    }
    out += QStringView(text).mid(last);
    return out;
}

// The plain insert for the now-path of DoDueWork; background picks the connection, and
// WithLockRetry retries while the database is locked.
void StoreErrorRow(const QString& time, const QString& text, bool background)
{
    std::unique_ptr<TPelmoraQuery> q = GetQuery(background);
    q->SetSQL(QStringLiteral("INSERT INTO PelmoraErrorsTable (timefield, error) VALUES (:timefield, :error)"));
    q->SetParam(QStringLiteral("timefield"), time);
    q->SetParam(QStringLiteral("error"), text);
    WithLockRetry([&] { q->ExecSQL(); });
}

constexpr const char* ErrorRowKind = "error row";

// On the calling thread's own connection; a row stored already (the work done before its
// forgetting failed) is not stored twice.
void StoreKeptErrorRow(const ordered_json& work)
{
    std::unique_ptr<TPelmoraQuery> q = GetQuery();
    // The NOT EXISTS makes a replay after a failed forget harmless; two identical errors within
    // the same second that both go through the kept path also end up as a single row.
    q->SetSQL(QStringLiteral("INSERT INTO PelmoraErrorsTable (timefield, error) SELECT :timefield, :error WHERE NOT "
                             "EXISTS (SELECT 1 FROM PelmoraErrorsTable WHERE timefield = :timefield AND error = :error)"));
    q->SetParam(QStringLiteral("timefield"), QString::fromStdString(work.at("time").get<std::string>()));
    q->SetParam(QStringLiteral("error"), QString::fromStdString(work.at("error").get<std::string>()));
    WithLockRetry([&] { q->ExecSQL(); });
}

// Registers the doer during static initialisation of this file; the comma expression gives a value
// for the const to hold.
[[maybe_unused]] const bool errorRowDoer = (RegisterDueWorkDoer(ErrorRowKind, StoreKeptErrorRow), true);

}  // namespace

QString MaskSecrets(const QString& text)
{
    // A member in JSON text, and the same member inside JSON carried as an escaped string
    // (the integration envelope).
    static const QRegularExpression plain(
        QString::fromUtf8(R"re("(pass|key|CDS_password)"\s*:\s*"((?:[^"\\]|\\.)*)")re"));
    // The lazy group stops at the first \" that follows, which closes the escaped value.
    static const QRegularExpression escaped(
        QString::fromUtf8(R"re(\\"(pass|key|CDS_password)\\"\s*:\s*\\"(.*?)\\")re"));
    // The plain form is masked first, then the escaped form, on the result.
    QString out = MaskMembers(MaskMembers(text, plain), escaped);
    // The values themselves, wherever else they appear; very short values would hide
    // ordinary words, so they are left to the member rule.
    for (const QString& secret : {Pelmora::CdsPassword.get(), Pelmora::ServerKey.get()})
        if (secret.size() >= 4) out.replace(secret, Hidden);
    return out;
}

ordered_json MaskSecrets(const ordered_json& json)
{
    // Non-string scalars fall through to the end and are returned unchanged.
    if (json.is_string()) return MaskSecrets(QString::fromStdString(json.get<std::string>())).toStdString();
    if (json.is_array()) {
        ordered_json out = ordered_json::array();
        for (const auto& item : json) out.push_back(MaskSecrets(item));
        return out;
    }
    if (json.is_object()) {
        ordered_json out = ordered_json::object();
        for (const auto& [name, value] : json.items())
            out[name] = IsSecretMember(name) && value.is_string() ? ordered_json(Hidden.toStdString()) : MaskSecrets(value);
        return out;
    }
    return json;
}

void AppendErrorLog(const QString& text)
{
    const QString path = GetAppDataPath() + QStringLiteral("errors.log");
    // Serialises appends from threads of this process; the file is opened again for each line.
    QMutexLocker l(&LogFileLock());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
        throw std::runtime_error(QStringLiteral("Cannot open \"%1\": %2").arg(path, f.errorString()).toStdString());
    const QByteArray line = text.toUtf8() + '\n';
    if (f.write(line) != line.size())
        throw std::runtime_error(QStringLiteral("Cannot write \"%1\": %2").arg(path, f.errorString()).toStdString());
}

void ClearLastError()
{
    Pelmora::LastError = QString();
}

QString GetLastErrorText()
{
    return Pelmora::LastError;
}

void LogError(const QString& message, const QString& details, bool background) noexcept
{
    try {
        // Second precision, local time; the row and the kept work carry this same text, which
        // StoreKeptErrorRow matches on.
        const QString time = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        const QString safeMessage = MaskSecrets(message);
        const QString safeDetails = MaskSecrets(details);
        const QString text = safeMessage + QStringLiteral(" - ") + safeDetails;
        const QString line = time + QStringLiteral(": ") + text;
        // Set before any sink runs, so it holds even when all of them fail.
        Pelmora::LastError = line;

        // Each sink on its own: a full disk must not cost the row or the report.
        try {
            AppendErrorLog(line);
        } catch (const std::exception& e) {
            qWarning("errors.log not written: %s", e.what());
        }
        try {
            // Kept for later when the file is busy now.
            DoDueWork([&] { StoreErrorRow(time, text, background); },
                      [&] {
                          return ordered_json{
                              {"kind", ErrorRowKind}, {"time", time.toStdString()}, {"error", text.toStdString()}};
                      });
        } catch (const std::exception& e) {
            qWarning("Error row not stored now: %s", e.what());
        }
        if (!Pelmora::IsLocalTestMode()) {
            try {
                auto thread = std::make_unique<TSendErrorThread>();
                thread->Init();
                thread->request["errormsg"] = safeMessage.toStdString();
                thread->request["errordetails"] = safeDetails.toStdString();
                ordered_json stack = ordered_json::array();
                // The background flag picks which history is reported; each entry is masked,
                // because AddCallStack may add arbitrary members.
                const TActionHistory& history = background ? Pelmora::BackgroundCallStack : Pelmora::CallStack;
                for (IAction* action : history.items()) {
                    ordered_json item = ordered_json::object();
                    item["name"] = action->GetName().toStdString();
                    action->AddCallStack(item);
                    stack.push_back(MaskSecrets(item));
                }
                thread->request["callstack"] = std::move(stack);
                // Released here because Start takes ownership at its first line, even when it
                // throws.
                TSendErrorThread::Start(thread.release());
            } catch (const std::exception& e) {
                qWarning("Error report not sent: %s", e.what());
            }
        }
    } catch (...) {
        // Logging must never become the caller's failure.
    }
}

void TSendErrorThread::Init()
{
    request = DeviceReportRequest(QStringLiteral("report_error"));
}

void TSendErrorThread::Start(TSendErrorThread* thread)
{
    // Owned from the start, so the object is deleted if anything fails before the thread takes it
    // over.
    std::unique_ptr<TSendErrorThread> owned(thread);
    TReports& r = Reports();
    std::shared_ptr<std::atomic<bool>> cancel;
    QString url;
    {
        // Taken here, not on the new thread: a stop that comes before the thread runs
        // must still reach it.
        std::lock_guard<std::mutex> l(r.lock);
        if (!r.exitHookSet) {
            r.exitHookSet = true;
            std::atexit(StopAtExit);
        }
        // Token and URL are copied under the lock, so a later SetErrorReportUrl or stop does not
        // alter this report.
        cancel = r.cancel;
        url = r.url;
        ++r.running;
    }
    try {
        // The lambda owns the object, which is destroyed when the lambda finishes.
        std::thread([t = std::move(owned), cancel, url]() mutable { t->Execute(url, *cancel); }).detach();
    } catch (...) {
        // When no thread could be made, the count is lowered again and waiters are woken.
        std::lock_guard<std::mutex> l(r.lock);
        --r.running;
        r.changed.notify_all();
        throw;
    }
}

void TSendErrorThread::Execute(const QString& url, const std::atomic<bool>& cancel)
{
    TReports& r = Reports();
    try {
        const QString body = QString::fromStdString(request.dump());
        // Up to five posts; a set token ends the loop before the next one.
        for (int attempt = 1; attempt <= 5 && !cancel.load(); ++attempt) {
            try {
                HttpPostText(url, body, &cancel);
                break;  // the reply is not read
            } catch (const std::exception&) {
                // not shown to anyone; the next try follows after the pause
            }
            // There is no pause after the fifth try. Each pause ends early when the token is set,
            // because StopErrorReports calls notify_all.
            if (attempt < 5) {
                std::unique_lock<std::mutex> l(r.lock);
                r.changed.wait_for(l, std::chrono::milliseconds(r.delayMs.load()), [&] { return cancel.load(); });
            }
        }
    } catch (...) {
    }
    // Lowered only after every try is over; the notify wakes WaitForErrorReports and
    // StopErrorReports.
    std::lock_guard<std::mutex> l(r.lock);
    --r.running;
    r.changed.notify_all();
}

QString ErrorReportUrl()
{
    TReports& r = Reports();
    std::lock_guard<std::mutex> l(r.lock);
    return r.url;
}

void SetErrorReportUrl(const QString& url)
{
    TReports& r = Reports();
    std::lock_guard<std::mutex> l(r.lock);
    r.url = url;
}

void SetErrorReportRetryDelay(std::chrono::milliseconds delay)
{
    Reports().delayMs = delay.count();
}

std::chrono::milliseconds ErrorReportRetryDelay()
{
    return std::chrono::milliseconds(Reports().delayMs.load());
}

int PendingErrorReports()
{
    TReports& r = Reports();
    std::lock_guard<std::mutex> l(r.lock);
    return r.running;
}

bool WaitForErrorReports(std::chrono::milliseconds timeout)
{
    TReports& r = Reports();
    std::unique_lock<std::mutex> l(r.lock);
    // The result is the predicate's: true once the count is zero, false when the timeout ran out
    // first.
    return r.changed.wait_for(l, timeout, [&] { return r.running == 0; });
}

void StopErrorReports(std::chrono::milliseconds grace)
{
    TReports& r = Reports();
    std::unique_lock<std::mutex> l(r.lock);
    // Threads keep the token they started with; later reports get a fresh one.
    r.cancel->store(true);
    r.cancel = std::make_shared<std::atomic<bool>>(false);
    r.changed.notify_all();
    // Returns after the grace period whether or not every thread has finished.
    r.changed.wait_for(l, grace, [&] { return r.running == 0; });
}
