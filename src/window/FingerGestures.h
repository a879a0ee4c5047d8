#pragma once

// One finger on the program's windows, as touch screens have it. Qt presses the control under
// a finger at once; here the touch is claimed and decided first: a tap clicks the control, two
// quick taps double-click it, a finger held still right-clicks there (the line under it becomes
// the current one) and opens what a right-click opens, a swipe down on the main window shows
// what onSwipe shows and presses nothing. A drag on any scroll box of any window (lists, grids,
// text views, the tools' windows too) scrolls it; any other drag reaches the control as the
// mouse's would, except on a popup (a list, a calendar), where only a tap picks. (Qt's own
// swipe gesture wants three fingers.) A swipe down that starts on a scroll box of the main
// window scrolls the box while it can still scroll up, and swipes once it cannot. A control
// that takes touches itself (a signature pad) gets them as they come.

#include <QEvent>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <functional>

class QTouchEvent;
class QWindow;
class QWidget;
class TFingerPress;
class TFingerScroll;

class TFingerGestures : public QObject {
public:
    // onSwipe gets the control the swipe started on.
    TFingerGestures(QWidget* window, std::function<void(QWidget* start)> onSwipe);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // tsVoid: a drag on a popup, which does nothing.
    enum class TState { tsNone, tsWatch, tsPress, tsSwipe, tsDrag, tsScroll, tsVoid };

    bool Begin(QWindow* handle, QTouchEvent* touch);
    bool Claimed(QTouchEvent* touch);
    void Watch(QTouchEvent* touch);
    bool IsSwipe(QPointF moved) const;
    // The mouse's drag with the left button, to the control the finger came down on.
    void Drag(QEvent::Type type, QPointF global) const;
    qreal Distance() const;

    QWidget* FWindow;
    std::function<void(QWidget*)> FOnSwipe;
    TFingerPress* FPress;
    TFingerScroll* FScroll;
    bool FMaySwipe = false;    // a scroll that may end as a swipe
    TState FState = TState::tsNone;
    QPointer<QWidget> FTop;    // the window the finger is on
    QPointer<QWidget> FStart;  // the control under it when it came down
    QPointF FFrom;             // global
    int FFinger = -1;          // the touch point followed
};
