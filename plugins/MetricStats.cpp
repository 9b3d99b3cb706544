/*
 * Folds each duration into running totals and one histogram bin, then estimates the report's
 * percentiles from the bins, since no list of samples is kept. Nothing here locks, so adding and
 * reporting on one object must not overlap.
 */
#include "plugins/MetricStats.h"

namespace rvl
{
int MetricStats::binOf (std::uint64_t valueNs) noexcept
{
    // The division drops the remainder: 1,999 ns becomes 1, which is not below 1 but is below 2,
    // giving bin 1.
    const auto us = valueNs / 1000;
    for (int k = 0; k < numBins - 1; ++k)
        if (us < (std::uint64_t { 1 } << k))
            return k;
    return numBins - 1;
}

void MetricStats::add (std::uint64_t valueNs) noexcept
{
    ++count;
    totalNs += valueNs;
    maxNs = std::max (maxNs, valueNs);
    ++bins[(size_t)binOf (valueNs)];
}

juce::var MetricStats::toJson() const
{
    auto* object = new juce::DynamicObject();
    juce::var result (object);
    object->setProperty ("count", (juce::int64)count);
    object->setProperty ("totalUs", (double)totalNs / 1000.0);
    object->setProperty ("meanUs", count == 0 ? 0.0 : (double)totalNs / (double)count / 1000.0);
    object->setProperty ("maxUs", (double)maxNs / 1000.0);

    struct Quantile
    {
        const char* key;
        double q;
    };
    for (auto quantile : { Quantile { "p50Us", 0.5 }, Quantile { "p95Us", 0.95 }, Quantile { "p99Us", 0.99 } })
    {
        double value = 0.0;
        bool lowerBound = false;
        if (count > 0)
        {
            // Rounds the rank up: 10 samples at 0.95 give 9.5, so the 10th is sought, while an
            // exact 5.0 stays 5.
            const auto target = (std::uint64_t) ((double)count * quantile.q + 0.999999);
            std::uint64_t running = 0;
            for (int k = 0; k < numBins; ++k)
            {
                running += bins[(size_t)k];
                if (running >= target)
                {
                    // This is the bin's upper edge, not a measured value; bins 16 and 17 both give
                    // 65,536, and the flag tells them apart.
                    value = (double)(std::uint64_t { 1 } << std::min (k, numBins - 2));
                    lowerBound = k == numBins - 1;
                    break;
                }
            }
        }
        object->setProperty (quantile.key, value);
        object->setProperty (juce::String (quantile.key) + "LowerBound", lowerBound);
    }

    juce::Array<juce::var> histogram;
    for (auto b : bins)
        histogram.add ((juce::int64)b);
    object->setProperty ("histogram", histogram);
    object->setProperty ("overflowCount", (juce::int64)bins[numBins - 1]);
    return result;
}
} // namespace rvl
