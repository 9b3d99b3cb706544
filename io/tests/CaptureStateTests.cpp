/*
 * Checks the parts of capture that need no sound server: the route word, the choice of a process,
 * and the mixing of streams. Each is driven by direct calls on the test's own thread, so the
 * results are exact and need no waits. The steps of a test share one object, and each expects the
 * state the previous step left behind.
 */
#include "io/CaptureMixer.h"
#include "io/CaptureTargetResolver.h"
#include "io/RouteSignal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace rvl::io
{
namespace
{
// Builds a route word: the class in the lowest two bits, the hold in the next two, the counter
// above them. Hold and class must lie in 0 to 3 or they spill into the field above. For example,
// word (5, 1, 3) is 80 + 4 + 3 = 87.
constexpr std::uint64_t word (std::uint64_t counter, int hold, int routeClass) { return counter * 16 + (std::uint64_t)hold * 4 + (std::uint64_t)routeClass; }

TEST (RouteSignal, everyWriterKeepsTheHoldBitsAndAdvancesTheCounter)
{
    std::atomic<std::uint64_t> shared { word (5, 1, 3) };
    RouteSignal signal (&shared);
    // Goes from 87 to 6 * 16 + 4 + 1 = 101: the counter advances, the hold stays 1 and the class
    // becomes 1.
    signal.markUnknown();
    EXPECT_EQ (shared.load(), word (6, 1, 1));
    EXPECT_TRUE (signal.getEvent().take());
    EXPECT_FALSE (signal.getEvent().take()) << "the event resets itself";

    // Class 0 advances the counter too, but raises no event.
    signal.markUnavailable();
    EXPECT_EQ (shared.load(), word (7, 1, 0));
    EXPECT_FALSE (signal.getEvent().take());
    EXPECT_EQ (signal.getAcknowledged().load(), ~std::uint64_t { 0 });
}

TEST (RouteSignal, aPublicationFromAStaleWordIsDropped)
{
    // Without a shared word the signal works on one of its own.
    RouteSignal signal;
    auto& w = signal.getWord();
    w = word (2, 2, 1);
    const auto seen = w.load();
    // publish takes the word its caller decided from and succeeds only if that is still the
    // current one. Here 41 becomes 59: counter 3, hold 2, class 3.
    EXPECT_TRUE (signal.publish (seen, 3));
    EXPECT_EQ (w.load(), word (3, 2, 3));

    const auto stale = w.load();
    signal.markUnknown(); // a server event between the read and the publication
    EXPECT_FALSE (signal.publish (stale, 3));
    EXPECT_EQ (w.load(), word (4, 2, 1)) << "the pending change stays";

    const auto now = w.load();
    // Succeeds yet leaves the counter alone, so readers that watch the word see no change.
    EXPECT_TRUE (signal.publish (now, 1));
    EXPECT_EQ (w.load(), now) << "the same class is no change";
}

platform::CaptureTarget app (std::uint32_t pid, std::uint64_t start, const char* path = "/usr/bin/player")
{
    return { pid, start, path, "player" };
}

TEST (TargetResolver, choosesByPathOnlyAnUnambiguousInstanceAndFollowsOneRestart)
{
    CaptureTargetResolver resolver;
    const auto other = app (30, 1, "/usr/bin/other");
    // Process id 0 means that the path alone chooses.
    resolver.reset ({ 0, 0, "/usr/bin/player", "player" }, {});
    EXPECT_FALSE (resolver.resolve ({ app (10, 100), app (11, 200), other }).has_value()) << "two instances";
    EXPECT_FALSE (resolver.resolve ({ other }).has_value());
    auto found = resolver.resolve ({ app (11, 200), other });
    ASSERT_TRUE (found.has_value());
    EXPECT_EQ (found->processId, 11u);

    // Bound to 11 now: a second instance appearing does not move the capture.
    found = resolver.resolve ({ app (11, 200), app (12, 300) });
    ASSERT_TRUE (found.has_value());
    EXPECT_EQ (found->processId, 11u);

    // 11 ends: 12 was seen while 11 lived, so only an instance started afterwards counts.
    EXPECT_FALSE (resolver.resolve ({ app (12, 300) }).has_value());
    found = resolver.resolve ({ app (12, 300), app (13, 400) });
    ASSERT_TRUE (found.has_value());
    EXPECT_EQ (found->processId, 13u);

    // 13 ends and two new ones start: no pick.
    EXPECT_FALSE (resolver.resolve ({ app (12, 300), app (14, 500), app (15, 600) }).has_value());
}

TEST (TargetResolver, aChosenProcessIsNotReplacedByAnOlderOrAnEmptyPath)
{
    CaptureTargetResolver resolver;
    // The second argument lists the processes already running at the choice; none of them can
    // count as a restart of the chosen one.
    resolver.reset (app (10, 100), { app (9, 50), app (10, 100) });
    EXPECT_EQ (resolver.resolve ({ app (9, 50), app (10, 100) })->processId, 10u);
    EXPECT_FALSE (resolver.resolve ({ app (9, 50), app (8, 90) }).has_value()) << "started before the chosen one";
    // An instance is known by id and start time together: 101 is later than 100, so this process
    // 10 is a successor.
    EXPECT_EQ (resolver.resolve ({ app (9, 50), app (8, 90), app (10, 101) })->processId, 10u) << "id reused later: a new instance";

    // An empty target matches nothing.
    resolver.reset ({}, { app (9, 50) });
    EXPECT_FALSE (resolver.resolve ({ app (9, 50) }).has_value());
}

struct MixerTest : ::testing::Test
{
    std::vector<float> out;
    // The lag is 100 frames. Each output call brings n interleaved stereo frames, so 2 * n floats
    // are appended.
    CaptureMixer mixer { 100, [this] (const float* frames, int n)
                         {
                             out.insert (out.end(), frames, frames + 2 * n);
                         } };
};

TEST_F (MixerTest, oneStreamPassesStraightThroughWithBadSamplesMended)
{
    const float inf = std::numeric_limits<float>::infinity();
    // NaN and both infinities become 0, while finite values are clamped to 16 on either side.
    const float in[] = { 0.5f, -0.5f, std::nanf (""), inf, -inf, 20.0f, -17.0f, 1.0f };
    EXPECT_TRUE (mixer.add (7, in, 4));
    EXPECT_EQ (out, (std::vector<float> { 0.5f, -0.5f, 0.0f, 0.0f, 0.0f, 16.0f, -16.0f, 1.0f }));
    out.clear();
    EXPECT_TRUE (mixer.add (7, nullptr, 3));
    EXPECT_EQ (out, std::vector<float> (6, 0.0f)) << "a hole is silence of its length";
}

TEST_F (MixerTest, streamsAreSummedInStepAndAStreamThatFallsBehindCountsAsSilent)
{
    const auto frames = [] (int n, float value)
    {
        return std::vector<float> ((size_t)(2 * n), value);
    };
    mixer.add (1, frames (50, 10.0f).data(), 50);
    EXPECT_EQ (out.size(), 100u) << "alone, a stream flows straight through";

    out.clear();
    mixer.add (2, frames (30, 9.0f).data(), 30);
    EXPECT_TRUE (out.empty()) << "the second stream waits for the first to deliver the same stretch";
    // Thirty frames are now common to both and leave as 10 + 9 = 19, clamped to 16. Ten frames of
    // stream 1 stay queued.
    mixer.add (1, frames (40, 10.0f).data(), 40);
    ASSERT_EQ (out.size(), 60u);
    EXPECT_EQ (out.front(), 16.0f) << "the sum is clamped";

    out.clear();
    mixer.add (1, frames (150, 0.25f).data(), 150); // stream 2 is now 160 frames behind, past the lag of 100
    // Stream 1 has 10 + 150 = 160 frames queued and keeps 50, half the lag, so 110 leave: the ten
    // old ones at 10.0, then a hundred at 0.25.
    ASSERT_EQ (out.size(), 2u * 110) << "all but half the lag leaves";
    EXPECT_EQ (out[0], 10.0f) << "stream 1's older frames come first";
    EXPECT_EQ (out.back(), 0.25f);

    out.clear();
    // The 50 frames still queued for stream 1 are dropped, not flushed: the output below holds
    // stream 2's 30 frames and nothing else.
    mixer.remove (1);
    EXPECT_EQ (mixer.getNumStreams(), 1);
    mixer.add (2, frames (30, 9.0f).data(), 30);
    EXPECT_EQ (out.size(), 60u) << "the remaining stream flows alone";
    EXPECT_EQ (out.back(), 9.0f);
}

TEST_F (MixerTest, refusesMoreStreamsThanItHasSlotsFor)
{
    const float frame[] = { 0.1f, 0.1f };
    for (std::uint32_t k = 0; k < (std::uint32_t)CaptureMixer::maxStreams; ++k)
        EXPECT_TRUE (mixer.add (k, frame, 1));
    // Key 99 is a new stream only as long as maxStreams is at most 99; a known key would be
    // accepted.
    EXPECT_FALSE (mixer.add (99, frame, 1));
    // Frees every slot, so the key refused before is now taken.
    mixer.clear();
    EXPECT_EQ (mixer.getNumStreams(), 0);
    EXPECT_TRUE (mixer.add (99, frame, 1));
}
} // namespace
} // namespace rvl::io
