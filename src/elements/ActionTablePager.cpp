// Which records the rows show: the pager bar and its pages, the column filters, and the
// "Load more records" batches.
#include "elements/ActionTable.h"

#include <QMouseEvent>
#include <QResizeEvent>
#include <climits>

namespace {

// A pager button: a text cell that takes clicks.
class TPagerButton : public QLabel {
public:
    TPagerButton(const QString& text, std::function<void()> onClick, QWidget* parent)
        : QLabel(text, parent), FOnClick(std::move(onClick))
    {
        setAlignment(Qt::AlignCenter);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // The click fires only on a left-button release inside the label, so pressing and then
        // dragging off cancels it.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) FOnClick();
    }

private:
    std::function<void()> FOnClick;
};

// The bar under the rows; its five controls share its width equally.
class TPagerBar : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // The direct children, namely four buttons and the position label, are laid out left to right
    // in equal slices. For example, a width of 503 gives 100 each and leaves 3 pixels unused.
    void resizeEvent(QResizeEvent*) override
    {
        const QList<QWidget*> controls = findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        const int w = width() / 5;
        for (int i = 0; i < controls.size(); ++i) controls[i]->setGeometry(i * w, 0, w, height());
    }
};

}  // namespace

int TActionTable::PageSize() const
{
    // Rows per page: the visible row count when set, otherwise the load batch size.
    return FNumOfVisibleRows > 0 ? FNumOfVisibleRows : FNumOfRowsToLoad;
}

void TActionTable::BuildPager()
{
    auto* bar = new TPagerBar(this);
    FFooter = bar;
    QPalette pal = bar->palette();
    pal.setColor(QPalette::Window, FHeaderColor);
    pal.setColor(QPalette::WindowText, FHeaderTextColor);
    bar->setPalette(pal);
    bar->setAutoFillBackground(true);
    const auto button = [&](const QString& text, TPagerMove move) {
        // Each click runs PagerClick inside GuardedLog.
        new TPagerButton(text, [this, move] { GuardedLog([&] { PagerClick(move); }); }, bar);
    };
    button(QStringLiteral("|<"), pmFirst);
    button(QStringLiteral("<<"), pmPrevious);
    FPosLbl = new QLabel(bar);
    FPosLbl->setAlignment(Qt::AlignCenter);
    button(QStringLiteral(">>"), pmNext);
    button(QStringLiteral(">|"), pmLast);
    bar->show();
    UpdatePageLabel();
}

void TActionTable::UpdatePageLabel()
{
    if (!FPosLbl) return;
    const int count = FMemoryDataset.GetRecordCount();
    const int size = PageSize();
    // Page count rounds up over all records, ignoring filters; e.g. 23 records at size 10 give 3
    // pages.
    const int pages = count / size + (count % size ? 1 : 0);
    FPosLbl->setText(QString::number(FPage) + " / " + QString::number(pages));
}

// Only columns with a positive width and a non-empty filter are checked, each by a
// case-insensitive substring match on the field at the column's position.
bool TActionTable::RecordPassesFilter(const TMemoryRecord& record) const
{
    for (size_t i = 0; i < FColumns.size(); ++i) {
        const TTableColumn& c = *FColumns[i];
        if (c.Width <= 0 || c.Filter.isEmpty()) continue;
        if (!record.Fields.value(int(i)).contains(c.Filter, Qt::CaseInsensitive)) return false;
    }
    return true;
}

// Records are consumed from FPos onward, skipping those that fail the filters and adding grid rows
// as needed. FPos is left after the last record consumed, so a later call continues from there;
// the count of filled rows is returned.
int TActionTable::FillRowsFrom(int firstRow, int maxRows)
{
    ApplyPendingCells();
    const int count = FMemoryDataset.GetRecordCount();
    int filled = 0;
    while (filled < maxRows && FPos < count) {
        const int pos = FPos++;
        if (!RecordPassesFilter(*FMemoryDataset.GetRecord(pos))) continue;
        if (firstRow + filled >= FRows.size()) AddRow();
        FillRow(firstRow + filled, pos);
        ++filled;
    }
    return filled;
}

// Passing records are grouped into pages of PageSize, stopping when the requested page would open.
// For example, with size 2 and five passing records, page 2 sets FPos 2. INT_MAX runs to the end
// and lands on the last page: FPage 3, FPos 4. If no record passes, FPage becomes 0.
void TActionTable::SkipToPage(int page)
{
    const int size = PageSize();
    int current = 0;
    int start = 0;
    int inPage = size;  // the first passing record opens page 1
    int afterLast = 0;
    for (int i = 0; i < FMemoryDataset.GetRecordCount(); ++i) {
        if (!RecordPassesFilter(*FMemoryDataset.GetRecord(i))) continue;
        if (inPage == size) {
            if (current == page) break;
            ++current;
            start = afterLast;
            inPage = 0;
        }
        ++inPage;
        afterLast = i + 1;
    }
    FPage = current;
    FPos = start;
}

int TActionTable::FillPage()
{
    FPos = 0;
    // A page below 1 starts over at page 1; otherwise the start of the current page is recomputed,
    // so the same page shows after a reload.
    if (FPage >= 1) SkipToPage(FPage);
    else FPage = 1;
    const int filled = FillRowsFrom(0, PageSize());
    UpdatePageLabel();
    return filled;
}

void TActionTable::PagerClick(TPagerMove move)
{
    CommitOpenEdit();
    // Moves are ignored while the action is running; an open edit is committed first either way.
    if (IsRunning()) return;
    const int count = FMemoryDataset.GetRecordCount();
    switch (move) {
    case pmFirst:
        FPage = 1;
        FPos = 0;
        break;
    case pmPrevious:
        if (FPage <= 1) return;
        SkipToPage(FPage - 1);
        break;
    case pmNext:
        // Next relies on FPos already pointing past the shown page, so only the page number
        // changes.
        if (FPos >= count) return;
        ++FPage;
        break;
    case pmLast:
        if (FPos >= count) return;
        SkipToPage(INT_MAX);
        break;
    }
    // The selection stays; a row is drawn selected only when it shows the selected record.
    HideRowsFrom(FillRowsFrom(0, PageSize()));
    UpdatePageLabel();
    StackRows();
    FitGridHeight();
}

void TActionTable::LoadMoreRows()
{
    CommitOpenEdit();
    int filled = 0;
    // Visible rows are counted so the next batch is appended after them, continuing from FPos.
    for (TGridRow* row : FRows)
        if (!row->isHidden()) ++filled;
    FillRowsFrom(filled, FNumOfRowsToLoad);
    // Once every record has been consumed, the "Load more records" button is removed.
    if (FPos >= FMemoryDataset.GetRecordCount()) {
        delete btnMoreRows;
        btnMoreRows = nullptr;
    }
    UpdateGridWidth();
    StackRows();
    FitGridHeight();
}
