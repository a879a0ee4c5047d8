#pragma once

// A finger on a scroll box, as touch screens have it: a drag scrolls the box with the usual
// flick and never reaches the control it starts on; a tap reaches that control as a click, and
// a finger held still opens what a right-click opens there. The mouse and its wheel are left
// as they are.

#include <QObject>
#include <QPointF>

class QAbstractScrollArea;
class TFingerPress;

class TFingerScroll : public QObject {
public:
    // Once per scroll box; the helper lives as long as the box.
    static void Enable(QAbstractScrollArea* area);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit TFingerScroll(QAbstractScrollArea* area);

    QAbstractScrollArea* FArea;
    TFingerPress* FPress;
    QPointF FPressAt;    // in the viewport
    bool FTouching = false;
    bool FDragged = false;  // the finger moved or the box scrolled: no tap at the end
};
