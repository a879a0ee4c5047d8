/*
 * Draws the dialog's three 24 x 24 images and builds its small widgets. A click in the popup list
 * closes it and emits picked. The combo is a read-only edit with a "..." button; it shows that
 * list below itself and copies the picked text into the edit. A field row's combo always offers
 * "Skip" and "Constant value" before the column names, and its constant edit is enabled only while
 * the row maps to "Constant value". GetImportWhat reads the mapping back from the edit's text, and
 * a non-empty ActionName takes precedence over it.
 */
#include "tools/FImportControls.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

QPixmap ImportImage(TImportImage image)
{
    QPixmap pixmap(24, 24);
    // A transparent fill lets only the drawn shapes show on the 24 x 24 Img and ImgKey labels.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    switch (image) {
    case TImportImage::GreenOk: {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x2e, 0x9d, 0x3a));
        // The circle is inset by one pixel on each side, so its antialiased edge stays inside the
        // pixmap.
        p.drawEllipse(QRectF(1, 1, 22, 22));
        p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // A three-point white polyline forms the check mark; round caps and joins keep the 3-pixel
        // stroke smooth.
        p.drawPolyline(QPolygonF({QPointF(6.5, 12.5), QPointF(10.5, 16.5), QPointF(17.5, 8)}));
        break;
    }
    case TImportImage::RedNotOk:
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xd0, 0x21, 0x2b));
        p.drawEllipse(QRectF(1, 1, 22, 22));
        p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap));
        // Two diagonals crossing at the centre (12, 12) form the cross.
        p.drawLine(QPointF(8, 8), QPointF(16, 16));
        p.drawLine(QPointF(16, 8), QPointF(8, 16));
        break;
    case TImportImage::Key: {
        const QColor gold(0xc8, 0x96, 0x1e);
        p.setPen(QPen(gold, 3, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        // A ring spans x 2.5 to 11.5 around y 12; the shaft starts at its right edge, and two
        // teeth hang down at x 17 and 20.5.
        p.drawEllipse(QRectF(2.5, 7.5, 9, 9));
        p.drawLine(QPointF(11.5, 12), QPointF(21, 12));
        p.drawLine(QPointF(17, 12), QPointF(17, 16.5));
        p.drawLine(QPointF(20.5, 12), QPointF(20.5, 15.5));
        break;
    }
    }
    return pixmap;
}

// --- TDropDownList -----------------------------------------------------------------------

TDropDownList::TDropDownList(QWidget* parent) : QListWidget(parent)
{
    // As a popup the list is a top-level window, so it is positioned in global coordinates below.
    setWindowFlags(Qt::Popup);
    connect(this, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        hide();
        // The list is hidden before picked is emitted, so the receiver already sees it closed.
        emit picked(item->text());
    });
}

void TDropDownList::DropDown(QWidget* anchor, const QStringList& items)
{
    clear();
    addItems(items);
    // The row count is clamped to 1..8: 3 items give 3 rows, 20 items give 8 rows with scrolling,
    // and 0 items still give one row.
    const int rows = std::clamp(static_cast<int>(items.size()), 1, MaxShownItems);
    const int rowHeight = std::max(sizeHintForRow(0), fontMetrics().height() + 4);
    // The width is the anchor's width but at least 120, and the frame is counted above and below.
    resize(std::max(anchor->width(), 120), rows * rowHeight + 2 * frameWidth());
    // The popup's top left corner goes to the anchor's bottom left corner, mapped to screen
    // coordinates.
    move(anchor->mapToGlobal(QPoint(0, anchor->height())));
    show();
    setFocus();
}

// --- TMyCombo ------------------------------------------------------------------------------

TMyCombo::TMyCombo(QWidget* parent) : QWidget(parent)
{
    Edit = new QLineEdit(this);
    // The value can only change through a pick from the list or through SetText.
    Edit->setReadOnly(true);
    Button = new QToolButton(this);
    Button->setText(QStringLiteral("..."));
    List = new TDropDownList(this);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(Edit, 1);
    layout->addWidget(Button);
    connect(Button, &QToolButton::clicked, this, &TMyCombo::DropDown);
    // A pick is the only path that emits changed, because SetText writes the edit directly.
    connect(List, &TDropDownList::picked, this, [this](const QString& text) {
        Edit->setText(text);
        emit changed(text);
    });
}

QString TMyCombo::Text() const
{
    return Edit->text();
}

void TMyCombo::SetText(const QString& text)
{
    Edit->setText(text);
}

void TMyCombo::DropDown()
{
    // The list is refilled from Items on every drop-down, so a change to Items shows the next time
    // it opens.
    List->DropDown(this, Items);
}

// --- TMyImportField ------------------------------------------------------------------------

TMyImportField::TMyImportField(QWidget* parent) : QWidget(parent)
{
    Check = new QCheckBox(this);
    // Every row starts checked, and only a template entry with Visible "0" unchecks it.
    Check->setChecked(true);
    // The children sit at fixed x positions, left to right: check, match image, key image, label,
    // combo and constant edit, in a row 700 wide.
    Check->setGeometry(4, 4, 20, 20);
    Img = new QLabel(this);
    Img->setGeometry(28, 2, 24, 24);
    ImgKey = new QLabel(this);
    ImgKey->setGeometry(56, 2, 24, 24);
    ImgKey->setPixmap(ImportImage(TImportImage::Key));
    ImgKey->hide();
    Lbl = new TClickableImage(this);
    Lbl->setGeometry(84, 2, 220, 24);
    Combo = new TMyCombo(this);
    Combo->setGeometry(310, 2, 220, 24);
    // Edit and EditButton are the combo's own children under other names, not separate widgets.
    Edit = Combo->Edit;
    EditButton = Combo->Button;
    EditConst = new QLineEdit(this);
    EditConst->setGeometry(536, 2, 160, 24);
    EditConst->setEnabled(false);
    resize(700, RowHeight);
    SetCheckVisible(false);
    connect(Combo, &TMyCombo::changed, this, [this](const QString& text) {
        // This only runs on a pick; SetImportWhat sets the enabled state itself because SetText
        // emits nothing.
        EditConst->setEnabled(text == QLatin1String(ConstantText));
    });
}

void TMyImportField::SetItems(const QStringList& columns)
{
    Items = columns;
    // With the columns {"Id", "Name"} the list reads Skip, Constant value, Id, Name, while Items
    // keeps only Id and Name.
    Combo->Items = QStringList{QString::fromLatin1(SkipText), QString::fromLatin1(ConstantText)} + columns;
}

void TMyImportField::SetImportWhat(TImportWhat what, const QString& value)
{
    switch (what) {
    case iwSkip:
        Edit->setText(QString::fromLatin1(SkipText));
        break;
    case iwConst:
        Edit->setText(QString::fromLatin1(ConstantText));
        // Only this case writes EditConst; the other cases leave the old constant in the now
        // disabled edit.
        EditConst->setText(value);
        break;
    case iwField:
        Edit->setText(value);
        break;
    // iwAction leaves the edit text unchanged.
    case iwAction:
        break;
    }
    EditConst->setEnabled(what == iwConst);
}

TImportWhat TMyImportField::GetImportWhat() const
{
    // A row of a predefined rule counts as iwAction whatever its edit shows.
    if (!ActionName.isEmpty()) return iwAction;
    if (Edit->text() == QLatin1String(ConstantText)) return iwConst;
    if (Edit->text() == QLatin1String(SkipText)) return iwSkip;
    // Any other text, including an empty edit, counts as a column mapping.
    return iwField;
}

void TMyImportField::SetCheckVisible(bool visible)
{
    Check->setVisible(visible);
}
