#pragma once

// A finger that comes down and does not drag, as touch screens have it: lifted, it clicks the
// control under it, and a second tap soon after near the first double-clicks there; held
// still, it right-clicks there (a list makes the line under it current) and opens what a
// right-click opens, and then clicks nothing. Whoever follows the finger tells it when the
// finger drags: then it is no press.

#include <QEvent>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QTimer>
#include <functional>

class QWidget;

class TFingerPress : public QObject {
public:
    explicit TFingerPress(QObject* parent);

    // Down over the control `target` (what a click there would reach), at a global point; the
    // time is the touch event's own, in ms.
    void Down(QWidget* target, QPointF global, quint64 time);
    // The finger drags, the touch is taken back, or a new one begins: neither click nor menu.
    void Cancel();
    // Lifted: a click, unless the finger was held and a menu took it.
    void Up();
    // Held long enough for a menu, and a control took it.
    bool Held() const { return FHeld; }

    // A control took the held finger for its menu, which may take the rest of the touch.
    std::function<void()> OnHeld;

private:
    void Hold();
    bool SecondTap() const;

    QTimer FTimer;
    QPointer<QWidget> FTarget;
    QPointF FAt;  // global
    quint64 FTime = 0;
    bool FDown = false;
    bool FHeld = false;
    // The tap before, while a second one may make it a double tap.
    bool FTapped = false;
    QPointF FTapAt;  // global
    quint64 FTapTime = 0;
};

// The control a click at a global point of the widget's area reaches: the deepest child there
// that takes the mouse, else the widget.
QWidget* ControlAt(QWidget* area, QPointF global);
// A mouse event of the button at a global point, sent to the control as the platform's mouse
// would send it.
void SendMouse(QWidget* target, QEvent::Type type, Qt::MouseButton button, QPointF global);
// A click at a global point, after the current event, as a click comes: the control takes the
// focus as a click gives it, then the press and the release; the second click of a double
// click has the double-click event after its press.
void ClickLater(QWidget* target, QPointF global, bool second = false);
// The focus as a click on the control gives it.
void FocusAsClicked(QWidget* target);
// What a right-click at a global point does: the control takes the focus as a click gives it,
// gets the right button's press and release (a list makes the line there current), then a
// context-menu event, which it hands on to its parents as Qt does. Whether a control took it.
bool OpenContextMenu(QWidget* target, QPointF global);
