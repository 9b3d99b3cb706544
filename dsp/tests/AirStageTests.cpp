/*
 * Drives AirStage with voices, hiss and silence and checks both the audio and the gains the stage
 * reports. The tests follow the boosts as a voice opens them, as sibilance closes them and as
 * silence lets them fall, then cover low sample rates and allocation. They share helpers that
 * build the settings and feed a signal through the stage in place, block by block.
 */
#include "dsp/AirStage.h"
#include "dsp/tests/StageSignals.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

namespace rvl
{
namespace
{
using namespace rvl::test;

// An enabled state with no output gain; both frequencies keep their defaults unless a test changes
// them.
fx2::AirState air (double mid, double high, double sparkle, double guard)
{
    fx2::AirState s;
    s.midAirPercent = mid;
    s.highAirPercent = high;
    s.sparklePercent = sparkle;
    s.sGuardPercent = guard;
    s.outputDb = 0.0;
    s.enabled = true;
    return s;
}

// The last block is cut to what is left. Since the stage writes over its input, a test that
// compares the two must copy the signal first.
void run (AirStage& a, float* x, int count, int block = 256)
{
    for (int pos = 0; pos < count; pos += block)
        a.process (x + pos, std::min (block, count - pos));
}

void run (AirStage& a, std::vector<float>& x, int block = 256) { run (a, x.data(), (int)x.size(), block); }

// A high-passed noise burst: the high band carries nearly all of the level.
std::vector<float> sibilance (double fs, int count, float level)
{
    auto x = noise (count, level, 99);
    SvfSection a, b;
    // Two equal second-order sections in series double the slope, to 24 dB per octave below 7 kHz.
    a.c = SvfCoefficients::highPass (7000.0, fs);
    b.c = a.c;
    for (auto& v : x)
        v = (float)b.process (a.process ((double)v));
    return x;
}
} // namespace

TEST (AirStage, WithNoBoostsAndNoSparkleTheOutputIsTheInput)
{
    AirStage a;
    a.prepare (48000.0, air (0.0, 0.0, 0.0, 75.0));
    auto x = noise (48000, 0.3f);
    const auto in = x;
    // Blocks of 77 do not divide the signal: 623 full ones are followed by one of 29 samples.
    run (a, x, 77);
    // Exact equality, not a tolerance: with nothing to add, the stage may not even round the
    // samples. The S guard is at 75 here and must make no difference.
    for (size_t k = 0; k < x.size(); ++k)
        ASSERT_EQ (x[k], in[k]) << k;
}

TEST (AirStage, APresentVoiceOpensTheHighShelf)
{
    // A 300 Hz voice keeps the detectors quiet, so the guard stays open; a faint 16 kHz
    // probe then shows the high shelf at highAir x 0.18 dB.
    constexpr double fs = 48000.0;
    AirStage a;
    a.prepare (fs, air (35.0, 50.0, 0.0, 75.0));
    const int total = (int)fs;
    auto voice = sine (300.0, fs, total, 0.1f);
    const auto probe = sine (16000.0, fs, total, 0.0005f);
    for (int k = 0; k < total; ++k)
        voice[(size_t)k] += probe[(size_t)k];
    run (a, voice);

    // Full opening is 0.18 * 50 = 9 dB for the shelf and 0.12 * 35 = 4.2 dB for the bell.
    EXPECT_NEAR (a.getHighGainDb(), 9.0, 0.01);
    EXPECT_NEAR (a.getMidGainDb(), 4.2, 0.01);
    // The audio is measured over the second half only, which leaves out the time the boosts take
    // to open.
    const int half = total / 2;
    const double probeDb = toDb (sinusoidAmplitude (voice.data() + half, half, 16000.0, fs) / 0.0005);
    EXPECT_NEAR (probeDb, 9.0, 1.5);
    const double voiceDb = toDb (sinusoidAmplitude (voice.data() + half, half, 300.0, fs) / 0.1);
    EXPECT_NEAR (voiceDb, 0.0, 0.2);
}

TEST (AirStage, StrongSibilanceClosesTheBoostsWithinMilliseconds)
{
    constexpr double fs = 48000.0;
    AirStage a;
    a.prepare (fs, air (50.0, 80.0, 60.0, 100.0));
    auto voice = sine (300.0, fs, (int)(0.5 * fs), 0.1f);
    run (a, voice);
    // The voice has to open the boosts first, towards 0.18 * 80 = 14.4 dB; without this the checks
    // below could pass on a stage that never opened.
    ASSERT_GT (a.getHighGainDb(), 10.0);

    auto s = sibilance (fs, (int)(0.05 * fs), 0.3f);
    // 15 ms is 720 samples, run as 90 blocks of 8. The gains are read right there, before the
    // other 1680 samples of the burst follow.
    const int within = (int)(0.015 * fs);
    run (a, s.data(), within, 8);
    EXPECT_LT (a.getHighGainDb(), 0.5);
    EXPECT_LT (a.getMidGainDb(), 0.5);
    run (a, s.data() + within, (int)s.size() - within, 8);
    EXPECT_LT (a.getHighGainDb(), 0.01);
}

TEST (AirStage, SilenceClosesEverythingAndSwitchesTheExciterOff)
{
    constexpr double fs = 48000.0;
    AirStage a;
    a.prepare (fs, air (60.0, 60.0, 100.0, 50.0));
    auto voice = sine (300.0, fs, (int)(0.5 * fs), 0.2f);
    // A tone at 4.3 kHz joins the voice so that the exciter has something to work on; the test
    // needs it active before the silence begins.
    const auto sparkle = sine (4300.0, fs, (int)(0.5 * fs), 0.05f);
    for (size_t k = 0; k < voice.size(); ++k)
        voice[k] += sparkle[k];
    run (a, voice);
    ASSERT_GT (a.getPresence(), 0.9f);
    ASSERT_TRUE (a.isExciterActive());

    // The gate closes once the level is below -62 dBFS; presence then falls over 120 ms
    // and takes the boosts and the exciter with it.
    std::vector<float> silence ((size_t)(3 * fs), 0.0f);
    run (a, silence);
    EXPECT_LT (a.getMidGainDb(), 1e-6);
    EXPECT_LT (a.getHighGainDb(), 1e-6);
    EXPECT_LT (a.getPresence(), 1e-6f);
    // Three seconds are 25 times the 120 ms fall. The first half is left out of the peak, as the
    // filters may still be ringing there.
    EXPECT_LT (peakAbs (silence.data() + silence.size() / 2, (int)silence.size() / 2), 1e-9);

    // Silence from the start: the gate never opens and the exciter never runs.
    AirStage fresh;
    fresh.prepare (fs, air (60.0, 60.0, 100.0, 50.0));
    std::vector<float> zeros (4800, 0.0f);
    run (fresh, zeros);
    // Exactly zero here, whereas the stage above only has to come down close to it.
    EXPECT_EQ (fresh.getMidGainDb(), 0.0);
    EXPECT_EQ (fresh.getHighGainDb(), 0.0);
    EXPECT_FALSE (fresh.isExciterActive());
    for (float v : zeros)
        ASSERT_EQ (v, 0.0f);
}

TEST (AirStage, LowSampleRatesKeepEveryFilterBelowNyquistAndStable)
{
    for (double fs : { 8000.0, 16000.0, 44100.0 })
    {
        AirStage a;
        auto s = air (100.0, 100.0, 100.0, 0.0);
        // A shelf at 16 kHz is above Nyquist at the two lower rates, 4 kHz and 8 kHz, so the stage
        // has to limit its frequencies itself.
        s.highFrequencyHz = 16000.0;
        a.prepare (fs, s);
        auto x = sine (250.0, fs, (int)(2 * fs), 0.5f);
        const auto hiss = noise ((int)(2 * fs), 0.2f);
        for (size_t k = 0; k < x.size(); ++k)
            x[k] += hiss[k];
        run (a, x);
        EXPECT_TRUE (allFinite (x.data(), (int)x.size())) << fs;
        // A wide bound on purpose of stability alone: it catches a filter that runs away and says
        // nothing about the right level.
        EXPECT_LT (peakAbs (x.data(), (int)x.size()), 20.0) << fs;
    }
}

TEST (AirStage, ProcessingAndSettingChangesAllocateNothing)
{
    AirStage a;
    a.prepare (48000.0, air (40.0, 40.0, 40.0, 40.0));
    auto x = sine (300.0, 48000.0, 48000, 0.2f);
    // Opened after prepare and after the signal is built, so that their allocations do not count.
    // From here on come processing, a change of every amount and both frequencies, more processing
    // and a clear.
    AllocationScope scope;
    run (a, x);
    auto moved = air (80.0, 10.0, 0.0, 90.0);
    moved.midFrequencyHz = 3000.0;
    moved.highFrequencyHz = 14000.0;
    a.setSettings (moved);
    run (a, x);
    a.clear();
    EXPECT_EQ (scope.realtimeFaults(), 0u);
}
} // namespace rvl
