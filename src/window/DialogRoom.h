#pragma once

#include <QPointer>
#include <QWidget>

// Room at the bottom of a dialog for its on-screen keyboard, so that no control lies under
// the keyboard: the dialog grows by the keyboard's height (a fixed height is lifted
// meanwhile) and its layout keeps the controls above the room. A dialog that would then run
// past the screen is fitted to it and moved up, its layout giving the controls (and their
// scroll boxes) the height left. Taken away, the dialog has its size, place and constraints
// back.
class TDialogRoom {
public:
    void Make(QWidget& dialog, int height);
    void Release();

private:
    QPointer<QWidget> FDialog;
    int FHeight = 0;  // the room: the margin added below the controls
    int FGrown = 0;   // what the dialog grew by
    int FRaised = 0;  // what the dialog was moved up by
    bool FLifted = false;  // a fixed height was lifted
    int FMinHeight = 0;
    int FMaxHeight = 0;
};
