#include "tools/ImportEngine.h"

#include "engine/PelTable.h"
#include "engine/PelmoraClasses.h"
#include "engine/PelmoraClassesGlobals.h"
#include "engine/PelmoraDatabase.h"
#include "engine/SqliteStatement.h"
#include "library/DataServer.h"
#include "library/PelmoraUtilsDefinition.h"
#include "library/PelmoraUtilsHttp.h"
#include "library/TextFileEncoding.h"
#include "engine/PelmoraUtilsTables.h"
#include "platform/FormatSettings.h"
#include "engine/CdsRequests.h"
#include "engine/Messages.h"
#include "engine/StatementServices.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlDriver>
#include <QStringDecoder>
#include <QVarLengthArray>
#include <algorithm>
#include <cstring>

using nlohmann::ordered_json;

namespace {

bool g_running = false;

// UTF-8 to text keeping a byte-order mark at the start (QString::fromUtf8 drops it).
QString DecodeKeepingMark(QByteArrayView utf8)
{
    QStringDecoder decode(QStringConverter::Utf8,
                          QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    return decode(utf8);
}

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
QStringView EmptyOf(QStringView)
{
    return EmptyText();
}
QByteArrayView EmptyOf(QByteArrayView)
{
    return QByteArrayView("", 0);
}

bool IsTrimmed(QChar c)
{
    return c.unicode() <= 0x20;
}
bool IsTrimmed(char c)
{
    return static_cast<unsigned char>(c) <= 0x20;
}

template <class View>
View TrimValue(View v)
{
    qsizetype start = 0;
    qsizetype end = v.size();
    while (start < end && IsTrimmed(v.at(start))) ++start;
    while (end > start && IsTrimmed(v.at(end - 1))) --end;
    return v.sliced(start, end - start);
}

template <class View>
bool IsBlank(View line)
{
    return std::all_of(line.begin(), line.end(), [](auto c) { return IsTrimmed(c); });
}

QString DequoteValue(QStringView v)
{
    return Dequote(v.toString());
}
QByteArray DequoteValue(QByteArrayView v)
{
    return v.sliced(1, v.size() - 2).toByteArray().replace("\"\"", "\"");
}

qsizetype FindFrom(QStringView v, QChar c, qsizetype from)
{
    return v.indexOf(c, from);
}
// For characters below 0x80, which stand for themselves in UTF-8.
qsizetype FindFrom(QByteArrayView v, QChar c, qsizetype from)
{
    const void* at = std::memchr(v.data() + from, c.unicode(), static_cast<size_t>(v.size() - from));
    return at ? static_cast<const char*>(at) - v.data() : -1;
}

// The values of one line as views into the line, or into Owned for values that had to be
// changed: reading a million lines allocates next to nothing.
template <class View>
struct TLineValues {
    using Text = std::conditional_t<std::is_same_v<View, QStringView>, QString, QByteArray>;
    QVarLengthArray<View, 16> Values;
    QList<Text> Owned;

    View Own(Text text)
    {
        Owned.append(std::move(text));
        return View(Owned.constLast());
    }
    void Append(View raw)
    {
        const View v = TrimValue(raw);
        if (v.size() >= 2 && v.front() == u'"' && v.back() == u'"')
            Values.append(Own(DequoteValue(v)));
        else
            Values.append(v);
    }
};

template <class View>
void SplitValues(View line, QChar delimiter, TLineValues<View>& out)
{
    out.Values.clear();
    out.Owned.clear();
    qsizetype start = 0;
    for (qsizetype at = FindFrom(line, delimiter, 0); at >= 0; at = FindFrom(line, delimiter, start)) {
        out.Append(line.sliced(start, at - start));
        start = at + 1;
    }
    out.Append(line.sliced(start));
}

// The null delimiter splits at the line's own line breaks.
void SplitLineValues(const QString& line, QChar delimiter, TLineValues<QStringView>& out)
{
    if (!delimiter.isNull()) {
        SplitValues(QStringView(line), delimiter, out);
        return;
    }
    out.Values.clear();
    out.Owned.clear();
    const QStringList parts = SplitToList(line, QChar(0));
    for (const QString& p : parts) out.Append(out.Own(p));
    if (parts.isEmpty()) out.Values.append(EmptyText());
}

// One rule, worked out once per import.
struct TRule {
    QString FieldName;
    TImportAction Action = iaSkip;
    int Column = -1;      // iaColumnName, iaColumnNumber; -1 before a header is known
    QString Value;        // iaActionValue (looked up once), iaConst
    QByteArray Utf8Value; // the same as UTF-8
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
        r.Utf8Value = r.Value.toUtf8();
        const TPelField* field = table.FindFieldByLocalName(f.FieldName);
        r.Number = field && field->DataType == QLatin1String("Number");
        rules.append(r);
    }
    return rules;
}

QStringView ConstantOf(const TRule& r, QStringView)
{
    return r.Value;
}
QByteArrayView ConstantOf(const TRule& r, QByteArrayView)
{
    return QByteArrayView(r.Utf8Value.constData(), r.Utf8Value.size());
}

// The rule's value for a line; a line too short for the column gives the empty text.
template <class View>
View RuleValue(const TRule& r, const TLineValues<View>& line)
{
    if (r.Action == iaColumnName || r.Action == iaColumnNumber)
        return r.Column >= 0 && r.Column < line.Values.size() ? line.Values.at(r.Column) : EmptyOf(View());
    return ConstantOf(r, View());
}

void SetDot(QString& text, qsizetype at)
{
    text[at] = u'.';
}
void SetDot(QByteArray& text, qsizetype at)
{
    text[at] = '.';
}

template <class View>
View BoundValue(const TRule& r, TLineValues<View>& line)
{
    const View v = RuleValue(r, line);
    const QChar decimal = formatSettings().DecimalSeparator;
    if (!r.Number || decimal == u'.') return v;
    const qsizetype at = FindFrom(v, decimal, 0);
    if (at < 0) return v;
    typename TLineValues<View>::Text changed(v.data(), v.size());
    SetDot(changed, at);
    return line.Own(std::move(changed));
}

// One prepared INSERT whose values are bound by position.
class TRowInserter {
public:
    virtual ~TRowInserter() = default;
    // SQLite's own handle: UTF-8 values are handed over where they lie.
    virtual bool Native() const { return false; }
    virtual void Bind(int index, QByteArrayView utf8) = 0;
    virtual void Bind(int index, QStringView value) = 0;
    // Runs the statement; false with the database's text when it fails.
    virtual bool Exec(QString& error) = 0;
};

// The local file through SQLite's own handle, without Qt SQL's copies of every value. The
// statement belongs to its connection, which finalizes it if it closes first.
class TSqliteInserter : public TRowInserter {
public:
    TSqliteInserter(TPelmoraConnection& conn, const QString& sql) : FStatement(conn, sql) {}

    bool Native() const override { return true; }
    // Static: the text stays where it is until the step that reads it.
    void Bind(int index, QByteArrayView utf8) override
    {
        FStatement.BindText(index + 1, std::string_view(utf8.data(), size_t(utf8.size())));
    }
    void Bind(int index, QStringView value) override
    {
        FConverted.append(value.toUtf8());
        Bind(index, QByteArrayView(FConverted.constLast()));
    }
    bool Exec(QString& error) override
    {
        const auto converted = qScopeGuard([this] { FConverted.clear(); });
        try {
            TDbLocker l;
            FStatement.Step();
            return true;
        } catch (const EDatabaseError& e) {
            error = e.message();
            return false;
        }
    }

private:
    TSqliteStatement FStatement;
    QList<QByteArray> FConverted;
};

// Any other connection through Qt SQL.
class TQtInserter : public TRowInserter {
public:
    TQtInserter(const QSqlDatabase& db, const QString& sql) : FQuery(db)
    {
        if (!FQuery.prepare(sql)) throw EDatabaseError::fromSqlError(FQuery.lastError());
    }
    void Bind(int index, QByteArrayView utf8) override { FQuery.bindValue(index, DecodeKeepingMark(utf8)); }
    void Bind(int index, QStringView value) override { FQuery.bindValue(index, value.toString()); }
    bool Exec(QString& error) override
    {
        bool ok;
        {
            TDbLocker l;
            ok = FQuery.exec();
        }
        if (!ok) error = EDatabaseError::fromSqlError(FQuery.lastError()).message();
        return ok;
    }

private:
    QSqlQuery FQuery;
};

std::unique_ptr<TRowInserter> NewInserter(TPelmoraConnection& conn, const QString& sql)
{
    if (conn.IsLocal()) return std::make_unique<TSqliteInserter>(conn, sql);
    return std::make_unique<TQtInserter>(conn.Database(), sql);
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
            // Takes the write lock at once, so a busy file is waited for here, not mid-batch. The
            // transaction holds dbLock until its commit: progress is shown between transactions.
            WithLockRetry([this] { FConn.StartTransaction(true); });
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
            WithLockRetry([this] { FConn.Commit(); });  // a busy COMMIT may be repeated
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
                const TImportLines& lines, qsizetype first, const TImportOptions& options,
                const TImportProgress& progress)
{
    const QString sqlName = GetTableSqlName(table, app);
    if (options.Clear) {
        TPelmoraQuery del(conn, true);
        del.SetSQL(QStringLiteral("DELETE FROM ") + sqlName);
        del.ExecSQL();
    }
    // Every column skipped: there is nothing to insert, and no statement without columns.
    if (rules.isEmpty()) return static_cast<int>(lines.size() - first);

    QStringList columns, params;
    for (const TRule& r : rules) {
        columns << QuoteIdent(r.FieldName, QLatin1Char('`'));
        params << QStringLiteral("?");
    }
    const std::unique_ptr<TRowInserter> insert =
        NewInserter(conn, QStringLiteral("INSERT INTO ") + sqlName + QStringLiteral(" (") +
                              columns.join(QLatin1Char(',')) + QStringLiteral(") VALUES (") +
                              params.join(QLatin1Char(',')) + QLatin1Char(')'));

    TProgressTicker ticker(progress, lines.size());
    TImportTransaction transaction(conn);
    int count = 0;
    qsizetype index = first;
    // The file's bytes are split where they lie when every character looked for is one byte.
    const QChar decimal = formatSettings().DecimalSeparator;
    const bool bytes = insert->Native() && !options.Delimiter.isNull() && options.Delimiter.unicode() < 0x80 &&
                       decimal.unicode() < 0x80;
    TLineValues<QByteArrayView> byteValues;
    TLineValues<QStringView> textValues;
    QString text;
    QString error;
    auto bind = [&](auto& values) {
        for (qsizetype k = 0; k < rules.size(); ++k)
            insert->Bind(static_cast<int>(k), BoundValue(rules.at(k), values));
    };
    try {
        transaction.Begin();
        for (; index < lines.size(); ++index) {
            ++count;
            if (bytes) {
                const QByteArrayView line = lines.Utf8(index);
                if (IsBlank(line)) continue;
                SplitValues(line, options.Delimiter, byteValues);
                bind(byteValues);
            } else {
                text = lines.at(index);
                if (IsBlank(QStringView(text))) continue;
                SplitLineValues(text, options.Delimiter, textValues);
                bind(textValues);
            }
            if (!insert->Exec(error)) throw EImportError(LineError(index, error));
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
                           const TImportLines& lines, qsizetype first, const TImportOptions& options,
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
    TLineValues<QStringView> values;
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
            const QString line = lines.at(index);
            if (IsBlank(QStringView(line))) continue;
            SplitLineValues(line, options.Delimiter, values);
            ordered_json row = ordered_json::object();
            for (const TRule& r : rules) row[r.FieldName.toStdString()] = RuleValue(r, values).toString().toStdString();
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

TImportLines::TImportLines(const QStringList& lines)
{
    FLines.reserve(static_cast<size_t>(lines.size()));
    for (const QString& line : lines) {
        const QByteArray utf8 = line.toUtf8();
        FLines.emplace_back(FText.size(), utf8.size());
        FText += utf8;
    }
}

QString TImportLines::at(qsizetype i) const
{
    return DecodeKeepingMark(Utf8(i));
}

TImportLines TImportLines::FromUtf8(QByteArray text)
{
    TImportLines result;
    // Invalid bytes would be stored as they are where values are bound as bytes, and as
    // U+FFFD where they are read as text: they are made U+FFFD here for both.
    if (!text.isValidUtf8()) text = DecodeKeepingMark(text).toUtf8();
    result.FText = std::move(text);
    const char* const base = result.FText.constData();
    const char* const end = base + result.FText.size();
    const char* p = result.FText.startsWith("\xEF\xBB\xBF") ? base + 3 : base;
    size_t breaks = 0;
    for (const char* q = p; (q = static_cast<const char*>(std::memchr(q, '\n', static_cast<size_t>(end - q))));
         ++q)
        ++breaks;
    result.FLines.reserve(breaks + 1);
    while (p < end) {
        const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        if (!nl) nl = end;
        const char* cr = static_cast<const char*>(std::memchr(p, '\r', static_cast<size_t>(nl - p)));
        const char* eol = cr ? cr : nl;
        result.FLines.emplace_back(p - base, eol - p);
        if (eol == end) break;
        p = eol + 1;
        if (*eol == '\r' && p < end && *p == '\n') ++p;
    }
    return result;
}

QStringList TImportLines::toStringList() const
{
    QStringList out;
    out.reserve(size());
    for (qsizetype i = 0; i < size(); ++i) out << at(i);
    return out;
}

void TImportLines::clear()
{
    FText.clear();
    FLines.clear();
}

void LoadImportFile(const QString& fileName, TImportLines& lines)
{
    lines.clear();
    if (IsSpreadsheetFile(fileName)) return;
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw EImportError(QStringLiteral("Cannot read ") + fileName + QStringLiteral(": ") + f.errorString());
    lines = TImportLines::FromUtf8(TextFileToUtf8(f.readAll()));
}


QString Dequote(const QString& value)
{
    return value.mid(1, value.size() - 2).replace(QStringLiteral("\"\""), QStringLiteral("\""));
}

QStringList SplitLine(const QString& line, QChar delimiter)
{
    TLineValues<QStringView> values;
    SplitLineValues(line, delimiter, values);
    QStringList out;
    out.reserve(values.Values.size());
    for (const QStringView v : values.Values) out.append(v.isEmpty() ? EmptyText() : v.toString());
    return out;
}

bool ImportRunning()
{
    return g_running;
}

TImportResult ImportLines(TAppPanel* app, const TPelTable& table, const QList<TImportField>& fields,
                          const TImportLines& lines, const TImportOptions& options, const TImportProgress& progress)
{
    TRunningImport running;
    const bool hasHeader = std::any_of(fields.cbegin(), fields.cend(),
                                       [](const TImportField& f) { return f.ImportAction == iaColumnName; });
    qsizetype first = 0;
    QStringList header;
    if (hasHeader && !lines.isEmpty()) {
        header = SplitLine(lines.at(0), options.Delimiter);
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
