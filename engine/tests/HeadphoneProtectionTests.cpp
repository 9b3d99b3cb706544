/*
 * Tests the stage that adds a monitor frame and a media frame and keeps the headphone output
 * within its ceiling. With protection on, a shared gain brings an overload down to 0.98; with it
 * off, samples are clipped at 1.0, and switching fades between the two paths. Settings are made
 * before beginCallback, frames or blocks are processed next, and publish then makes the counters
 * and peaks readable.
 */
#include "engine/HeadphoneProtection.h"

#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace
{
using namespace rvl;

// The choice is made before prepare, so the object starts fully in that mode, with no fade. A test
// that wants the fade changes the setting afterwards.
std::unique_ptr<HeadphoneProtection> makePrepared (bool on, double rate = 48000.0)
{
    auto p = std::make_unique<HeadphoneProtection>();
    p->setEnabled (on);
    p->prepare (rate);
    p->beginCallback();
    return p;
}

// The loud side sums to 1.0 + 0.5 = 1.5, so the gain is 0.98 / 1.5, about 0.653. The quiet side's
// 0.3 gets the same gain and becomes about 0.196, which keeps the stereo balance.
TEST (HeadphoneProtection, withProtectionOnAnOverloadIsBroughtToTheCeilingOnThatVeryFrame)
{
    // Either side may be the louder one; the quieter follows it, stereo-linked.
    for (const bool louderRight : { false, true })
    {
        SCOPED_TRACE (louderRight ? "louder on the right" : "louder on the left");
        const auto side = [louderRight] (float loud, float quiet)
        {
            return louderRight ? StereoFrame { quiet, loud } : StereoFrame { loud, quiet };
        };
        auto owner = makePrepared (true);
        auto& p = *owner;
        const auto out = p.processFrame (side (1.0f, 0.2f), side (0.5f, 0.1f));
        EXPECT_NEAR (louderRight ? out.right : out.left, 0.98f, 1e-6f);
        EXPECT_NEAR (louderRight ? out.left : out.right, 0.3f * 0.98f / 1.5f, 1e-6f) << "stereo-linked";
        EXPECT_TRUE (p.lastFrameOverloaded());
        p.publish();
        const auto f = p.getPublished();
        EXPECT_EQ (f.overloadFrames, 1u);
        EXPECT_EQ (f.hardClipFrames, 0u);
        // Counts what the clipping path would have done with this frame, even though the protected
        // path was heard and nothing was clipped.
        EXPECT_EQ (f.legacyWouldClipFrames, 1u);
        EXPECT_NEAR (f.sumPeak, 1.5f, 1e-6f);
        EXPECT_NEAR (f.outputPeak, 0.98f, 1e-6f);
        EXPECT_NEAR (f.effectiveGain, 0.98f / 1.5f, 1e-6f);
    }
}

// The left sum of 1.5 is cut to 1.0 while the right sum of 0.3 passes unchanged, since clipping
// works on each channel alone. That makes one frame and one channel sample.
TEST (HeadphoneProtection, withProtectionOffTheSameInputIsHardClipped)
{
    auto owner = makePrepared (false);
    auto& p = *owner;
    const auto out = p.processFrame ({ 1.0f, 0.2f }, { 0.5f, 0.1f });
    EXPECT_EQ (out.left, 1.0f);
    EXPECT_FLOAT_EQ (out.right, 0.3f);
    p.publish();
    const auto f = p.getPublished();
    EXPECT_EQ (f.legacyWouldClipFrames, 1u);
    EXPECT_EQ (f.hardClipFrames, 1u);
    EXPECT_EQ (f.hardClippedChannelSamples, 1u);
    EXPECT_EQ (p.getLegacyClipBits(), 1u);
}

// Both channels are beyond full scale, yet the counter goes up by one, because it counts frames
// and not samples.
TEST (HeadphoneProtection, aLoudMonitorSampleAloneCountsAsWouldClip)
{
    auto owner = makePrepared (true);
    auto& p = *owner;
    p.processFrame ({ 1.2f, -1.2f }, { 0.0f, 0.0f });
    p.publish();
    EXPECT_EQ (p.getPublished().legacyWouldClipFrames, 1u);
    EXPECT_EQ (p.getPublished().hardClipFrames, 0u) << "protection fully on hides the legacy path";
}

TEST (HeadphoneProtection, theGainRecoversWithSixtyMillisecondsAndAddsNoDelay)
{
    auto owner = makePrepared (true);
    auto& p = *owner;
    // A sum of 1.96 needs a gain of 0.98 / 1.96 = 0.5, which is the starting point of the
    // recovery.
    p.processFrame ({ 1.96f, 0.0f }, {});
    const float g0 = p.getGain();
    ASSERT_NEAR (g0, 0.5f, 1e-6f);
    StereoFrame out;
    // 2880 frames are 60 ms at 48000 Hz, one time constant. The missing gain should shrink from
    // 0.5 to 0.5 / e, about 0.184, so the gain ends near 0.816. The input is far below the ceiling
    // and does not hold the gain down.
    for (int i = 0; i < 2880; ++i)
        out = p.processFrame ({ 0.1f, 0.1f }, {});
    EXPECT_NEAR ((1.0f - p.getGain()) / (1.0f - g0), std::exp (-1.0f), 0.01f);
    EXPECT_NEAR (out.left, 0.1f * p.getGain(), 1e-6f) << "the gain applies to the same frame";
}

TEST (HeadphoneProtection, turningProtectionOnWhileRunningCrossfadesWithinFiveMilliseconds)
{
    // Both ends of the accepted range are used as given; one past either end counts as 48 kHz.
    const std::pair<double, double> rates[] = { { 48000.0, 48000.0 }, { 44100.0, 44100.0 }, { 96000.0, 96000.0 }, { 8000.0, 8000.0 }, { 192000.0, 192000.0 }, { 7999.0, 48000.0 }, { 192001.0, 48000.0 } };
    for (const auto& [rate, effectiveRate] : rates)
    {
        auto owner = makePrepared (false, rate);
        auto& p = *owner;
        p.setEnabled (true);
        // The new setting was made after the first beginCallback, so another one is started before
        // the fade is measured.
        p.beginCallback();
        // Rounded up to whole frames: 240 at 48000 Hz, 221 at 44100 Hz and 40 at 8000 Hz. A rate
        // of 7999 must also take 240, as it is replaced by 48000.
        const int fadeFrames = (int)std::ceil (0.005 * effectiveRate);
        const StereoFrame loud { 1.5f, 1.5f };
        // The input of 1.5 clips to 1.0 on the old path and is held at 0.98 on the new one, so the
        // output must slide from 1.0 to 0.98 without rising.
        float previous = 1.0f;
        bool monotonic = true;
        for (int i = 0; i < fadeFrames; ++i)
        {
            const auto out = p.processFrame (loud, {});
            monotonic = monotonic && out.left <= previous + 1e-6f;
            previous = out.left;
            // With 240 frames this is the 120th. The tolerance covers odd counts such as 221,
            // where half a frame is missing.
            if (i == fadeFrames / 2 - 1)
            {
                EXPECT_NEAR (p.getMode(), 0.5f, 0.05f) << rate << ": halfway through the fade";
            }
        }
        EXPECT_TRUE (monotonic) << rate;
        EXPECT_NEAR (p.getMode(), 1.0f, 1e-5f) << rate;
        EXPECT_NEAR (previous, 0.98f, 1e-4f) << rate;
        p.processFrame (loud, {}); // float steps may leave a last ulp for one more frame
        EXPECT_EQ (p.getMode(), 1.0f) << rate;
        p.publish();
        // The last frame of the fade may already be fully protected and go uncounted, hence one
        // less than the fade's length.
        EXPECT_GE (p.getPublished().hardClipFrames, (std::uint64_t)fadeFrames - 1) << "legacy clipping counted during the fade";
    }
}

TEST (HeadphoneProtection, nonFiniteInputIsSilenceAndNothingAllocates)
{
    auto owner = makePrepared (true);
    auto& p = *owner;
    // Opened after the object was made, so that its own allocation is not counted.
    rvl::test::AllocationScope scope;
    // Bad samples are replaced before the two inputs are added: on the right, infinity counts as 0
    // and the 0.25 from the other input survives.
    const auto out = p.processFrame ({ NAN, INFINITY }, { -INFINITY, 0.25f });
    EXPECT_EQ (out.left, 0.0f);
    EXPECT_FLOAT_EQ (out.right, 0.25f);
    EXPECT_EQ (scope.realtimeFaults(), 0u);
}
} // namespace

// Runs two identical objects side by side, one fed by blocks and the other frame by frame, and
// compares output, state and published figures after each of 40 callbacks. Any shortcut taken for
// whole blocks must therefore give the same bits.
TEST (HeadphoneProtection, aBlockGivesBitForBitWhatItsFramesGiveOneByOne)
{
    // Quiet, at and just over the ceiling, clipping either path, non-finite samples,
    // denormals and signs, through a switch of the user's choice mid-run (the crossfade).
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    // The second row sums to 0.98, exactly at the ceiling, and the third to 0.99 on the left, just
    // above it. Rows with several special values check that one side's handling does not disturb
    // the other.
    const std::vector<std::pair<StereoFrame, StereoFrame>> frames {
        { { 0.1f, -0.1f }, { 0.0f, 0.0f } },
        { { 0.49f, 0.49f }, { 0.49f, 0.49f } },
        { { 0.49f, 0.5f }, { 0.5f, 0.0f } },
        { { 1.2f, -1.2f }, { 0.0f, 0.0f } },
        { { 0.9f, 0.0f }, { 0.5f, 0.0f } },
        { { nan, 0.3f }, { 0.2f, inf } },
        { { -inf, 0.0f }, { 0.0f, -0.7f } },
        { { 1e-40f, -1e-40f }, { -0.0f, 0.0f } },
        { { -0.99f, 0.99f }, { -0.99f, 0.99f } },
        { { 3.0f, 2.0f }, { -1.0f, -4.0f } },
        { { 0.0f, 0.0f }, { 0.0f, 0.0f } },
        { { 0.2f, 0.8f }, { 0.0f, 0.19f } },
    };
    for (const bool startOn : { false, true })
    {
        SCOPED_TRACE (startOn ? "switched off mid-run" : "switched on mid-run");
        auto byFrame = makePrepared (startOn), byBlock = makePrepared (startOn);
        for (int callback = 0; callback < 40; ++callback)
        {
            // Both objects switch before the same callback. A fade to protection takes 240 frames
            // at 48000 Hz, so it ends in the middle of the third block of 96, where a block has to
            // change paths partway.
            if (callback == 10)
                for (auto* p : { byFrame.get(), byBlock.get() })
                    p->setEnabled (! startOn);
            byFrame->beginCallback();
            byBlock->beginCallback();
            std::vector<float> monitor, media;
            for (size_t i = 0; i < 96; ++i)
            {
                // The step of 7 shares no factor with the 12 rows, so any 12 frames in a row visit
                // each row once. Adding the callback number shifts the start, which puts different
                // rows at the block's edges.
                const auto& [a, b] = frames[(i * 7 + (size_t)callback) % frames.size()];
                monitor.insert (monitor.end(), { a.left, a.right });
                media.insert (media.end(), { b.left, b.right });
            }
            std::vector<float> out (monitor.size());
            bool overloaded[96] {};
            {
                // The scope encloses the block call alone, because the vectors around it do
                // allocate.
                test::AllocationScope scope;
                byBlock->processBlock (monitor.data(), media.data(), out.data(), overloaded, 96);
                EXPECT_EQ (scope.allocations(), 0u);
            }
            for (int i = 0; i < 96; ++i)
            {
                const auto expected = byFrame->processFrame ({ monitor[(size_t)(2 * i)], monitor[(size_t)(2 * i + 1)] },
                                                             { media[(size_t)(2 * i)], media[(size_t)(2 * i + 1)] });
                // Comparing the bits also tells 0.0 from -0.0, which an ordinary comparison treats
                // as equal.
                ASSERT_EQ (std::bit_cast<std::uint32_t> (out[(size_t)(2 * i)]), std::bit_cast<std::uint32_t> (expected.left)) << callback << "/" << i;
                ASSERT_EQ (std::bit_cast<std::uint32_t> (out[(size_t)(2 * i + 1)]), std::bit_cast<std::uint32_t> (expected.right)) << callback << "/" << i;
                ASSERT_EQ (overloaded[i], byFrame->lastFrameOverloaded()) << callback << "/" << i;
            }
            EXPECT_EQ (byBlock->getGain(), byFrame->getGain());
            EXPECT_EQ (byBlock->getMode(), byFrame->getMode());
            EXPECT_EQ (byBlock->getLegacyClipBits(), byFrame->getLegacyClipBits());
            EXPECT_EQ (byBlock->lastFrameOverloaded(), byFrame->lastFrameOverloaded());
            byFrame->publish();
            byBlock->publish();
            const auto f = byFrame->getPublished(), b = byBlock->getPublished();
            EXPECT_EQ (b.stagePeak, f.stagePeak);
            EXPECT_EQ (b.sumPeak, f.sumPeak);
            EXPECT_EQ (b.outputPeak, f.outputPeak);
            EXPECT_EQ (b.effectiveGain, f.effectiveGain);
            EXPECT_EQ (b.overloadFrames, f.overloadFrames);
            EXPECT_EQ (b.legacyWouldClipFrames, f.legacyWouldClipFrames);
            EXPECT_EQ (b.hardClipFrames, f.hardClipFrames);
            EXPECT_EQ (b.hardClippedChannelSamples, f.hardClippedChannelSamples);
        }
        // Guards the test itself: if no frame reached the ceiling, the two ways could agree
        // without the limiting ever having run.
        EXPECT_GT (byFrame->getPublished().overloadFrames + byFrame->getPublished().hardClipFrames, 0u) << "the table reaches the ceiling";
    }
}
