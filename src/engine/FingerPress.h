#pragma once

// A finger that comes down and does not drag, as touch screens have it: lifted, it clicks the
// control under it; held still, it opens what a right-click opens there, and then clicks
// nothing. Whoever follows the finger tells it when the finger drags: then it is no press.

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QTimer>
#include <functional>

class QWidget;

class TFingerPress : public QObject {
public:
    explicit TFingerPress(QObject* parent);

    // Down over the control `target` (what a click there would reach), at a global point.
    void Down(QWidget* target, QPointF global);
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

    QTimer FTimer;
    QPointer<QWidget> FTarget;
    QPointF FAt;  // global
    bool FDown = false;
    bool FHeld = false;
};

// The control a click at a global point of the widget's area reaches: the deepest child there
// that takes the mouse, else the widget.
QWidget* ControlAt(QWidget* area, QPointF global);
// A click at a global point, after the current event, as a click comes: the control takes the
// focus as a click gives it, then the press and the release.
void ClickLater(QWidget* target, QPointF global);
// The focus as a click on the control gives it.
void FocusAsClicked(QWidget* target);
// What a right-click at a global point opens: a context-menu event to the control, which hands
// it on to its parents as Qt does. Whether a control took it.
bool OpenContextMenu(QWidget* target, QPointF global);
