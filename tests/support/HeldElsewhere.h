#pragma once

#include <atomic>
#include <mutex>
#include <thread>

namespace rvl::test
{
/** Holds a mutex on another thread, as a lifecycle operation in progress would, from
    construction until release() or destruction. */
class HeldElsewhere
{
public:
    explicit HeldElsewhere (std::mutex& mutex)
        : holder ([this, &mutex]
                  {
                      const std::lock_guard<std::mutex> lock (mutex);
                      held = true;
                      while (! released)
                          std::this_thread::yield();
                  })
    {
        while (! held)
            std::this_thread::yield();
    }

    ~HeldElsewhere() { release(); }

    void release()
    {
        released = true;
        if (holder.joinable())
            holder.join();
    }

    HeldElsewhere (const HeldElsewhere&) = delete;
    HeldElsewhere& operator= (const HeldElsewhere&) = delete;

private:
    std::atomic<bool> held { false }, released { false };
    std::thread holder; // last, so the flags exist before the thread starts
};
} // namespace rvl::test
