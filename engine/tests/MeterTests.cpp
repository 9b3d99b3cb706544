/*
 * Checks two level meters by feeding them known frames and comparing the readings. PeakMeter
 * gathers frames until publish() closes a block and merges it into a maximum that lasts until
 * takeReading() collects it. RmsMeter needs prepare() first and publishes by itself whenever a
 * window of frames is full. Both take magnitudes, and both hand out a clip flag once.
 */
#include "dsp/PeakMeter.h"
#include "engine/RmsMeter.h"

#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
using namespace rvl;

TEST (PeakMeter, publishingIntoAnEmptyMaximumStoresTheNewPair)
{
    PeakMeter meter;
    EXPECT_EQ (meter.getMaxWord(), PeakMeter::emptyPair);
    meter.addFrame (-0.5f, 0.25f);
    meter.publish();
    // The left sample was -0.5: the packed pair holds magnitudes, without the sign.
    EXPECT_EQ (meter.getMaxWord(), PeakMeter::packPair (0.5f, 0.25f, false, false));
    EXPECT_EQ (meter.getLastWord(), meter.getMaxWord());
}

TEST (PeakMeter, aSmallerBlockKeepsTheLargerMagnitudesAndOrsTheClipFlags)
{
    PeakMeter meter;
    meter.addFrame (1.5f, 0.2f); // left clips
    meter.publish();
    meter.addFrame (0.1f, 1.0f); // right clips at exactly 1.0
    meter.publish();

    const auto reading = meter.takeReading();
    ASSERT_TRUE (reading.valid);
    EXPECT_EQ (reading.left, 1.5f);
    EXPECT_EQ (reading.right, 1.0f);
    EXPECT_TRUE (reading.clipLeft);
    EXPECT_TRUE (reading.clipRight);

    // Nothing new: the reading falls back to the last block, without clip flags.
    const auto again = meter.takeReading();
    EXPECT_EQ (again.left, 0.1f);
    // The last block did clip on the right, but the first take already collected that flag.
    EXPECT_FALSE (again.clipRight);
}

// The right flag comes from the extra bits alone: the infinity beside it reads as 0 and sets no
// flag, just as the NaN sets none on the left.
TEST (PeakMeter, nonFiniteValuesCountAsSilenceAndExtraBitsAreOred)
{
    PeakMeter meter;
    meter.addFrame (std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), PeakMeter::clipRightBit);
    meter.publish();
    const auto reading = meter.peekReading();
    EXPECT_EQ (reading.left, 0.0f);
    EXPECT_EQ (reading.right, 0.0f);
    EXPECT_FALSE (reading.clipLeft);
    EXPECT_TRUE (reading.clipRight);
}

TEST (PeakMeter, interleavedFramesMeterAsTheSameFramesOneByOne)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* name;
        std::vector<float> frames;
    };
    const Case cases[] = {
        { "negative peaks", { -0.5f, 0.25f, 0.125f, -0.75f, 0.0f, -0.0f } },
        { "non-finite samples among small ones", { nan, 0.25f, 0.5f, -inf, inf, nan } },
        { "just under and exactly at full scale", { 0.99999994f, 1.0f, -1.0f, 0.5f } },
        { "past full scale and denormal", { 1.0e-40f, -3.0f, 2.0f, 1.0e-41f } },
        { "no frame", {} },
    };
    for (const auto& c : cases)
    {
        PeakMeter one, block;
        // Samples come in left/right pairs, so six make three frames. The empty case gives 0, and
        // then data() may be null: addInterleaved must cope with that.
        const int n = (int)c.frames.size() / 2;
        for (int i = 0; i < n; ++i)
            one.addFrame (c.frames[(size_t)(2 * i)], c.frames[(size_t)(2 * i + 1)]);
        block.addInterleaved (c.frames.data(), n);
        one.publish();
        block.publish();
        // Comparing packed words checks both magnitudes and both clip flags at once, bit for bit.
        EXPECT_EQ (block.getLastWord(), one.getLastWord()) << c.name;
    }

    // And both against the readings by hand.
    PeakMeter meter;
    // Two frames: the left channel gets the largest float below 1 and then a NaN, the right gets
    // -1 and 0.5. Only the right may clip.
    const float frames[] = { 0.99999994f, -1.0f, nan, 0.5f };
    meter.addInterleaved (frames, 2);
    meter.publish();
    const auto reading = meter.peekReading();
    EXPECT_EQ (reading.left, 0.99999994f);
    EXPECT_EQ (reading.right, 1.0f);
    EXPECT_FALSE (reading.clipLeft) << "under full scale";
    EXPECT_TRUE (reading.clipRight) << "at full scale";
}

TEST (PeakMeter, aConsumerTakingBetweenLoadAndSwapLosesNothing)
{
    // The race is reproduced by hand: the word a publish loaded is gone when it swaps.
    PeakMeter meter;
    meter.addFrame (0.9f, 0.9f);
    meter.publish();
    EXPECT_TRUE (meter.takeReading().valid);
    // Quieter than the pair already taken, so a 0.9 in the next reading would mean that the old
    // maximum had come back.
    meter.addFrame (0.3f, 0.4f);
    meter.publish();
    const auto reading = meter.takeReading();
    EXPECT_EQ (reading.left, 0.3f);
    EXPECT_EQ (reading.right, 0.4f);
}

TEST (PeakMeter, resetEmptiesTheMeterAndSetsTheMonoFlag)
{
    PeakMeter meter;
    meter.addFrame (0.7f, 0.7f);
    meter.publish();
    meter.reset (true);
    EXPECT_TRUE (meter.isMono());
    EXPECT_EQ (meter.getLastWord(), 0u);
    EXPECT_EQ (meter.getMaxWord(), PeakMeter::emptyPair);
    // The mono flag follows the argument of the latest reset and doesn't stick.
    meter.reset (false);
    EXPECT_FALSE (meter.isMono());
}

TEST (RmsMeter, aConstantHalfPublishesRmsAndPeakOfOneHalfEveryTwentyMilliseconds)
{
    struct Case
    {
        double rate;
        int window;
    };
    // Twenty milliseconds are 960 frames at 48000 Hz and 882 at 44100. The extreme rates would
    // give 20 and 20000, but the window stays at 160 and 3840, which are 20 ms at 8000 and 192000
    // Hz.
    constexpr Case cases[] = { { 48000.0, 960 }, { 44100.0, 882 }, { 1000.0, 160 }, { 1.0e6, 3840 } };
    for (const auto& c : cases)
    {
        RmsMeter meter;
        meter.prepare (c.rate);
        ASSERT_EQ (meter.getWindowFrames(), c.window) << c.rate;
        // One frame short of a window, so that the next one completes it. The channels have
        // opposite signs: averaging them before squaring would give 0 instead of 0.5.
        for (int i = 0; i < c.window - 1; ++i)
            meter.addFrame (0.5f, -0.5f, false);
        EXPECT_EQ (meter.peekReading().rms, 0.0f) << "no window complete yet";
        meter.addFrame (0.5f, -0.5f, false);
        const auto reading = meter.takeReading();
        EXPECT_NEAR (reading.rms, 0.5f, 1e-6f) << c.rate;
        EXPECT_EQ (reading.peak, 0.5f);
        EXPECT_FALSE (reading.clip);
    }
}

TEST (RmsMeter, measuresASineAndTakesClipAndHold)
{
    RmsMeter meter;
    // A rate that is not a number must still give a usable window, here the same 960 frames as
    // 48000 Hz.
    meter.prepare (std::numeric_limits<double>::quiet_NaN());
    ASSERT_EQ (meter.getWindowFrames(), 960);
    rvl::test::AllocationScope scope;
    for (int i = 0; i < 960; ++i)
    {
        // A 1000 Hz cycle takes 48 frames, so the window holds 20 whole cycles and the RMS is the
        // amplitude over the square root of two, about 0.566. Frame 12 lands on the crest, which
        // gives the peak of 0.8.
        const auto s = 0.8f * (float)std::sin (2.0 * M_PI * 1000.0 * i / 48000.0);
        meter.addFrame (s, s, false);
    }
    // Read before the checks below, so that it covers the addFrame loop and not their own
    // allocations.
    EXPECT_EQ (scope.realtimeFaults(), 0u);
    auto reading = meter.takeReading();
    EXPECT_NEAR (reading.rms, 0.8f / std::sqrt (2.0f), 1e-3f);
    EXPECT_NEAR (reading.peak, 0.8f, 1e-3f);

    // The clip argument is false throughout, so the flag has to come from the single sample of 20.
    for (int i = 0; i < 960; ++i)
        meter.addFrame (i == 10 ? 20.0f : 0.0f, 0.0f, false);
    reading = meter.takeReading();
    EXPECT_EQ (reading.peak, 16.0f) << "clamped to 16";
    EXPECT_TRUE (reading.clip);
    EXPECT_FALSE (meter.takeReading().clip) << "the clip flag is taken";
}
} // namespace

namespace rvl
{
// A plug-in or a driver can hand over infinities and NaNs: the meter must show them as
// silence, never as an infinite peak with a CLIP mark that then sticks.
TEST (PeakMeter, nonFiniteSamplesReadAsSilenceWithoutAClip)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* name;
        float left, right;
    };
    const Case cases[] = { { "infinities", inf, -inf }, { "NaNs", nan, -nan }, { "mixed", inf, nan } };
    for (const auto& c : cases)
    {
        PeakMeter meter;
        // A good frame comes first in the same block: its peaks must survive the bad one, neither
        // replaced by it nor wiped to zero.
        meter.addFrame (0.25f, 0.125f);
        meter.addFrame (c.left, c.right);
        meter.publish();
        const auto reading = meter.takeReading();
        EXPECT_TRUE (reading.valid) << c.name;
        EXPECT_FLOAT_EQ (reading.left, 0.25f) << c.name;
        EXPECT_FLOAT_EQ (reading.right, 0.125f) << c.name;
        EXPECT_FALSE (reading.clipLeft || reading.clipRight) << c.name;
    }
}
} // namespace rvl
