#pragma once

// The USB-sync trigger ("UsbSync"): hands the local database to a counterpart program on the
// computer the device is plugged into. It records the exchangeable tables and the app's
// variables in the system table, closes the database, writes "usb.cfg" and polls that file
// every second; the counterpart answers by shortening it, and the run goes on after the
// trigger-control action with the database open again.

#include "triggers/TriggerKind.h"

#include <QTimer>
#include <memory>

class TLocalFileClosed;

class TTriggerUsbSync : public TPlainTrigger {
    Q_OBJECT
public:
    explicit TTriggerUsbSync(QObject* parent = nullptr);
    ~TTriggerUsbSync() override;

    QTimer FTimer;

    void Init(const QStringList&) {}

    TFlowAction Activate(bool background) override;
    void Deactivate() override;
    void GetDebuginfo(QStringList&) override {}

    void OnTimer();

    // The 'T' and 'V' rows' texts: "definition=local table" lines ending in LF, and the
    // app's variables as "name=value" lines ending in CR LF.
    QString ExchangeableTables();
    QString VariablesText() const;

private:
    void HandOver();
    // Opens the database that HandOver closed; true when it is open (or was never closed).
    bool ReopenDatabase();

    // The database closed for the counterpart, and the synchronisation stopped with it.
    std::unique_ptr<TLocalFileClosed> FFileClosed;
    bool FReadErrorLogged = false;
};

// "usb.cfg" in the data folder.
QString UsbConfigFile();
// The five lines the counterpart reads: date, device id, device name, "Win", client version.
QByteArray UsbConfigText();

void RegisterTriggerUsbSync();
