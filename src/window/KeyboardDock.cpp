#include "window/KeyboardDock.h"

#include "window/PelmoraKeyboards.h"

#include <QApplication>
#include <QEvent>

TKeyboardDock::TKeyboardDock(TCustomKeyboard& keyboard, std::function<int()> height)
    : QObject(&keyboard), FKeyboard(keyboard), FHost(keyboard.parentWidget()), FHeight(std::move(height))
{
    // A dialog's closing is seen before the dialog's own filters: done() eats its Close event,
    // and the room goes best while the dialog is still shown.
    if (FHost && FHost->isWindow()) {
        qApp->installEventFilter(this);
        return;
    }
    keyboard.installEventFilter(this);
    if (FHost) FHost->installEventFilter(this);
}

void TKeyboardDock::Show(QWidget* editor)
{
    FAside = false;
    Put();
    FKeyboard.Init(editor, false);
    FKeyboard.show();
    FKeyboard.raise();
    Follow();
}

void TKeyboardDock::Hide()
{
    FAside = false;
    FKeyboard.hide();
    // A keyboard hidden with its dialog first saw no hiding of its own: its rooms go here.
    Gone();
}

void TKeyboardDock::PutAside()
{
    if (FKeyboard.isHidden()) return;
    FAside = true;
    FKeyboard.hide();
}

void TKeyboardDock::BringBack()
{
    if (!FAside) return;
    FAside = false;
    Put();
    FKeyboard.show();
    FKeyboard.raise();
    Follow();
}

void TKeyboardDock::Place()
{
    if (FKeyboard.isHidden() && !FAside) return;
    Put();
    Follow();
}

void TKeyboardDock::Put()
{
    if (!FHost) return;
    FPlacing = true;
    const int height = FHeight();
    // A dialog grows below its controls; the main window's screens stay as they are.
    if (FHost->isWindow()) FRoom.Make(*FHost, height);
    FKeyboard.setGeometry(0, FHost->height() - height, FHost->width(), height);
    FPlacing = false;
}

void TKeyboardDock::Follow()
{
    FScroll.Make(FKeyboard.Editor(), FKeyboard);
    if (OnChanged) OnChanged();
}

void TKeyboardDock::Gone()
{
    FScroll.Release();
    FRoom.Release();
    if (OnChanged) OnChanged();
}

bool TKeyboardDock::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (watched == &FKeyboard && type == QEvent::Hide) {
        // Hidden with its window only, the keyboard comes back with it, rooms and all.
        if (FKeyboard.isHidden() && !FAside) Gone();
        else if (OnChanged) OnChanged();
    } else if (watched == FHost) {
        if (type == QEvent::Resize && !FPlacing) Place();
        // A dialog's keyboard goes with it, before the dialog's own close handling, which
        // may keep its size: it keeps the one without the room. Shown again, the dialog gets
        // its keyboard when an editor asks.
        if (FHost->isWindow() && (type == QEvent::Close || type == QEvent::Hide)) Hide();
        if (FHost->isWindow() && type == QEvent::Hide && OnHostGone) OnHostGone();
    }
    return QObject::eventFilter(watched, event);
}
