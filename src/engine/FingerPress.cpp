#include "engine/FingerPress.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QStyleHints>
#include <QWidget>
#include <cmath>

TFingerPress::TFingerPress(QObject* parent) : QObject(parent)
{
    FTimer.setSingleShot(true);
    connect(&FTimer, &QTimer::timeout, this, [this] { Hold(); });
}

void TFingerPress::Down(QWidget* target, QPointF global, quint64 time)
{
    FTarget = target;
    FAt = global;
    FTime = time;
    FDown = true;
    FHeld = false;
    FTimer.start(QApplication::styleHints()->mousePressAndHoldInterval());
}

void TFingerPress::Cancel()
{
    FTimer.stop();
    // A finger that dragged was no tap: the next one starts afresh.
    if (FDown) FTapped = false;
    FDown = false;
    FHeld = false;
}

void TFingerPress::Up()
{
    FTimer.stop();
    if (FDown && !FHeld && FTarget) {
        const bool second = SecondTap();
        ClickLater(FTarget, FAt, second);
        // As with the mouse, a third tap starts a new pair.
        FTapped = !second;
        FTapAt = FAt;
        FTapTime = FTime;
    } else {
        FTapped = false;
    }
    FDown = false;
}

bool TFingerPress::SecondTap() const
{
    const QStyleHints* hints = QApplication::styleHints();
    const int near = hints->touchDoubleTapDistance();
    return FTapped && FTime >= FTapTime && FTime - FTapTime < quint64(hints->mouseDoubleClickInterval()) &&
           std::abs(FAt.x() - FTapAt.x()) <= near && std::abs(FAt.y() - FTapAt.y()) <= near;
}

void TFingerPress::Hold()
{
    if (!FDown || !FTarget) return;
    // The menu may run its own loop, in which the finger lifts: it is held from here on.
    FHeld = true;
    FTapped = false;
    const QPointer<TFingerPress> self(this);
    const bool taken = OpenContextMenu(FTarget, FAt);
    // The menu's own loop may have taken the control and this press with it.
    if (!self) return;
    FHeld = taken || !FDown;
    if (taken && OnHeld) OnHeld();
}

QWidget* ControlAt(QWidget* area, QPointF global)
{
    QWidget* child = area->childAt(area->mapFromGlobal(global.toPoint()));
    return child ? child : area;
}

void FocusAsClicked(QWidget* target)
{
    for (QWidget* w = target; w; w = w->parentWidget()) {
        if (w->hasFocus()) break;
        if (w->isEnabled() && (w->focusPolicy() & Qt::ClickFocus)) {
            w->setFocus(Qt::MouseFocusReason);
            break;
        }
        if (w->isWindow()) break;
    }
}

void SendMouse(QWidget* target, QEvent::Type type, Qt::MouseButton button, QPointF global)
{
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::MouseButtons() : Qt::MouseButtons(button);
    QMouseEvent mouse(type, target->mapFromGlobal(global), target->window()->mapFromGlobal(global), global,
                      type == QEvent::MouseMove ? Qt::NoButton : button, held, QGuiApplication::keyboardModifiers());
    QApplication::sendEvent(target, &mouse);
}

namespace {

// Press and release of the button, as the platform sends a click: its double-click event
// comes after the second press.
void Click(const QPointer<QWidget>& control, Qt::MouseButton button, QPointF global, bool second)
{
    // No click lands on a control gone from the screen, such as a menu a held finger chose from.
    if (!control || !control->isVisible()) return;
    FocusAsClicked(control);
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}) {
        if (type == QEvent::MouseButtonDblClick && !second) continue;
        if (!control) return;
        SendMouse(control, type, button, global);
    }
}

}  // namespace

void ClickLater(QWidget* target, QPointF global, bool second)
{
    const QPointer<QWidget> control(target);
    QMetaObject::invokeMethod(
        qApp, [control, global, second] { Click(control, Qt::LeftButton, global, second); }, Qt::QueuedConnection);
}

bool OpenContextMenu(QWidget* target, QPointF global)
{
    const QPointer<QWidget> control(target);
    Click(control, Qt::RightButton, global, false);
    if (!control) return false;
    const QPoint at = global.toPoint();
    QContextMenuEvent event(QContextMenuEvent::Mouse, control->mapFromGlobal(at), at, QGuiApplication::keyboardModifiers());
    QApplication::sendEvent(control, &event);
    return event.isAccepted();
}
