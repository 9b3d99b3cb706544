/*
 * Drives NoiseReducer with synthetic sines and noise and checks its band bank, noise floors,
 * speech decision and output against figures worked out in the tests. A test prepares a reducer
 * with a rate and settings, pushes a buffer through runBlocks, which overwrites it in place, and
 * then compares it with a copy taken beforehand or reads the getters. The level, floor and speech
 * getters show the state left by the last call, so the signal has to run first. Steady-state
 * figures come from the end of long signals, because floors and gains need time to settle.
 */
#include "dsp/NoiseReducer.h"
#include "dsp/tests/StageSignals.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <memory>

namespace rvl
{
namespace
{
using namespace rvl::test;

// Fields other than these two keep their DenoiseState defaults; a test that depends on another
// one, such as holdMs, sets it on the returned copy.
fx2::DenoiseState settingsWithAmount (double amountDb)
{
    fx2::DenoiseState s;
    s.amountDb = amountDb;
    s.enabled = true;
    return s;
}

// Works in place, in steps of block samples with a shorter last step: 48000 samples at 256 make
// 187 full blocks and one of 128. block must be above zero, or the loop would never advance.
// removed, when given, needs room for x.size() samples because it is advanced along with x.
void runBlocks (NoiseReducer& r, std::vector<float>& x, float* removed = nullptr, int block = 256)
{
    for (int pos = 0; pos < (int)x.size(); pos += block)
    {
        const int n = std::min (block, (int)x.size() - pos);
        r.process (x.data() + pos, n, removed != nullptr ? removed + pos : nullptr);
    }
}
} // namespace

TEST (NoiseReducer, BandsSitWhereTheirCentresAreAndMeasureTheBandAtUnityGain)
{
    // A sine at each centre must land in that band with the band's mean square, so the
    // bank's spacing and the level scale are both what the floors and profiles assume.
    struct Case
    {
        int band;
        double hz;
    };
    constexpr Case cases[] = { { 0, 40.0 }, { 1, 53.1 }, { 2, 70.4 }, { 3, 93.3 }, { 4, 123.8 }, { 5, 164.1 }, { 20, 9757.7 }, { 21, 11882.0 }, { 22, 14015.4 }, { 23, 16000.0 } };
    constexpr double fs = 48000.0;
    for (const auto& c : cases)
    {
        auto r = std::make_unique<NoiseReducer>();
        r->prepare (fs, settingsWithAmount (0.0));
        EXPECT_NEAR (r->getBandCentreHz (c.band), c.hz, 0.06) << c.band;

        const float amplitude = 0.1f;
        auto x = sine (c.hz, fs, 48000, amplitude);
        runBlocks (*r, x);

        int loudest = 0;
        for (int k = 1; k < NoiseReducer::numBands; ++k)
            if (r->getBandLevelDb (k) > r->getBandLevelDb (loudest))
                loudest = k;
        EXPECT_EQ (loudest, c.band) << c.hz;
        // Low bands ripple at twice their frequency within the 4 ms attack; above a few
        // kHz the smoothed level is the sine's mean square through a unity-gain band.
        if (c.hz > 5000.0)
        {
            // An amplitude of 0.1 gives a mean square of 0.1 * 0.1 / 2 = 0.005, about -23.0 dB;
            // the factor is 10 and not 20 because this is already a power.
            const double expectedDb = 10.0 * std::log10 ((double)amplitude * (double)amplitude / 2.0);
            EXPECT_NEAR (r->getBandLevelDb (c.band), expectedDb, 0.3) << c.hz;
        }
    }
}

TEST (NoiseReducer, SpeechBandsAndRingDecimationFollowTheSampleRate)
{
    struct Case
    {
        double fs;
        int first, last, decimation;
    };
    // The speech range runs from the first centre above 110 Hz to the last one below 10 kHz. At 48
    // kHz that is band 4 at 123.8 Hz, with band 3 at 93.3 Hz outside, up to band 20 at 9757.7 Hz,
    // with band 21 at 11882 Hz outside. At 44.1 kHz the range ends one band earlier.
    constexpr Case cases[] = { { 44100.0, 4, 19, 1 }, { 48000.0, 4, 20, 1 } };
    for (const auto& c : cases)
    {
        NoiseReducer r;
        r.prepare (c.fs, settingsWithAmount (20.0));
        EXPECT_EQ (r.getFirstSpeechBand(), c.first) << c.fs;
        EXPECT_EQ (r.getLastSpeechBand(), c.last) << c.fs;
        EXPECT_EQ (r.getDecimation(), c.decimation) << c.fs;
        EXPECT_GT (r.getBandCentreHz (r.getFirstSpeechBand()), 110.0);
        EXPECT_LT (r.getBandCentreHz (r.getFirstSpeechBand() - 1), 110.0);
        EXPECT_LT (r.getBandCentreHz (r.getLastSpeechBand()), 10000.0);
        EXPECT_GT (r.getBandCentreHz (r.getLastSpeechBand() + 1), 10000.0);
    }

    struct Rate
    {
        double fs;
        int decimation;
    };
    constexpr Rate rates[] = { { 96000.0, 2 }, { 192000.0, 4 }, { 8000.0, 1 } };
    for (const auto& c : rates)
    {
        NoiseReducer r;
        r.prepare (c.fs, settingsWithAmount (20.0));
        EXPECT_EQ (r.getDecimation(), c.decimation) << c.fs;
        // The top centre is capped by both 16 kHz and 0.45 of the rate: at 8 kHz the cap is 3600
        // Hz, while at 96 and 192 kHz the 16 kHz limit is the smaller one. The 0.01 absorbs
        // rounding.
        EXPECT_LE (r.getBandCentreHz (NoiseReducer::numBands - 1), std::min (16000.0, 0.45 * c.fs) + 0.01);
    }
}

TEST (NoiseReducer, ZeroAmountPassesTheInputBitForBitAndRemovesNothing)
{
    NoiseReducer r;
    r.prepare (48000.0, settingsWithAmount (0.0));
    auto x = lowPassNoise (48000, 6000.0, 48000.0, -30.0);
    const auto tone = sine (440.0, 48000.0, 48000, 0.3f);
    for (size_t k = 0; k < x.size(); ++k)
        x[k] += tone[k];
    const auto in = x;
    // Filled with ones so that a buffer left untouched would fail; the zeros have to be written.
    std::vector<float> removed (x.size(), 1.0f);
    runBlocks (r, x, removed.data(), 100);

    EXPECT_FALSE (r.areGainsActive());
    for (size_t k = 0; k < x.size(); ++k)
    {
        ASSERT_EQ (x[k], in[k]) << k;
        ASSERT_EQ (removed[k], 0.0f) << k;
    }
}

TEST (NoiseReducer, StationaryNoiseAloneIsReducedByTheFullAmount)
{
    struct Case
    {
        double fs;
        double amountDb;
    };
    constexpr Case cases[] = { { 48000.0, 20.0 }, { 48000.0, 30.0 }, { 44100.0, 12.0 } };
    for (const auto& c : cases)
    {
        NoiseReducer r;
        r.prepare (c.fs, settingsWithAmount (c.amountDb));
        auto x = lowPassNoise ((int)(4 * c.fs), 8000.0, c.fs, -45.0);
        const auto in = x;
        runBlocks (r, x);
        // Three seconds are left for the floors to settle; only the fourth is measured, against
        // the same stretch of the input.
        const int from = (int)(3 * c.fs), n = (int)c.fs;
        const double gainDb = toDb (rms (x.data() + from, n) / rms (in.data() + from, n));
        EXPECT_NEAR (gainDb, -c.amountDb, 0.5) << c.fs << " " << c.amountDb;
        EXPECT_FALSE (r.isSpeechDetected());
        EXPECT_NEAR (r.getAverageReductionDb(), c.amountDb, 0.01);
    }
}

TEST (NoiseReducer, BandGainsFollowAnAmountThatMovesAndComesBack)
{
    // The linear band targets are kept while their dB targets stay put: every change of the
    // amount, back to an earlier one too, must reach the output, and an amount of 0 ends in
    // the bit-exact pass-through.
    const double fs = 48000.0;
    // One reducer serves all the amounts and is prepared once, so each pass starts with the floors
    // and gains of the one before.
    NoiseReducer r;
    r.prepare (fs, settingsWithAmount (12.0));
    constexpr double amounts[] = { 12.0, 6.0, 12.0, 20.0, 0.0 };
    for (double amountDb : amounts)
    {
        r.updateSettings (settingsWithAmount (amountDb));
        // The last argument follows the amount, so both passes at 12 dB get the same value, 12 * 7
        // + 1 = 85, while the other amounts get values of their own.
        auto x = lowPassNoise ((int)(2 * fs), 8000.0, fs, -45.0, (std::uint32_t) (amountDb * 7.0 + 1.0));
        const auto in = x;
        runBlocks (r, x);
        const int from = (int)fs, n = (int)fs;
        EXPECT_NEAR (toDb (rms (x.data() + from, n) / rms (in.data() + from, n)), -amountDb, 0.5) << amountDb;
        EXPECT_FALSE (r.isSpeechDetected()) << amountDb;
        if (amountDb == 0.0)
        {
            EXPECT_FALSE (r.areGainsActive());
            for (int k = from; k < from + n; ++k)
                ASSERT_EQ (x[(size_t)k], in[(size_t)k]) << k;
        }
    }
}

TEST (NoiseReducer, StationaryNoiseUnderAToneIsReducedWhileTheToneIsKept)
{
    // The tone opens the bands around it; noise far from it keeps at most half the
    // reduction (under voice 50 % of 20 dB). The far region is measured through steep filters.
    struct Case
    {
        double fs, toneHz;
        bool measureAbove;
        double edgeHz;
    };
    constexpr Case cases[] = { { 48000.0, 300.0, true, 3000.0 }, { 48000.0, 500.0, true, 4000.0 }, { 48000.0, 4000.0, false, 400.0 }, { 44100.0, 300.0, true, 3000.0 } };
    for (const auto& c : cases)
    {
        NoiseReducer r;
        r.prepare (c.fs, settingsWithAmount (20.0));
        const int total = (int)(5 * c.fs);
        auto noiseOnly = lowPassNoise (total, 6000.0, c.fs, -40.0);
        const auto tone = sine (c.toneHz, c.fs, total, 0.25f);
        auto x = noiseOnly;
        for (int k = 0; k < total; ++k)
            x[(size_t)k] += tone[(size_t)k];
        runBlocks (r, x);

        const int from = (int)(3 * c.fs), n = (int)(2 * c.fs);
        EXPECT_TRUE (r.isSpeechDetected()) << c.toneHz;
        const double toneDb = toDb (sinusoidAmplitude (x.data() + from, n, c.toneHz, c.fs) / 0.25);
        EXPECT_NEAR (toneDb, 0.0, 0.5) << c.toneHz;

        // v is a copy, so x and noiseOnly stay intact. Four sections in series are used because
        // the tone, at about -15 dB rms, would otherwise swamp the noise beyond the edge. The
        // whole signal is filtered but the rms starts at from, after the filters' own start-up has
        // died away.
        auto farRegion = [&] (std::vector<float> v)
        {
            SvfSection f[4];
            for (auto& s : f)
                s.c = c.measureAbove ? SvfCoefficients::highPass (c.edgeHz, c.fs) : SvfCoefficients::lowPass (c.edgeHz, c.fs);
            for (auto& y : v)
                y = (float)f[3].process (f[2].process (f[1].process (f[0].process ((double)y))));
            return rms (v.data() + from, n);
        };
        const double noiseDb = toDb (farRegion (x) / farRegion (noiseOnly));
        // Noise bands flicker a few dB over their floors and open slightly, so the far
        // reduction lies between 6 dB and the full 10 dB.
        EXPECT_LT (noiseDb, -6.0) << c.toneHz;
        EXPECT_GT (noiseDb, -10.5) << c.toneHz;
    }
}

TEST (NoiseReducer, SpeechIsRecognisedAtOnceAndHeldForTheHoldTime)
{
    constexpr double fs = 48000.0;
    // Returns how many samples of silence pass before the speech decision drops, or -1 if it
    // outlasts two seconds. detectedAfter receives the number of voice samples fed when speech was
    // first reported, or -1. Other results are multiples of 16, since the decision is read after
    // each 16-sample call.
    auto samplesUntilSpeechEnds = [&] (double holdMs, int& detectedAfter)
    {
        auto settings = settingsWithAmount (20.0);
        settings.holdMs = holdMs;
        NoiseReducer r;
        r.prepare (fs, settings);
        auto quiet = lowPassNoise ((int)(2 * fs), 6000.0, fs, -50.0);
        runBlocks (r, quiet);
        EXPECT_FALSE (r.isSpeechDetected());

        auto voice = sine (500.0, fs, (int)(0.6 * fs), 0.2f);
        detectedAfter = -1;
        for (int k = 0; k < (int)voice.size(); k += 16)
        {
            r.process (voice.data() + k, 16, nullptr);
            if (detectedAfter < 0 && r.isSpeechDetected())
                detectedAfter = k + 16;
        }

        std::vector<float> silence (16, 0.0f);
        for (int k = 0; k < (int)(2 * fs); k += 16)
        {
            r.process (silence.data(), 16, nullptr);
            if (! r.isSpeechDetected())
                return k + 16;
        }
        return -1;
    };

    int detectedShort = 0, detectedLong = 0;
    const int shortHold = samplesUntilSpeechEnds (160.0, detectedShort);
    const int longHold = samplesUntilSpeechEnds (600.0, detectedLong);
    EXPECT_EQ (detectedShort, 16) << "recognised at the first block update";
    EXPECT_EQ (detectedLong, 16);
    ASSERT_GT (shortHold, 0);
    // The level falls the same way in both runs; only the hold differs (1800 - 480 blocks).
    EXPECT_NEAR (longHold - shortHold, (int)(fs * 0.44), 32);
}

TEST (NoiseReducer, RemovingALearnedProfileStartsTheFloorsFromIt)
{
    auto s = settingsWithAmount (20.0);
    s.learnedProfile = true;
    // A different value per band, from -70 dB in band 0 to -47 dB in band 23, makes a floor copied
    // to the wrong band show.
    for (int k = 0; k < NoiseReducer::numBands; ++k)
        s.profileDb[(size_t)k] = -70.0f + (float)k;

    NoiseReducer r;
    r.prepare (48000.0, s);
    // A loud noise would move adaptive floors; with a profile they stay at the profile.
    auto x = lowPassNoise (48000, 8000.0, 48000.0, -20.0);
    runBlocks (r, x);
    for (int k = 0; k < NoiseReducer::numBands; ++k)
        EXPECT_EQ (r.getBandFloorDb (k), s.profileDb[(size_t)k]);

    auto without = s;
    without.learnedProfile = false;
    // Only the flag changes, and the floors are read before any further audio, so this sees the
    // handover itself and not later adaptation.
    r.updateSettings (without);
    for (int k = 0; k < NoiseReducer::numBands; ++k)
        EXPECT_EQ (r.getBandFloorDb (k), s.profileDb[(size_t)k]) << k;
}

TEST (NoiseReducer, LoudNoiseNeverLiftsAFloorAboveMinus36Db)
{
    NoiseReducer r;
    r.prepare (48000.0, settingsWithAmount (20.0));
    // Five seconds give the floors time to climb to the upper limit; the lower bound of -78 dB
    // covers bands that receive little of this noise.
    auto x = lowPassNoise (5 * 48000, 8000.0, 48000.0, -10.0);
    runBlocks (r, x);
    for (int k = 0; k < NoiseReducer::numBands; ++k)
    {
        EXPECT_LE (r.getBandFloorDb (k), -36.0f) << k;
        EXPECT_GE (r.getBandFloorDb (k), -78.0f) << k;
    }
}

TEST (NoiseReducer, OutputPlusRemovedIsTheInputAndAnEmptyCallDoesNothing)
{
    NoiseReducer r;
    r.prepare (48000.0, settingsWithAmount (25.0));
    auto x = lowPassNoise (96000, 6000.0, 48000.0, -40.0);
    const auto in = x;
    std::vector<float> removed (x.size());
    runBlocks (r, x, removed.data(), 160);
    for (size_t k = 0; k < x.size(); ++k)
        ASSERT_NEAR (x[k] + removed[k], in[k], 1e-6f) << k;

    float probe = 0.5f;
    // Zero and negative lengths both count as nothing to do, and the sample stays as it was.
    r.process (&probe, 0, nullptr);
    r.process (&probe, -3, nullptr);
    EXPECT_EQ (probe, 0.5f);
}

TEST (NoiseReducer, ProcessingAndSettingChangesAllocateNothing)
{
    NoiseReducer r;
    r.prepare (48000.0, settingsWithAmount (20.0));
    auto x = lowPassNoise (48000, 6000.0, 48000.0, -40.0);
    // The scope opens after the first prepare and after x exists, so their allocations stay
    // outside it. Everything below is inside, including a second prepare at another rate, which
    // has to manage with the memory already there.
    AllocationScope scope;
    runBlocks (r, x);
    r.updateSettings (settingsWithAmount (10.0));
    r.reset();
    r.prepare (44100.0, settingsWithAmount (5.0));
    runBlocks (r, x);
    EXPECT_EQ (scope.realtimeFaults(), 0u);
}
} // namespace rvl
