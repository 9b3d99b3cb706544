#pragma once

namespace rvl::platform
{
/** Result of asking the OS to run the calling thread in real time. */
struct RealtimeRequest
{
    bool granted = false; // the thread now runs under SCHED_FIFO
    bool alreadyRealtime = false; // it already ran under SCHED_FIFO or SCHED_RR and was left alone
    int error = 0; // errno of the failed call; errorAlreadyRealtime when left alone
};

/** The error reported for a thread that some other code (JACK, the sound server) had
    already made real-time: EALREADY, "operation already in progress". */
int errorAlreadyRealtime() noexcept;

/** The SCHED_FIFO priority our audio threads ask for. */
constexpr int realtimeFifoPriority = 80;

/** Puts the calling thread under SCHED_FIFO at the given priority (reset on fork), unless
    it is already real-time, in which case nothing changes. Best effort. [the thread itself] */
RealtimeRequest requestRealtimeForCurrentThread (int fifoPriority = realtimeFifoPriority) noexcept;

/** Raises the calling thread to the most favourable nice value it is allowed (-20 when
    privileged, else the RLIMIT_NICE floor); errno on failure or when nothing improved
    (EPERM). [the thread itself] */
int raiseCurrentThreadNice() noexcept;

/** The calling thread's priority as one number: the SCHED_FIFO/SCHED_RR priority (1..99)
    for a real-time thread, else the negated nice value (0 normal, 20 most favourable).
    [the thread itself] */
int currentThreadPriorityValue() noexcept;

/** Whether the calling thread runs under SCHED_FIFO or SCHED_RR. [the thread itself] */
bool isCurrentThreadRealtime() noexcept;

/** Returns the calling thread to SCHED_OTHER at nice 0; for tests and for threads that
    leave a real-time role. [the thread itself] */
void resetCurrentThreadScheduling() noexcept;
} // namespace rvl::platform
