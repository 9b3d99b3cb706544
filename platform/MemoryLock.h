#pragma once

namespace rvl::platform
{
/** What keeping this process's pages in memory came to. */
struct MemoryLockOutcome
{
    bool locked = false; // every page touched so far, and each one touched later, stays resident
    int error = 0; // errno of the refused request
};

/** Keeps this process's pages in memory from now on (mlockall with MCL_CURRENT, MCL_FUTURE
    and MCL_ONFAULT), so that no page of the audio path is evicted and read back on the audio
    thread. Pages lock as they are first touched: reserved but unused memory (thread stacks,
    allocator arenas) is not made resident. The kernel refuses, changing nothing, when the
    process may not lock all it maps (an unprivileged user under a finite memory-lock
    limit); a later allocation is then never refused for the lock's sake. Asked once per
    process; later calls return the first outcome. [any thread but the audio thread] */
MemoryLockOutcome lockProcessMemory() noexcept;

/** Bytes of this process's memory that are resident and locked now ("Locked" of
    /proc/self/smaps_rollup); 0 when it cannot be read. [any thread, not real-time] */
unsigned long long lockedProcessMemoryBytes() noexcept;
} // namespace rvl::platform
