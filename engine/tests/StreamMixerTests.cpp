/*
 * Checks the mixer that turns voice and music inputs into a headphone monitor, a preview and a
 * stream. Levels glide frame by frame towards targets that are set directly or taken from the
 * level controls by refreshTargets. The scaled inputs are summed and, unless only sums are asked
 * for, the stream then passes the master and either the limiter or a plain clamp. A signed
 * selector decides which source the preview plays. One long test holds mixSums to the results of
 * mixFrame bit for bit, and the last one shows which device rates reach the limiter.
 */
#include "engine/StreamMixer.h"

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

struct Mixer : ::testing::Test
{
    std::unique_ptr<StreamMixer> mixer = std::make_unique<StreamMixer>();
    const StereoFrame one { 1.0f, 1.0f };
    const StereoFrame zero {};

    void SetUp() override { mixer->prepare (48000.0); }

    // With the last two flags both true the stream comes back as plain sums. Other tests here call
    // mixFrame directly with false, false for the limited path and false, true for the clamped
    // one.
    MixFrame sums (StereoFrame monitorVoice, StereoFrame streamVoice, StereoFrame music, StereoFrame phones)
    {
        return mixer->mixFrame (monitorVoice, streamVoice, music, true, phones, true, true);
    }
};

TEST_F (Mixer, aLevelMovedFromZeroToOneArrivesAfterTenMilliseconds)
{
    for (int i = 0; i < 4; ++i)
        mixer->setTarget (i, 1.0f);
    MixFrame f;
    // The ramp takes 10 ms, which is 480 frames at 48000 Hz: after 479 frames the level stands at
    // 479/480, and the next frame has to land on 1.
    for (int i = 0; i < 479; ++i)
        f = sums (zero, one, one, one);
    EXPECT_LT (f.streamVoice.left, 1.0f);
    EXPECT_NEAR (f.streamVoice.left, 479.0f / 480.0f, 1e-4f);
    f = sums (zero, one, one, one);
    EXPECT_FLOAT_EQ (f.streamVoice.left, 1.0f);
    EXPECT_FLOAT_EQ (f.phonesMusic.left, 1.0f);
    EXPECT_FLOAT_EQ (f.master, 1.0f);
    EXPECT_FLOAT_EQ (f.stream.left, 2.0f) << "sums only: no master, no limiter";
    // The selector has not been moved to the stream, so the preview follows the monitor voice,
    // which is silent here.
    EXPECT_EQ (f.preview.left, 0.0f);

    // A mute ramps the same way, from the level word.
    mixer->getLevelControl (StreamMixer::streamVoiceLevel).setLevel (1.0f);
    mixer->getLevelControl (StreamMixer::streamVoiceLevel).setMuted (true);
    // The controls are turned into ramp targets here, and a muted level aims at 0 whatever its
    // stored value.
    mixer->refreshTargets (true);
    // Half of the 480 frames bring the level from 1 down to 0.5, and the other half bring it to 0.
    for (int i = 0; i < 240; ++i)
        f = sums (zero, one, zero, zero);
    EXPECT_NEAR (f.streamVoice.left, 0.5f, 1e-3f);
    for (int i = 0; i < 240; ++i)
        f = sums (zero, one, zero, zero);
    EXPECT_EQ (f.streamVoice.left, 0.0f);
}

TEST_F (Mixer, levelControlsHaveTheirDefaultsAndAnyOtherIndexIsTheMaster)
{
    EXPECT_EQ (&mixer->getLevelControl (7), &mixer->getLevelControl (3));
    EXPECT_EQ (&mixer->getLevelControl (-1), &mixer->getLevelControl (3));
    EXPECT_FLOAT_EQ (mixer->getLevelControl (0).load().level, 0.70f);
    EXPECT_FLOAT_EQ (mixer->getLevelControl (1).load().level, 0.75f);
    EXPECT_FLOAT_EQ (mixer->getLevelControl (2).load().level, 0.85f);
    EXPECT_FLOAT_EQ (mixer->getLevelControl (3).load().level, 0.80f);

    // Level 0 and the master are both moved off their defaults, so the reset can be seen to
    // restore the one and leave the other.
    mixer->getLevelControl (0).setLevel (0.1f);
    mixer->getLevelControl (3).setLevel (0.1f);
    mixer->getLevelControl (3).setMuted (true);
    mixer->resetStreamLevels();
    EXPECT_FLOAT_EQ (mixer->getLevelControl (0).load().level, 0.1f) << "headphone music is not a Stream level";
    EXPECT_FLOAT_EQ (mixer->getLevelControl (3).load().level, 0.80f);
    // The reset restores the level but keeps the mute, so a muted master does not suddenly become
    // audible.
    EXPECT_TRUE (mixer->getLevelControl (3).load().muted);
}

TEST_F (Mixer, headphoneMusicStaysSilentWhileNoSelectedApplicationMayBeHeard)
{
    // False keeps the headphone music aimed at 0 while the stream music still heads for its
    // default of 0.75, so listeners of the stream hear music that the headphones do not get from
    // the mixer.
    mixer->refreshTargets (false);
    MixFrame f;
    for (int i = 0; i < 1000; ++i)
        f = sums (zero, zero, one, one);
    EXPECT_EQ (f.phonesMusic.left, 0.0f);
    EXPECT_FLOAT_EQ (f.streamMusic.left, 0.75f);
}

TEST_F (Mixer, switchingThePreviewToTheStreamPassesThroughSilence)
{
    for (int i = 0; i < 4; ++i)
        mixer->setTarget (i, 1.0f);
    mixer->setSelectorTarget (1.0f);
    bool sawZero = false;
    // The selector starts on its negative side, so -1 lets the first frame pass and each later
    // frame is held to the one before it.
    float previous = -1.0f;
    MixFrame f;
    for (int i = 0; i < 2000; ++i)
    {
        // The two voices differ, 0.3 for the monitor and 0.2 for the stream, so the preview can
        // equal the stream at the end only if it has really switched over.
        f = mixer->mixFrame ({ 0.3f, 0.3f }, { 0.2f, 0.2f }, zero, false, zero, false, false);
        // One frame has to hit exactly 0, the silent point between the two sources; stepping from
        // a negative to a positive value would not count.
        sawZero = sawZero || f.selector == 0.0f;
        ASSERT_GE (f.selector, previous);
        previous = f.selector;
    }
    EXPECT_TRUE (sawZero);
    EXPECT_EQ (f.selector, 1.0f);
    EXPECT_FLOAT_EQ (f.preview.left, f.stream.left);

    // The selector jumps to 0 at once instead of gliding back, and the next frame moves on to the
    // negative side, where the monitor voice is heard.
    mixer->disallowPreview();
    EXPECT_EQ (mixer->getSelector(), 0.0f);
    EXPECT_FALSE (mixer->getListenToStream());
    f = mixer->mixFrame ({ 0.3f, 0.3f }, zero, zero, false, zero, false, false);
    EXPECT_LT (f.selector, 0.0f);
}

TEST_F (Mixer, theFullPathAppliesMasterAndLimitsTheStreamOrClampsWithoutLimiter)
{
    for (int i = 0; i < 4; ++i)
        mixer->setTarget (i, 1.0f);
    MixFrame limited, clamped;
    rvl::test::AllocationScope scope;
    // 2000 frames outlast the 480-frame ramps and the 48-frame delay of the limiter, so the last
    // result is settled: 1.5 + 1.5 = 3.0 held at the ceiling.
    for (int i = 0; i < 2000; ++i)
        limited = mixer->mixFrame (zero, { 1.5f, 1.5f }, { 1.5f, 1.5f }, true, { 2.0f, 2.0f }, false, false);
    EXPECT_EQ (scope.realtimeFaults(), 0u);
    EXPECT_NEAR (limited.stream.left, StreamLimiter::ceiling, 1e-6f);
    EXPECT_EQ (limited.monitor.left, 1.0f) << "the monitor is clamped unless asked not to be";

    // The last flag bypasses the limiter, so the voice's 1.5 is cut to exactly 1.0.
    clamped = mixer->mixFrame (zero, { 1.5f, 1.5f }, zero, false, zero, false, true);
    EXPECT_EQ (clamped.stream.left, 1.0f);
}
TEST_F (Mixer, aChunkOfSumsIsBitForBitWhatItsFramesGiveOneByOne)
{
    // Levels gliding up and down, the selector switching both ways through its silent frame,
    // loud, negative, non-finite and denormal inputs, over chunks of several lengths.
    auto byFrame = std::make_unique<StreamMixer>();
    // Both mixers get the same rate, replacing the 48000 from the fixture, because their ramps can
    // match only at equal speed.
    byFrame->prepare (44100.0);
    mixer->prepare (44100.0);
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const auto input = [&] (int t, int which)
    {
        const float x = std::sin (0.013f * (float)(t + 37 * which)) * (which == 3 ? 3.0f : 0.8f);
        // Even inputs get NaN and odd ones minus infinity: input 0 is NaN at t = 0, and input 1 is
        // minus infinity at t = 172.
        if ((t + which) % 173 == 0)
            return which % 2 == 0 ? nan : -inf;
        return (t + which) % 151 == 0 ? 1e-41f : x;
    };
    const int lengths[] = { 128, 1, 256, 40, 7 };
    int t = 0;
    for (int chunk = 0; chunk < 50; ++chunk)
    {
        for (auto* m : { byFrame.get(), mixer.get() })
        {
            // Targets cycle through 0, 0.45 and 0.9: for chunk 4 and level 1, (4 + 1) % 3 = 2
            // gives 0.9.
            for (int level = 0; level < 4; ++level)
                m->setTarget (level, (float)((chunk + level) % 3) * 0.45f);
            m->setSelectorTarget (chunk % 8 < 4 ? 1.0f : -1.0f);
        }
        const int n = lengths[chunk % 5];
        std::vector<float> inputs[4];
        // t runs on across chunks, which keeps the signal continuous. The right channel reads five
        // steps ahead, so swapped channels would show.
        for (int i = 0; i < n; ++i, ++t)
            for (int which = 0; which < 4; ++which)
                inputs[which].insert (inputs[which].end(), { input (t, which), input (t + 5, which) });
        std::vector<float> monitor ((size_t)(2 * n)), left ((size_t)n), right ((size_t)n), selector ((size_t)n), master ((size_t)n);
        PeakMeter meters[3], expectedMeters[3];
        {
            rvl::test::AllocationScope scope;
            // The order matters: monitor voice, stream voice, music and phones go in, then come
            // the output buffers, then the meters. The monitor is interleaved and needs 2n floats,
            // while the other four outputs hold one value per frame. The meters take headphone
            // music, stream music and stream voice, the order in which expectedMeters is filled
            // below.
            mixer->mixSums ({ inputs[0].data(), inputs[1].data(), inputs[2].data(), inputs[3].data(), monitor.data(), left.data(), right.data(),
                              selector.data(), master.data(), &meters[0], &meters[1], &meters[2] },
                            n);
            EXPECT_EQ (scope.realtimeFaults(), 0u);
        }
        const auto bits = [] (float x)
        {
            // Bits are compared rather than values because NaN never equals itself and 0.0 equals
            // -0.0.
            return std::bit_cast<std::uint32_t> (x);
        };
        for (int i = 0; i < n; ++i)
        {
            const auto at = [i] (const std::vector<float>& v)
            {
                return StereoFrame { v[(size_t)(2 * i)], v[(size_t)(2 * i + 1)] };
            };
            const auto e = byFrame->mixFrame (at (inputs[0]), at (inputs[1]), at (inputs[2]), true, at (inputs[3]), true, true);
            expectedMeters[0].addFrame (e.phonesMusic.left, e.phonesMusic.right);
            expectedMeters[1].addFrame (e.streamMusic.left, e.streamMusic.right);
            expectedMeters[2].addFrame (e.streamVoice.left, e.streamVoice.right);
            ASSERT_EQ (bits (monitor[(size_t)(2 * i)]), bits (e.monitor.left)) << t;
            ASSERT_EQ (bits (monitor[(size_t)(2 * i + 1)]), bits (e.monitor.right)) << t;
            ASSERT_EQ (bits (left[(size_t)i]), bits (e.stream.left)) << t;
            ASSERT_EQ (bits (right[(size_t)i]), bits (e.stream.right)) << t;
            ASSERT_EQ (bits (selector[(size_t)i]), bits (e.selector)) << t;
            ASSERT_EQ (bits (master[(size_t)i]), bits (e.master)) << t;
        }
        for (int k = 0; k < 3; ++k)
        {
            // Both sides publish once per chunk, so the two words compared cover the same frames.
            meters[k].publish();
            expectedMeters[k].publish();
            EXPECT_EQ (meters[k].getLastWord(), expectedMeters[k].getLastWord()) << "meter " << k;
        }
        // Levels and selector have to end the chunk equal too, or the next chunk would start from
        // different states.
        for (int level = 0; level < 4; ++level)
            EXPECT_EQ (mixer->getCurrentLevel (level), byFrame->getCurrentLevel (level));
        EXPECT_EQ (mixer->getSelector(), byFrame->getSelector());
    }
}
} // namespace

// The mixer hands its limiter the device rate only inside 8000..192000 Hz; both ends are
// used as given and one past either counts as 48 kHz.
TEST_F (Mixer, theLimiterGetsBothEndsOfTheRateRangeAsGivenAndOnePastEitherAs48k)
{
    struct Case
    {
        double rate;
        int lookahead;
    };
    constexpr Case cases[] = { { 8000.0, 8 }, { 192000.0, 192 }, { 7999.0, 48 }, { 192001.0, 48 }, { 44100.0, 45 } };
    for (const auto& c : cases)
    {
        // One mixer is prepared again for each case, so the 192 left by 192000 has to give way to
        // 48 when 7999 follows.
        mixer->prepare (c.rate);
        EXPECT_EQ (mixer->getLimiter().getLookahead(), c.lookahead) << c.rate;
    }
}
