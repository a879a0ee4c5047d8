// Saves answered by the data server: the JSON "Save" request and the integration request
// (synchronous in a background run, asynchronous otherwise), and the new ids of their replies.

#include "actions/ActionSave.h"

#include "actions/ErrorBlock.h"
#include "library/DataServer.h"
#include "library/PelmoraUtilsHttp.h"
#include "engine/PelmoraUtilsRefs.h"
#include "engine/PelmoraUtilsTables.h"
#include "library/PelmoraUtilsText.h"
#include "engine/CdsRequests.h"

using nlohmann::ordered_json;

// Builds the JSON "Save" request. A script save sends only the expanded script, while a field save
// sends the operation type, the date order, the script with its field references expanded, and one
// row object per source row.
nlohmann::ordered_json TActionSave::JsonRequest(TAppPanel& panel, const TPelTable& table, bool background)
{
    ordered_json request = DataServerRequest(QStringLiteral("Save"));
    request["table"] = GetTableCdsId(table, &panel).toStdString();
    if (FUseScript) {
        // The data server runs the script in MariaDB's dialect.
        FSql = ExpandServerSqlRefs(FScript, this, &panel, FFields);
        request["type"] = "script";
        request["script"] = TJSONString2(FSql);
        return request;
    }
    request["type"] = FOperation == soAdd ? "insert" : FUpdateOrAdd ? "updateadd" : "update";
    FSql = ExpandFieldRefs(FScript, this, &panel, FFields);
    request["dateformat"] = GetDateOrder().toStdString();
    request["script"] = TJSONString2(FSql);
    QStringList ids;
    // ids stays index-aligned with FFields: a disabled field gets an empty placeholder, so
    // ids.at(f) below matches field f.
    for (const auto& f : FFields)
        ids << (f->Enabled ? GetColumnCdsId(FName, table, f->LocalName, f->DisplayName, background) : QString());
    ordered_json array = ordered_json::array();
    ForEachRow(panel, [&] {
        ordered_json row = ordered_json::object();
        // Only an update sends the row's key, under "id"; other members are named by the column's
        // server id.
        if (FOperation == soUpdate) row["id"] = TJSONString2(KeyValue(panel));
        for (size_t f = 0; f < FFields.size(); ++f)
            if (FFields[f]->Enabled) row[ids.at(qsizetype(f)).toStdString()] = TJSONString2(FieldValue(panel, *FFields[f]));
        array.push_back(std::move(row));
    });
    request["Rows"] = std::move(array);
    return request;
}

// A "newid" member replaces FNewId only when it is present. The numbered members are read from
// newid1 up to the first gap, so newid1, newid2, newid4 give two entries, with newid1 at index 0
// matching row 0.
void TActionSave::ReadNewIds(const ordered_json& reply)
{
    if (reply.contains("newid")) FNewId = JsonMemberText(reply, "newid");
    FNewIds.clear();
    for (int i = 1;; ++i) {
        const std::string name = "newid" + std::to_string(i);
        if (!reply.contains(name)) break;
        FNewIds << JsonMemberText(reply, name.c_str());
    }
}

TFlowAction TActionSave::SaveOnServer(TAppPanel& panel, const TPelTable& table, bool background)
{
    // The JSON server is used unless the table names the integration server.
    const bool useJsonServer = !table.UseIntegrationServer;
    if (Pelmora::NewApi) {
        const ordered_json request = JsonRequest(panel, table, background);
        if (background) {
            // Sent and answered here: a reply must never resume the foreground run.
            QString reply;
            try {
                // reply stays empty when the request itself throws, so the error then ends in ">"
                // directly followed by "<".
                reply = TCdsRequests::CDSRequest2Now(useJsonServer, request, FTimeout);
                const ordered_json answer = ParseJsonObject(reply);
                const QString failure = GetReplyFailure(answer);
                if (!failure.isEmpty()) throw EJsonError(failure);
                ReadNewIds(answer);
            } catch (const std::exception& e) {
                throw EEngineError(QString::fromUtf8(e.what()) + ", >" + reply + "<");
            }
            return faNext;
        }
        // A foreground send returns faWait, and the flow goes on only in the reply handler. If the
        // send fails to start, the flow stops.
        FStep = 16;
        TCdsRequests::StoreStartTime();
        const QPointer<TActionSave> self(this);
        const bool sent = TCdsRequests::CDSRequest2(
            QStringLiteral("Saving..."), FName + ": " + QString::fromStdString(request.dump()), useJsonServer, request,
            [self](TSendThread* sender, int) {
                if (self) self->JsonReplyArrived(sender);
            },
            0, FShowDialog, FTimeout);
        return sent ? faWait : faStop;
    }

    // The integration request: one line per row, one field per enabled save field.
    QList<std::shared_ptr<TCDSLine>> lines;
    QString key;
    ForEachRow(panel, [&] {
        auto line = std::make_shared<TCDSLine>();
        for (const auto& f : FFields) {
            if (!f->Enabled) continue;
            auto field = std::make_shared<TCDSField>();
            field->DbPublicName = f->DisplayName;
            // ItemNom is sent under the internal name "0". Other fields take the server id of the
            // table field with the same display name, and are left without one when no field
            // matches.
            if (f->LocalName == QLatin1String("ItemNom")) field->CDSInternalName = QStringLiteral("0");
            else if (const TPelField* tf = table.FindFieldByDisplayName(f->DisplayName)) field->CDSInternalName = tf->CdsId;
            field->DataValue = FieldValue(panel, *f);
            line->Fields.append(field);
        }
        // key is overwritten on every row, so only the last source row's key goes with the
        // request.
        if (FOperation == soUpdate) key = KeyValue(panel);
        lines.append(line);
    });
    if (background) {
        // Sent and answered here, as the JSON road does: a background run cannot wait for a
        // task, and its reply must never resume the foreground run.
        ReadIntegrationReply(TCdsRequests::CDSRequestNow(
            useJsonServer, TCdsRequests::IntegrationRequestText(QStringLiteral("Save"), FName, table.TableName,
                                                                table.CdsId, QString(), QString(), QString(), &lines,
                                                                FOperation == soUpdate, key, false, QString())));
        return faNext;
    }
    const QPointer<TActionSave> self(this);
    const bool sent = TCdsRequests::CDSRequest(
        QStringLiteral("Saving..."), QStringLiteral("Save"), FName, table.TableName, table.CdsId, QString(), QString(),
        QString(), &lines, FOperation == soUpdate, key, false, QString(), useJsonServer, [self](TSendThread* sender, int) {
            if (self) self->IntegrationReplyArrived(sender);
        });
    return sent ? faWait : faStop;
}

void TActionSave::JsonReplyArrived(TSendThread* sender)
{
    // The error and answer are copied out of the send thread before the reply is read.
    const QString error = sender->FError;
    const QString answer = sender->FAnswer;
    FinishReply(
        [&] {
            // Step 17 appears in the logged error of a failed JSON reply; integration replies are
            // logged without a step.
            FStep = 17;
            if (!error.isEmpty()) throw EJsonError(error);
            const ordered_json reply = ParseJsonObject(answer);
            const QString failure = GetReplyFailure(reply);
            if (!failure.isEmpty()) throw EJsonError(failure);
            TCdsRequests::LogEndCdsRequest(FName, reply);
            ReadNewIds(reply);
        },
        true);
}

void TActionSave::IntegrationReplyArrived(TSendThread* sender)
{
    const QString error = sender->FError;
    const QString answer = sender->FAnswer;
    FinishReply(
        [&] {
            if (!error.isEmpty()) throw EJsonError(error);
            ReadIntegrationReply(answer);
        },
        false);
}

void TActionSave::ReadIntegrationReply(const QString& answer)
{
    const ordered_json reply = ParseJsonObject(answer);
    // The reply's "Object" member is text holding a second JSON object. Only an "Error" member
    // that is a boolean true counts as failure, so a missing or non-boolean one is success.
    const ordered_json inner = ParseJsonObject(JsonMemberText(reply, "Object"));
    const auto failed = inner.find("Error");
    if (failed != inner.end() && failed->is_boolean() && failed->get<bool>())
        throw EJsonError(JsonMemberText(inner, "Message"));
}

// Without a panel the reply is dropped. A failure hands the flow to ResumeAfterError with this
// save's error settings, and a success moves to the next action and restarts the run that waited
// on faWait.
void TActionSave::FinishReply(const std::function<void()>& read, bool withStep)
{
    TAppPanel* panel = AppPanel;
    if (!panel) return;
    try {
        read();
    } catch (const std::exception& e) {
        const QString text = QString::fromUtf8(e.what());
        ResumeAfterError(*panel, "Error in action " + FName, text,
                         withStep ? text + " step " + QString::number(FStep) : text, FIgnoreError, FStopOnError,
                         FGoToError);
        return;
    }
    panel->GotoNextAction();
    panel->Run();
}
