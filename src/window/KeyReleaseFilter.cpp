#include "window/KeyReleaseFilter.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>
#include <QWindow>

TKeyReleaseFilter* TKeyReleaseFilter::Install(QObject* owner)
{
    auto* filter = new TKeyReleaseFilter(owner);
    QCoreApplication::instance()->installEventFilter(filter);
    return filter;
}

QObject* TKeyReleaseFilter::KeyReceiver(QWindow* window)
{
    if (QWidget* grabber = QWidget::keyboardGrabber()) return grabber;
    if (QWidget* popup = QApplication::activePopupWidget())
        return popup->focusWidget() ? popup->focusWidget() : popup;
    return window->focusObject();
}

bool TKeyReleaseFilter::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease) return false;
    auto* window = qobject_cast<QWindow*>(watched);
    if (!window) return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    QObject* receiver = KeyReceiver(window);
    if (type == QEvent::KeyPress) {
        // A repeated press stands for the key still held: the latest one decides.
        FPresses.insert(key, receiver);
        return false;
    }
    const auto press = FPresses.constFind(key);
    // A release whose press was never seen here (pressed before the program, or taken by a
    // shortcut) goes where it is sent.
    if (press == FPresses.constEnd()) return false;
    const bool kept = !*press || *press != receiver;
    FPresses.erase(press);
    if (kept && OnReleaseKept) OnReleaseKept(key);
    return kept;
}
