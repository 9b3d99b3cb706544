/*
 * Folds the seconds and nanoseconds of two kernel clocks, elapsed time and the calling thread's
 * CPU time, into single 64-bit counts.
 */
#include "platform/MonotonicClock.h"

#include <time.h>

namespace rvl::platform
{
std::uint64_t monotonicCounterTicks() noexcept
{
    timespec ts {};
    clock_gettime (CLOCK_MONOTONIC, &ts);
    // Widened before multiplying; 2 s and 5 ns give 2000000005.
    return static_cast<std::uint64_t> (ts.tv_sec) * 1000000000ull + static_cast<std::uint64_t> (ts.tv_nsec);
}

std::uint64_t monotonicCounterFrequency() noexcept { return 1000000000ull; }

std::uint64_t threadCpuNanoseconds() noexcept
{
    timespec ts {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<std::uint64_t> (ts.tv_sec) * 1000000000ull + static_cast<std::uint64_t> (ts.tv_nsec);
}
} // namespace rvl::platform
