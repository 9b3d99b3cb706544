/*
 * Counts callback durations and start intervals in fixed buckets and estimates percentiles from
 * them without storing samples. recordCallback adds to relaxed atomics; summarise may walk them
 * while counting goes on, so its figures can be some callbacks apart. durationBucketFor and
 * durationEdgeUs must agree on the bucket layout. An estimate is the upper edge of its bucket, or
 * a lower bound if it falls into the last one.
 */
#include "engine/PerformanceHistogram.h"

#include <algorithm>
#include <cmath>

namespace rvl
{
namespace
{
constexpr auto relaxed = std::memory_order_relaxed;

// A first pass counts the entries, a second stops where the running count reaches the target rank;
// an empty histogram gives the default result.
template <std::size_t N>
HistogramPercentile walk (const std::array<std::atomic<std::uint64_t>, N>& buckets, double fraction,
                          std::uint64_t (*upperEdgeUs) (int), std::uint64_t overflowValueUs)
{
    std::uint64_t n = 0;
    for (const auto& b : buckets)
        n += b.load (relaxed);
    if (n == 0)
        return {};

    // Rounds the rank up: 10 entries at 0.95 give 9.5, so rank 10.
    const auto target = (std::uint64_t) ((double)n * fraction + 0.999999);
    std::uint64_t cumulative = 0;
    for (int j = 0; j < (int)N; ++j)
    {
        cumulative += buckets[(size_t)j].load (relaxed);
        if (cumulative >= target)
        {
            if (j == (int)N - 1)
                return { overflowValueUs, true };
            return { upperEdgeUs (j), false };
        }
    }
    return { overflowValueUs, true };
}

std::uint64_t durationEdgeUs (int j)
{
    // Bucket 2047 ends at 2048 us, bucket 2048 at 2112 and bucket 2303 at 18432.
    return j < 2048 ? (std::uint64_t)j + 1 : (std::uint64_t) (j - 2047) * 64 + 2048;
}

std::uint64_t intervalEdgeUs (int i) { return (std::uint64_t) (i + 1) * 100; }
} // namespace

void PerformanceHistogram::reset (double newRate) noexcept
{
    for (auto& b : duration)
        b.exchange (0);
    for (auto& b : interval)
        b.exchange (0);
    for (auto* total : { &totalNs, &totalFrames, &callbacks, &deadlineMisses, &maxNs, &lastStart })
        total->exchange (0);
    rate.store (newRate);
}

int PerformanceHistogram::durationBucketFor (std::uint64_t durationUs) noexcept
{
    if (durationUs < 2048)
        return (int)durationUs;
    // 3000 us gives 952 / 64 = 14, so bucket 2062, whose upper edge is 3008. The cap of 256 sends
    // long durations to bucket 2304.
    return 2048 + (int)std::min<std::uint64_t> ((durationUs - 2048) / 64, 256);
}

void PerformanceHistogram::recordCallback (std::uint64_t startNs, std::uint64_t durationNs, int numFrames) noexcept
{
    duration[(size_t)durationBucketFor (durationNs / 1000)].fetch_add (1, relaxed);

    const auto previous = lastStart.load (relaxed);
    // Zero means no earlier callback since reset. A start before the previous one is left out, as
    // the unsigned difference would wrap. 10.67 ms falls into bucket 106, reported as 10700 us.
    if (previous != 0 && previous <= startNs)
        interval[(size_t)std::min<std::uint64_t> ((startNs - previous) / 100000, intervalBuckets - 1)].fetch_add (1, relaxed);
    lastStart.store (startNs, relaxed);

    totalNs.fetch_add (durationNs, relaxed);
    totalFrames.fetch_add ((std::uint64_t)std::max (0, numFrames), relaxed);
    callbacks.fetch_add (1, relaxed);
    if (durationNs > maxNs.load (relaxed))
        maxNs.store (durationNs, relaxed);
    // The budget is the playing time of the block: 480 frames at 48000 are 10,000,000 ns.
    if ((double)durationNs > (double)numFrames * 1.0e9 / rate.load (relaxed))
        deadlineMisses.fetch_add (1, relaxed);
}

HistogramPercentile computeHistogramPercentile (const PerformanceHistogram& h, double fraction)
{
    return walk (h.duration, fraction, &durationEdgeUs, PerformanceHistogram::durationLimitUs);
}

HistogramPercentile computeIntervalPercentile (const PerformanceHistogram& h, double fraction)
{
    return walk (h.interval, fraction, &intervalEdgeUs, 51100);
}

PerformanceSummary PerformanceHistogram::summarise() const noexcept
{
    PerformanceSummary s;
    s.callbacks = callbacks.load (relaxed);
    s.deadlineMisses = deadlineMisses.load (relaxed);
    const auto total = totalNs.load (relaxed);
    const auto frames = totalFrames.load (relaxed);
    s.meanUs = s.callbacks == 0 ? 0.0 : (double)total / (double)s.callbacks / 1000.0;
    s.p50 = computeHistogramPercentile (*this, 0.5);
    s.p95 = computeHistogramPercentile (*this, 0.95);
    s.p99 = computeHistogramPercentile (*this, 0.99);
    s.maxUs = (double)maxNs.load (relaxed) / 1000.0;
    s.intervalP50 = computeIntervalPercentile (*this, 0.5);
    s.intervalP99 = computeIntervalPercentile (*this, 0.99);
    // Time spent over time played: 1,000,000 ns for 480 frames at 48000 is 10 %. The 1.0e7
    // combines 1e9 ns per second with the percent factor 100.
    s.processingPercent = frames == 0 ? 0.0 : (double)total * rate.load (relaxed) / ((double)frames * 1.0e7);
    s.durationOverflows = duration[durationOverflowBucket].load (relaxed);
    s.intervalOverflows = interval[intervalBuckets - 1].load (relaxed);
    return s;
}

void describeCallbackTiming (juce::DynamicObject& o, const PerformanceSummary& s)
{
    // The counts are cast because juce::var has no unsigned 64-bit type.
    o.setProperty ("callbackCount", (juce::int64)s.callbacks);
    o.setProperty ("meanUs", s.meanUs);
    o.setProperty ("p50Us", (juce::int64)s.p50.valueUs);
    o.setProperty ("p95Us", (juce::int64)s.p95.valueUs);
    o.setProperty ("p99Us", (juce::int64)s.p99.valueUs);
    o.setProperty ("maxUs", s.maxUs);
    o.setProperty ("callbackIntervalP50Us", (juce::int64)s.intervalP50.valueUs);
    o.setProperty ("callbackIntervalP99Us", (juce::int64)s.intervalP99.valueUs);
    o.setProperty ("processingPercent", s.processingPercent);
    o.setProperty ("deadlineMisses", (juce::int64)s.deadlineMisses);
    // When set, the matching value is a floor and not an estimate.
    o.setProperty ("p50LowerBound", s.p50.lowerBound);
    o.setProperty ("p95LowerBound", s.p95.lowerBound);
    o.setProperty ("p99LowerBound", s.p99.lowerBound);
    o.setProperty ("intervalP99LowerBound", s.intervalP99.lowerBound);
    o.setProperty ("durationHistogramOverflows", (juce::int64)s.durationOverflows);
    o.setProperty ("intervalHistogramOverflows", (juce::int64)s.intervalOverflows);
    o.setProperty ("durationHistogramLimitUs", (juce::int64)PerformanceHistogram::durationLimitUs);
    o.setProperty ("timingQuantiles", "live histogram estimates: 1us through2048us, then64us through18432us; >= when censored");
}

double gainReductionDb (double gain) noexcept
{
    // A gain of 0.5 gives about 6.02. The floor avoids the logarithm of zero and limits the result
    // to 240.
    return -20.0 * std::log10 (std::max (gain, 1.0e-12));
}
} // namespace rvl
