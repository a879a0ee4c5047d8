/*
 * Decides what a single finger on a touch screen does before any control sees the touch. An
 * application-wide filter catches touch events sent to windows. Begin picks a state from the first
 * touch: leave the touch to a control that takes touches, scroll a box through TFingerScroll, or
 * press through TFingerPress. Later events go to Watch or Claimed by that state until the finger
 * lifts or is cancelled, which returns the state to tsNone. FTop, FStart, FFrom and FFinger hold
 * the followed touch between events.
 */
#include "window/FingerGestures.h"

#include "engine/FingerPress.h"
#include "engine/FingerScroll.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollBar>
#include <QStyleHints>
#include <QTouchEvent>
#include <QWidget>
#include <QWindow>
#include <cmath>

namespace {

// How far down a finger travels to swipe.
constexpr qreal kSwipeMillimetres = 10;

// True when any scroll box between the control and the window is scrolled down from its top; a
// downward finger then scrolls it back instead of swiping.
bool CanScrollUp(QWidget* start, const QWidget* window)
{
    for (QWidget* w = start; w && w != window; w = w->parentWidget()) {
        auto* area = qobject_cast<QAbstractScrollArea*>(w);
        if (area && area->verticalScrollBar()->value() > area->verticalScrollBar()->minimum()) return true;
    }
    return false;
}

// The control under the finger or one of its parents, up to `stop`, follows touches itself.
// A scroll box's viewport may say so too: its finger is scrolled here all the same.
bool TakesTouches(const QWidget* start, const QWidget* stop)
{
    for (const QWidget* w = start; w && w != stop; w = w->parentWidget()) {
        if (w->testAttribute(Qt::WA_AcceptTouchEvents)) return true;
        if (w->isWindow()) break;
    }
    return false;
}

bool InScrollBox(const QWidget* start, const QWidget* window)
{
    for (const QWidget* w = start; w && w != window; w = w->parentWidget())
        if (qobject_cast<const QAbstractScrollArea*>(w)) return true;
    return false;
}

// Finds the top-level widget of a window handle by a linear search. A handle with no widget gives
// null, and the touch is then left alone.
QWidget* WidgetOf(const QWindow* handle)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->windowHandle() == handle) return w;
    return nullptr;
}

bool IsTouch(QEvent::Type type)
{
    return type == QEvent::TouchBegin || type == QEvent::TouchUpdate || type == QEvent::TouchEnd ||
           type == QEvent::TouchCancel;
}

}  // namespace

TFingerGestures::TFingerGestures(QWidget* window, std::function<void(QWidget*)> onSwipe)
    : QObject(window),
      FWindow(window),
      FOnSwipe(std::move(onSwipe)),
      FPress(new TFingerPress(this)),
      FScroll(new TFingerScroll(this))
{
    // Windows' handles may be made again: watch touches on their way to whichever they are.
    qApp->installEventFilter(this);
}

qreal TFingerGestures::Distance() const
{
    const QScreen* screen = FWindow->screen();
    // Without a screen, 96 dots per inch is assumed, so 10 mm gives 10 / 25.4 × 96 ≈ 37.8 pixels.
    const qreal dpi = screen ? screen->physicalDotsPerInchY() : 96;
    return kSwipeMillimetres / 25.4 * dpi;
}

bool TFingerGestures::IsSwipe(QPointF moved) const
{
    // Moving 30 down and 15 across is a swipe; 30 down and 16 across is not.
    return FTop == FWindow && moved.y() > 0 && moved.y() >= 2 * std::abs(moved.x());
}

bool TFingerGestures::eventFilter(QObject* watched, QEvent* event)
{
    if (!IsTouch(event->type())) return false;
    auto* handle = qobject_cast<QWindow*>(watched);
    if (!handle) return false;
    auto* touch = static_cast<QTouchEvent*>(event);
    if (event->type() == QEvent::TouchBegin) return Begin(handle, touch);
    // After TouchBegin, events count only while a finger is followed on the window it came down
    // on. FTop becomes null if that window's widget is deleted.
    if (FState == TState::tsNone || !FTop || FTop->windowHandle() != handle) return false;
    if (FState == TState::tsWatch) {
        Watch(touch);
        return false;
    }
    return Claimed(touch);
}

bool TFingerGestures::Begin(QWindow* handle, QTouchEvent* touch)
{
    FPress->Cancel();
    FScroll->Cancel();
    FState = TState::tsNone;
    // Two fingers, a touch pad's finger, and a touch beside an open popup (which closes it) go on
    // as Qt has them.
    if (touch->points().size() != 1 || touch->device()->type() != QInputDevice::DeviceType::TouchScreen) return false;
    const QWidget* popup = QApplication::activePopupWidget();
    if (popup && popup->windowHandle() != handle) return false;
    QWidget* top = WidgetOf(handle);
    if (!top) return false;
    FTop = top;
    FFinger = touch->points().constFirst().id();
    FFrom = touch->points().constFirst().globalPosition();
    FStart = ControlAt(top, FFrom);
    // This is decided once: a box scrolled down at the start keeps the whole finger a scroll, even
    // after the box reaches its top.
    const bool maySwipe = top == FWindow && !CanScrollUp(FStart, top);
    QAbstractScrollArea* area = TFingerScroll::AreaOf(FStart, top);
    if (TakesTouches(FStart, area ? area->viewport() : nullptr)) {
        if (maySwipe && InScrollBox(FStart, top)) FState = TState::tsWatch;
        return false;
    }
    // Returning true stops the event here, so no control receives it.
    touch->accept();
    if (area) {
        FState = TState::tsScroll;
        FMaySwipe = maySwipe;
        FScroll->Press(area, FStart, FFrom, touch->timestamp());
        return true;
    }
    FState = TState::tsPress;
    FPress->Down(FStart, FFrom, touch->timestamp());
    return true;
}

void TFingerGestures::Watch(QTouchEvent* touch)
{
    const QEvent::Type type = touch->type();
    if (touch->points().size() != 1 || type == QEvent::TouchCancel) {
        FState = TState::tsNone;
        return;
    }
    if (type != QEvent::TouchEnd) return;
    FState = TState::tsNone;
    const QPointF moved = touch->points().constFirst().globalPosition() - FFrom;
    if (FStart && IsSwipe(moved) && moved.y() >= Distance()) FOnSwipe(FStart);
}

bool TFingerGestures::Claimed(QTouchEvent* touch)
{
    touch->accept();
    const QEventPoint* finger = touch->pointById(FFinger);
    if (touch->type() == QEvent::TouchCancel) {
        FPress->Cancel();
        FScroll->Cancel();
        // A cancelled drag still sends a release, so the control is not left with the button held
        // down.
        if (FState == TState::tsDrag) Drag(QEvent::MouseButtonRelease, FFrom);
        FState = TState::tsNone;
        return true;
    }
    if (!finger) return true;
    const QPointF at = finger->globalPosition();
    const QPointF moved = at - FFrom;
    const bool lifted = finger->state() == QEventPoint::State::Released || touch->type() == QEvent::TouchEnd;
    if (FState == TState::tsScroll) {
        if (!lifted) {
            FScroll->Move(at, touch->timestamp());
            return true;
        }
        FState = TState::tsNone;
        FScroll->Release(at, touch->timestamp());
        // The scroll ends as a swipe only if the boxes were at their top when the finger came down
        // and the finger moved mostly down by at least Distance().
        if (FMaySwipe && FStart && IsSwipe(moved) && moved.y() >= Distance()) FOnSwipe(FStart);
        return true;
    }
    // Past the drag distance a finger that no menu took is no press: a swipe, or a drag that
    // reaches the control as the mouse's. On a popup's list or calendar only a tap picks: a
    // drag there picks nothing.
    if (FState == TState::tsPress && !FPress->Held() &&
        moved.manhattanLength() > QApplication::styleHints()->startDragDistance()) {
        // The press is dropped before the decision, so a finger that moved this far never clicks.
        FPress->Cancel();
        if (FTop && FTop->windowType() == Qt::Popup) {
            FState = TState::tsVoid;
        } else if (IsSwipe(moved)) {
            FState = TState::tsSwipe;
        } else {
            FState = TState::tsDrag;
            if (FStart) FocusAsClicked(FStart);
            // The mouse press is sent at the finger's first point, so the control sees the whole
            // movement.
            Drag(QEvent::MouseButtonPress, FFrom);
        }
    }
    if (FState == TState::tsDrag) Drag(lifted ? QEvent::MouseButtonRelease : QEvent::MouseMove, at);
    if (!lifted) return true;
    // The state is reset before Up or the swipe callback runs, so anything they start begins from
    // tsNone.
    const TState state = FState;
    FState = TState::tsNone;
    if (state == TState::tsPress) FPress->Up();
    else if (state == TState::tsSwipe && FStart && IsSwipe(moved) && moved.y() >= Distance()) FOnSwipe(FStart);
    return true;
}

void TFingerGestures::Drag(QEvent::Type type, QPointF global) const
{
    if (FStart) SendMouse(FStart, type, Qt::LeftButton, global);
}
