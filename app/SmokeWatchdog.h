#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace rvl
{
/** Ends a smoke run that its own 40 ms time-out cannot end: the message thread stuck in a
    library call (a sound server's client close, for one) never reaches the next tick.

    The run's report is written exactly once: by finishSmokeRun when it claims the run, or
    here at the deadline. When the message thread has claimed the run but the process has
    still not ended a grace period later, the process ends with the code that run chose.
    What happens at the deadline is given by the owner (the program writes the time-out
    report and ends the process). [any thread] */
class SmokeWatchdog
{
public:
    struct Actions
    {
        std::function<void()> writeTimeoutReport; // called at the deadline when nobody claimed the run
        std::function<void (int exitCode)> endProcess; // must not return in the program
    };

    SmokeWatchdog() = default;
    ~SmokeWatchdog() { stop(); }

    void start (std::chrono::milliseconds deadline, std::chrono::milliseconds grace, Actions actions);

    /** True for the one caller that may write the report; false once the watchdog has. */
    bool claim() noexcept;

    /** The exit code the claimed run ends with, for an end forced after the grace period. */
    void setExitCode (int code) noexcept { exitCode.store (code); }

    void stop();

private:
    void run (std::chrono::steady_clock::time_point deadline, std::chrono::milliseconds grace);

    std::atomic<bool> claimed { false };
    std::atomic<int> exitCode { 6 };
    Actions actions;
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    std::thread thread;
};
} // namespace rvl
