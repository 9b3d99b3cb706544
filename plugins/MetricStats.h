#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>

namespace rvl
{
/** Count, total, maximum and a fixed histogram of nanosecond durations: bin k holds
    values below 2^k microseconds (k = 0..16), bin 17 everything from 65,536 us on. */
struct MetricStats
{
    static constexpr int numBins = 18;

    std::uint64_t count = 0;
    std::uint64_t totalNs = 0;
    std::uint64_t maxNs = 0;
    std::array<std::uint64_t, numBins> bins {};

    void add (std::uint64_t valueNs) noexcept;
    void clear() noexcept { *this = MetricStats {}; }

    /** The bin of a value: the first whose upper edge exceeds the value in whole us. */
    static int binOf (std::uint64_t valueNs) noexcept;

    /** The report object: count, totalUs, meanUs, maxUs, p50/p95/p99 with their
        lower-bound flags, histogram and overflowCount. */
    juce::var toJson() const;
};
} // namespace rvl
