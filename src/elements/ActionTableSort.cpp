// Sorting by the sort column and by header clicks with the sort arrow, the selection by id,
// and the keys of the focused table.
#include "elements/ActionTable.h"

#include "engine/ErrorLog.h"

#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <cmath>

namespace {

// The first column named by the sort column, or column 0.
int SortColumnNumber(const TActionTable& t)
{
    for (size_t i = 0; i < t.FColumns.size(); ++i)
        if (!t.FColumns[i]->ColumnName.isEmpty() && t.FColumns[i]->ColumnName == t.FSortColumn) return int(i);
    return 0;
}

// Gives the arrow the picture of the order and its column; makes it when there is none.
void MarkSortColumn(TActionTable& t, int col)
{
    if (!t.FHeader || !t.FHeaderVisible || !t.FSortMarks) return;
    if (!t.FSortImg) {
        t.FSortImg = new TActionTable::TSortImage(t.FHeader);
        t.FSortImg->setScaledContents(true);
        t.FSortImg->resize(20, 20);
        t.FSortImg->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    const QString colour = t.FHeaderTextColor.rgba() == 0xFF000000u ? QStringLiteral("Black") : QStringLiteral("White");
    const QString picture = (t.FSortDesc ? QStringLiteral("SortUp") : QStringLiteral("SortDown")) + colour;
    t.FSortImg->setPixmap(QPixmap(":/images/" + picture + ".png"));
    t.FSortImg->setObjectName(picture);
    t.FSortImg->Col = col;
}

}  // namespace

void TActionTable::SortData(int mode)
{
    if (FSortColumn.isEmpty()) {
        // -1 is the record id, highest first.
        const int col = mode == 0 ? 0 : -1;
        if (col < FMemoryDataset.FieldsCount()) FMemoryDataset.Sort(col, false);
        return;
    }
    const int col = SortColumnNumber(*this);
    MarkSortColumn(*this, col);
    PlaceSortArrow();
    if (col < FMemoryDataset.FieldsCount()) FMemoryDataset.Sort(col, !FSortDesc);
}

void TActionTable::PlaceSortArrow()
{
    // A header built again took the arrow with its cells.
    if (!FSortImg && !FSortColumn.isEmpty()) MarkSortColumn(*this, SortColumnNumber(*this));
    if (!FSortImg) return;
    const int col = FSortImg->Col;
    const THeaderLabel* cell = col >= 0 && col < int(FColumns.size()) ? FColumns[size_t(col)]->HeaderLabel : nullptr;
    if (!cell || cell->parentWidget() != FSortImg->parentWidget()) {
        FSortImg->hide();
    } else {
        FSortImg->move(cell->x() + cell->width() - SortArrowRoom, cell->height() / 2 - 10);
        FSortImg->show();
        FSortImg->raise();
    }
    // The captions make room for the arrow in its column and take it back elsewhere.
    for (const auto& c : FColumns)
        if (c->HeaderLabel) c->HeaderLabel->PlaceCaption();
}

void TActionTable::HeaderClicked(int col)
{
    CommitOpenEdit();
    if (!FSortMarks || IsRunning() || col < 0 || col >= int(FColumns.size())) return;
    const TTableColumn& c = *FColumns[size_t(col)];
    if (c.Text.trimmed().isEmpty()) return;
    FSortDesc = c.ColumnName == FSortColumn ? !FSortDesc : false;
    FSortColumn = c.ColumnName;
    if (!FOnSort.isEmpty()) {
        // The app reloads the table in the new order.
        JumpAndRun(FOnSort);
        return;
    }
    SortData(0);
    RefreshRows();
}

void TActionTable::SelectRowWithId(const QString& id)
{
    for (int i = 0; i < FRows.size(); ++i)
        if (!FRows[i]->Empty && QString::number(FRows[i]->RowId) == id) {
            SelectRow(i);
            return;
        }
}

int TActionTable::KeyUp(quint16 key, Qt::KeyboardModifiers shift)
{
    if (key == 'F' && shift == Qt::ControlModifier) {
        // The header menu's first item, "Filter", opens the filter dialog.
        const QList<QAction*> items = FPopupMenu->actions();
        if (!items.isEmpty()) items.first()->trigger();
        return 1;
    }
    if (!FEnableSelect) return 0;
    QScrollBar* bar = FScrollBox ? FScrollBox->verticalScrollBar() : nullptr;
    const int firstVisible = bar && FRowHeight > 0 ? int(std::lround(double(bar->value()) / FRowHeight)) : 0;
    switch (key) {
    case 13:
        // Taken when a run going on stops, so that two runs never overlap.
        if (FMemoryDataset.GetRecordCount() > 0 && !FOnEnter.isEmpty()) JumpOrQueue(FOnEnter);
        return 1;
    case 38:
        if (FSelectedRow > 0) {
            SelectRow(FSelectedRow - 1);
            if (bar && FSelectedRow < firstVisible) bar->setValue(bar->value() - FRowHeight);
        }
        return 1;
    case 40: {
        // Only onto a row that shows a record: the rows of a page or a filter end early.
        const int next = FSelectedRow + 1;
        if (FSelectedRow < FMemoryDataset.GetRecordCount() - 1 && next < FRows.size() && !FRows[next]->Empty) {
            SelectRow(next);
            if (bar && firstVisible + FNumOfVisibleRows < next + 1) bar->setValue(bar->value() + FRowHeight);
        }
        return 1;
    }
    default: return 0;
    }
}
