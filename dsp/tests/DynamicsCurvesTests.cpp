// The compressor's static curves against what its audio path does, and how often the noise
// stage publishes its band rows at the rates a device may run.

#include "dsp/CustomCompressor.h"
#include "dsp/NoiseReducer.h"
#include "dsp/VoiceFxCodecs.h"
#include "dsp/tests/ProcessorFixture.h"
#include "dsp/tests/StageSignals.h"

#include <gtest/gtest.h>

namespace rvl
{
namespace
{
// Blend and range default to 100 and 24, so a row spells them out only when it tests them. Fields
// not set here, makeupDb among them, keep the defaults of CompState. The six arguments are all
// doubles, so swapping two still compiles.
fx2::CompState compressor (double threshold, double ratio, double knee, double leveler, double blend = 100.0, double range = 24.0)
{
    fx2::CompState s;
    s.thresholdDb = threshold;
    s.ratio = ratio;
    s.kneeDb = knee;
    s.levelerPercent = leveler;
    s.blendPercent = blend;
    s.rangeDb = range;
    return s;
}
} // namespace

TEST (CompressorCurves, automaticMakeupAndTransferPointsOfKnownSettings)
{
    const fx2::CompState defaults;
    EXPECT_NEAR (compressorAutoMakeupDb (defaults), 8.14, 0.005);

    // The last two rows differ only in range: 3 caps the makeup at 3 dB, while 40 leaves the
    // separate 18 dB ceiling to stop it.
    const struct
    {
        const char* name;
        fx2::CompState state;
        double makeup;
    } makeups[] = {
        { "no leveler, ratio 1: nothing to make up", compressor (-24, 1, 8, 0), 0.0 },
        { "speech below the knee", compressor (0, 4, 8, 0), 0.0 },
        { "half blend halves the reduction in gain", compressor (-40, 20, 0, 0, 50), 5.24 },
        { "range caps the reduction", compressor (-60, 20, 0, 100, 100, 3), 3.0 },
        { "never above 18 dB", compressor (-60, 20, 0, 100, 100, 40), 18.0 },
    };
    for (const auto& c : makeups)
        EXPECT_NEAR (compressorAutoMakeupDb (c.state), c.makeup, 0.01) << c.name;

    // The reduction is input minus output: 0 dB at -60, 2.39 dB at -24 and 19.75 dB at full scale.
    // Since -60 comes out unchanged, the 8.14 dB automatic makeup is not part of the transfer.
    const struct
    {
        double in, out;
    } points[] = { { -60.0, -60.0 }, { -24.0, -26.39 }, { 0.0, -19.75 } };
    for (const auto& p : points)
        EXPECT_NEAR (compressorTransferDb (defaults, p.in), p.out, 0.01) << p.in;

    auto loud = defaults;
    loud.makeupDb = 6.0;
    EXPECT_NEAR (compressorTransferDb (loud, -60.0), -54.0, 1e-9) << "makeup lifts the whole curve";
}

/** A steady tone settles where the drawn curve says, so the page's picture is what is heard. */
TEST (CompressorCurves, aSteadyToneThroughTheAudioPathLandsOnTheTransferCurve)
{
    // -40 lies under the -30 dB threshold, the other three over it.
    for (const double level : { -40.0, -24.0, -12.0, -3.0 })
    {
        SCOPED_TRACE (level);
        auto s = compressor (-30, 4, 6, 40);
        s.detectorRms = true; // a sine's RMS + 3 dB is its peak level, as the curve counts it
        s.autoRelease = false;
        // Keeps the detector's low cut far below the 1 kHz tone, so the detector reads its full
        // level.
        s.detectorLowCutHz = 20.0;
        s.enabled = true;
        // A new compressor for each level, so no gain reduction carries over from the one before.
        CustomCompressor c;
        c.prepare (48000.0, s);
        const float amplitude = (float)std::pow (10.0, level / 20.0);
        // 192000 samples are exactly 750 blocks of 256, so the fixed block size below never runs
        // past the end.
        auto x = test::sine (1000.0, 48000.0, 4 * 48000, amplitude);
        // process works in place, so the input is kept for the comparison.
        const auto in = x;
        for (int pos = 0; pos < (int)x.size(); pos += 256)
            c.process (x.data() + pos, 256);
        // Three seconds let the gain settle; the last second holds 1000 whole cycles.
        const int from = 3 * 48000;
        // The RMS ratio is the gain alone, so adding it to the peak level gives a peak level, as
        // the curve counts it.
        const double outDb = level + test::toDb (test::rms (x.data() + from, 48000) / test::rms (in.data() + from, 48000));
        EXPECT_NEAR (outDb, compressorTransferDb (s, level), 0.5);
    }
}

/** "Learn my room" takes at most one band row per 30 Hz editor tick and needs 60 of its 108:
    the stage must publish at least 30 rows a second at every rate and device block size. */
class NoiseRowRate : public test::ProcessorTest
{
};

TEST_F (NoiseRowRate, theNoiseStagePublishesMoreBandRowsASecondThanTheEditorTicks)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
        for (const int block : { 64, 256, 480, 1024, 4096 })
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, block " + juce::String (block));
            // A fresh processor for each rate and block size, so no filter state or counter
            // carries over.
            processor = std::make_unique<VocalProcessor>();
            auto fx = makeDefaultVoiceFx();
            fx2::DenoiseState denoise;
            denoise.enabled = true;
            const auto words = encodeDenoiseWords (denoise);
            std::copy (words.begin(), words.end(), fx.words.begin() + VoiceFxParameters::voiceDenoise);
            publishVoiceFx (processor->controls.published, fx);
            onlyStages (StageNoise);
            install ((std::uint32_t)VocalMode::builtIn, false, rate);
            processor->denoiseRowsEnabled.store (1);

            const int seconds = 2;
            const auto hum = test::lowPassNoise ((int)rate * seconds, 6000.0, rate, -50.0);
            // Read after the setup, so only rows published during the render count.
            const auto before = processor->denoiseRowsGeneration.load();
            render (hum, block);
            const double perSecond = (double)(processor->denoiseRowsGeneration.load() - before) / seconds;
            EXPECT_GE (perSecond, 30.0);
            // The stricter bound: 48000 / 256 - 1 = 186.5 rows a second. At block 4096 there are
            // only about 12 calls a second, so one row per call would fail even the 30 above.
            EXPECT_GE (perSecond, rate / 256.0 - 1.0) << "a row for every pass of at most 256 samples";
            RecordProperty ("rowsPerSecond" + std::to_string ((int)rate) + "_" + std::to_string (block), std::to_string (perSecond));
        }
}

TEST (NoiseBands, centresRunFromFortyHertzToTheTopOfTheBankAtEachRate)
{
    for (const double rate : { 8000.0, 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        NoiseReducer reducer;
        reducer.prepare (rate, {});
        EXPECT_NEAR (NoiseReducer::bandCentreHz (0, rate), 40.0, 1e-6);
        // Only 8 kHz is limited by the rate: 0.45 * 8000 = 3600 Hz. At 44.1 kHz that product is
        // 19845, so 16000 wins.
        EXPECT_NEAR (NoiseReducer::bandCentreHz (23, rate), std::min (16000.0, 0.45 * rate), 1e-6);
        for (int k = 0; k < NoiseReducer::numBands; ++k)
            EXPECT_DOUBLE_EQ (NoiseReducer::bandCentreHz (k, rate), reducer.getBandCentreHz (k)) << k;
    }
}
} // namespace rvl
