/*
 * Installs an app on the device from a server reply, or, in local test mode, from a reply built
 * out of the designer's files. Run asks for the reply and writes the pending mark before anything
 * is touched. It then clears the data folders and downloads media and keyboards, and StoreForms
 * walks the forms to create import, settings and synchronised tables and fetch labels. Last, one
 * locked transaction swaps the stored form rows and sets the first-load mark. FQuery is set only
 * in Run and is used by StoreForms and CreateSyncTable, so both must run inside Run. FWarnings
 * collects the failures that do not stop the install.
 */
#include "window/AppInstall.h"

#include "library/AppServer.h"
#include "library/DataServer.h"
#include "engine/CarriedRows.h"
#include "engine/DueWork.h"
#include "engine/PelmoraClassesGlobals.h"
#include "engine/PelmoraDatabase.h"
#include "library/PelmoraUtilsDefinition.h"
#include "library/PelmoraUtilsHttp.h"
#include "library/PelmoraUtilsPaths.h"
#include "library/TextFileEncoding.h"
#include "engine/SendThread.h"
#include "engine/StatementServices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

using json = nlohmann::ordered_json;

namespace {

// Missing keys, wrong types and a non-object all give the same static empty array, so callers can
// loop over the result without checks; the reference stays valid because the fallback is static.
const json& arrayOrEmpty(const json& obj, const char* key)
{
    static const json empty = json::array();
    if (!obj.is_object()) return empty;
    const auto it = obj.find(key);
    return (it != obj.end() && it->is_array()) ? *it : empty;
}

// "name=value" lines: the value of the first line with that name.
QString sectionValue(const QStringList& lines, const QString& name)
{
    // With no matching line the result is empty, so an absent "LoadData" or "KeepSavedValues"
    // never equals "1".
    for (const QString& l : lines)
        if (GetPairName(l) == name) return GetPairValue(l);
    return QString();
}

QString firstCommandLineFolder()
{
    // Only the first command-line file counts: every media, keyboard and label lookup in local
    // test mode is made under its folder.
    return QFileInfo(Pelmora::CommandLineFiles->first()).absolutePath();
}

// A designer's file: UTF-8, or Windows-1252 when its bytes are not UTF-8.
QString readText(const QString& path)
{
    QFile f(path);
    // A read failure becomes EInstallError, so its text is shown like any other install failure.
    if (!f.open(QIODevice::ReadOnly)) throw EInstallError("Can not read " + path);
    return DecodeTextFile(f.readAll());
}

void execBackground(const QString& sql)
{
    QSqlQuery q(LocalConnection(true).Database());
    // SQL failures become EDatabaseError, which is what lets selectRows tell a busy or locked
    // database from a missing table or column.
    if (!q.exec(sql)) throw EDatabaseError::fromSqlError(q.lastError());
}

// The rows a statement selects on the background connection; none when the table is missing
// or lacks a column the statement names (a busy database is an error, to be tried again).
TCarriedRows selectRows(const QString& sql)
{
    try {
        return SelectCarriedRows(LocalConnection(true).Database(), sql);
    } catch (const EDatabaseError& e) {
        if (e.isBusyOrLocked()) throw;
        return {};
    }
}

// An unsent row that a table made anew refuses: the table stays as it was.
class ERowRefused : public std::runtime_error {
public:
    // Derived from std::runtime_error and not from EDatabaseError, so the catch in CreateSyncTable
    // sees it apart from database errors; its text is the whole warning.
    explicit ERowRefused(const QString& warning) : std::runtime_error(warning.toStdString()) {}
};

}  // namespace

bool IsSafeColumnType(const QString& type)
{
    // The type is trimmed first; it must be letter-led words joined by single spaces, with an
    // optional size of one or two numbers. "DOUBLE PRECISION" and "DECIMAL(10, 2)" pass; "TEXT;
    // DROP" fails on the semicolon, and an empty type fails because a letter must come first.
    static const QRegularExpression re(
        R"(^[A-Za-z][A-Za-z0-9_]*( [A-Za-z][A-Za-z0-9_]*)*(\s*\(\s*\d+\s*(,\s*\d+\s*)?\))?$)");
    return re.match(type.trimmed()).hasMatch();
}

// The startup message is only kept here; Run hands it to GetAppRequest.
TAppInstaller::TAppInstaller(QString startupMsg) : FMsg(std::move(startupMsg)) {}

namespace {

// Built once, with PendingKey put in. It removes every 'F' form row, the 'A' app row and the
// pending mark, and leaves the other 'S' rows alone.
const QString DeleteAppRowsSql = QString("DELETE FROM PelMoraSystemTable WHERE rectype = 'F' OR rectype = 'A' OR "
                                         "(rectype = 'S' AND keyfield = '%1')")
                                     .arg(TAppInstaller::PendingKey);

}  // namespace

void TAppInstaller::DeleteStoredForms(bool background)
{
    // This is the same statement that StoreForms runs inside its transaction before inserting the
    // new rows.
    ExecuteSQL(DeleteAppRowsSql, background);
}

// Bound parameters match the key and the first-load step together; a mark that holds
// PendingInstall is not deleted.
void TAppInstaller::FirstLoadDone()
{
    // Only its own mark: a reinstall started during that load has put up one of its own.
    ExecuteSQL("DELETE FROM PelMoraSystemTable WHERE rectype = 'S' AND keyfield = :keyfield AND datafield = :step",
               {{"keyfield", QString(PendingKey)}, {"step", QString(PendingFirstLoad)}});
}

void TAppInstaller::Run()
{
    // The query object lives until Run returns; FQuery borrows it and is valid only for that time.
    auto query = GetQuery(true);
    FQuery = query.get();
    Pelmora::AppName = ReadSystemSetting(query.get(), "appname", QString());
    // Both are reset so that running the same installer again starts with no earlier error or
    // warnings.
    Pelmora::LastError = QString();
    FWarnings.clear();

    const json request = GetAppRequest(FMsg);
    // The request and response texts are kept for HttpRequest() and HttpResponse(), including when
    // the reply holds an error.
    FHttpRequest = QString::fromStdString(request.dump());
    json reply;
    if (Pelmora::IsLocalTestMode()) {
        // In local test mode there is no HTTP: the reply is built from the designer's files in the
        // same shape the server sends.
        reply = LocalTestReply(*Pelmora::CommandLineFiles);
        FHttpResponse = QString::fromStdString(reply.dump());
    } else {
        FHttpResponse = HttpTask(GetAppServerUrl(), FHttpRequest);
        reply = ParseJsonObject(FHttpResponse);
    }
    const QString error = JsonMemberText(reply, "error");
    // A server "error" stops the install before the mark is written or any folder is cleared.
    if (!error.isEmpty()) throw EInstallError(error);

    // A kill from here until the new forms are stored would leave the old forms, or none, over
    // tables and files of either version: the mark makes the next start install again.
    WriteSystemSetting(query.get(), PendingKey, PendingInstall);
    // The device name from the reply is used only when none is known yet, and it is stored so
    // later starts have it.
    if (Pelmora::ClientName.isEmpty() && reply.contains("devicename")) {
        Pelmora::ClientName = JsonMemberText(reply, "devicename");
        WriteSystemSetting(query.get(), "devicename", Pelmora::ClientName);
    }
    QFile::remove(GetAppRootPath() + "columns.ini");
    // "Capture" is cleared only when the reply has delimgs "1". The media folders are always
    // cleared, and "Cache" and "Export" are kept in local test mode.
    if (JsonMemberText(reply, "delimgs") == "1") ClearAppDataFolder("Capture");
    for (const char* folder : {"Images", "Videos", "Sounds", "Downloads"}) ClearAppDataFolder(folder);
    if (!Pelmora::IsLocalTestMode()) {
        ClearAppDataFolder("Cache");
        ClearAppDataFolder("Export");
    }
    // A media file that cannot be fetched throws and stops the install, while keyboards go through
    // DownloadBase64File, where a failure is only a warning.
    DownloadFiles(arrayOrEmpty(reply, "images"), "Images");
    DownloadFiles(arrayOrEmpty(reply, "videos"), "Videos");
    DownloadFiles(arrayOrEmpty(reply, "sounds"), "Sounds");
    DownloadBase64Files(arrayOrEmpty(reply, "keyboards"), "getkeyboard", "Keyboards");

    StoreForms(arrayOrEmpty(reply, "forms"));
}

void TAppInstaller::StoreForms(const json& forms)
{
    struct TFormRow {
        QString name, data;
        QChar rectype;
    };
    QList<TFormRow> rows;
    QSet<QString> importFiles, syncTables, labels;
    for (const json& form : forms) {
        const QString name = JsonMemberText(form, "name");
        const QString data = JsonMemberText(form, "data");
        // The first form is 'A' until an "app.pel" turns up; that form takes 'A' and every earlier
        // row becomes 'F'. For [a.pel, app.pel, b.pel] this gives F, A, F. With no app.pel the
        // first form stays 'A'; with two, the later one wins.
        QChar rectype = rows.isEmpty() ? 'A' : 'F';
        if (name == "app.pel") {
            for (TFormRow& row : rows) row.rectype = 'F';
            rectype = 'A';
        }
        rows.append({name, data, rectype});

        // Form lines are separated by NUL characters.
        const QStringList lines = SplitToList(data, QChar(0));
        const QStringList appLines = GetSectionLines(lines, "app begin", "app end");
        // Imports are made only when the app section has LoadData=1. Each file name is handled
        // once across all forms, and a file with no entry or an empty checksum is skipped; local
        // test mode gives an empty checksum when the file is not found.
        if (sectionValue(appLines, "LoadData") == "1") {
            for (const QString& line : GetSectionLines(lines, "import begin", "import end")) {
                const QString file = GetToken(line, '|', 0);
                if (importFiles.contains(file)) continue;
                importFiles.insert(file);
                const json* entry = JsonArrayFindByValue("filename", file, arrayOrEmpty(form, "imports"));
                if (!entry || JsonMemberText(*entry, "checksum").isEmpty()) continue;
                const QString result = CreateImportTable(line, JsonMemberText(*entry, "filename"));
                // A non-empty result from CreateImportTable is an error text, and it ends the
                // install.
                if (!result.isEmpty()) throw EInstallError(result);
            }
        }
        // This is called once per form, with true unless that form's app section has
        // KeepSavedValues=1.
        CreateSettingsTable(sectionValue(appLines, "KeepSavedValues") != "1", FQuery);

        // Outgoing and incoming table lines are treated alike. A table id already seen in an
        // earlier form or line is skipped, so the first definition wins.
        QStringList tableLines = GetSectionLines(lines, "Toserver begin", "Toserver end");
        tableLines += GetSectionLines(lines, "Fromserver begin", "Fromserver end");
        for (const QString& line : tableLines) {
            QStringList items;
            PipedTextToList(line, items);
            const QString id = GetPropStr("$0126", items);
            if (syncTables.contains(id)) continue;
            syncTables.insert(id);
            CreateSyncTable(lines, items, id);
        }

        // Labels are fetched once per name across all forms; a failed label only adds a warning.
        for (const QString& line : GetSectionLines(lines, "Printlabel begin", "Printlabel end")) {
            const QString label = GetToken(line, '|', 0);
            if (labels.contains(label)) continue;
            labels.insert(label);
            const json* entry = JsonArrayFindByValue("filename", label, arrayOrEmpty(form, "prints"));
            if (entry && !JsonMemberText(*entry, "checksum").isEmpty())
                DownloadBase64File(JsonMemberText(*entry, "filename"), "getfile", "Labels");
        }
    }

    // Last, in one step: the new forms replace the old ones, and the mark says that only the
    // new app's first load is left.
    rows.append({PendingKey, PendingFirstLoad, 'S'});
    // The delete also removes the PendingInstall mark that Run wrote, and the last row in the list
    // puts in PendingFirstLoad under the same key. The SQL is set again for each row because only
    // the parameters change.
    WithLockedTransaction(
        [&] {
            execBackground(DeleteAppRowsSql);
            for (const TFormRow& row : rows) {
                FQuery->SetSQL("INSERT INTO PelMoraSystemTable VALUES (:keyfield, :datafield, :rectype)");
                FQuery->SetParam("keyfield", row.name);
                FQuery->SetParam("datafield", row.data);
                FQuery->SetParam("rectype", QString(row.rectype));
                FQuery->ExecSQL();
            }
        },
        true);
}

void TAppInstaller::DownloadFiles(const json& files, const QString& folder)
{
    for (const json& f : files) DownloadFile(JsonMemberText(f, "filename"), folder);
}

void TAppInstaller::DownloadFile(const QString& fileName, const QString& folder)
{
    // The file is found in the designer's folder whatever its case, and a missing one is skipped.
    // The old target is removed first because QFile::copy does not overwrite.
    if (Pelmora::IsLocalTestMode()) {
        const QString source = FindFileNoCase(firstCommandLineFolder() + "/" + folder + "/", CheckedFileName(fileName));
        if (source.isEmpty()) return;
        const QString target = AppDataFile(folder, fileName.toLower());
        QFile::remove(target);
        if (!QFile::copy(source, target)) throw EInstallError("Can not copy " + source + " to " + target);
        return;
    }
    const QString target = AppDataFile(folder, fileName);
    json fields = AppServerRequest("get_file");
    // The server path is the folder, a backslash and the lower-cased name, e.g. "Images\logo.png"
    // for "Logo.PNG". Every field of the request is sent as an HTTP header.
    fields["filename"] = (folder + "\\" + fileName.toLower()).toStdString();
    THttpOptions options;
    options.responseTimeoutMs = Pelmora::RequestTimeout;
    for (auto it = fields.begin(); it != fields.end(); ++it)
        options.headers.append({QByteArray::fromStdString(it.key()), JsonValueText(it.value()).toUtf8()});

    QString lastError;
    // There are up to ten attempts. A non-2xx status, a length mismatch or an HTTP error tries
    // again, while a local write failure throws at once. A QSaveFile that is not committed is
    // discarded, so the old target stays until a whole file arrives.
    for (int attempt = 0; attempt < 10; ++attempt) {
        try {
            // Written beside the target as it arrives (a video need not fit in memory) and put
            // in place only when whole.
            QSaveFile out(target);
            if (!out.open(QIODevice::WriteOnly)) throw EInstallError("Can not write " + target);
            const THttpResponse r = THttpClient::Get(GetAppServerUrl(), options, &out);
            if (r.status < 200 || r.status > 299) {
                lastError = QString("HTTP status %1 for %2").arg(r.status).arg(fileName);
                continue;
            }
            if (!out.flush()) throw EInstallError("Can not write " + target);
            // The length is checked only when the header is present: 1000 announced and 998
            // written is retried.
            if (r.hasHeader("Content-Length")) {
                const qint64 length = r.header("Content-Length").trimmed().toLongLong();
                const qint64 size = out.size();
                if (length != size) {
                    lastError = QString("ContentLength=%1, stream size=%2").arg(length).arg(size);
                    continue;
                }
            }
            if (!out.commit()) throw EInstallError("Can not write " + target);
            return;
        } catch (const EHttpError& e) {
            lastError = e.message();
        }
    }
    throw EInstallError(lastError);
}

void TAppInstaller::DownloadBase64Files(const json& files, const QString& cmd, const QString& folder)
{
    for (const json& f : files) DownloadBase64File(JsonMemberText(f, "filename"), cmd, folder);
}

void TAppInstaller::DownloadBase64File(const QString& fileName, const QString& cmd, const QString& folder)
{
    // Every failure, including a server "error", becomes a warning line, and the install goes on.
    try {
        json request = AppServerRequest(cmd);
        request["filename"] = fileName.toStdString();
        json reply;
        // In local test mode a file that is not found locally is still asked of the server.
        const QString source = Pelmora::IsLocalTestMode()
                                   ? FindFileNoCase(firstCommandLineFolder() + "/" + folder + "/", CheckedFileName(fileName))
                                   : QString();
        if (!source.isEmpty()) {
            reply["data"] = FileToBase64(source).toStdString();
            reply["filename"] = QFileInfo(source).fileName().toStdString();
        } else {
            reply = ParseJsonObject(HttpTask(GetAppServerUrl(), QString::fromStdString(request.dump())));
        }
        const QString error = JsonMemberText(reply, "error");
        if (!error.isEmpty()) throw EInstallError(error);
        if (!reply.contains("data")) throw EInstallError("No data");
        // The base64 text is decoded and written in one piece; a short write or a failed commit
        // counts as a failure.
        const QByteArray bytes = QByteArray::fromBase64(JsonMemberText(reply, "data").toLatin1());
        QSaveFile out(AppDataFile(folder, fileName.toLower()));
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
            throw EInstallError("Can not write " + fileName);
    } catch (const std::exception&) {
        FWarnings += " Could not download " + fileName + "\r\n";
    }
}

void TAppInstaller::CreateSyncTable(const QStringList& formLines, const QStringList& tableItems,
                                    const QString& tableId)
{
    // Only tables whose items have "$0152" true are made anew; the others are left untouched.
    if (!GetPropBool("$0152", tableItems, false)) return;
    // Asked first: a failed request leaves the table and what waits in it untouched.
    const QString columns = GetTableStruct(formLines, tableId);
    const QString quoted = QuoteIdent(tableId, '`');
    QStringList notes;
    // The tables are made anew, but deletions and device changes not sent yet go into the new
    // ones: nothing that only this device holds is lost by an install. What the server has
    // confirmed already is not carried.
    try {
        DoKeptWork();
        WithLockedTransaction(
            [&] {
                notes.clear();
                // Both reads come before the drop. Each is empty when its table or a named column
                // is missing, as on a first install.
                const TCarriedRows queue = selectRows("SELECT ItemNom, tableName, recId FROM DeletedRecords ORDER BY ItemNom");
                const TCarriedRows unsent =
                    selectRows("SELECT * FROM " + quoted + " WHERE " + UnsentRowsCondition() + " ORDER BY ItemNom");
                // The deletion queue read above is put back after this call, in the same
                // transaction.
                CreateDeletedRecordsTable(FQuery);
                execBackground("DROP TABLE IF EXISTS " + quoted);
                execBackground("CREATE TABLE " + quoted + " (ItemNom integer primary key,last_changed DATETIME,"
                               "cds_add VARCHAR(1),cds_update VARCHAR(1)" + columns + ")");
                const QSqlDatabase db = LocalConnection(true).Database();
                if (!queue.values.isEmpty()) {
                    TRowCarrier deletions(db, "DeletedRecords", queue.columns);
                    for (const QList<QVariant>& row : queue.values) deletions.Insert(row);
                }
                // This return leaves only the lambda: the new empty table and the restored queue
                // still make up the transaction.
                if (unsent.values.isEmpty()) return;
                TRowCarrier carrier(db, quoted, unsent.columns);
                const qsizetype idColumn = unsent.columns.indexOf("ItemNom");
                for (const QList<QVariant>& row : unsent.values) {
                    const QString id = row.value(idColumn).toString();
                    QStringList removed;
                    // The columns that carrier.Unfitting reports for this row are listed in the
                    // note as "column = value".
                    for (int i : carrier.Unfitting(row)) removed << unsent.columns.at(i) + " = " + row.at(i).toString();
                    if (!removed.isEmpty())
                        notes << " Unsent row " + id + " of " + tableId +
                                     " was kept without its values of removed columns: " + removed.join(", ");
                    try {
                        carrier.Insert(row);
                    } catch (const EDatabaseError& e) {
                        // A busy or locked database is passed up unchanged. Any other refusal
                        // becomes ERowRefused, which ends the transaction and is caught below.
                        if (e.isBusyOrLocked()) throw;
                        throw ERowRefused(" Kept table " + tableId + " as it was: its unsent row " + id +
                                          " does not fit the new structure (" + e.message() + ")");
                    }
                }
            },
            true);
    } catch (const ERowRefused& e) {
        // Notes gathered before the refusal are dropped; only the refusal warning is kept.
        FWarnings += QString::fromStdString(e.what()) + "\r\n";
        return;
    }
    // Notes are added only after the transaction has completed.
    for (const QString& note : notes) FWarnings += note + "\r\n";
}

QString TAppInstaller::GetTableStruct(const QStringList& formLines, const QString& tableId)
{
    try {
        const QStringList jsonLines = GetSectionLines(formLines, "Json begin", "Json end");
        const QStringList cds = GetSectionLines(formLines, "CDS begin", "CDS end");
        const QString address = jsonLines.value(0);
        // Besides returning the list, this sets the global CDS server and credentials from the
        // form's CDS section; the address comes from the first Json line.
        Pelmora::CdsServer = cds.value(0);
        Pelmora::CdsUserName = cds.value(1);
        Pelmora::CdsPassword = cds.value(2);
        json request = CredentialsRequest("Struct");
        request["table"] = tableId.toStdString();
        THttpOptions options;
        options.responseTimeoutMs = Pelmora::RequestTimeout;
        options.maxReplyBytes = Pelmora::MaxReply;
        const THttpResponse r = THttpClient::Post(address, ToUtf8(QString::fromStdString(request.dump())), options);
        const json reply = ParseJsonObject(r.text());
        if (const QString error = JsonMemberText(reply, "error"); !error.isEmpty()) throw EInstallError(error);
        const json& columns = reply.at("Lines").at(0).at("columns");
        QString list;
        // Columns 0 and 1 are skipped. For [x, y, {Name, TEXT}, {Qty, INTEGER}] the result is ",
        // `Name` TEXT collate nocase, `Qty` INTEGER"; with two or fewer columns it is empty. Only
        // an exact "TEXT" gets the collation.
        for (size_t i = 2; i < columns.size(); ++i) {
            const QString field = JsonMemberText(columns[i], "FieldName");
            const QString type = JsonMemberText(columns[i], "DataType");
            if (field.isEmpty() || !IsSafeColumnType(type)) throw EInstallError("bad column");
            list += ", " + QuoteIdent(field, '`') + " " + type;
            if (type == "TEXT") list += " collate nocase";
        }
        return list;
    } catch (const std::exception&) {
        // Any failure, such as a missing "Lines" member or a bad column, becomes one message
        // naming the table, without the original text.
        throw EInstallError("Cannot get table struct for " + tableId);
    }
}

json TAppInstaller::ListFolderFiles(const QString& folder)
{
    json list = json::array();
    const QDir dir(folder);
    // The list holds only files, sorted by name, each with the MD5 of its contents in hex.
    for (const QFileInfo& fi : dir.entryInfoList(QDir::Files, QDir::Name))
        list.push_back({{"filename", fi.fileName().toStdString()},
                        {"checksum", FileMD5Hex(fi.absoluteFilePath()).toStdString()}});
    return list;
}

json TAppInstaller::ListSectionFiles(const QStringList& lines, const QString& beginMarker,
                                     const QString& endMarker, const QString& folder)
{
    json list = json::array();
    // The last occurrence of each marker is used. A missing marker gives an empty list, and an end
    // before the begin gives no entries.
    const int begin = int(lines.lastIndexOf(beginMarker));
    const int end = int(lines.lastIndexOf(endMarker));
    if (begin < 0 || end < 0) return list;
    for (int i = begin + 1; i < end; ++i) {
        const QString name = GetToken(lines[i], '|', 0);
        // Unsafe or missing names are still listed, with an empty checksum, which makes StoreForms
        // skip them.
        const QString path = IsSafeFileName(name) ? FindFileNoCase(folder + "/", name) : QString();
        list.push_back({{"filename", name.toStdString()},
                        {"checksum", path.isEmpty() ? std::string() : FileMD5Hex(path).toStdString()}});
    }
    return list;
}

json TAppInstaller::LocalTestReply(const QStringList& files)
{
    json reply = json::object();
    json forms = json::array();
    for (const QString& file : files) {
        const QFileInfo fi(file);
        // "tmp_orders.txt" becomes "orders.pel": the prefix is dropped after the extension is
        // replaced.
        QString name = fi.completeBaseName() + ".pel";
        if (name.startsWith("tmp_")) name = name.mid(4);
        const QString data = readText(file);
        const QStringList lines = SplitToList(data, QChar(0));
        const QString folder = fi.absolutePath();
        forms.push_back({{"name", name.toStdString()},
                         {"data", data.toStdString()},
                         {"imports", ListSectionFiles(lines, "import begin", "import end", folder + "/ToTerminal")},
                         {"prints", ListSectionFiles(lines, "Printlabel begin", "Printlabel end", folder + "/Labels")}});
    }
    // Media and keyboards come from the first file's folder only; imports and labels come from
    // each form's own folder.
    const QString first = QFileInfo(files.first()).absolutePath();
    reply["images"] = ListFolderFiles(first + "/Images");
    reply["videos"] = ListFolderFiles(first + "/Videos");
    reply["sounds"] = ListFolderFiles(first + "/Sounds");
    reply["keyboards"] = ListFolderFiles(first + "/Keyboards");
    reply["forms"] = forms;
    return reply;
}
