/*
 * Runs two compressors on tones, noise and silence and checks them through their output samples
 * and their readout, which gives gain reduction as positive dB. SimpleCompressor takes one amount,
 * set here before prepare; StudioCompressor takes threshold, ratio and times as one packed word
 * handed to prepare. Both work in place on separate left and right buffers, so a test that needs
 * the input copies it first. The readout is taken after the last block, so the signal's length
 * decides which moment is tested.
 */
#include "dsp/SimpleCompressor.h"
#include "dsp/StudioCompressor.h"
#include "dsp/tests/SignalHelpers.h"

#include <gtest/gtest.h>

namespace
{
using namespace rvl;
using namespace rvl::test;

// Packs the threshold in tenths of a dB below zero from bit 0, the ratio times ten from bit 10,
// the attack in tenths of a millisecond from bit 18 and the release in milliseconds from bit 28.
// So -18 dB, 3:1 and 10 ms become 180, 30 and 100. Nothing is masked: a ratio above 25.5 would
// spill into the attack.
std::uint64_t studioCompressorWord (double thresholdDb, double ratio, double attackMs, double releaseMs)
{
    return (std::uint64_t)std::lround (-thresholdDb * 10.0) | ((std::uint64_t)std::lround (ratio * 10.0) << 10)
           | ((std::uint64_t)std::lround (attackMs * 10.0) << 18) | ((std::uint64_t)std::lround (releaseMs) << 28);
}

TEST (SimpleCompressor, atAmountZeroTheOutputEqualsTheInput)
{
    SimpleCompressor c;
    c.setAmount (0.0f);
    c.prepare (48000.0);
    auto l = noise (4096, 0.99f);
    auto r = noise (4096, 0.99f, 7);
    const auto inL = l, inR = r;
    processInBlocks ([&] (float* a, float* b, int n)
                     {
                         c.process (a, b, n);
                     },
                     l.data(), r.data(), 4096);
    EXPECT_EQ (l, inL);
    EXPECT_EQ (r, inR);
    EXPECT_EQ (c.getReadout(), 0.0f);
}

TEST (SimpleCompressor, reductionGrowsWithTheAmountAndTheLimiterHoldsTheCeiling)
{
    struct Case
    {
        float amount;
        double minimumReductionDb;
    };
    const Case cases[] = { { 0.25f, 1.0 }, { 1.0f, 8.0 } };
    for (const auto& k : cases)
    {
        SimpleCompressor c;
        c.setAmount (k.amount);
        c.prepare (48000.0);
        // A loud tone at -3 dBFS peak: well above every threshold.
        auto l = sine (300.0, 48000.0, 48000, 0.7071f);
        auto r = l;
        processInBlocks ([&] (float* a, float* b, int n)
                         {
                             c.process (a, b, n);
                         },
                         l.data(), r.data(), 48000);
        EXPECT_GT (c.getReadout(), k.minimumReductionDb) << k.amount;
        float peak = 0.0f;
        // Skips the first half second, while the gain is still settling.
        for (int i = 24000; i < 48000; ++i)
            peak = std::max (peak, std::abs (l[(size_t)i]));
        EXPECT_LE (peak, 1.0f) << k.amount; // the clipper never lets a sample reach full scale
    }
}

TEST (SimpleCompressor, quietSpeechLevelsAreRaisedByTheMakeup)
{
    // At full amount a -40 dBFS tone sits below both thresholds and gets the makeup gain.
    SimpleCompressor c;
    c.setAmount (1.0f);
    c.prepare (48000.0);
    const double db = measureStereoGainDb ([&] (float* a, float* b, int n)
                                           {
                                               c.process (a, b, n);
                                           },
                                           500.0, 48000.0, 0.01f, 96000);
    EXPECT_GT (db, 10.0);
}

TEST (StudioCompressor, steadyPeaksAtMinusSixReachEightDbOfReduction)
{
    StudioCompressor c;
    // The peak lies 12 dB above the threshold, and 3:1 takes away two thirds of that, 8 dB. A
    // detector working on RMS would see about -9 dB and give only 6.
    c.prepare (48000.0, studioCompressorWord (-18.0, 3.0, 10.0, 100.0));
    auto l = sine (1000.0, 48000.0, 48000, 0.5012f); // -6 dBFS peak
    auto r = l;
    const auto in = l;
    processInBlocks ([&] (float* a, float* b, int n)
                     {
                         c.process (a, b, n);
                     },
                     l.data(), r.data(), 48000);
    EXPECT_NEAR (c.getReadout(), 8.0f, 0.1f);
    EXPECT_NEAR (toDb (rms (l.data() + 40000, 8000) / rms (in.data() + 40000, 8000)), -8.0, 0.2);
}

TEST (StudioCompressor, attackFollowsTheWordsTimeConstant)
{
    StudioCompressor c;
    c.prepare (48000.0, studioCompressorWord (-18.0, 3.0, 20.0, 100.0));
    // 960 frames are exactly 20 ms. The expected 5.06 dB fits smoothing in dB; smoothing the
    // linear gain would give about 4.2 dB and fail.
    auto l = sine (1000.0, 48000.0, 960, 0.5012f);
    auto r = l;
    processInBlocks ([&] (float* a, float* b, int n)
                     {
                         c.process (a, b, n);
                     },
                     l.data(), r.data(), 960);
    // After 20 ms one attack time constant has passed: about 63 % of 8 dB.
    EXPECT_NEAR (c.getReadout(), 8.0f * (1.0f - std::exp (-1.0f)), 0.4f);
}

TEST (StudioCompressor, silenceGivesNoReduction)
{
    StudioCompressor c;
    c.prepare (48000.0, studioCompressorWord (-60.0, 20.0, 1.0, 5.0));
    std::vector<float> l (2048, 0.0f), r (2048, 0.0f);
    processInBlocks ([&] (float* a, float* b, int n)
                     {
                         c.process (a, b, n);
                     },
                     l.data(), r.data(), 2048);
    // Silence has no finite level in dB; comparing with exact zero also fails on NaN.
    EXPECT_EQ (c.getReadout(), 0.0f);
}
} // namespace
