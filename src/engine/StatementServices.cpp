/*
 * Wraps the local and direct connections in helpers that build a query, bind named values, and
 * then open or execute it. The local paths take dbLock around the database call, and executions go
 * through WithLockRetry. The import code builds on these helpers. CreateImportTable makes a table
 * from a definition line and fills it, either from a test file through ImportRecords or from the
 * app server. DataSetToJsonArray turns an open query into JSON rows.
 */
#include "engine/StatementServices.h"

#include "engine/SqliteStatement.h"

#include "engine/ErrorLog.h"
#include "engine/PelTable.h"
#include "engine/PelmoraClassesGlobals.h"
#include "library/PelmoraUtilsDefinition.h"
#include "library/PelmoraUtilsHttp.h"
#include "library/PelmoraUtilsPaths.h"
#include "library/TextFileEncoding.h"
#include "engine/PelmoraUtilsTables.h"

#include <QFile>
#include <QSqlQuery>
#include <QFileInfo>
#include <QThread>
#include <atomic>

namespace {

void bindAll(TPelmoraQuery& q, const TSqlParams& params)
{
    for (const auto& p : params) q.SetParam(p.first, p.second);
}

// Shared body of both SelectSQL overloads. The query is prepared and bound without the lock;
// dbLock is held only while Open runs and is released before the query is returned.
std::unique_ptr<TPelmoraQuery> select(const QString& sql, const TSqlParams& params, bool background, bool scrollable)
{
    auto q = GetQuery(background, scrollable);
    q->SetSQL(sql);
    bindAll(*q, params);
    TDbLocker l;
    q->Open();
    return q;
}

}  // namespace


std::unique_ptr<TPelmoraQuery> GetDirectQuery(bool background, bool scrollable)
{
    // The second argument is true for every background query and for any foreground query that is
    // not scrollable, so only a foreground scrollable request passes false.
    return std::make_unique<TPelmoraQuery>(DirectConnection(background), background || !scrollable);
}

std::unique_ptr<TPelmoraQuery> SelectSQL(const QString& sql, bool background, bool scrollable)
{
    return select(sql, {}, background, scrollable);
}

std::unique_ptr<TPelmoraQuery> SelectSQL(const QString& sql, const TSqlParams& params, bool background, bool scrollable)
{
    return select(sql, params, background, scrollable);
}

std::unique_ptr<TPelmoraQuery> SelectServerSQL(const QString& sql, bool background, bool scrollable)
{
    auto q = GetDirectQuery(background, scrollable);
    q->SetSQL(sql);
    q->Open();
    return q;
}

void ExecuteSQL(const QString& sql, bool background)
{
    ExecuteSQL(sql, {}, background);
}

void ExecuteSQL(const QString& sql, const TSqlParams& params, bool background)
{
    auto q = GetQuery(background);
    // Setting the SQL and binding sit inside the retry, so every attempt starts again from the
    // statement text.
    WithLockRetry([&] {
        q->SetSQL(sql);
        bindAll(*q, params);
        q->ExecSQL();
    });
}

void TryToExecute(TPelmoraQuery& query)
{
    WithLockRetry([&] { query.ExecSQL(); });
}

void ExecuteServerSQL(const QString& sql, bool background)
{
    auto q = GetDirectQuery(background);
    q->SetSQL(sql);
    q->ExecSQL();
}

bool TableExists(const QString& name, bool background)
{
    QString bare = name;
    // Only a name starting with that quote character is stripped; a name that is the character
    // alone reaches SqlNameBare as an empty string.
    if (bare.startsWith(QChar(0x60))) bare = SqlNameBare(bare.size() >= 2 ? bare : QString());
    auto q = SelectSQL(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name = :name"),
                       {{QStringLiteral("name"), bare}}, background);
    return !q->Eof();
}

bool ImportRecords(const TPelTable& table, const QStringList& lines, int first)
{
    try {
        auto q = GetQuery();
        TPelmoraConnection& conn = *q->Connection();
        InTransaction(conn, [&] {
            // Positional parameters: a column name need not be a valid parameter name.
            QStringList columns, params;
            for (size_t i = 0; i < table.Fields.size(); ++i) {
                columns << SqlIdent(table.Fields[i]->LocalName);
                params << QStringLiteral("?");
            }
            const QString sql = QStringLiteral("INSERT INTO ") + GetTableSqlName(table, nullptr) + QStringLiteral(" (") +
                                columns.join(QLatin1Char(',')) + QStringLiteral(") VALUES (") +
                                params.join(QLatin1Char(',')) + QLatin1Char(')');
            // A null delimiter on the table falls back to a semicolon.
            const QChar delimiter = table.Delimiter.isNull() ? QLatin1Char(';') : table.Delimiter;
            // Prepared once for all the lines, on SQLite's own handle: binding through Qt's
            // variants cost more than the insert. It is finished before the commit.
            TSqliteStatement insert(conn, sql);
            for (qsizetype n = qMax(first, 0); n < lines.size(); ++n) {
                const QStringList values = SplitToList(lines.at(n), delimiter);
                for (qsizetype i = 0; i < params.size(); ++i)
                    insert.BindTextCopy(int(i) + 1, i < values.size() ? values.at(i) : QString());
                // dbLock is taken per row around the step only, so other threads can take it
                // between rows.
                TDbLocker l;
                insert.Step();
            }
        });
        return true;
    } catch (const std::exception&) {
        const QString details = QStringLiteral("Error importing records into table ") + table.TableName;
        LogError(QStringLiteral("Import error"), details, false);
        return false;
    }
}

QString CreateImportTable(const QString& defLine, const QString& fileName)
{
    try {
        const std::unique_ptr<TPelTable> table = ImportTableFromDef(defLine);
        // A table without an SQL name ends with no error and nothing created.
        if (GetTableSqlName(*table, nullptr).isEmpty()) return {};
        CreateLocalTable(nullptr, *table, QString());
        if (Pelmora::IsLocalTestMode()) {
            const QStringList& files = *Pelmora::CommandLineFiles;
            if (files.isEmpty()) return {};
            const QString path = QFileInfo(files.first()).absolutePath() + QStringLiteral("/ToTerminal/") +
                                 CheckedFileName(fileName);
            QFile f(path);
            // A missing test file is not an error: the table stays empty.
            if (!f.exists()) return {};
            if (!f.open(QIODevice::ReadOnly))
                return QStringLiteral("Cannot read ") + path + QStringLiteral(": ") + f.errorString();
            // Read by the rule of every file from outside: a Windows-1252 file is no error.
            const QString text = DecodeTextFile(f.readAll());
            // HasHeader makes the import start at the second line. A failed import has already
            // logged, so LastError carries its text.
            if (!ImportRecords(*table, SplitToList(text, QChar(0)), table->HasHeader ? 1 : 0))
                return Pelmora::LastError.get();
            return {};
        }
        // An error logged during the download is the answer; an older one is not.
        const QString before = Pelmora::LastError.get();
        DownloadTable(nullptr, GetAppServerUrl(), *table);
        const QString after = Pelmora::LastError.get();
        return after != before ? after : QString();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
}

void WithLockedTransaction(const std::function<void()>& work, bool background)
{
    // The retry wraps the whole transaction, so a busy failure runs work again from its start.
    WithLockRetry([&] { InTransaction(LocalConnection(background), work); });
}

int DataSetToJsonArray(TPelmoraQuery& query, nlohmann::ordered_json& array)
{
    // A value that is not an array is replaced by an empty one; an existing array is appended to.
    if (!array.is_array()) array = nlohmann::ordered_json::array();
    int lastId = 0;
    const int itemNom = query.FieldIndex(QStringLiteral("ItemNom"));
    for (; !query.Eof(); query.Next()) {
        lastId = itemNom >= 0 ? query.Value(itemNom).toInt() : 0;
        nlohmann::ordered_json row = nlohmann::ordered_json::object();
        for (int i = 0; i < query.FieldCount(); ++i) {
            const QVariant v = query.Value(i);
            // Null fields are left out of the row object instead of being written as JSON null.
            if (v.isNull()) continue;
            row[query.FieldName(i).toStdString()] = TJSONString2(v.toString());
        }
        array.push_back(std::move(row));
    }
    // The ItemNom of the last row read, or 0 when the query had no rows or no ItemNom column.
    return lastId;
}
