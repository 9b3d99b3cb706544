/*
 * Checks the look-ahead limiter frame by frame and then in blocks. A frame enters a delay of about
 * one millisecond, the gain falls as soon as a peak enters that window, and the peak leaves at the
 * ceiling after the quieter frames ahead of it have been turned down too. The tests follow this
 * path through delay, attack, release and the handling of extreme input. The last one feeds the
 * same signal to two limiters, one per frame and one per block, and requires identical bits and an
 * identical gain after each block.
 */
#include "engine/StreamLimiter.h"

#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace
{
using namespace rvl;

// Leaves room for float rounding when a sample is multiplied by its gain.
constexpr float ceilingTolerance = 1.0e-6f;

TEST (StreamLimiter, lookAheadIsOneMillisecondRoundedUpAndBadRatesCountAs48k)
{
    struct Case
    {
        double rate;
        int lookahead;
    };
    // One millisecond at 44100 Hz is 44.1 frames, rounded up to 45 so the window does not fall
    // short. 7999, 384000 and infinity lie outside the accepted rates and are treated as 48000,
    // which gives 48.
    constexpr Case cases[] = { { 48000.0, 48 }, { 44100.0, 45 }, { 192000.0, 192 }, { 8000.0, 8 }, { 7999.0, 48 }, { 384000.0, 48 }, { std::numeric_limits<double>::infinity(), 48 } };
    for (const auto& c : cases)
    {
        StreamLimiter limiter;
        limiter.prepare (c.rate);
        EXPECT_EQ (limiter.getLookahead(), c.lookahead) << c.rate;
        EXPECT_EQ (limiter.getPublishedLookahead(), c.lookahead) << c.rate;
    }
}

TEST (StreamLimiter, aConstantHalfPassesUnchangedAfterTheSilentLookAhead)
{
    StreamLimiter limiter;
    limiter.prepare (48000.0);
    for (int i = 0; i < 48; ++i)
    {
        const auto out = limiter.processFrame ({ 0.5f, -0.5f });
        ASSERT_EQ (out.left, 0.0f);
        ASSERT_EQ (out.right, 0.0f);
    }
    // The comparison is exact on purpose: with the peak below the ceiling the gain has to be
    // precisely 1, not merely close to it.
    for (int i = 0; i < 1000; ++i)
    {
        const auto out = limiter.processFrame ({ 0.5f, -0.5f });
        ASSERT_EQ (out.left, 0.5f);
        ASSERT_EQ (out.right, -0.5f);
    }
    EXPECT_EQ (limiter.getPublishedGain(), 1.0f);
}

TEST (StreamLimiter, anImpulseLeavesAtTheCeilingAndTheFramesBeforeItAreAlreadyReduced)
{
    StreamLimiter limiter;
    limiter.prepare (48000.0);
    std::vector<StereoFrame> out;
    for (int i = 0; i < 400; ++i)
        out.push_back (limiter.processFrame ({ i == 200 ? 2.0f : 0.25f, 0.0f }));

    // Input i leaves at i + 48, so the impulse from 200 appears at output 248, and outputs 200 to
    // 247 carry inputs 152 to 199. Those are already scaled by ceiling / 2 because the gain drops
    // in the very call that takes in the impulse.
    const int lookahead = limiter.getLookahead();
    EXPECT_NEAR (std::fabs (out[200 + lookahead].left), StreamLimiter::ceiling, ceilingTolerance);
    const float g = StreamLimiter::ceiling / 2.0f;
    for (int i = 200; i < 200 + lookahead; ++i)
        EXPECT_NEAR (out[(size_t)i].left, 0.25f * g, 1e-6f) << "frame " << i << " is already reduced";
    EXPECT_EQ (out[199].left, 0.25f) << "before the impulse enters the window nothing is reduced";
}

TEST (StreamLimiter, aLoudSineNeverExceedsTheCeilingAtAnyRate)
{
    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        auto limiter = std::make_unique<StreamLimiter>();
        limiter->prepare (rate);
        float maxOut = 0.0f;
        for (int i = 0; i < (int)rate; ++i)
        {
            const float env = (i / 4000) % 2 == 0 ? 3.0f : 0.3f; // bursts with quiet gaps
            const float s = env * (float)std::sin (2.0 * M_PI * 997.0 * i / rate);
            // The right channel is a weaker, inverted copy, so the left one sets the peak.
            const auto out = limiter->processFrame ({ s, -0.7f * s });
            maxOut = std::max ({ maxOut, std::fabs (out.left), std::fabs (out.right) });
        }
        EXPECT_LE (maxOut, StreamLimiter::ceiling + ceilingTolerance) << rate;
        // The lower bound catches a limiter that stays under the ceiling only by turning the
        // bursts down too far.
        EXPECT_GT (maxOut, StreamLimiter::ceiling * 0.99f) << rate;
    }
}

TEST (StreamLimiter, afterAnOverloadTheGainRecoversWithSixtyMillisecondsAndNeverOvershoots)
{
    StreamLimiter limiter;
    limiter.prepare (48000.0);
    // One hundred frames outlast the 48-frame window, so it holds nothing but overload when the
    // quiet input starts.
    for (int i = 0; i < 100; ++i)
        limiter.processFrame ({ 2.0f, 2.0f });
    // The overload leaves the window lookahead frames after it stops.
    for (int i = 0; i <= limiter.getLookahead(); ++i)
        limiter.processFrame ({ 0.1f, 0.1f });
    const float g0 = limiter.getGain();
    ASSERT_NEAR (g0, StreamLimiter::ceiling / 2.0f, 0.01f);

    // 60 ms later the remaining reduction has fallen to 1/e of what it was.
    float previous = g0;
    bool monotonic = true;
    // 2880 frames are 60 ms at 48000 Hz.
    for (int i = 0; i < 2880; ++i)
    {
        limiter.processFrame ({ 0.1f, 0.1f });
        monotonic = monotonic && limiter.getGain() >= previous && limiter.getGain() <= 1.0f;
        previous = limiter.getGain();
    }
    EXPECT_TRUE (monotonic);
    // The reduction still left is compared, not the gain: starting from a gain of 0.5 it would
    // shrink from 0.5 to about 0.184, which is a gain near 0.816.
    EXPECT_NEAR ((1.0f - limiter.getGain()) / (1.0f - g0), std::exp (-1.0f), 0.01f);

    // Recovery stops at the new target: a peak of 1.0 asks for ceiling / 1.0.
    for (int i = 0; i < 48000; ++i)
        limiter.processFrame ({ 1.0f, 0.0f });
    // 48000 frames are more than sixteen release times of 2880, enough for the exponential
    // approach to close to within 1e-6.
    EXPECT_NEAR (limiter.getGain(), StreamLimiter::ceiling, 1e-6f);
    EXPECT_LE (limiter.getGain(), StreamLimiter::ceiling);
}

TEST (StreamLimiter, hugeInputIsClampedToSixtyFourAndNaNBecomesSilence)
{
    StreamLimiter limiter;
    limiter.prepare (48000.0);
    rvl::test::AllocationScope scope;
    // The 100 counts as 64, so the gain stands at ceiling / 64 after this single call.
    limiter.processFrame ({ 100.0f, std::numeric_limits<float>::quiet_NaN() });
    EXPECT_NEAR (limiter.getGain(), StreamLimiter::ceiling / 64.0f, 1e-7f);
    StereoFrame out;
    // 48 silent frames push the clamped one out: 64 times ceiling / 64 gives the ceiling.
    for (int i = 0; i < limiter.getLookahead(); ++i)
        out = limiter.processFrame ({ 0.0f, 0.0f });
    EXPECT_NEAR (out.left, StreamLimiter::ceiling, ceilingTolerance);
    EXPECT_EQ (out.right, 0.0f);
    EXPECT_EQ (scope.realtimeFaults(), 0u);
}
TEST (StreamLimiter, blocksGiveBitForBitWhatTheirFramesGiveOneByOne)
{
    // Blocks of several lengths (one frame, shorter and longer than the look-ahead) over a
    // signal that overloads, releases, jumps and carries NaN, infinity and denormals.
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        StreamLimiter byFrame, byBlock;
        byFrame.prepare (rate);
        byBlock.prepare (rate);
        // The six lengths add up to 425, so 60 blocks cover 4250 frames and the block edges fall
        // at changing points of the signal.
        const int lengths[] = { 1, 7, 128, 31, 256, 2 };
        int t = 0;
        for (int block = 0; block < 60; ++block)
        {
            const int n = lengths[block % 6];
            std::vector<float> frames;
            for (int i = 0; i < n; ++i, ++t)
            {
                const float sine = std::sin ((float)t * 0.05f);
                // Frames 300 to 599 of each 900 are loud at 2.5 and the rest quiet at 0.4, so
                // overload and release alternate.
                const float loud = (t / 300) % 3 == 1 ? 2.5f : 0.4f;
                float left = loud * sine, right = -0.7f * loud * sine;
                // Multiples of 97 turn into infinity when odd and NaN when even: frame 97 is
                // infinite, frame 194 is NaN.
                if (t % 97 == 0)
                    left = t % 2 == 0 ? nan : inf;
                if (t % 89 == 0)
                    right = t % 2 == 0 ? -inf : 1e-41f;
                frames.insert (frames.end(), { left, right });
            }
            // processBlock overwrites its buffer, so it gets a copy and the per-frame limiter
            // reads the untouched input.
            auto limited = frames;
            {
                rvl::test::AllocationScope scope;
                byBlock.processBlock (limited.data(), n);
                EXPECT_EQ (scope.realtimeFaults(), 0u);
            }
            for (int i = 0; i < n; ++i)
            {
                const auto expected = byFrame.processFrame ({ frames[(size_t)(2 * i)], frames[(size_t)(2 * i + 1)] });
                // Comparing bits also tells 0.0 from -0.0, which a float comparison treats as
                // equal.
                ASSERT_EQ (std::bit_cast<std::uint32_t> (limited[(size_t)(2 * i)]), std::bit_cast<std::uint32_t> (expected.left)) << t;
                ASSERT_EQ (std::bit_cast<std::uint32_t> (limited[(size_t)(2 * i + 1)]), std::bit_cast<std::uint32_t> (expected.right)) << t;
            }
            // Equal gains at the end of each block show that the state carried into the next one
            // agrees as well.
            ASSERT_EQ (byBlock.getGain(), byFrame.getGain());
            ASSERT_EQ (byBlock.getPublishedGain(), byFrame.getPublishedGain());
        }
        EXPECT_LT (byFrame.getGain(), 1.0f) << "the signal ends inside a reduction";
    }
}
} // namespace
