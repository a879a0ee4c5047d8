// Editing in the table: in-cell editors and check cells write into the in-memory records,
// drop-down screens fill a cell, and the delete cell removes a row's record.
#include "elements/ActionTableEdit.h"

#include "elements/ActionTable.h"
#include "engine/ErrorLog.h"
#include "engine/PelmoraClassesGlobals.h"
#include "engine/PelmoraUtilsTables.h"
#include "engine/Messages.h"
#include "engine/StatementServices.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <algorithm>

// ---- TGridEditor -----------------------------------------------------------------------------

TGridEditor::TGridEditor(TGridCellInput* cell) : QLineEdit(cell->Row), FCell(cell)
{
    connect(this, &QLineEdit::textEdited, this, [this] { FCell->Tbl->GuardedEdit([this] { Typed(); }); });
}

bool TGridEditor::UpdateRecord()
{
    if (text() == FCell->FOldValue) return false;
    FCell->FOldValue = text();
    FCell->Tbl->WriteCellValue(FCell, text());
    return true;
}

void TGridEditor::FinishEditing()
{
    const QString target = FCell->Column().GotoFinishEditing;
    if (target.isEmpty()) return;
    FCell->FOldValue = text();
    FCell->Tbl->GotoOrQueue(target);
}

void TGridEditor::Commit()
{
    if (UpdateRecord()) FinishEditing();
}

void TGridEditor::FinishByKeyboard()
{
    QPointer<TGridEditor> self(this);
    FCell->Tbl->GuardedEdit([this] { Commit(); });
    // The jump may have freed the row.
    if (self) clearFocus();
}

void TGridEditor::SetDropDownText(const QString& value)
{
    TActionTable* tbl = FCell->Tbl;
    tbl->FIgnoreOnChange = true;
    setText(value);
    tbl->FIgnoreOnChange = false;
    UpdateRecord();
    setFocus();
    selectAll();
    const QString target = FCell->Column().GotoFinishEditing;
    if (!target.isEmpty()) tbl->GotoOrQueue(target);
}

TOrigin TGridEditor::GetDropDownOrigin()
{
    // Below the cell, in the coordinates of the panel that holds the screen.
    QWidget* screen = FCell->Tbl->GetScreen();
    const TGridRow* row = FCell->Row;
    const QPoint topLeft = FCell->geometry().topLeft();
    QPoint p = screen && screen->isAncestorOf(row) ? row->mapTo(screen, topLeft) + screen->pos()
                                                   : row->mapTo(row->window(), topLeft);
    TOrigin o;
    o.Left = float(p.x());
    o.Top = float(p.y() + FCell->height());
    o.Width = float(FCell->width());
    o.Height = float(FCell->height());
    return o;
}

QString TGridEditor::GetDropDownOwner()
{
    return FCell->Tbl->GetName();
}

void TGridEditor::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    // Back from another window or a menu the edit is still open (see focusOutEvent): the text
    // it started with stays.
    if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason) {
        FCell->FOldValue = text();
        // The tapped cell's row is the selected one at once, not when its edit is committed.
        TActionTable* tbl = FCell->Tbl;
        tbl->GuardedEdit([&] {
            tbl->SelectRow(int(tbl->FRows.indexOf(FCell->Row)));
            tbl->FSelectedCol = FCell->Col;
        });
    }
    // Typing into a tapped cell replaces its value, as it does after Tab.
    FSelectOnRelease = event->reason() == Qt::MouseFocusReason;
    if (!Pelmora::OnScreenKeyboardMode && !Pelmora::CustomKeyboardMode) return;
    if (auto& show = ElementServices().ShowKeyboard)
        FCell->Tbl->GuardedEdit([&] { show(this, FCell->Column().EditType == cetNumeric); });
}

void TGridEditor::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    // Another window or a menu over this one leaves the edit open, as does the end of the program.
    if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason) return;
    if (QCoreApplication::closingDown()) return;
    FCell->Tbl->GuardedEdit([this] { Commit(); });
}

void TGridEditor::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    TActionTable* tbl = FCell->Tbl;
    if (!enter || !tbl->AppPanel || tbl->GetScreen() != tbl->AppPanel->ActiveScreen) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    event->accept();
    tbl->GuardedEdit([this] {
        // Leaving commits the edit; with nowhere to go it is committed here.
        if (QWidget* next = NextControl()) {
            next->setFocus(Qt::TabFocusReason);
        } else {
            UpdateRecord();
            FinishEditing();
        }
    });
}

void TGridEditor::mouseReleaseEvent(QMouseEvent* event)
{
    QLineEdit::mouseReleaseEvent(event);
    // A drag over the text chose a part of it; a tap chooses all.
    if (FSelectOnRelease && !hasSelectedText()) selectAll();
    FSelectOnRelease = false;
}

QWidget* TGridEditor::NextControl() const
{
    for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
        // Scroll areas take the focus in Qt but are no stop for the user.
        if (qobject_cast<QAbstractScrollArea*>(w)) continue;
        if (w->window() == window() && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) &&
            !w->focusProxy())
            return w;
    }
    return nullptr;
}

void TGridEditor::Typed()
{
    if (FCell->Tbl->FIgnoreOnChange || FCell->Column().DropDownScreen.isEmpty()) return;
    FCell->Tbl->OpenDropDownScreen(this);
}

// ---- TDeleteCell -----------------------------------------------------------------------------

TDeleteCell::TDeleteCell(TActionTable* tbl, TGridRow* row, int width, int height)
    : QLabel(row), FTbl(tbl), FRow(row)
{
    setScaledContents(true);
    setPixmap(QPixmap(QStringLiteral(":/images/Trash.png")));
    setGeometry(0, 0, width, height);
}

void TDeleteCell::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        FTbl->GuardedEdit([this] { FTbl->DeleteRow(FRow); });
}

void FinishFocusedTableEditing()
{
    if (auto* editor = qobject_cast<TGridEditor*>(QApplication::focusWidget()))
        editor->Cell()->Tbl->GuardedEdit([editor] { editor->Commit(); });
}

// ---- TActionTable ----------------------------------------------------------------------------

void TActionTable::CommitOpenEdit()
{
    // The window's focus child: a menu or dialog over the window leaves the editor in it.
    auto* editor = qobject_cast<TGridEditor*>(window()->focusWidget());
    if (editor && editor->Cell()->Tbl == this) GuardedEdit([editor] { editor->Commit(); });
}

void TActionTable::WriteCellValue(TGridCell* cell, const QString& text)
{
    TGridRow* row = cell->Row;
    FSelectedId = row->RowId;
    SelectRow(row->RowNumber);
    FSelectedCol = cell->Col;
    if (!GotoSelectedRecord()) return;
    QStringList& fields = FMemoryDataset.GetCurrentRecord()->Fields;
    while (fields.size() <= cell->Col) fields << QString();
    fields[cell->Col] = text;
}

void TActionTable::CheckClicked(TGridCellCheck* cell)
{
    GuardedEdit([&] {
        if (IsRunning()) {
            // The box keeps its state while a run goes on.
            const QSignalBlocker block(cell->FCheck);
            cell->FCheck->setChecked(!cell->FCheck->isChecked());
            return;
        }
        WriteCellValue(cell, cell->Text());
        const QString target = cell->Column().GotoFinishEditing;
        if (!target.isEmpty()) GotoOrQueue(target);
    });
}

void TActionTable::DropDownButtonClicked(TGridCellInput* cell)
{
    GuardedEdit([&] {
        if (IsRunning()) return;
        SelectRow(cell->Row->RowNumber);
        if (!cell->Column().DropDownScreen.isEmpty()) OpenDropDownScreen(cell->FEdit);
    });
}

void TActionTable::OpenDropDownScreen(TGridEditor* editor)
{
    // Opening runs the app, which must not start inside a run that goes on.
    if (!AppPanel || IsRunning()) return;
    const QString name = editor->Cell()->Column().DropDownScreen;
    auto* screen = dynamic_cast<TActionScreen*>(AppPanel->FindAction(name));
    if (!screen) return;
    if (FScrollBox) {
        connect(FScrollBox->verticalScrollBar(), &QScrollBar::valueChanged, this, &TActionTable::HideDropDownScreen,
                Qt::UniqueConnection);
    }
    Pelmora::DropDownInput = editor;
    FDropDownScreen = screen;
    screen->SetPosition(editor->GetDropDownOrigin());
    AppPanel->GotoAction(name);
    AppPanel->Run();
}

void TActionTable::HideDropDownScreen()
{
    if (FDropDownScreen) FDropDownScreen->hide();
}

void TActionTable::DeleteRow(TGridRow* row)
{
    const int index = int(FRows.indexOf(row));
    if (index < 0 || row->Empty) return;
    FSelectedId = row->RowId;
    SelectRow(index);
    const TPelTable* table = TableDefinition();
    DeleteTableRow(*table, AppPanel, row->RowId);
    RemoveShownRecord(row);
}

void TActionTable::RemoveShownRecord(TGridRow* row)
{
    int pos = row->RecordPos;
    if (pos < 0 || pos >= FMemoryDataset.GetRecordCount() || FMemoryDataset.GetRecord(pos)->RecId != row->RowId) {
        pos = -1;
        for (int i = 0; i < FMemoryDataset.GetRecordCount() && pos < 0; ++i)
            if (FMemoryDataset.GetRecord(i)->RecId == row->RowId) pos = i;
    }
    if (pos >= 0) {
        auto& records = FMemoryDataset.FRecords;
        records.erase(records.begin() + pos);
        FMemoryDataset.FCurrentRecord = std::clamp(FMemoryDataset.FCurrentRecord, 0, std::max(0, int(records.size()) - 1));
        if (pos < FPos) --FPos;
        FRecordIndex.clear();
        for (int i = 0; i < FMemoryDataset.GetRecordCount(); ++i)
            FRecordIndex.insert(FMemoryDataset.GetRecord(i)->RecId, i);
        for (TGridRow* r : FRows)
            if (!r->Empty && r->RecordPos > pos) --r->RecordPos;
    }

    // The row goes to the end, hidden, so that the shown rows stay together and keep their
    // alternating colours.
    const int index = int(FRows.indexOf(row));
    if (index < 0) return;
    FRows.move(index, FRows.size() - 1);
    row->hide();
    row->Empty = true;
    row->Selected = false;
    for (int i = index; i < FRows.size(); ++i) {
        TGridRow* r = FRows[i];
        r->RowNumber = i;
        if (r->Empty || r->RecordPos < 0 || r->RecordPos >= FMemoryDataset.GetRecordCount()) continue;
        r->Color = RowColor(i, *FMemoryDataset.GetRecord(r->RecordPos));
        r->update();
    }
    FSelectedRow = -1;
    FSelectedId = -1;
    if (btnMoreRows && FPos >= FMemoryDataset.GetRecordCount()) {
        delete btnMoreRows;
        btnMoreRows = nullptr;
    }
    if (FUsePager) {
        // A page left without rows shows the one before it (the last page there is now).
        if (FPage > 1 && std::all_of(FRows.cbegin(), FRows.cend(), [](const TGridRow* r) { return r->Empty; }))
            HideRowsFrom(FillPage());
        UpdatePageLabel();
    }
    StackRows();
    FitGridHeight();
}
