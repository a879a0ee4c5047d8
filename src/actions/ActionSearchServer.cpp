// Searches answered by the data server: the synchronous and the asynchronous JSON "Search"
// request and the integration request, and the filling of the result from their replies.

#include "actions/ActionSearch.h"

#include "actions/ErrorBlock.h"
#include "engine/MainHost.h"
#include "library/DataServer.h"
#include "library/PelmoraUtilsDefinition.h"
#include "library/PelmoraUtilsHttp.h"
#include "engine/PelmoraUtilsRefs.h"
#include "engine/PelmoraUtilsTables.h"
#include "library/PelmoraUtilsText.h"
#include "engine/CdsRequests.h"
#include "engine/Messages.h"

using nlohmann::ordered_json;

namespace {

// The function names a multi-search may use. JsonRequest and SearchType test FMultiSearchFunction
// against this list. Any other name sends no "what" member and an empty search type.
const QStringList SearchTypes{"Equal", "Not Equal", "Unique", "Containing", "Less than", "Greater than", "Between"};

// Converts to std::string through QString::toStdString, which gives UTF-8, so text can be stored
// in the JSON request.
std::string Utf8(const QString& s)
{
    return s.toStdString();
}

// The "DataTypes" member of a reply, or null.
const ordered_json* DataTypes(const ordered_json& reply)
{
    const auto it = reply.find("DataTypes");
    return it != reply.end() && it->is_object() ? &*it : nullptr;
}

// Gives the named member only when it is an array, and otherwise a shared empty array. Callers can
// then loop over it and take its size without checks. The static keeps the returned reference
// valid after the call.
const ordered_json& ArrayMember(const ordered_json& object, const char* name)
{
    static const ordered_json empty = ordered_json::array();
    const auto it = object.find(name);
    return it != object.end() && it->is_array() ? *it : empty;
}

}  // namespace

// Non-empty only for a multi-search whose function is in SearchTypes, so a single search or an
// unknown function passes an empty search type to the integration request.
QString TActionSearch::SearchType() const
{
    return FMultiSearch && SearchTypes.contains(FMultiSearchFunction) ? FMultiSearchFunction : QString();
}

// With custom fields the display name itself is the column id. Otherwise GetColumnCdsId derives it
// from the action name, the table and both field names.
QString TActionSearch::ColumnId(const TPelTable& table, const TPelField& field, bool background) const
{
    if (FCustomFields) return field.DisplayName;
    return GetColumnCdsId(FName, table, field.LocalName, field.DisplayName, background);
}

// Builds the semicolon-separated server ids of the search fields in their order. For example,
// {"ItemNom", "City"}, where City's display name matches a table field with CdsId "c7", gives
// "ItemNom;c7". chop(1) drops the trailing ';', and an empty list gives an empty string.
QString TActionSearch::ColumnIds(const TPelTable& table)
{
    QString ids;
    for (const QString& s : FSearchFields) {
        if (s == QLatin1String("ItemNom")) {
            ids += s + ';';
            continue;
        }
        const TPelField* field = nullptr;
        for (const auto& f : FFields)
            if (f->LocalName == s) {
                field = f.get();
                break;
            }
        // Shown once, through the error block (and only logged in a background run).
        if (!field) throw EEngineError("Cannot find search field " + s);
        const TPelField* tf = table.FindFieldByDisplayName(field->DisplayName);
        // A display name missing from the table still adds an empty slot, so later ids keep their
        // positions.
        ids += (tf ? tf->CdsId : QString()) + ';';
    }
    ids.chop(1);
    return ids;
}

// Besides building the request, this refills FColumnIds with one id per enabled field, in field
// order. FillFromJsonReply pairs those ids back with the enabled fields by position, so this must
// run for the same fields before the reply is read.
ordered_json TActionSearch::JsonRequest(TAppPanel& panel, const TPelTable& table, bool background)
{
    ordered_json request = DataServerRequest(QStringLiteral("Search"));
    request["table"] = Utf8(GetTableCdsId(table, &panel));
    request["type"] = FMultiSearch ? "MultiSearch" : "Search";
    FColumnIds.clear();
    ordered_json columns = ordered_json::array();
    for (const auto& f : FFields) {
        if (!f->Enabled) continue;
        FColumnIds << ColumnId(table, *f, background);
        columns.push_back({{"FieldName", Utf8(FColumnIds.last())}});
    }
    request["Columns"] = std::move(columns);
    // A script replaces the search values. A script starting with "smart" also switches on smart
    // search and sets its words and search fields for the reply filtering.
    if (FUseScript) {
        // The data server runs the statement in MariaDB's dialect.
        if (FScript.toLower().startsWith(QLatin1String("smart"))) ApplySmartScript(table, TSqlTarget::DirectConnection);
        else FSql = ExpandServerSqlRefs(FScript, this, &panel, FFields);
        request["script"] = TJSONString2(FSql);
        return request;
    }
    request["script"] = "";
    request["search1"] = TJSONString2(FMultiSearch ? Value1(panel) : SingleValue(panel));
    // A single search is always "Equal". A multi-search with an unknown function sends no "what"
    // member at all.
    if (!FMultiSearch) request["what"] = "Equal";
    else if (SearchTypes.contains(FMultiSearchFunction)) request["what"] = Utf8(FMultiSearchFunction);
    // A second value goes out only for "Between".
    if (FMultiSearch && FMultiSearchFunction == QLatin1String("Between")) request["search2"] = TJSONString2(Value2(panel));
    request["columnId"] = Utf8(ColumnIds(table));
    return request;
}

// Background and refresh runs block on the request and fill the result before returning.
// Interactive runs send the request and return faWait, and the reply is handled later in
// JsonReplyArrived or IntegrationReplyArrived through FinishReply. The ordered flag follows
// whether the script holds "order by", in any letter case.
TFlowAction TActionSearch::SearchServer(TAppPanel& panel, const TPelTable& table, bool background)
{
    const bool ordered = FScript.toLower().contains(QLatin1String("order by"));
    FMemoryDataset.Empty();
    FMemoryDataset.FIsOrdered = ordered;
    const bool useJsonServer = !table.UseIntegrationServer;
    // A missing server address ends here, in the search's own error block.
    CdsRequestUrl(useJsonServer, true);

    // On a refresh the result is filled but no jump is made. Otherwise the flow goes to FGoToTrue
    // when at least one record arrived and to FGoToFalse when none did, including a "Not found"
    // reply.
    if (background || FIsRefreshing) {
        const ordered_json request = JsonRequest(panel, table, background);
        const QString reply = TCdsRequests::CDSRequest2Now(useJsonServer, request, FTimeout);
        FMemoryDataset.Empty();
        FMemoryDataset.FIsOrdered = ordered;
        ReadJsonReply(reply, table, false);
        BroadcastExecuted(panel);
        if (!FIsRefreshing) FlowJump(panel, FMemoryDataset.GetRecordCount() > 0 ? FGoToTrue : FGoToFalse, background);
        return faContinue;
    }

    // The callback checks this guard, so a reply that arrives after the action was destroyed does
    // nothing.
    const QPointer<TActionSearch> self(this);
    if (Pelmora::NewApi) {
        const ordered_json request = JsonRequest(panel, table, false);
        // Each send takes a new id. JsonReplyArrived then drops any reply whose id is no longer
        // the latest.
        const int requestId = ++FTaskThread;
        TCdsRequests::StoreStartTime();
        const bool sent = TCdsRequests::CDSRequest2(
            QStringLiteral("Searching..."), FName + ": " + QString::fromStdString(request.dump()), useJsonServer, request,
            [self](TSendThread* sender, int id) {
                if (self) self->JsonReplyArrived(sender, id);
            },
            requestId, FShowDialog, FTimeout);
        // faStop when the request could not be sent.
        return sent ? faWait : faStop;
    }

    // The integration request: every result field, enabled or not, by its server name.
    auto line = std::make_shared<TCDSLine>();
    // The ids here differ from the JSON path. "ItemNom" becomes "0", which
    // FillFromIntegrationReply turns into an INTEGER column. A field not found in the table,
    // already reported above, keeps an empty internal name.
    FColumnIds.clear();
    for (const auto& f : FFields) {
        auto field = std::make_shared<TCDSField>();
        field->DbPublicName = f->DisplayName;
        if (f->LocalName == QLatin1String("ItemNom")) {
            field->CDSInternalName = QStringLiteral("ItemNom");
        } else if (const TPelField* tf = table.FindFieldByDisplayName(f->DisplayName)) {
            field->CDSInternalName = tf->CdsId;
        } else {
            // The error is shown but the request still goes out, with an empty internal name for
            // this field.
            ReportError("Error in action " + FName,
                        "Cannot find column " + f->DisplayName + " in table " + table.name);
        }
        line->Fields.append(field);
        if (f->Enabled)
            FColumnIds << (FCustomFields                                 ? f->DisplayName
                           : f->LocalName == QLatin1String("ItemNom") ? QStringLiteral("0")
                                                                        : field->CDSInternalName);
    }
    const QString columnIds = ColumnIds(table);
    if (FUseScript) FSql = ExpandServerSqlRefs(FScript, this, &panel, FFields);
    // A script sends no phrase. A multi-search sends only its first value.
    const QString phrase = FUseScript ? QString() : FMultiSearch ? Value1(panel) : SingleValue(panel);
    const QList<std::shared_ptr<TCDSLine>> lines{line};
    const bool sent = TCdsRequests::CDSRequest(
        QStringLiteral("Searching..."), FMultiSearch ? QStringLiteral("MultiSearch") : QStringLiteral("Search"), FName,
        table.TableName, table.CdsId, phrase, columnIds, SearchType(), &lines, false, QString(), FUseScript,
        FUseScript ? FSql : QString(), useJsonServer, [self](TSendThread* sender, int) {
            if (self) self->IntegrationReplyArrived(sender);
        });
    return sent ? faWait : faStop;
}

// ---- Replies --------------------------------------------------------------------------------

bool TActionSearch::ReadJsonReply(const QString& text, const TPelTable& table, bool logTiming)
{
    // "Not found" counts as an empty result: it is logged and returns false without filling. Any
    // other failure throws before the timing is logged. true means the reply filled the dataset.
    const ordered_json reply = ParseJsonObject(text);
    const QString failure = GetReplyFailure(reply);
    if (!failure.isEmpty() && failure != QLatin1String("Not found")) throw EJsonError(failure);
    if (logTiming) TCdsRequests::LogEndCdsRequest(FName, reply);
    if (!failure.isEmpty()) return false;
    FillFromJsonReply(reply, table);
    return true;
}

// First defines the columns: one per enabled field whose id is not "0", typed from "DataTypes" or
// else "TEXT". Then each kept row must be an object holding "id" and every column id, or
// EJsonError is thrown. Values of REAL columns go through NormalizeDecimal.
void TActionSearch::FillFromJsonReply(const ordered_json& reply, const TPelTable&)
{
    const ordered_json* types = DataTypes(reply);
    for (qsizetype i = 0, f = 0; f < qsizetype(FFields.size()); ++f) {
        if (!FFields[size_t(f)]->Enabled) continue;
        // value() gives an empty id when there are fewer ids than enabled fields.
        const QString id = FColumnIds.value(i++);
        if (id == QLatin1String("0")) continue;
        FMemoryDataset.AddColumn(FFields[size_t(f)]->DisplayName, id,
                                 types ? JsonGetStrDef(*types, id) : QStringLiteral("TEXT"));
    }
    const ordered_json& rows = ArrayMember(reply, "Rows");
    auto member = [](const ordered_json& row, const QString& id) {
        const auto it = row.is_object() ? row.find(Utf8(id)) : row.end();
        if (!row.is_object() || it == row.end()) throw EJsonError("CDS did not return field " + id);
        return JsonValueText(*it);
    };
    std::vector<size_t> kept;
    // Here the whole uppercased value of each search field is one candidate. The rows kept are
    // those at the lowest tolerance that any row reaches.
    if (FSmartSearch) {
        kept = SmartMatchingRows(SmartWords(), rows.size(), [&](size_t i) {
            std::vector<QStringList> candidates;
            for (const QString& s : FSearchFields) candidates.push_back({member(rows[i], s).toUpper()});
            return candidates;
        });
    } else {
        for (size_t i = 0; i < rows.size(); ++i) kept.push_back(i);
    }
    for (size_t i : kept) {
        const ordered_json& row = rows[i];
        auto r = std::make_unique<TMemoryRecord>();
        r->RecId = StrToInt(member(row, QStringLiteral("id")));
        for (int c = 0; c < FMemoryDataset.FieldsCount(); ++c) {
            const QString text = member(row, FMemoryDataset.CdsId(c));
            r->Fields << (FMemoryDataset.DataType(c) == QLatin1String("REAL") ? NormalizeDecimal(text) : text);
        }
        FMemoryDataset.AddRecord(std::move(r));
    }
}

// An id of "0" becomes an "ItemNom" INTEGER column. Line values are matched to columns by
// DbPublicName rather than by position. Unmatched names are ignored, and columns with no value
// stay empty. The record id is the first column's DataValue, or 0 when a line has no columns.
void TActionSearch::FillFromIntegrationReply(const ordered_json& reply, const TPelTable&)
{
    const ordered_json* types = DataTypes(reply);
    for (qsizetype i = 0, f = 0; f < qsizetype(FFields.size()); ++f) {
        if (!FFields[size_t(f)]->Enabled) continue;
        const QString id = FColumnIds.value(i++);
        if (id == QLatin1String("0")) FMemoryDataset.AddColumn(QStringLiteral("ItemNom"), id, QStringLiteral("INTEGER"));
        else FMemoryDataset.AddColumn(FFields[size_t(f)]->DisplayName, id,
                                      types ? JsonGetStrDef(*types, id) : QStringLiteral("TEXT"));
    }
    const ordered_json& lines = ArrayMember(reply, "Lines");
    // The value of the named column of a line (its first column holds the record id).
    auto value = [](const ordered_json& columns, const QString& name) -> QString {
        for (size_t c = 1; c < columns.size(); ++c)
            if (JsonMemberText(columns[c], "DbPublicName") == name) return JsonMemberText(columns[c], "DataValue");
        return QString();
    };
    std::vector<size_t> kept;
    if (FSmartSearch) {
        kept = SmartMatchingRows(SmartWords(), lines.size(), [&](size_t i) {
            const ordered_json& columns = ArrayMember(lines[i], "columns");
            std::vector<QStringList> candidates;
            for (const QString& s : FSearchFields)
                candidates.push_back(value(columns, s).toUpper().split(u' ', Qt::SkipEmptyParts));
            return candidates;
        });
    } else {
        for (size_t i = 0; i < lines.size(); ++i) kept.push_back(i);
    }
    for (size_t i : kept) {
        const ordered_json& columns = ArrayMember(lines[i], "columns");
        auto r = std::make_unique<TMemoryRecord>();
        r->RecId = columns.empty() ? 0 : StrToInt(JsonMemberText(columns[0], "DataValue"));
        // Pre-filling one empty string per column keeps the index assignment below in range.
        for (int c = 0; c < FMemoryDataset.FieldsCount(); ++c) r->Fields << QString();
        for (size_t c = 1; c < columns.size(); ++c) {
            const qsizetype k = FMemoryDataset.FColumns.indexOf(JsonMemberText(columns[c], "DbPublicName"));
            if (k >= 0) r->Fields[k] = JsonMemberText(columns[c], "DataValue");
        }
        FMemoryDataset.AddRecord(std::move(r));
    }
}

void TActionSearch::JsonReplyArrived(TSendThread* sender, int requestId)
{
    // The action ran again since this request: its reply must not touch the newer result.
    if (requestId != FTaskThread) return;
    // The error and answer are read from the sender here, before FinishReply runs the filling.
    const QString error = sender->FError;
    const QString answer = sender->FAnswer;
    FinishReply([&](TAppPanel&, const TPelTable& table) {
        if (!error.isEmpty()) throw EJsonError(error);
        ReadJsonReply(answer, table, true);
    });
}

void TActionSearch::IntegrationReplyArrived(TSendThread* sender)
{
    const QString error = sender->FError;
    const QString answer = sender->FAnswer;
    FinishReply([&](TAppPanel&, const TPelTable& table) {
        if (!error.isEmpty()) throw EJsonError(error);
        const ordered_json reply = ParseJsonObject(answer);
        // The payload arrives as JSON text inside the "Object" member and is parsed a second time.
        // An "Error" of true with the message "Not found" leaves the result empty, which leads to
        // FGoToFalse.
        const ordered_json inner = ParseJsonObject(JsonMemberText(reply, "Object"));
        const auto failed = inner.find("Error");
        if (failed != inner.end() && failed->is_boolean() && failed->get<bool>()) {
            const QString message = JsonMemberText(inner, "Message");
            if (message == QLatin1String("Not found")) return;
            throw EJsonError(message);
        }
        FillFromIntegrationReply(inner, table);
    });
}

// This is the common end of every asynchronous reply. With no panel it returns silently. It looks
// up the table, clears the dataset, fills it, then jumps to FGoToTrue or FGoToFalse by record
// count, optionally beeping on none, and broadcasts.
void TActionSearch::FinishReply(const std::function<void(TAppPanel&, const TPelTable&)>& fill)
{
    TAppPanel* panel = AppPanel;
    if (!panel) return;
    try {
        const TPelTable* table = panel->FindTableByName(FTableName);
        if (!table) throw EEngineError("Can't find table " + FTableName);
        FMemoryDataset.Empty();
        FMemoryDataset.FIsOrdered = FScript.toLower().contains(QLatin1String("order by"));
        fill(*panel, *table);
        if (FMemoryDataset.GetRecordCount() > 0) {
            panel->GotoAction(FGoToTrue);
        } else {
            if (FBeepOnNotFound) MainHost().PlaySound(QStringLiteral("Error"));
            panel->GotoAction(FGoToFalse);
        }
        BroadcastExecuted(*panel);
    } catch (const std::exception& e) {
        ReplyErrorBlock(*panel, QString::fromUtf8(e.what()));
        return;
    }
    panel->Run();
}

void TActionSearch::ReplyErrorBlock(TAppPanel& panel, const QString& text)
{
    // The same text serves as both message and detail. FIgnoreError, FStopOnError and FGoToError
    // decide how the flow resumes.
    ResumeAfterError(panel, "Error in action " + FName, text, text, FIgnoreError, FStopOnError, FGoToError);
}
