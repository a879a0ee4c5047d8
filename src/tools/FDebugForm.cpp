/*
 * The debugger window of a running app. TDebuggerHost makes one TDebugForm with the panel's
 * actions and breakpoints, passes it log lines, next-action notices and timings during the run,
 * and asks it about breakpoints; Pause shows it modally until Run, Step or Stop. Notices during a
 * run are queued: entries go into the call stack model and the next action name is remembered, and
 * one zero-delay timer call publishes them, so a long run updates the list rarely. Watches are
 * kept sorted in FWatches and under "Watches" in the user's INI file; the Variables and Watches
 * tabs are refilled only when open.
 */
#include "tools/FDebugForm.h"

#include "engine/MainHost.h"
#include "engine/MemoryDataset.h"
#include "engine/PelmoraClasses.h"
#include "engine/PelmoraClassesGlobals.h"
#include "library/ExportFile.h"
#include "library/PelmoraUtilsPaths.h"
#include "platform/IniFile.h"
#include "tools/DebugCallStack.h"
#include "tools/FAddWatch.h"
#include "tools/FormPlace.h"
#include "engine/Messages.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QIcon>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Call stack lines of executed actions begin with this; CallstackDoubleClick strips it to get the
// action name.
const QString ExecutePrefix = QStringLiteral("[execute] ");

QString Assignment(const QString& name, const QString& value) { return name + " = '" + value + "'"; }

// The picture of an action kind in the action list, by its image index; none for -1.
QIcon ActionIcon(int imageIndex)
{
    // Kept by image index, so each file is checked once; an index without a file keeps an empty
    // icon. Index 3 gives ":/images/Action3.png".
    static QHash<int, QIcon> icons;
    auto it = icons.find(imageIndex);
    if (it == icons.end()) {
        const QString file = ":/images/Action" + QString::number(imageIndex) + ".png";
        it = icons.insert(imageIndex, QFile::exists(file) ? QIcon(file) : QIcon());
    }
    return *it;
}

// The old file is replaced only by a whole new one; a failed write is reported.
bool WriteLines(const QString& fileName, const QStringList& lines)
{
    // Only EPathError is caught and turned into false; other exceptions reach the caller.
    try {
        TExportFile f(fileName, false);
        for (const QString& line : lines) f.WriteLine(line);
        f.Commit();
        return true;
    } catch (const EPathError&) {
        return false;
    }
}

}  // namespace

TDebugForm::TDebugForm(QWidget* parent) : QDialog(parent)
{
    setObjectName("DebugForm");
    setWindowFlag(Qt::WindowMinMaxButtonsHint);

    eActions = new QListWidget(this);
    eSearch = new QLineEdit(this);
    btnSearch = new QPushButton(tr("Search"), this);
    btnRun = new QPushButton(tr("Run"), this);
    btnContinue = new QPushButton(tr("Step"), this);
    btnStop = new QPushButton(tr("Stop"), this);
    btnToCurrent = new QPushButton(tr("Current"), this);
    // Not auto-default, so Enter in the search box or the lists does not press one of these
    // buttons.
    for (QPushButton* b : {btnSearch, btnRun, btnContinue, btnStop, btnToCurrent}) b->setAutoDefault(false);
    eDebugInfo = new QPlainTextEdit(this);
    eDebugInfo->setReadOnly(true);
    eMemoryGrid = new QTableWidget(this);
    eMemoryGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Hidden until an action that has a dataset is shown.
    eMemoryGrid->hide();
    pTabs = new QTabWidget(this);
    CallStack = new TCallStackModel(this);
    eCallstack = new QListView(this);
    eCallstack->setModel(CallStack);
    eCallstack->setEditTriggers(QAbstractItemView::NoEditTriggers);
    eVariables = new QListWidget(this);
    eWatches = new QListWidget(this);
    // One line each: the lists lay out thousands of lines without measuring every one.
    for (QListView* list : std::initializer_list<QListView*>{eActions, eCallstack, eVariables, eWatches})
        list->setUniformItemSizes(true);
    pTabs->addTab(eCallstack, tr("Call stack"));
    pTabs->addTab(eVariables, tr("Variables"));
    pTabs->addTab(eWatches, tr("Watches"));

    auto* left = new QWidget(this);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    auto* searchRow = new QHBoxLayout;
    searchRow->addWidget(eSearch, 1);
    searchRow->addWidget(btnSearch);
    leftLayout->addLayout(searchRow);
    leftLayout->addWidget(eActions, 1);
    auto* buttonRow = new QHBoxLayout;
    for (QPushButton* b : {btnRun, btnContinue, btnStop, btnToCurrent}) buttonRow->addWidget(b);
    leftLayout->addLayout(buttonRow);

    auto* details = new QSplitter(Qt::Vertical, this);
    details->addWidget(eDebugInfo);
    details->addWidget(eMemoryGrid);
    details->addWidget(pTabs);
    auto* split = new QSplitter(Qt::Horizontal, this);
    split->addWidget(left);
    split->addWidget(details);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(split);
    resize(800, 600);

    mnuActions = new QMenu(this);
    mnuActions->addAction(tr("Run from here"), this, [this] { RunFromHere(); });
    // Nothing is connected to this entry.
    mnuActions->addAction(tr("Jump to that action in designer"));  // the designer is another program
    actAddWatch = mnuActions->addAction(tr("Add to watches"));
    mnuAddWatch = new QMenu(this);
    connect(actAddWatch, &QAction::triggered, this, [this] { AddSelectedToWatches(); });
    mnuCallstack = new QMenu(this);
    // Clear drops only the entries already shown.
    mnuCallstack->addAction(tr("Clear"), CallStack, &TCallStackModel::Clear);
    mnuCallstack->addAction(tr("Save stack"), this, [this] { SaveStack(); });
    mnuWatches = new QMenu(this);
    mnuWatches->addAction(tr("Add watch"), this, [this] { PickWatch(); });
    mnuWatches->addAction(tr("Copy"), this, [this] { CopyWatch(); });
    mnuWatches->addAction(tr("Delete"), this, [this] { DeleteWatch(eWatches->currentRow()); });
    mnuGrid = new QMenu(this);
    mnuGrid->addAction(tr("Copy"), this, [this] { CopyCell(); });
    mnuGrid->addAction(tr("Export"), this, [this] { ExportGrid(); });

    const auto popup = [this](QWidget* w, QMenu* menu) {
        w->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(w, &QWidget::customContextMenuRequested, this,
                [w, menu](const QPoint& pos) { menu->popup(w->mapToGlobal(pos)); });
    };
    // The actions list gets its own handler because its menu is rebuilt for each popup in
    // ShowActionsMenu.
    eActions->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(eActions, &QWidget::customContextMenuRequested, this, &TDebugForm::ShowActionsMenu);
    popup(eCallstack, mnuCallstack);
    popup(eWatches, mnuWatches);
    popup(eMemoryGrid, mnuGrid);

    connect(btnRun, &QPushButton::clicked, this, &TDebugForm::btnRunClick);
    connect(btnContinue, &QPushButton::clicked, this, &TDebugForm::btnContinueClick);
    connect(btnStop, &QPushButton::clicked, this, &TDebugForm::btnStopClick);
    connect(btnToCurrent, &QPushButton::clicked, this, &TDebugForm::btnToCurrentClick);
    connect(btnSearch, &QPushButton::clicked, this, [this] { SearchAction(true); });
    // Typing searches from the top, while the button and F3 search from the row after the current
    // one.
    connect(eSearch, &QLineEdit::textEdited, this, [this] { SearchAction(false); });
    connect(eActions, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { SelectAction(eActions->row(item)); });
    // Recounted whenever an item changes, including its check box; SetActions blocks these signals
    // while filling and counts once afterwards.
    connect(eActions, &QListWidget::itemChanged, this, &TDebugForm::CountBreakpoints);
    connect(eCallstack, &QListView::doubleClicked, this, &TDebugForm::CallstackDoubleClick);
    connect(pTabs, &QTabWidget::currentChanged, this, [this] { RefreshOpenTab(); });
    eActions->installEventFilter(this);
    eSearch->installEventFilter(this);
    eWatches->installEventFilter(this);
    UpdateCaption();
}

void TDebugForm::SetPelName(const QString& name)
{
    FPelName = name;
    UpdateCaption();
}

void TDebugForm::UpdateCaption()
{
    // For example "App (run mode)" when no name is set and step mode is off.
    setWindowTitle((FPelName.isEmpty() ? QStringLiteral("App") : FPelName)
                   + (Pelmora::StepMode ? QStringLiteral(" (step mode)") : QStringLiteral(" (run mode)")));
}

void TDebugForm::SetActions(const QList<IAction*>& actions, const QStringList& breakpoints)
{
    FActions = actions;
    FActionIndex.clear();
    FActionIndex.reserve(actions.size());
    // Blocked so that adding each item does not recount breakpoints.
    const QSignalBlocker quiet(eActions);
    eActions->clear();
    for (IAction* a : actions) {
        const QString name = a->GetName();
        // With duplicate names, only the first row is entered in FActionIndex.
        if (!FActionIndex.contains(name)) FActionIndex.insert(name, eActions->count());
        // Made whole before it joins the list: the list hears of it once.
        // Screens stand out; the actions under them are indented.
        auto* item = new QListWidgetItem(dynamic_cast<TActionScreen*>(a) ? name : QString(2, QLatin1Char(' ')) + name);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // Breakpoints match action names exactly, with case.
        item->setCheckState(breakpoints.contains(name) ? Qt::Checked : Qt::Unchecked);
        const int imageIndex = a->GetImageIndex();
        item->setData(Qt::UserRole, imageIndex);
        item->setIcon(ActionIcon(imageIndex));
        eActions->addItem(item);
    }
    CountBreakpoints();
}

void TDebugForm::CountBreakpoints()
{
    FBreakpointCount = 0;
    // The count lets HasBreakpoint, asked for each action run, return at once when none are set.
    for (int i = 0; i < eActions->count(); ++i)
        if (eActions->item(i)->checkState() == Qt::Checked) ++FBreakpointCount;
}

IAction* TDebugForm::ActionAt(int index) const
{
    // List rows and FActions indexes are the same, because each action adds one item, in order.
    return index >= 0 && index < FActions.size() ? FActions.at(index) : nullptr;
}

void TDebugForm::SetNextAction(const QString& actionName)
{
    // An unknown name leaves the current action and the selection as they were, but the open tab
    // is still refreshed.
    const int i = IndexOfAction(actionName);
    if (i >= 0) {
        FCurrentAction = i;
        SelectAction(i);
    }
    RefreshOpenTab();
}

void TDebugForm::SelectAction(int index)
{
    IAction* action = ActionAt(index);
    if (!action) return;
    eActions->setCurrentRow(index);
    ShowDetails(action);
}

void TDebugForm::ShowDetails(IAction* action)
{
    QStringList info;
    action->GetDebuginfo(info);
    eDebugInfo->setPlainText(info.join('\n'));
    // A long run with the window hidden does not pay for the grid; showing it fills it.
    if (!isVisible()) return;
    try {
        FillGrid(action);
    } catch (const std::exception& e) {
        // When filling the grid fails, its message replaces the debug info.
        eDebugInfo->setPlainText(QString::fromUtf8(e.what()));
    }
}

void TDebugForm::FillGrid(IAction* action)
{
    // clear() removes the items and headers; the counts are reset as well, so a smaller dataset
    // leaves no old cells behind.
    eMemoryGrid->clear();
    eMemoryGrid->setRowCount(0);
    eMemoryGrid->setColumnCount(0);
    TMemoryDataset* ds = action->GetDataset();
    if (!ds) {
        eMemoryGrid->hide();
        return;
    }
    eMemoryGrid->show();
    const int columns = ds->FieldsCount();
    eMemoryGrid->setColumnCount(columns);
    QStringList titles;
    for (int c = 0; c < columns; ++c) titles << ds->FieldName(c);
    eMemoryGrid->setHorizontalHeaderLabels(titles);
    eMemoryGrid->setRowCount(ds->GetRecordCount());
    for (int r = 0; r < ds->GetRecordCount(); ++r) {
        const TMemoryRecord* rec = ds->GetRecord(r);
        for (int c = 0; c < columns; ++c) {
            const QString& title = titles.at(c);
            // Id columns show the record's RecId instead of the value stored in the column.
            const bool isId = title == QLatin1String("Row Number") || title == QLatin1String("ItemNom")
                              || title == QLatin1String("id");
            const QString text = isId ? QString::number(rec->RecId) : TMemoryDataset::DisplayValue(rec, c);
            eMemoryGrid->setItem(r, c, new QTableWidgetItem(text));
        }
    }
}

bool TDebugForm::HasBreakpoint(const QString& actionName) const
{
    if (FBreakpointCount == 0) return false;
    const int i = IndexOfAction(actionName);
    return i >= 0 && eActions->item(i)->checkState() == Qt::Checked;
}

void TDebugForm::DebugLog(const QString& kind, const QString& text)
{
    // Queued entries are published first, so this entry lies above them as the newest.
    ShowQueued();
    CallStack->Append(kind, text);
    CallStack->Publish();
}

void TDebugForm::QueueLog(const QString& kind, const QString& text)
{
    // Appended but not shown until the scheduled ShowQueued runs.
    CallStack->Append(kind, text);
    ScheduleShowQueued();
}

void TDebugForm::QueueNextAction(const QString& actionName)
{
    // Only the latest name is kept; a name queued earlier and not yet shown is replaced.
    FQueuedNext = actionName;
    FNextQueued = true;
    ScheduleShowQueued();
}

// The time goes to the newest entry, published or not; AddTime tells the view only when that entry
// is already shown.
void TDebugForm::QueueProfilerTime(qint64 ms) { CallStack->AddTime(ms); }

void TDebugForm::ScheduleShowQueued()
{
    // One timer call serves all notices raised before it fires.
    if (FShowScheduled) return;
    FShowScheduled = true;
    // With this as the context, the call is dropped if the form is destroyed first.
    QTimer::singleShot(0, this, [this] { ShowQueued(); });
}

void TDebugForm::ShowQueued()
{
    // Cleared first, so notices raised during this call schedule a new show.
    FShowScheduled = false;
    CallStack->Publish();
    if (FNextQueued) {
        FNextQueued = false;
        SetNextAction(FQueuedNext);
    }
}

void TDebugForm::AddProfilerTime(qint64 ms)
{
    ShowQueued();
    CallStack->AddTime(ms);
}

int TDebugForm::Pause()
{
    // A call made while already paused returns 0 at once rather than opening a second modal loop.
    if (FPaused) return 0;
    // The queued entries and next action are shown before the window blocks, so it shows where the
    // run stopped.
    ShowQueued();
    FPaused = true;
    setResult(0);
    const int result = ShowModal(*this);
    FPaused = false;
    return result;
}

void TDebugForm::btnContinueClick()
{
    Pelmora::StepMode = true;
    UpdateCaption();
    // When not paused, this only switches the mode used from the next action on.
    if (FPaused) done(mrResume);
}

void TDebugForm::btnRunClick()
{
    Pelmora::StepMode = false;
    UpdateCaption();
    if (FPaused) done(mrResume);
}

void TDebugForm::btnStopClick()
{
    // The client ends the orderly way (settings written, database closed); nothing of the app
    // runs meanwhile.
    Pelmora::DebugMode = false;
    Pelmora::StepMode = false;
    if (AppPanel) AppPanel->Unload();
    // The modal pause ends first, then the host ends the client.
    if (FPaused) done(QDialog::Rejected);
    MainHost().Terminate();
}

// Goes back to the action last set by SetNextAction.
void TDebugForm::btnToCurrentClick() { SelectAction(FCurrentAction); }

void TDebugForm::RunFromHere()
{
    IAction* action = ActionAt(eActions->currentRow());
    // A run is stopped in this window: starting another one inside it would nest two runs.
    if (!action || !AppPanel || FPaused) return;
    // Step mode, so the run stops again after the chosen action.
    Pelmora::StepMode = true;
    UpdateCaption();
    AppPanel->GotoAction(action->GetName());
    AppPanel->Run();
}

void TDebugForm::AddSelectedToWatches(const QString& subName)
{
    IAction* action = ActionAt(eActions->currentRow());
    if (!action) return;
    // For example, action "Query1" with subName "Count" gives the watch "Query1.Count".
    AddWatch(subName.isEmpty() ? action->GetName() : action->GetName() + "." + subName);
}

void TDebugForm::ShowActionsMenu(const QPoint& pos)
{
    // The submenu is rebuilt for each popup from the action currently selected.
    mnuAddWatch->clear();
    QStringList offered;
    if (IAction* action = ActionAt(eActions->currentRow())) action->GetWatches(offered);
    // An action that offers watch names lists them instead of adding its own name.
    actAddWatch->setMenu(offered.isEmpty() ? nullptr : mnuAddWatch);
    for (const QString& entry : offered) mnuAddWatch->addAction(entry, this, [this, entry] { AddSelectedToWatches(entry); });
    mnuActions->popup(eActions->mapToGlobal(pos));
}

void TDebugForm::AddWatch(const QString& name)
{
    // Empty names and names already watched are ignored; the list stays sorted. New watches reach
    // the file when the window closes.
    if (name.isEmpty() || FWatches.contains(name)) return;
    FWatches.append(name);
    FWatches.sort();
    RefreshWatches();
}

void TDebugForm::DeleteWatch(int row)
{
    if (row < 0 || row >= FWatches.size()) return;
    FWatches.removeAt(row);
    // A deletion is saved at once, so the name does not come back when LoadSettings merges the
    // file on the next show.
    SaveWatches();
    RefreshWatches();
}

void TDebugForm::PickWatch()
{
    TAddWatchForm picker(this);
    picker.AddExtraItems();
    // Global1 to Global9 are the names RefreshVariables shows for GlobalValues[0] to
    // GlobalValues[8].
    for (int n = 1; n <= 9; ++n) picker.AddItem("Global" + QString::number(n));
    if (AppPanel) {
        for (const TVariable& v : AppPanel->FVariables.items()) picker.AddItem(v.name);
        for (const TVariable& v : Pelmora::GlobalVariableList.items()) picker.AddItem(v.name);
    }
    // Each action comes with its dataset, so the picker can list that dataset's fields.
    for (IAction* a : std::as_const(FActions)) picker.AddItem(a->GetName(), a->GetDataset());
    if (ShowModal(picker) == QDialog::Accepted) AddWatch(picker.Picked());
}

void TDebugForm::CopyWatch()
{
    const int row = eWatches->currentRow();
    if (row < 0 || row >= FWatches.size() || !AppPanel) return;
    try {
        QApplication::clipboard()->setText(AppPanel->GetActionValueEx(FWatches.at(row), nullptr));
    } catch (...) {
        // nothing to copy
    }
}

void TDebugForm::RefreshVariables()
{
    eVariables->clear();
    for (int n = 0; n < 9; ++n)
        eVariables->addItem(Assignment("Global" + QString::number(n + 1), Pelmora::GlobalValues[n].get()));
    if (AppPanel)
        for (const TVariable& v : AppPanel->FVariables.items()) eVariables->addItem(Assignment(v.name, v.value));
    for (const TVariable& v : Pelmora::GlobalVariableList.items()) eVariables->addItem(Assignment(v.name, v.value));
}

void TDebugForm::RefreshWatches()
{
    // The current row is kept across the refill when it still exists.
    const int row = eWatches->currentRow();
    eWatches->clear();
    for (const QString& name : std::as_const(FWatches)) {
        // The line keeps "?" when there is no panel or no value answers the name.
        QString line = name + " = ?";
        if (AppPanel) {
            try {
                line = Assignment(name, AppPanel->GetActionValueEx(name, nullptr));
            } catch (...) {
                // no value answers that name
            }
        }
        eWatches->addItem(line);
    }
    if (row >= 0 && row < eWatches->count()) eWatches->setCurrentRow(row);
}

void TDebugForm::RefreshOpenTab()
{
    if (pTabs->currentWidget() == eVariables) RefreshVariables();
    else if (pTabs->currentWidget() == eWatches) RefreshWatches();
}

void TDebugForm::NextBreakpoint()
{
    const int count = eActions->count();
    const int selected = eActions->currentRow();
    const auto checked = [this](int i) { return eActions->item(i)->checkState() == Qt::Checked; };
    int found = -1;
    // Searches from the row after the selection to the end, then wraps from the top through the
    // selection. With 10 rows, row 7 selected and rows 2 and 7 checked, rows 8-9 find nothing and
    // the wrap finds 2; with only row 7 checked, row 7 is selected again.
    for (int i = selected + 1; i < count && found < 0; ++i)
        if (checked(i)) found = i;
    // With no selection (-1), the first loop already covered every row and this loop does not run.
    for (int i = 0; i <= selected && found < 0; ++i)
        if (checked(i)) found = i;
    if (found >= 0) SelectAction(found);
}

void TDebugForm::SearchAction(bool fromNext)
{
    const QString text = eSearch->text();
    if (text.isEmpty()) return;
    const int start = fromNext ? eActions->currentRow() + 1 : 0;
    const auto findFrom = [&](int from) {
        // Item text includes the two leading spaces of indented actions, which a plain word search
        // does not notice.
        for (int i = from; i < eActions->count(); ++i)
            if (eActions->item(i)->text().contains(text, Qt::CaseInsensitive)) return i;
        return -1;
    };
    int found = findFrom(start);
    // Wraps to the top only when the search did not already start there.
    if (found < 0 && start > 0) found = findFrom(0);
    if (found >= 0) SelectAction(found);
}

void TDebugForm::CallstackDoubleClick(const QModelIndex& index)
{
    // Works on the shown line, so "[execute] Query1 (12ms)" gives "Query1".
    const QString line = index.data().toString();
    if (!line.startsWith(ExecutePrefix)) return;
    QString name = line.mid(ExecutePrefix.size());
    const int bracket = name.indexOf(QLatin1String(" ("));
    if (bracket >= 0) name.truncate(bracket);
    SetNextAction(name);
}

void TDebugForm::SaveStack()
{
    const QString fileName = SaveFileDialog("TXT Files (*.txt)|*.txt", QString(), "txt");
    if (fileName.isEmpty()) return;
    // Queued entries are published first, so the file includes them.
    ShowQueued();
    if (!WriteLines(fileName, CallStack->Lines())) ShowErrorMessage(tr("Cannot write %1").arg(fileName));
}

void TDebugForm::CopyCell()
{
    if (const QTableWidgetItem* item = eMemoryGrid->currentItem()) QApplication::clipboard()->setText(item->text());
}

void TDebugForm::ExportGrid()
{
    const QString fileName = SaveFileDialog("TXT Files (*.txt)|*.txt", QString(), "txt");
    if (fileName.isEmpty()) return;
    QStringList lines;
    for (int r = 0; r < eMemoryGrid->rowCount(); ++r) {
        QString line;
        for (int c = 0; c < eMemoryGrid->columnCount(); ++c) {
            const QTableWidgetItem* item = eMemoryGrid->item(r, c);
            // Each cell is followed by ';', the last one too, so a row of "a" and "b" is written
            // as "a;b;".
            line += (item ? item->text() : QString()) + ";";
        }
        lines << line;
    }
    if (!WriteLines(fileName, lines)) ShowErrorMessage(tr("Cannot write %1").arg(fileName));
}

void TDebugForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Shows raised by the window system, such as restoring a minimized window, skip the reload and
    // refresh.
    if (event->spontaneous()) return;
    ShowQueued();
    // The saved watches are merged into FWatches rather than replacing it.
    LoadSettings();
    // The details were left unfilled while the window was hidden.
    if (IAction* a = ActionAt(eActions->currentRow())) ShowDetails(a);
    RefreshOpenTab();
}

void TDebugForm::closeEvent(QCloseEvent* event)
{
    SaveSettings();
    QDialog::closeEvent(event);
}

void TDebugForm::LoadSettings()
{
    const TIniFile ini(GetUserIniPath());
    ReadFormPlace(*this, ini, "Debug");
    // The watch names are the keys of the "Watches" section; their values are not read.
    for (const QString& key : ini.ReadSection("Watches"))
        if (!FWatches.contains(key)) FWatches.append(key);
    FWatches.sort();
}

void TDebugForm::SaveSettings()
{
    // The file is read before it is written, so its other sections are kept.
    TIniFile ini(GetUserIniPath());
    WriteFormPlace(*this, ini, "Debug");
    WriteWatches(ini);
    ini.save();
}

void TDebugForm::SaveWatches()
{
    TIniFile ini(GetUserIniPath());
    WriteWatches(ini);
    ini.save();
}

void TDebugForm::WriteWatches(TIniFile& ini) const
{
    // Erased and written again, so deleted watches do not stay in the file.
    ini.EraseSection("Watches");
    for (const QString& w : std::as_const(FWatches)) ini.WriteString("Watches", w, "1");
}

void TDebugForm::keyPressEvent(QKeyEvent* event)
{
    if (event->modifiers() & Qt::ControlModifier) {
        // When the host does not open the tool, the key goes on to the dialog.
        if (event->key() == Qt::Key_S && MainHost().OpenSimulator()) return;
        if (event->key() == Qt::Key_T && MainHost().OpenTablesBrowser()) return;
    }
    QDialog::keyPressEvent(event);
}

bool TDebugForm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // F2 in the actions list jumps to the next breakpoint, and F3 in the search box searches
        // on.
        if (watched == eActions && key == Qt::Key_F2) {
            NextBreakpoint();
            return true;
        }
        if (watched == eSearch && key == Qt::Key_F3) {
            SearchAction(true);
            return true;
        }
        if (watched == eWatches && key == Qt::Key_Delete) {
            DeleteWatch(eWatches->currentRow());
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// ---- The host's debugger part -------------------------------------------------------------

TDebuggerHost::~TDebuggerHost() { delete FDebugForm.data(); }

void TDebuggerHost::CreateDebugWindow(TAppPanel* panel, const QString& appName, const QStringList& breakpoints)
{
    // One window at a time: later calls do nothing while it exists.
    if (FDebugForm) return;
    // Made without a parent; the host's destructor or FreeDebugWindow deletes it.
    FDebugForm = new TDebugForm;
    FDebugForm->AppPanel = panel;
    FDebugForm->SetPelName(appName);
    if (panel) FDebugForm->SetActions(panel->FActions, breakpoints);
}

void TDebuggerHost::ShowDebugWindow(bool showIt, bool modal)
{
    if (!FDebugForm) return;
    if (!showIt) {
        // Only resets the result; the window is not hidden.
        FDebugForm->setResult(0);
        return;
    }
    // A non-modal request only shows the window. In the modal case, Pause returns 0 when a pause
    // is already running, and the IsPaused check keeps debug mode on in that case.
    if (!modal) {
        if (!FDebugForm->isVisible()) FDebugForm->show();
        return;
    }
    // Closing the window any other way than "Run" or "Step" lets the app run on unwatched.
    if (FDebugForm->Pause() != TDebugForm::mrResume && !FDebugForm->IsPaused()) Pelmora::DebugMode = false;
}

void TDebuggerHost::FreeDebugWindow()
{
    if (!FDebugForm) return;
    // close() runs closeEvent, which saves the window place and the watches; the form itself is
    // deleted later by the event loop.
    FDebugForm->close();
    FDebugForm->deleteLater();
    FDebugForm.clear();
}

void TDebuggerHost::DebugLog(const QString& kind, const QString& text)
{
    // Queued, so a run appends entries without updating the list for each action.
    if (FDebugForm) FDebugForm->QueueLog(kind, text);
}

void TDebuggerHost::DebugSelectNext(IAction* action)
{
    if (FDebugForm && action) FDebugForm->QueueNextAction(action->GetName());
}

bool TDebuggerHost::DebugHasBreakpoint(const QString& actionName)
{
    // Without a window, no action has a breakpoint.
    return FDebugForm && FDebugForm->HasBreakpoint(actionName);
}

void TDebuggerHost::DebugAddTiming(qint64 ms)
{
    if (FDebugForm) FDebugForm->QueueProfilerTime(ms);
}
