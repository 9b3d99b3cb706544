/*
 * Measures the tone filter and the EQ strip from outside, by playing tones or noise through them
 * and comparing levels with the untouched input. Flat settings must return the samples exactly,
 * while shaped ones are read in decibels at a frequency where a band has its full gain or should
 * have none. Settings given before or with prepare are the starting shape; a change made after it
 * is expected to glide. The strip takes its four bands as packed words, which a small helper
 * builds.
 */
#include "dsp/StudioEqStrip.h"
#include "dsp/ToneFilter.h"
#include "dsp/tests/SignalHelpers.h"

#include <gtest/gtest.h>

namespace
{
using namespace rvl;
using namespace rvl::test;

// Packs one band: the frequency in Hz in the low 16 bits, q in hundredths from bit 16 and the gain
// in tenths of a dB above -18 from bit 26. 2000 Hz, q 2.0 and -8 dB become the fields 2000, 200
// and 100, and a flat band holds 180 as its gain. The fields are joined without masking, so q must
// stay at 10.23 or below and the gain at -18 dB or above.
std::uint64_t studioBandWord (int frequency, double q, double gainDb)
{
    return (std::uint64_t)frequency | ((std::uint64_t)std::lround (q * 100.0) << 16)
           | ((std::uint64_t)std::lround ((gainDb + 18.0) * 10.0) << 26);
}

TEST (ToneFilter, atZeroGainsPassesTheSignalSampleForSample)
{
    ToneFilter tone;
    tone.prepare (48000.0);
    tone.setGains (0.0f, 0.0f, 0.0f, 0.0f);
    auto l = noise (2048);
    auto r = noise (2048, 0.25f, 99);
    const auto inL = l, inR = r;
    for (int pos = 0; pos < 2048; pos += 256)
        tone.process (l.data() + pos, r.data() + pos, 256);
    EXPECT_EQ (l, inL);
    EXPECT_EQ (r, inR);
}

TEST (ToneFilter, bandsSitAtTheirFrequencies)
{
    struct Case
    {
        const char* name;
        float gains[4];
        double frequency, expectedDb, tolerance;
    };
    const Case cases[] = {
        { "low shelf below 180 Hz", { 6.0f, 0.0f, 0.0f, 0.0f }, 30.0, 6.0, 0.3 },
        { "bell at 1200 Hz", { 0.0f, 4.0f, 0.0f, 0.0f }, 1200.0, 4.0, 0.05 },
        { "bell at 4500 Hz", { 0.0f, 0.0f, -5.0f, 0.0f }, 4500.0, -5.0, 0.05 },
        { "high shelf cut above 12 kHz", { 0.0f, 0.0f, 0.0f, -3.0f }, 20000.0, -3.0, 0.3 },
        { "low shelf leaves 4 kHz alone", { 6.0f, 0.0f, 0.0f, 0.0f }, 4000.0, 0.0, 0.1 },
    };
    for (const auto& c : cases)
    {
        ToneFilter tone;
        tone.setGains (c.gains[0], c.gains[1], c.gains[2], c.gains[3]);
        tone.prepare (48000.0);
        // The reading covers the last 12000 of 24000 samples, so it starts 0.25 s in, more than
        // twelve of the 20 ms smoothing time constants.
        const double db = measureStereoGainDb ([&] (float* l, float* r, int n)
                                               {
                                                   tone.process (l, r, n);
                                               },
                                               c.frequency, 48000.0);
        EXPECT_NEAR (db, c.expectedDb, c.tolerance) << c.name;
    }
}

TEST (ToneFilter, harshVoicePullsTheAirBoostBackBySeventyPercent)
{
    ToneFilter tone;
    tone.setGains (0.0f, 0.0f, 0.0f, 4.0f);
    tone.prepare (48000.0);
    // Content all above 5 kHz: the high-band envelope matches the full-band one.
    auto l = sine (9000.0, 48000.0, 24000);
    auto r = l;
    processInBlocks ([&] (float* a, float* b, int n)
                     {
                         tone.process (a, b, n);
                     },
                     l.data(), r.data(), 24000);
    // The boost keeps 30 percent: 4 dB * (1 - 0.7) = 1.2 dB.
    EXPECT_NEAR (tone.appliedHighShelfGain(), 1.2f, 0.1f);

    // A cut is never changed.
    ToneFilter cut;
    cut.setGains (0.0f, 0.0f, 0.0f, -4.0f);
    cut.prepare (48000.0);
    auto l2 = sine (9000.0, 48000.0, 24000);
    auto r2 = l2;
    processInBlocks ([&] (float* a, float* b, int n)
                     {
                         cut.process (a, b, n);
                     },
                     l2.data(), r2.data(), 24000);
    EXPECT_FLOAT_EQ (cut.appliedHighShelfGain(), -4.0f);
}

TEST (ToneFilter, gainChangesGlideWithTwentyMillisecondSmoothing)
{
    ToneFilter tone;
    tone.prepare (48000.0);
    tone.setGains (0.0f, 12.0f, 0.0f, 0.0f);
    // After 20 ms (one time constant) a 1200 Hz tone has risen ~63 % of the way in dB.
    const int n = 960;
    auto l = sine (1200.0, 48000.0, n + 480);
    auto r = l;
    const auto in = l;
    processInBlocks ([&] (float* a, float* b, int m)
                     {
                         tone.process (a, b, m);
                     },
                     l.data(), r.data(), n + 480, 16);
    // At 48 kHz a 1200 Hz cycle is 40 samples, so 60 samples span three half cycles and the RMS of
    // a steady tone does not depend on its phase. This window is centred about 2 ms in, where the
    // glide should have covered roughly 1 dB.
    const double early = toDb (rms (l.data() + 60, 60) / rms (in.data() + 60, 60));
    const double atTau = toDb (rms (l.data() + n - 30, 60) / rms (in.data() + n - 30, 60));
    EXPECT_LT (early, 2.5);
    // 12 * (1 - 1/e) is about 7.6 dB, read in a window centred on sample 960.
    EXPECT_NEAR (atTau, 12.0 * (1.0 - std::exp (-1.0)), 1.0);
}

TEST (StudioEqStrip, flatWordsPassAndEachBandKeepsItsShape)
{
    const std::uint64_t flat[4] = { studioBandWord (180, 0.71, 0), studioBandWord (1200, 0.9, 0),
                                    studioBandWord (4500, 0.8, 0), studioBandWord (12000, 0.71, 0) };
    StudioEqStrip strip;
    strip.prepare (48000.0, flat);
    auto l = noise (1024);
    auto r = l;
    const auto in = l;
    strip.process (l.data(), r.data(), 256);
    // Two calls of unequal length, 256 and 768 samples, show that a flat strip passes the signal
    // whatever the split between them.
    strip.process (l.data() + 256, r.data() + 256, 768);
    EXPECT_EQ (l, in);

    const std::uint64_t shaped[4] = { studioBandWord (180, 0.71, 0), studioBandWord (2000, 2.0, -8.0),
                                      studioBandWord (4500, 0.8, 0), studioBandWord (12000, 0.71, 0) };
    StudioEqStrip bell;
    bell.prepare (48000.0, shaped);
    EXPECT_NEAR (measureStereoGainDb ([&] (float* a, float* b, int n)
                                      {
                                          bell.process (a, b, n);
                                      },
                                      2000.0, 48000.0),
                 -8.0, 0.05);
}

TEST (StudioEqStrip, aChangedBandGlidesWhileTheOthersStayPut)
{
    const std::uint64_t before[4] = { studioBandWord (180, 0.71, 6.0), studioBandWord (1200, 0.9, 0),
                                      studioBandWord (4500, 0.8, 0), studioBandWord (12000, 0.71, 0) };
    std::uint64_t after[4] = { before[0], before[1], studioBandWord (4500, 0.8, 9.0), before[3] };
    StudioEqStrip strip;
    strip.prepare (48000.0, before);
    strip.setBandTargets (after);
    // The 4.5 kHz band reaches +9 dB after the glide; the low shelf is still +6 dB at 30 Hz.
    EXPECT_NEAR (measureStereoGainDb ([&] (float* a, float* b, int n)
                                      {
                                          strip.process (a, b, n);
                                      },
                                      4500.0, 48000.0),
                 9.0, 0.1);
    // Runs after the reading above on the same strip, so the glide is over and a low shelf
    // disturbed by it would show here.
    EXPECT_NEAR (measureStereoGainDb ([&] (float* a, float* b, int n)
                                      {
                                          strip.process (a, b, n);
                                      },
                                      30.0, 48000.0),
                 6.0, 0.3);
}

TEST (StudioEqStrip, frequencyIsCappedAtPoint45OfTheRate)
{
    // 12000 Hz is above half the rate, 11025 Hz, so the cap applies: 0.45 * 22050 = 9922.5.
    const std::uint64_t words[4] = { studioBandWord (180, 0.71, 0), studioBandWord (1200, 0.9, 0),
                                     studioBandWord (12000, 1.0, 6.0), studioBandWord (12000, 0.71, 0) };
    StudioEqStrip strip;
    strip.prepare (22050.0, words);
    // The bell lands on 9922.5 Hz.
    EXPECT_NEAR (measureStereoGainDb ([&] (float* a, float* b, int n)
                                      {
                                          strip.process (a, b, n);
                                      },
                                      9922.5, 22050.0),
                 6.0, 0.1);
}
} // namespace
