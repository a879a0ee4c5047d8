#pragma once

// Version checks: the client's own version published on the client page, the daily
// automatic check of the client and the app, and the answer to the manual app check.

#include <QDateTime>
#include <QString>
#include <QThread>
#include <atomic>
#include <functional>

// The client page (build setting PELMORA_CLIENT_VERSION_PAGE unless replaced) and the
// download address shown when it lists a newer client (PELMORA_CLIENT_DOWNLOAD_URL).
QString ClientVersionPageUrl();
void SetClientVersionPageUrl(const QString& url);
QString ClientDownloadUrl();

// The version the page publishes after "Pelmora Client (" up to the next ")"; empty when the
// page has no such marker.
QString PublishedClientVersion(const QString& page);

class TCheckNewVersionThread;
// Called on the worker thread with the fetched page in FUrlData; sets the flag for a newer client.
using TOnCheckNewVersionEvent = std::function<void(TCheckNewVersionThread* sender, bool& newVersion)>;
// Called on the main thread once the check ended.
using TOnCheckFinishedEvent = std::function<void(TCheckNewVersionThread* sender)>;

// Fetches a page on its own thread and lets FOnCheck judge it. Failures stay in FMsg: the
// check never reports to the user by itself. The page is only read, never run or stored.
class TCheckNewVersionThread : public QThread {
    Q_OBJECT
public:
    TCheckNewVersionThread(QString url, TOnCheckNewVersionEvent onCheck, TOnCheckFinishedEvent onFinished);

    const QString FUrl;
    QString FUrlData;
    bool FNewVersion = false;
    QString FMsg;

    // Starts a thread that frees itself after FOnFinished ran.
    static void Start(const QString& url, TOnCheckNewVersionEvent onCheck, TOnCheckFinishedEvent onFinished);

protected:
    void run() override;

private:
    TOnCheckNewVersionEvent FOnCheck;
    TOnCheckFinishedEvent FOnFinished;
};

// The automatic checks: at most once per calendar day, at the first tick after the app's
// "CheckHour". The clock is replaceable so that a test can step through the days.
class TVersionChecks {
public:
    using TClock = std::function<QDateTime()>;

    TVersionChecks();
    void SetClock(TClock clock);

    // True when the check is due now; it then counts as done for today.
    bool Due(int checkHour);
    // The timer's work: when due, the client check ("AutoCheckClient") and the app check
    // ("AutoCheckApp") are started. True when they were due.
    bool Tick();
    QDateTime LastVersionCheck() const { return FLastVersionCheck; }

    // The two handlers given to the client check.
    static void OnCheckClientVersion(TCheckNewVersionThread* sender, bool& newVersion);
    static void OnClientVersionChecked(TCheckNewVersionThread* sender);

private:
    TClock FClock;
    QDateTime FLastVersionCheck;  // invalid: never checked in this run
};

// The end of the manual app check, given the version the app server reported (or
// "Error: " and a message): the question that fits, and reload on Yes. True when reload ran.
bool AnswerAppVersionCheck(const QString& serverVersion, const std::function<void()>& reload);

// The manual app check: the app's version on the app server ("checkver") asked on a worker
// thread under "Check for new version...", then the answer above. notReloaded (when set) runs
// after an answer that left the app as it is: declined, failed or not asked.
void StartAppVersionCheck(std::function<void()> reload, std::function<void()> notReloaded = {});
