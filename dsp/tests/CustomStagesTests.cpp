/*
 * Checks the custom EQ, compressor and de-esser by feeding them tones, noise, steps or silence and
 * comparing the result with a closed-form value or with a second run. The band-design tests need
 * no audio: they evaluate the designed biquad's response directly. The stage tests share one order
 * of calls: prepare with a starting state, process in place, optionally hand over new targets,
 * process on. A stage keeps its filter memories, glides and fades between calls, so the sample
 * counts in a test add up to a timeline. Almost everything runs at 48 kHz, where 48 samples are 1
 * ms.
 */
#include "dsp/CustomCompressor.h"
#include "dsp/CustomDeEsser.h"
#include "dsp/CustomEq.h"
#include "dsp/EqBandDesign.h"
#include "dsp/tests/SignalHelpers.h"

#include <gtest/gtest.h>

namespace
{
using namespace rvl;
using namespace rvl::test;

// The type is a plain number cast to the enum, so reordering EqBandType would silently change what
// these tests design. The tests below rely on 1 being the 24 dB low cut, 2 a shelf that lifts the
// low end, 3 the bell and 5 the notch.
fx2::EqBand band (int type, double f, double q, double gainDb)
{
    fx2::EqBand b;
    b.type = (fx2::EqBandType)type;
    b.frequencyHz = f;
    b.q = q;
    b.gainDb = gainDb;
    b.enabled = true;
    return b;
}

TEST (EqBandDesign, matchedBellAndShelfHitTheAnaloguePrototype)
{
    const double fs = 48000.0;
    const auto bell = designEqBandBiquad (band (3, 1000.0, 1.0, 12.0), fs);
    // 0.001 Hz serves as DC here and 23999.99 Hz as Nyquist, just inside the ends of the range.
    EXPECT_NEAR (biquadDb (bell, 0.001, fs), 0.0, 1e-6);
    EXPECT_NEAR (biquadDb (bell, 1000.0, fs), 12.0, 1e-6);
    // The prototype takes frequency as a ratio to the band's own: 24000 / 1000 = 24. It returns a
    // squared magnitude, hence 10 and not 20 times the logarithm. A 12 dB bell still has about
    // 0.03 dB left there, which a design that forces 0 dB at Nyquist would miss.
    const double prototypeAtNyquist = 10.0 * std::log10 (band (3, 1000.0, 1.0, 12.0).magnitudeSquared (24.0));
    EXPECT_NEAR (biquadDb (bell, 23999.99, fs), prototypeAtNyquist, 1e-3);
    EXPECT_NEAR (prototypeAtNyquist, 0.03, 0.01);

    const auto shelf = designEqBandBiquad (band (2, 200.0, 0.71, 6.0), fs);
    EXPECT_NEAR (biquadDb (shelf, 0.001, fs), 6.0, 1e-6);
    // At its corner frequency the shelf has reached half its gain in dB, so 6 dB gives 3 dB.
    EXPECT_NEAR (biquadDb (shelf, 200.0, fs), 3.0, 1e-3);
    EXPECT_NEAR (biquadDb (shelf, 23999.99, fs), 0.0, 0.01);
}

TEST (EqBandDesign, aCutIsTheExactReciprocalOfTheBoost)
{
    const auto boost = designEqBandBiquad (band (3, 2500.0, 1.4, 6.0), 48000.0);
    const auto cut = designEqBandBiquad (band (3, 2500.0, 1.4, -6.0), 48000.0);
    // The sweep multiplies by 1.3 (20, 26, 33.8 Hz and so on), giving even spacing in pitch. Two
    // dB values that sum to zero mean that the two magnitudes multiply to one.
    for (double f = 20.0; f < 24000.0; f *= 1.3)
        EXPECT_NEAR (biquadDb (boost, f, 48000.0) + biquadDb (cut, f, 48000.0), 0.0, 1e-9) << f;
}

TEST (EqBandDesign, notchHasUnityAtDcAndAZeroAtItsCentre)
{
    const auto notch = designEqBandBiquad (band (5, 3000.0, 2.0, 0.0), 48000.0);
    EXPECT_NEAR (biquadDb (notch, 0.001, 48000.0), 0.0, 1e-9);
    // A true zero would read as minus infinity dB, so rounding leaves only an upper bound to test.
    EXPECT_LT (biquadDb (notch, 3000.0, 48000.0), -100.0);
}

TEST (EqBandDesign, frequencyAndQAreClamped)
{
    struct Case
    {
        const char* name;
        fx2::EqBand asked, designed;
    };
    // Each row pairs an out-of-range request with the in-range band it must turn into; equal
    // coefficients then show where the clamp sits. The upper frequency limit is tied to the sample
    // rate: 21.6 kHz is 0.45 x 48 kHz.
    const Case cases[] = {
        { "Q 50 is designed with Q 10", band (3, 1000.0, 50.0, 6.0), band (3, 1000.0, 10.0, 6.0) },
        { "Q 0.01 is designed with Q 0.1", band (3, 1000.0, 0.01, 6.0), band (3, 1000.0, 0.1, 6.0) },
        { "30 kHz at 48 kHz is 21.6 kHz", band (4, 30000.0, 0.7, 6.0), band (4, 21600.0, 0.7, 6.0) },
        { "0.2 Hz is 10 Hz", band (2, 0.2, 0.7, 6.0), band (2, 10.0, 0.7, 6.0) },
    };
    for (const auto& c : cases)
    {
        const auto a = designEqBandBiquad (c.asked, 48000.0);
        const auto b = designEqBandBiquad (c.designed, 48000.0);
        EXPECT_DOUBLE_EQ (a.b0, b.b0) << c.name;
        EXPECT_DOUBLE_EQ (a.b1, b.b1) << c.name;
        EXPECT_DOUBLE_EQ (a.a1, b.a1) << c.name;
        EXPECT_DOUBLE_EQ (a.a2, b.a2) << c.name;
    }
}

std::array<fx2::EqBand, 6> flatBands()
{
    return fx2::makeDefaultEqBands();
}

// Only the left buffer is processed, since the EQ calls take one channel. A bandIndex of 0 or more
// measures that band alone; the default of -1 measures processBands. The EQ is taken by reference,
// so its glides and memories carry on from whatever the test did before and into the next
// measurement.
double customEqGainDb (CustomEq& eq, double frequency, int bandIndex = -1)
{
    return measureStereoGainDb ([&] (float* l, float*, int n)
                                {
                                    if (bandIndex >= 0)
                                        eq.band (bandIndex).process (l, n);
                                    else
                                        eq.processBands (l, n);
                                },
                                frequency, 48000.0, 0.25f, 48000);
}

TEST (CustomEq, flatBellsLeaveTheSignalUntouchedAndAGainGlidesIn)
{
    auto bands = flatBands();
    CustomEq eq;
    eq.prepare (48000.0, bands, 0.0);
    auto x = noise (2048);
    const auto in = x;
    eq.processBands (x.data(), 2048);
    // The comparison is exact, so a flat bell has to pass samples through bit for bit; a filter
    // that merely computes 0 dB could differ by rounding.
    EXPECT_EQ (x, in);

    bands[2].gainDb = 6.0;
    eq.setTargets (bands, 0.0);
    EXPECT_NEAR (customEqGainDb (eq, 320.0), 6.0, 0.05);
}

TEST (CustomEq, bandGainGlidesWithAFifteenMillisecondTimeConstant)
{
    auto bands = flatBands();
    bands[3].gainDb = 0.0;
    CustomEq eq;
    eq.prepare (48000.0, bands, 0.0);
    bands[3].gainDb = 6.0;
    eq.setTargets (bands, 0.0);
    // 720 samples are one time constant, after which a glide from 0 to 6 dB has covered 1 - 1/e of
    // the way, about 3.79 dB. Silence is enough as input because the glide advances with the
    // sample count, not with the signal. The tolerance leaves room for the setting moving in
    // steps.
    std::vector<float> x (720, 0.0f);
    eq.processBands (x.data(), 720); // 15 ms
    EXPECT_NEAR (eq.band (3).getActive().gainDb, 6.0 * (1.0 - std::exp (-1.0)), 0.35);
}

TEST (CustomEq, lowCut24IsAFourthOrderButterworth)
{
    auto bands = flatBands();
    bands[0] = band (1, 100.0, 0.71, 0.0);
    CustomEq eq;
    eq.prepare (48000.0, bands, 0.0);
    // Fourth-order Butterworth attenuation is 10 log10 (1 + (fc / f)^8): 3.01 dB at the corner
    // and, an octave below it, 10 log10 (257) = 24.1 dB.
    EXPECT_NEAR (customEqGainDb (eq, 100.0, 0), -3.01, 0.05);
    EXPECT_NEAR (customEqGainDb (eq, 50.0, 0), -24.1, 0.3);
    EXPECT_NEAR (customEqGainDb (eq, 1000.0, 0), 0.0, 0.01);
}

TEST (CustomEq, theBandsTogetherGiveWhatEachBandGivesInTurn)
{
    // Working bands share one pass, a 24 dB low cut among them with its two sections, and
    // settings that glide half-way: sample for sample what each band alone would give.
    auto bands = flatBands();
    bands[1] = band (3, 900.0, 1.4, 7.0);
    bands[2] = band (1, 120.0, 0.71, 0.0);
    bands[4] = band (4, 6000.0, 0.71, -5.0);
    CustomEq together, apart;
    together.prepare (48000.0, bands, 0.0);
    apart.prepare (48000.0, bands, 0.0);
    auto x = noise (48000, 0.3f), y = x;
    for (int pos = 0; pos < 48000; pos += 200)
    {
        // The change can only be seen if a block starts exactly at 24000, so the block length must
        // divide it; 200 does, 120 times.
        if (pos == 24000)
        {
            bands[1].gainDb = -4.0;
            bands[2].frequencyHz = 300.0;
            together.setTargets (bands, 0.0);
            apart.setTargets (bands, 0.0);
        }
        together.processBands (x.data() + pos, 200);
        // The bands run in ascending order in both EQs, because float rounding depends on the
        // order and the comparison below is exact. The loop starts at 1, so it is bands 1 to 5
        // that processBands has to match.
        for (int i = 1; i < 6; ++i)
            apart.band (i).process (y.data() + pos, 200);
    }
    for (size_t k = 0; k < x.size(); ++k)
        ASSERT_EQ (x[k], y[k]) << k;
}

TEST (CustomEq, settledBandsGiveTheSameOutputInAnyBlockSize)
{
    // Settled bands filter whole runs eight samples at a time, a block of one sample by
    // sample: the two agree to float rounding, through a glide started mid-run, a fade-in and
    // a 24 dB low cut. An update taken a sample early or late, or a run's memories handed on
    // wrongly, shows far above that.
    auto bands = flatBands();
    bands[0] = band (1, 95.0, 0.71, 0.0);
    bands[2] = band (3, 320.0, 1.0, -2.0);
    bands[3] = band (3, 3200.0, 0.8, 3.0);
    bands[5] = band (4, 11000.0, 0.71, 4.0);
    bands[5].enabled = false;
    const auto input = noise (24000, 0.3f);
    std::vector<float> outputs[3];
    const int blockSizes[] = { 1, 13, 256 };
    for (int s = 0; s < 3; ++s)
    {
        // Each block size changes its own copy, so the new settings of one pass don't become the
        // starting state of the next.
        auto b = bands;
        CustomEq eq;
        eq.prepare (48000.0, b, 0.0);
        auto& x = outputs[s];
        x = input;
        for (int pos = 0; pos < (int)x.size(); pos += blockSizes[s])
        {
            const int n = std::min (blockSizes[s], (int)x.size() - pos);
            // Sample 9003 is a multiple of neither 13, 16 nor 256, so the change falls between two
            // updates and inside the larger blocks. Blocks of 13 split into 7 + 6 samples and
            // blocks of 256 into 43 + 213. With blocks of one sample the first part is empty, so
            // process and processBands must also accept a count of 0.
            if (pos <= 9003 && pos + n > 9003)
            {
                // Settings change inside a block for the larger sizes.
                eq.band (0).process (x.data() + pos, 9003 - pos);
                eq.processBands (x.data() + pos, 9003 - pos);
                b[3].gainDb = -6.0;
                b[2].frequencyHz = 500.0;
                // Switching band 5 on here brings the fade-in into the comparison, next to the
                // gain and frequency glides of the other bands.
                b[5].enabled = true;
                b[0].frequencyHz = 140.0;
                eq.setTargets (b, 0.0);
                eq.band (0).process (x.data() + 9003, pos + n - 9003);
                eq.processBands (x.data() + 9003, pos + n - 9003);
                continue;
            }
            eq.band (0).process (x.data() + pos, n);
            eq.processBands (x.data() + pos, n);
        }
    }
    // worst compares the one-sample run with the other two. changed guards against an empty pass:
    // three outputs that were all left unprocessed would agree perfectly.
    double worst = 0.0, changed = 0.0;
    for (size_t k = 0; k < input.size(); ++k)
    {
        worst = std::max ({ worst, (double)std::abs (outputs[0][k] - outputs[1][k]), (double)std::abs (outputs[0][k] - outputs[2][k]) });
        changed = std::max (changed, (double)std::abs (outputs[0][k] - input[k]));
    }
    EXPECT_LT (worst, 2e-6);
    EXPECT_GT (changed, 0.05);
}

TEST (CustomEq, aSettledBandTakesItsNextSettingEverySixteenSamples)
{
    // A settled band filters in runs between its updates; the updates keep their 16-sample
    // spacing, so 720 samples in blocks of 256 take 45 glide steps, not one more or less.
    auto bands = flatBands();
    bands[3].gainDb = 3.0;
    CustomEq eq;
    eq.prepare (48000.0, bands, 0.0);
    auto x = noise (2000);
    // 992 is 62 x 16, so the new target arrives exactly on an update boundary and the 45 steps can
    // be counted from there.
    eq.processBands (x.data(), 992);
    bands[3].gainDb = 9.0;
    eq.setTargets (bands, 0.0);
    // The blocks are 256, 256 and 208 samples long; the last one is cut so that the total is
    // exactly 720.
    for (int pos = 992; pos < 992 + 720; pos += 256)
        eq.processBands (x.data() + pos, std::min (256, 992 + 720 - pos));
    // One update covers 1 - exp (-16 / 720), about 2.2 %, of the remaining distance. After 45 of
    // them the gain is 9 - 6/e, about 6.79 dB. One step more or less would shift it by about 0.05
    // dB, far outside the 1e-9 tolerance.
    const double glide = 1.0 - std::exp (-16.0 / (0.015 * 48000.0));
    double expected = 3.0;
    for (int update = 0; update < 45; ++update)
        expected += (9.0 - expected) * glide;
    EXPECT_NEAR (eq.band (3).getActive().gainDb, expected, 1e-9);
}

// A type can't glide as a gain does, so the old filter stays active until its fade reaches zero
// and only then is replaced. Counted from setTargets, the checks fall at 5 ms (half faded out,
// still the bell), 15 ms (half faded in, now the notch) and 25 ms (fade complete).
TEST (CustomEq, aTypeChangeFadesOutThenInWithCleanMemories)
{
    auto bands = flatBands();
    bands[2] = band (3, 1000.0, 1.0, 9.0);
    CustomEq eq;
    eq.prepare (48000.0, bands, 0.0);
    std::vector<float> x (960, 0.0f);
    eq.processBands (x.data(), 960);
    EXPECT_FLOAT_EQ (eq.band (2).getFade(), 1.0f);
    bands[2] = band (5, 1000.0, 1.0, 0.0);
    eq.setTargets (bands, 0.0);
    eq.processBands (x.data(), 240); // 5 ms into the 10 ms fade-out
    EXPECT_NEAR (eq.band (2).getFade(), 0.5f, 0.01f);
    EXPECT_EQ (eq.band (2).getActive().type, fx2::EqBandType::bell);
    eq.processBands (x.data(), 480); // switched, and 5 ms into the fade-in
    EXPECT_EQ (eq.band (2).getActive().type, fx2::EqBandType::notch);
    EXPECT_GT (eq.band (2).getFade(), 0.4f);
    EXPECT_LT (eq.band (2).getFade(), 0.6f);
    eq.processBands (x.data(), 480);
    EXPECT_LT (customEqGainDb (eq, 1000.0), -40.0);
}

TEST (CustomEq, outputGainRampsLinearlyOverThirtyMillisecondsPerUnit)
{
    CustomEq eq;
    eq.prepare (48000.0, flatBands(), 0.0);
    eq.setTargets (flatBands(), -6.0206); // gain 0.5
    // A constant input of 1 through flat bands makes each output sample equal to the gain in use.
    std::vector<float> x (720, 1.0f);
    eq.processBands (x.data(), 720);
    // A change of 1.0 would take 1440 samples, so going from 1 to 0.5 takes 720. Index 359 is the
    // 360th sample, where the gain is 1 - 360/1440 = 0.75.
    EXPECT_NEAR (x[359], 1.0f - 360.0f / 1440.0f, 1e-4f);
    EXPECT_NEAR (x[719], 0.5f, 1e-4f);
}

// A hard-knee 8:1 setting with the leveler, auto release and detector low cut out of play, so each
// test turns on just what it examines. rangeDb is left at its default, and the tests below set it
// themselves because it caps the reduction.
fx2::CompState compressorState()
{
    fx2::CompState s;
    s.thresholdDb = -30.0;
    s.ratio = 8.0;
    s.kneeDb = 0.0;
    s.attackMs = 1.0;
    s.releaseMs = 100.0;
    s.levelerPercent = 0.0;
    s.detectorLowCutHz = 20.0;
    s.autoRelease = false;
    s.enabled = true;
    return s;
}

TEST (CustomCompressor, rangeLimitsTheTotalReduction)
{
    auto s = compressorState();
    s.rangeDb = 6.0;
    CustomCompressor c;
    c.prepare (48000.0, s);
    // A 0.5 peak is about -6 dBFS, 24 dB over the threshold, where 8:1 asks for 24 x 7/8 = 21 dB.
    // That is well beyond the 6 dB range, so the range decides the result.
    auto x = sine (500.0, 48000.0, 48000, 0.5f);
    const auto in = x;
    for (int pos = 0; pos < 48000; pos += 256)
        c.process (x.data() + pos, std::min (256, 48000 - pos));
    EXPECT_NEAR (c.getReadout(), 6.0f, 1e-4f);
    // Only the second half is measured, which leaves the attack out.
    EXPECT_NEAR (toDb (rms (x.data() + 24000, 24000) / rms (in.data() + 24000, 24000)), -6.0, 0.05);
}

TEST (CustomCompressor, halfBlendAppliesHalfTheGainChange)
{
    auto s = compressorState();
    s.rangeDb = 12.0;
    s.blendPercent = 50.0;
    CustomCompressor c;
    c.prepare (48000.0, s);
    auto x = sine (500.0, 48000.0, 48000, 0.5f);
    const auto in = x;
    for (int pos = 0; pos < 48000; pos += 256)
        c.process (x.data() + pos, std::min (256, 48000 - pos));
    // The blend works on the linear gain, not on dB: 12 dB is a gain of 0.251, and half of the way
    // from 1 to there is 0.626, about -4.1 dB. Halving the dB figure would give -6 dB instead.
    const double expected = (std::pow (10.0, -12.0 / 20.0) - 1.0) * 0.5 + 1.0;
    EXPECT_NEAR (rms (x.data() + 24000, 24000) / rms (in.data() + 24000, 24000), expected, 0.005);
}

TEST (CustomCompressor, reductionIsHeldForEightMillisecondsBeforeRelease)
{
    auto s = compressorState();
    s.attackMs = 0.1;
    s.releaseMs = 5.0;
    s.rangeDb = 40.0;
    CustomCompressor c;
    c.prepare (48000.0, s);
    // A loud step, then a tiny probe whose gain shows the reduction in use.
    CustomCompressor& d = c;
    std::vector<float> y (4096, 1e-4f);
    // The step is a constant 0.5, not a tone, so the level the detector sees has no ripple. Its 21
    // dB of reduction is a gain of 0.089, which is why 0.1 separates held from releasing. The 1e-4
    // that follows is -80 dBFS and asks for no reduction of its own.
    std::fill (y.begin(), y.begin() + 1000, 0.5f);
    for (int pos = 0; pos < 4096; pos += 16)
        d.process (y.data() + pos, 16);
    // The hold is 384 samples, so offset 380 lies just inside it. The second reading comes 960
    // samples after its end, four times the 5 ms release.
    const float heldGain = y[1000 + 380] / 1e-4f;
    const float releasedGain = y[1000 + 384 + 960] / 1e-4f;
    EXPECT_LT (heldGain, 0.1f); // still reduced just before the hold ends
    EXPECT_GT (releasedGain, 0.9f); // released within 20 ms after it
}

/** The detector's low cut keeps bass out of the reduction by its response: a steady tone
    lands on the transfer curve at its level through the low cut, and the audio path applies
    the gain of that level to the tone itself. */
TEST (CustomCompressor, theDetectorLowCutWeighsATonePerItsResponse)
{
    const struct
    {
        double frequency, lowCutHz;
    } tones[] = { { 1000.0, 80.0 }, { 200.0, 400.0 }, { 300.0, 300.0 }, { 150.0, 600.0 }, { 150.0, 20.0 } };
    for (const auto& t : tones)
    {
        SCOPED_TRACE (testing::Message() << t.frequency << " Hz through a " << t.lowCutHz << " Hz low cut");
        auto s = compressorState();
        s.kneeDb = 6.0;
        s.ratio = 4.0;
        s.detectorRms = true;
        s.detectorLowCutHz = t.lowCutHz;
        s.rangeDb = 40.0;
        CustomCompressor c;
        c.prepare (48000.0, s);
        // This is the peak level of the sine. The expectation uses it unchanged with detectorRms
        // on, so the detector has to read a sine at its peak level and not 3 dB lower.
        const double level = -6.0;
        auto x = sine (t.frequency, 48000.0, 3 * 48000, (float)std::pow (10.0, level / 20.0));
        const auto in = x;
        for (int pos = 0; pos < (int)x.size(); pos += 256)
            c.process (x.data() + pos, std::min (256, (int)x.size() - pos));
        // Second-order Butterworth high-pass; 20 Hz means none.
        const double ratio = t.frequency / t.lowCutHz;
        // For 200 Hz through a 400 Hz cut the ratio is 0.5 and the weight about -12.3 dB, so the
        // detector sees -18.3 dB. That is 11.7 dB over the threshold, and at 4:1 the gain is about
        // -8.8 dB.
        const double weightDb = t.lowCutHz > 20.0 ? toDb (ratio * ratio / std::sqrt (1.0 + std::pow (ratio, 4.0))) : 0.0;
        const double detected = level + weightDb;
        // The first two seconds let the detector and the gain settle; the third is measured.
        const int from = 2 * 48000;
        const double gainDb = toDb (rms (x.data() + from, 48000) / rms (in.data() + from, 48000));
        EXPECT_NEAR (gainDb, compressorTransferDb (s, detected) - detected, 0.3);
    }
}

TEST (CustomDeEsser, removedPlusOutputIsTheInputAndAnSIsReduced)
{
    fx2::DeEssState s;
    s.frequencyHz = 7000.0;
    s.amountDb = 12.0;
    s.sensitivityPercent = 50.0;
    s.enabled = true;
    CustomDeEsser d;
    d.prepare (48000.0, s);
    auto x = sine (8000.0, 48000.0, 24000, 0.3f);
    const auto in = x;
    std::vector<float> removed (24000);
    for (int pos = 0; pos < 24000; pos += 256)
        d.process (x.data() + pos, std::min (256, 24000 - pos), removed.data() + pos);
    // The removed signal has to be the exact difference between input and output, not a separately
    // filtered copy, or phase shifts would show up here. Checking each seventh sample is enough to
    // catch that.
    for (size_t i = 0; i < x.size(); i += 7)
        ASSERT_NEAR (x[i] + removed[i], in[i], 1e-7f) << i;
    EXPECT_NEAR (d.getReadout(), 12.0f, 0.5f); // band equals full level: min (14, amount)
    EXPECT_LT (toDb (rms (x.data() + 12000, 12000) / rms (in.data() + 12000, 12000)), -6.0);
}

TEST (CustomDeEsser, aBandTenDbBelowTheFullLevelGivesPointEightSevenFiveDb)
{
    // With sensitivity 50 a band level 10 dB under the full level gives r = 0, then
    // (0 + 2.5)^2 / 10 = 0.625, and 1.4 x 0.625 = 0.875 dB.
    fx2::DeEssState s;
    s.frequencyHz = 2500.0;
    s.amountDb = 18.0;
    s.sensitivityPercent = 50.0;
    s.releaseMs = 10.0;
    s.enabled = true;
    CustomDeEsser d;
    d.prepare (48000.0, s);
    // Full band: a 200 Hz tone; band: a 12 kHz tone 10 dB lower (well above the detector corner).
    auto x = sine (200.0, 48000.0, 48000, 0.3f);
    // 0.316227766 is 1 / sqrt (10), the amplitude ratio for -10 dB.
    const auto hi = sine (12000.0, 48000.0, 48000, 0.3f * 0.316227766f);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] += hi[i];
    for (int pos = 0; pos < 48000; pos += 256)
        d.process (x.data() + pos, std::min (256, 48000 - pos), nullptr);
    EXPECT_NEAR (d.getReadout(), 0.875f, 0.35f);
}

TEST (CustomDeEsser, togglingFocusedCrossfadesTheShapesOverFiveHundredSamples)
{
    // Two rates with the same sample counts show that the crossfade is counted in samples and not
    // in milliseconds: 250 of 500 gives 0.5 at both.
    for (const double fs : { 44100.0, 96000.0 })
    {
        fx2::DeEssState s;
        s.enabled = true;
        CustomDeEsser d;
        d.prepare (fs, s);
        EXPECT_EQ (d.getShapeMix(), 0.0f);
        s.focused = true;
        d.setState (s);
        std::vector<float> x (250, 0.0f);
        d.process (x.data(), 250, nullptr);
        EXPECT_NEAR (d.getShapeMix(), 0.5f, 1e-4f) << fs;
        d.process (x.data(), 250, nullptr);
        EXPECT_NEAR (d.getShapeMix(), 1.0f, 1e-4f) << fs;
    }
}

TEST (CustomCompressor, autoReleaseKeepsSixtyPercentOfTheSlowAverage)
{
    auto s = compressorState();
    s.attackMs = 0.1;
    s.releaseMs = 5.0;
    s.rangeDb = 40.0;
    s.autoRelease = true;
    CustomCompressor c;
    c.prepare (48000.0, s);
    // Two seconds of loud tone build the slow average; then a quiet probe shows the floor.
    auto x = sine (500.0, 48000.0, 96000, 0.9f);
    for (int pos = 0; pos < 96000; pos += 256)
        c.process (x.data() + pos, std::min (256, 96000 - pos));
    const float loudReduction = c.getReadout();
    std::vector<float> probe (4800, 1e-5f);
    c.process (probe.data(), 4800); // 100 ms: the plain release (5 ms) would be long gone
    const float heldDb = -20.0f * std::log10 (probe[4799] / 1e-5f);
    // The factor 0.8 allows for an average that has not fully built up or has sunk a little during
    // the probe. With 25 dB of loud reduction the limit is 12 dB, whereas a plain release would be
    // close to 0 dB by now.
    EXPECT_GT (heldDb, 0.6f * loudReduction * 0.8f);
}

TEST (CustomDeEsser, emptyCallClearsTheReadout)
{
    fx2::DeEssState s;
    s.enabled = true;
    CustomDeEsser d;
    d.prepare (48000.0, s);
    auto x = sine (7000.0, 48000.0, 4096, 0.5f);
    d.process (x.data(), 4096, nullptr);
    EXPECT_GT (d.getReadout(), 0.0f);
    // A call with a count of 0 has to reset the readout rather than return early, or a meter would
    // go on showing the last reduction.
    d.process (x.data(), 0, nullptr);
    EXPECT_EQ (d.getReadout(), 0.0f);
}
} // namespace
