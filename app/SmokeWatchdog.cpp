#include "app/SmokeWatchdog.h"

#include "platform/ThreadName.h"

namespace rvl
{
void SmokeWatchdog::start (std::chrono::milliseconds deadline, std::chrono::milliseconds grace, Actions a)
{
    stop();
    actions = std::move (a);
    {
        std::lock_guard<std::mutex> lock (mutex);
        stopping = false;
        claimedGrace = grace;
        deadlineAt = std::chrono::steady_clock::now() + deadline;
    }
    thread = std::thread ([this]
                          {
                              platform::nameCurrentThread ("rvl-watchdog");
                              run();
                          });
}

void SmokeWatchdog::restartDeadline (std::chrono::milliseconds deadline)
{
    {
        std::lock_guard<std::mutex> lock (mutex);
        deadlineAt = std::chrono::steady_clock::now() + deadline;
    }
    wake.notify_all();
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

void SmokeWatchdog::run()
{
    std::unique_lock<std::mutex> lock (mutex);
    // The deadline may move while we wait, so it is read again on every wake.
    while (! stopping && std::chrono::steady_clock::now() < deadlineAt)
        wake.wait_until (lock, deadlineAt);
    if (stopping)
        return;
    if (claim())
    {
        lock.unlock();
        actions.writeTimeoutReport();
        actions.endProcess (actions.timeoutExitCode);
        return;
    }
    // Claimed: the run decides its code at once, and in a mode without a window its
    // BoundedExit ends it from there; this is the backstop for the others.
    if (wake.wait_for (lock, claimedGrace, [this]
                       {
                           return stopping;
                       }))
        return;
    lock.unlock();
    const int decided = actions.decidedExitCode();
    actions.endProcess (decided >= 0 ? decided : actions.timeoutExitCode);
}

void BoundedExit::arm (int exitCode, std::chrono::milliseconds grace, EndProcess endProcess)
{
    if (armed.exchange (true))
        return;
    // Detached on purpose: it must still run while the framework tears itself down after
    // the application object is gone.
    std::thread ([exitCode, grace, end = std::move (endProcess)]
                 {
                     platform::nameCurrentThread ("rvl-exit");
                     std::this_thread::sleep_for (grace);
                     end (exitCode);
                 })
        .detach();
}
} // namespace rvl
