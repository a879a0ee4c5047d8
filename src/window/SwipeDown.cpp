/*
 * Recognises one-finger downward swipes from an application-wide event filter that looks only at
 * touches addressed to the window's native handle. On TouchBegin it records the global start point
 * and the widget under it, unless some scroll area between that widget and the window can still
 * scroll up. A later TouchEnd that moved far enough down calls FOnSwipe with that widget. A second
 * finger or a cancel drops the candidate. The filter never consumes an event, so widgets still
 * receive every touch.
 */
#include "window/SwipeDown.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QScreen>
#include <QScrollBar>
#include <QTouchEvent>
#include <QWidget>
#include <QWindow>
#include <cmath>

namespace {

// How far down a finger travels to swipe.
constexpr qreal kSwipeMillimetres = 10;

// Walks from start up the parent chain, stopping before window. It is true when any scroll area on
// the way has its vertical bar above the minimum, that is, its content is scrolled down.
bool CanScrollUp(QWidget* start, const QWidget* window)
{
    for (QWidget* w = start; w && w != window; w = w->parentWidget()) {
        auto* area = qobject_cast<QAbstractScrollArea*>(w);
        if (area && area->verticalScrollBar()->value() > area->verticalScrollBar()->minimum()) return true;
    }
    return false;
}

}  // namespace

TSwipeDown::TSwipeDown(QWidget* window, std::function<void(QWidget*)> onSwipe)
    : QObject(window), FWindow(window), FOnSwipe(std::move(onSwipe))
{
    // The window's handle may be made again: watch touches on their way to whichever it is.
    qApp->installEventFilter(this);
}

qreal TSwipeDown::Distance() const
{
    const QScreen* screen = FWindow->screen();
    // Without a screen, 96 dpi is assumed. At 96 dpi the 10 mm threshold is 10 / 25.4 * 96, about
    // 37.8 pixels.
    const qreal dpi = screen ? screen->physicalDotsPerInchY() : 96;
    return kSwipeMillimetres / 25.4 * dpi;
}

bool TSwipeDown::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::TouchBegin && type != QEvent::TouchUpdate && type != QEvent::TouchEnd &&
        type != QEvent::TouchCancel)
        return false;
    // The handle is looked up on every event, so a recreated handle is still matched.
    if (watched != FWindow->windowHandle()) return false;
    const auto* touch = static_cast<QTouchEvent*>(event);
    // Only a single point from a touchscreen counts; other devices, such as a touchpad, never
    // start a swipe.
    const bool oneFinger = touch->points().size() == 1 &&
                           touch->device()->type() == QInputDevice::DeviceType::TouchScreen;
    if (type == QEvent::TouchBegin) {
        FStart = nullptr;
        if (!oneFinger) return false;
        FFrom = touch->points().constFirst().globalPosition();
        QWidget* start = FWindow->childAt(FWindow->mapFromGlobal(FFrom.toPoint()));
        // A point over no child falls back to the window itself.
        if (!start) start = FWindow;
        if (!CanScrollUp(start, FWindow)) FStart = start;
        return false;
    }
    // A touch that did not begin as a candidate is ignored until the next TouchBegin.
    if (!FStart) return false;
    if (!oneFinger || type == QEvent::TouchCancel) {
        FStart = nullptr;
        return false;
    }
    if (type != QEvent::TouchEnd) return false;
    const QPointF moved = touch->points().constFirst().globalPosition() - FFrom;
    // FStart is cleared before the callback runs. The local QPointer turns null if the start
    // widget was deleted during the touch, and in that case nothing is called.
    QPointer<QWidget> start = FStart;
    FStart = nullptr;
    // The move must reach Distance() downwards and be at least twice the sideways move. At 96 dpi,
    // (10, 40) qualifies, while (25, 40) fails because 40 < 50.
    if (start && moved.y() >= Distance() && moved.y() >= 2 * std::abs(moved.x())) FOnSwipe(start);
    return false;
}
