/*
 * Pins the numeric building blocks: biquad designs, the state-variable section, envelope
 * coefficients and the delay ring. Biquads are judged from their coefficients through biquadDb,
 * while the state-variable section is measured by running a tone through it. Expected values come
 * from closed formulas, such as -3.01 dB at a Butterworth corner.
 */
#include "dsp/DelayRing.h"
#include "dsp/EnvelopeCoefficients.h"
#include "dsp/FilterDesign.h"
#include "dsp/StateVariableSection.h"
#include "dsp/tests/SignalHelpers.h"

#include <gtest/gtest.h>

namespace
{
using namespace rvl;
using namespace rvl::test;

TEST (FilterDesign, cookbookDesignsAtZeroGainAreFlat)
{
    const BiquadCoefficients designs[] = {
        designPeakingBiquad (1000.0, 0.7, 0.0, 48000.0),
        designHighShelf (8000.0, 0.7, 0.0, 48000.0),
        designToneBiquad (0, 200.0, 0.7, 0.0, 48000.0),
    };
    // At 0 dB the numerator must equal the denominator, whose leading coefficient is 1, so the two
    // cancel at every frequency.
    for (const auto& c : designs)
    {
        EXPECT_NEAR (c.b0, 1.0, 1e-12);
        EXPECT_NEAR (c.b1, c.a1, 1e-12);
        EXPECT_NEAR (c.b2, c.a2, 1e-12);
    }
}

// A bell reaches its full gain at its centre. A shelf has half its dB gain at its corner, -2 of
// -4, and the full gain only well beyond it.
TEST (FilterDesign, cookbookShapesReachTheirGainWhereTheyShould)
{
    const double fs = 48000.0;
    EXPECT_NEAR (biquadDb (designPeakingBiquad (1000.0, 1.0, 6.0, fs), 1000.0, fs), 6.0, 1e-6);
    EXPECT_NEAR (biquadDb (designPeakingBiquad (1000.0, 1.0, 6.0, fs), 20.0, fs), 0.0, 0.05);
    EXPECT_NEAR (biquadDb (designToneBiquad (0, 200.0, 0.707, -4.0, fs), 5.0, fs), -4.0, 0.01);
    EXPECT_NEAR (biquadDb (designToneBiquad (0, 200.0, 0.707, -4.0, fs), 200.0, fs), -2.0, 0.01);
    EXPECT_NEAR (biquadDb (designHighShelf (4000.0, 0.707, 5.0, fs), 23900.0, fs), 5.0, 0.01);
    EXPECT_NEAR (biquadDb (designToneBiquad (3, 4000.0, 0.707, 5.0, fs), 50.0, fs), 0.0, 0.01);
    // Any kind but 0 and 3 is a bell.
    EXPECT_NEAR (biquadDb (designToneBiquad (2, 3000.0, 2.0, -9.0, fs), 3000.0, fs), -9.0, 1e-6);
}

TEST (FilterDesign, cookbookFrequencyIsLimitedToOneHertzAndPoint45OfTheRate)
{
    // 0.45 * 48000 = 21600, so a request for 30000 Hz must give the same coefficients as one for
    // 21600.
    const auto high = designPeakingBiquad (30000.0, 1.0, 6.0, 48000.0);
    const auto capped = designPeakingBiquad (21600.0, 1.0, 6.0, 48000.0);
    EXPECT_DOUBLE_EQ (high.b1, capped.b1);
    EXPECT_DOUBLE_EQ (high.a2, capped.a2);
    const auto low = designHighShelf (0.2, 1.0, 6.0, 48000.0);
    const auto floor = designHighShelf (1.0, 1.0, 6.0, 48000.0);
    EXPECT_DOUBLE_EQ (low.b0, floor.b0);
    EXPECT_DOUBLE_EQ (low.a1, floor.a1);
}

TEST (FilterDesign, cookbookHighPassIsMinusThreeDbAtItsCorner)
{
    // The second argument acts as 1/Q: the square root of 2 gives the Butterworth corner of -3.01
    // dB. An octave lower the power is 1/17, or -12.3 dB.
    const auto c = designCookbookHighPass (90.0, 1.414213562373095, 48000.0);
    EXPECT_NEAR (biquadDb (c, 90.0, 48000.0), -3.0103, 0.01);
    EXPECT_NEAR (biquadDb (c, 45.0, 48000.0), -12.3, 0.2);
    EXPECT_NEAR (biquadDb (c, 2000.0, 48000.0), 0.0, 0.01);
}

TEST (StateVariableSection, butterworthHighAndLowPassMatchTheirCorners)
{
    const double fs = 48000.0;
    auto measure = [fs] (SvfCoefficients c, double f)
    {
        // Built anew for each measurement, so no state remains from the previous tone. Only the
        // left channel is filtered.
        SvfSection s { c };
        return measureStereoGainDb ([&] (float* l, float*, int n)
                                    {
                                        for (int k = 0; k < n; ++k)
                                            l[k] = (float)s.process (l[k]);
                                    },
                                    f, fs, 0.25f, 48000);
    };
    EXPECT_NEAR (measure (SvfCoefficients::highPass (500.0, fs), 500.0), -3.01, 0.05);
    EXPECT_NEAR (measure (SvfCoefficients::highPass (500.0, fs), 250.0), -12.3, 0.2);
    EXPECT_NEAR (measure (SvfCoefficients::lowPass (2800.0, fs), 2800.0), -3.01, 0.05);
    EXPECT_NEAR (measure (SvfCoefficients::lowPass (2800.0, fs), 200.0), 0.0, 0.02);
    EXPECT_NEAR (measure (SvfCoefficients::bandPass (1000.0, fs, 1.0 / 1.5), 1000.0), 0.0, 0.05);
}

TEST (EnvelopeCoefficients, areZeroForNonPositiveTimesOrRate)
{
    // Each coefficient is exp (-1 / (time * rate)): 0.001 * 48000 = 48 samples for the first, 0.05
    // * 48000 = 2400 for the second.
    const auto [a, r] = envelopeCoefficients (0.001f, 0.05f, 48000.0);
    EXPECT_NEAR (a, std::exp (-1.0 / 48.0), 1e-7);
    EXPECT_NEAR (r, std::exp (-1.0 / 2400.0), 1e-7);
    // A zero or negative time or rate must give exactly 0 and never reach the division.
    EXPECT_EQ (envelopeCoefficients (0.0f, 0.05f, 48000.0).first, 0.0f);
    EXPECT_EQ (envelopeCoefficients (0.01f, -1.0f, 48000.0).second, 0.0f);
    EXPECT_EQ (envelopeCoefficients (0.01f, 0.05f, 0.0).first, 0.0f);
}

TEST (DelayRing, sizesToAPowerOfTwoAndReadsCubicBetweenSamples)
{
    DelayRing ring;
    ring.allocate (28812);
    EXPECT_EQ (ring.size(), 32768u);

    // A ramp is reproduced exactly by a Catmull-Rom read, fractional or not.
    for (int k = 0; k < 100; ++k)
        ring.push ((float)k);
    // Read before sample 100 is written: d = 9 is the input of 10 samples ago.
    EXPECT_FLOAT_EQ (ring.readCubic (9.0), 90.0f);
    // The newest value, 99, sits at d = 0, so d = 9.25 reads 99 - 9.25 = 89.75.
    EXPECT_FLOAT_EQ (ring.readCubic (9.25), 89.75f);
    // The cubic needs one neighbour newer than the read position, so 1 is the smallest usable
    // delay.
    EXPECT_FLOAT_EQ (ring.readCubic (0.0), ring.readCubic (1.0)); // clamped to 1
}
} // namespace
