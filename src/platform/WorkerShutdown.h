#pragma once

#include <atomic>

// Workers whose answer nobody waits for (check-in notices, version checks) must not outlive
// the program's globals: when the application object goes away they are told to stop, so
// their HTTP calls end early, and waited for a short while.
class TWorkerShutdown {
public:
    // Counts a worker in; false once the program is ending (start none then).
    bool Enter();
    void Leave() { --FRunning; }
    // Handed to the workers' HTTP calls.
    const std::atomic<bool>* Cancel() const { return &FStop; }
    bool Stopping() const { return FStop; }

private:
    friend void StopWorkers();
    std::atomic<bool> FStop{false};
    std::atomic<int> FRunning{0};
};

// The process's one guard, tied to the application object on first use.
TWorkerShutdown& WorkerShutdown();
