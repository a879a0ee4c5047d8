/*
 * Keeps the local SQLite copies of the app's tables. It turns a table definition into its SQL
 * name, creates the table and its indexes, checks a stored table against its definition, deletes
 * rows, exports rows to ";"-separated files and downloads a table from the server in chunks.
 * GetTableSqlName is the shared first step of every function that builds SQL from a definition.
 * SqlIdent and SqlNameBare quote and unquote names with backquotes. Tables made by
 * CreateLocalTable start with ItemNom and a one-character column named after the table, so exports
 * and structure checks begin at the third column. DownloadTable uses CreateLocalTable when the
 * first chunk replaces the table, imports each chunk, then confirms the checksum.
 */
#include "engine/PelmoraUtilsTables.h"

#include "engine/CsvExportFile.h"
#include "engine/ErrorLog.h"
#include "engine/Messages.h"
#include "engine/PelTable.h"
#include "engine/PelmoraClasses.h"
#include "engine/PelmoraClassesGlobals.h"
#include "engine/PelmoraDatabase.h"
#include "library/PelmoraUtilsDefinition.h"
#include "library/PelmoraUtilsHttp.h"
#include "library/PelmoraUtilsPaths.h"
#include "engine/StatementServices.h"
#include "platform/FormatSettings.h"

#include <QRegularExpression>
#include <QSqlField>
#include <QStringList>

#include <charconv>
#include <cmath>

namespace {

// Every identifier this file quotes is wrapped in this character, through QuoteIdent.
const QChar backquote(0x60);

// A name SQL accepts without quotes: an ASCII letter or "_" first, then letters, digits or "_".
// "Orders_2" passes; "2Orders" and "my table" do not.
bool isPlainName(const QString& name)
{
    // Anchored to the whole text: "$" would also match before a final line break.
    static const QRegularExpression plain(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z_][A-Za-z0-9_]*")));
    return plain.match(name).hasMatch();
}

// A name already in backquotes with every backquote inside doubled.
bool isQuotedName(const QString& name)
{
    // Fewer than three characters cannot hold backquotes at both ends and a name between them.
    if (name.size() < 3 || name.front() != backquote || name.back() != backquote) return false;
    const QString inner = name.mid(1, name.size() - 2);
    // Removing each doubled pair leaves no backquote only when every inner one was doubled:
    // "`a``b`" passes, "`a`b`" does not.
    return !QString(inner).remove(QString(2, backquote)).contains(backquote);
}

// The running app's value of an action by name, and its server message.
QString actionValue(TAppPanel* app, const QString& name)
{
    return app->GetActionValue(name, false);
}

QString serverMessage(TAppPanel* app)
{
    // A null app gives an empty message rather than a crash.
    return app ? app->FServerMessage.get() : QString();
}

std::string utf8(const QString& s)
{
    // QString::toStdString encodes as UTF-8, which is what the JSON library expects.
    return s.toStdString();
}

// A member of a chunk reply as text; a missing member is a malformed reply.
QString member(const nlohmann::ordered_json& reply, const char* name, const QString& table)
{
    if (!reply.contains(name))
        throw EJsonError(QStringLiteral("Missing \"%1\" in the reply for %2").arg(QLatin1String(name), table));
    return JsonValueText(reply[name]);
}

int integerMember(const nlohmann::ordered_json& reply, const char* name, const QString& table)
{
    bool ok = false;
    // Trimmed, so " 25 " reads as 25; "2.5" or an empty text raises EJsonError.
    const int value = member(reply, name, table).trimmed().toInt(&ok);
    if (!ok)
        throw EJsonError(QStringLiteral("\"%1\" is not an integer in the reply for %2").arg(QLatin1String(name), table));
    return value;
}

// QString::number(d, 'g', 15), at a fraction of its cost where that is sure to give the same
// text (exports write millions of values): when d's shortest exact form has at most 15 digits,
// rounding to 15 digits gives those digits whatever the rule for ties, and printf's "%.15g"
// lays them out as Qt does.
QString realText(double d)
{
    // Qt writes a negative zero as "0".
    if (d == 0) return QStringLiteral("0");
    char text[32];
    const auto shortest = std::to_chars(text, text + sizeof text, d, std::chars_format::scientific);
    if (std::isfinite(d) && shortest.ec == std::errc()) {
        int digits = 0;
        // Counts the significant digits of the shortest form. 0.1 gives "1e-01", one digit.
        // 0.1+0.2 gives "3.0000000000000004e-01", seventeen digits, and falls back to Qt.
        for (const char* c = text; c < shortest.ptr && *c != 'e'; ++c)
            if (*c >= '0' && *c <= '9') ++digits;
        if (digits <= 15) {
            // Precision 15 in general format is what "%.15g" writes.
            const auto written = std::to_chars(text, text + sizeof text, d, std::chars_format::general, 15);
            if (written.ec == std::errc()) return QString::fromLatin1(text, written.ptr - text);
        }
    }
    // Infinities, NaN, values needing more than 15 digits, or a failed conversion take Qt's own
    // path.
    return QString::number(d, 'g', 15);
}

// Whether a value holds the separator, a double quote or a line break; in one pass over it for
// the usual one-character separator.
bool needsQuotes(QStringView value, QStringView separator)
{
    if (separator.size() == 1) {
        const QChar s = separator.front();
        for (const QChar c : value)
            if (c == s || c == QLatin1Char('"') || c == QLatin1Char('\n') || c == QLatin1Char('\r')) return true;
        return false;
    }
    return value.contains(separator) || value.contains(QLatin1Char('"')) || value.contains(QLatin1Char('\n')) ||
           value.contains(QLatin1Char('\r'));
}

// Writes the query's rows, the columns from the third on, one line each as it is read: only
// the row at hand is held, whatever the table's size. A row that cannot be read ends the
// export, and its error tells what the export left in the file.
void writeRows(TPelmoraQuery& q, TCsvExportFile& out)
{
    const int count = q.FieldCount();
    try {
        for (; !q.Eof(); q.Next()) {
            // Index 2 onward skips ItemNom and the table-name column.
            for (int i = 2; i < count; ++i) out.Add(SqlValueText(q.Value(i)));
            out.EndLine();
        }
    } catch (const EDatabaseError& e) {
        const QString left = out.GiveUp();
        // When the file tells nothing more, the original error goes on unchanged.
        if (left.isEmpty()) throw;
        QString message = e.message();
        // Joins the two texts with ". " unless the message already ends with a period.
        message += message.endsWith(QLatin1Char('.')) ? QStringLiteral(" ") : QStringLiteral(". ");
        throw EDatabaseError(message + left, e.nativeCode());
    }
}

}  // namespace

QString SqlValueText(const QVariant& v)
{
    // NULL becomes an empty text, so a NULL and an empty text export alike.
    if (v.isNull()) return {};
    if (v.typeId() == QMetaType::Double) {
        QString s = realText(v.toDouble());
        // Only the decimal point changes: 2.5 becomes "2,5" when the format settings use a comma.
        return s.replace(QLatin1Char('.'), formatSettings().DecimalSeparator);
    }
    return v.toString();
}

QString SqlIdent(const QString& name)
{
    // Plain and already quoted names stay as they are, so SqlIdent on its own result adds no
    // second pair of quotes.
    if (isPlainName(name) || isQuotedName(name)) return name;
    return QuoteIdent(name, backquote);
}

QString SqlNameBare(const QString& sqlName)
{
    if (!isQuotedName(sqlName)) return sqlName;
    // Undoes the quoting: "`a``b`" gives a`b; any name not quoted that way comes back unchanged.
    return sqlName.mid(1, sqlName.size() - 2).replace(QString(2, backquote), QString(backquote));
}

QString GetTableSqlName(const TPelTable& table, TAppPanel* app)
{
    // The name comes from an action's value. A null app or an empty value gives an empty name,
    // which TableHasRecords and CreateLocalTable treat as no table.
    if (table.UseAction) {
        const QString value = app ? actionValue(app, table.ActionValue) : QString();
        return value.isEmpty() ? QString() : SqlIdent(value);
    }
    // An offline server table is stored under its CdsId, which is always quoted.
    if (table.TableType == ttServer && table.Offline) return QuoteIdent(table.CdsId, backquote);
    return SqlIdent(table.TableName);
}

QString GetTableCdsId(const TPelTable& table, TAppPanel* app)
{
    if (!table.UseAction) return table.CdsId;
    return app ? actionValue(app, table.ActionValue) : QString();
}

void DeleteTableRow(const TPelTable& table, TAppPanel* app, const QVariant& id, bool background)
{
    const QString sqlName = GetTableSqlName(table, app);
    // Only offline server tables keep a record of deletions.
    const bool offline = table.TableType == ttServer && table.Offline;
    const QString cdsId = offline ? GetTableCdsId(table, app) : QString();
    WithLockedTransaction(
        [&] {
            QVariant serverNumber;
            // Reads the row before it is deleted. A row that is not marked cds_add = "1" came from
            // the server, and its number is kept so the deletion can be recorded.
            if (offline) {
                const auto row =
                    SelectSQL("SELECT * FROM " + sqlName + " WHERE ItemNom = :id", TSqlParams{{"id", id}}, background);
                // A table without the mark holds no row added here.
                const int added = row->FieldIndex(QStringLiteral("cds_add"));
                if (!row->Eof() && (added < 0 || row->Value(added).toString() != QLatin1String("1")))
                    serverNumber = row->Value(QStringLiteral("ItemNom"));
            }
            ExecuteSQL("DELETE FROM " + sqlName + " WHERE ItemNom = :id", TSqlParams{{"id", id}}, background);
            // A row added locally, or a missing row, leaves no record; inside the same transaction
            // the delete and its record are committed together.
            if (!serverNumber.isNull())
                ExecuteSQL(QStringLiteral("INSERT INTO DeletedRecords (tableName, recId) VALUES (:tableName, :recId)"),
                           TSqlParams{{"tableName", cdsId}, {"recId", serverNumber}}, background);
        },
        background);
}

QString GetColumnCdsId(const QString& actionName, const TPelTable& table, const QString& localName,
                       const QString& displayName, bool background)
{
    // The row number column always maps to "0".
    if (localName == QLatin1String("ItemNom")) return QStringLiteral("0");
    if (const TPelField* f = table.FindFieldByDisplayName(displayName)) return f->CdsId;
    const QString title = QStringLiteral("Error in action ") + actionName;
    const QString text =
        QStringLiteral("Cannot find column ") + displayName + QStringLiteral(" in table ") + table.name;
    // In the background the error is logged rather than shown. Either way the result is an empty
    // id.
    if (background) LogError(title, text, true);
    else ReportError(title, text);
    return {};
}

int FieldIndexByName(const QString& name, const std::vector<std::unique_ptr<TPelField>>& fields)
{
    // LocalName matches win over DisplayName matches, so a field whose LocalName equals another
    // field's DisplayName is the one found.
    for (size_t i = 0; i < fields.size(); ++i)
        if (fields[i]->LocalName == name) return int(i);
    for (size_t i = 0; i < fields.size(); ++i)
        if (fields[i]->DisplayName == name) return int(i);
    return -1;
}

QString FieldTypeToSqlType(const QSqlField& field)
{
    switch (field.metaType().id()) {
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return QStringLiteral("INTEGER");
    case QMetaType::Double:
    case QMetaType::Float:
        return QStringLiteral("REAL");
    case QMetaType::QDate:
    case QMetaType::QTime:
    case QMetaType::QDateTime:
        return QStringLiteral("DATETIME");
    // Every other type, booleans and texts among them, is stored as TEXT.
    default:
        return QStringLiteral("TEXT");
    }
}

bool TableHasRecords(const TPelTable& table, TAppPanel* app)
{
    const QString sqlName = GetTableSqlName(table, app);
    if (sqlName.isEmpty()) return false;
    try {
        auto q = GetQuery();
        q->SetSQL(QStringLiteral("SELECT COUNT(*) AS MyCount FROM ") + sqlName);
        q->Open();
        return q->Value(QStringLiteral("MyCount")).toLongLong() > 0;
    } catch (const std::exception&) {
        return false;  // a missing table has no rows
    }
}

bool TableStructureMatches(const TPelTable& table, TAppPanel* app)
{
    const QString bare = SqlNameBare(GetTableSqlName(table, app));
    auto q = GetQuery();
    q->SetSQL(QStringLiteral("PRAGMA TABLE_INFO(") + SqlTextLiteral(bare) + QStringLiteral(")"));
    q->Open();
    int row = 0;
    for (; !q.get()->Eof(); q->Next(), ++row) {
        const QString name = q->AsString(QStringLiteral("name"));
        // The first two columns must be ItemNom and the column named after the table, as
        // CreateLocalTable makes them.
        if (row == 0) {
            if (name != QLatin1String("ItemNom")) return false;
        } else if (row == 1) {
            if (name != bare) return false;
        } else {
            const size_t k = size_t(row - 2);
            if (k >= table.Fields.size()) return false;
            const TPelField& f = *table.Fields[k];
            QString type = f.DataType.toUpper();
            // "Number" fields are created as REAL, so that is the type expected here. Names and
            // types are compared without regard to case.
            if (type == QLatin1String("NUMBER")) type = QStringLiteral("REAL");
            if (name.toUpper() != f.LocalName.toUpper() || q->AsString(QStringLiteral("type")).toUpper() != type)
                return false;
        }
    }
    return size_t(row) == table.Fields.size() + 2;
}

void CreateLocalTable(TAppPanel* app, const TPelTable& table, const QString& backupFile)
{
    const QString sqlName = GetTableSqlName(table, app);
    if (sqlName.isEmpty()) return;
    // The backup is written before the drop, while the old rows still exist.
    if (!backupFile.isEmpty()) DumpTableToCsv(table, app, backupFile);

    // IF EXISTS: a missing table is no error, while a real failure (a locked file) is reported.
    ExecuteSQL(QStringLiteral("DROP TABLE IF EXISTS ") + sqlName);

    // ItemNom is SQLite's row id, and the one-character column after it bears the table's name.
    QString create = QStringLiteral("CREATE TABLE ") + sqlName + QStringLiteral(" (ItemNom integer primary key,") +
                     SqlIdent(table.TableName) + QStringLiteral(" VARCHAR(1)");
    for (const auto& f : table.Fields) {
        QString type;
        // "Number" becomes REAL, "Text" gets "collate nocase" when the table is case-insensitive,
        // and any other type is written as given.
        if (f->DataType == QLatin1String("Number"))
            type = QStringLiteral("REAL");
        else if (f->DataType == QLatin1String("Text") && table.CaseInsensitive)
            type = f->DataType + QStringLiteral(" collate nocase");
        else
            type = f->DataType;
        create += QStringLiteral(", ") + SqlIdent(f->LocalName) + QLatin1Char(' ') + type;
    }
    ExecuteSQL(create + QLatin1Char(')'));

    // Index names are formed from the bare table name, so they are valid for a quoted one too.
    const QString bare = SqlNameBare(sqlName);
    if (!table.PrimaryKey.isEmpty()) {
        QStringList columns;
        // PrimaryKey is a comma list: "Code, Year" gives the columns Code,Year, each quoted only
        // when it needs to be.
        for (const QString& c : table.PrimaryKey.split(QLatin1Char(','))) columns << SqlIdent(c.trimmed());
        // The unique index is named idx_<bare name>_1, quoted when needed.
        ExecuteSQL(QStringLiteral("CREATE UNIQUE INDEX ") + SqlIdent(QStringLiteral("idx_") + bare + QStringLiteral("_1")) +
                   QStringLiteral(" ON ") + sqlName + QStringLiteral(" (") + columns.join(QLatin1Char(',')) +
                   QLatin1Char(')'));
    }
    for (const auto& f : table.Fields) {
        if (!f->IsIndex) continue;
        // Each indexed field gets its own index, named idx_<bare name>_<LocalName>.
        ExecuteSQL(QStringLiteral("CREATE INDEX ") +
                   SqlIdent(QStringLiteral("idx_") + bare + QLatin1Char('_') + f->LocalName) + QStringLiteral(" ON ") +
                   sqlName + QStringLiteral(" (") + SqlIdent(f->LocalName) + QLatin1Char(')'));
    }
}

void DumpTableToCsv(const TPelTable& table, TAppPanel* app, const QString& fileName)
{
    auto q = SelectSQL(QStringLiteral("SELECT * FROM ") + GetTableSqlName(table, app));
    TCsvExportFile out(fileName, false, QStringLiteral(";"), false);
    // The header uses the stored column names. ExportTableToFile uses the definition's display
    // names instead.
    for (int i = 2; i < q->FieldCount(); ++i) out.Add(q->FieldName(i));
    out.EndLine();
    writeRows(*q, out);
    out.Commit(false);
}

QString CsvValue(const QString& value, const QString& separator)
{
    if (!needsQuotes(value, separator)) return value;
    // Quotes inside are doubled: 5"; becomes "5"";".
    return QLatin1Char('"') + QString(value).replace(QStringLiteral("\""), QStringLiteral("\"\"")) + QLatin1Char('"');
}

void ExportTableToFile(const TPelTable& table, TAppPanel* app, bool header, bool overwrite, bool archive,
                       const QString& fileName)
{
    auto q = SelectSQL(QStringLiteral("SELECT * FROM ") + GetTableSqlName(table, app));
    TCsvExportFile out(fileName, !overwrite, QStringLiteral(";"));
    const int count = q->FieldCount();
    // A header is written only for a new or overwritten file, and only when the table has defined
    // columns after the first two.
    if (header && !out.Appends() && count > 2) {
        for (int i = 2; i < count; ++i) {
            const size_t k = size_t(i - 2);
            // A stored column beyond the definition gets an empty heading, so headings stay in
            // line with the values.
            out.Add(k < table.Fields.size() ? table.Fields[k]->DisplayName : QString());
        }
        out.EndLine();
    }
    writeRows(*q, out);
    out.Commit(archive);
}

void DownloadTable(TAppPanel* app, const QString& address, const TPelTable& table, const std::atomic<bool>* cancel)
{
    const QString sqlName = GetTableSqlName(table, nullptr);
    // force is 1 when there is no stored table or it has no rows, and 0 otherwise. It goes with
    // every chunk request.
    int force = 1;
    if (TableExists(sqlName)) {
        auto q = SelectSQL(QStringLiteral("SELECT * FROM ") + sqlName);
        force = q->Eof() ? 1 : 0;
    }
    const QString message = serverMessage(app);
    int offset = 0;
    QString fileChecksum;
    bool checksumReceived = false;
    // Each request asks for the data from offset on. The reply carries NUL-separated lines, their
    // count and the next offset, where 0 means the last chunk. For example: 0, then 500, then
    // 1000, then 0.
    do {
        nlohmann::ordered_json request;
        request["cmd"] = "csv";
        request["key"] = utf8(Pelmora::ServerKey);
        request["srv"] = "4";
        request["appid"] = utf8(Pelmora::ClientId);
        request["client"] = "osx";
        request["ver"] = PELMORA_CLIENT_VERSION;
        request["app"] = utf8(Pelmora::AppName);
        request["filename"] = utf8(table.name);
        request["msg"] = utf8(message);
        request["offset"] = offset;
        request["force"] = force;
        const nlohmann::ordered_json reply =
            ParseJsonObject(HttpPostText(address, QString::fromStdString(request.dump()), cancel));

        const QString error = member(reply, "error", table.name);
        // A non-empty "error" member stops the download before anything is stored.
        if (!error.isEmpty()) throw std::runtime_error(error.toStdString());
        // The checksum may come with any chunk; the last one received is the one confirmed.
        if (reply.contains("filechecksum")) {
            fileChecksum = JsonValueText(reply["filechecksum"]);
            checksumReceived = true;
        }
        const QStringList lines = SplitToList(member(reply, "data", table.name), QChar(0));
        // An empty chunk ends the download as finished.
        if (lines.isEmpty()) {
            offset = 0;
            break;
        }
        // The whole reply is checked before the table is touched.
        const int count = integerMember(reply, "count", table.name);
        const int nextOffset = integerMember(reply, "offset", table.name);
        // Only the first chunk can replace the table, and only when the server sends append "0".
        const bool replace = offset == 0 && member(reply, "append", table.name) == QLatin1String("0");
        if (lines.size() != count)
            throw std::runtime_error((QStringLiteral("Checksum error at ") + table.name).toStdString());
        // A server that names the same or an earlier offset again would be asked for ever, and
        // its chunk is one already stored.
        if (nextOffset != 0 && nextOffset <= offset)
            throw std::runtime_error((QStringLiteral("The server's next offset ") + QString::number(nextOffset) +
                                      QStringLiteral(" for ") + table.name +
                                      QStringLiteral(" does not move forward from ") + QString::number(offset) +
                                      QLatin1Char('.'))
                                         .toStdString());
        // The table is recreated without a backup. Later chunks are appended to it.
        if (replace) CreateLocalTable(nullptr, table, QString());
        // A chunk that could not be stored must not be confirmed to the server.
        if (!ImportRecords(table, lines, replace && table.HasHeader ? 1 : 0))
            throw EDatabaseError(QStringLiteral("Error importing records into table ") + table.TableName);
        offset = nextOffset;
    } while (offset > 0);

    // The confirmation is sent only when some reply carried a checksum. Its reply is not read.
    if (offset == 0 && checksumReceived) {
        nlohmann::ordered_json crc;
        crc["cmd"] = "crc";
        crc["key"] = utf8(Pelmora::ServerKey);
        crc["srv"] = "4";
        crc["appid"] = utf8(Pelmora::ClientId);
        crc["ver"] = PELMORA_CLIENT_VERSION;
        crc["client"] = "osx";
        crc["app"] = utf8(Pelmora::AppName);
        crc["filename"] = utf8(table.name);
        crc["filechecksum"] = utf8(fileChecksum);
        crc["msg"] = utf8(message);
        HttpPostText(address, QString::fromStdString(crc.dump()), cancel);
    }
}
