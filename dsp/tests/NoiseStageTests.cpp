/*
 * Runs the noise stage through its two paths, the expander and the reducer, and through the
 * crossfade between them. Rig holds what the stage is handed on each call: the fade, which is 0
 * for the expander alone and 1 for the reducer alone, the gliding threshold, the expander
 * parameters and the buffer for the removed sound. The expander tests feed a constant level and
 * read the gain as output divided by that level. The switching tests call applyDenoise and then
 * process blocks, since the fade advances as audio is processed.
 */
#include "dsp/NoiseStage.h"
#include "dsp/VoiceFxCodecs.h"
#include "dsp/tests/StageSignals.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <memory>

namespace rvl
{
namespace
{
using namespace rvl::test;

struct Rig
{
    explicit Rig (double fs, std::uint64_t noiseWord = 0, bool denoiseOn = false, float floorDb = -54.0f)
        : sampleRate (fs)
    {
        denoise.enabled = denoiseOn;
        stage->prepare (fs, denoise);
        fade.setLength (0.02, fs);
        fade.snapTo (denoiseOn ? 1.0f : 0.0f);
        threshold.coefficient = (float)std::exp (-1.0 / (0.02 * fs));
        threshold.snapTo (floorDb);
        parameters = NoiseStage::expanderParametersFor (noiseWord, fs);
    }

    // Processes both buffers in place. block may not exceed NoiseStage::maxBlock, the size of
    // removed, and right must be at least as long as left. removed is written from its start for
    // each block, so afterwards it covers just the last one.
    void run (std::vector<float>& left, std::vector<float>& right, int block = 256)
    {
        for (int pos = 0; pos < (int)left.size(); pos += block)
        {
            const int n = std::min (block, (int)left.size() - pos);
            stage->process (left.data() + pos, right.data() + pos, n, fade, threshold, parameters, removed);
        }
    }

    double sampleRate;
    fx2::DenoiseState denoise;
    std::unique_ptr<NoiseStage> stage = std::make_unique<NoiseStage>();
    FadeRamp fade;
    Smoother threshold;
    NoiseStage::ExpanderParameters parameters;
    float removed[NoiseStage::maxBlock] {};
};

// Bit 63 is what switches the custom settings on, and with them the slope of 1 dB per dB.
std::uint64_t customExpanderWord (int attackMs, int holdMs, int releaseMs, int rangeDb)
{
    return encodeVoiceNoiseWord ({ attackMs, holdMs, releaseMs, rangeDb }) | (std::uint64_t { 1 } << 63);
}
} // namespace

TEST (NoiseStage, TheExpanderFollowsItsSoftKneeCurveBelowTheFloor)
{
    // A steady level (DC, so the envelope equals it) below the -54 dB floor.
    struct Case
    {
        const char* name;
        std::uint64_t word;
        float belowFloorDb;
        double expectedDb;
    };
    const Case cases[] = {
        { "3 dB above opens fully", 0, -3.0f, 0.0 },
        { "at the floor, inside the knee", 0, 0.0f, -1.125 },
        { "knee end", 0, 3.0f, -4.5 },
        { "1.5 dB per dB below", 0, 10.0f, -15.0 },
        { "never more than 60 dB", 0, 50.0f, -60.0 },
        { "custom slope is 1 dB per dB", customExpanderWord (2, 80, 160, 12), 8.0f, -8.0 },
        { "custom range", customExpanderWord (2, 80, 160, 12), 20.0f, -12.0 },
    };
    for (const auto& c : cases)
    {
        Rig rig (48000.0, c.word);
        const auto level = std::pow (10.0f, (-54.0f - c.belowFloorDb) / 20.0f);
        std::vector<float> left (48000, level), right (48000, level);
        rig.run (left, right);
        EXPECT_NEAR (toDb (left.back() / level), c.expectedDb, 0.05) << c.name;
        EXPECT_EQ (left.back(), right.back());
    }
}

TEST (NoiseStage, TheExpanderHoldsOpenForItsHoldTime)
{
    constexpr double fs = 48000.0;
    // Returns the index of the first quiet sample whose gain has dropped by more than 0.1 dB, or
    // -1 if the expander stays open for the whole second.
    auto closesAfter = [&] (int holdMs)
    {
        // Just above the floor, then 6 dB below it: the envelope settles well inside the hold.
        Rig rig (fs, customExpanderWord (2, holdMs, 40, 30));
        // -49 dB is 5 dB above the floor and so beyond the 3 dB knee: the gain starts fully open.
        std::vector<float> loud ((size_t)fs / 2, std::pow (10.0f, -49.0f / 20.0f)), loudRight = loud;
        rig.run (loud, loudRight);
        const float quiet = std::pow (10.0f, -60.0f / 20.0f);
        std::vector<float> l ((size_t)fs, quiet), r ((size_t)fs, quiet);
        rig.run (l, r, 16);
        for (size_t k = 0; k < l.size(); ++k)
            if (toDb (l[k] / quiet) < -0.1)
                return (int)k;
        return -1;
    };
    const int shortHold = closesAfter (300);
    const int longHold = closesAfter (500);
    ASSERT_GT (shortHold, (int)(0.3 * fs));
    // The envelope falls the same way in both runs; the hold adds 200 ms.
    EXPECT_NEAR (longHold - shortHold, (int)(0.2 * fs), 16);
}

TEST (NoiseStage, TheExpanderGainFollowsTheLouderChannelOnBoth)
{
    // The right channel above the floor, the left one far below it: neither closes. Then
    // both quiet and equal (the one-signal path) for a second: both close, alike, and
    // switching paths mid-run leaves no step in the gain.
    constexpr double fs = 48000.0;
    Rig rig (fs);
    const float above = std::pow (10.0f, -40.0f / 20.0f), far = std::pow (10.0f, -80.0f / 20.0f);
    std::vector<float> l ((size_t)fs / 2, far), r ((size_t)fs / 2, above);
    rig.run (l, r, 100);
    EXPECT_NEAR (toDb (l.back() / far), 0.0, 0.01);
    EXPECT_NEAR (toDb (r.back() / above), 0.0, 0.01);

    std::vector<float> quietLeft ((size_t)fs, far), quietRight = quietLeft;
    rig.run (quietLeft, quietRight, 100);
    for (size_t k = 0; k < quietLeft.size(); ++k)
        ASSERT_EQ (quietLeft[k], quietRight[k]) << k;
    EXPECT_NEAR (toDb (quietLeft.back() / far), -1.5 * (80.0 - 54.0), 0.5); // 26 dB under the floor
    for (size_t k = 1; k < quietLeft.size(); ++k)
        ASSERT_LE (quietLeft[k], quietLeft[k - 1]) << k; // a falling gain, never a jump back up
}

TEST (NoiseStage, FullyOnTheReducerRunsOnTheLeftAndCopiesItToTheRight)
{
    Rig rig (48000.0, 0, true);
    auto left = lowPassNoise (48000, 6000.0, 48000.0, -40.0);
    auto right = noise (48000, 0.9f); // discarded: left and right are one voice here
    const auto in = left;
    rig.run (left, right, 128);
    for (size_t k = 0; k < left.size(); ++k)
        ASSERT_EQ (left[k], right[k]) << k;
    // 48000 samples make 375 blocks of 128 with nothing left over, so removed holds a full last
    // block to set against the end of the buffers.
    const int last = 128;
    for (int k = 0; k < last; ++k)
        EXPECT_NEAR (rig.removed[k] + left[left.size() - last + (size_t)k], in[in.size() - last + (size_t)k], 1e-6f);
    EXPECT_LT (rms (left.data() + 24000, 24000), rms (in.data() + 24000, 24000) * 0.2);
}

TEST (NoiseStage, SwitchingOnCrossfadesOverTwentyMillisecondsAndOnlyAFreshStartRelearns)
{
    constexpr double fs = 48000.0;
    Rig rig (fs);
    auto on = rig.denoise;
    on.enabled = true;
    auto off = on;
    off.enabled = false;

    // The flag is the enabled state before the call: false when switching on, true when switching
    // off. The call only starts the fade; the blocks processed after it carry it through.
    rig.stage->applyDenoise (on, false, rig.fade);
    auto left = lowPassNoise ((int)(3 * fs), 6000.0, fs, -40.0), right = left;
    // The fade is timed on a copy of the first 960 samples, fifteen blocks of 64, so left and
    // right stay whole for the learning run after it.
    std::vector<float> l (960), r (960);
    std::copy (left.begin(), left.begin() + 960, l.begin());
    std::copy (right.begin(), right.begin() + 960, r.begin());
    for (int pos = 0; pos < 960; pos += 64)
        rig.stage->process (l.data() + pos, r.data() + pos, 64, rig.fade, rig.threshold, rig.parameters, rig.removed);
    EXPECT_NEAR (rig.fade.value, 1.0f, 1e-4f) << "20 ms at 48 kHz is 960 samples";

    rig.run (left, right);
    const float learnt = rig.stage->getReducer().getBandFloorDb (12);
    // -60 dB is the floor of a fresh reducer. If learning had left it there, the checks below
    // could not tell kept floors from restarted ones.
    ASSERT_NE (learnt, -60.0f);

    // Off and on again while still fading: the learnt floors stay.
    rig.stage->applyDenoise (off, true, rig.fade);
    EXPECT_EQ (rig.stage->getExpanderGain(), 1.0f) << "switched off from fully on, the expander restarts clean";
    std::vector<float> a (256, 0.0f), b (256, 0.0f);
    // 256 of the 960 fade samples leave the fade near 0.73, so the reducer is still in use when it
    // is switched on again.
    rig.stage->process (a.data(), b.data(), 256, rig.fade, rig.threshold, rig.parameters, rig.removed);
    ASSERT_GT (rig.fade.value, 0.0f);
    rig.stage->applyDenoise (on, false, rig.fade);
    EXPECT_NEAR (rig.stage->getReducer().getBandFloorDb (12), learnt, 1.0f);

    // Fully off, then on: a fresh reducer starts from -60 dB.
    rig.stage->applyDenoise (off, true, rig.fade);
    for (int i = 0; i < 10; ++i)
        rig.stage->process (a.data(), b.data(), 256, rig.fade, rig.threshold, rig.parameters, rig.removed);
    ASSERT_EQ (rig.fade.value, 0.0f);
    rig.stage->applyDenoise (on, false, rig.fade);
    EXPECT_EQ (rig.stage->getReducer().getBandFloorDb (12), -60.0f);
}

TEST (NoiseStage, ExpanderParametersFollowTheVoiceNoiseWord)
{
    constexpr double fs = 48000.0;
    // Word 0 stands for the standard expander, with a hold of 50 ms (2400 samples) and a 60 dB
    // range. A word with nothing but bit 63 takes the custom defaults instead: 80 ms (3840
    // samples) and 12 dB.
    const auto standard = NoiseStage::expanderParametersFor (0, fs);
    EXPECT_EQ (standard.holdSamples, 2400);
    EXPECT_EQ (standard.rangeDb, 60.0f);
    EXPECT_FALSE (standard.customSlope);
    EXPECT_NEAR (standard.attackCoefficient, std::exp (-1.0 / (0.002 * fs)), 1e-7);

    const auto bare = NoiseStage::expanderParametersFor (std::uint64_t { 1 } << 63, fs);
    EXPECT_EQ (bare.holdSamples, 3840);
    EXPECT_EQ (bare.rangeDb, 12.0f);
    EXPECT_TRUE (bare.customSlope);
    EXPECT_NEAR (bare.releaseCoefficient, std::exp (-1.0 / (0.16 * fs)), 1e-7);
}

TEST (NoiseStage, ProcessingAndSwitchingAllocateNothing)
{
    Rig rig (48000.0);
    auto on = rig.denoise;
    on.enabled = true;
    std::vector<float> l = noise (256, 0.1f), r = l;
    AllocationScope scope;
    for (int i = 0; i < 100; ++i)
    {
        // At 256 samples a block the 20 ms fade ends within four blocks, so the 100 blocks cover
        // the expander alone, the fade in, the reducer alone, the fade out and the expander again.
        if (i == 20)
            rig.stage->applyDenoise (on, false, rig.fade);
        if (i == 60)
            rig.stage->applyDenoise (rig.denoise, true, rig.fade);
        rig.stage->process (l.data(), r.data(), 256, rig.fade, rig.threshold, rig.parameters, rig.removed);
    }
    rig.stage->reset();
    EXPECT_EQ (scope.realtimeFaults(), 0u);
}

TEST (NoiseStage, TheExpanderThresholdKeepsGlidingWhileTheReducerRuns)
{
    // The reducer alone (fade at 1) still steps the expander's threshold sample by sample,
    // so the expander takes over from where the glide has got to.
    Rig rig (48000.0, 0, true, -54.0f);
    Smoother expected = rig.threshold;
    // Both smoothers now share value, coefficient and target, so the copy can be advanced by hand
    // as the reference.
    rig.threshold.target = expected.target = -30.0f;
    std::vector<float> l = test::noise (256, 0.1f), r = l;
    for (int block = 0; block < 200; ++block)
    {
        rig.stage->process (l.data(), r.data(), 256, rig.fade, rig.threshold, rig.parameters, rig.removed);
        for (int k = 0; k < 256; ++k)
            expected.advance();
        // Within rounding: the stage's build may fuse the step's multiply-add.
        ASSERT_NEAR (rig.threshold.value, expected.value, 0.01f) << "block " << block;
    }
    EXPECT_NEAR (rig.threshold.value, -30.0f, 0.01f) << "4 s of a 20 ms glide lands on the target";
}
} // namespace rvl
