#pragma once

#include <cstdint>

namespace rvl
{
/** Converts counter ticks at a given frequency to nanoseconds without overflowing the
    product: whole seconds first, then the remainder. */
constexpr std::uint64_t counterTicksToNanoseconds (std::uint64_t ticks, std::uint64_t frequency) noexcept
{
    if (frequency == 0)
        return 0;
    return (ticks / frequency) * 1000000000ull + ((ticks % frequency) * 1000000000ull) / frequency;
}

/** The high-resolution monotonic counter in nanoseconds. [any thread, real-time safe] */
std::uint64_t getPerformanceCounterNanoseconds() noexcept;
} // namespace rvl
