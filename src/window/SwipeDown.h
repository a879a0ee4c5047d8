#pragma once

// A one-finger swipe down on a window, recognised from the touches the window receives (Qt's
// own swipe gesture wants three fingers). A touch that starts on a scroll box that can still
// scroll up belongs to that box: it scrolls, and is no swipe.

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <functional>

class QWidget;

class TSwipeDown : public QObject {
public:
    // onSwipe gets the control the swipe started on.
    TSwipeDown(QWidget* window, std::function<void(QWidget* start)> onSwipe);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    qreal Distance() const;

    QWidget* FWindow;
    std::function<void(QWidget*)> FOnSwipe;
    QPointer<QWidget> FStart;  // null while no swipe may be under way
    QPointF FFrom;             // global
};
