#pragma once
// Ends the process as soon as a window's first expose has been handled: by then the window is
// painted into its backing store and flushed. What a start-up probe measures ends there.
#include <QCoreApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>
#include <cstdlib>

class TPaintExit : public QObject {
public:
    explicit TPaintExit(QWidget* window) { window->windowHandle()->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Expose) return false;
        watched->removeEventFilter(this);
        QCoreApplication::sendEvent(watched, event);
        std::_Exit(0);
    }
};
