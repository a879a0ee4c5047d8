// Operations answered by the data server: row counts, row deletion and column aggregates
// ("Operation", and the integration request of apps without the new interface), the export
// of a server table ("Search" of type "table") and the download of a server file ("dl").

#include "actions/ActionOperation.h"

#include "engine/ErrorLog.h"
#include "engine/PelTable.h"
#include "library/AppServer.h"
#include "library/DataServer.h"
#include "library/Base64ReplyFile.h"
#include "library/PelmoraUtilsHttp.h"
#include "library/PelmoraUtilsPaths.h"
#include "engine/PelmoraUtilsTables.h"
#include "engine/CsvExportFile.h"
#include "engine/CdsRequests.h"
#include "engine/Messages.h"

#include <QFileInfo>

using nlohmann::ordered_json;

namespace {

// A missing member or a non-array gives a shared static empty array, so callers can iterate or
// test for empty without branching. The returned reference lives only as long as the object passed
// in.
const ordered_json& ArrayMember(const ordered_json& object, const char* name)
{
    static const ordered_json empty = ordered_json::array();
    const auto it = object.find(name);
    return it != object.end() && it->is_array() ? *it : empty;
}

}  // namespace

// Runs when a foreground request completes; with no panel the reply is dropped.
void TActionOperation::FinishRequest(TSendThread* sender, const std::function<void(const QString&)>& read)
{
    TAppPanel* panel = AppPanel;
    if (!panel) return;
    try {
        if (!sender->FError.isEmpty()) throw EJsonError(sender->FError);
        read(sender->FAnswer);
    } catch (const std::exception& e) {
        const QString title = "Error in action " + FName;
        const QString text = MaskSecrets(QString::fromUtf8(e.what()));
        LogError(title, text, false);
        ReportError(title, text);
        panel->Stop();
        return;
    }
    // GotoNextAction comes before Run, so the run goes on at the following action.
    panel->GotoNextAction();
    panel->Run();
}

TFlowAction TActionOperation::RequestOperation(const TPelTable& table, const QString& type, const QString& legacyType,
                                               const QString& caption, const QString* columnId, const QString* rowId,
                                               bool background)
{
    // Tables not on the integration server use the JSON server.
    const bool useJsonServer = !table.UseIntegrationServer;
    const QPointer<TActionOperation> self(this);
    // The new interface asks for a single "Result" column. The column and row ids are sent only
    // when given.
    if (Pelmora::NewApi) {
        ordered_json request = DataServerRequest(QStringLiteral("Operation"));
        request["type"] = type.toStdString();
        request["table"] = GetTableCdsId(table, AppPanel).toStdString();
        if (columnId) request["columnId"] = columnId->toStdString();
        if (rowId) request["rowId"] = TJSONString2(*rowId);
        request["Columns"] = ordered_json::array({{{"FieldName", "Result"}}});
        // A background request waits for its reply here and reads it at once.
        if (background) {
            ReadOperationReply(TCdsRequests::CDSRequest2Now(useJsonServer, request, 0), true);
            return faNext;
        }
        const bool sent = TCdsRequests::CDSRequest2(
            caption, FName + ": " + QString::fromStdString(request.dump()), useJsonServer, request,
            [self](TSendThread* sender, int) {
                // Checked because the action may be destroyed before the reply comes.
                if (self) self->FinishRequest(sender, [&](const QString& reply) { self->ReadOperationReply(reply, false); });
            },
            0, FShowDialog, 0);
        return sent ? faWait : faStop;
    }

    // The integration request names no row; the row to delete travels as the search phrase.
    const QString cdsId = GetTableCdsId(table, AppPanel);
    // A missing column or row id becomes an empty string.
    const QString column = columnId ? *columnId : QString();
    const QString phrase = rowId ? *rowId : QString();
    if (background) {
        // Built from the same arguments the foreground call passes, but sent and answered at once.
        const QString body = TCdsRequests::IntegrationRequestText(QStringLiteral("Operation"), FName, QString(), cdsId,
                                                                  phrase, column, legacyType, nullptr, false, QString(),
                                                                  false, QString());
        ReadLegacyOperationReply(TCdsRequests::CDSRequestNow(useJsonServer, body), true);
        return faNext;
    }
    const bool sent = TCdsRequests::CDSRequest(
        caption, QStringLiteral("Operation"), FName, QString(), cdsId, phrase, column, legacyType, nullptr, false,
        QString(), false, QString(), useJsonServer, [self](TSendThread* sender, int) {
            if (self)
                self->FinishRequest(sender, [&](const QString& reply) { self->ReadLegacyOperationReply(reply, false); });
        });
    return sent ? faWait : faStop;
}

void TActionOperation::ReadOperationReply(const QString& text, bool background)
{
    const ordered_json reply = ParseJsonObject(text);
    const QString failure = GetReplyFailure(reply);
    // Any failure text throws. A reply with no rows throws as well, even when no target is set.
    if (!failure.isEmpty()) throw EJsonError(failure);
    const ordered_json& rows = ArrayMember(reply, "Rows");
    if (rows.empty()) throw EJsonError(QStringLiteral("The data server returned no result."));
    const QString result = JsonMemberText(rows[0], "Result");
    // The first row's "Result" goes to FSendResultTo; with no target it is read and dropped.
    if (!FSendResultTo.isEmpty()) WriteValue(FSendResultTo, result, background);
}

void TActionOperation::ReadLegacyOperationReply(const QString& text, bool background)
{
    const ordered_json reply = ParseJsonObject(text);
    // The legacy reply carries its real answer as JSON text in "Object", so it is parsed a second
    // time.
    const ordered_json inner = ParseJsonObject(JsonMemberText(reply, "Object"));
    const auto failed = inner.find("Error");
    // Only a boolean true counts as an error; a string "true" does not.
    if (failed != inner.end() && failed->is_boolean() && failed->get<bool>())
        throw EJsonError(JsonMemberText(inner, "Message"));
    const ordered_json& lines = ArrayMember(inner, "Lines");
    // Only exactly one line gives a result; none or several end quietly, with nothing written.
    if (lines.size() != 1) return;
    const ordered_json& columns = ArrayMember(lines[0], "columns");
    if (columns.empty() || FSendResultTo.isEmpty()) return;
    WriteValue(FSendResultTo, JsonMemberText(columns[0], "DataValue"), background);
}

TFlowAction TActionOperation::ExportServerTable(const TPelTable& table, const QString& file, bool background)
{
    // The old interface throws before anything is requested or written.
    if (!Pelmora::NewApi) throw EJsonError(QStringLiteral("Export not supported on old API"));
    ordered_json request = DataServerRequest(QStringLiteral("Search"));
    request["type"] = "table";
    request["table"] = GetTableCdsId(table, AppPanel).toStdString();
    ordered_json columns = ordered_json::array();
    // The columns are asked for by CdsId in the table's field order, and each row is read back by
    // the same ids.
    for (const auto& f : table.Fields) columns.push_back({{"FieldName", f->CdsId.toStdString()}});
    request["Columns"] = std::move(columns);
    const bool useJsonServer = !table.UseIntegrationServer;
    if (background) {
        WriteServerExport(table, file, TCdsRequests::CDSRequest2Now(useJsonServer, request, 0));
        FResult = file;
        SendResult(true);
        return faNext;
    }
    const QPointer<TActionOperation> self(this);
    // The table's name is captured rather than the reference, since the table is looked up again
    // when the reply comes, and a missing one throws.
    const QString tableName = FTableName;
    const bool sent = TCdsRequests::CDSRequest2(
        QStringLiteral("Fetching records..."), FName + ": " + QString::fromStdString(request.dump()), useJsonServer,
        request,
        [self, tableName, file](TSendThread* sender, int) {
            if (!self) return;
            self->FinishRequest(sender, [&](const QString& reply) {
                const TPelTable* t = self->AppPanel->FindTableByName(tableName);
                if (!t) throw EEngineError("Can't find table " + tableName);
                self->WriteServerExport(*t, file, reply);
                self->FResult = file;
                self->SendResult(false);
            });
        },
        0, FShowDialog, 0);
    return sent ? faWait : faStop;
}

void TActionOperation::WriteServerExport(const TPelTable& table, const QString& file, const QString& text)
{
    const ordered_json reply = ParseJsonObject(text);
    const QString failure = GetReplyFailure(reply);
    // "Not found" counts as an empty result, so the file is still written, header only. Any other
    // failure throws before the file is opened.
    if (!failure.isEmpty() && failure != QLatin1String("Not found")) throw EJsonError(failure);
    // An overwritten file is replaced only once the new one is whole; an append that fails
    // takes back its own bytes.
    TCsvExportFile out(file, !FOverwrite, QStringLiteral(";"));
    // The header needs a new or overwritten file and at least one field, and uses each field's
    // DisplayName.
    if (FExportHeader && !out.Appends() && !table.Fields.empty()) {
        for (const auto& f : table.Fields) out.Add(f->DisplayName);
        out.EndLine();
    }
    if (failure.isEmpty())
        for (const ordered_json& row : ArrayMember(reply, "Rows")) {
            for (const auto& f : table.Fields) out.Add(JsonMemberText(row, f->CdsId.toUtf8().constData()));
            out.EndLine();
        }
    out.Commit(FArchive);
}

TFlowAction TActionOperation::DownloadServerFile(const QString& serverName, bool background)
{
    // The local name is the text after the last backslash: "docs\\a.pdf" gives "a.pdf", and a name
    // without one is kept whole. Forward slashes are not split here.
    FResult = serverName.mid(serverName.lastIndexOf('\\') + 1);
    // The name ends up in a data folder: it must be a bare file name.
    CheckedFileName(FResult);
    ordered_json request = BuildRequest(QStringLiteral("dl"), {"appid", "client"});
    request["filename"] = serverName.toStdString();
    // The file is decoded into its temporary file as the reply arrives.
    auto file = std::make_shared<TBase64ReplyFile>(ServerFileTarget());
    if (background) {
        TCdsRequests::CDSRequest2Now(false, request, 0, file.get());
        // The reply's JSON is checked, and only then is the decoded file committed.
        SaveServerFile(file->Rest(), *file);
        SendResult(true);
        return faNext;
    }
    const QPointer<TActionOperation> self(this);
    const bool sent = TCdsRequests::CDSRequest2(
        QStringLiteral("Downloading..."), FName + ": " + QString::fromStdString(request.dump()), false, request,
        [self, file](TSendThread* sender, int) {
            if (!self) return;
            self->FinishRequest(sender, [&](const QString&) {
                self->SaveServerFile(file->Rest(), *file);
                self->SendResult(false);
            });
        },
        0, FShowDialog, 0, file);
    return sent ? faWait : faStop;
}

QString TActionOperation::ServerFileTarget() const
{
    // A suffix of pdf, xlsx or csv, in any case, goes to "Downloads"; any other suffix, or none,
    // goes to "images". "Scan.PDF" lands in "Downloads" and "logo.png" in "images".
    const QString suffix = QFileInfo(FResult).suffix().toLower();
    const bool document = suffix == QLatin1String("pdf") || suffix == QLatin1String("xlsx") || suffix == QLatin1String("csv");
    return AppDataFile(document ? QStringLiteral("Downloads") : QStringLiteral("images"), FResult);
}

void TActionOperation::SaveServerFile(const QString& text, TBase64ReplyFile& file)
{
    const ordered_json reply = ParseJsonObject(text);
    const QString failure = GetReplyFailure(reply);
    if (!failure.isEmpty()) throw EJsonError(failure);
    const auto data = reply.find("data");
    // A failure reply or a missing "data" string throws before Commit.
    if (data == reply.end() || !data->is_string()) throw EJsonError(QStringLiteral("The reply holds no file data."));
    // The old file is replaced only once the new one is complete.
    file.Commit();
}
