#pragma once

// One finger on a scroll box, as touch screens have it: a drag scrolls the box with the usual
// flick and never reaches the control it starts on; a tap reaches that control as a click, and
// a finger held still opens what a right-click opens there. Whoever watches the touches hands
// this one finger over from its press to its release; the mouse and its wheel are left as they
// are.

#include <QObject>
#include <QPointF>
#include <QPointer>

class QAbstractScrollArea;
class QWidget;
class TFingerPress;

class TFingerScroll : public QObject {
public:
    explicit TFingerScroll(QObject* parent);

    // The scroll box a finger on the control moves: the innermost one that shows the control in
    // its viewport, below the window; none when the control lies in no scroll box.
    static QAbstractScrollArea* AreaOf(QWidget* control, const QWidget* window);

    // Down on `control` (what a click there reaches) in the area, at a global point; times are
    // the touch events' own, in ms.
    void Press(QAbstractScrollArea* area, QWidget* control, QPointF global, quint64 time);
    void Move(QPointF global, quint64 time);
    void Release(QPointF global, quint64 time);
    // The touch was taken back.
    void Cancel();

private:
    void Follow(int input, QPointF global, quint64 time);

    QPointer<QAbstractScrollArea> FArea;
    TFingerPress* FPress;
    QPointF FFrom;          // global
    bool FDragged = false;  // the finger moved or the box scrolled: no tap at the end
};
