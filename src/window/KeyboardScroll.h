#pragma once

#include <QPointer>

class QAbstractScrollArea;
class QWidget;

// Keeps the editor that the on-screen keyboard serves in sight. An editor inside a scroll box
// is scrolled above the keyboard, the box getting room at its bottom for as long as the
// keyboard covers it (so its last rows, and what follows them, come above the keyboard too);
// when the keyboard goes, the room goes and the view stays. An editor outside any scroll box
// stays where the app's author put it. Each keyboard has its own: one keyboard's room is
// never another's to take.
class TKeyboardScroll {
public:
    // After the keyboard was shown for the editor, or moved.
    void Make(QWidget* editor, const QWidget& keyboard);
    // The room goes: the keyboard went.
    void Release();

private:
    QPointer<QAbstractScrollArea> FArea;
    int FAdded = 0;  // what the room added to the box's bottom viewport margin
};
