/*
 * Checks an equaliser curve view by comparing the levels it computes with the filter sections
 * designed directly from the same settings. Inputs go in through setInputs, which rebuilds the
 * curve and reports whether anything changed. The title, the levels in dB, the plotted path and
 * the axis label are then read back. The curve has 97 points spaced evenly in log frequency from
 * 20 Hz to a top that depends on the sample rate, and the helpers here convert between point and
 * frequency.
 */
#include "dsp/FilterDesign.h"
#include "dsp/tests/SignalHelpers.h"
#include "ui/look/tests/UiTestSupport.h"
#include "ui/vocalfx/VoiceEqCurve.h"

#include <gtest/gtest.h>

namespace rvl
{
namespace
{
using Inputs = VoiceEqCurve::Inputs;

// Frequencies and Q are fixed and only the four gains vary, so a test can name one band's effect
// by its position in the list.
Inputs toneInputs (std::array<double, 4> gains, int lowCutHz = 0, float range = 24.0f)
{
    Inputs in;
    const double hz[4] = { 180.0, 1200.0, 4500.0, 12000.0 };
    for (size_t k = 0; k < 4; ++k)
        in.bands[k] = { hz[k], 0.71, gains[k] };
    in.lowCutHz = lowCutHz;
    in.rangeDb = range;
    return in;
}

/** The point whose frequency is nearest. */
int pointAt (const VoiceEqCurve& view, double hz)
{
    // Inverts the point spacing. With a top of 20 kHz, 120 Hz gives 24.9 and so point 25, and 4500
    // Hz gives 75.3 and so point 75.
    return (int)std::round (96.0 * std::log (hz / 20.0) / std::log (view.topFrequency() / 20.0));
}

// Exact frequency of a point. With a 20 kHz top, point 25 lies at about 120.9 Hz and point 75 at
// about 4413 Hz.
double pointFrequency (const VoiceEqCurve& view, int i) { return 20.0 * std::pow (view.topFrequency() / 20.0, i / 96.0); }

using VoiceEqCurveTest = test::UiTest;
} // namespace

TEST_F (VoiceEqCurveTest, theTitleSaysWhatIsBypassedAndTheCurveShowsOnlyWhatRuns)
{
    VoiceEqCurve view;
    view.setSize (300, 140);
    const struct
    {
        const char* name;
        bool effectsOn, eqEnabled;
        const char* title;
        double at120, at4500;
    } cases[] = {
        { "all on", true, true, "EQ target (+/-24 dB)", -3.0, 6.0 },
        { "EQ bypassed: only the low cut", true, false, "EQ target (EQ bypassed)", -3.0, 0.0 },
        { "Built-in bypassed: flat", false, true, "EQ target (Built-in bypassed)", 0.0, 0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto in = toneInputs ({ 0, 0, 6, 0 }, 120);
        in.effectsOn = c.effectsOn;
        in.eqEnabled = c.eqEnabled;
        view.setInputs (in);
        EXPECT_EQ (view.getTitleText(), c.title);
        const auto& levels = view.getLevelsDb();
        // The points lie next to, not on, these frequencies: compare with the exact sections there.
        const int i120 = pointAt (view, 120.0), i4500 = pointAt (view, 4500.0);
        // Sections in series multiply their gains, so their dB values add. The branches nest
        // because bypassing the EQ leaves the low cut running, while bypassing the built-in
        // effects removes both.
        auto expected = [&] (int i)
        {
            const double f = pointFrequency (view, i), fs = 48000.0;
            double db = 0.0;
            if (c.effectsOn)
            {
                db += test::biquadDb (designCookbookHighPass (120.0, std::sqrt (2.0), fs), f, fs);
                if (c.eqEnabled)
                    db += test::biquadDb (designToneBiquad (2, 4500.0, 0.71, 6.0, fs), f, fs);
            }
            return db;
        };
        EXPECT_NEAR (levels[(size_t)i120], expected (i120), 1e-6);
        EXPECT_NEAR (levels[(size_t)i4500], expected (i4500), 1e-6);
        // The nominal values hold at 120 and 4500 Hz exactly, so these looser limits absorb the
        // distance to the nearest point.
        EXPECT_NEAR (levels[(size_t)i120], c.at120, 0.6) << "near the low cut's corner";
        EXPECT_NEAR (levels[(size_t)i4500], c.at4500, 0.1) << "the bell's top";
        if (! c.effectsOn)
        {
            // Bypassed must mean exactly 0 dB at each point, with no rounding left over from a
            // filter.
            for (const double l : levels)
                EXPECT_EQ (l, 0.0);
        }
    }
    view.setInputs (toneInputs ({ 0, 0, 0, 0 }, 0, 8.0f));
    EXPECT_EQ (view.getTitleText(), "EQ target (+/-8 dB)");
}

TEST_F (VoiceEqCurveTest, theCurveSpansThePlotAreaAndGainsBeyondTheRangeStopAtItsEdges)
{
    VoiceEqCurve view;
    view.setSize (216, 140); // plot area 200 x 100 below a 20 px title
    view.setInputs (toneInputs ({ 20, 0, 0, -20 }, 0, 8.0f));
    const auto& levels = view.getLevelsDb();
    // Point 0 is 20 Hz and point 96 the top of the axis, where the shelves are near full gain. The
    // stored levels are themselves limited, not just the drawing.
    EXPECT_EQ (levels[0], 8.0) << "a +20 dB low shelf is held at +8";
    EXPECT_EQ (levels[96], -8.0) << "a -20 dB high shelf at -8";
    const auto box = view.getCurve().getBounds();
    EXPECT_FLOAT_EQ (box.getX(), 8.0f);
    EXPECT_FLOAT_EQ (box.getRight(), 208.0f);
    EXPECT_FLOAT_EQ (box.getY(), 20.0f) << "the top edge of the plot area";
    EXPECT_FLOAT_EQ (box.getBottom(), 120.0f);

    // Margins take 16 px of width and 40 px of height. A size equal to them leaves no plot area
    // and must give an empty path, while one pixel more is enough for a curve.
    const struct
    {
        int w, h;
        bool curve;
    } sizes[] = { { 16, 140, false }, { 17, 140, true }, { 216, 40, false }, { 216, 41, true } };
    for (const auto& s : sizes)
    {
        view.setSize (s.w, s.h);
        EXPECT_EQ (! view.getCurve().isEmpty(), s.curve) << s.w << " x " << s.h;
    }
}

TEST_F (VoiceEqCurveTest, theAxisEndsAtTheRatesLimitAndOnlyANewInputRebuilds)
{
    VoiceEqCurve view;
    view.setSize (300, 140);
    EXPECT_EQ (view.getTopLabel(), "20.0 kHz");
    auto in = toneInputs ({ 0, 3, 0, 0 });
    in.sampleRate = 22050.0;
    EXPECT_TRUE (view.setInputs (in));
    // The axis stops at 0.45 of the sample rate: 22050 x 0.45 = 9922.5.
    EXPECT_DOUBLE_EQ (view.topFrequency(), 9922.5);
    EXPECT_EQ (view.getTopLabel(), "9.9 kHz");
    EXPECT_FALSE (view.setInputs (in)) << "the same inputs";
    // A change to a single gain is enough to count as new input.
    in.bands[1].gainDb = 3.5;
    EXPECT_TRUE (view.setInputs (in));
    // Here 0.45 of the rate would be 43200 Hz, so the 20 kHz limit applies instead.
    in.sampleRate = 96000.0;
    view.setInputs (in);
    EXPECT_EQ (view.getTopLabel(), "20.0 kHz");
}
} // namespace rvl
