#pragma once

// Taps on the on-screen keyboard's keys as a finger would: pressed and released on the key.

#include "window/PelmoraKeyboards.h"

#include <QApplication>
#include <QMouseEvent>
#include <gtest/gtest.h>

inline void SendMouse(QWidget* w, QEvent::Type type, QPoint at)
{
    QMouseEvent e(type, QPointF(at), w->mapToGlobal(QPointF(at)), Qt::LeftButton,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Taps the key of the page shown whose token is given; a missing key fails the test.
inline void TapKey(const TCustomKeyboard& keyboard, const QString& token)
{
    TKeyboardKey* k = keyboard.FindKey(token);
    ASSERT_NE(k, nullptr) << token.toStdString();
    const QPoint centre = k->rect().center();
    SendMouse(k, QEvent::MouseButtonPress, centre);
    SendMouse(k, QEvent::MouseButtonRelease, centre);
}
