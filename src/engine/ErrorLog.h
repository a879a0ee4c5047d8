#pragma once

// The one place every recorded error goes through: the last error line, "errors.log" in the
// data folder, the local errors table and, outside local test mode, a report to the app
// server sent from a short-lived thread.

#include <QString>
#include <atomic>
#include <chrono>
#include <nlohmann/json.hpp>

// Logs the error: LastError := "yyyy-mm-dd hh:nn:ss: message - details" (local time), the
// same line appended to "errors.log", a row in PelmoraErrorsTable (on the background
// connection when background) and, unless in local test mode, a "report_error" post in
// the background. Each of these is tried on its own; a failing one does not stop the
// others and nothing is thrown. Secrets in message and details are masked first.
// Safe on any thread.
void LogError(const QString& message, const QString& details, bool background = false) noexcept;

// Appends one line to "errors.log" in the data folder; throws std::runtime_error on failure.
void AppendErrorLog(const QString& text);
void ClearLastError();
QString GetLastErrorText();

// The text with the data server's password and the access code hidden: the values of the
// JSON members "pass", "key" and "CDS_password" (also inside JSON held as an escaped string),
// and any occurrence of the current password or access code of four or more characters.
QString MaskSecrets(const QString& text);
// A copy of the JSON with those members' values hidden and every other string masked as text.
nlohmann::ordered_json MaskSecrets(const nlohmann::ordered_json& json);

// The report that LogError sends; runs on its own thread and frees itself when done.
class TSendErrorThread {
public:
    nlohmann::ordered_json request;

    // Fills the fixed members: "cmd" "report_error", "appid", "devicename", "client",
    // "ver", "srv", "key", "app", "appver", "build".
    void Init();
    // Hands the report to its own thread; the object is owned by that thread from here on.
    static void Start(TSendErrorThread* thread);

private:
    void Execute(const QString& url, const std::atomic<bool>& cancel);
};

// The address reports go to: the build setting PELMORA_ERROR_REPORT_URL unless replaced.
QString ErrorReportUrl();
void SetErrorReportUrl(const QString& url);
// The pause between two report tries (10 s); tests shorten it.
void SetErrorReportRetryDelay(std::chrono::milliseconds delay);
std::chrono::milliseconds ErrorReportRetryDelay();

// Reports still being sent.
int PendingErrorReports();
// Waits until no report is being sent; false when the time ran out first.
bool WaitForErrorReports(std::chrono::milliseconds timeout);
// Ends every report at once (a post under way is cancelled) and waits at most `grace` for
// the threads to finish. Also runs by itself when the program exits.
void StopErrorReports(std::chrono::milliseconds grace = std::chrono::seconds(3));
