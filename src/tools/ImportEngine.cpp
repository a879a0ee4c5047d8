#include "tools/ImportEngine.h"

#include "engine/PelTable.h"
#include "engine/PelmoraClasses.h"
#include "engine/PelmoraClassesGlobals.h"
#include "engine/PelmoraDatabase.h"
#include "library/DataServer.h"
#include "library/PelmoraUtilsDefinition.h"
#include "library/PelmoraUtilsHttp.h"
#include "library/PelmoraUtilsTables.h"
#include "platform/FormatSettings.h"
#include "window/CdsRequests.h"
#include "window/Messages.h"
#include "window/StatementServices.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringDecoder>
#include <algorithm>

using nlohmann::ordered_json;

namespace {

bool g_running = false;

// Marks the import as running for its lifetime; a second one is refused, because the GUI
// handles events (timers, triggers) in the middle of an import.
class TRunningImport {
public:
    TRunningImport()
    {
        if (g_running) throw EImportError(QStringLiteral("An import is already running."));
        g_running = true;
    }
    ~TRunningImport() { g_running = false; }
    TRunningImport(const TRunningImport&) = delete;
    TRunningImport& operator=(const TRunningImport&) = delete;
};

// An empty text that binds as the empty text, not as NULL.
const QString& EmptyText()
{
    static const QString empty = QStringLiteral("");
    return empty;
}

bool IsTrimmed(QChar c)
{
    return c.unicode() <= 0x20;
}

QStringView TrimValue(QStringView v)
{
    qsizetype start = 0;
    qsizetype end = v.size();
    while (start < end && IsTrimmed(v.at(start))) ++start;
    while (end > start && IsTrimmed(v.at(end - 1))) --end;
    return v.mid(start, end - start);
}

bool IsBlankLine(const QString& line)
{
    return std::all_of(line.cbegin(), line.cend(), IsTrimmed);
}

void AppendValue(QStringList& values, QStringView raw)
{
    const QStringView v = TrimValue(raw);
    if (v.size() >= 2 && v.front() == u'"' && v.back() == u'"')
        values.append(Dequote(v.toString()));
    else
        values.append(v.isEmpty() ? EmptyText() : v.toString());
}

// One rule, worked out once per import.
struct TRule {
    QString FieldName;
    TImportAction Action = iaSkip;
    int Column = -1;      // iaColumnName, iaColumnNumber; -1 before a header is known
    QString Value;        // iaActionValue (looked up once), iaConst
    bool Number = false;  // a "Number" column: the decimal separator is made "."
};

int HeaderIndex(const QStringList& header, const QString& name)
{
    for (qsizetype i = 0; i < header.size(); ++i)
        if (header.at(i).compare(name, Qt::CaseInsensitive) == 0) return static_cast<int>(i);
    throw EImportError(QStringLiteral("Cannot find column ") + name + QStringLiteral(" in the import file."));
}

// The rules that give a column a value (skips left out), in list order. Column names are
// looked up only when there is a header line.
QList<TRule> ResolveRules(TAppPanel* app, const TPelTable& table, const QList<TImportField>& fields,
                          const QStringList* header)
{
    QList<TRule> rules;
    for (const TImportField& f : fields) {
        if (f.ImportAction == iaSkip) continue;
        TRule r;
        r.FieldName = f.FieldName;
        r.Action = f.ImportAction;
        switch (f.ImportAction) {
        case iaColumnName:
            if (header) r.Column = HeaderIndex(*header, f.Value);
            break;
        case iaColumnNumber:
            r.Column = StrToInt(f.Value);
            break;
        case iaActionValue:
            r.Value = app ? app->GetActionValue(f.Value, true) : QString();
            break;
        case iaConst:
            r.Value = f.Value;
            break;
        case iaSkip:
            break;
        }
        if (r.Value.isNull()) r.Value = EmptyText();
        const TPelField* field = table.FindFieldByLocalName(f.FieldName);
        r.Number = field && field->DataType == QLatin1String("Number");
        rules.append(r);
    }
    return rules;
}

// The rule's value for a line; a line too short for the column gives the empty text.
const QString& RuleValue(const TRule& r, const QStringList& values)
{
    if (r.Action == iaColumnName || r.Action == iaColumnNumber)
        return r.Column >= 0 && r.Column < values.size() ? values.at(r.Column) : EmptyText();
    return r.Value;
}

QString BoundValue(const TRule& r, const QStringList& values)
{
    QString v = RuleValue(r, values);
    const QChar decimal = formatSettings().DecimalSeparator;
    if (r.Number && decimal != u'.') {
        const qsizetype at = v.indexOf(decimal);
        if (at >= 0) v[at] = u'.';
    }
    return v;
}

// Progress and event handling at most about every 50 ms: a call per line would cost more
// than the insert.
class TProgressTicker {
public:
    TProgressTicker(const TImportProgress& progress, qsizetype lineCount)
        : FProgress(progress), FLast(std::max<qsizetype>(lineCount - 1, 1))
    {
        FClock.start();
    }
    bool Due() const { return FClock.elapsed() - FShownAt >= 50; }
    void Show(qsizetype lineIndex)
    {
        FShownAt = FClock.elapsed();
        if (FProgress) FProgress(std::min(1.0, double(lineIndex) / double(FLast)));
        QCoreApplication::processEvents();
    }

private:
    const TImportProgress& FProgress;
    qsizetype FLast;
    QElapsedTimer FClock;
    qint64 FShownAt = 0;
};

// Rows are inserted a transaction at a time: a commit waits for the disk, so it is paid
// once per many rows, yet often enough that other writers get their turn and rows already
// imported are kept when a later one fails.
class TImportTransaction {
public:
    explicit TImportTransaction(TPelmoraConnection& conn) : FConn(conn) {}

    void Begin()
    {
        if (FConn.IsLocal()) {
            // Takes the write lock at once, so a busy file is waited for here, not mid-batch.
            WithLockRetry([this] { Exec(QStringLiteral("BEGIN IMMEDIATE")); });
        } else {
            FConn.StartTransaction();
        }
        FActive = true;
        FStarted.start();
    }
    void Commit()
    {
        if (!FActive) return;
        QElapsedTimer t;
        t.start();
        if (FConn.IsLocal())
            WithLockRetry([this] { Exec(QStringLiteral("COMMIT")); });  // a busy COMMIT may be repeated
        else
            FConn.Commit();
        FActive = false;
        FCommitCost = t.elapsed();
    }
    // After a failed row: keeps the rows before it; a transaction that cannot be committed
    // any more is rolled back.
    void CommitAfterFailure() noexcept
    {
        try {
            Commit();
        } catch (...) {
            try {
                if (FConn.IsLocal())
                    Exec(QStringLiteral("ROLLBACK"));
                else
                    FConn.Rollback();
            } catch (...) {
                // the row's error is the one to report
            }
            FActive = false;
        }
    }
    // Long enough that the commit takes at most a tenth of the time spent inserting.
    bool Due() const { return FActive && FStarted.elapsed() >= std::max<qint64>(50, 10 * FCommitCost); }

private:
    void Exec(const QString& sql)
    {
        QSqlQuery q(FConn.Database());
        if (!q.exec(sql)) throw EDatabaseError::fromSqlError(q.lastError());
    }

    TPelmoraConnection& FConn;
    bool FActive = false;
    QElapsedTimer FStarted;
    qint64 FCommitCost = 0;
};

QString LineError(qsizetype lineIndex, const QString& text)
{
    return QStringLiteral("Error in line ") + QString::number(lineIndex + 1) + QStringLiteral(": ") + text;
}

int LocalImport(TPelmoraConnection& conn, TAppPanel* app, const TPelTable& table, const QList<TRule>& rules,
                const QStringList& lines, qsizetype first, const TImportOptions& options,
                const TImportProgress& progress)
{
    const QString sqlName = GetTableSqlName(table, app);
    if (options.Clear) {
        TPelmoraQuery del(conn, true);
        del.SetSQL(QStringLiteral("DELETE FROM ") + sqlName);
        del.ExecSQL();
    }

    QStringList columns, params;
    for (const TRule& r : rules) {
        columns << QuoteIdent(r.FieldName, QLatin1Char('`'));
        params << QStringLiteral("?");
    }
    QSqlQuery insert(conn.Database());
    const QString sql = QStringLiteral("INSERT INTO ") + sqlName + QStringLiteral(" (") +
                        columns.join(QLatin1Char(',')) + QStringLiteral(") VALUES (") + params.join(QLatin1Char(',')) +
                        QLatin1Char(')');
    if (!insert.prepare(sql)) throw EDatabaseError::fromSqlError(insert.lastError());

    TProgressTicker ticker(progress, lines.size());
    TImportTransaction transaction(conn);
    int count = 0;
    qsizetype index = first;
    try {
        transaction.Begin();
        for (; index < lines.size(); ++index) {
            ++count;
            const QString& line = lines.at(index);
            if (IsBlankLine(line)) continue;
            const QStringList values = SplitLine(line, options.Delimiter);
            for (qsizetype k = 0; k < rules.size(); ++k)
                insert.bindValue(static_cast<int>(k), BoundValue(rules.at(k), values));
            bool ok;
            {
                QMutexLocker l(&Pelmora::dbLock);
                ok = insert.exec();
            }
            if (!ok) throw EImportError(LineError(index, EDatabaseError::fromSqlError(insert.lastError()).message()));
            if ((count & 63) == 0 && transaction.Due()) {
                transaction.Commit();
                if (ticker.Due()) ticker.Show(index);
                transaction.Begin();
            }
        }
        transaction.Commit();
    } catch (...) {
        transaction.CommitAfterFailure();
        throw;
    }
    if (!lines.isEmpty()) ticker.Show(lines.size() - 1);
    return count;
}

void AddCount(const ordered_json& reply, const char* name, int& total)
{
    const QString text = JsonMemberText(reply, name).trimmed();
    if (!text.isEmpty()) total += StrToInt(text);
}

TImportResult ServerImport(TAppPanel* app, const TPelTable& table, const QList<TRule>& rules,
                           const QStringList& lines, qsizetype first, const TImportOptions& options,
                           const TImportProgress& progress)
{
    if (!Pelmora::NewApi) throw EImportError(QStringLiteral("Import not supported on old API"));

    ordered_json filters = ordered_json::array();
    for (const TRule& r : rules)
        if (r.Action == iaActionValue)
            filters.push_back({{"Field", r.FieldName.toStdString()}, {"Value", r.Value.toStdString()}});
    const std::string tableId = GetTableCdsId(table, app).toStdString();

    TImportResult result;
    TProgressTicker ticker(progress, lines.size());
    bool firstBatch = true;
    for (qsizetype index = first; index < lines.size();) {
        ordered_json request = CredentialsRequest(QStringLiteral("Import"));
        request["table"] = tableId;
        request["type"] = "insert";
        request["dateformat"] = options.DateFormat.toStdString();
        request["clear"] = firstBatch && options.Clear ? "1" : "0";
        request["skip"] = options.SkipErrors ? "1" : "0";
        request["mode"] = options.Mode.toStdString();
        request["keyfield"] = options.KeyField.toStdString();
        ordered_json rows = ordered_json::array();
        for (int n = 0; n < ImportBatchSize && index < lines.size(); ++n, ++index) {
            ++result.Processed;
            const QString& line = lines.at(index);
            if (IsBlankLine(line)) continue;
            const QStringList values = SplitLine(line, options.Delimiter);
            ordered_json row = ordered_json::object();
            for (const TRule& r : rules) row[r.FieldName.toStdString()] = RuleValue(r, values).toStdString();
            rows.push_back(std::move(row));
        }
        request["Rows"] = std::move(rows);
        request["Filters"] = filters;
        firstBatch = false;

        const QString replyText = TCdsRequests::CDSRequest2Now(!table.UseIntegrationServer, request, 0);
        request = ordered_json();  // the batch is not kept while the next one is built
        const ordered_json reply = ParseJsonObject(replyText);
        const QString error = JsonMemberText(reply, "error");
        if (!error.isEmpty()) throw EImportError(error);
        if (options.Mode == QLatin1String("Update")) {
            AddCount(reply, "updated", result.Updated);
        } else if (options.Mode == QLatin1String("Update or add")) {
            AddCount(reply, "updated", result.Updated);
            AddCount(reply, "inserted", result.Inserted);
        } else {
            AddCount(reply, "inserted", result.Inserted);
        }
        if (result.FirstError.isEmpty()) result.FirstError = JsonMemberText(reply, "firsterror");
        if (ticker.Due() || index >= lines.size()) ticker.Show(index);
    }

    const QString count = QString::number(result.Processed);
    if (options.Mode == QLatin1String("Update"))
        result.Message = QString::number(result.Updated) + QStringLiteral(" updated of ") + count +
                         QStringLiteral(" records.");
    else if (options.Mode == QLatin1String("Update or add"))
        result.Message = QString::number(result.Updated) + QStringLiteral(" updated, ") +
                         QString::number(result.Inserted) + QStringLiteral(" inserted of ") + count +
                         QStringLiteral(" records.");
    else
        result.Message = QString::number(result.Inserted) + QStringLiteral(" inserted of ") + count +
                         QStringLiteral(" records.");
    if (!result.FirstError.isEmpty())
        result.Message += QStringLiteral("\r\nFirst error: ") + result.FirstError;
    return result;
}

}  // namespace

bool IsSpreadsheetFile(const QString& fileName)
{
    return fileName.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive) ||
           fileName.endsWith(QLatin1String(".xls"), Qt::CaseInsensitive);
}

void LoadImportFile(const QString& fileName, QStringList& lines)
{
    lines.clear();
    if (IsSpreadsheetFile(fileName)) return;
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw EImportError(QStringLiteral("Cannot read ") + fileName + QStringLiteral(": ") + f.errorString());
    QString text;
    {
        const QByteArray data = f.readAll();
        QStringDecoder decode(QStringConverter::encodingForData(data).value_or(QStringConverter::Utf8));
        text = decode(data);
    }
    lines = SplitToList(text, QChar(0));
}

QString Dequote(const QString& value)
{
    return value.mid(1, value.size() - 2).replace(QStringLiteral("\"\""), QStringLiteral("\""));
}

QStringList SplitLine(const QString& line, QChar delimiter)
{
    QStringList values;
    if (delimiter.isNull()) {
        const QStringList parts = SplitToList(line, QChar(0));
        for (const QString& p : parts) AppendValue(values, p);
        if (parts.isEmpty()) values.append(EmptyText());
        return values;
    }
    const QStringView view(line);
    qsizetype start = 0;
    for (qsizetype at = line.indexOf(delimiter); at >= 0; at = line.indexOf(delimiter, start)) {
        AppendValue(values, view.mid(start, at - start));
        start = at + 1;
    }
    AppendValue(values, view.mid(start));
    return values;
}

bool ImportRunning()
{
    return g_running;
}

TImportResult ImportLines(TAppPanel* app, const TPelTable& table, const QList<TImportField>& fields,
                          const QStringList& lines, const TImportOptions& options, const TImportProgress& progress)
{
    TRunningImport running;
    const bool hasHeader = std::any_of(fields.cbegin(), fields.cend(),
                                       [](const TImportField& f) { return f.ImportAction == iaColumnName; });
    qsizetype first = 0;
    QStringList header;
    if (hasHeader && !lines.isEmpty()) {
        header = SplitLine(lines.first(), options.Delimiter);
        first = 1;
    }
    const QList<TRule> rules = ResolveRules(app, table, fields, first == 1 ? &header : nullptr);

    TImportResult result;
    if (table.TableType == ttImportFile || table.TableType == ttExportFile || Pelmora::DirectDbAccess) {
        TPelmoraConnection& conn = table.TableType == ttServer ? DirectConnection() : LocalConnection();
        result.Processed = LocalImport(conn, app, table, rules, lines, first, options, progress);
        result.Message = QString::number(result.Processed) + QStringLiteral(" were processed.");
    } else {
        result = ServerImport(app, table, rules, lines, first, options, progress);
    }
    ShowInformation(result.Message);
    return result;
}
