/*
 * Checks the delay line and the arithmetic that picks its delays. The line is compared with a
 * computed sine, with exact frame counts for its crossfade and, bit for bit, with ReferenceLine, a
 * plain model that keeps every frame. Table tests then cover validDeviceLatency, which turns two
 * device latencies into a frame count or 0, and StreamAlignment, which turns offset, plugin
 * latency and device latency into delays for apps, media and voice.
 */
#include "engine/AlignmentDelayLine.h"
#include "engine/StreamAlignment.h"

#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace
{
using namespace rvl;

float sineAt (int n) { return (float)std::sin (2.0 * M_PI * 440.0 * n / 48000.0); }

TEST (AlignmentDelayLine, aFixedDelayReproducesTheInputThatManyFramesLater)
{
    auto line = std::make_unique<AlignmentDelayLine>();
    line->prepare (48000.0);
    line->setTargetDelay (300);
    std::vector<float> out;
    for (int n = 0; n < 3000; ++n)
        out.push_back (line->processFrame ({ sineAt (n), -sineAt (n) }).left);
    ASSERT_FALSE (line->isFading());
    ASSERT_EQ (line->getDelay(), 300);
    // The move from 0 to 300 is itself a crossfade, 960 frames long from the first frame on, so
    // the comparison begins well after its end.
    for (int n = 2000; n < 3000; ++n)
        ASSERT_FLOAT_EQ (out[(size_t)n], sineAt (n - 300)) << n;
}

TEST (AlignmentDelayLine, aDelayChangeCrossfadesOverTwentyMillisecondsWithoutAJump)
{
    for (double rate : { 48000.0, 44100.0 })
    {
        auto line = std::make_unique<AlignmentDelayLine>();
        line->prepare (rate);
        const int fade = (int)(rate * 0.02);
        ASSERT_EQ (line->getFadeLength(), fade);

        float previous = 0.0f, largestStep = 0.0f;
        int n = 0;
        // Fills the line with sound, so that the tap at 480 finds signal as soon as the fade
        // begins. 480 frames are 4.4 periods of the sine, which puts old and new nearly in
        // opposition, so a hard switch could jump by almost 2.
        for (; n < 1000; ++n)
            previous = line->processFrame ({ sineAt (n), 0.0f }).left;

        line->setTargetDelay (480);
        int fadingFrames = 0;
        for (; n < 4000; ++n)
        {
            const float out = line->processFrame ({ sineAt (n), 0.0f }).left;
            largestStep = std::max (largestStep, std::fabs (out - previous));
            previous = out;
            fadingFrames += line->isFading() ? 1 : 0;
        }
        // The frame that ends the fade already reports isFading() as false, so a fade of 960
        // frames is seen on 959.
        EXPECT_EQ (fadingFrames + 1, fade) << rate;
        EXPECT_EQ (line->getDelay(), 480);
        // A 440 Hz sine moves at most 2 pi 440 / 48000 = 0.058 per frame; the crossfade may
        // add at most |old - new| / fade on top of it.
        EXPECT_LT (largestStep, 0.058f + 2.0f / (float)fade + 0.001f) << rate;
    }
}

TEST (AlignmentDelayLine, aFurtherChangeWaitsForTheRunningCrossfade)
{
    auto line = std::make_unique<AlignmentDelayLine>();
    line->setTargetDelay (100);
    line->processFrame ({});
    line->setTargetDelay (200);
    // With the one frame above, this makes 959 of the fade's 960 frames, so the delay still reads
    // 0. The next frame completes the fade to 100, and the fade to 200 then takes 960 frames of
    // its own.
    for (int i = 0; i < 958; ++i)
        line->processFrame ({});
    EXPECT_EQ (line->getDelay(), 0);
    line->processFrame ({});
    EXPECT_EQ (line->getDelay(), 100) << "the first fade finishes at its own target";
    for (int i = 0; i < 960; ++i)
        line->processFrame ({});
    EXPECT_EQ (line->getDelay(), 200);
    line->setTargetDelay (99999);
    EXPECT_EQ (line->getTargetDelay(), AlignmentDelayLine::maxDelay);
    EXPECT_EQ (line->getLargestDelay(), AlignmentDelayLine::maxDelay);
}

TEST (AlignmentDelayLine, processingABlockInPlaceAllocatesNothing)
{
    auto line = std::make_unique<AlignmentDelayLine>();
    line->setTargetDelay (2);
    float block[512] {};
    block[0] = 1.0f;
    // Lets the fade to 2 finish first. The left sample of frame 0 then comes out two frames later,
    // at index 2 * 2 = 4 of the interleaved block.
    for (int i = 0; i < 2000; ++i)
        line->processFrame ({});
    rvl::test::AllocationScope scope;
    line->processBlock (block, 256);
    EXPECT_EQ (scope.realtimeFaults(), 0u);
    EXPECT_EQ (block[0], 0.0f);
    EXPECT_EQ (block[4], 1.0f);
}

/** The line as a plain history of every frame: no ring and no shortcut for silence. */
struct ReferenceLine
{
    std::vector<StereoFrame> history;
    // delay is the one in use, targetDelay the latest request, and nextDelay the request a running
    // fade is heading for. fadeLength fits 48 kHz: 0.02 * 48000 = 960.
    int delay = 0, nextDelay = 0, targetDelay = 0, fadeRemaining = 0, fadeLength = 960;

    StereoFrame tap (int d) const
    {
        // Counts back from the newest frame, so 0 is the input just stored. The index is signed
        // because a delay may reach before the first frame, which reads as silence: with 5 frames
        // stored, a delay of 4 gives index 0 and 5 gives -1.
        const auto at = (std::ptrdiff_t)history.size() - 1 - d;
        return at >= 0 ? history[(size_t)at] : StereoFrame {};
    }

    StereoFrame process (StereoFrame in)
    {
        history.push_back (in);
        if (fadeRemaining == 0 && targetDelay != delay)
        {
            // Latched here, so a request made during the fade waits until it has ended.
            nextDelay = targetDelay;
            fadeRemaining = fadeLength;
        }
        StereoFrame out = tap (delay);
        if (fadeRemaining >= 1)
        {
            const auto next = tap (nextDelay);
            // f runs from 0 on the first frame to 959/960 on the last; the frame after that reads
            // the new tap alone.
            const float f = 1.0f - (float)fadeRemaining / (float)fadeLength;
            // The form of this sum matters, because results are compared by their bits: rounding
            // and the sign of zero depend on it. Two taps of -0.0, for example, give +0.0 here.
            out.left += f * (next.left - out.left);
            out.right += f * (next.right - out.right);
            if (--fadeRemaining == 0)
                delay = nextDelay;
        }
        return out;
    }
};

bool sameBits (float a, float b) { return std::memcmp (&a, &b, sizeof (float)) == 0; }

TEST (AlignmentDelayLine, silenceLeavesEveryOutputBitAsAPlainHistoryGivesIt)
{
    // Each case: what goes in at a frame, and the delay asked for from a frame on. Long
    // silences let the line stop touching its ring; what follows must still come out.
    struct Case
    {
        const char* name;
        StereoFrame (*input) (int n);
        int (*delayAt) (int n);
    };
    const Case cases[] = {
        { "an impulse comes out a whole ring later, after silence", [] (int n)
          {
              return StereoFrame { n == 0 ? 1.0f : 0.0f, n == 5 ? -0.5f : 0.0f };
          },
          [] (int)
          {
              return AlignmentDelayLine::maxDelay;
          } },
        { "negative zeros keep their sign", [] (int n)
          {
              // Both zeros are equal under ==, so a shortcut that wrote plain zeros for silence
              // would show only in the sign bit, which sameBits sees.
              return StereoFrame { n > 20000 && n % 3 == 0 ? -0.0f : 0.0f, n > 20000 ? -0.0f : 0.0f };
          },
          [] (int n)
          {
              return n < 30000 ? 0 : 700;
          } },
        { "the delay moves during silence and the signal returns", [] (int n)
          {
              return StereoFrame { n < 100 || n > 40000 ? sineAt (n) : 0.0f, n > 40000 ? 0.25f : 0.0f };
          },
          [] (int n)
          {
              // The change at 39500 fades until frame 40459, so the signal returning at 40001
              // arrives in the middle of a fade.
              return n < 20000 ? 50 : (n < 39500 ? 3000 : 120);
          } },
        { "one frame of sound in a long silence", [] (int n)
          {
              return StereoFrame { n == 33000 ? 0.75f : 0.0f, 0.0f };
          },
          [] (int n)
          {
              // The one frame is heard twice: at 33010 through the old delay of 10, where the new
              // fade still has weight 0, and at 42000 through the delay of 9000.
              return n < 33010 ? 10 : 9000;
          } },
    };
    for (const auto& c : cases)
    {
        auto line = std::make_unique<AlignmentDelayLine>();
        line->prepare (48000.0);
        ReferenceLine reference;
        for (int n = 0; n < 60000; ++n)
        {
            line->setTargetDelay (c.delayAt (n));
            reference.targetDelay = c.delayAt (n);
            const auto in = c.input (n);
            const auto got = line->processFrame (in);
            const auto want = reference.process (in);
            ASSERT_TRUE (sameBits (got.left, want.left) && sameBits (got.right, want.right))
                << c.name << ": frame " << n << " gave " << got.left << ", " << got.right << " for " << want.left << ", " << want.right;
        }

        // The same in blocks, as the engine runs the media lines: a silent block passes
        // the ring by at once, and what follows must come out where it would.
        auto blockLine = std::make_unique<AlignmentDelayLine>();
        blockLine->prepare (48000.0);
        ReferenceLine blockReference;
        constexpr int block = 128;
        std::vector<float> frames (2 * block);
        // The delay is asked for once per block, so a change waits for the next block start: one
        // due at 30000 begins at 30080.
        for (int start = 0; start < 60000; start += block)
        {
            blockLine->setTargetDelay (c.delayAt (start));
            blockReference.targetDelay = c.delayAt (start);
            for (int i = 0; i < block; ++i)
            {
                const auto in = c.input (start + i);
                frames[(size_t)(2 * i)] = in.left;
                frames[(size_t)(2 * i + 1)] = in.right;
            }
            blockLine->processBlock (frames.data(), block);
            for (int i = 0; i < block; ++i)
            {
                const auto want = blockReference.process (c.input (start + i));
                ASSERT_TRUE (sameBits (frames[(size_t)(2 * i)], want.left) && sameBits (frames[(size_t)(2 * i + 1)], want.right))
                    << c.name << ": block frame " << start + i << " gave " << frames[(size_t)(2 * i)] << ", "
                    << frames[(size_t)(2 * i + 1)] << " for " << want.left << ", " << want.right;
            }
        }
    }
}

TEST (AlignmentDelayLine, validDeviceLatencyAcceptsOnlyOneToOneHundredTwentyMilliseconds)
{
    struct Case
    {
        int in, out;
        double rate;
        int expected;
    };
    // At 48 kHz the limits are 48 and 5760 frames, both accepted. -1 is refused although the sum
    // of 199 would fit. 300 frames at 4000 Hz are 75 ms, so there the rate itself is refused. In
    // the last row the sum lasts 2.1 ms, within the range, but is one more than a 32-bit int
    // holds.
    constexpr Case cases[] = {
        { 100, 200, 48000.0, 300 },
        { 10, 20, 48000.0, 0 },
        { 3000, 3000, 48000.0, 0 },
        { -1, 200, 48000.0, 0 },
        { 24, 24, 48000.0, 48 },
        { 2880, 2880, 48000.0, 5760 },
        { 100, 200, 4000.0, 0 },
        { 2147483647, 2147483647, 48000.0, 0 }, // the sum would wrap in 32 bits
        { 2147483647, 1, 1.0e12, 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (validDeviceLatency (c.in, c.out, c.rate), c.expected) << c.in << "+" << c.out;
}

TEST (StreamAlignment, theOffsetIsClampedAndNaNIsStoredAsZero)
{
    StreamAlignment a;
    a.setStreamMusicTiming (true, 55.0f);
    EXPECT_EQ (a.getOffsetMs(), 40.0f);
    a.setStreamMusicTiming (true, -55.0f);
    EXPECT_EQ (a.getOffsetMs(), -40.0f);
    a.setStreamMusicTiming (false, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ (a.getOffsetMs(), 0.0f);
    EXPECT_FALSE (a.isEnabled());
}

TEST (StreamAlignment, eitherTheMusicSideOrTheVoiceIsDelayedNeverBoth)
{
    struct Case
    {
        const char* name;
        float offsetMs;
        bool enabled;
        int plugin;
        bool automatic;
        int device;
        bool autoApps;
        AlignmentDelays expected;
    };
    // Delays are listed as app, media, voice. A positive total falls on the music side, a negative
    // one on the voice: -480 frames of offset plus 300 of device latency leave -180, so the voice
    // gets 180. 5 ms and 256 plugin frames make 240 + 256 = 496.
    const Case cases[] = {
        { "+10 ms delays music and sends", 10.0f, true, 0, false, 0, true, { 480, 480, 0 } },
        { "-10 ms delays the voice", -10.0f, true, 0, false, 0, true, { 0, 0, 480 } },
        { "plugin latency counts only when enabled", 0.0f, false, 256, false, 0, true, { 0, 0, 0 } },
        { "plugin latency adds to the offset", 5.0f, true, 256, false, 0, true, { 496, 496, 0 } },
        { "device latency for apps only when allowed", 0.0f, true, 0, true, 300, false, { 0, 300, 0 } },
        { "device latency for everything", 0.0f, true, 0, true, 300, true, { 300, 300, 0 } },
        { "offset cancels device latency", -10.0f, true, 0, true, 300, true, { 0, 0, 180 } },
        { "half frames round away from zero", 0.0104166667f, true, 0, false, 0, true, { 1, 1, 0 } },
    };
    for (const auto& c : cases)
    {
        StreamAlignment a;
        a.setStreamMusicTiming (c.enabled, c.offsetMs);
        a.setStreamAuto (c.automatic);
        a.setDeviceLatencySamples (c.device);
        const auto d = a.computeDelays (48000, c.plugin, c.autoApps);
        EXPECT_EQ (d.appDelay, c.expected.appDelay) << c.name;
        EXPECT_EQ (d.mediaDelay, c.expected.mediaDelay) << c.name;
        EXPECT_EQ (d.voiceDelay, c.expected.voiceDelay) << c.name;
        // Tests the rule on the result itself, apart from the values expected in the table.
        EXPECT_TRUE (d.voiceDelay == 0 || (d.appDelay == 0 && d.mediaDelay == 0)) << c.name;
    }
}
} // namespace
