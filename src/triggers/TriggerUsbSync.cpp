#include "triggers/TriggerUsbSync.h"

#include "engine/ErrorLog.h"
#include "engine/PelTable.h"
#include "engine/PelmoraClassesGlobals.h"
#include "engine/PelmoraDatabase.h"
#include "library/AppServer.h"
#include "library/PelmoraUtilsPaths.h"
#include "engine/PelmoraUtilsTables.h"
#include "engine/StatementServices.h"
#include "engine/SyncThread.h"

#include <QDate>
#include <QFile>

namespace {

// The largest answer of the counterpart: it rewrites the file with a few characters at most.
constexpr int UsbAnswerMaxLength = 9;

void ReplaceSystemRow(TPelmoraQuery& q, const QString& key, const QString& data, const QString& rectype)
{
    ExecuteSQL(QStringLiteral("DELETE FROM PelMoraSystemTable WHERE rectype = '") + rectype + QLatin1Char('\''));
    q.SetSQL(QStringLiteral("INSERT INTO PelMoraSystemTable VALUES (:keyfield, :datafield, :rectype)"));
    q.SetParam(QStringLiteral("keyfield"), key);
    q.SetParam(QStringLiteral("datafield"), data);
    q.SetParam(QStringLiteral("rectype"), rectype);
    q.ExecSQL();
}

}  // namespace

QString UsbConfigFile()
{
    return GetAppDataPath() + QStringLiteral("usb.cfg");
}

QByteArray UsbConfigText()
{
    // A Windows text file: the counterpart runs there, whatever the device is.
    const QStringList lines{QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")), Pelmora::ClientId.get(),
                            Pelmora::ClientName.get(), QStringLiteral("Win"), QString::fromLatin1(Pelmora::ClientVersion)};
    QByteArray text;
    for (const QString& line : lines) text += line.toUtf8() + "\r\n";
    return text;
}

TTriggerUsbSync::TTriggerUsbSync(QObject* parent) : TPlainTrigger(parent)
{
    FTimer.setInterval(1000);
    connect(&FTimer, &QTimer::timeout, this, &TTriggerUsbSync::OnTimer);
}

TTriggerUsbSync::~TTriggerUsbSync()
{
    ReopenDatabase();
}

QString TTriggerUsbSync::ExchangeableTables()
{
    auto q = GetQuery();
    q->SetSQL(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table'"));
    q->Open();
    QStringList names;
    for (; !q->Eof(); q->Next()) names << q->Value(0).toString();
    q->Close();

    QString list;
    for (const QString& name : names) {
        if (!TableExists(name)) continue;
        q->SetSQL(QStringLiteral("SELECT * FROM ") + QuoteIdent(name) + QStringLiteral(" LIMIT 1"));
        q->Open();
        const bool marked = !q->Eof() && q->FieldCount() > 2 && q->FieldName(0) == QLatin1String("ItemNom");
        const QString marker = marked ? q->FieldName(1) : QString();
        q->Close();
        if (!marked || !AppPanel) continue;
        const TPelTable* table = AppPanel->FindTableByTableName(marker);
        if (!table) continue;
        // A name taken from an action stands for this table only while the action names it.
        if (table->UseAction && SqlNameBare(GetTableSqlName(*table, AppPanel)).compare(name, Qt::CaseInsensitive) != 0)
            continue;
        list += table->name + QLatin1Char('=') + name + QLatin1Char('\n');
    }
    return list;
}

QString TTriggerUsbSync::VariablesText() const
{
    QString text;
    if (!AppPanel) return text;
    for (const TVariable& v : AppPanel->FVariables.items()) text += v.name + QLatin1Char('=') + v.value + QStringLiteral("\r\n");
    return text;
}

void TTriggerUsbSync::HandOver()
{
    // What is written for the counterpart must not go back with a transaction the app left open.
    EndLeftTransaction();
    // Every thread's connection, the synchronisation's included, so none keeps the file the
    // counterpart replaces; no cycle starts until the file is back. The rows for the
    // counterpart are written in the close's one turn of the file, together or not at all.
    FFileClosed = std::make_unique<TLocalFileClosed>(false, [this] {
        const QString tables = ExchangeableTables();
        auto q = GetQuery();
        InTransaction(*q->Connection(), [&] {
            ReplaceSystemRow(*q, QStringLiteral("Tables"), tables, QStringLiteral("T"));
            ReplaceSystemRow(*q, QStringLiteral("Variables"), VariablesText(), QStringLiteral("V"));
        });
    });  // the query went before its connection

    QFile cfg(UsbConfigFile());
    if (!cfg.open(QIODevice::WriteOnly | QIODevice::Truncate) || cfg.write(UsbConfigText()) < 0 || !cfg.flush()) {
        // No counterpart can answer: the app keeps its database.
        const QString error = "Can not write " + cfg.fileName() + ": " + cfg.errorString();
        cfg.close();
        ReopenDatabase();
        throw std::runtime_error(error.toStdString());
    }
    cfg.close();
    FReadErrorLogged = false;
    FTimer.start();
}

TFlowAction TTriggerUsbSync::Activate(bool)
{
    // The database and the timer belong to the main thread.
    const QPointer<TTriggerUsbSync> self(this);
    RunOnMainThreadAndWait([self] {
        if (self) self->HandOver();
    });
    return faStop;
}

bool TTriggerUsbSync::ReopenDatabase()
{
    if (!FFileClosed) return true;
    // The synchronisation may start again whether or not the file opens now.
    const std::unique_ptr<TLocalFileClosed> closed = std::move(FFileClosed);
    try {
        closed->Reopen();
        return true;
    } catch (const std::exception& e) {
        LogError(QStringLiteral("Error in USB sync"), QString::fromUtf8(e.what()));
        return false;
    }
}

void TTriggerUsbSync::OnTimer()
{
    if (!AppPanel || AppPanel->IsUnloaded()) {
        FTimer.stop();
        return;
    }
    // A run that another trigger started meanwhile ends first.
    if (AppPanel->FRunning) return;
    QFile cfg(UsbConfigFile());
    if (!cfg.exists()) return;
    if (!cfg.open(QIODevice::ReadOnly)) {
        // Polled every second: one entry in the log is enough.
        if (!FReadErrorLogged)
            LogError(QStringLiteral("Error in USB sync"), QStringLiteral("Can not read ") + cfg.fileName() + QStringLiteral(": ") +
                                                              cfg.errorString());
        FReadErrorLogged = true;
        return;
    }
    FReadErrorLogged = false;
    const QString text = QString::fromUtf8(cfg.readAll());
    cfg.close();
    if (text.size() > UsbAnswerMaxLength) return;

    FTimer.stop();
    // The run goes on with the database it needs.
    if (!ReopenDatabase()) return;
    AppPanel->GotoNextAction();
    AppPanel->Run();
}

void TTriggerUsbSync::Deactivate()
{
    const QPointer<TTriggerUsbSync> self(this);
    RunOnMainThreadAndWait([self] {
        if (!self) return;
        self->FTimer.stop();
        DeleteUsbConfig();
        self->ReopenDatabase();
    });
}

void RegisterTriggerUsbSync()
{
    RegisterTriggerKind<TTriggerUsbSync>(QStringLiteral("UsbSync"));
}
