/*
 * Implements the client's small widgets: a self-hiding note placed over a form, list rows with an
 * optional painted marker bar, a clickable picture, the glyph button inside an input, a signature
 * pad and a picture label that switches between a still pixmap and a QMovie. Each control paints
 * itself with QPainter. The note's label is a sibling on the form rather than a child, so the note
 * places it and frees it itself. The signature pad keeps its strokes as point lists and redraws
 * them both on screen and into an image for saving.
 */
#include "engine/PelmoraControls.h"

#include "engine/PelmoraUtilsImages.h"

#include <QHBoxLayout>
#include <QImage>
#include <QListWidget>
#include <QMouseEvent>
#include <QMovie>
#include <QPainter>
#include <QTouchEvent>
#include <QPainterPath>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace {
const QColor ToastGrey = QColor::fromRgba(0xFF808080);
const QColor InsideButtonSilver(0xC0, 0xC0, 0xC0);
constexpr qreal SignaturePenWidth = 3;
constexpr int ToastMargin = 40;
}  // namespace

// ---- TToast ----

TToast::TToast(QWidget* form) : QWidget(form), FLbl(new QLabel(form)), FTimer(new QTimer(this))
{
    // Only the rounded shape drawn in paintEvent shows, and clicks fall through to the form
    // underneath.
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
    FLbl->hide();
    // The handler stops the timer on its first tick, so each Init shows the note for one
    // HideAfterMs period.
    FTimer->setSingleShot(false);
    FTimer->setInterval(HideAfterMs);
    connect(FTimer, &QTimer::timeout, this, &TToast::ToastTimerHandler);
}

// The label's parent is the form, so Qt would not delete it with the note; the QPointer is already
// null once the timer handler has released it.
TToast::~TToast()
{
    // The label lives on the form; it goes with the note.
    if (FLbl) delete FLbl.data();
}

void TToast::Init(const QString& msg)
{
    QWidget* form = parentWidget();
    // After the first tick the label is gone, so a later Init on the same note does nothing.
    if (!form || !FLbl) return;

    FLbl->setText(msg);
    FLbl->setWordWrap(true);
    const QFontMetrics fm(FLbl->font());
    const int naturalWidth = fm.horizontalAdvance(msg);
    // A form narrower than the margins still gets one line per character run, never a
    // division by zero.
    const int lineWidth = std::max(1, form->width() - ToastMargin);
    // Example: text 900 px wide on a 400 px form gives lineWidth 360 and 900/360+1 = 3 lines; a
    // text exactly one line wide still gets two lines.
    const int lines = naturalWidth / lineWidth + 1;
    FLbl->resize(lineWidth, lines * fm.height());

    // The note is 10 px taller than its label, and the label sits 4 px below the note's top.
    resize(FLbl->width(), FLbl->height() + 10);
    const int clientHeight = form->height();
    // Centred across the form; with a form 500 px high the label's top lands at 500 - 100 - label
    // height, about one fifth above the bottom.
    move((form->width() - width()) / 2, clientHeight - clientHeight / 5 - FLbl->height());
    // The note and the label share the form as parent, so the note's own position is valid for the
    // label.
    FLbl->move(x(), y() + 4);

    show();
    // The label is raised after the note so its text sits above the grey shape.
    raise();
    FLbl->show();
    FLbl->raise();
    FTimer->start();
}

void TToast::ToastTimerHandler()
{
    FTimer->stop();
    if (FLbl) {
        FLbl->hide();
        FLbl->deleteLater();
        // Clearing the pointer keeps the destructor from deleting the label a second time.
        FLbl.clear();
    }
    hide();
}

void TToast::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(ToastGrey);
    p.setBrush(ToastGrey);
    // A radius of half the shorter side turns the ends into full half-circles.
    const qreal r = std::min(width(), height()) / 2.0;
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), r, r);
}

// ---- list items ----

TMyListBoxItem::TMyListBoxItem(QListWidget* listBox, const QString& text)
    : TMyListBoxItem(listBox, text, 6)
{
}

TMyListBoxItem::TMyListBoxItem(QListWidget* listBox, const QString& text, int margin)
    : QWidget(listBox), lbl(new QLabel(text, this)), ListBox(listBox), FItem(nullptr), FMargin(margin)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(margin, 0, margin, 0);
    QFont f = lbl->font();
    f.setPointSize(17);
    lbl->setFont(f);
    lbl->setWordWrap(false);
    lbl->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(lbl);
    if (listBox) {
        // Without a list no QListWidgetItem is made, and item() stays null.
        FItem = new QListWidgetItem(listBox);
        // The size hint is read after the 17-point label is laid out, so the row height fits it.
        FItem->setSizeHint(sizeHint());
        listBox->setItemWidget(FItem, this);
    }
}

void TMyListBoxItem::SetMarker(const QColor& color, int width, qreal radius)
{
    FMarkerColor = color;
    FMarkerWidth = width;
    FMarkerRadius = radius;
    const QMargins m = layout()->contentsMargins();
    // Example: margin 6 and marker width 4 give a left margin of 10, so the label starts to the
    // right of the bar.
    layout()->setContentsMargins(width + FMargin, m.top(), m.right(), m.bottom());
    update();
}

void TMyListBoxItem::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    // The default width of 0 means no marker is drawn.
    if (FMarkerWidth <= 0) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(FMarkerColor);
    p.setBrush(FMarkerColor);
    const QRect area = contentsRect();
    p.drawRoundedRect(QRectF(area.left(), area.top(), FMarkerWidth, area.height()).adjusted(0.5, 0.5, -0.5, -0.5),
                      FMarkerRadius, FMarkerRadius);
}

void TClickableImage::mouseReleaseEvent(QMouseEvent* event)
{
    // Only a release inside the picture clicks, so dragging off it cancels.
    if (rect().contains(event->position().toPoint())) emit clicked();
    QLabel::mouseReleaseEvent(event);
}

TActivationCodeListBoxItem::TActivationCodeListBoxItem(QListWidget* listBox, const QString& code,
                                                       const QString& server_)
    : TMyListBoxItem(listBox, code, 2), img(new TClickableImage(this)), server(server_)
{
    QPixmap trash;
    if (LoadBitmapFromResource(trash, "WhiteTrash")) img->setPixmap(trash);
    img->setCursor(Qt::PointingHandCursor);
    layout()->addWidget(img);
    // layout() is the QHBoxLayout made in the base constructor, so the cast holds.
    static_cast<QHBoxLayout*>(layout())->setAlignment(img, Qt::AlignRight | Qt::AlignVCenter);
}

// ---- TInsideButton ----

TInsideButton::TInsideButton(QWidget* parent, TInsideButtonType type, bool rounded)
    : QWidget(parent), FRounded(rounded), FType(type)
{
}

QString TInsideButton::PictureName(TInsideButtonType type)
{
    switch (type) {
    case ibtScan: return QStringLiteral("barcode");
    case ibtDropDown: return QStringLiteral("dropdown");
    case ibtKeyboard: return QStringLiteral("keyboard");
    }
    return QString();
}

void TInsideButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The 3 px inset on every side leaves a gap between the button and the field's edge.
    const QRectF r = QRectF(rect()).adjusted(3, 3, -3, -3);
    p.setPen(Qt::NoPen);
    p.setBrush(InsideButtonSilver);
    if (FRounded)
        p.drawEllipse(r);
    else
        p.drawRect(r);
    QPixmap glyph;
    // The glyph is loaded again on each paint and scaled into the inset shape.
    if (LoadBitmapFromResource(glyph, PictureName(FType))) p.drawPixmap(r, glyph, QRectF(glyph.rect()));
}

void TInsideButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked();
    QWidget::mouseReleaseEvent(event);
}

// ---- TSignature ----

TSignature::TSignature(QWidget* parent) : QWidget(parent)
{
    // paintEvent fills the whole pad white, so Qt need not clear it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // A finger signs as the mouse does, from its first move on: no gesture takes its stroke.
    setAttribute(Qt::WA_AcceptTouchEvents);
}

bool TSignature::event(QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::TouchBegin && type != QEvent::TouchUpdate && type != QEvent::TouchEnd &&
        type != QEvent::TouchCancel)
        return QWidget::event(event);
    auto* touch = static_cast<QTouchEvent*>(event);
    // Accepting TouchBegin is what makes Qt send the updates and end of that touch here.
    touch->accept();
    if (type == QEvent::TouchBegin) {
        draw = true;
        FLines.append(TStroke());
        FOneLine = int(FLines.size()) - 1;
    }
    if (draw && !touch->points().isEmpty() && FOneLine >= 0 && FOneLine < FLines.size())
        FLines[FOneLine].append(touch->points().constFirst().position());
    if (type == QEvent::TouchEnd || type == QEvent::TouchCancel) draw = false;
    update();
    return true;
}

void TSignature::Clear()
{
    FLines.clear();
    FOneLine = -1;
    update();
}

void TSignature::PaintStrokes(QPainter& painter) const
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, SignaturePenWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    for (const TStroke& stroke : FLines)
        for (qsizetype i = 1; i < stroke.size(); ++i) painter.drawLine(stroke[i - 1], stroke[i]);
}

QImage TSignature::ToImage() const
{
    // At least 1x1, so a pad that has no size yet still yields a valid image.
    QImage image(std::max(1, width()), std::max(1, height()), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    PaintStrokes(p);
    return image;
}

bool TSignature::SaveToFile(const QString& fileName) const
{
    // A press with no move still leaves a stroke, so a picture that looks blank can be written.
    if (FLines.isEmpty()) return false;
    return ToImage().save(fileName);
}

void TSignature::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    PaintStrokes(p);
}

void TSignature::mousePressEvent(QMouseEvent* event)
{
    draw = true;
    // Each press starts a new, empty stroke; points are added only as the pointer moves.
    FLines.append(TStroke());
    FOneLine = int(FLines.size()) - 1;
    event->accept();
}

void TSignature::mouseMoveEvent(QMouseEvent* event)
{
    if (!draw || FOneLine < 0 || FOneLine >= FLines.size()) return;
    FLines[FOneLine].append(event->position());
    update();
}

void TSignature::mouseReleaseEvent(QMouseEvent* event)
{
    draw = false;
    event->accept();
    update();
}

// ---- TPelmoraImage ----

TPelmoraImage::TPelmoraImage(QWidget* parent) : QLabel(parent)
{
    setAlignment(Qt::AlignCenter);
}

void TPelmoraImage::StopGif()
{
    if (FGifPlayer) FGifPlayer->stop();
    // Detaching the movie lets a later setPixmap or clear take effect.
    setMovie(nullptr);
}

void TPelmoraImage::SetBitmap(const QPixmap& pixmap)
{
    StopGif();
    setPixmap(pixmap);
}

bool TPelmoraImage::LoadBitmapFile(const QString& fileName)
{
    QPixmap pixmap;
    if (!pixmap.load(fileName)) return false;
    SetBitmap(pixmap);
    return true;
}

void TPelmoraImage::ClearPicture()
{
    StopGif();
    clear();
}

bool TPelmoraImage::LoadGif(const QString& fileName)
{
    // One QMovie owned by the label is reused for every GIF.
    if (FGifPlayer)
        FGifPlayer->stop();
    else
        FGifPlayer = new QMovie(this);
    FGifPlayer->setFileName(fileName);
    if (!FGifPlayer->isValid()) return false;  // the control keeps what it showed
    setMovie(FGifPlayer);
    FGifPlayer->start();
    return true;
}

QPixmap TPelmoraImage::Bitmap() const
{
    // While a movie is set, the frame currently shown is returned.
    if (movie()) return movie()->currentPixmap();
    return pixmap();
}

bool TPelmoraImage::IsEmpty() const { return Bitmap().isNull(); }

bool TPelmoraImage::IsAnimating() const
{
    return movie() && movie()->state() == QMovie::Running;
}
