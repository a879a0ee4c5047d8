/*
 * Converts the app's design units into the pixels its panel really gets, and keeps a blurred copy
 * of a parent's picture under a popup. TScreenScaling holds a design size and a display size;
 * every conversion multiplies by display over design per axis, and the free functions all go
 * through the one instance from ScreenScaling(). TBlurBehindControl coalesces show, move, resize
 * and parent-resize events into one queued Refresh. Refresh snapshots the parent at half size,
 * cuts out the part under the control, blurs it twice, and paintEvent stretches that back over the
 * control.
 */
#include "engine/ScreenScaling.h"

#include "engine/PelmoraClassesGlobals.h"
#include "library/PelmoraUtilsDefinition.h"

#include <QEvent>
#include <QGraphicsBlurEffect>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QLayout>
#include <QPainter>
#include <QScreen>
#include <algorithm>
#include <cmath>
#include <optional>

// ---- TScreenScaling ----

void TScreenScaling::SetDesignSize(float width, float height)
{
    screenWidth = width;
    screenHeight = height;
}

void TScreenScaling::SetDisplaySize(float width, float height)
{
    displayWidth = width;
    displayHeight = height;
}

bool TScreenScaling::Measure(const QWidget* panel)
{
    if (!panel) return false;
    const float w = float(panel->width());
    const float h = float(panel->height());
    // Sizes come from integer widget sizes, so the exact float comparison finds a real change.
    if (w == displayWidth && h == displayHeight) return false;
    SetDisplaySize(w, h);
    return true;
}

// A missing size (no app loaded, a panel not laid out yet) must not turn every position
// into infinity or NaN.
float TScreenScaling::FactorX() const
{
    // Example: design width 360 and panel width 720 give a factor of 2, so ratioX(10) is 20 and
    // ratioXReverse(20) is 10.
    return screenWidth > 0 && displayWidth > 0 ? displayWidth / screenWidth : 1.0f;
}

float TScreenScaling::FactorY() const
{
    return screenHeight > 0 && displayHeight > 0 ? displayHeight / screenHeight : 1.0f;
}

float TScreenScaling::ratioX(float x) const { return FactorX() * x; }

float TScreenScaling::ratioY(float y) const { return FactorY() * y; }

float TScreenScaling::ratioXReverse(float x) const { return x / FactorX(); }

float TScreenScaling::ratioFont(float size) const
{
    // Example: design 360x640 on a 540x1280 panel gives an X factor of 1.5 and a Y factor of 2; a
    // font of 10 becomes 15 with NewFontSize and 20 without.
    if (Pelmora::NewFontSize) return std::min(ratioX(size), ratioY(size));
    return ratioY(size);
}

TOrigin TScreenScaling::PositionControl(QWidget* control, const TPropIndex& properties) const
{
    TOrigin o;
    // "$0004" is the width and "$0003" the height, in that crossed order; a missing item counts as
    // 0.
    o.Left = float(GetPropInt("$0001", properties, 0));
    o.Top = float(GetPropInt("$0002", properties, 0));
    o.Width = float(GetPropInt("$0004", properties, 0));
    o.Height = float(GetPropInt("$0003", properties, 0));
    // Without a control only the design values are read and returned; each edge is rounded on its
    // own after scaling.
    if (control)
        control->setGeometry(qRound(ratioX(o.Left)), qRound(ratioY(o.Top)), qRound(ratioX(o.Width)),
                             qRound(ratioY(o.Height)));
    return o;
}

TScreenScaling& ScreenScaling()
{
    // Created on first use; every caller shares this one instance.
    static TScreenScaling scaling;
    return scaling;
}

float ratioX(float x) { return ScreenScaling().ratioX(x); }
float ratioY(float y) { return ScreenScaling().ratioY(y); }
float ratioXReverse(float x) { return ScreenScaling().ratioXReverse(x); }
float ratioFont(float size) { return ScreenScaling().ratioFont(size); }
TOrigin PositionControl(QWidget* control, const TPropIndex& properties)
{
    return ScreenScaling().PositionControl(control, properties);
}
TOrigin PositionControl(QWidget* control, const QStringList& properties)
{
    return ScreenScaling().PositionControl(control, TPropIndex(properties));
}

void ResizeControls(const QWidget* panel, const QList<IAction*>& actions)
{
    // Unlike Measure, the size is set even when unchanged, and every action re-places itself
    // anyway, reading the new factors through ratioX and ratioY.
    if (panel) ScreenScaling().SetDisplaySize(float(panel->width()), float(panel->height()));
    for (IAction* action : actions)
        if (action) action->IResize();
}

// ---- blur ----

TBlurBehindControl::TBlurBehindControl(QWidget* parent) : QWidget(parent)
{
    // Thrown before the event filter is installed, so a rejected control leaves nothing on the
    // parent.
    if (!parent)
        throw EInvalidOperation("A TBlurBehindControl can only be placed inside another control");
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The control's own resize events do not report the parent growing; the filter catches those.
    parent->installEventFilter(this);
}

void TBlurBehindControl::SetBlurAmount(float amount)
{
    if (amount == FBlurAmount) return;
    FBlurAmount = amount;
    ScheduleRefresh();
}

QImage TBlurBehindControl::Blur(const QImage& image, float amount)
{
    if (image.isNull()) return image;
    QGraphicsScene scene;
    // The scene owns the item, and the item its effect, so both are freed with the scene on
    // return.
    auto* item = new QGraphicsPixmapItem(QPixmap::fromImage(image));
    auto* effect = new QGraphicsBlurEffect;
    // The amount is in the units of the original platform; about four pixels each.
    effect->setBlurRadius(qreal(amount) * 4);
    effect->setBlurHints(QGraphicsBlurEffect::QualityHint);
    item->setGraphicsEffect(effect);
    scene.addItem(item);
    QImage out(image.size(), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    const QRectF area(QPointF(0, 0), QSizeF(image.size()));
    scene.render(&p, area, area);
    return out;
}

void TBlurBehindControl::ScheduleRefresh()
{
    if (FRefreshPending) return;
    FRefreshPending = true;
    // Queued, so several events before the loop runs lead to one Refresh.
    QMetaObject::invokeMethod(this, &TBlurBehindControl::Refresh, Qt::QueuedConnection);
}

void TBlurBehindControl::Refresh()
{
    // Cleared first, so a change while this Refresh runs schedules another.
    FRefreshPending = false;
    QWidget* parent = parentWidget();
    // A Refresh asked for while the parent is being drawn for the snapshot does nothing.
    if (FTakingSnapshot || !parent) return;

    // Half the size in each direction: a quarter of the pixels to blur.
    const QSize behind(qRound(parent->width() / 2.0), qRound(parent->height() / 2.0));
    // Example: a parent of 800x600 gives 400x300; a control of 200x100 at (100,50) gives 100x50,
    // cut from (50,25) below.
    const QSize own(qRound(width() / 2.0), qRound(height() / 2.0));
    if (behind.isEmpty() || own.isEmpty()) {
        FBitmapBlurred = QImage();
        update();
        return;
    }

    FBitmapOfControlBehind = QImage(behind, QImage::Format_ARGB32_Premultiplied);
    FBitmapOfControlBehind.fill(Qt::transparent);
    {
        // Drawing the parent also draws this control; the flag makes its paintEvent skip, so the
        // old blur is not copied into the new snapshot.
        FTakingSnapshot = true;
        QPainter p(&FBitmapOfControlBehind);
        p.scale(0.5, 0.5);
        parent->render(&p, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
        FTakingSnapshot = false;
    }

    const QRect under(QPoint(qRound(x() / 2.0), qRound(y() / 2.0)), own);
    FBitmapBlurred = QImage(own, QImage::Format_ARGB32_Premultiplied);
    FBitmapBlurred.fill(Qt::transparent);
    {
        QPainter p(&FBitmapBlurred);
        p.drawImage(QPoint(0, 0), FBitmapOfControlBehind, under);
    }
    // Twice, the second pass weaker, instead of once strongly.
    FBitmapBlurred = Blur(Blur(FBitmapBlurred, FBlurAmount), FBlurAmount * 0.4f);
    update();
}

void TBlurBehindControl::paintEvent(QPaintEvent*)
{
    // While the parent is drawn for the snapshot this control draws nothing.
    if (FTakingSnapshot || FBitmapBlurred.isNull()) return;
    QPainter p(this);
    p.setOpacity(1.0);
    // The half-size picture is stretched over the whole control.
    p.drawImage(rect(), FBitmapBlurred);
}

void TBlurBehindControl::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    ScheduleRefresh();
}

void TBlurBehindControl::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    ScheduleRefresh();
}

void TBlurBehindControl::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    ScheduleRefresh();
}

bool TBlurBehindControl::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) ScheduleRefresh();
    // The parent's events are only watched, never consumed.
    return QWidget::eventFilter(watched, event);
}
