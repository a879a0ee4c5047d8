#pragma once

// Requests to the app's data server (the JSON server) and its integration server: the
// server settings taken from the app definition, the background and synchronous transport,
// and the request log "cds.log" with its timing lines. Window-free: the main window
// forwards its InitCDS, CDSRequest, CDSRequest2 and CDSRequest2Now here.

#include "engine/PelmoraClassesTypes.h"
#include "engine/SendThread.h"
#include "library/PelmoraUtilsHttp.h"

#include <QDateTime>
#include <QIODevice>
#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>
#include <nlohmann/json.hpp>

namespace Pelmora {
// Settings key "Log": request texts are appended to "cds.log".
inline std::atomic<bool> LogEnabled{false};
}  // namespace Pelmora

// Texts replaced in label tags: the lines of the app's "replacements" section.
QStringList ReplacementsList();
void SetReplacementsList(const QStringList& lines);

// The path the background form posts to: CdsApiServer + "/AndroidService.svc/json" or
// IntegrationServer. Throws std::runtime_error "Missing JSON server." or "Missing
// integration server." when the chosen address is empty.
QString CdsRequestUrl(bool useJSONServer, bool background);

class TCdsRequests {
public:
    // Takes the server settings from the main app's definition lines. The server values and
    // credentials of an earlier app are cleared first, so no app ever sends another's.
    static void InitCDS(const QStringList& pel);

    // The integration request body: {"Object": the inner object's text}.
    static QString IntegrationRequestText(const QString& type, const QString& actionName,
                                          const QString& functionName, const QString& databaseId,
                                          const QString& searchPhrase, const QString& searchColumnID,
                                          const QString& searchType, const QList<std::shared_ptr<TCDSLine>>* lines,
                                          bool saveUpdateRow, const QString& saveUpdateRowString, bool searchScript,
                                          const QString& searchScriptString);

    // Builds an integration request and sends it in the background with progress shown and
    // request id 0. A refused request is shown as "Error at CDS request." and false returned;
    // onCompleted is then never called and a run waiting for it is ended. Main thread only: on
    // another thread nothing is sent, the refusal is logged and false returned.
    static bool CDSRequest(const QString& caption, const QString& type, const QString& actionName,
                           const QString& functionName, const QString& databaseId, const QString& searchPhrase,
                           const QString& searchColumnID, const QString& searchType,
                           const QList<std::shared_ptr<TCDSLine>>* lines, bool saveUpdateRow,
                           const QString& saveUpdateRowString, bool searchScript, const QString& searchScriptString,
                           bool useJSONServer, TRequestFinishedEvent onCompleted);

    // Sends a prepared request in the background; the reply is the thread's FAnswer when the
    // handler runs, a failure its FError. With a sink the reply is written there as it
    // arrives instead (FAnswer stays empty). Refusal as with CDSRequest.
    static bool CDSRequest2(const QString& caption, const QString& logText, bool useJSONServer,
                            const nlohmann::ordered_json& request, TRequestFinishedEvent onCompleted, int requestId,
                            bool showProgress, int timeout, std::shared_ptr<QIODevice> sink = {});

    // Sends synchronously on the calling thread (any thread) and returns the reply text, or
    // writes it into sink as it arrives (the text returned is then empty).
    // Throws the refusal or the last transport failure (EHttpError).
    static QString CDSRequest2Now(bool useJSONServer, const nlohmann::ordered_json& request, int timeout,
                                  QIODevice* sink = nullptr);

    // The integration request of CDSRequest (its body from IntegrationRequestText) sent
    // synchronously on the calling thread to the same address; the reply text. For background
    // runs, which cannot wait for a task. Throws as CDSRequest2Now.
    static QString CDSRequestNow(bool useJSONServer, const QString& body);

    // The worker step of the background forms: posts body to url and leaves the reply in
    // the thread's FAnswer, or in sink.
    static void CDSRequestTask(TSendThread* thread, const QString& url, const QString& body, TRequestEffect effect,
                               int timeout, QIODevice* sink = nullptr);

    // "cds.log" in the data folder.
    static QString LogFileName();
    // Appends the text (secrets masked) as one line; throws std::runtime_error on failure.
    static void WriteToLog(const QString& text);
    // WriteToLog when LogEnabled.
    static void Log(const QString& text);

    // Timing lines, only while CdsTimingLog is on.
    static void StoreStartTime();
    static void LogEndCdsRequest(const QString& name, const nlohmann::ordered_json& reply);
    static void LogEndDbRequest(const QString& name);

private:
    static void Refused(const QString& message);
};
