#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace rvl::io
{
/** An auto-reset event. A thread that waits inside another loop's poll (the sound
    server's) sets a waker that ends that poll; set() then calls it as well. */
class WakeEvent
{
public:
    /** Sets the event and wakes its waiter. [any thread] */
    void set()
    {
        std::lock_guard<std::mutex> lock (mutex);
        signalled = true;
        condition.notify_all();
        if (waker)
            waker();
    }

    /** Takes the event if it is set. */
    bool take()
    {
        std::lock_guard<std::mutex> lock (mutex);
        const bool was = signalled;
        signalled = false;
        return was;
    }

    /** Waits at most timeout for the event and takes it. */
    bool wait (std::chrono::milliseconds timeout)
    {
        std::unique_lock<std::mutex> lock (mutex);
        condition.wait_for (lock, timeout, [this]
                            {
                                return signalled;
                            });
        const bool was = signalled;
        signalled = false;
        return was;
    }

    /** The waiter's thread installs (or, with an empty one, removes) its waker. */
    void setWaker (std::function<void()> newWaker)
    {
        std::lock_guard<std::mutex> lock (mutex);
        waker = std::move (newWaker);
    }

private:
    std::mutex mutex;
    std::condition_variable condition;
    bool signalled = false;
    std::function<void()> waker;
};
} // namespace rvl::io
