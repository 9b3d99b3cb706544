/*
 * Checks the equaliser's calculated response, from one biquad's magnitude up to a whole preset,
 * without running audio. Each test leans on the one before: biquad magnitude gives a band's power,
 * the powers give the loudness estimate, the estimate gives the automatic output gain, and a
 * preset applies that gain. The auto gain and preset tests mostly recompute their expected output
 * from loudnessChangeDb, so an error in the estimate itself has to be caught by the EqLoudness
 * test.
 */
#include "dsp/EqBandDesign.h"
#include "dsp/EqResponse.h"
#include "dsp/FilterDesign.h"
#include "dsp/tests/SignalHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace rvl
{
namespace
{
fx2::EqBand band (fx2::EqBandType type, double hz, double q, double gainDb, bool enabled = true)
{
    // Filled by position, so this depends on the field order of EqBand. Frequency, Q and gain are
    // all doubles, and reordering them there would still compile.
    return { type, hz, q, gainDb, enabled };
}

/** Flat tone bands (all disabled) with the given bands 2.. in front. */
fx2::EqState withToneBands (std::initializer_list<fx2::EqBand> tone)
{
    fx2::EqState s;
    s.bands = fx2::makeDefaultEqBands();
    // Starts at 1 because bands[0] is the low cut. The list may hold at most five bands.
    size_t i = 1;
    for (const auto& b : tone)
        s.bands[i++] = b;
    return s;
}

// The value is already a squared magnitude, hence 10 and not 20 times the logarithm: a power of
// 0.5 reads as -3.01 dB.
double powerDb (const fx2::EqBand& b, double f, double fs) { return 10.0 * std::log10 (eqBandPowerAt (b, f, fs)); }
} // namespace

TEST (BiquadMagnitude, equalsTheComplexTransferFunctionAndKeepsAPoleNonFinite)
{
    // Some of these are designed for 44.1 or 96 kHz yet evaluated at 48 kHz. That is fine here, as
    // both sides evaluate the same coefficients at the same rate.
    const BiquadCoefficients designs[] = {
        designPeakingBiquad (1000.0, 1.2, 7.5, 48000.0),
        designHighShelf (6000.0, 0.7, -9.0, 44100.0),
        designCookbookHighPass (120.0, std::sqrt (2.0), 96000.0),
        designEqBandBiquad (band (fx2::EqBandType::notch, 3000.0, 4.0, 0.0), 48000.0),
    };
    for (const auto& c : designs)
        for (const double f : { 20.0, 440.0, 2999.0, 15000.0 })
            EXPECT_NEAR (10.0 * std::log10 (c.magnitudeSquaredAt (f, 48000.0)), test::biquadDb (c, f, 48000.0), 1e-9) << f;

    // At 0 Hz the denominator is 1 - 2 + 1 = 0 under a numerator of 1. The result has to stay
    // non-finite instead of being turned into a plausible number.
    const BiquadCoefficients integrator { 1.0, 0.0, 0.0, -2.0, 1.0 }; // double pole at z = 1
    EXPECT_FALSE (std::isfinite (integrator.magnitudeSquaredAt (0.0, 48000.0)));
}

TEST (EqBandPower, lowCutsFollowTheirButterworthSlopesAndFlatOrDisabledBandsGiveOne)
{
    const double fs = 48000.0;
    // A Butterworth cut of order n has power 1 / (1 + (fc / f)^2n). An octave down, order 2 gives
    // 1/17 = -12.3 dB and order 4 gives 1/257 = -24.1 dB; at the corner both give 1/2. The held
    // corner is 0.45 * 48000 = 21600 Hz. Rows with zero tolerance demand a power of exactly 1.
    const struct
    {
        const char* name;
        fx2::EqBand b;
        double f, expectedDb, tolerance;
    } cases[] = {
        { "12 dB cut at its corner", band (fx2::EqBandType::lowCut12, 100.0, 0.71, 0.0), 100.0, -3.01, 0.01 },
        { "12 dB cut an octave down", band (fx2::EqBandType::lowCut12, 100.0, 0.71, 0.0), 50.0, -12.3, 0.1 },
        { "24 dB cut at its corner", band (fx2::EqBandType::lowCut24, 100.0, 0.71, 0.0), 100.0, -3.01, 0.01 },
        { "24 dB cut an octave down", band (fx2::EqBandType::lowCut24, 100.0, 0.71, 0.0), 50.0, -24.1, 0.1 },
        { "cut corner above 0.45 fs is held there", band (fx2::EqBandType::lowCut12, 30000.0, 0.71, 0.0), 21600.0, -3.01, 0.01 },
        { "disabled bell", band (fx2::EqBandType::bell, 1000.0, 1.0, 12.0, false), 1000.0, 0.0, 0.0 },
        { "0 dB shelf", band (fx2::EqBandType::highShelf, 5000.0, 0.71, 0.0), 12000.0, 0.0, 0.0 },
        { "bell peak", band (fx2::EqBandType::bell, 1000.0, 1.0, 6.0), 1000.0, 6.0, 0.05 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (powerDb (c.b, c.f, fs), c.expectedDb, c.tolerance) << c.name;
    // The shortcut for 0 dB bands must not catch a notch, which cuts whatever its gain says.
    EXPECT_LT (powerDb (band (fx2::EqBandType::notch, 1000.0, 2.0, 0.0), 1000.0, fs), -40.0) << "a notch at 0 dB gain still cuts";

    // Tone bands are the processor's own biquads, not a look-alike.
    const auto bell = band (fx2::EqBandType::bell, 2500.0, 3.0, -7.0);
    for (const double f : { 300.0, 2500.0, 9000.0 })
        EXPECT_DOUBLE_EQ (eqBandPowerAt (bell, f, fs), designEqBandBiquad (bell, fs).magnitudeSquaredAt (f, fs));
}

TEST (EqLoudness, countsOnlyTheEnabledToneBandsAndAveragesToTheirBoost)
{
    const double fs = 48000.0;
    EXPECT_EQ (withToneBands ({}).loudnessChangeDb (fs), 0.0) << "flat";

    auto lowCut = withToneBands ({});
    lowCut.bands[0].frequencyHz = 400.0;
    lowCut.bands[0].type = fx2::EqBandType::lowCut24;
    // applyEqAutoGain writes outputDb from this estimate. If the output counted here, applying it
    // twice would give a different answer from applying it once.
    lowCut.outputDb = 9.0;
    EXPECT_EQ (lowCut.loudnessChangeDb (fs), 0.0) << "band 1 and the output are not part of it";

    // A shelf that lifts everything from 100 Hz up makes the weighted average its own gain.
    const auto lift = band (fx2::EqBandType::highShelf, 20.0, 0.71, 6.0);
    const auto drop = band (fx2::EqBandType::lowShelf, 20000.0, 0.71, -6.0);
    EXPECT_NEAR (withToneBands ({ lift }).loudnessChangeDb (fs), 6.0, 0.15);
    // Bands in series multiply their power, so their dB add up: 6 + 6 = 12, with the tolerance
    // doubled as well.
    EXPECT_NEAR (withToneBands ({ lift, lift }).loudnessChangeDb (fs), 12.0, 0.3);
    EXPECT_NEAR (withToneBands ({ drop }).loudnessChangeDb (fs), -6.0, 0.15);
    auto off = lift;
    off.enabled = false;
    EXPECT_EQ (withToneBands ({ off, off }).loudnessChangeDb (fs), 0.0) << "disabled bands";

    // The ear of the estimate peaks around 500 Hz: the same boost up high counts far less.
    const double middle = withToneBands ({ band (fx2::EqBandType::bell, 500.0, 1.0, 6.0) }).loudnessChangeDb (fs);
    const double top = withToneBands ({ band (fx2::EqBandType::bell, 8000.0, 1.0, 6.0) }).loudnessChangeDb (fs);
    EXPECT_GT (middle, 2.0 * top);
    EXPECT_GT (top, 0.0);

    // Five steep high cuts at 20 Hz leave almost nothing: the estimate stops at its floor.
    const auto cut = band (fx2::EqBandType::highCut, 20.0, 0.71, 0.0);
    // The floor keeps the logarithm finite when hardly any power is left.
    EXPECT_DOUBLE_EQ (withToneBands ({ cut, cut, cut, cut, cut }).loudnessChangeDb (fs), -120.0);
}

TEST (EqAutoGain, setsMinusTheEstimateToATenthAndClampsAtTwelve)
{
    const auto lift = band (fx2::EqBandType::highShelf, 20.0, 0.71, 6.0);
    const auto drop = band (fx2::EqBandType::lowShelf, 20000.0, 0.71, -6.0);
    // The rows cover an ordinary curve, both clamps and the lower rate limit. Three lifts of about
    // 6 dB ask for -18 and get -12.
    const struct
    {
        const char* name;
        fx2::EqState state;
        double rate;
    } cases[] = {
        { "Warm-like", withToneBands ({ band (fx2::EqBandType::lowShelf, 160.0, 0.71, 2.5), band (fx2::EqBandType::bell, 320.0, 1.0, -1.0) }), 48000.0 },
        { "one lift", withToneBands ({ lift }), 44100.0 },
        { "three lifts pass +12", withToneBands ({ lift, lift, lift }), 48000.0 },
        { "three drops pass -12", withToneBands ({ drop, drop, drop }), 48000.0 },
        { "rate below the floor reads as 8 kHz", withToneBands ({ lift }), 100.0 },
    };
    for (const auto& c : cases)
    {
        // Works on a copy, so c.state still holds the bands from which the expectation is
        // computed.
        auto s = c.state;
        applyEqAutoGain (s, c.rate);
        const double estimate = c.state.loudnessChangeDb (std::clamp (c.rate, 8000.0, 192000.0));
        // An estimate of 6.04 dB becomes round (60.4) / 10 = 6.0, so the output is set to -6.0.
        const double expected = std::clamp (-std::round (10.0 * estimate) / 10.0, -12.0, 12.0);
        EXPECT_DOUBLE_EQ (s.outputDb, expected) << c.name;
        EXPECT_NEAR (s.outputDb * 10.0, std::round (s.outputDb * 10.0), 1e-9) << c.name << ": a tenth of a dB";
    }
    // The loop repeats the formula under test; these literals pin the sign and the limit
    // independently.
    auto loud = withToneBands ({ lift, lift, lift });
    applyEqAutoGain (loud, 48000.0);
    EXPECT_EQ (loud.outputDb, -12.0);
    auto quiet = withToneBands ({ drop, drop, drop });
    applyEqAutoGain (quiet, 48000.0);
    EXPECT_EQ (quiet.outputDb, 12.0);
}

TEST (EqCurveState, aPresetRebuildsTheDefaultBandsWithItsRowAndAutoGainSetsTheOutput)
{
    fx2::EqState start;
    start.bands[2].type = fx2::EqBandType::notch; // anything the preset must replace
    start.bands[4].q = 7.0;
    start.outputDb = 4.0;
    start.enabled = true;
    start.autoGain = true;

    const auto warm = buildEqCurveState (start, 1, 48000.0);
    // Preset 1 moves the low cut to 80 Hz and sets five gains, gains[b] going to bands[b + 1]. All
    // else must equal the defaults, which proves that the notch and the Q of 7 put into start are
    // gone.
    auto expected = fx2::makeDefaultEqBands();
    expected[0].frequencyHz = 80.0;
    const double gains[5] = { 2.5, -1.0, 0.0, -1.5, 1.0 };
    for (size_t b = 0; b < 5; ++b)
        expected[b + 1].gainDb = gains[b];
    EXPECT_TRUE (fx2::sameEqBands (warm.bands, expected));
    EXPECT_TRUE (warm.enabled);
    EXPECT_TRUE (warm.autoGain);
    EXPECT_NE (warm.outputDb, 4.0) << "Auto gain replaced the old output";
    // No clamp is needed in this expectation, because the curve is mild enough to stay within 12
    // dB.
    EXPECT_DOUBLE_EQ (warm.outputDb, -std::round (10.0 * warm.loudnessChangeDb (48000.0)) / 10.0);

    start.autoGain = false;
    EXPECT_EQ (buildEqCurveState (start, 1, 48000.0).outputDb, 4.0) << "without Auto gain the output stays";
    // An index outside the table returns the state untouched, the altered bands and the output of
    // 4 dB included.
    EXPECT_EQ (buildEqCurveState (start, 7, 48000.0), start) << "no such preset";
    EXPECT_EQ (buildEqCurveState (start, -1, 48000.0), start);

    // ASSERT, because the lines below index up to row 6.
    ASSERT_EQ (eqSoundPresets().size(), 7u);
    EXPECT_STREQ (eqSoundPresets()[0].name, "Neutral");
    EXPECT_STREQ (eqSoundPresets()[6].name, "Cut boxiness");
    EXPECT_TRUE (fx2::sameEqBands (buildEqCurveState (start, 0, 48000.0).bands, fx2::makeDefaultEqBands())) << "Neutral is the defaults";
}
} // namespace rvl
