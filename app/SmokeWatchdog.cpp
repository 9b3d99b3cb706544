#include "app/SmokeWatchdog.h"

namespace rvl
{
void SmokeWatchdog::start (std::chrono::milliseconds deadline, Actions a)
{
    stop();
    actions = std::move (a);
    {
        std::lock_guard<std::mutex> lock (mutex);
        stopping = false;
        deadlineAt = std::chrono::steady_clock::now() + deadline;
    }
    thread = std::thread ([this]
                          {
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
    if (stopping || ! claim())
        return; // a claimed run ends the process itself, bounded by its BoundedExit
    lock.unlock();
    actions.writeTimeoutReport();
    actions.endProcess (6);
}

void BoundedExit::arm (int exitCode, std::chrono::milliseconds grace, EndProcess endProcess)
{
    if (armed.exchange (true))
        return;
    // Detached on purpose: it must still run while the framework tears itself down after
    // the application object is gone.
    std::thread ([exitCode, grace, end = std::move (endProcess)]
                 {
                     std::this_thread::sleep_for (grace);
                     end (exitCode);
                 })
        .detach();
}
} // namespace rvl
