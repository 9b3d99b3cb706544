#include "app/SmokeWatchdog.h"

namespace rvl
{
void SmokeWatchdog::start (std::chrono::milliseconds deadline, std::chrono::milliseconds grace, Actions a)
{
    stop();
    actions = std::move (a);
    stopping = false;
    thread = std::thread ([this, at = std::chrono::steady_clock::now() + deadline, grace]
                          {
                              run (at, grace);
                          });
}

bool SmokeWatchdog::claim() noexcept
{
    return ! claimed.exchange (true);
}

void SmokeWatchdog::stop()
{
    {
        std::lock_guard<std::mutex> lock (mutex);
        stopping = true;
    }
    wake.notify_all();
    if (thread.joinable())
        thread.join();
}

void SmokeWatchdog::run (std::chrono::steady_clock::time_point deadline, std::chrono::milliseconds grace)
{
    std::unique_lock<std::mutex> lock (mutex);
    if (wake.wait_until (lock, deadline, [this]
                         {
                             return stopping;
                         }))
        return;
    if (claim())
    {
        lock.unlock();
        actions.writeTimeoutReport();
        actions.endProcess (6);
        return;
    }
    // The run was claimed and is ending: give it the grace period to end by itself.
    if (wake.wait_for (lock, grace, [this]
                       {
                           return stopping;
                       }))
        return;
    lock.unlock();
    actions.endProcess (exitCode.load());
}
} // namespace rvl
