/*
 * Checks the timing figures of the audio callback: the histogram and its summary, the per-stage
 * timer and marks, and the objects that report them. Times are passed in by hand as nanoseconds,
 * so nearly every expected bucket, percentile and sum can be worked out on paper; one case uses
 * the real clock. Histogram and timer must be reset with a sample rate before use, since a
 * deadline is the playing time of a block's frames at that rate. Percentiles are upper bucket
 * edges, while mean and maximum come from the exact durations.
 */
#include "engine/PerformanceHistogram.h"
#include "engine/PerformanceReportParts.h"
#include "engine/StageTimer.h"

#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

namespace
{
using namespace rvl;

// Durations are in nanoseconds, so these multipliers let the tests write microseconds and
// milliseconds.
constexpr std::uint64_t us = 1000;
constexpr std::uint64_t ms = 1000000;

std::unique_ptr<PerformanceHistogram> freshHistogram()
{
    auto h = std::make_unique<PerformanceHistogram>();
    h->reset (48000.0);
    return h;
}

TEST (PerformanceHistogram, withoutCallbacksEveryFigureIsZeroAndNoFlagIsSet)
{
    const auto s = freshHistogram()->summarise();
    EXPECT_EQ (s.callbacks, 0u);
    EXPECT_EQ (s.meanUs, 0.0);
    EXPECT_EQ (s.processingPercent, 0.0);
    // With nothing recorded there is no count to divide by, and the figures must still come out as
    // plain zeros.
    for (const auto& p : { s.p50, s.p95, s.p99, s.intervalP50, s.intervalP99 })
    {
        EXPECT_EQ (p.valueUs, 0u);
        EXPECT_FALSE (p.lowerBound);
    }
}

TEST (PerformanceHistogram, durationsLandInTheirBucketsAndReportTheUpperEdge)
{
    struct Case
    {
        const char* name;
        std::uint64_t durationNs;
        int bucket;
        std::uint64_t p50Us;
        bool lowerBound;
    };
    // Buckets 0 to 2047 are 1 us wide, then 256 buckets of 64 us reach 18432 us, and bucket 2304
    // takes the rest. 2100 us gives 2048 + (2100 - 2048) / 64 = 2048 in whole numbers, with its
    // upper edge at 2112. An overflow reports the limit and marks it as a lower bound.
    constexpr Case cases[] = {
        { "0.4 us", 400, 0, 1, false },
        { "2047.9 us", 2047900, 2047, 2048, false },
        { "2048 us", 2048 * us, 2048, 2112, false },
        { "2100 us", 2100 * us, 2048, 2112, false },
        { "18431 us", 18431 * us, 2303, 18432, false },
        { "18432 us overflows", 18432 * us, 2304, 18432, true },
        { "50 ms overflows", 50 * ms, 2304, 18432, true },
    };
    for (const auto& c : cases)
    {
        auto h = freshHistogram();
        h->recordCallback (1 * ms, c.durationNs, 256);
        EXPECT_EQ (h->getDurationBucket (c.bucket), 1u) << c.name;
        const auto s = h->summarise();
        EXPECT_EQ (s.p50.valueUs, c.p50Us) << c.name;
        EXPECT_EQ (s.p50.lowerBound, c.lowerBound) << c.name;
        EXPECT_EQ (s.durationOverflows, c.lowerBound ? 1u : 0u) << c.name;
    }
}

TEST (PerformanceHistogram, percentilesWalkTheCumulativeCounts)
{
    auto h = freshHistogram();
    for (int i = 0; i < 98; ++i)
        h->recordCallback (0, 100 * us, 256);
    h->recordCallback (0, 900 * us, 256);
    h->recordCallback (0, 3000 * us, 256);
    const auto s = h->summarise();
    EXPECT_EQ (s.p50.valueUs, 101u);
    EXPECT_EQ (s.p95.valueUs, 101u);
    // The 99th of 100 sorted durations is the 900 us one, in the bucket that ends at 901.
    EXPECT_EQ (s.p99.valueUs, 901u);
    // 3000 us lies in the 15th wide bucket, which ends at 2048 + 15 x 64 = 3008.
    EXPECT_EQ (computeHistogramPercentile (*h, 1.0).valueUs, 3008u);
    EXPECT_NEAR (s.meanUs, (98 * 100 + 900 + 3000) / 100.0, 1e-9);
    EXPECT_NEAR (s.maxUs, 3000.0, 1e-9);
}

TEST (PerformanceHistogram, intervalsBetweenStartsAreCountedInTenthsOfAMillisecond)
{
    auto h = freshHistogram();
    h->recordCallback (100 * ms, 50 * us, 256);
    h->recordCallback (110 * ms, 50 * us, 256);
    // 10 ms between starts is 100 tenths; the reported figure is again the upper edge, 10.1 ms.
    EXPECT_EQ (h->getIntervalBucket (100), 1u);
    EXPECT_EQ (h->summarise().intervalP50.valueUs, 10100u);

    h->recordCallback (105 * ms, 50 * us, 256); // a start before the previous one counts no interval
    h->recordCallback (200 * ms, 50 * us, 256); // 95 ms: overflow
    const auto s = h->summarise();
    EXPECT_EQ (s.intervalOverflows, 1u);
    // Interval buckets end at 511 tenths, so anything longer is reported as at least 51.1 ms.
    EXPECT_EQ (s.intervalP99.valueUs, 51100u);
    EXPECT_TRUE (s.intervalP99.lowerBound);
}

TEST (PerformanceHistogram, aCallbackLongerThanItsAudioIsADeadlineMiss)
{
    auto h = freshHistogram();
    h->recordCallback (0, 5400 * us, 256); // 256 frames at 48 kHz last 5.33 ms
    h->recordCallback (0, 5300 * us, 256);
    const auto s = h->summarise();
    EXPECT_EQ (s.deadlineMisses, 1u);
    // 10.7 ms of work against 512 frames, or 10.667 ms, of audio: about 100.3 percent, so the
    // figure may exceed 100.
    EXPECT_NEAR (s.processingPercent, 100.0 * 10700.0 / (512.0 / 48.0 * 1000.0), 1e-6);
}

TEST (PerformanceHistogram, recordingAllocatesNothingAndResetClearsEverything)
{
    auto h = freshHistogram();
    {
        rvl::test::AllocationScope scope;
        for (int i = 0; i < 1000; ++i)
            h->recordCallback ((std::uint64_t)i * 5 * ms + 1, 200 * us, 256);
        EXPECT_EQ (scope.realtimeFaults(), 0u);
    }
    h->reset (44100.0);
    EXPECT_EQ (h->getCallbacks(), 0u);
    EXPECT_EQ (h->getDurationBucket (200), 0u);
    EXPECT_EQ (h->getIntervalBucket (50), 0u);
    h->recordCallback (7 * ms, 10 * us, 256);
    // 7 ms would fall into bucket 70 if the first start after a reset were measured from zero; it
    // must count no interval at all.
    EXPECT_EQ (h->getIntervalBucket (70), 0u) << "the last start was cleared too";
}

TEST (PerformanceHistogram, theReportNamesItsKeysAndSemantics)
{
    auto h = freshHistogram();
    h->recordCallback (0, 50 * ms, 256);
    juce::DynamicObject o;
    describeCallbackTiming (o, h->summarise());
    EXPECT_EQ ((int)o.getProperty ("p50Us"), 18432);
    EXPECT_TRUE ((bool)o.getProperty ("p50LowerBound"));
    EXPECT_EQ ((int)o.getProperty ("durationHistogramOverflows"), 1);
    EXPECT_EQ ((int)o.getProperty ("durationHistogramLimitUs"), 18432);
    EXPECT_EQ (o.getProperty ("timingQuantiles").toString(),
               "live histogram estimates: 1us through2048us, then64us through18432us; >= when censored");
    // The order of the keys is part of the report: callbackCount comes first.
    EXPECT_EQ (o.getProperties().getName (0).toString(), "callbackCount");
}

TEST (PerformanceHistogram, limiterGainIsReportedAsReductionInDecibels)
{
    EXPECT_EQ (gainReductionDb (1.0), 0.0);
    EXPECT_NEAR (gainReductionDb (0.5), 6.0206, 1e-4);
    // 240 dB is the reduction of a gain of 1e-12, so a gain of zero still gives a finite number.
    EXPECT_NEAR (gainReductionDb (0.0), 240.0, 1e-9);
}

TEST (StageTimer, accumulatesSumsMaximaFrameRangeAndDeadlineMisses)
{
    StageTimer timer;
    timer.reset (48000.0);
    std::array<std::uint64_t, numStages> a {}, b {};
    a[0] = 100 * us;
    a[2] = 2 * ms;
    b[2] = 4 * ms;
    b[7] = 2 * ms; // 6 ms in all: over the 5.33 ms of 256 frames
    // 2.1 ms in all fits into the 5.33 ms of 256 frames, so the one expected miss comes from b,
    // whose 128 frames last just 2.67 ms.
    timer.accumulate (a, 256);
    timer.accumulate (b, 128);
    timer.noteRejectedCallback();
    const auto t = timer.snapshot();
    EXPECT_EQ (t.callbacks, 2u);
    EXPECT_EQ (t.deadlineMisses, 1u);
    EXPECT_EQ (t.sums[2], 6 * ms);
    EXPECT_EQ (t.maxima[2], 4 * ms);
    EXPECT_EQ (t.maxima[0], 100 * us);
    EXPECT_EQ (t.minimumFrames, 128);
    EXPECT_EQ (t.maximumFrames, 256);
    // A rejected callback has its own counter and is not among the two callbacks above.
    EXPECT_EQ (t.rejectedCallbacks, 1u);

    timer.reset (48000.0);
    EXPECT_EQ (timer.snapshot().sums[2], 0u);
    // The smallest frame count reads 0 again when no callback has been seen since the reset.
    EXPECT_EQ (timer.snapshot().minimumFrames, 0);
    EXPECT_STREQ (stageName (3), "appsAndMix");
    EXPECT_STREQ (stageName (8), "tail");
}

TEST (StageMarks, chunksOfOneStageAddUpInItsSlot)
{
    StageMarks marks;
    marks.begin (1000);
    marks.mark (Stage::setup, 1500);
    for (int chunk = 0; chunk < 3; ++chunk)
    {
        const std::uint64_t base = 2000 + (std::uint64_t)chunk * 1000;
        // A mark charges the time since the previous mark to its stage. The first output mark gets
        // 2100 - 1500 = 600, later ones 700 since the last input mark, and each input mark gets
        // 300.
        marks.mark (Stage::output, base + 100);
        marks.mark (Stage::input, base + 400);
    }
    EXPECT_EQ (marks.getDurations()[0], 500u);
    EXPECT_EQ (marks.getDurations()[(int)Stage::input], 900u);
    EXPECT_EQ (marks.getDurations()[(int)Stage::output], 600u + 700u + 700u);

    // The real clock: a sleep shows up in its slot.
    marks.begin();
    std::this_thread::sleep_for (std::chrono::milliseconds (2));
    marks.mark (Stage::vocal);
    // A sleep lasts at least as long as asked, so only a lower limit can be tested.
    EXPECT_GE (marks.getDurations()[(int)Stage::vocal], 2 * ms);
}

TEST (PerformanceReportParts, headphoneProtectionAndLevelObjectsCarryTheirKeys)
{
    HeadphoneProtectionFigures f;
    f.enabled = true;
    f.effectiveGain = 0.5f;
    f.overloadFrames = 3;
    const auto v = describeHeadphoneProtection (f);
    EXPECT_NEAR ((double)v["reductionDb"], 6.0206, 1e-4);
    EXPECT_EQ ((int)v["overloadFrames"], 3);
    EXPECT_EQ ((int)v["algorithmicDelaySamples"], 0);

    juce::DynamicObject levels;
    // The second figure of the reading comes out under the key "rms".
    describePeakReading (levels, "stream", { 0.5f, 0.25f, true });
    EXPECT_EQ ((double)levels.getProperty ("stream")["rms"], 0.25);
    EXPECT_TRUE ((bool)levels.getProperty ("stream")["clip"]);
}
} // namespace
