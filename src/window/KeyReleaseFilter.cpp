#include "window/KeyReleaseFilter.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>

TKeyReleaseFilter* TKeyReleaseFilter::Install(QObject* owner)
{
    auto* filter = new TKeyReleaseFilter(owner);
    QCoreApplication::instance()->installEventFilter(filter);
    return filter;
}

bool TKeyReleaseFilter::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease) return false;
    // Only widgets: the window system's window hands the event to the focused control.
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget) return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    TDelivery& last = (type == QEvent::KeyPress ? FPresses : FReleases)[key];
    // On its way up from the first receiver, whose turn decided.
    if (last.event == event && last.receiver && last.receiver != widget && widget->isAncestorOf(last.receiver))
        return last.dropped;
    last.event = event;
    last.receiver = widget;
    if (type == QEvent::KeyRelease) {
        const QPointer<QWidget> pressedOn = FPresses.take(key).receiver;
        last.dropped = pressedOn != widget;
    }
    return last.dropped;
}
