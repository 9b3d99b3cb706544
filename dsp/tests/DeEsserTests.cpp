/*
 * Tests the simple stereo de-esser with an artificial voice made of a low tone and a high tone,
 * standing for the body and the sibilance. Each test sets the amount, prepares the stage, runs
 * identical left and right buffers through it in place and then looks at the readout, the left
 * output or both. Between them they cover the size of the cut, its selectivity and the two cases
 * in which the signal must stay bit-identical.
 */
#include "dsp/SimpleDeEsser.h"
#include "dsp/tests/SignalHelpers.h"

#include <gtest/gtest.h>

namespace
{
using namespace rvl;
using namespace rvl::test;

// The sum of two steady tones, 250 Hz and 7 kHz at 48 kHz. Both complete whole cycles in 24000
// samples (125 and 3500), so the correlation further down can separate them without leakage.
std::vector<float> sibilantVoice (int count, float lowAmplitude, float sAmplitude)
{
    auto low = sine (250.0, 48000.0, count, lowAmplitude);
    const auto s = sine (7000.0, 48000.0, count, sAmplitude);
    for (size_t i = 0; i < low.size(); ++i)
        low[i] += s[i];
    return low;
}

TEST (SimpleDeEsser, cutsAStrongSibilantBandAndNeverMoreThanFourteenTimesTheAmount)
{
    for (const float amount : { 0.25f, 0.65f })
    {
        SimpleDeEsser d;
        d.setAmount (amount);
        d.prepare (48000.0);
        auto l = sibilantVoice (48000, 0.05f, 0.3f);
        auto r = l;
        processInBlocks ([&] (float* a, float* b, int n)
                         {
                             d.process (a, b, n);
                         },
                         l.data(), r.data(), 48000);
        EXPECT_GT (d.getReadout(), 2.0f) << amount;
        // The ceiling scales with the amount: 3.5 dB at 0.25 and 9.1 dB at 0.65.
        EXPECT_LE (d.getReadout(), 14.0f * amount + 1e-4f) << amount;
    }
}

TEST (SimpleDeEsser, reducesSibilanceButNotTheBodyOfTheVoice)
{
    SimpleDeEsser d;
    d.setAmount (0.5f);
    d.prepare (48000.0);
    auto l = sibilantVoice (48000, 0.05f, 0.3f);
    auto r = l;
    processInBlocks ([&] (float* a, float* b, int n)
                     {
                         d.process (a, b, n);
                     },
                     l.data(), r.data(), 48000);
    // Separate the two tones of the output by correlating with each over the last 0.5 s.
    auto amplitudeAt = [&] (double f)
    {
        double s = 0.0, c = 0.0;
        // Starting at 24000 leaves out the time the reduction needs to settle.
        for (int k = 24000; k < 48000; ++k)
        {
            s += (double)l[(size_t)k] * std::sin (2.0 * pi * f * k / 48000.0);
            c += (double)l[(size_t)k] * std::cos (2.0 * pi * f * k / 48000.0);
        }
        // Combining the sine and cosine sums makes the result independent of phase, so a phase
        // shift in the filters isn't mistaken for a loss of level.
        return 2.0 * std::sqrt (s * s + c * c) / 24000.0;
    };
    EXPECT_LT (toDb (amplitudeAt (7000.0) / 0.3), -3.0);
    EXPECT_NEAR (toDb (amplitudeAt (250.0) / 0.05), 0.0, 0.3);
}

TEST (SimpleDeEsser, quietInputBelowMinus55DbIsLeftAlone)
{
    SimpleDeEsser d;
    // The amount is at its highest here, so only the low input level can account for the missing
    // reduction.
    d.setAmount (1.0f);
    d.prepare (48000.0);
    auto l = sibilantVoice (24000, 0.0f, 0.001f); // -60 dBFS
    auto r = l;
    const auto in = l;
    processInBlocks ([&] (float* a, float* b, int n)
                     {
                         d.process (a, b, n);
                     },
                     l.data(), r.data(), 24000);
    EXPECT_EQ (d.getReadout(), 0.0f);
    EXPECT_EQ (l, in);
}

TEST (SimpleDeEsser, atAmountZeroItReturnsWithoutTouchingTheBuffers)
{
    SimpleDeEsser d;
    d.setAmount (0.0f);
    d.prepare (48000.0);
    // The high tone is ten times the low one, a signal that would be cut at a higher amount.
    auto l = sibilantVoice (4096, 0.05f, 0.5f);
    auto r = l;
    const auto in = l;
    processInBlocks ([&] (float* a, float* b, int n)
                     {
                         d.process (a, b, n);
                     },
                     l.data(), r.data(), 4096);
    EXPECT_EQ (l, in);
}
} // namespace
