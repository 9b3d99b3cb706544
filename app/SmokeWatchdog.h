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
    library call (a sound server's client open or close, for one) never reaches the next
    tick.

    The run's report is written exactly once: by finishSmokeRun when it claims the run, or
    here at the deadline. What happens at the deadline is given by the owner (the program
    writes the time-out report and ends the process with the mode's time-out code). A
    claimed run still alive a grace period past the deadline is ended with the code it
    decided, or with the time-out code when it is stuck on its way to its report and decided
    none. [any thread] */
class SmokeWatchdog
{
public:
    struct Actions
    {
        std::function<void()> writeTimeoutReport; // called at the deadline when nobody claimed the run
        std::function<void (int exitCode)> endProcess; // must not return in the program
        std::function<int()> decidedExitCode; // the claimed run's code, or -1 while it has decided none
        int timeoutExitCode = 6; // the mode's code for a run without a report of its own
    };

    SmokeWatchdog() = default;
    ~SmokeWatchdog() { stop(); }

    /** Starts watching; the deadline counts from now. */
    void start (std::chrono::milliseconds deadline, std::chrono::milliseconds grace, Actions actions);

    /** The run's own clock has started: the deadline counts from now instead. */
    void restartDeadline (std::chrono::milliseconds deadline);

    /** True for the one caller that may write the report; false once the watchdog has. */
    bool claim() noexcept;

    void stop();

    SmokeWatchdog (const SmokeWatchdog&) = delete;
    SmokeWatchdog& operator= (const SmokeWatchdog&) = delete;

private:
    void run();

    std::atomic<bool> claimed { false };
    Actions actions;
    std::mutex mutex;
    std::condition_variable wake;
    std::chrono::steady_clock::time_point deadlineAt;
    std::chrono::milliseconds claimedGrace { 0 };
    bool stopping = false;
    std::thread thread;
};

/** Once a mode has decided its exit code, ends the process with that code when it has not
    ended by itself within the grace period: the device close, the framework's teardown and
    the sound libraries' exit handlers all run after the decision, and none of them may hang
    the process or change its code. Its thread outlives this object and dies with the
    process. [any thread] */
class BoundedExit
{
public:
    using EndProcess = std::function<void (int exitCode)>;

    /** The first call decides the code; later calls change nothing. */
    void arm (int exitCode, std::chrono::milliseconds grace, EndProcess endProcess);

    bool isArmed() const noexcept { return armed.load(); }

private:
    std::atomic<bool> armed { false };
};
} // namespace rvl
