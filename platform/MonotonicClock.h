#pragma once

#include <cstdint>

namespace rvl::platform
{
/** The high-resolution counter behind every nanosecond time stamp: CLOCK_MONOTONIC,
    which never jumps with the wall clock and keeps counting through a suspend only as
    the kernel allows. [any thread, real-time safe: a vDSO read] */
std::uint64_t monotonicCounterTicks() noexcept;

/** Ticks of monotonicCounterTicks per second (1,000,000,000 on Linux). [any thread] */
std::uint64_t monotonicCounterFrequency() noexcept;

/** CPU time the calling thread has used, in nanoseconds: a speed check that reads it
    measures its own work, not the time the scheduler gave to other processes of a busy
    machine. [any thread] */
std::uint64_t threadCpuNanoseconds() noexcept;
} // namespace rvl::platform
