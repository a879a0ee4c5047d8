/*
 * Carries out the table, row and column operations of TActionOperation. Each one finds its table
 * by FTableName and then sends the statement to one of three places: the direct server connection,
 * the local statements, or RequestOperation. The choice depends on whether the table is a file
 * table, whether it is offline, and whether Pelmora::DirectDbAccess is set. Export and import run
 * file names through ExportFilePath and ImportFilePath, which keep names taken from an action
 * value inside the Export and Downloads folders. Results go to FResult before SendResult and
 * faNext, while routed requests return their own flow. Dialogs are refused in background runs.
 */
#include "actions/ActionOperation.h"

#include "actions/FProgress.h"
#include "elements/ActionOutput.h"

#include "library/PelmoraUtilsPaths.h"
#include "engine/PelmoraUtilsTables.h"
#include "tools/FImport.h"
#include "tools/ImportEngine.h"
#include "engine/Messages.h"
#include "engine/StatementServices.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <stdexcept>

namespace {

[[noreturn]] void Fail(const QString& text)
{
    // Callers rely on this never returning; for example, Table() dereferences the pointer only
    // after this check.
    throw std::runtime_error(text.toStdString());
}

bool IsFileTable(const TPelTable& t)
{
    // Import and export file tables always take the local path (ExecuteSQL, FirstColumn with
    // direct false, DeleteTableRow, ExportTableToFile), whatever the connection settings.
    return t.TableType == ttImportFile || t.TableType == ttExportFile;
}

void RefuseWindowInBackground(bool background)
{
    // Called before every file dialog or form, so a background run ends in an error instead of
    // opening a window.
    if (background) Fail(QStringLiteral("A dialog cannot open in a background run."));
}

// A file named by a value is used only where it lies in its folder: a link there could lead the
// export or import onto another file, the local database among them.
void RefuseLink(const QString& file, const QString& folder, const QString& verb)
{
    // An empty result means no link was found; otherwise the result names the link, and the error
    // reports it.
    const QString link = LinkInFolder(file, GetAppDataPath(folder));
    if (!link.isEmpty())
        Fail(QStringLiteral("Cannot %1 file %2: %3 is a link, and a file named by a value is not reached through links.")
                 .arg(verb, file, link));
}

}  // namespace

// Statements on the table itself (drop, delete all rows) run where the table lives.
static void ExecuteForTable(const TPelTable& t, const QString& sql, bool background)
{
    // Only an online server table with direct access goes to the server; a file table or an
    // offline table, with or without direct access, goes to ExecuteSQL.
    if (!IsFileTable(t) && !t.Offline && Pelmora::DirectDbAccess) ExecuteServerSQL(sql, background);
    else ExecuteSQL(sql, background);
}

TPelTable& TActionOperation::Table()
{
    // The table is looked up by name on every call, and a missing one throws, so callers always
    // get a reference rather than null.
    TPelTable* table = AppPanel->FindTableByName(FTableName);
    if (!table) Fail("Can't find table " + FTableName);
    return *table;
}

// Whether the table is on the direct connection's database.
static bool DirectTableExists(const QString& name, bool background)
{
    auto query = GetDirectQuery(background);
    // DATABASE() limits the search to the schema the direct connection is using, and the name is
    // bound as a parameter rather than pasted into the text.
    query->SetSQL(QStringLiteral("SELECT 1 FROM information_schema.tables WHERE table_schema = DATABASE() "
                                 "AND table_name = :name"));
    query->SetParam(QStringLiteral("name"), name);
    query->Open();
    return !query->Eof();
}

QString TActionOperation::FirstColumn(const TPelTable& table, const QString& sql, bool direct, bool background)
{
    // A missing table counts "0", looked for on the connection that holds it.
    const QString name = SqlNameBare(GetTableSqlName(table, AppPanel));
    // A missing table gives "0" without running sql, so counts and aggregates on a table that does
    // not exist yet read as 0.
    if (!(direct ? DirectTableExists(name, background) : TableExists(name, background))) return QStringLiteral("0");
    auto query = direct ? SelectServerSQL(sql, background) : SelectSQL(sql, background);
    // An empty result set also reads as "0"; otherwise the first column of the first row is turned
    // into text.
    if (query->Eof()) return QStringLiteral("0");
    return SqlValueText(query->Value(0));
}

void TActionOperation::ImportWithoutDialog(TPelTable& table, const QString& file)
{
    TProgressForm progress(MessageWindow());
    progress.resize(progress.Rectangle3->width() + 16, progress.Rectangle3->height() + 16);
    // The progress form is shown, and events are processed once, so that it is painted before the
    // import starts on this thread.
    progress.show();
    QCoreApplication::processEvents();
    // Spreadsheet files always split on tab. Other files use the first character of FSeparator,
    // for example ';' from ";,", and fall back to tab when FSeparator is empty.
    const QChar separator = IsSpreadsheetFile(file) || FSeparator.isEmpty() ? QChar('\t') : FSeparator.at(0);
    TImportLines lines;
    LoadImportFile(file, lines);
    ImportLines(AppPanel, table, FImportFields, lines, separator, FImportDateFormat, progress.Rectangle3->width(), false,
                QStringLiteral("Add"), QString(), progress.Rectangle4, false);
}

QString TActionOperation::ExportFilePath(const QString& file, bool fromValue)
{
    const QFileInfo info(file);
    // A name from a value stays in the export folder: elsewhere in the data folder lie the
    // program's own files (the local database, its journal, settings, logs, the app's files).
    const QString path =
        info.isRelative() || !info.dir().exists() || (fromValue && !IsInAppDataFolder(file, QStringLiteral("Export")))
            ? AppDataFile(QStringLiteral("Export"), info.fileName())
            : file;
    // Only names that come from a value are checked for links; a file picked in the dialog is used
    // as picked.
    if (fromValue) RefuseLink(path, QStringLiteral("Export"), QStringLiteral("write"));
    return path;
}

QString TActionOperation::ImportFilePath(const QString& file, bool fromValue)
{
    const QFileInfo info(file);
    // Outside means a value-named file that lies in neither Downloads nor Export.
    const bool outside = fromValue && !IsInAppDataFolder(file, QStringLiteral("Downloads")) &&
                         !IsInAppDataFolder(file, QStringLiteral("Export"));
    QString path = file;  // a chosen file that is gone: reading it reports that
    // Falls back to a lookup by file name, trying Downloads first and then Export. A value
    // "/tmp/x.csv" becomes Downloads/x.csv if that exists; otherwise it becomes Export/x.csv even
    // when that is missing, so the read fails there.
    if (info.isRelative() || !info.exists() || outside) {
        const QString name = CheckedFileName(info.fileName());
        const QString downloads = AppDataFile(QStringLiteral("Downloads"), name);
        const QString exported = AppDataFile(QStringLiteral("Export"), name);
        if (QFile::exists(downloads)) path = downloads;
        else if (QFile::exists(exported) || info.isRelative() || outside) path = exported;
    }
    if (fromValue) {
        // Both folders are checked, because the resolved path may lie in either one.
        RefuseLink(path, QStringLiteral("Downloads"), QStringLiteral("read"));
        RefuseLink(path, QStringLiteral("Export"), QStringLiteral("read"));
    }
    return path;
}

TFlowAction TActionOperation::ExecuteTable(bool background)
{
    TPelTable& t = Table();
    const QString sqlName = GetTableSqlName(t, AppPanel);

    // An operator other than these three does nothing here and still reaches SendResult.
    if (FOperator == QLatin1String("Delete")) {
        ExecuteForTable(t, "DROP TABLE " + sqlName, background);
        // The QPointer makes the notification do nothing if the panel is gone by the time it runs;
        // in a background run it runs on the main thread, which is waited for.
        QPointer<TAppPanel> panel = AppPanel;
        const QString name = FTableName;
        auto notify = [panel, name] {
            if (panel) panel->Notify(ntDrop, name);
        };
        if (background) RunOnMainThreadAndWait(notify);
        else notify();
    } else if (FOperator == QLatin1String("Export")) {
        QString file = Value3();
        // The dialog opens only when the name does not come from a value and Value3 is empty. An
        // empty name after that, such as a cancelled dialog, skips the export and leaves FResult
        // unchanged.
        if (!FUseActionValue3 && file.isEmpty()) {
            RefuseWindowInBackground(background);
            file = SaveFileDialog(QStringLiteral("CSV Files (*.csv)|*.csv"), QString(), QStringLiteral("csv"), true);
        }
        if (!file.isEmpty()) {
            file = ExportFilePath(file, FUseActionValue3);
            // Server tables are exported by ExportServerTable, and its flow is returned directly,
            // so FResult and SendResult are not touched here.
            if (!IsFileTable(t)) return ExportServerTable(t, file, background);
            ExportTableToFile(t, AppPanel, FExportHeader, FOverwrite, FArchive, file);
            FResult = file;
        }
    } else if (FOperator == QLatin1String("Import")) {
        QString file = Value3();
        // The patterns "*.csv" and "*.xlsx", compared without regard to case, count as no file and
        // open the dialog.
        if (!FUseActionValue3 &&
            (file.isEmpty() || file.compare(QLatin1String("*.csv"), Qt::CaseInsensitive) == 0 ||
             file.compare(QLatin1String("*.xlsx"), Qt::CaseInsensitive) == 0)) {
            RefuseWindowInBackground(background);
            file = OpenFileDialog(QStringLiteral("Importable Files (*.csv)|*.csv"));
        }
        if (!file.isEmpty()) {
            file = ImportFilePath(file, FUseActionValue3);
            if (FSkipImportWizard) {
                // The import engine and its progress form belong to the main thread.
                if (background) RunOnMainThreadAndWait([this, &t, file] { ImportWithoutDialog(t, file); });
                else ImportWithoutDialog(t, file);
            } else {
                RefuseWindowInBackground(background);
                TImportForm form(MessageWindow());
                form.setWindowTitle(FName);
                form.FileName = file;
                form.Tbl = &t;
                form.AppPanel = AppPanel;
                form.OperationName = FName;
                form.ImportFields = FImportFields;
                form.Init();
                form.Execute();
            }
            // FResult gets the resolved path, not the name as it was given.
            FResult = file;
        }
    }
    SendResult(background);
    return faNext;
}

TFlowAction TActionOperation::ExecuteRows(bool background)
{
    TPelTable& t = Table();
    const QString sqlName = GetTableSqlName(t, AppPanel);
    const bool direct = Pelmora::DirectDbAccess;

    if (FOperator == QLatin1String("Num of Rows")) {
        const QString sql = "SELECT COUNT(*) AS ResultCol FROM " + sqlName;
        // Counting has three routes: file and offline tables count locally, direct access counts
        // on the server connection, and anything else becomes a "numrows" request whose flow is
        // returned.
        if (IsFileTable(t) || t.Offline) FResult = FirstColumn(t, sql, false, background);
        else if (direct) FResult = FirstColumn(t, sql, true, background);
        else return RequestOperation(t, QStringLiteral("numrows"), QStringLiteral("NumRows"),
                                     QStringLiteral("Fetching num of rows..."), nullptr, nullptr, background);
    } else if (FOperator == QLatin1String("Delete Single Row")) {
        const QString id = Value1();
        // An offline table with direct access on takes the server delete below, whereas counting
        // always treats offline tables locally.
        if (IsFileTable(t) || (t.Offline && !direct)) {
            DeleteTableRow(t, AppPanel, id, background);
        } else if (direct) {
            auto query = GetDirectQuery(background);
            // The id is bound as a parameter, while the table name is joined into the text from
            // GetTableSqlName.
            query->SetSQL("DELETE FROM " + sqlName + " WHERE id = :id");
            query->SetParam(QStringLiteral("id"), id);
            query->ExecSQL();
        } else {
            return RequestOperation(t, QStringLiteral("delrow"), QStringLiteral("DelRow"), QStringLiteral("Deleting row..."),
                                    nullptr, &id, background);
        }
    } else if (FOperator == QLatin1String("Delete All Rows")) {
        ExecuteForTable(t, "DELETE FROM " + sqlName, background);
    } else {
        // An unknown operator throws here, unlike in ExecuteTable, which passes it over.
        Fail("Unknown operator >" + FOperator + "< for row operation.");
    }
    SendResult(background);
    return faNext;
}

namespace {

// One row per column operator: the name compared with FOperator, the SQL aggregate, and the two
// type names passed to RequestOperation.
struct TColumnOperator {
    const char* Name;
    const char* Function;  // of the statement; empty: distinct count
    const char* ServerType;
    const char* LegacyType;
};
const TColumnOperator ColumnOperators[] = {
    {"Sum", "SUM", "sum", "Sum"},
    {"Min", "MIN", "min", "Min"},
    {"Max", "MAX", "max", "Max"},
    {"Average", "AVG", "average", "Average"},
    {"Count distinct", "", "distinct", "Distinct"},
};

}  // namespace

TFlowAction TActionOperation::ExecuteColumn(bool background)
{
    TPelTable& t = Table();
    const TColumnOperator* op = nullptr;
    // The names in ColumnOperators are distinct, so at most one row matches.
    for (const TColumnOperator& o : ColumnOperators)
        if (FOperator == QLatin1String(o.Name)) op = &o;
    if (!op) Fail("Unknown operator >" + FOperator + "< for column operation.");

    QString column, columnId;
    // "Row Number" maps to ItemNom for both the statement and the request. Any other column is
    // found by display name: the statement uses its local name and the request uses CdsId.
    if (FColumnName == QLatin1String("Row Number")) {
        column = columnId = QStringLiteral("ItemNom");
    } else {
        const TPelField* field = t.FindFieldByDisplayName(FColumnName);
        if (!field) Fail("Can not find column " + FColumnName);
        column = SqlIdent(field->LocalName);
        columnId = field->CdsId;
    }
    // The routing matches Num of Rows: a server table without direct access asks for the aggregate
    // by column id, and that flow is returned.
    if (!IsFileTable(t) && !t.Offline && !Pelmora::DirectDbAccess) {
        const QString type = QLatin1String(op->ServerType);
        return RequestOperation(t, type, QLatin1String(op->LegacyType), "Fetching " + type + "...", &columnId, nullptr,
                                background);
    }
    const QString sqlName = GetTableSqlName(t, AppPanel);
    // Sum gives "SELECT SUM(<column>) AS ResultCol FROM <table>". Count distinct, which has an
    // empty Function, counts the rows of a SELECT DISTINCT subquery instead.
    const QString sql =
        *op->Function ? "SELECT " + QLatin1String(op->Function) + "(" + column + ") AS ResultCol FROM " + sqlName
                      : "SELECT COUNT(*) as ResultCol FROM (SELECT DISTINCT " + column + " FROM " + sqlName + ") AS d";
    // Direct is true only for online server tables, and those reach this line only when
    // DirectDbAccess is on.
    FResult = FirstColumn(t, sql, !IsFileTable(t) && !t.Offline, background);
    SendResult(background);
    return faNext;
}

void TActionOperation::ExecuteOffline()
{
    // "1" marks the table offline; any other text, including empty, marks it online.
    Table().Offline = Value2() == QLatin1String("1");
}
