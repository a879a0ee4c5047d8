#include "engine/FingerScroll.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QScroller>
#include <QStyleHints>
#include <QTouchEvent>

namespace {

bool Moving(const QScroller* scroller)
{
    return scroller->state() == QScroller::Dragging || scroller->state() == QScroller::Scrolling;
}

}  // namespace

void TFingerScroll::Enable(QAbstractScrollArea* area)
{
    if (area) new TFingerScroll(area);
}

TFingerScroll::TFingerScroll(QAbstractScrollArea* area) : QObject(area), FArea(area)
{
    QWidget* viewport = area->viewport();
    // The box takes the finger itself: Qt would otherwise press the control under it at once.
    viewport->setAttribute(Qt::WA_AcceptTouchEvents);
    viewport->installEventFilter(this);
    // Item views move by whole items unless told: a flick moves by pixels.
    if (auto* view = qobject_cast<QAbstractItemView*>(area)) {
        view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    }
    QScroller::scroller(viewport);
}

bool TFingerScroll::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::TouchBegin && type != QEvent::TouchUpdate && type != QEvent::TouchEnd &&
        type != QEvent::TouchCancel)
        return false;
    QWidget* viewport = FArea->viewport();
    if (watched != viewport) return false;
    auto* touch = static_cast<QTouchEvent*>(event);
    QScroller* scroller = QScroller::scroller(viewport);
    if (type == QEvent::TouchCancel) {
        FTouching = false;
        scroller->stop();
        return true;
    }
    // A touch pad's fingers move the pointer, not the content.
    if (touch->device()->type() != QInputDevice::DeviceType::TouchScreen || touch->points().isEmpty()) return false;
    if (type != QEvent::TouchBegin && !FTouching) return false;
    const QPointF at = viewport->mapFromGlobal(touch->points().constFirst().globalPosition());
    const auto timestamp = qint64(touch->timestamp());
    if (type == QEvent::TouchBegin) {
        FTouching = true;
        FPressAt = at;
        // A finger that stops a flick only stops it.
        FDragged = Moving(scroller);
        scroller->handleInput(QScroller::InputPress, at, timestamp);
    } else {
        if ((at - FPressAt).manhattanLength() > QApplication::styleHints()->startDragDistance()) FDragged = true;
        scroller->handleInput(type == QEvent::TouchEnd ? QScroller::InputRelease : QScroller::InputMove, at, timestamp);
    }
    if (Moving(scroller)) FDragged = true;
    touch->accept();
    if (type == QEvent::TouchEnd) {
        FTouching = false;
        if (!FDragged) Tap();
    }
    return true;
}

void TFingerScroll::Tap() const
{
    QWidget* viewport = FArea->viewport();
    QWidget* child = viewport->childAt(FPressAt.toPoint());
    QPointer<QWidget> target = child ? child : viewport;
    const QPointF global = viewport->mapToGlobal(FPressAt);
    // After the touch has ended, as a click comes: the control under the finger takes the focus
    // as a click gives it, then the press and the release.
    QMetaObject::invokeMethod(
        const_cast<TFingerScroll*>(this),
        [target, global] {
            for (QWidget* w = target; w; w = w->parentWidget()) {
                if (w->hasFocus()) break;
                if (w->isEnabled() && (w->focusPolicy() & Qt::ClickFocus)) {
                    w->setFocus(Qt::MouseFocusReason);
                    break;
                }
                if (w->isWindow()) break;
            }
            for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
                if (!target) return;
                const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
                QMouseEvent click(type, target->mapFromGlobal(global), target->window()->mapFromGlobal(global), global,
                                  Qt::LeftButton, held, QGuiApplication::keyboardModifiers());
                QApplication::sendEvent(target, &click);
            }
        },
        Qt::QueuedConnection);
}
