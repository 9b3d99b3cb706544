/*
 * Feeds a PluginCallProfiler made-up start times and durations in nanoseconds and checks the JSON
 * it writes. Calls are gathered for one callback with recordPluginCall, closed with recordCallback
 * and read back through writeJson, which also drains the queue of finished callbacks. The limits
 * on stored calls, queued callbacks, instances, registrations and histogram bins are passed on
 * purpose to see what is counted as dropped.
 */
#include "plugins/PluginCallProfiler.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

using rvl::PluginCallProfiler;

namespace
{
constexpr std::uint64_t us = 1000;
constexpr std::uint64_t ms = 1000 * us;

struct Profiler : ::testing::Test
{
    void SetUp() override
    {
        // Buffers first, then the rate that turns frames into a budget; recording needs the switch
        // too, as a disabled profiler records nothing.
        ASSERT_TRUE (profiler.allocateBuffers());
        profiler.prepare (48000.0);
        profiler.setEnabled (true);
    }

    // One recorded callback of 256 frames (budget 5.333 ms) with the given calls.
    void callback (std::uint64_t start, std::uint64_t duration, std::initializer_list<std::pair<std::uint64_t, std::uint64_t>> calls = {})
    {
        // Drops only the calls gathered for the callback in progress; finished callbacks stay
        // queued, so hundreds can pile up before one report.
        profiler.reset();
        for (auto [id, ns] : calls)
            profiler.recordPluginCall (id, 1, 0, 256, ns, false, false);
        profiler.recordCallback (start, duration, 256);
    }

    juce::var report() { return profiler.writeJson(); }

    PluginCallProfiler profiler;
};
} // namespace

TEST_F (Profiler, callsBeyondTheEventLimitAreCountedAndTimedButNotStored)
{
    profiler.reset();
    // 129 calls against room for 128: the last still adds to the sum (129 x 10 us = 1290 us) but
    // is not stored.
    for (int i = 0; i < 129; ++i)
        profiler.recordPluginCall (7, 1, 0, 256, 10 * us, false, false);
    profiler.recordCallback (1 * ms, 2 * ms, 256);
    const auto r = report();
    EXPECT_EQ ((int)r["eventDrops"], 1);
    EXPECT_EQ ((int)r["attributedCalls"], 128);
    EXPECT_DOUBLE_EQ ((double)r["pluginCallSumPerCallback"]["totalUs"], 1290.0);
    EXPECT_EQ ((int)r["callbacksProfiled"], 1);
}

TEST_F (Profiler, aFullQueueDropsTheNextCallbackWithAllItsCalls)
{
    // Nothing reads the queue during the loop, so 512 callbacks fill it and the next is lost with
    // its three calls. Writing the report then leaves none pending.
    for (int i = 0; i < 512; ++i)
        callback ((std::uint64_t) (i + 1) * 10 * ms, 1 * ms);
    callback (600 * 10 * ms, 1 * ms, { { 1, 5 * us }, { 2, 5 * us }, { 3, 5 * us } });
    const auto r = report();
    EXPECT_EQ ((int)r["droppedCallbacks"], 1);
    EXPECT_EQ ((int)r["droppedCalls"], 3);
    EXPECT_EQ ((int)r["callbacksProfiled"], 512);
    EXPECT_EQ ((int)r["pendingCallbacks"], 0);
}

TEST_F (Profiler, missedCallbacksKeepTheEightLongestLongestFirst)
{
    callback (10 * ms, 6 * ms, { { 5, 4 * ms } }); // 6 ms against a 5.33 ms budget
    // These last 7 to 13 ms. With the 6 ms and 5.5 ms callbacks that makes nine misses, and the
    // eight kept run from 13 ms down to 6 ms.
    for (int i = 0; i < 7; ++i)
        callback ((std::uint64_t) (20 + 10 * i) * ms, (std::uint64_t) (7 + i) * ms);
    callback (200 * ms, 5500 * us); // a ninth, shorter miss
    callback (300 * ms, 1 * ms); // on time
    const auto r = report();
    EXPECT_EQ ((int)r["deadlineMisses"], 9);
    const auto* worst = r["worstMissedCallbacks"].getArray();
    ASSERT_EQ (worst->size(), 8);
    EXPECT_DOUBLE_EQ ((double)(*worst)[0]["callbackUs"], 13000.0);
    EXPECT_DOUBLE_EQ ((double)(*worst)[7]["callbackUs"], 6000.0);
    EXPECT_NEAR ((double)(*worst)[7]["deadlineUs"], 5333.333, 0.001);
    EXPECT_EQ ((*worst)[7]["calls"].getArray()->size(), 1);
    const auto* instances = r["instances"].getArray();
    ASSERT_EQ (instances->size(), 1);
    EXPECT_FALSE ((bool)(*instances)[0]["metadataAvailable"]);
    // The share divides by the wall time of all nine misses, also the one not kept, but not the
    // on-time callback: 4 / 81.5 ms is about 4.91 percent.
    EXPECT_NEAR ((double)(*instances)[0]["shareOfAllMissedCallbackWallPercent"], 4.0 * 100.0 / (6 + 7 + 8 + 9 + 10 + 11 + 12 + 13 + 5.5), 1.0e-9);
}

TEST_F (Profiler, histogramBinsAreUpperEdgesAndOverflowMakesQuantilesLowerBounds)
{
    // A value equal to an edge goes to the bin above: 999 ns is below 1 us, 1000 ns is not. Edges
    // double up to 65536 us, so 70 ms lands in bin 17, the overflow.
    EXPECT_EQ (rvl::MetricStats::binOf (3500), 2); // 3.5 us: upper edge 4
    EXPECT_EQ (rvl::MetricStats::binOf (999), 0);
    EXPECT_EQ (rvl::MetricStats::binOf (1000), 1);
    EXPECT_EQ (rvl::MetricStats::binOf (70 * ms), 17);

    rvl::MetricStats stats;
    // Of 100 samples the 50th lies in bin 2 and reports its edge, 4 us; the 99th overflowed, so
    // p99 gives the last edge as a lower bound. The maximum stays exact.
    for (int i = 0; i < 98; ++i)
        stats.add (3500);
    stats.add (70 * ms);
    stats.add (70 * ms);
    const auto json = stats.toJson();
    EXPECT_DOUBLE_EQ ((double)json["p50Us"], 4.0);
    EXPECT_FALSE ((bool)json["p50UsLowerBound"]);
    EXPECT_DOUBLE_EQ ((double)json["p99Us"], 65536.0);
    EXPECT_TRUE ((bool)json["p99UsLowerBound"]);
    EXPECT_EQ ((int)json["overflowCount"], 2);
    EXPECT_DOUBLE_EQ ((double)json["maxUs"], 70000.0);
}

TEST_F (Profiler, instancesAndRegistrationsBeyondTheLimitAreCounted)
{
    juce::PluginDescription description;
    description.name = "X";
    for (std::uint64_t id = 1; id <= 257; ++id)
        profiler.registerInstance (id, description, 1, 0, "row");
    for (std::uint64_t id = 1; id <= 257; ++id)
        callback (id * 10 * ms, 1 * ms, { { id, 2 * us } });
    const auto r = report();
    EXPECT_EQ ((int)r["metadataDrops"], 1);
    EXPECT_EQ ((int)r["instanceDrops"], 1);
    EXPECT_EQ (r["instances"].getArray()->size(), 256);
}

TEST_F (Profiler, aDeviceStartEmptiesTheReport)
{
    callback (10 * ms, 1 * ms, { { 1, 2 * us } });
    callback (20 * ms, 1 * ms, { { 1, 2 * us } });
    profiler.prepare (48000.0);
    const auto r = report();
    EXPECT_EQ ((int)r["callbacksProfiled"], 0);
    EXPECT_EQ ((int)r["pendingCallbacks"], 0);
    EXPECT_EQ (r["instances"].getArray()->size(), 0);
    EXPECT_EQ ((int)r["reservedQueueBytes"], 1622016);
}

TEST_F (Profiler, intervalsNeedAPreviousRecordedCallback)
{
    callback (10 * ms, 1 * ms);
    callback (16 * ms, 2 * ms); // interval 6 ms: excess over 5.333 ms, gap 5 ms
    const auto r = report();
    EXPECT_EQ ((int)r["callbackSpacingExcess"]["count"], 1);
    EXPECT_NEAR ((double)r["callbackSpacingExcess"]["totalUs"], 666.667, 0.001);
    EXPECT_DOUBLE_EQ ((double)r["interCallbackGap"]["totalUs"], 5000.0);
}

TEST_F (Profiler, recordingOnTheAudioThreadAllocatesNothing)
{
    rvl::test::AllocationScope scope;
    // 600 callbacks exceed the queue's 512, so dropping a callback is covered too. No report is
    // written inside the scope, since building JSON allocates.
    for (int i = 0; i < 600; ++i)
        callback ((std::uint64_t) (i + 1) * ms, 100 * us, { { 1, 3 * us }, { 2, 4 * us } });
    EXPECT_EQ (scope.realtimeFaults(), 0u);
}

TEST (ProfilerOff, aDisabledProfilerRecordsNothing)
{
    // Made without the fixture, whose SetUp would enable it; the buffers exist, so the report says
    // allocated but not enabled.
    PluginCallProfiler profiler;
    ASSERT_TRUE (profiler.allocateBuffers());
    profiler.reset();
    profiler.recordPluginCall (1, 1, 0, 256, 1000, false, false);
    profiler.recordCallback (1000, 1000, 256);
    const auto r = profiler.writeJson();
    EXPECT_FALSE ((bool)r["enabled"]);
    EXPECT_EQ ((int)r["callbacksProfiled"], 0);
    const auto text = juce::JSON::toString (r, true);
    EXPECT_TRUE (text.startsWith ("{\"enabled\": false, \"allocated\": true")) << text.substring (0, 80);
    EXPECT_LT (text.indexOf ("\"histogramUpperEdgesUs\""), text.indexOf ("\"distributionSemantics\""));
    EXPECT_GT (text.indexOf ("\"worstMissedCallbacks\""), text.indexOf ("\"instances\""));
}
