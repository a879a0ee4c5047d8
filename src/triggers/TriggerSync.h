#pragma once

// The synchronisation trigger ("Synchronization"): one cycle against a data server named in
// the app definition. It uploads the captured pictures, then either exchanges the whole local
// database file, or uploads the listed export tables, downloads the listed import tables and
// asks for the server's status (which may rename the device or bring a client upgrade).
// In the foreground the cycle runs as a background task and the run waits for it; in a
// background run it runs on the calling thread. Any failed step ends the cycle at once.

#include "triggers/TriggerKind.h"

#include <QByteArray>
#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <nlohmann/json.hpp>
#include <vector>

class TPelTable;
class TSendThread;

struct TSyncTable {
    QString TableName;
    bool Sync = false;
    bool Delete = false;
    bool Convert = false;  // read, no effect here
};

// One cycle's address and its stop flag: raised when the app is left, the cycle ends before
// its next step, and the request under way ends at once.
struct TSyncCycle {
    QString address;
    const std::atomic<bool>* cancel = nullptr;

    // Throws when the flag is raised.
    void CheckGoingOn() const;
};

class TTriggerSync : public TPlainTrigger {
    Q_OBJECT
public:
    explicit TTriggerSync(QObject* parent = nullptr) : TPlainTrigger(parent) {}

    std::vector<std::unique_ptr<TSyncTable>> FTables;
    bool FSyncImages = false;
    bool FSyncDb = false;
    QString FSyncScript;
    QString FSyncParams;
    QString FServer;
    bool FIgnoreError = false;
    bool FStopOnError = true;
    QString FGoToError;

    void Init(const QStringList& properties);

    // Background: the cycle on the calling thread (its errors propagate), faNext. Foreground:
    // the cycle as a task behind the progress panel, faWait; SyncDone continues the run.
    TFlowAction Activate(bool background) override;
    void GetDebuginfo(QStringList& sl) override;

    // The whole cycle on the calling thread; throws the first failure, and stops (throwing)
    // at its next step once cancel is raised.
    void SyncBody(const std::atomic<bool>* cancel = nullptr);
    // Foreground completion on the main thread.
    void SyncDone(TSendThread* task);

    // The address every request of the cycle goes to.
    QString ServerAddress() const;
    TSyncTable* FindSyncTable(const QString& name) const;
    // The local table's rows as text: the definition's fields in order, joined by its
    // delimiter, one line per row; with the rows each line came from.
    struct TTableData {
        QString text;
        int count = 0;
        QString rowId;                      // the name that reads the rows' rowids
        std::vector<qint64> rowIds;         // per line
        std::vector<qsizetype> lineStarts;  // per line, then the end of the text
    };
    TTableData GetTableData(const TPelTable& table, const QString& localName) const;
    QString GetCustomFileName(const TPelTable& table, const QString& localName) const;

private:
    // The cycle's steps; each throws on failure.
    void SendImages(const TSyncCycle& cycle);
    void UploadTables(const TSyncCycle& cycle);
    void DownloadTables(const TSyncCycle& cycle);
    void PostStatus(const TSyncCycle& cycle);
    void UploadTable(const TSyncCycle& cycle, const TPelTable& table, const QString& localName);
    // Deletes, in one transaction, the sent rows that still give the line that was sent, and
    // drops the table when that leaves it empty. Due work: kept when the file is busy, and done
    // first by the next cycle.
    void RemoveSentRows(const TPelTable& table, const QString& localName, const TTableData& sent) const;
    void SendImageJson(const TSyncCycle& cycle, const QString& file);
    void CheckImage(const TSyncCycle& cycle, const QString& file);
    void SendImageBinary(const TSyncCycle& cycle, const QString& file);
    void ExchangeDatabase(const TSyncCycle& cycle);
    void SyncDbFile(const TSyncCycle& cycle, const QString& dbFile);
    void GetClient(const TSyncCycle& cycle);

    // The fields every request starts with and those the binary requests carry as headers.
    nlohmann::ordered_json Request(const QString& cmd, const QStringList& fields) const;
    nlohmann::ordered_json PostJson(const TSyncCycle& cycle, const nlohmann::ordered_json& request) const;
    QString ServerMessage() const;
    QString ExpandedParams() const;
};

// Writes the verified client program as "Pelmora.exe" in folder, keeping the present one as
// "Pelmora_old.exe": the new file is written completely before it replaces the old in one
// step. Throws with a clear text when the program's signature does not hold (nothing is
// written then) or the file cannot be written.
void InstallClientUpgrade(const QByteArray& signedProgram, const QString& folder);

// A request member's text, and the error that ends the cycle.
inline std::string SyncText(const QString& s)
{
    return s.toStdString();
}
[[noreturn]] inline void SyncFail(const QString& message)
{
    throw std::runtime_error(message.toStdString());
}

void RegisterTriggerSync();
