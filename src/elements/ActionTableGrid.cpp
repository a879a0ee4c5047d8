// Drawing the table: the header outside the scroll area, rows laid out from the row template,
// cards side by side, and the "Load more records" row.
#include "elements/ActionTable.h"
#include "elements/ActionTableEdit.h"

#include "engine/ErrorLog.h"
#include "engine/PelmoraClassesGlobals.h"
#include "engine/PelmoraControls.h"
#include "engine/PelmoraUtilsImages.h"
#include "engine/ScreenScaling.h"

#include <QCheckBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace {

// Rounds the scaled design value to the nearest whole pixel, halves away from zero, so a value
// that scales to 37.5 becomes 38 and one that scales to 37.4 becomes 37.
int Scaled(float v, bool horizontal)
{
    return int(std::lround(horizontal ? ratioX(v) : ratioY(v)));
}

// A picture of the program's resources filling its cell.
QLabel* NewPictureCell(const QString& picture, int width, int height, QWidget* parent)
{
    // The picture path is built as ":/images/" plus the name plus ".png"; the label stretches the
    // pixmap over a cell of the given size placed at the row's top-left corner.
    auto* l = new QLabel(parent);
    l->setScaledContents(true);
    l->setPixmap(QPixmap(":/images/" + picture + ".png"));
    l->setGeometry(0, 0, width, height);
    // Mouse events pass through to the row underneath, so TGridRow's press and release handlers
    // decide which cell was clicked.
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    return l;
}

// The family rule of table texts: the column's own font, else the app font; bold only
// when neither names a family.
void ApplyFamily(QFont& font, const QString& own, bool bold)
{
    const QString family = ElementFontFamily(own);
    // With no family, bold is set to the flag either way, so a false flag clears a bold the font
    // already carried.
    if (!family.isEmpty()) font.setFamily(family);
    else font.setBold(bold);
}

// A cell's own background: none for a transparent column.
QColor OwnBackground(const TTableColumn& c)
{
    // An invalid QColor means "no fill": TGridCell::Paint only fills a valid colour, and SetColor
    // stores it like any other value.
    return c.Transparent ? QColor() : c.Color;
}

// The selected look: the selected colour, and the indicator's picture.
void DrawSelected(TGridRow* row, bool selected)
{
    // Selected drives TGridRow::Background, which then returns the table's selected colour instead
    // of the row's own.
    row->Selected = selected;
    // SelectCell is set by AddRow from NewPictureCell, which returns a QLabel, so the cast matches
    // that widget; rows without an indicator leave it null and skip this.
    if (auto* indicator = static_cast<QLabel*>(row->SelectCell)) {
        if (selected) indicator->setPixmap(QPixmap(QStringLiteral(":/images/Selected.png")));
        else indicator->clear();
    }
    // The whole row is repainted because its background colour changes everywhere, not just under
    // one cell.
    row->update();
}

}  // namespace

// ---- Cells ----------------------------------------------------------------------------------

TGridCell::TGridCell(TActionTable* tbl, int col, TGridRow* row) : Tbl(tbl), Col(col), Row(row) {}

// Col indexes FColumns with no range check, so a caller must hold a Col inside the column list;
// Paint and PlaceCaption check the range themselves before calling.
const TTableColumn& TGridCell::Column() const
{
    return *Tbl->FColumns[size_t(Col)];
}

// Worked example: a cell at x 40 and 60 wide in a row 300 wide and 24 tall marks the part (40, 0,
// 260, 24), shifted by the row's position onto the grid; a hidden row or one without a parent
// marks itself instead.
void TGridCell::Repaint(const QRect& r) const
{
    // From the cell to the row's end, over the row's height: when cells move, every cell right
    // of the first marks the same part again, which costs nothing. Marked on the grid rather
    // than on the row: before painting, Qt looks through the siblings of every widget marked,
    // and a row has thousands.
    const QRect part(r.left(), 0, std::max(Row->width(), r.right() + 1) - r.left(), Row->height());
    if (QWidget* grid = Row->parentWidget(); grid && Row->isVisible())
        grid->update(part.translated(Row->pos()));
    else
        Row->update(part);
}

// A cell is not a widget: it keeps its own rectangle and the row paints it. Moving (0,0,50,20) to
// (50,0,50,20) repaints the union from x 0 to 100, then Placed lets a subclass move the real
// widget it owns.
void TGridCell::setGeometry(const QRect& r)
{
    if (r == FRect) return;
    // What the row paints of the cell is drawn again at both places.
    Repaint(FRect.united(r));
    FRect = r;
    Placed();
}

// Only a flag changes; TGridRow::paintEvent and CellAt skip hidden cells, and subclasses that own
// widgets also show or hide those.
void TGridCell::setVisible(bool shown)
{
    if (FHidden == !shown) return;
    FHidden = !shown;
    Repaint(FRect);
}

// Column coordinates are in design units; each one is scaled on its own axis, so a rescale only
// needs every cell's IResize to run again.
void TGridCell::IResize()
{
    const TTableColumn& c = Column();
    setGeometry(Scaled(c.X, true), Scaled(c.Y, false), Scaled(float(c.Width), true), Scaled(float(c.Height), false));
}

// The same colour causes no repaint; FillRow calls this on every refill of colour-column cells.
void TGridCell::SetColor(const QColor& c)
{
    if (c == FBackground) return;
    FBackground = c;
    Repaint(FRect);
}

void TGridCell::Paint(QPainter& p) const
{
    if (FBackground.isValid()) p.fillRect(FRect, FBackground);
}

// Starts from the row's font and text colour; ApplyStyle then replaces them with the column's
// style.
TGridCellLabel::TGridCellLabel(TActionTable* tbl, int col, TGridRow* row)
    : TGridCell(tbl, col, row), FFont(row->font()), FTextColor(row->palette().color(QPalette::WindowText))
{
}

TGridCellLabel::~TGridCellLabel() = default;

// Dropping the cached layout makes the next paint lay out the text again with the current text and
// font; every change of text, font or style goes through here.
void TGridCellLabel::Changed()
{
    FLayout.reset();
    Repaint(geometry());
}

// The horizontal alignment comes from the column, and the vertical one is top or centre depending
// on AlignToTop.
void TGridCellLabel::ApplyStyle(const TTableColumn& c)
{
    FTextSize = float(c.TextSize);
    ApplyFamily(FFont, c.FontName, c.Bold);
    SetElementFontSize(FFont, ratioFont(FTextSize));
    FTextColor = c.TextQColor();
    FAlignment = c.Alignment | (c.AlignToTop ? Qt::AlignTop : Qt::AlignVCenter);
    Changed();
}

// The font size follows the new scale ratio as well as the geometry; the cached layout is dropped
// because its metrics depend on that font.
void TGridCellLabel::IResize()
{
    TGridCell::IResize();
    SetElementFontSize(FFont, ratioFont(FTextSize));
    Changed();
}

// The same text leaves the cached layout and the painted pixels alone, which keeps refills of
// unchanged rows cheap.
void TGridCellLabel::UpdateValue(const QString& text)
{
    if (text == FText) return;
    FText = text;
    Changed();
}

// MakeBold only ever turns bold on; FillRow calls it on each fill of a bold column, and the early
// return keeps the cached layout in that case.
void TGridCellLabel::MakeBold()
{
    if (FFont.bold()) return;
    FFont.setBold(true);
    Changed();
}

// The background is painted first, then the text over it; an empty text paints only the
// background.
void TGridCellLabel::Paint(QPainter& p) const
{
    TGridCell::Paint(p);
    if (FText.isEmpty()) return;
    // As a plain-text label fills the cell less its padding.
    const int pad = Col >= 0 && Col < int(Tbl->FColumns.size()) ? Column().Padding : 0;
    // Padding narrows the box on both sides only: a cell 100 wide with padding 4 gives a box 92
    // wide; when the padding takes the whole width, nothing is drawn.
    const QRect box = geometry().adjusted(pad, 0, -pad, 0);
    if (box.isEmpty()) return;
    p.setFont(FFont);
    p.setPen(FTextColor);
    // The kept single-line layout is the quick path; when it declines, the style's drawItemText
    // lays the text out on every paint.
    if (PaintKeptLayout(p, box)) return;
    const Qt::LayoutDirection direction = FText.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
    // visualAlignment swaps left and right for right-to-left text, and the force flag fixes the
    // direction to the one the text itself has.
    const int flags = int(QStyle::visualAlignment(direction, FAlignment)) |
                      (direction == Qt::LeftToRight ? Qt::TextForceLeftToRight : Qt::TextForceRightToLeft);
    // Text wider or taller than the box is clipped to it.
    Row->style()->drawItemText(&p, box, flags, Row->palette(), Row->isEnabled(), FText, QPalette::NoRole);
}

// The layout is built at most once per change, kept in FLayout until Changed drops it, and reused
// on every later paint; false sends Paint to the slower general drawing.
bool TGridCellLabel::PaintKeptLayout(QPainter& p, const QRect& box) const
{
    if (!FLayout) {
        // These cases are left to drawItemText: a disabled row, which needs the disabled look,
        // text with line breaks, that character, and right-to-left text.
        if (!Row->isEnabled() || FText.contains(u'\n') || FText.contains(QChar(0x9c)) || FText.isRightToLeft())
            return false;
        // The line QPainter::drawText would lay out: carriage returns and tabs as spaces, no wrap.
        QString line = FText;
        // Each carriage return and tab becomes one space, so the single line keeps the same
        // character count.
        line.replace(u'\r', u' ').replace(u'\t', u' ');
        FLayout = std::make_unique<QTextLayout>(line, FFont, Row);
        QTextOption option;
        option.setTextDirection(Qt::LeftToRight);
        FLayout->setTextOption(option);
        FLayout->setCacheEnabled(true);
        // One line laid out at the origin; the painting offsets it into the box, so the cached
        // layout does not depend on where the cell is.
        FLayout->beginLayout();
        QTextLine first = FLayout->createLine();
        if (first.isValid()) {
            first.setLineWidth(0x01000000);
            first.setPosition(QPointF(0, 0));
        }
        FLayout->endLayout();
    } else if (!Row->isEnabled()) {
        return false;
    }
    // Anything other than exactly one line falls back to the general path.
    if (FLayout->lineCount() != 1) return false;
    const QTextLine line = FLayout->lineAt(0);
    const qreal height = line.ascent() + line.descent();
    const qreal width = line.naturalTextWidth();
    const qreal advance = line.horizontalAdvance();
    qreal top = 0;
    // Vertical placement: with a box 24 tall and a text 16 tall, centring puts the top at 4 and
    // bottom alignment at 8; top alignment keeps 0.
    if (FAlignment & Qt::AlignBottom) top = box.height() - height;
    else if (FAlignment & Qt::AlignVCenter) top = (box.height() - height) / 2;
    qreal left = 0, boundsLeft = 0;
    // The start point comes from the advance, and the bounds tested for clipping come from the
    // natural width: a box 100 wide with an advance of 60 starts right-aligned text at 40.
    if (FAlignment & Qt::AlignRight) {
        left = box.width() - advance;
        boundsLeft = box.width() - width;
    } else if (FAlignment & Qt::AlignHCenter) {
        left = (box.width() - advance) / 2;
        boundsLeft = (box.width() - width) / 2;
    }
    // A clip is set only when the text's bounds leave the box, so a text that fits avoids the
    // painter save and restore.
    const bool clip = !QRectF(box).contains(QRectF(box.x() + boundsLeft, box.y() + top, width, height));
    if (clip) {
        p.save();
        p.setClipRect(box, Qt::IntersectClip);
    }
    line.draw(&p, QPointF(box.x() + left, box.y() + top));
    if (clip) p.restore();
    return true;
}

namespace {
// A caption that does not fit its cell ends in an ellipsis; it never runs under the sort arrow
// or past the cell. Its text stays whole.
class TCaptionLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    // Only the painted text is elided: with a caption wider than the contents rect it is cut and
    // ends in an ellipsis, while text() still returns the whole caption.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QRect area = contentsRect();
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
        style()->drawItemText(&painter, area, int(alignment()), palette(), isEnabled(), shown, foregroundRole());
    }
};
}  // namespace

// The caption child is transparent to the mouse, so clicks and drags reach this widget's own
// handlers.
THeaderLabel::THeaderLabel(TActionTable* tbl, int col, QWidget* parent)
    : QWidget(parent), Tbl(tbl), Col(col), FLbl(new TCaptionLabel(this))
{
    FLbl->setWordWrap(false);
    FLbl->setAttribute(Qt::WA_TransparentForMouseEvents);
}

// The colour is painted in paintEvent; an invalid colour leaves the widget unfilled.
void THeaderLabel::SetColor(const QColor& c)
{
    FBackground = c;
    update();
}

void THeaderLabel::paintEvent(QPaintEvent*)
{
    if (FBackground.isValid()) QPainter(this).fillRect(rect(), FBackground);
}

// A click counts only when the left button is released inside the label, so a press dragged off it
// does nothing; HeaderClicked runs inside GuardedLog.
void THeaderLabel::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Tbl->GuardedLog([this] { Tbl->HeaderClicked(Col); });
}

void THeaderLabel::resizeEvent(QResizeEvent*)
{
    PlaceCaption();
}

// The caption is inset by the column padding; when the sort arrow sits on this column, the right
// inset grows to at least SortArrowRoom. With padding 4 and a SortArrowRoom of 20, a label 120
// wide gives the caption x from 4 to 100.
void THeaderLabel::PlaceCaption()
{
    const int pad = Col >= 0 && Col < int(Tbl->FColumns.size()) ? Tbl->FColumns[size_t(Col)]->Padding : 0;
    const bool arrow = Tbl->FSortImg && !Tbl->FSortImg->isHidden() && Tbl->FSortImg->Col == Col;
    FLbl->setGeometry(rect().adjusted(pad, 0, -(arrow ? std::max(pad, TActionTable::SortArrowRoom) : pad), 0));
}

// The label is a real widget parented to the header row, while the cell itself only holds the
// rectangle.
THeaderCell::THeaderCell(TActionTable* tbl, int col, TGridRow* row)
    : TGridCell(tbl, col, row), Label(new THeaderLabel(tbl, col, row))
{
}

// The caption font is resized to the scaled text size stored on the label by BuildHeader.
void THeaderCell::IResize()
{
    TGridCell::IResize();
    QFont font = Label->FLbl->font();
    SetElementFontSize(font, ratioFont(Label->FTextSize));
    Label->FLbl->setFont(font);
}

TGridCellImage::TGridCellImage(TActionTable* tbl, int col, TGridRow* row)
    : TGridCell(tbl, col, row), FImage(new TPelmoraImage(row))
{
    // Clicks on the picture go to the row, which finds the cell with CellAt.
    FImage->setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Visibility is taken from the image widget, which setVisible keeps in step with the cell flag.
bool TGridCellImage::isHidden() const
{
    return FImage->isHidden();
}

void TGridCellImage::setVisible(bool shown)
{
    TGridCell::setVisible(shown);
    FImage->setVisible(shown);
}

// The source is kept as given, and LoadImageSource loads it into the widget.
void TGridCellImage::UpdateValue(const QString& source)
{
    FSource = source;
    LoadImageSource(source, FImage);
}

// The image widget follows each change of the cell rectangle.
void TGridCellImage::Placed()
{
    FImage->setGeometry(geometry());
}

TGridCellInput::TGridCellInput(TActionTable* tbl, int col, TGridRow* row)
    : TGridCell(tbl, col, row), FEdit(new TGridEditor(this))
{
    // Without a frame the editor blends into the row; its colour comes from the palette that
    // NewCell sets.
    FEdit->setFrame(false);
}

bool TGridCellInput::isHidden() const
{
    return FEdit->isHidden();
}

void TGridCellInput::setVisible(bool shown)
{
    TGridCell::setVisible(shown);
    FEdit->setVisible(shown);
    if (FButton) FButton->setVisible(shown);
}

// With a "..." button the cell is narrowed by its own height: a 120 by 24 cell keeps 96 for the
// editor, and Placed puts the 24-pixel square button at x()+width().
void TGridCellInput::IResize()
{
    TGridCell::IResize();
    QFont font = FEdit->font();
    SetElementFontSize(font, ratioFont(FTextSize));
    FEdit->setFont(font);
    // The square "..." button takes the cell's last part.
    if (FButton) resize(std::max(0, width() - height()), height());
}

void TGridCellInput::Placed()
{
    // The editor is inset by the padding on both sides, as labels are when they paint.
    const int pad = Column().Padding;
    FEdit->setGeometry(geometry().adjusted(pad, 0, -pad, 0));
    if (FButton) FButton->setGeometry(x() + width(), y(), height(), height());
}

// FOldValue follows the shown value, so TGridEditor::UpdateRecord sees no change until the user
// edits; a focused editor selects all so typing replaces the new value.
void TGridCellInput::UpdateValue(const QString& text)
{
    FEdit->setText(text);
    FOldValue = text;
    if (FEdit->hasFocus()) FEdit->selectAll();
}

void TGridCellInput::SetFocusCell()
{
    FEdit->setFocus();
}

QString TGridCellInput::Text() const
{
    return FEdit->text();
}

// QCheckBox::clicked comes only from user interaction, not from setChecked, so refills in
// UpdateValue never reach CheckClicked.
TGridCellCheck::TGridCellCheck(TActionTable* tbl, int col, TGridRow* row)
    : TGridCell(tbl, col, row), FCheck(new QCheckBox(row))
{
    QObject::connect(FCheck, &QCheckBox::clicked, FCheck, [this] { Tbl->CheckClicked(this); });
}

bool TGridCellCheck::isHidden() const
{
    return FCheck->isHidden();
}

void TGridCellCheck::setVisible(bool shown)
{
    TGridCell::setVisible(shown);
    FCheck->setVisible(shown);
}

void TGridCellCheck::Placed()
{
    FCheck->setGeometry(geometry());
}

// Only "1" checks the box; any other text, the empty one too, unchecks it.
void TGridCellCheck::UpdateValue(const QString& text)
{
    FCheck->setChecked(text == QLatin1String("1"));
}

QString TGridCellCheck::Text() const
{
    // The inverse of UpdateValue: WriteCellValue stores "1" or "0" in the record.
    return FCheck->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
}

// ---- Rows -----------------------------------------------------------------------------------

TGridRow::TGridRow(TActionTable* tbl, QWidget* parent) : QWidget(parent), Tbl(tbl) {}

// The cells and their widgets are deleted explicitly here before the cell objects, rather than
// left to QWidget's own cleanup of children.
TGridRow::~TGridRow()
{
    // The cells' widgets go first, so that none of them outlives its cell.
    qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
    qDeleteAll(Cells);
}

QColor TGridRow::Background() const
{
    // The selected colour overrides the row's own colour; Color is kept, so unselecting restores
    // it without a refill.
    return Selected ? Tbl->FSelectedColor : Color;
}

TGridCell* TGridRow::CellAt(const QPoint& p) const
{
    // Cells are searched from last to first, so where cells overlap the later one, painted on top,
    // takes the point.
    for (auto it = Cells.crbegin(); it != Cells.crend(); ++it) {
        TGridCell* cell = *it;
        if (cell->isHidden() || !cell->geometry().contains(p)) continue;
        // A card's cells leave clicks to the card, button cells excepted.
        if (Tbl->FHorizontal && !cell->Column().IsButton) return nullptr;
        return cell;
    }
    return nullptr;
}

void TGridRow::paintEvent(QPaintEvent* event)
{
    // Fills the row background, then paints only cells inside the dirty rectangle, in list order,
    // so later cells cover earlier ones.
    QPainter p(this);
    const QColor c = Background();
    if (c.isValid()) p.fillRect(rect(), c);
    const QRect dirty = event->rect();
    for (const TGridCell* cell : Cells)
        if (!cell->isHidden() && cell->geometry().intersects(dirty)) cell->Paint(p);
}

void TGridRow::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        FPressed = true;
        // The pressed cell is kept by index, -1 when the press misses every cell.
        FPressedCell = int(Cells.indexOf(CellAt(event->position().toPoint())));
    }
    QWidget::mousePressEvent(event);
}

void TGridRow::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return;
    // A press on a cell is that cell's click when it is let go over the same cell.
    const int pressed = FPressed ? FPressedCell : -1;
    FPressed = false;
    FPressedCell = -1;
    // A press that hit no cell is a click on the row; one that hit a cell and ends over a
    // different place does nothing.
    if (pressed < 0) {
        Tbl->RowClicked(this);
        return;
    }
    TGridCell* cell = Cells.value(pressed);
    if (cell && CellAt(event->position().toPoint()) == cell) Tbl->CellClicked(cell);
}

void TGridRow::contextMenuEvent(QContextMenuEvent* event)
{
    // Of cells that overlap, the later one is on top.
    const TGridCellLabel* label = nullptr;
    // The topmost visible cell under the pointer decides; only label cells offer the Copy menu,
    // others get the default handling.
    for (auto it = Cells.crbegin(); it != Cells.crend(); ++it) {
        if ((*it)->isHidden() || !(*it)->geometry().contains(event->pos())) continue;
        label = dynamic_cast<const TGridCellLabel*>(*it);
        break;
    }
    if (!label) {
        QWidget::contextMenuEvent(event);
        return;
    }
    // The row may be filled again while the menu is open: the text is taken now.
    const QString text = label->TextToCopy();
    QMenu menu;
    const QAction* copy = menu.addAction(QStringLiteral("Copy"));
    // QMenu::exec blocks until the menu closes; choosing anything else or nothing copies nothing.
    if (menu.exec(event->globalPos()) != copy) return;
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
}

TMoreRecordsLabel::TMoreRecordsLabel(TActionTable* tbl, QWidget* parent)
    : QWidget(parent), FLbl(new QLabel(QStringLiteral("Load more records"), this)), FTbl(tbl)
{
    FLbl->setAlignment(Qt::AlignCenter);
    FLbl->setAttribute(Qt::WA_TransparentForMouseEvents);
    QPalette pal = palette();
    // The label takes the header colour as its background through the filled palette.
    pal.setColor(QPalette::Window, tbl->FHeaderColor);
    setPalette(pal);
    setAutoFillBackground(true);
}

void TMoreRecordsLabel::mouseReleaseEvent(QMouseEvent* event)
{
    // Any left release loads the next batch; LoadMoreRows runs inside GuardedLog.
    if (event->button() == Qt::LeftButton) FTbl->GuardedLog([this] { FTbl->LoadMoreRows(); });
}

void TMoreRecordsLabel::resizeEvent(QResizeEvent*)
{
    FLbl->setGeometry(rect());
}

// ---- Header ---------------------------------------------------------------------------------

int TActionTable::HeaderHeight() const
{
    // A header height below 1 means "as tall as a row": with FHeaderHeight 0 the header gets
    // FRowHeight, otherwise its own scaled height.
    return FHeaderHeight >= 1 ? Scaled(float(FHeaderHeight), false) : FRowHeight;
}

void TActionTable::BuildHeader()
{
    // The pager footer is built once, on the first BuildHeader that needs it.
    if (FUsePager && !FFooter) BuildPager();
    if (!FHeaderVisible) {
        if (FHeader) FHeader->hide();
        LayoutChildren();
        return;
    }
    if (!FHeader) {
        FHeader = new THeaderRow(this, this);
        FHeader->Color = FHeaderColor;
        FHeader->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    }
    // The header is rebuilt from scratch each time: its cells, then every direct child widget,
    // labels and spacers included, are deleted.
    qDeleteAll(FHeader->Cells);
    FHeader->Cells.clear();
    qDeleteAll(FHeader->findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
    // Spacers stand where rows hold the selection indicator and the delete cell.
    if (FEnableSelect && FIndicator) {
        auto* spacer = new QWidget(FHeader);
        spacer->setGeometry(0, 0, 15, FRowHeight);
    }
    if (FEnableDelete) {
        auto* spacer = new QWidget(FHeader);
        spacer->setGeometry(0, 0, 30, FRowHeight);
    }
    // The header height in design units, the row height when none is set, used by locked cells.
    const int designHeader = FHeaderHeight >= 1 ? FHeaderHeight : FOrigRowHeight;
    for (auto& cp : FColumns) {
        TTableColumn& c = *cp;
        // A hidden column keeps its cell, hidden, so that every row's cells stay at the same
        // indexes while columns are hidden and shown.
        if (c.Width <= 0) {
            c.HeaderLabel = nullptr;
            continue;
        }
        auto* cell = new THeaderCell(this, c.ColIndex, FHeader);
        if (c.IsHidden) cell->setVisible(false);
        THeaderLabel* l = cell->Label;
        l->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(l, &QWidget::customContextMenuRequested, this,
                [this, l](const QPoint& p) { FPopupMenu->popup(l->mapToGlobal(p)); });
        // Dragging is allowed only with locked cells and a caption that is not blank.
        l->FAllowDrag = FLockedCells && !c.Text.trimmed().isEmpty();
        c.HeaderLabel = l;
        // Header cells get the same index AddRow gives row cells, since both skip only columns of
        // zero width.
        c.CellIndex = int(FHeader->Cells.size());
        FHeader->Cells << cell;
        // A column with a height below 2 gets a blank caption; FillRow also leaves such cells
        // unfilled.
        l->FLbl->setText(c.Height < 2 ? QString() : c.Text);
        QFont font = l->FLbl->font();
        ApplyFamily(font, FHeaderFontName, false);
        // A header text size below 1 uses each column's size; a set one also applies the header's
        // own bold and text colour.
        if (FHeaderTextSize < 1) {
            l->FTextSize = float(c.TextSize);
        } else {
            l->FTextSize = float(FHeaderTextSize);
            font.setBold(FHeaderTextBold);
            QPalette pal = l->FLbl->palette();
            pal.setColor(QPalette::WindowText, FHeaderTextColor);
            l->FLbl->setPalette(pal);
        }
        SetElementFontSize(font, ratioFont(l->FTextSize));
        l->FLbl->setFont(font);
        l->SetColor(FHeaderColor);
        l->FLbl->setAlignment((c.AlignHeader ? c.Alignment : Qt::AlignHCenter) | Qt::AlignVCenter);
        int height;
        // Locked cells put every header cell at Y 0 with the header height and write both back
        // into the column; otherwise, a column as tall as a row takes the header height: with rows
        // 30 and header 40 it becomes 40, while a 60-tall column stays 60.
        if (FLockedCells) {
            c.Y = 0;
            c.Height = designHeader;
            height = Scaled(float(designHeader), false);
        } else if (FHeaderHeight < 1) {
            height = Scaled(float(c.Height), false);
        } else {
            height = Scaled(float(c.Height == FOrigRowHeight ? FHeaderHeight : c.Height), false);
        }
        cell->setGeometry(Scaled(c.X, true), FLockedCells ? 0 : Scaled(c.Y, false), Scaled(float(c.Width), true),
                          height);
        MakeArrangeable(l);
    }
    // Locked cells then flow left to right in sorted column order, replacing the x just set.
    if (FLockedCells) PositionCells(FHeader);
    FHeader->show();
    LayoutChildren();
    // Placed after layout because the arrow's position depends on the header cells' final
    // geometry.
    PlaceSortArrow();
}

void TActionTable::FollowHorizontalScroll(int offset)
{
    if (!FHeader) return;
    // In the order the row cells flow, so that each caption stays over its column.
    int x = -offset;
    // Worked example: scrolled by 50, with columns 80 and 100 wide, the captions move to x -50 and
    // 30.
    for (const TTableColumn* c : ColumnsToSorted()) {
        if (!c->HasCell() || c->CellIndex < 0 || c->CellIndex >= FHeader->Cells.size()) continue;
        TGridCell* cell = FHeader->Cells[c->CellIndex];
        cell->move(x, cell->y());
        x += cell->width();
    }
    PlaceSortArrow();
}

void TActionTable::LayoutChildren()
{
    // Nothing is laid out before the scroll box exists.
    if (!FScrollBox) return;
    int top = 0;
    if (FHeader && FHeaderVisible) {
        top = HeaderHeight();
        FHeader->setGeometry(0, 0, width(), top);
    }
    const int bottom = FFooter ? FRowHeight : 0;
    if (FFooter) FFooter->setGeometry(0, height() - bottom, width(), bottom);
    // The scroll box takes the height between header and footer: a table 400 tall with a 30 header
    // and a 24 footer gives 346, never below 0.
    FScrollBox->setGeometry(0, top, width(), std::max(0, height() - top - bottom));
    ApplyVisibleCells();
}

void TActionTable::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    LayoutChildren();
}

void TActionTable::Rescale()
{
    // Order matters: the row height is recomputed first, pending cells are applied, then every
    // cell is rescaled before widths, stacking and the grid height follow.
    FRowHeight = Scaled(float(FOrigRowHeight), false);
    ApplyPendingCells();
    if (FHeader) {
        for (TGridCell* cell : FHeader->Cells) cell->IResize();
    }
    for (TGridRow* row : FRows) {
        row->resize(row->width(), FRowHeight);
        for (TGridCell* cell : row->Cells) cell->IResize();
    }
    UpdateGridWidth();
    StackRows();
    // The rows' new heights: the end of the list stays within the scroll range.
    FitGridHeight();
    LayoutChildren();
    PlaceSortArrow();
}

// ---- Rows -----------------------------------------------------------------------------------

TGridCell* TActionTable::NewCell(TTableColumn& c, TGridRow* row, bool card)
{
    // Cards never get editors; in a row an editable column becomes a check cell or an input cell,
    // otherwise an image or a text label.
    TGridCell* cell;
    if (!card && c.EditInTable && c.EditType == cetCheck) {
        cell = new TGridCellCheck(this, c.ColIndex, row);
    } else if (!card && c.EditInTable) {
        auto* input = new TGridCellInput(this, c.ColIndex, row);
        input->FTextSize = float(c.TextSize);
        QFont font = input->FEdit->font();
        ApplyFamily(font, c.FontName, c.Bold);
        SetElementFontSize(font, ratioFont(input->FTextSize));
        input->FEdit->setFont(font);
        // A transparent column leaves FColor invalid and the editor's base transparent.
        input->FColor = c.Transparent ? QColor() : c.Color;
        QPalette pal = input->FEdit->palette();
        pal.setColor(QPalette::Base, input->FColor.isValid() ? input->FColor : QColor(Qt::transparent));
        pal.setColor(QPalette::Text, c.TextQColor());
        input->FEdit->setPalette(pal);
        input->FEdit->setAlignment(c.Alignment | (c.AlignToTop ? Qt::AlignTop : Qt::AlignVCenter));
        // A drop-down column is read-only, so its value comes only from the drop-down screen.
        input->FEdit->setReadOnly(c.EditType == cetDropDown);
        // Any column with a drop-down screen gets the "..." button, even when its type is not
        // drop-down.
        if (c.EditType == cetDropDown || !c.DropDownScreen.isEmpty()) {
            auto* button = new TInsideButton(row, ibtDropDown);
            connect(button, &TInsideButton::clicked, this, [this, input] { DropDownButtonClicked(input); });
            input->FButton = button;
        }
        cell = input;
    } else if (c.IsImage) {
        auto* image = new TGridCellImage(this, c.ColIndex, row);
        image->FImage->setScaledContents(!c.KeepAspect);
        image->FImage->setAlignment(Qt::AlignCenter);
        cell = image;
    } else {
        auto* label = new TGridCellLabel(this, c.ColIndex, row);
        label->ApplyStyle(c);
        cell = label;
    }
    // An input cell's editor carries the colour itself.
    if (card || !c.EditInTable || c.EditType == cetCheck) cell->SetColor(OwnBackground(c));
    if (FLockedCells) {
        // The flowing layout puts every cell on the row's one line.
        c.Y = 0;
        // These writes change the column itself, so later cells and the header see Y 0 and the row
        // height too.
        c.Height = FOrigRowHeight;
    }
    // IResize places the cell from the column's scaled design rectangle.
    cell->IResize();
    return cell;
}

TGridRow* TActionTable::AddRow()
{
    // RowNumber is the row's index in FRows at creation; HideRowsFrom and RemoveShownRecord keep
    // rows for reuse instead of deleting them.
    auto* row = new TGridRow(this, FGrid);
    row->resize(FGrid->width(), FRowHeight);
    row->RowNumber = int(FRows.size());
    if (FEnableSelect && FIndicator) row->SelectCell = NewPictureCell(QString(), 15, FRowHeight, row);
    if (FEnableDelete) new TDeleteCell(this, row, 30, FRowHeight);
    for (const auto& c : FColumns) {
        // Hidden columns too (see BuildHeader).
        if (c->Width <= 0) continue;
        // CellIndex is rewritten for every row with the same value, since every row builds cells
        // for the same columns in the same order.
        c->CellIndex = int(row->Cells.size());
        TGridCell* cell = NewCell(*c, row, false);
        if (c->IsHidden) cell->setVisible(false);
        row->Cells << cell;
    }
    if (FLockedCells) PositionCells(row);
    FRows << row;
    return row;
}

QString TActionTable::CellText(const TTableColumn& c, const TMemoryRecord& r, int col, bool card) const
{
    // Fixed text wins; images and cards take the raw field, others the display value with line
    // breaks removed. With prefix "$" and value "5", the cell shows "$5".
    if (!c.Fixed.isEmpty()) return c.Fixed;
    if (c.IsImage || card) return c.Prefix + r.Fields.value(col) + c.Postfix;
    QString text = c.Prefix + TMemoryDataset::DisplayValue(&r, col) + c.Postfix;
    text.remove(u'\r');
    text.remove(u'\n');
    return text;
}

QColor TActionTable::RowColor(int index, const TMemoryRecord& r) const
{
    // A colour from the colour column wins; otherwise even indexes get FRow2Color and odd ones
    // FRow1Color.
    const QColor fromColumn = FColorColumn.isEmpty() ? QColor() : ColorFromColumn(FColorColumn, r);
    if (fromColumn.isValid()) return fromColumn;
    return index % 2 ? FRow1Color : FRow2Color;
}

void TActionTable::FillRow(int index, int recordPos)
{
    // Reuses an existing row widget for the record at recordPos and copies into it the record's
    // id, its position and the row's number.
    TGridRow* row = FRows[index];
    const TMemoryRecord& r = *FMemoryDataset.GetRecord(recordPos);
    row->RowId = r.RecId;
    row->RowNumber = index;
    row->RecordPos = recordPos;
    row->Empty = false;
    row->Color = RowColor(index, r);
    // The selected look follows the remembered record id, so a refill keeps the selection on the
    // same record even when it moved to another row.
    DrawSelected(row, FEnableSelect && r.RecId == FSelectedId);
    row->show();
    for (size_t i = 0; i < FColumns.size(); ++i) {
        const TTableColumn& c = *FColumns[i];
        // Hidden cells are filled too: shown again, they must show this record.
        if (c.CellIndex < 0 || c.CellIndex >= row->Cells.size()) continue;
        TGridCell* cell = row->Cells[c.CellIndex];
        if (c.EditInTable) {
            // The flag is set around the update so TGridEditor::Typed ignores any change it causes
            // and no drop-down screen opens during a refill.
            FIgnoreOnChange = true;
            cell->UpdateValue(TMemoryDataset::DisplayValue(&r, int(i)));
            FIgnoreOnChange = false;
        } else if (c.IsImage) {
            cell->UpdateValue(CellText(c, r, int(i), false));
        } else {
            // Columns under 2 units tall are not filled, matching their blank header captions.
            if (c.Height < 2) continue;
            cell->UpdateValue(CellText(c, r, int(i), false));
            if (c.Bold) cell->MakeBold();
            if (!c.ColorColumn.isEmpty()) {
                // A reused row must not keep the colour of the record it showed before.
                const QColor color = ColorFromColumn(c.ColorColumn, r);
                cell->SetColor(color.isValid() ? color : OwnBackground(c));
            }
        }
    }
}

void TActionTable::AddCard(int recordPos)
{
    const TMemoryRecord& r = *FMemoryDataset.GetRecord(recordPos);
    auto* card = new TGridRow(this, FGrid);
    card->RowId = r.RecId;
    card->RowNumber = int(FRows.size());
    card->RecordPos = recordPos;
    card->Empty = false;
    // A card is as wide as the rightmost column edge: columns at X 0 width 100 and X 110 width 50
    // give 160 design units.
    float width = 0;
    for (const auto& c : FColumns)
        if (c->Width > 0) width = std::max(width, c->X + float(c->Width));
    card->resize(Scaled(width, true), FGrid->height());
    // The alternating colour uses the record's position, not the card's place in the list.
    card->Color = RowColor(recordPos, r);
    for (size_t i = 0; i < FColumns.size(); ++i) {
        TTableColumn& c = *FColumns[i];
        if (c.Width <= 0) continue;
        // Only button cells take clicks from the card (TGridRow::CellAt).
        TGridCell* cell = NewCell(c, card, true);
        cell->UpdateValue(CellText(c, r, int(i), true));
        if (c.Bold) cell->MakeBold();
        card->Cells << cell;
    }
    FRows << card;
    card->show();
}

void TActionTable::ClearRows()
{
    // Deleting every row also drops the pending widths and order, which belonged to those rows.
    qDeleteAll(FRows);
    FRows.clear();
    FPendingWidths.clear();
    FPendingOrder.clear();
    FSelectedRow = -1;
}

void TActionTable::HideRowsFrom(int index)
{
    // Rows past the last filled one are hidden and marked Empty but kept for the next fill.
    for (int i = index; i < FRows.size(); ++i) {
        FRows[i]->hide();
        FRows[i]->Empty = true;
        DrawSelected(FRows[i], false);
    }
}

void TActionTable::StackRows()
{
    // Shown rows are packed with no gaps: left to right for cards, top to bottom otherwise; the
    // "Load more records" row follows the last one.
    int pos = 0;
    for (TGridRow* row : FRows) {
        if (row->isHidden()) continue;
        if (FHorizontal) {
            row->move(pos, 0);
            pos += row->width();
        } else {
            row->setGeometry(0, pos, FGrid->width(), row->height());
            pos += row->height();
        }
    }
    if (btnMoreRows) btnMoreRows->setGeometry(0, pos, FGrid->width(), FRowHeight);
    // Rows that moved into sight.
    ApplyVisibleCells();
}

void TActionTable::FitGridHeight()
{
    // The grid is as tall as its shown rows plus the "Load more records" row: ten rows of 24 and
    // that row of 24 give 264.
    int h = 0;
    for (TGridRow* row : FRows)
        if (!row->isHidden()) h += row->height();
    if (btnMoreRows) h += btnMoreRows->height();
    FGrid->resize(FGrid->width(), h);
}

void TActionTable::UpdateGridWidth()
{
    UpdateGridWidth(FRows);
}

void TActionTable::UpdateGridWidth(const QList<TGridRow*>& rows)
{
    int w = 0;
    // Cards sum their widths; locked cells sum the header cells or the columns' new widths; free
    // layout takes the rightmost column edge.
    if (FHorizontal) {
        for (TGridRow* row : FRows)
            if (!row->isHidden()) w += row->width();
    } else if (FLockedCells) {
        if (FHeader && FHeaderVisible) {
            for (TGridCell* cell : FHeader->Cells) w += cell->width();
        } else {
            for (const auto& c : FColumns)
                if (c->HasCell()) w += Scaled(float(c->NewWidth), true);
        }
    } else {
        float right = 0;
        for (const auto& c : FColumns) right = std::max(right, c->X + float(c->Width));
        w = Scaled(right, true);
    }
    // Rows fill the visible width even when the template is narrower.
    if (!FHorizontal && FScrollBox) w = std::max(w, FScrollBox->viewport()->width());
    FGrid->resize(w, FGrid->height());
    // Only the given rows are resized, and rows still waiting for their cells are left alone.
    for (TGridRow* row : rows)
        if (!FHorizontal && !row->CellsPending) row->resize(w, row->height());
}

void TActionTable::PositionCells(TGridRow* row)
{
    // Cells flow from x 0 in sorted column order; a cell of zero width still moves the next one on
    // by 1.
    int x = 0;
    for (TTableColumn* c : ColumnsToSorted()) {
        if (c->CellIndex < 0 || c->CellIndex >= row->Cells.size() || !c->HasCell()) continue;
        TGridCell* cell = row->Cells[c->CellIndex];
        cell->setGeometry(x, cell->y(), Scaled(float(c->NewWidth), true), cell->height());
        x += cell->width() > 0 ? cell->width() : 1;
    }
}

void TActionTable::RefreshRows()
{
    // The open edit is committed first, since the refill writes new values into the editors.
    CommitOpenEdit();
    FRecordIndex.clear();
    // The id-to-position index is rebuilt for the current dataset before any lookup by id.
    for (int i = 0; i < FMemoryDataset.GetRecordCount(); ++i) FRecordIndex.insert(FMemoryDataset.GetRecord(i)->RecId, i);
    if (FHorizontal) {
        // Cards are rebuilt from scratch, one per record that passes the filter.
        ClearRows();
        for (int i = 0; i < FMemoryDataset.GetRecordCount(); ++i)
            if (RecordPassesFilter(*FMemoryDataset.GetRecord(i))) AddCard(i);
        UpdateGridWidth();
        StackRows();
        FSelectedId = -1;
        SelectRow(FNoSelectionAtStart ? -1 : 0);
        FSelectedCol = 0;
        return;
    }
    if (FHeader && FHeaderVisible) {
        for (const auto& c : FColumns)
            if (c->UseActionValue && c->HeaderLabel && AppPanel)
                c->HeaderLabel->FLbl->setText(AppPanel->GetActionValue(c->ActionValue, false));
    }
    FPrevNumOfRows = FMemoryDataset.GetRecordCount();
    delete btnMoreRows;
    btnMoreRows = nullptr;

    // With the pager the rows of the page shown before; without it the first batch.
    FSelectedId = -1;
    // Filled rows come first; HideRowsFrom then hides every reused row past them.
    int filled;
    if (FUsePager) {
        filled = FillPage();
    } else {
        FPos = 0;
        filled = FillRowsFrom(0, FNumOfRowsToLoad);
    }
    HideRowsFrom(filled);

    SelectRow(FNoSelectionAtStart || filled == 0 ? -1 : 0);
    FSelectedCol = 0;
    // The "Load more records" row appears only without the pager, with browsing enabled, and while
    // records past FPos remain.
    if (!FUsePager && FPos < FMemoryDataset.GetRecordCount() && FEnableBrowse) {
        btnMoreRows = new TMoreRecordsLabel(this, FGrid);
        btnMoreRows->show();
    }
    UpdateGridWidth();
    StackRows();
    FitGridHeight();
    // A refill starts at the first row, the one selected: a list opened again after a load
    // shows its top, not the place scrolled to before.
    FScrollBox->verticalScrollBar()->setValue(0);
}

QColor TActionTable::ColorFromColumn(const QString& columnName, const TMemoryRecord& record) const
{
    // An unknown column or an empty value gives an invalid colour, so the caller falls back to its
    // own colour.
    const int col = ColumnIndexByName(columnName);
    if (col < 0) return QColor();
    const QString v = record.Fields.value(col);
    if (v.isEmpty()) return QColor();
    try {
        return TextToAlphaColor(v);
    } catch (const std::exception& e) {
        // A bad colour leaves the cell or row in its own colour; the rows still fill.
        LogError("Error in action " + FName, QString::fromUtf8(e.what()));
        return QColor();
    }
}

void TActionTable::ShowColumn(const QString& name, bool shown)
{
    const int col = ColumnIndexByName(name);
    if (col < 0) return;
    TTableColumn& c = *FColumns[size_t(col)];
    // The column keeps its cell index, so the cells are only shown or hidden.
    const int index = c.CellIndex;
    // Without a cell index only the flag changes; cells made later take it from IsHidden.
    if (index < 0) {
        c.IsHidden = !shown;
        return;
    }
    // Pending flows take hidden columns as they were when the change was made.
    ApplyPendingCells();
    c.IsHidden = !shown;
    if (c.HeaderLabel) c.HeaderLabel->setVisible(shown);
    for (TGridRow* row : FRows)
        if (index < row->Cells.size()) row->Cells[index]->setVisible(shown);
}

// ---- Selection ------------------------------------------------------------------------------

void TActionTable::SelectRow(int index)
{
    // An index past the rows or on an empty row means no selection: SelectRow(5) with three filled
    // rows gives -1.
    FSelectedRow = index >= 0 && index < FRows.size() && !FRows[index]->Empty ? index : -1;
    // Only the rows whose look changes are repainted.
    for (int i = 0; i < FRows.size(); ++i)
        if (FRows[i]->Selected && i != FSelectedRow) DrawSelected(FRows[i], false);
    if (FSelectedRow < 0) return;
    TGridRow* row = FRows[FSelectedRow];
    // The id follows the row whether or not selection is shown, but the look changes only with
    // FEnableSelect.
    FSelectedId = row->RowId;
    if (FEnableSelect && !row->Selected) DrawSelected(row, true);
}

void TActionTable::RowClicked(TGridRow* row)
{
    GuardedLog([&] {
        // Any open edit is committed through the service before the selection changes, since
        // committing selects the edited row.
        if (auto& finish = ElementServices().FinishTableEditing) finish();
        if (FEnableSelect) SelectRow(int(FRows.indexOf(row)));
    });
}

void TActionTable::CellClicked(TGridCell* cell)
{
    GuardedLog([&] {
        if (auto& finish = ElementServices().FinishTableEditing) finish();
        const TTableColumn& c = cell->Column();
        // Button cells wait until the run stops; selecting does not.
        if (c.IsButton && IsRunning()) return;
        TGridRow* row = cell->Row;
        if (row && (FEnableSelect || c.IsButton)) SelectRow(int(FRows.indexOf(row)));
        FSelectedCol = cell->Col;
        if (c.IsButton && !c.GoToAction.isEmpty()) JumpAndRun(c.GoToAction);
    });
}

bool TActionTable::GotoSelectedRecord()
{
    // The index is tried first and checked against the record at that position, since the dataset
    // can change between fills.
    const auto it = FRecordIndex.constFind(FSelectedId);
    int pos = it != FRecordIndex.constEnd() ? it.value() : -1;
    // The dataset may have changed since the last fill: look again and remember.
    if (pos < 0 || pos >= FMemoryDataset.GetRecordCount() || FMemoryDataset.GetRecord(pos)->RecId != FSelectedId) {
        pos = -1;
        // The fallback scans every record and remembers the position found; a record that is gone
        // gives false and moves nothing.
        for (int i = 0; i < FMemoryDataset.GetRecordCount(); ++i)
            if (FMemoryDataset.GetRecord(i)->RecId == FSelectedId) {
                pos = i;
                FRecordIndex.insert(FSelectedId, i);
                break;
            }
    }
    if (pos < 0) return false;
    FMemoryDataset.GotoRecord(pos);
    return true;
}
