/*
 * Reads the platform's monotonic counter and scales its ticks to nanoseconds by its frequency.
 */
#include "dsp/PerformanceClock.h"

#include "platform/MonotonicClock.h"

namespace rvl
{
std::uint64_t getPerformanceCounterNanoseconds() noexcept
{
    return counterTicksToNanoseconds (platform::monotonicCounterTicks(), platform::monotonicCounterFrequency());
}
} // namespace rvl
