#pragma once

// One finger on a touch screen, as the platform delivers it: touch events from a touch-screen
// device to the window that holds the widget, a few moves apart in time as a hand makes them.

#include "support/Waiting.h"

#include <QPointingDevice>
#include <QGuiApplication>
#include <QScroller>
#include <QStyleHints>
#include <QTest>
#include <QWidget>
#include <QWindow>

class Finger {
public:
    static QPointingDevice* Screen()
    {
        static QPointingDevice* device = QTest::createTouchDevice(QInputDevice::DeviceType::TouchScreen);
        return device;
    }

    // Down at a point of the widget (its centre unless told), moved by `by` in `steps` moves,
    // lifted there.
    static void Drag(QWidget* widget, QPoint by, QPoint at = QPoint(-1, -1), int steps = 8)
    {
        QWidget* top = widget->window();
        QWindow* window = top->windowHandle();
        if (at == QPoint(-1, -1)) at = widget->rect().center();
        const QPoint from = widget->mapTo(top, at);
        QTest::touchEvent(window, Screen()).press(0, from, window);
        for (int i = 1; i <= steps; ++i) {
            QTest::qWait(15);
            QTest::touchEvent(window, Screen()).move(0, from + by * i / steps, window);
        }
        QTest::qWait(15);
        QTest::touchEvent(window, Screen()).release(0, from + by, window);
        QTest::qWait(1);
    }

    // Whether a flick the finger gave the scroll box's view came to rest within a few seconds.
    static bool Settled(QWidget* view)
    {
        return WaitUntil([view] { return QScroller::scroller(view)->state() == QScroller::Inactive; }, 5000);
    }

    // Down at a point of the widget and held there past the platform's press-and-hold time.
    static void Hold(QWidget* widget, QPoint at = QPoint(-1, -1))
    {
        QWidget* top = widget->window();
        QWindow* window = top->windowHandle();
        if (at == QPoint(-1, -1)) at = widget->rect().center();
        const QPoint where = widget->mapTo(top, at);
        QTest::touchEvent(window, Screen()).press(0, where, window);
        QTest::qWait(QGuiApplication::styleHints()->mousePressAndHoldInterval() + 200);
        QTest::touchEvent(window, Screen()).release(0, where, window);
        QTest::qWait(1);
    }

    static void Tap(QWidget* widget, QPoint at = QPoint(-1, -1))
    {
        QWidget* top = widget->window();
        QWindow* window = top->windowHandle();
        if (at == QPoint(-1, -1)) at = widget->rect().center();
        const QPoint where = widget->mapTo(top, at);
        QTest::touchEvent(window, Screen()).press(0, where, window);
        QTest::qWait(30);
        QTest::touchEvent(window, Screen()).release(0, where, window);
        QTest::qWait(1);
    }
};
