/*
 * Carries out the operations that act on other actions of the panel: a lookup or translation
 * through a search's dataset, notifying or clearing named targets, copying a search's values into
 * targets, exporting a search's rows to a CSV file, and selecting a table row by its id.
 * SearchAction turns a name into a TActionSearch and throws through Fail when it is not one, so
 * each search-based step ends in a runtime_error before it touches anything. Steps that touch
 * widgets are wrapped in a lambda. In a background run the lambda runs on the main thread and the
 * caller waits; otherwise it runs in place. The lambdas hold QPointers, so a panel or search
 * deleted before they run turns them into no-ops. Results are left in FResult.
 */
#include "actions/ActionOperation.h"

#include "actions/ActionSearch.h"
#include "elements/ActionTable.h"
#include "library/PelmoraUtilsDefinition.h"
#include "library/PelmoraUtilsPaths.h"
#include "engine/CsvExportFile.h"
#include "tools/FExport.h"
#include "engine/Messages.h"

#include <QLineEdit>
#include <QDir>
#include <QFileInfo>
#include <stdexcept>

namespace {

// Turns a message into std::runtime_error; marked noreturn, so a caller may use it in a branch
// that would otherwise need a value.
[[noreturn]] void Fail(const QString& text)
{
    throw std::runtime_error(text.toStdString());
}

// True when the name gives no usable place to write: empty, a bare "*" or a "*.xlsx"/"*.csv"
// pattern, a file part of "*", a name with no folder separator, or a folder that does not exist.
// For example "out.csv" gives true, having no separator, while a full path into an existing folder
// gives false.
bool NeedsSaveDialog(const QString& file)
{
    if (file.isEmpty() || file == QLatin1String("*")) return true;
    if (file.compare(QLatin1String("*.xlsx"), Qt::CaseInsensitive) == 0) return true;
    if (file.compare(QLatin1String("*.csv"), Qt::CaseInsensitive) == 0) return true;
    const QFileInfo info(file);
    if (info.fileName() == QLatin1String("*")) return true;
    if (!file.contains('/') && !file.contains('\\')) return true;
    return !info.dir().exists();
}

}  // namespace

TActionSearch* TActionOperation::SearchAction(const QString& name)
{
    // A missing panel, a missing action and an action of another kind all give the same error.
    auto* search = AppPanel ? dynamic_cast<TActionSearch*>(AppPanel->FindAction(name)) : nullptr;
    if (!search) Fail("Action " + name + " is not a search.");
    return search;
}

void TActionOperation::ExecuteLookup()
{
    TMemoryDataset* data = SearchAction(FSearch)->GetDataset();
    // Field 0 is the key and column 1 the answer. With rows (A, Apple), a Value1 of "A" gives
    // "Apple", while "Z" gives Value2 as the fallback.
    if (data->Locate(0, Value1())) FResult = TMemoryDataset::DisplayValue(data->GetCurrentRecord(), 1);
    else FResult = Value2();
}

void TActionOperation::ExecuteTranslate(bool background)
{
    // Held as a QPointer, so the lambda can tell whether the search was deleted before it ran;
    // Value1 is read here, so the lambda needs nothing from this action.
    const QPointer<TActionSearch> search = SearchAction(FSearch);
    const QString columnName = Value1();
    // The texts are the elements' widgets: set on the main thread, the search's result read there.
    auto translate = [panel = QPointer<TAppPanel>(AppPanel), search, columnName] {
        if (!panel || !search) return;
        TMemoryDataset* data = search->GetDataset();
        const int column = data->FieldIndex(columnName);
        // Every action on the panel is handed the same dataset and column index.
        for (IAction* action : panel->FActions) action->Translate(data, column);
    };
    if (background) RunOnMainThreadAndWait(translate);
    else translate();
}

QString TActionOperation::ColourParameter()
{
    // A value without a leading '#' passes through unchanged. A hex value keeps only its low 24
    // bits, gets alpha forced to FF, and is written as a signed 32-bit number: "#FF0000" becomes
    // 0xFFFF0000, which is -65536. Text that is not hex, or too long for 32 bits, throws.
    const QString colour = Value1();
    if (!colour.startsWith('#')) return colour;
    bool ok = false;
    const quint32 rgb = colour.mid(1).toUInt(&ok, 16);
    if (!ok) Fail("Invalid colour " + colour + ".");
    return QString::number(static_cast<qint32>(0xFF000000u | (rgb & 0xFFFFFFu)));
}

void TActionOperation::NotifyTargets(TNotifyType type, const QString& parameter, bool background)
{
    QPointer<TAppPanel> panel = AppPanel;
    if (!panel) return;
    // FActionToOperateOn is a ';' list. With FUseNameToOperateOn each item is looked up as a value
    // through the panel, and that value gives the target name. Empty names are skipped.
    for (const QString& item : SplitToList(FActionToOperateOn, ';')) {
        const QString name = FUseNameToOperateOn ? panel->GetActionValueEx(item, this) : item;
        if (name.isEmpty()) continue;
        const qsizetype dot = name.indexOf('.');
        const QString actionName = dot < 0 ? name : name.left(dot);
        // The name splits at its first dot: "grid.refresh" notifies action "grid" with "refresh",
        // while a plain "grid" gets the parameter passed in.
        const QString param = dot < 0 ? parameter : name.mid(dot + 1);
        auto notify = [panel, actionName, type, param] {
            if (!panel) return;
            if (IAction* action = panel->FindAction(actionName)) action->Notify(type, param);
        };
        // Each target takes its own round trip to the main thread, in list order; an unknown
        // action name is passed over without error.
        if (background) RunOnMainThreadAndWait(notify);
        else notify();
    }
}

void TActionOperation::ExecuteClear(bool background)
{
    QPointer<TAppPanel> panel = AppPanel;
    if (!panel) return;
    for (const QString& item : SplitToList(FActionToOperateOn, ';')) {
        const QString name = FUseNameToOperateOn ? panel->GetActionValueEx(item, this) : item;
        if (name.isEmpty()) continue;
        // A variable is emptied directly on this thread. Any other name is cleared as an action,
        // with parameter "op", on the main thread.
        if (panel->FindVariable(name)) {
            panel->SetVariable(name, QString());
            continue;
        }
        auto clear = [panel, name] {
            if (!panel) return;
            if (IAction* action = panel->FindAction(name)) action->Notify(ntClear, QStringLiteral("op"));
        };
        if (background) RunOnMainThreadAndWait(clear);
        else clear();
    }
}

void TActionOperation::ExecuteSetValues(bool background)
{
    TActionSearch* search = SearchAction(FSearch);
    // An empty search throws rather than leaving every target unwritten.
    if (search->GetDataset()->GetRecordCount() == 0) Fail(QStringLiteral("Cannot set values from empty search."));
    for (const QString& item : SplitToList(FActionToOperateOn, ';')) {
        // Each item pairs a search field (the pair's name) with a target (its value). Items
        // without a target are skipped.
        const QString target = GetPairValue(item);
        if (target.isEmpty()) continue;
        WriteValue(target, search->GetValue(GetPairName(item), this), background);
    }
}

// False when the field dialog was cancelled: nothing is written and no result is sent.
bool TActionOperation::ExecuteExportSearch(bool background)
{
    TActionSearch* search = SearchAction(FSearch);
    TMemoryDataset* data = search->GetDataset();
    QString file = Value3();
    bool fromValue = FUseActionValue3;  // a name the user did not choose
    QStringList captions;  // per column; empty: not written

    // The field dialog can only run in the foreground. Cancelling it clears FResult and returns
    // false.
    if (FCustomizable) {
        if (background) Fail(QStringLiteral("The export dialog cannot open in a background run."));
        TExportForm form(MessageWindow());
        form.OperationName = FName;
        // Before Init, so that a file name saved with the dialog's setup wins over it.
        form.eFileName->setText(file);
        form.Init(*data);
        if (ShowModal(form) != QDialog::Accepted) {
            FResult.clear();
            return false;
        }
        // The user chose this name, so it is no longer treated as coming from a value. The
        // captions now decide which columns are written and their header text.
        file = form.ExportFileName();
        fromValue = false;
        captions = form.Captions();
    }
    // The current name seeds the dialog, and its suffix picks the default extension.
    if (NeedsSaveDialog(file)) {
        if (background) Fail(QStringLiteral("The file dialog cannot open in a background run."));
        const bool xlsx = file.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive);
        file = SaveFileDialog(QStringLiteral("CSV Files (*.csv)|*.csv"), file,
                              xlsx ? QStringLiteral("xlsx") : QStringLiteral("csv"), true);
        fromValue = false;
    }
    // A cancelled file dialog returns true with FResult as it was, unlike a cancelled field
    // dialog.
    if (file.isEmpty()) return true;
    file = ExportFilePath(file, fromValue);
    if (file.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive))
        Fail(QStringLiteral("Export to .xlsx is not supported."));

    // The separator is ";" unless FSeparator is set. A table named after the search's table whose
    // Delimiter is non-null overrides both, even when that Delimiter is empty.
    QString separator = FSeparator.isEmpty() ? QStringLiteral(";") : FSeparator;
    if (const TPelTable* table = AppPanel->FindTableByName(search->FTableName))
        if (!table->Delimiter.isNull()) separator = table->Delimiter;

    // An overwritten file is replaced only once the new one is whole; an append that fails
    // takes back its own bytes.
    TCsvExportFile out(file, !FOverwrite, separator);
    // Without captions every column is written. With captions, a column whose caption is empty or
    // missing from the list is dropped, from the header and from every row alike.
    auto written = [&](int column) { return captions.isEmpty() || !captions.value(column).isEmpty(); };
    // The header goes only into a new or overwritten file, so an append never puts a header
    // mid-file.
    if (FExportHeader && !out.Appends()) {
        for (int c = 0; c < data->FieldsCount(); ++c)
            if (written(c)) out.Add(captions.isEmpty() ? data->FieldName(c) : captions.at(c));
        out.EndLine();
    }
    for (int r = 0; r < data->GetRecordCount(); ++r) {
        // Moves the search's current record; a non-empty search is left on its last row.
        data->GotoRecord(r);
        const TMemoryRecord* record = data->GetCurrentRecord();
        for (int c = 0; c < data->FieldsCount(); ++c)
            if (written(c)) out.Add(record->Fields.value(c));
        out.EndLine();
    }
    out.Commit(FArchive);
    // Set only after Commit, so a failed write leaves FResult as it was.
    FResult = file;
    return true;
}

void TActionOperation::ExecuteSelectRow(bool background)
{
    QPointer<TAppPanel> panel = AppPanel;
    const QString tableName = FTable;
    const QString id = Value1();
    // The id is compared as decimal text, so "07" does not match row 7. Placeholder (Empty) rows
    // are skipped, only the first match is selected, and no match changes nothing.
    auto select = [panel, tableName, id] {
        if (!panel) return;
        auto* table = dynamic_cast<TActionTable*>(panel->FindAction(tableName));
        if (!table) Fail("Action " + tableName + " is not a table.");
        for (qsizetype i = 0; i < table->FRows.size(); ++i) {
            const TGridRow* row = table->FRows.at(i);
            if (row->Empty || QString::number(row->RowId) != id) continue;
            // The grid row is selected first, and then its record is made current.
            table->SelectRow(int(i));
            table->GotoSelectedRecord();
            return;
        }
    };
    if (background) RunOnMainThreadAndWait(select);
    else select();
}
