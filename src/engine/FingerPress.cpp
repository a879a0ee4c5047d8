#include "engine/FingerPress.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QStyleHints>
#include <QWidget>

TFingerPress::TFingerPress(QObject* parent) : QObject(parent)
{
    FTimer.setSingleShot(true);
    connect(&FTimer, &QTimer::timeout, this, [this] { Hold(); });
}

void TFingerPress::Down(QWidget* target, QPointF global)
{
    FTarget = target;
    FAt = global;
    FDown = true;
    FHeld = false;
    FTimer.start(QApplication::styleHints()->mousePressAndHoldInterval());
}

void TFingerPress::Cancel()
{
    FTimer.stop();
    FDown = false;
    FHeld = false;
}

void TFingerPress::Up()
{
    FTimer.stop();
    if (FDown && !FHeld && FTarget) ClickLater(FTarget, FAt);
    FDown = false;
}

void TFingerPress::Hold()
{
    if (!FDown || !FTarget) return;
    // The menu may run its own loop, in which the finger lifts: it is held from here on.
    FHeld = true;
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

void ClickLater(QWidget* target, QPointF global)
{
    const QPointer<QWidget> control(target);
    QMetaObject::invokeMethod(
        qApp,
        [control, global] {
            if (!control) return;
            FocusAsClicked(control);
            for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
                if (!control) return;
                const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
                QMouseEvent click(type, control->mapFromGlobal(global), control->window()->mapFromGlobal(global), global,
                                  Qt::LeftButton, held, QGuiApplication::keyboardModifiers());
                QApplication::sendEvent(control, &click);
            }
        },
        Qt::QueuedConnection);
}

bool OpenContextMenu(QWidget* target, QPointF global)
{
    const QPoint at = global.toPoint();
    QContextMenuEvent event(QContextMenuEvent::Mouse, target->mapFromGlobal(at), at, QGuiApplication::keyboardModifiers());
    QApplication::sendEvent(target, &event);
    return event.isAccepted();
}
