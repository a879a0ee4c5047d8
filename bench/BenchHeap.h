#pragma once

// The heap in use (glibc's count, large blocks included) and its peak while some work runs.

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

inline double HeapInUse()
{
    const struct mallinfo2 m = mallinfo2();
    return double(m.uordblks + m.hblkhd);
}

// The heap's peak above its level at the start, sampled every millisecond.
class HeapPeak {
public:
    HeapPeak()
        : FBase(HeapInUse()), FThread([this] {
              while (!FStop) {
                  FPeak = std::max(FPeak.load(), HeapInUse());
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              }
          })
    {
    }
    double Stop()
    {
        FStop = true;
        FThread.join();
        return std::max(0.0, FPeak - FBase);
    }

private:
    double FBase;
    std::atomic<double> FPeak{0};
    std::atomic<bool> FStop{false};
    std::thread FThread;
};
