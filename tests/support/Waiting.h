#pragma once

// Waiting in tests for what the client does on its threads and in its event loop.

#include <QApplication>
#include <QElapsedTimer>

// Processes events until cond holds or ms passed; whether it holds.
template <class F>
bool WaitUntil(F cond, int ms = 10000)
{
    QElapsedTimer t;
    t.start();
    while (!cond() && t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
    return cond();
}
