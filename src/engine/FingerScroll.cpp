#include "engine/FingerScroll.h"

#include "engine/FingerPress.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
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

TFingerScroll::TFingerScroll(QAbstractScrollArea* area) : QObject(area), FArea(area), FPress(new TFingerPress(this))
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
    // A finger held still for a menu moves no content.
    FPress->OnHeld = [this] { QScroller::scroller(FArea->viewport())->stop(); };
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
        FPress->Cancel();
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
        FPress->Cancel();
        if (!FDragged) FPress->Down(ControlAt(viewport, viewport->mapToGlobal(at)), viewport->mapToGlobal(at));
        scroller->handleInput(QScroller::InputPress, at, timestamp);
    } else if (FPress->Held()) {
        // The rest of a touch that opened a menu is the menu's: nothing scrolls, nothing is clicked.
        touch->accept();
        if (type == QEvent::TouchEnd) FTouching = false;
        return true;
    } else {
        if ((at - FPressAt).manhattanLength() > QApplication::styleHints()->startDragDistance()) FDragged = true;
        scroller->handleInput(type == QEvent::TouchEnd ? QScroller::InputRelease : QScroller::InputMove, at, timestamp);
    }
    if (Moving(scroller)) FDragged = true;
    if (FDragged) FPress->Cancel();
    touch->accept();
    if (type == QEvent::TouchEnd) {
        FTouching = false;
        FPress->Up();
    }
    return true;
}
