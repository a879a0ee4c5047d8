#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

// A function that a fake server's handler runs on the server's thread while the test may
// replace it at any time. Each call runs a copy held for the call, and a replacement returns
// only once the calls of the function it replaces have returned (at most 30 s), so nothing that
// function refers to goes while it runs.
template <class... Args>
class ServerHook {
public:
    using Fn = std::function<void(Args...)>;

    ServerHook() = default;
    ServerHook(const ServerHook&) = delete;
    ~ServerHook() { set(nullptr); }

    ServerHook& operator=(Fn fn)
    {
        set(std::move(fn));
        return *this;
    }

    void operator()(Args... args)
    {
        std::shared_ptr<const Fn> fn;
        {
            std::lock_guard<std::mutex> l(FLock);
            fn = FFn;
        }
        if (fn && *fn) (*fn)(args...);
        {
            std::lock_guard<std::mutex> l(FLock);
            fn.reset();
        }
        FReturned.notify_all();
    }

private:
    void set(Fn fn)
    {
        auto next = std::make_shared<const Fn>(std::move(fn));
        std::unique_lock<std::mutex> l(FLock);
        const std::shared_ptr<const Fn> old = std::exchange(FFn, std::move(next));
        FReturned.wait_for(l, std::chrono::seconds(30), [&] { return !old || old.use_count() == 1; });
    }

    std::mutex FLock;
    std::condition_variable FReturned;
    std::shared_ptr<const Fn> FFn;
};
