// The user's own column layout: header cells dragged onto each other, widths changed by the
// grip on a header cell's right edge or in the column dialog, kept per table in the local
// system table; and the filter dialog.
#include "elements/ActionTable.h"

#include "elements/FFilter.h"
#include "engine/ErrorLog.h"
#include "library/PelmoraUtilsHttp.h"
#include "engine/Messages.h"
#include "engine/ScreenScaling.h"
#include "engine/StatementServices.h"

#include <QLineEdit>
#include <QLineF>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>
#include <cmath>
#include <functional>

using nlohmann::ordered_json;

namespace {

// Room the column dialog keeps free for the scroll bar.
constexpr int ScrollBarRoom = 20;
// A press must move further than this before it becomes a drag, so a click stays a click.
constexpr qreal DragThreshold = 3;
constexpr int GripWidth = 3;

int ScreenWidth(float designWidth)
{
    return int(std::lround(ratioX(designWidth)));
}

// Screen units back to design units, truncated as the stored layout keeps them.
int DesignUnits(int screen)
{
    return int(ratioXReverse(float(screen)));
}

// Stored places and widths are design units; beyond this they are no layout a user made, and
// scaled and summed over the columns they would overflow the cells' positions.
constexpr int MaxLayoutUnits = 100000;

// A JSON number as an integer (a fraction is cut off) from 0 to MaxLayoutUnits; false for
// anything else.
bool LayoutNumber(const ordered_json& v, int& out)
{
    if (!v.is_number()) return false;
    const double d = v.get<double>();
    if (!std::isfinite(d) || d < 0 || d > double(MaxLayoutUnits)) return false;
    out = int(d);
    return true;
}

struct TLayoutEntry {
    QString Name;
    int Left = 0;
    int Width = 0;
};

// The stored layout text: {"Columns": [{"Name": text, "Left": number, "Width": number}, ...]}.
// Throws EJsonError when the text has another shape, so that none of it is used.
QList<TLayoutEntry> ParseLayout(const QString& text)
{
    const ordered_json doc = ParseJson(text.toUtf8());
    if (doc.is_discarded()) throw EJsonError(QStringLiteral("The column layout is not valid JSON"));
    if (!doc.is_object() || !doc.contains("Columns") || !doc["Columns"].is_array())
        throw EJsonError(QStringLiteral("The column layout has no \"Columns\" array"));
    QList<TLayoutEntry> entries;
    for (const ordered_json& col : doc["Columns"]) {
        TLayoutEntry e;
        if (!col.is_object() || !col.contains("Name") || !col["Name"].is_string() || !col.contains("Left") ||
            !col.contains("Width") || !col["Left"].is_number() || !col["Width"].is_number())
            throw EJsonError("The column layout has an entry that is not a column: " +
                             QString::fromStdString(col.dump()));
        if (!LayoutNumber(col["Left"], e.Left) || !LayoutNumber(col["Width"], e.Width))
            throw EJsonError(QString("The column layout has a place or width outside 0 to %1: ").arg(MaxLayoutUnits) +
                             QString::fromStdString(col.dump()));
        e.Name = QString::fromStdString(col["Name"].get<std::string>());
        entries << e;
    }
    return entries;
}

void DeleteLayoutRow(const QString& tableName)
{
    ExecuteSQL(QStringLiteral("DELETE FROM PelMoraSystemTable WHERE rectype = 'C' AND keyfield = :keyfield"),
               {{QStringLiteral("keyfield"), tableName}});
}

// The row whose cells show the current column order: the header, else the first row.
TGridRow* ReferenceRow(const TActionTable& t)
{
    if (t.FHeader && t.FHeaderVisible) return t.FHeader;
    return t.FRows.isEmpty() || t.FHorizontal ? nullptr : t.FRows.first();
}

TGridCell* CellOf(const TGridRow* row, const TTableColumn& c)
{
    return row && c.CellIndex >= 0 && c.CellIndex < row->Cells.size() ? row->Cells[c.CellIndex] : nullptr;
}

// The columns with cells, left to right as the reference row shows them; the moved column
// taken at the x given.
QList<TTableColumn*> ShownOrder(const TActionTable& t, const TTableColumn* moved = nullptr, int movedX = 0)
{
    const TGridRow* ref = ReferenceRow(t);
    QList<QPair<int, TTableColumn*>> keyed;
    for (const auto& c : t.FColumns)
        if (const TGridCell* cell = CellOf(ref, *c)) keyed << qMakePair(c.get() == moved ? movedX : cell->x(), c.get());
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<TTableColumn*> order;
    for (const auto& k : keyed) order << k.second;
    return order;
}

// Lays the row's cells side by side in the order given, from x = start; hidden columns keep
// their place in the order without taking room.
void FlowCells(TGridRow* row, const QList<TTableColumn*>& order, int start)
{
    int x = start;
    for (const TTableColumn* c : order) {
        TGridCell* cell = CellOf(row, *c);
        if (!cell) continue;
        cell->move(x, cell->y());
        if (c->HasCell()) x += cell->width() > 0 ? cell->width() : 1;
    }
}

// The header and the rows given; rows waiting for the change are left to ApplyPendingCells.
void FlowAll(TActionTable& t, const QList<TTableColumn*>& order, const QList<TGridRow*>& rows)
{
    if (t.FHeader && t.FHeaderVisible) FlowCells(t.FHeader, order, -t.FScrollBox->horizontalScrollBar()->value());
    if (t.FHorizontal) return;
    for (TGridRow* row : rows)
        if (!row->CellsPending) FlowCells(row, order, 0);
}

// The part of the grid the scroll box shows, top to bottom.
struct TSight {
    explicit TSight(const TActionTable& t)
        : First(t.FRows.isEmpty() ? nullptr : t.FRows.first()),
          Top(t.FScrollBox->verticalScrollBar()->value()),
          Bottom(Top + t.FScrollBox->height())
    {
    }
    // The first row always counts as in sight: the column order is read from it without a header.
    bool Contains(const TGridRow* row) const
    {
        if (row == First) return true;
        if (row->isHidden()) return false;
        return row->y() + row->height() > Top && row->y() < Bottom;
    }
    const TGridRow* First;
    int Top, Bottom;
};

// Drag and resize of one header cell. The press point is kept; moving further than the
// threshold with the left button held drags the cell, and releasing it over another header
// cell that allows dragging swaps the two columns. The grip on the right edge resizes.
class THeaderDrag : public QObject {
public:
    THeaderDrag(TActionTable* tbl, THeaderLabel* cell) : QObject(cell), FTbl(tbl), FCell(cell)
    {
        FSplitter = new QWidget(cell);
        FSplitter->setObjectName(QStringLiteral("FSplitter"));
        FSplitter->setCursor(Qt::SizeHorCursor);
        PlaceGrip();
        cell->installEventFilter(this);
        FSplitter->installEventFilter(this);
    }

    bool FDragging = false;
    bool FMouseDown = false;
    QPointF FDownPos;
    QWidget* FSplitter;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        bool used = false;
        FTbl->GuardedLog([&] { used = watched == FSplitter ? GripEvent(event) : CellEvent(event); });
        return used;
    }

private:
    void PlaceGrip()
    {
        FSplitter->setGeometry(FCell->width() - GripWidth, 0, GripWidth, FCell->height());
        FSplitter->raise();
    }

    bool CellEvent(QEvent* event)
    {
        switch (event->type()) {
        case QEvent::Resize: PlaceGrip(); return false;
        case QEvent::MouseButtonPress: {
            auto* me = static_cast<QMouseEvent*>(event);
            FDragging = false;
            FMouseDown = me->button() == Qt::LeftButton;
            FDownPos = me->position();
            return false;
        }
        case QEvent::MouseMove: {
            auto* me = static_cast<QMouseEvent*>(event);
            if (FMouseDown && !FDragging && (me->buttons() & Qt::LeftButton) &&
                QLineF(FDownPos, me->position()).length() > DragThreshold) {
                FDragging = true;
                FCell->setCursor(Qt::DragMoveCursor);
            }
            return FDragging;
        }
        case QEvent::MouseButtonRelease: {
            const bool dragged = FDragging;
            FDragging = FMouseDown = false;
            if (!dragged) return false;
            FCell->unsetCursor();
            DropAt(FCell->mapTo(FCell->parentWidget(), static_cast<QMouseEvent*>(event)->position().toPoint()));
            // The press became a drag: it is no click on the header.
            return true;
        }
        default: return false;
        }
    }

    void DropAt(const QPoint& inHeader)
    {
        const auto* header = qobject_cast<THeaderRow*>(FCell->parentWidget());
        if (!header) return;
        for (const TGridCell* other : header->Cells) {
            if (other->Col == FCell->Col || other->isHidden() || !other->geometry().contains(inHeader)) continue;
            const auto* target = dynamic_cast<const THeaderCell*>(other);
            if (!target || !target->Label->FAllowDrag) return;
            FTbl->SwapColumns(FCell->Col, target->Col);
            FTbl->SaveColumnLayout();
            return;
        }
    }

    bool GripEvent(QEvent* event)
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            FGripDown = static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
            return true;
        case QEvent::MouseMove: {
            if (!FGripDown) return true;
            const QPointF p = static_cast<QMouseEvent*>(event)->position();
            const int width = std::max(0, FSplitter->mapTo(FCell, p.toPoint()).x());
            int others = 0;
            for (const auto& c : FTbl->FColumns)
                if (const TGridCell* cell = CellOf(FTbl->FHeader, *c); cell && c->HasCell() && cell->Col != FCell->Col)
                    others += cell->width();
            if (others + width <= FTbl->FScrollBox->width()) FTbl->ResizeColumn(FCell->Col, width);
            return true;
        }
        case QEvent::MouseButtonRelease: {
            const Qt::MouseButton button = static_cast<QMouseEvent*>(event)->button();
            FGripDown = false;
            if (button == Qt::LeftButton || button == Qt::RightButton) FTbl->SaveColumnLayout();
            return true;
        }
        default: return false;
        }
    }

    TActionTable* FTbl;
    THeaderLabel* FCell;
    bool FGripDown = false;
};

}  // namespace

void TActionTable::MakeArrangeable(THeaderLabel* cell)
{
    // Cards are not laid out by columns.
    if (!cell->FAllowDrag || FHorizontal) return;
    new THeaderDrag(this, cell);
}

void TActionTable::ApplyColumnLayout(const QString& name, int left, int width)
{
    for (const auto& c : FColumns) {
        if (c->ColumnName != name) continue;
        c->NewX = float(left);
        c->NewWidth = width;
        return;
    }
}

void TActionTable::LoadColumnLayout()
{
    // The designed layout stays whenever the stored one cannot be used.
    GuardedLog([this] {
        QString text;
        {
            auto query = SelectSQL(
                QStringLiteral("SELECT datafield FROM PelMoraSystemTable WHERE rectype = 'C' AND keyfield = :keyfield"),
                {{QStringLiteral("keyfield"), FName}});
            if (query->Eof()) return;
            text = query->AsString(QStringLiteral("datafield"));
        }
        if (text.isEmpty()) return;
        for (const TLayoutEntry& e : ParseLayout(text)) ApplyColumnLayout(e.Name, e.Left, e.Width);
    });
}

QList<TGridRow*> TActionTable::DeferHiddenRows()
{
    const TSight sight(*this);
    QList<TGridRow*> inSight;
    for (TGridRow* row : FRows) {
        if (sight.Contains(row)) {
            ApplyPendingCells(row);
            inSight << row;
        } else {
            row->CellsPending = true;
        }
    }
    return inSight;
}

void TActionTable::ApplyPendingCells(TGridRow* row)
{
    if (!row->CellsPending) return;
    row->CellsPending = false;
    for (auto it = FPendingWidths.cbegin(); it != FPendingWidths.cend(); ++it)
        if (it.key() < row->Cells.size()) row->Cells[it.key()]->resize(it.value(), row->Cells[it.key()]->height());
    FlowCells(row, FPendingOrder, 0);
    row->resize(FGrid->width(), row->height());
}

void TActionTable::ApplyPendingCells()
{
    for (TGridRow* row : FRows) ApplyPendingCells(row);
    FPendingWidths.clear();
    FPendingOrder.clear();
}

void TActionTable::ApplyVisibleCells()
{
    if (FHorizontal || !FScrollBox) return;
    const TSight sight(*this);
    for (TGridRow* row : FRows)
        if (row->CellsPending && sight.Contains(row)) ApplyPendingCells(row);
}

void TActionTable::SaveColumnLayout()
{
    ApplyPendingCells();
    ordered_json columns = ordered_json::array();
    const auto add = [&columns](const TTableColumn& c) {
        columns.push_back({{"Name", c.ColumnName.toStdString()}, {"Left", int(c.NewX)}, {"Width", c.NewWidth}});
    };
    if (FHeader && FHeaderVisible) {
        // Header cells move with the horizontal scrolling; the layout keeps unscrolled places.
        const int offset = FScrollBox->horizontalScrollBar()->value();
        for (TGridCell* cell : FHeader->Cells) {
            TTableColumn& c = *FColumns[size_t(cell->Col)];
            c.NewX = float(DesignUnits(cell->x() + offset));
            c.NewWidth = DesignUnits(cell->width());
            add(c);
        }
    } else {
        for (const auto& c : FColumns)
            if (c->CellIndex >= 0) add(*c);
    }
    const QString text = QString::fromStdString(ordered_json{{"Columns", columns}}.dump());
    WithLockedTransaction([&] {
        DeleteLayoutRow(FName);
        ExecuteSQL(QStringLiteral("INSERT INTO PelMoraSystemTable VALUES (:keyfield, :datafield, :rectype)"),
                   {{QStringLiteral("keyfield"), FName},
                    {QStringLiteral("datafield"), text},
                    {QStringLiteral("rectype"), QStringLiteral("C")}});
    });
}

void TActionTable::ResetColumns()
{
    CommitOpenEdit();
    GuardedLog([this] {
        WithLockedTransaction([this] { DeleteLayoutRow(FName); });
        for (const auto& c : FColumns) {
            c->NewWidth = c->Width;
            c->NewX = c->X;
        }
        ClearRows();
        UpdateGridWidth();
        BuildHeader();
        // The header is on screen already: cells made anew in it must be shown.
        if (FHeader && FHeaderVisible)
            for (TGridCell* cell : FHeader->Cells) cell->setVisible(FColumns[size_t(cell->Col)]->HasCell());
        RefreshRows();
    });
}

void TActionTable::SwapColumns(int a, int b)
{
    if (a == b || a < 0 || b < 0 || a >= int(FColumns.size()) || b >= int(FColumns.size())) return;
    const TGridRow* ref = ReferenceRow(*this);
    const TGridCell* cellA = CellOf(ref, *FColumns[size_t(a)]);
    const TGridCell* cellB = CellOf(ref, *FColumns[size_t(b)]);
    if (!cellA || !cellB) return;
    // One unit past the target's left edge puts a after b; one unit before it puts a before b.
    const int d = cellB->x() > cellA->x() ? 1 : -1;
    const QList<TTableColumn*> order = ShownOrder(*this, FColumns[size_t(a)].get(), cellB->x() + d);
    QList<TGridRow*> inSight;
    if (!FHorizontal) {
        inSight = DeferHiddenRows();
        FPendingOrder = order;
    }
    FlowAll(*this, order, inSight);
    PlaceSortArrow();
}

void TActionTable::ResizeColumn(int col, int width)
{
    if (col < 0 || col >= int(FColumns.size())) return;
    TTableColumn& c = *FColumns[size_t(col)];
    if (c.CellIndex < 0) return;
    width = std::max(0, width);
    const QList<TTableColumn*> order = ShownOrder(*this);
    if (TGridCell* cell = CellOf(FHeader && FHeaderVisible ? FHeader : nullptr, c)) cell->resize(width, cell->height());
    // Only the rows in sight change now.
    QList<TGridRow*> inSight;
    if (!FHorizontal) {
        inSight = DeferHiddenRows();
        FPendingWidths.insert(c.CellIndex, width);
        FPendingOrder = order;
        for (TGridRow* row : inSight)
            if (TGridCell* cell = CellOf(row, c)) cell->resize(width, cell->height());
    }
    // Rows added later take the width too, with or without a header.
    c.NewWidth = DesignUnits(width);
    FlowAll(*this, order, inSight);
    UpdateGridWidth(inSight);
    PlaceSortArrow();
}

void TActionTable::ShowFilterDialog()
{
    if (IsRunning()) return;
    GuardedLog([this] {
        TFilterForm form(MessageWindow());
        for (const TTableColumn* c : ColumnsToSorted())
            if (c->Width > 0 && !c->Text.trimmed().isEmpty()) form.AddRow(c->ColIndex, c->Text, c->Filter);
        form.mode = ffmFilter;
        const int result = ShowModal(form);
        if (result == QDialog::Accepted) {
            for (const auto& item : form.items) FColumns[size_t(item->ColIndex)]->Filter = item->Edit->text();
            Filter();
        } else if (result == TFilterForm::mrReset) {
            for (const auto& c : FColumns) c->Filter.clear();
            Filter();
        }
    });
}

void TActionTable::ShowColumnsDialog()
{
    if (IsRunning()) return;
    GuardedLog([this] {
        TFilterForm form(MessageWindow());
        // Everything in screen units: the room of the scroll box less what the columns
        // without a dialog row take.
        float maxWidth = float(FScrollBox->width() - ScrollBarRoom);
        for (const TTableColumn* c : ColumnsToSorted()) {
            if (c->Width >= 1 && !c->Text.trimmed().isEmpty())
                form.AddRow(c->ColIndex, c->Text, QString::number(ScreenWidth(float(c->NewWidth))));
            else
                maxWidth -= float(ScreenWidth(float(std::max(0, c->Width))));
        }
        form.mode = ffmColumns;
        form.maxWidth = maxWidth;
        const int result = ShowModal(form);
        if (result == TFilterForm::mrReset) {
            ResetColumns();
            return;
        }
        if (result != QDialog::Accepted) return;
        const QList<int> widths = form.EnteredWidths();
        bool changed = false;
        for (size_t i = 0; i < form.items.size(); ++i) {
            const int col = form.items[i]->ColIndex;
            if (widths[qsizetype(i)] == ScreenWidth(float(FColumns[size_t(col)]->NewWidth))) continue;
            ResizeColumn(col, widths[qsizetype(i)]);
            changed = true;
        }
        if (changed) SaveColumnLayout();
    });
}
