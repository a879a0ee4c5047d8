#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <chrono>
#include <condition_variable>
#include <mutex>

// A gate a server handler waits at until the test opens it. It may go as soon as it is open:
// going, it opens and waits until every handler has left it.
class Gate {
public:
    Gate() = default;
    Gate(const Gate&) = delete;
    Gate& operator=(const Gate&) = delete;
    ~Gate()
    {
        std::unique_lock<std::mutex> l(FLock);
        FOpen = true;
        FChanged.notify_all();
        FChanged.wait(l, [this] { return FInside == 0; });
    }

    void arrive()
    {
        std::unique_lock<std::mutex> l(FLock);
        ++FInside;
        FArrived = true;
        FChanged.notify_all();
        FChanged.wait_for(l, std::chrono::seconds(20), [this] { return FOpen; });
        --FInside;
        FChanged.notify_all();
    }
    bool waitArrived()
    {
        QElapsedTimer t;
        t.start();
        for (;;) {
            {
                std::lock_guard<std::mutex> l(FLock);
                if (FArrived) return true;
            }
            if (t.elapsed() > 15000) return false;
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        }
    }
    void open()
    {
        std::lock_guard<std::mutex> l(FLock);
        FOpen = true;
        FChanged.notify_all();
    }

private:
    std::mutex FLock;
    std::condition_variable FChanged;
    bool FArrived = false;
    bool FOpen = false;
    int FInside = 0;  // handlers in arrive()
};
