/*
 * Runs a synchronisation with the app server. Activate runs SyncBody directly in a background run,
 * or otherwise as a background task whose completion resumes the chain in SyncDone. SyncBody
 * chooses the address and may send images. It then either exchanges the whole database, or uploads
 * export-file tables, downloads import-file tables and posts a status request. Removing uploaded
 * rows can be stored as "export upload" work and replayed later by DoKeptRemoval.
 */
#include "triggers/TriggerSync.h"

#include "actions/ErrorBlock.h"
#include "engine/DueWork.h"
#include "engine/PelTable.h"
#include "engine/PelmoraDatabase.h"
#include "library/AppServer.h"
#include "library/PelmoraUtilsDefinition.h"
#include "library/PelmoraUtilsHttp.h"
#include "engine/PelmoraUtilsRefs.h"
#include "engine/PelmoraUtilsTables.h"
#include "engine/ProgressOverlay.h"
#include "engine/SendThread.h"
#include "engine/StatementServices.h"
#include "engine/SyncSendRequest.h"

#include <stdexcept>

using nlohmann::ordered_json;

// Tables come as groups of four ';'-separated items: name, then the sync, delete and convert
// flags. A flag is true only when it is exactly "1", and an incomplete trailing group is dropped.
void TTriggerSync::Init(const QStringList& properties)
{
    FSyncImages = GetPropBool(QStringLiteral("$0157"), properties, false);
    FSyncDb = GetPropBool(QStringLiteral("$0262"), properties, false);
    FSyncScript = GetPropStr(QStringLiteral("$0260"), properties);
    FSyncParams = GetPropStr(QStringLiteral("$0261"), properties);
    FServer = GetPropStr(QStringLiteral("$0156"), properties);
    FIgnoreError = GetPropBool(QStringLiteral("$0217"), properties, false);
    // Stop-on-error defaults to true, unlike the other flags.
    FStopOnError = GetPropBool(QStringLiteral("$0253"), properties, true);
    FGoToError = GetPropStr(QStringLiteral("$0078"), properties);
    const QString tables = GetPropStr(QStringLiteral("$0002"), properties);
    if (tables.isEmpty()) return;
    const QStringList items = tables.split(QLatin1Char(';'));
    for (qsizetype i = 0; i + 3 < items.size(); i += 4) {
        auto t = std::make_unique<TSyncTable>();
        t->TableName = items.at(i);
        t->Sync = items.at(i + 1) == u"1";
        t->Delete = items.at(i + 2) == u"1";
        t->Convert = items.at(i + 3) == u"1";
        FTables.push_back(std::move(t));
    }
}

TFlowAction TTriggerSync::Activate(bool background)
{
    // In a background run the body runs on the calling thread, and the chain then moves to the
    // next action.
    if (background) {
        // Leaving the app stops the background run with SyncAbort.
        SyncBody(&Pelmora::SyncAbort);
        return faNext;
    }
    // Leaving the app cancels the task and waits for it before the trigger is freed.
    const QPointer<TTriggerSync> self(this);
    // The body watches the task's own cancel flag. The completion callback reaches the trigger
    // through a QPointer, so a trigger freed meanwhile is not touched.
    TBackgroundTasks::ExecuteTask(
        QStringLiteral("Synchronizing..."), [this](TSendThread* task) { SyncBody(&task->FCancel); },
        [self](TSendThread* task, int) {
            if (self) self->SyncDone(task);
        },
        0, true);
    // faWait keeps the chain paused until SyncDone moves it on.
    return faWait;
}

void TTriggerSync::GetDebuginfo(QStringList& sl)
{
    sl << QStringLiteral("  Server: ") + FServer;
    sl << QStringLiteral("  Sync images: ") + (FSyncImages ? QStringLiteral("-1") : QStringLiteral("0"));
    sl << QStringLiteral("  Sync: ");
    for (const auto& t : FTables)
        if (t->Sync) sl << QStringLiteral("  ") + t->TableName;
}

void TTriggerSync::SyncDone(TSendThread* task)
{
    // The cycle's progress ends with it, also when its error is not shown.
    ProgressOverlay::free();
    // Nothing resumes when the panel is gone.
    TAppPanel* panel = AppPanel;
    if (!panel) return;
    if (!task->FError.isEmpty()) {
        // A non-empty error is passed to ResumeAfterError, which decides between ignoring it,
        // stopping and jumping to FGoToError. The error text serves as both message and detail.
        ResumeAfterError(*panel, QStringLiteral("Error in trigger ") + FName, task->FError, task->FError, FIgnoreError,
                         FStopOnError, FGoToError);
        return;
    }
    panel->GotoNextAction();
    panel->Run();
}

QString TTriggerSync::ServerAddress() const
{
    // Any other server name, including empty, uses the net server address.
    if (FServer == u"Json server") return Pelmora::CdsApiServer;
    if (FServer == u"Integration server") return Pelmora::IntegrationServer;
    return Pelmora::NetServer;
}

TSyncTable* TTriggerSync::FindSyncTable(const QString& name) const
{
    // Returns the first entry with that name, or null; on duplicates definition order decides.
    for (const auto& t : FTables)
        if (t->TableName == name) return t.get();
    return nullptr;
}

QString TTriggerSync::ServerMessage() const
{
    TAppPanel* panel = AppPanel;
    // Read at each request, so a message set during the cycle goes out with later requests.
    return panel ? panel->FServerMessage.get() : QString();
}

QString TTriggerSync::ExpandedParams() const
{
    TAppPanel* panel = AppPanel;
    if (!panel) SyncFail(QStringLiteral("The app was closed."));
    return ExpandFieldRefs(FSyncParams, nullptr, panel, TPelFieldList{});
}

ordered_json TTriggerSync::Request(const QString& cmd, const QStringList& fields) const
{
    return BuildRequest(cmd, fields);
}

ordered_json TTriggerSync::PostJson(const TSyncCycle& cycle, const ordered_json& request) const
{
    // Checks for cancellation before each post. A non-empty "error" member in the reply becomes a
    // sync failure.
    cycle.CheckGoingOn();
    const ordered_json reply = HttpPostJson(cycle.address, QByteArray::fromStdString(request.dump()), cycle.cancel);
    const QString error = JsonMemberText(reply, "error");
    if (!error.isEmpty()) SyncFail(error);
    return reply;
}

void TSyncCycle::CheckGoingOn() const
{
    // A null cancel pointer means the cycle cannot be cancelled.
    if (cancel && cancel->load()) SyncFail(QStringLiteral("The app was closed."));
}

void TTriggerSync::SyncBody(const std::atomic<bool>* cancel)
{
    const TSyncCycle cycle{ServerAddress(), cancel};
    if (cycle.address.isEmpty()) SyncFail(QStringLiteral("No server address for the synchronization."));
    if (FSyncImages) SendImages(cycle);
    // A database exchange replaces the upload, download and status steps for this cycle.
    if (FSyncDb) {
        ExchangeDatabase(cycle);
        return;
    }
    UploadTables(cycle);
    DownloadTables(cycle);
    PostStatus(cycle);
}

// ---- Tables ------------------------------------------------------------------------------

void TTriggerSync::UploadTables(const TSyncCycle& cycle)
{
    TAppPanel* panel = AppPanel;
    if (!panel) SyncFail(QStringLiteral("The app was closed."));
    // An upload confirmed while the file was busy is finished before the tables are read.
    DoKeptWork();
    // The table names are collected first, and the listing query is released before any table is
    // queried.
    QStringList names;
    {
        auto q = GetQuery();
        q->SetSQL(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table'"));
        q->Open();
        for (; !q->Eof(); q->Next()) names << q->Value(0).toString();
    }
    for (const QString& name : names) {
        if (!TableExists(name)) continue;
        const TPelTable* table = nullptr;
        {
            auto q = GetQuery();
            q->SetSQL(QStringLiteral("SELECT * FROM ") + QuoteIdent(name, QLatin1Char('`')) + QStringLiteral(" LIMIT 1"));
            q->Open();
            // Only a non-empty table with more than two columns whose first column is "ItemNom"
            // qualifies. Its second column's name identifies the table definition.
            if (q->Eof() || q->FieldCount() <= 2 || q->FieldName(0) != u"ItemNom") continue;
            table = panel->FindTableByTableName(q->FieldName(1));
        }
        // Only export-file tables listed with Sync set are uploaded; a table without a definition
        // is skipped.
        if (!table || table->TableType != ttExportFile) continue;
        const TSyncTable* entry = FindSyncTable(table->name);
        if (entry && entry->Sync) UploadTable(cycle, *table, name);
    }
}

namespace {

// The local names of the definition's fields, in order.
QStringList FieldNames(const TPelTable& table)
{
    QStringList names;
    for (const auto& f : table.Fields) names << f->LocalName;
    return names;
}

// Each field's column in the result, by its local name (the first column, the rowid, is none);
// a field without one stays empty.
std::vector<int> FieldColumns(const QStringList& fields, const TPelmoraQuery& q)
{
    std::vector<int> columns;
    for (const QString& name : fields) {
        const int column = q.FieldIndex(name);
        columns.push_back(column > 0 ? column : -1);
    }
    return columns;
}

// The current row's line: its fields' values joined by the delimiter.
void AppendLine(QString& text, QChar delimiter, const TPelmoraQuery& q, const std::vector<int>& columns)
{
    for (size_t i = 0; i < columns.size(); ++i) {
        if (i > 0) text += delimiter;
        // A field without a column still gets its delimiter, so positions stay aligned. With
        // delimiter ';', fields a, b, c and b missing give "1;;3\n".
        if (columns[i] >= 0) text += SqlValueText(q.Value(columns[i]));
    }
    text += QLatin1Char('\n');
}

// The uploaded table as the removal of what the server confirmed needs it: the local table, and
// the fields and the delimiter that make a row's line.
struct TSentTable {
    QString localName;
    QStringList fields;
    QChar delimiter;
};

// Kind name under which unfinished removals are stored and for which DoKeptRemoval is registered.
constexpr const char* KeptKind = "export upload";

// Deletes, in one transaction, the sent rows that still give the line that was sent, and drops
// the table when that leaves it empty.
void RemoveSentLines(const TSentTable& lines, const TTriggerSync::TTableData& sent)
{
    const QString ident = QuoteIdent(lines.localName, QLatin1Char('`'));
    // Under dbLock from the first read to the commit: no statement of the app runs in between.
    WithLockedTransaction([&] {
        auto read = GetQuery();
        auto del = GetQuery();
        // Each sent row is re-read by its rowid and rebuilt with the same fields and delimiter, so
        // it can be compared with the text the server received.
        read->SetSQL(QStringLiteral("SELECT ") + sent.rowId + QStringLiteral(", * FROM ") + ident +
                     QStringLiteral(" WHERE ") + sent.rowId + QStringLiteral(" = :id"));
        del->SetSQL(QStringLiteral("DELETE FROM ") + ident + QStringLiteral(" WHERE ") + sent.rowId +
                    QStringLiteral(" = :id"));
        QString line;
        // lineStarts has one entry more than rowIds, and line i spans lineStarts[i] to
        // lineStarts[i+1].
        for (size_t i = 0; i < sent.rowIds.size(); ++i) {
            read->SetParam(QStringLiteral("id"), sent.rowIds[i]);
            read->Open();
            line.clear();
            if (!read->Eof()) AppendLine(line, lines.delimiter, *read, FieldColumns(lines.fields, *read));
            read->Close();
            // A row changed since it was read (or gone) is not the one the server has.
            if (line != QStringView(sent.text).mid(sent.lineStarts[i], sent.lineStarts[i + 1] - sent.lineStarts[i]))
                continue;
            del->SetParam(QStringLiteral("id"), sent.rowIds[i]);
            del->ExecSQL();
        }
        // After the deletions, an empty table is dropped within the same transaction.
        read->SetSQL(QStringLiteral("SELECT EXISTS (SELECT 1 FROM ") + ident + QLatin1Char(')'));
        read->Open();
        const bool rowsLeft = read->Value(0).toLongLong() != 0;
        read->Close();
        if (!rowsLeft) {
            del->SetSQL(QStringLiteral("DROP TABLE ") + ident);
            del->ExecSQL();
        }
    });
}

// Records the removal as JSON so DoKeptRemoval can rebuild the same inputs. Each row becomes a
// pair of rowid and line text, next to the table, rowid name, fields and delimiter.
ordered_json KeptRemoval(const TSentTable& lines, const TTriggerSync::TTableData& sent)
{
    ordered_json rows = ordered_json::array();
    for (size_t i = 0; i < sent.rowIds.size(); ++i) {
        const qsizetype start = sent.lineStarts[i];
        rows.push_back({sent.rowIds[i], SyncText(sent.text.mid(start, sent.lineStarts[i + 1] - start))});
    }
    ordered_json fields = ordered_json::array();
    for (const QString& f : lines.fields) fields.push_back(SyncText(f));
    return {{"kind", KeptKind},
            {"table", SyncText(lines.localName)},
            {"rowid", SyncText(sent.rowId)},
            {"fields", std::move(fields)},
            {"delimiter", SyncText(QString(lines.delimiter))},
            {"rows", std::move(rows)}};
}

// Rebuilds the removal inputs from stored work and runs the same removal. Line starts are
// recomputed by joining the row texts in order.
void DoKeptRemoval(const ordered_json& work)
{
    TSentTable lines;
    TTriggerSync::TTableData sent;
    const auto text = [](const ordered_json& j) { return QString::fromStdString(j.get<std::string>()); };
    lines.localName = text(work.at("table"));
    // A table dropped since has nothing left to remove.
    if (!TableExists(lines.localName)) return;
    for (const auto& f : work.at("fields")) lines.fields << text(f);
    const QString delimiter = text(work.at("delimiter"));
    // An empty stored delimiter becomes a null QChar.
    lines.delimiter = delimiter.isEmpty() ? QChar() : delimiter.at(0);
    sent.rowId = text(work.at("rowid"));
    // The stored rowid name is pasted into the statements of RemoveSentLines, so anything that
    // IsRowIdName rejects is refused.
    if (!IsRowIdName(sent.rowId))
        throw EKeptWorkShape("The rows of " + lines.localName.toStdString() + " are named by no rowid");
    for (const auto& row : work.at("rows")) {
        sent.rowIds.push_back(row.at(0).get<qint64>());
        sent.lineStarts.push_back(sent.text.size());
        sent.text += text(row.at(1));
    }
    // The final start closes the last line.
    sent.lineStarts.push_back(sent.text.size());
    RemoveSentLines(lines, sent);
}

}  // namespace

TTriggerSync::TTableData TTriggerSync::GetTableData(const TPelTable& table, const QString& localName) const
{
    TTableData data;
    // The rowid column is selected first, ahead of all the table's columns.
    data.rowId = RowIdName(localName);
    auto q = GetQuery();
    q->SetSQL(QStringLiteral("SELECT ") + data.rowId + QStringLiteral(", * FROM ") +
              QuoteIdent(localName, QLatin1Char('`')));
    q->Open();
    const std::vector<int> columns = FieldColumns(FieldNames(table), *q);
    for (; !q->Eof(); q->Next()) {
        // Each row records where its line starts and its rowid. Text "a;1\nb;2\n" gets starts 0, 4
        // and 8 after the closing push.
        data.lineStarts.push_back(data.text.size());
        data.rowIds.push_back(q->Value(0).toLongLong());
        AppendLine(data.text, table.Delimiter, *q, columns);
        ++data.count;
    }
    data.lineStarts.push_back(data.text.size());
    return data;
}

void TTriggerSync::RemoveSentRows(const TPelTable& table, const QString& localName, const TTableData& sent) const
{
    const TSentTable lines{localName, FieldNames(table), table.Delimiter};
    // The second callback describes the removal as data for DoDueWork; DoKeptRemoval replays such
    // records.
    DoDueWork([&] { RemoveSentLines(lines, sent); }, [&] { return KeptRemoval(lines, sent); });
}

QString TTriggerSync::GetCustomFileName(const TPelTable& table, const QString& localName) const
{
    QString name = table.CustomFileName;
    // With "[FileName]_x.[Extension]", an action-based table with local name "orders" and
    // extension "csv" gives "orders_x.csv". Other tables use their definition name without
    // extension.
    name.replace(QStringLiteral("[FileName]"), table.UseAction ? localName : table.TableNameNoExt);
    name.replace(QStringLiteral("[Extension]"), table.Ext);
    return name;
}

void TTriggerSync::UploadTable(const TSyncCycle& cycle, const TPelTable& table, const QString& localName)
{
    const TTableData data = GetTableData(table, localName);
    ordered_json request = Request(QStringLiteral("tbl"), {"appid", "ver", "client", "app"});
    // Action-based tables send their local name plus extension; other tables send their definition
    // name.
    request["filename"] = SyncText(table.UseAction ? localName + QLatin1Char('.') + table.Ext : table.name);
    request["customname"] = SyncText(GetCustomFileName(table, localName));
    request["msg"] = SyncText(ServerMessage());
    request["data"] = SyncText(data.text);
    request["count"] = data.count;
    // The reply is only checked for an error; rows are removed only after the post has returned.
    PostJson(cycle, request);
    // Rows saved while the request travelled were not sent: they stay for the next cycle.
    const TSyncTable* entry = FindSyncTable(table.name);
    // Removal happens only when the table's entry has Delete set.
    if (entry && entry->Delete) RemoveSentRows(table, localName, data);
}

void TTriggerSync::DownloadTables(const TSyncCycle& cycle)
{
    for (const auto& entry : FTables) {
        // The panel is checked again before each table, so one closed during earlier downloads
        // fails the cycle.
        TAppPanel* panel = AppPanel;
        if (!panel) SyncFail(QStringLiteral("The app was closed."));
        const TPelTable* table = panel->FindTableByName(entry->TableName);
        // Only import-file tables with Sync set are downloaded, in definition order.
        if (table && table->TableType == ttImportFile && entry->Sync) DownloadTable(panel, cycle.address, *table, cycle.cancel);
    }
}

// ---- Status ------------------------------------------------------------------------------

void TTriggerSync::PostStatus(const TSyncCycle& cycle)
{
    ordered_json request = Request(QStringLiteral("status"), {"appid", "ver", "client", "app"});
    request["msg"] = SyncText(ServerMessage());
    const ordered_json reply = PostJson(cycle, request);
    // An app left while the status was asked for renames nothing.
    cycle.CheckGoingOn();
    // A "devicename" member in the reply is saved as a system setting.
    if (reply.contains("devicename"))
        WriteSystemSetting(nullptr, QStringLiteral("devicename"), JsonMemberText(reply, "devicename"));
    // Status value 2 asks for the client data: status 6 includes it, status 5 does not.
    const qint32 status = StrToInt(JsonMemberText(reply, "status"));
    if (status & 2) GetClient(cycle);
}

void RegisterTriggerSync()
{
    // Registers the doer for kept "export upload" work before the trigger kind itself.
    RegisterDueWorkDoer(KeptKind, DoKeptRemoval);
    RegisterTriggerKind<TTriggerSync>(QStringLiteral("Synchronization"));
}
