#pragma once

// The longest time the event loop went without turning while one of these lives: how long a
// window went undrawn.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>

class LoopGaps {
public:
    explicit LoopGaps(int tickMs = 10)
    {
        FClock.start();
        FTimer.setInterval(tickMs);
        QObject::connect(&FTimer, &QTimer::timeout, [this] { Tick(); });
        FTimer.start();
    }
    // In ms, up to now.
    qint64 Longest()
    {
        Tick();
        return FLongest;
    }

private:
    void Tick()
    {
        const qint64 now = FClock.elapsed();
        FLongest = std::max(FLongest, now - FLast);
        FLast = now;
    }
    QTimer FTimer;
    QElapsedTimer FClock;
    qint64 FLast = 0;
    qint64 FLongest = 0;
};
