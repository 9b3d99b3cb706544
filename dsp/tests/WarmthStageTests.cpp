/*
 * Runs WarmthStage over generated tones and compares the processed samples, in place, with an
 * untouched copy of the input or with a limit. Each test prepares its own stage from warmth()
 * settings, and most feed it through run(), which cuts the signal into blocks. Level and harmonic
 * measurements read only the late part of a signal, after the stage has settled.
 */
#include "dsp/WarmthStage.h"
#include "dsp/tests/StageSignals.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

namespace rvl
{
namespace
{
using namespace rvl::test;

// The stage is enabled even at 0 percent, so the zero cases test its active path and not a bypass.
fx2::WarmthState warmth (double percent, double character = 40.0, double body = 0.0)
{
    fx2::WarmthState s;
    s.warmthPercent = percent;
    s.characterPercent = character;
    s.bodyPercent = body;
    s.outputDb = 0.0;
    s.enabled = true;
    return s;
}

void run (WarmthStage& w, std::vector<float>& x, int block = 256)
{
    // The last block takes what is left: 48000 samples in blocks of 256 end with one of 128.
    for (int pos = 0; pos < (int)x.size(); pos += block)
        w.process (x.data() + pos, std::min (block, (int)x.size() - pos));
}

// A voice-like test signal: a 150 Hz buzz with harmonics under a slow level swell.
std::vector<float> buzz (double fs, int count, float level)
{
    std::vector<float> x ((size_t)count);
    for (int k = 0; k < count; ++k)
    {
        const double t = k / fs;
        double v = 0.0;
        for (int h = 1; h <= 8; ++h)
            v += std::sin (2.0 * pi * 150.0 * h * t) / h;
        // The swell moves between 0.2 and 1.0 of level. The eight harmonics fall as 1/h and their
        // sum can pass 1, so level is a scale and not the peak.
        x[(size_t)k] = (float)((double)level * v * (0.6 + 0.4 * std::sin (2.0 * pi * 1.3 * t)));
    }
    return x;
}
} // namespace

TEST (WarmthStage, AtZeroWarmthBodyAndOutputTheOutputIsTheInput)
{
    for (double fs : { 44100.0, 48000.0, 96000.0 })
    {
        WarmthStage w;
        w.prepare (fs, warmth (0.0, 40.0, 0.0));
        auto x = buzz (fs, (int)fs, 0.3f);
        const auto in = x;
        run (w, x, 100);
        // Exact equality: at zero settings not even rounding is allowed, though character is still
        // 40.
        for (size_t k = 0; k < x.size(); ++k)
            ASSERT_EQ (x[k], in[k]) << fs << " at " << k;
        EXPECT_EQ (w.getCompensation(), 0.0f);
    }
}

TEST (WarmthStage, HarmonicsGrowWithWarmthWhileTheLoudnessMatchKeepsTheLevel)
{
    constexpr double fs = 48000.0;
    // Starting from 0 makes the 10 percent case prove that it adds some distortion too.
    double previousDistortion = 0.0;
    for (double percent : { 10.0, 40.0, 100.0 })
    {
        WarmthStage w;
        w.prepare (fs, warmth (percent, 50.0));
        auto x = sine (200.0, fs, (int)(4 * fs), 0.3f);
        const auto in = x;
        run (w, x);

        // The last of four seconds holds 200 whole periods of the tone, so no partial period
        // disturbs the measurement.
        const int from = (int)(3 * fs), n = (int)fs;
        const double fundamental = sinusoidAmplitude (x.data() + from, n, 200.0, fs);
        // Amplitude / sqrt(2) is the fundamental's RMS, which makes this a ratio of two RMS
        // values; 0.01 is 1 percent.
        const double distortion = residualRms (x.data() + from, n, 200.0, fs) / (fundamental / std::sqrt (2.0));
        EXPECT_GT (distortion, previousDistortion) << percent;
        previousDistortion = distortion;

        const double levelDb = toDb (rms (x.data() + from, n) / rms (in.data() + from, n));
        EXPECT_NEAR (levelDb, 0.0, 0.5) << percent;
    }
    EXPECT_GT (previousDistortion, 0.01) << "full warmth adds audible harmonics";
}

TEST (WarmthStage, TheAsymmetricCurveLeavesNoOffset)
{
    constexpr double fs = 48000.0;
    WarmthStage w;
    w.prepare (fs, warmth (100.0, 0.0));
    // Silence goes first, while the stage is fresh: an offset added by the curve itself would show
    // here as a nonzero sample.
    std::vector<float> zeros (4096, 0.0f);
    run (w, zeros);
    for (float v : zeros)
        ASSERT_EQ (v, 0.0f);

    auto x = sine (180.0, fs, (int)(3 * fs), 0.4f);
    run (w, x);
    double mean = 0.0;
    // The last second spans 180 whole cycles, whose own mean is zero, so what remains is the
    // offset.
    const int from = (int)(2 * fs);
    for (int k = from; k < (int)x.size(); ++k)
        mean += (double)x[(size_t)k];
    mean /= (double)(x.size() - (size_t)from);
    EXPECT_LT (std::abs (mean), 1e-4);
}

TEST (WarmthStage, TheBodyShelfLiftsTheLowsByItsGainAndLeavesTheHighs)
{
    constexpr double fs = 48000.0;
    WarmthStage w;
    w.prepare (fs, warmth (0.0));
    struct Case
    {
        double gainDb, hz, expectedDb, tolerance;
    };
    // A shelf must reach its full gain at 30 Hz and be flat at 8 kHz; with 0 dB it must be flat
    // even at 210 Hz.
    constexpr Case cases[] = { { 5.0, 30.0, 5.0, 0.3 }, { 5.0, 8000.0, 0.0, 0.05 }, { 2.5, 30.0, 2.5, 0.2 }, { 0.0, 210.0, 0.0, 1e-9 } };
    for (const auto& c : cases)
    {
        SvfSection s;
        // Only the coefficients come from the stage. The filter runs alone here, without the
        // saturation or the loudness match.
        s.c = w.designBodyShelf (c.gainDb);
        auto x = sine (c.hz, fs, (int)fs, 0.25f);
        const auto in = x;
        for (auto& v : x)
            v = (float)s.process ((double)v);
        const int half = (int)x.size() / 2;
        EXPECT_NEAR (toDb (rms (x.data() + half, half) / rms (in.data() + half, half)), c.expectedDb, c.tolerance) << c.gainDb << " " << c.hz;
    }
}

TEST (WarmthStage, AQuietInputHoldsTheLoudnessMatch)
{
    constexpr double fs = 48000.0;
    WarmthStage w;
    w.prepare (fs, warmth (60.0, 40.0, 60.0));
    auto loud = buzz (fs, (int)(2 * fs), 0.3f);
    run (w, loud);
    auto quiet = buzz (fs, (int)(2 * fs), 0.002f); // mean square far below 0.0001
    // The first update still sums loud samples of the previous block.
    w.process (quiet.data(), 32);
    const float held = w.getCompensation();
    // Without a nonzero value to hold, the final equality would also pass for a match that never
    // moved.
    ASSERT_NE (held, 0.0f);
    w.process (quiet.data() + 32, 224);
    auto more = buzz (fs, (int)(2 * fs), 0.002f);
    run (w, more);
    EXPECT_EQ (w.getCompensation(), held);
}

TEST (WarmthStage, ProcessingAllocatesNothingAndAnEmptyBlockClearsThePeak)
{
    WarmthStage w;
    w.prepare (48000.0, warmth (80.0));
    auto x = buzz (48000.0, 48000, 0.5f);
    // Opened after prepare and the signal's vector, which may allocate; the processing and the
    // change of targets below are counted.
    AllocationScope scope;
    run (w, x);
    // A peak above zero first, so that the zero at the end shows it was cleared.
    EXPECT_GT (w.getPeakDisplay(), 0.0f);
    w.setTargets (warmth (20.0, 90.0, 40.0));
    run (w, x);
    w.clear();
    w.process (x.data(), 0);
    EXPECT_EQ (w.getPeakDisplay(), 0.0f);
    EXPECT_EQ (scope.realtimeFaults(), 0u);
}
} // namespace rvl
