#pragma once

#include "window/DialogRoom.h"
#include "window/KeyboardScroll.h"

#include <QObject>
#include <QPointer>
#include <functional>

class TCustomKeyboard;

// Keeps an on-screen keyboard at the bottom of what it lies on (the main window's client
// area, or a dialog), as wide as that and as high as asked, whenever that changes size, and
// the room the keyboard makes with it: a dialog's room below its controls, a scroll box's
// room under the editor. A keyboard put aside (hidden for another window's keyboard) keeps
// its rooms and comes back as it was; one that goes takes them away, and so does a dialog
// that closes. Lives as long as its keyboard.
class TKeyboardDock : public QObject {
    Q_OBJECT
public:
    TKeyboardDock(TCustomKeyboard& keyboard, std::function<int()> height);

    TCustomKeyboard& Keyboard() const { return FKeyboard; }
    // Serves the editor with the letter page, placed and in front.
    void Show(QWidget* editor);
    // The keyboard goes, with its rooms.
    void Hide();
    void PutAside();
    void BringBack();
    bool IsAside() const { return FAside; }
    // Placed again by its host's size, with its rooms.
    void Place();

    // After the keyboard was placed, shown, put aside or hidden.
    std::function<void()> OnChanged;
    // The dialog it lies on went.
    std::function<void()> OnHostGone;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Put();
    void Follow();
    void Gone();

    TCustomKeyboard& FKeyboard;
    QPointer<QWidget> FHost;
    std::function<int()> FHeight;
    TDialogRoom FRoom;
    TKeyboardScroll FScroll;
    bool FAside = false;
    bool FPlacing = false;
};
