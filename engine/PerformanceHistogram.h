#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>

namespace rvl
{
/** A percentile read from a histogram: the bucket's upper edge in microseconds, and
    whether it is only a lower bound because it fell into the overflow bucket. */
struct HistogramPercentile
{
    std::uint64_t valueUs = 0;
    bool lowerBound = false;
};

/** What the reports show of the callback histograms. */
struct PerformanceSummary
{
    std::uint64_t callbacks = 0;
    std::uint64_t deadlineMisses = 0;
    double meanUs = 0.0;
    HistogramPercentile p50, p95, p99;
    double maxUs = 0.0;
    HistogramPercentile intervalP50, intervalP99;
    double processingPercent = 0.0;
    std::uint64_t durationOverflows = 0;
    std::uint64_t intervalOverflows = 0;
};

/** Lock-free histograms of callback durations (1 us buckets to 2,048 us, then 64 us buckets
    to 18,432 us, then overflow) and of the intervals between callback starts (0.1 ms
    buckets to 51.1 ms), with totals and a deadline check. The audio thread adds; readers
    see each counter atomically but not the set as a whole. */
class PerformanceHistogram
{
public:
    static constexpr int durationBuckets = 2305;
    static constexpr int durationOverflowBucket = 2304;
    static constexpr int intervalBuckets = 512;
    static constexpr std::uint64_t durationLimitUs = 18432;

    PerformanceHistogram() noexcept = default;

    /** Zeroes every bucket and total and stores the device rate. [device preparation] */
    void reset (double rate) noexcept;

    /** Adds one callback: its steady-clock start, duration and frame count. [audio thread] */
    void recordCallback (std::uint64_t startNs, std::uint64_t durationNs, int numFrames) noexcept;

    /** Percentiles, mean and load. [any thread but the audio thread] */
    PerformanceSummary summarise() const noexcept;

    static int durationBucketFor (std::uint64_t durationUs) noexcept;

    std::uint64_t getDurationBucket (int j) const noexcept { return duration[(size_t)j].load (std::memory_order_relaxed); }
    std::uint64_t getIntervalBucket (int i) const noexcept { return interval[(size_t)i].load (std::memory_order_relaxed); }
    std::uint64_t getCallbacks() const noexcept { return callbacks.load (std::memory_order_relaxed); }
    std::uint64_t getMaxNs() const noexcept { return maxNs.load (std::memory_order_relaxed); }

private:
    friend HistogramPercentile computeHistogramPercentile (const PerformanceHistogram&, double);
    friend HistogramPercentile computeIntervalPercentile (const PerformanceHistogram&, double);

    std::array<std::atomic<std::uint64_t>, durationBuckets> duration {};
    std::array<std::atomic<std::uint64_t>, intervalBuckets> interval {};
    std::atomic<std::uint64_t> totalNs { 0 };
    std::atomic<std::uint64_t> totalFrames { 0 };
    std::atomic<std::uint64_t> callbacks { 0 };
    std::atomic<std::uint64_t> deadlineMisses { 0 };
    std::atomic<std::uint64_t> maxNs { 0 };
    std::atomic<std::uint64_t> lastStart { 0 };
    std::atomic<double> rate { 48000.0 };
};

/** The duration percentile for a fraction (0.5, 0.95, 0.99). */
HistogramPercentile computeHistogramPercentile (const PerformanceHistogram& histogram, double fraction);

/** The interval percentile for a fraction (0.5, 0.99). */
HistogramPercentile computeIntervalPercentile (const PerformanceHistogram& histogram, double fraction);

/** Adds the callback timing keys of the "performance" object, in report order, from
    "callbackCount" to "timingQuantiles". [message thread] */
void describeCallbackTiming (juce::DynamicObject& object, const PerformanceSummary& summary);

/** A gain as reduction in dB: -20 log10(max(gain, 1e-12)). */
double gainReductionDb (double gain) noexcept;
} // namespace rvl
