/*
 * Drives an EQ plot component with key presses, mouse events and whole display states, then checks
 * what it reports or draws. Selection, gesture and band-change callbacks write into fixture
 * members, and the input tests compare those records with worked-out values. The later tests
 * instead read the curve, the grid lines and a draw counter straight from the plot. Arrays and
 * callbacks count bands from 0, while case names and messages count from 1, so index 3 is "band
 * 4".
 */
#include "ui/look/VelquistLookAndFeel.h"
#include "ui/look/tests/UiTestSupport.h"
#include "ui/vocalfx/EqPlot.h"
#include "ui/vocalfx/tests/PlotTestSupport.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace rvl
{
namespace
{
/** A plot in Advanced view, 600 x 300, recording what it reports. */
struct PlotFixture : test::UiTest
{
    EqPlot plot;
    std::vector<int> selected;
    int gestures = 0;
    // Holds just the latest report, index and whole band. It keeps its value until reset, so a
    // test that expects no report has to clear it first.
    std::optional<std::pair<int, fx2::EqBand>> changed;

    // The lambdas capture this, so the records belong to the same fixture object as the plot that
    // fills them.
    PlotFixture()
    {
        // The tests' pixel numbers rest on this size. In Advanced view 36 dB span the 300 px
        // height with 0 dB at y = 150, so 75 px are worth 9 dB.
        plot.setSize (600, 300);
        // Simple view takes no keys and has no handles, so the input tests need Advanced view as
        // their starting point.
        plot.setAdvanced (true);
        plot.onBandSelected = [this] (int b)
        {
            selected.push_back (b);
        };
        plot.onGesture = [this]
        {
            ++gestures;
        };
        plot.onBandChanged = [this] (int b, const fx2::EqBand& value)
        {
            changed = std::make_pair (b, value);
        };
    }

    // Reads the full state, replaces one band and sets the whole state again, so the other bands
    // and the stage settings stay as they were.
    void setBand (int index, const fx2::EqBand& b)
    {
        auto s = plot.getDisplayState();
        s.bands[(size_t)index] = b;
        plot.setDisplayState (s);
    }
};

using EqPlotTest = PlotFixture;

// Takes the gain before the Q, because most cases need a gain but are content with a Q of 1.
fx2::EqBand band (fx2::EqBandType type, double hz, double gain = 0.0, double q = 1.0)
{
    // The aggregate's order is frequency, Q, gain, so the last two parameters swap places here.
    return { type, hz, q, gain, true };
}

/** A parent that counts the wheel events the plot passes on. */
struct WheelParent : juce::Component
{
    int wheels = 0;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override { ++wheels; }
};
} // namespace

// Each row sets up one band, sends one key and states both whether the key is consumed and which
// band comes back. The two can differ: Control+Up on band 1 is consumed yet reports nothing, while
// a key that hits a limit still reports the unchanged value. Frequencies end on whole Hz: 1000 /
// 1.01 = 990.1 becomes 990. At 20 Hz a 1.01 step gives 20.2, which would round back to 20, hence
// the 1 Hz minimum. Limits apply after the step: 390 x 1.06 = 413.4 is cut to 400.
TEST_F (EqPlotTest, keysMoveTheSelectedBandByTheirStepsAndLeaveWhatTheyDoNotHandle)
{
    using K = juce::KeyPress;
    const auto shift = juce::ModifierKeys::shiftModifier, ctrl = juce::ModifierKeys::ctrlModifier;
    const struct
    {
        const char* name;
        int index;
        fx2::EqBand start;
        K key;
        bool consumed;
        std::optional<fx2::EqBand> result; // nullopt: nothing reported
    } cases[] = {
        { "Shift+Right at 20 Hz moves at least 1 Hz", 3, band (fx2::EqBandType::bell, 20), K (K::rightKey, shift, 0), true, band (fx2::EqBandType::bell, 21) },
        { "Left at 20 Hz stays at 20", 3, band (fx2::EqBandType::bell, 20), K (K::leftKey, 0, 0), true, band (fx2::EqBandType::bell, 20) },
        { "Right is x 1.06, whole Hz", 3, band (fx2::EqBandType::bell, 1000), K (K::rightKey, 0, 0), true, band (fx2::EqBandType::bell, 1060) },
        { "Shift+Left is / 1.01", 3, band (fx2::EqBandType::bell, 1000), K (K::leftKey, shift, 0), true, band (fx2::EqBandType::bell, 990) },
        { "Right on a notch moves it too", 4, band (fx2::EqBandType::notch, 5000), K (K::rightKey, 0, 0), true, band (fx2::EqBandType::notch, 5300) },
        { "Right stops at the axis end", 5, band (fx2::EqBandType::highShelf, 20000), K (K::rightKey, 0, 0), true, band (fx2::EqBandType::highShelf, 20000) },
        { "band 1 stops at 400 Hz", 0, band (fx2::EqBandType::lowCut12, 390, 0, 0.71), K (K::rightKey, 0, 0), true, band (fx2::EqBandType::lowCut12, 400, 0, 0.71) },
        { "Up is +0.5 dB", 3, band (fx2::EqBandType::bell, 1000, 1.0), K (K::upKey, 0, 0), true, band (fx2::EqBandType::bell, 1000, 1.5) },
        { "Shift+Down is -0.1 dB", 3, band (fx2::EqBandType::bell, 1000, 1.0), K (K::downKey, shift, 0), true, band (fx2::EqBandType::bell, 1000, 0.9) },
        { "Up stops at +18", 1, band (fx2::EqBandType::lowShelf, 160, 17.8), K (K::upKey, 0, 0), true, band (fx2::EqBandType::lowShelf, 160, 18.0) },
        { "Home returns the gain to 0", 3, band (fx2::EqBandType::bell, 1000, -7.0), K (K::homeKey, 0, 0), true, band (fx2::EqBandType::bell, 1000) },
        { "Up on a notch is not consumed", 4, band (fx2::EqBandType::notch, 5000), K (K::upKey, 0, 0), false, std::nullopt },
        { "Home on a high cut is not consumed", 4, band (fx2::EqBandType::highCut, 5000), K (K::homeKey, 0, 0), false, std::nullopt },
        { "Control+Up is Q x 1.1", 3, band (fx2::EqBandType::bell, 1000, 0, 0.8), K (K::upKey, ctrl, 0), true, band (fx2::EqBandType::bell, 1000, 0, 0.88) },
        { "Control+Down stops at Q 0.1", 3, band (fx2::EqBandType::bell, 1000, 0, 0.1), K (K::downKey, ctrl, 0), true, band (fx2::EqBandType::bell, 1000, 0, 0.1) },
        { "Control+Up on band 1 is consumed and changes nothing", 0, band (fx2::EqBandType::lowCut12, 85, 0, 0.71), K (K::upKey, ctrl, 0), true, std::nullopt },
        { "a letter is not consumed", 3, band (fx2::EqBandType::bell, 1000), K ('q', 0, 0), false, std::nullopt },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        setBand (c.index, c.start);
        plot.selectBand (c.index);
        // Without these resets the report of the previous row would satisfy a row that reports
        // nothing.
        changed.reset();
        gestures = 0;
        EXPECT_EQ (plot.keyPressed (c.key), c.consumed);
        // An assertion rather than an expectation, since the checks below dereference changed and
        // must not run when it is empty.
        ASSERT_EQ (changed.has_value(), c.result.has_value());
        EXPECT_EQ (gestures, c.result ? 1 : 0) << "one gesture before each change";
        if (c.result)
        {
            EXPECT_EQ (changed->first, c.index);
            // Exact comparison works because the frequency is a whole number; gain and Q get a
            // tolerance, as sums such as 1.0 - 0.1 are not exact in binary.
            EXPECT_EQ (changed->second.frequencyHz, c.result->frequencyHz);
            EXPECT_NEAR (changed->second.gainDb, c.result->gainDb, 1e-9);
            EXPECT_NEAR (changed->second.q, c.result->q, 1e-9);
            EXPECT_EQ (changed->second.type, c.result->type);
        }
    }

    // The digit keys 1 to 6 select indices 0 to 5.
    for (int digit = 1; digit <= 6; ++digit)
        EXPECT_TRUE (plot.keyPressed (K ('0' + digit, 0, 0)));
    // The list holds the six key choices alone, which also shows that the selectBand calls in the
    // loop above did not fire onBandSelected.
    EXPECT_EQ (selected, (std::vector<int> { 0, 1, 2, 3, 4, 5 }));

    plot.setAdvanced (false);
    changed.reset();
    EXPECT_FALSE (plot.keyPressed (K (K::rightKey, 0, 0))) << "Simple view takes no keys";
    EXPECT_FALSE (plot.keyPressed (K ('2', 0, 0)));
    // Back to Advanced view first, so that the refusal below can come from the disabled state
    // alone.
    plot.setAdvanced (true);
    plot.setEnabled (false);
    EXPECT_FALSE (plot.keyPressed (K (K::rightKey, 0, 0))) << "nor a disabled plot";
    EXPECT_FALSE (changed.has_value());
}

// Expected values come from the axes: x maps to 20 * (top / 20)^(x / 600) Hz, rounded, and y to
// (150 - y) / 300 * 36 dB. The bell dropped at y = 75 therefore gets 9 dB, and y = 340 would mean
// -22.8 dB but is held at -18. Pointers outside the plot are allowed, as x = -40 gives 20 Hz.
TEST_F (EqPlotTest, draggingAHandleFollowsThePointerWithinTheBandsLimits)
{
    const double top = plot.topFrequency();
    const struct
    {
        const char* name;
        int index;
        fx2::EqBand start;
        juce::Point<float> to;
        double frequency, gain;
    } cases[] = {
        { "band 1 stops at 400 Hz", 0, band (fx2::EqBandType::lowCut12, 85, 0, 0.71), { 590, 150 }, 400, 0 },
        { "a bell moves in both directions", 3, band (fx2::EqBandType::bell, 3200), { 300, 75 }, std::round (20 * std::pow (top / 20, 0.5)), 9.0 },
        { "the gain stops at -18 dB", 2, band (fx2::EqBandType::bell, 320), { 200, 340 }, std::round (20 * std::pow (top / 20, 200.0 / 600)), -18.0 },
        { "a notch changes only its frequency", 4, band (fx2::EqBandType::notch, 6500), { 100, 10 }, std::round (20 * std::pow (top / 20, 100.0 / 600)), 0 },
        { "a high cut changes only its frequency", 5, band (fx2::EqBandType::highCut, 11000), { 550, 290 }, std::round (20 * std::pow (top / 20, 550.0 / 600)), 0 },
        { "the left edge is 20 Hz", 1, band (fx2::EqBandType::lowShelf, 160, 3), { -40, 150 }, 20, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Restores the default bands, so a handle moved by an earlier row cannot lie near this one
        // and be picked instead.
        plot.setDisplayState ({});
        setBand (c.index, c.start);
        // Read after setBand, since the handle's position follows from the band. Pressing exactly
        // on the centre makes the grab offset zero, so the target point maps directly to the
        // expected values.
        const auto centre = plot.handleCentre (c.index);
        selected.clear();
        gestures = 0;
        plot.mouseDown (test::mouseAt (plot, centre));
        ASSERT_EQ (plot.getDraggedBand(), c.index);
        EXPECT_EQ (selected, std::vector<int> { c.index });
        EXPECT_EQ (gestures, 1);
        plot.mouseDrag (test::mouseAt (plot, c.to));
        ASSERT_TRUE (changed.has_value());
        EXPECT_EQ (changed->first, c.index);
        EXPECT_EQ (changed->second.frequencyHz, c.frequency);
        EXPECT_NEAR (changed->second.gainDb, c.gain, 1e-9);
        EXPECT_EQ (changed->second.q, c.start.q) << "dragging keeps Q";
        plot.mouseUp (test::mouseAt (plot, c.to));
        // An index of -1 means that no band is held.
        EXPECT_EQ (plot.getDraggedBand(), -1);
    }
}

TEST_F (EqPlotTest, aClickTakesTheNearestHandleWithinEighteenPixelsAndTheLowerBandOnATie)
{
    auto s = plot.getDisplayState();
    s.bands[2] = band (fx2::EqBandType::bell, 1000, 3);
    s.bands[3] = band (fx2::EqBandType::bell, 1000, 3); // the same spot as band 3
    plot.setDisplayState (s);
    const auto at = plot.handleCentre (2);

    // Both handles share one centre, so the distance is 10 px to each and only the tie rule
    // decides.
    plot.mouseDown (test::mouseAt (plot, at + juce::Point<float> (0, 10)));
    EXPECT_EQ (plot.getDraggedBand(), 2) << "tie: band 3 wins over band 4";
    // At exactly 18 px the press already misses, so the reach is strictly less than 18. No mouseUp
    // came before it, so the miss itself has to clear the held band.
    plot.mouseDown (test::mouseAt (plot, at + juce::Point<float> (0, 18)));
    EXPECT_EQ (plot.getDraggedBand(), -1) << "18 px is a miss, and a miss ends the drag";

    // The grab offset keeps the handle where it was picked: a drag by nothing moves nothing.
    plot.mouseDown (test::mouseAt (plot, at + juce::Point<float> (5, -6)));
    // Were the offset ignored, the 6 px upwards alone would add 6 / 300 * 36 = 0.72 dB, well
    // outside the 0.1 dB tolerance below.
    plot.mouseDrag (test::mouseAt (plot, at + juce::Point<float> (5, -6)));
    ASSERT_TRUE (changed.has_value());
    EXPECT_NEAR (changed->second.frequencyHz, 1000.0, 4.0);
    EXPECT_NEAR (changed->second.gainDb, 3.0, 0.1);

    plot.setAdvanced (false);
    // handleCentre still returns a point in Simple view, so the press lands where the handle would
    // be and is refused because of the view.
    plot.mouseDown (test::mouseAt (plot, plot.handleCentre (2)));
    EXPECT_EQ (plot.getDraggedBand(), -1) << "Simple view has no handles";
}

// The parent's counter shows where each event went: a wheel move either changes Q or raises the
// count. The count must stay at 1 while band 4 is held and rise again for band 1, whose Q is
// fixed. This differs from the keyboard, where Control+Up on band 1 is consumed.
TEST_F (EqPlotTest, theWheelChangesQOnlyWhileAHandleIsHeldAndOtherwiseGoesToTheParent)
{
    WheelParent parent;
    parent.setSize (600, 300);
    parent.addAndMakeVisible (plot);
    juce::MouseWheelDetails up { 0.0f, 0.5f, false, false, false }, down { 0.0f, -0.5f, false, false, false };
    setBand (3, band (fx2::EqBandType::bell, 3200, 0, 0.8));

    plot.mouseWheelMove (test::mouseAt (plot, { 10, 10 }), up);
    EXPECT_EQ (parent.wheels, 1) << "no held handle";
    EXPECT_FALSE (changed.has_value());

    plot.mouseDown (test::mouseAt (plot, plot.handleCentre (3)));
    // The fixture's onBandSelected merely records the index, so the test selects the band itself.
    plot.selectBand (3);
    plot.mouseWheelMove (test::mouseAt (plot, plot.handleCentre (3)), up);
    ASSERT_TRUE (changed.has_value());
    EXPECT_NEAR (changed->second.q, 0.88, 1e-9);
    // Feeds the reported band back as the plot's state, so the next step starts from 0.88 and 0.88
    // / 1.1 returns to 0.8.
    setBand (3, changed->second);
    plot.mouseWheelMove (test::mouseAt (plot, plot.handleCentre (3)), down);
    EXPECT_NEAR (changed->second.q, 0.8, 1e-9);
    EXPECT_EQ (parent.wheels, 1);

    plot.mouseDown (test::mouseAt (plot, plot.handleCentre (0)));
    plot.selectBand (0);
    changed.reset();
    plot.mouseWheelMove (test::mouseAt (plot, plot.handleCentre (0)), up);
    EXPECT_FALSE (changed.has_value()) << "band 1's Q is fixed";
    EXPECT_EQ (parent.wheels, 2);

    plot.setAdvanced (false);
    plot.mouseWheelMove (test::mouseAt (plot, { 10, 10 }), up);
    EXPECT_EQ (parent.wheels, 3) << "Simple view";
    // The parent is a local that ends with this test, while the plot is a fixture member that
    // outlives it, so the two are separated here.
    parent.removeChildComponent (&plot);
}

TEST_F (EqPlotTest, aDoubleClickZeroesTheGainOfShelvesAndBellsOnly)
{
    setBand (3, band (fx2::EqBandType::bell, 3200, 6));
    plot.selectBand (3);
    // The point is far from the handle of the 3200 Hz band, so the double click acts on the
    // selected band and not on what lies under the pointer.
    plot.mouseDoubleClick (test::mouseAt (plot, { 10, 10 }));
    ASSERT_TRUE (changed.has_value());
    EXPECT_EQ (gestures, 1);
    EXPECT_EQ (changed->second.gainDb, 0.0);
    EXPECT_EQ (changed->second.frequencyHz, 3200.0);

    changed.reset();
    setBand (4, band (fx2::EqBandType::notch, 6500));
    plot.selectBand (4);
    plot.mouseDoubleClick (test::mouseAt (plot, { 10, 10 }));
    EXPECT_FALSE (changed.has_value());
    // Still 1 from the bell: a double click that changes nothing must not announce a gesture
    // either.
    EXPECT_EQ (gestures, 1);
}

// Compares the stored curve with eqPlotResponseDb, then checks that function at frequencies where
// the answer is known, and last the path made from the curve. The curve's points run from 0 to
// 160, evenly spaced on the logarithmic axis from 20 Hz to the top frequency.
TEST_F (EqPlotTest, theCurveSumsTheRunningBandsAndSitsOnTheAxisOfTheView)
{
    EqPlotState s;
    s.bands[3].gainDb = 6.0; // 3200 Hz bell
    s.outputDb = -2.0;
    plot.setDisplayState (s);
    const double top = plot.topFrequency();
    const auto& db = plot.getCurveDb();
    for (int j = 0; j <= 160; j += 20)
        EXPECT_DOUBLE_EQ (db[(size_t)j], eqPlotResponseDb (s, 20.0 * std::pow (top / 20.0, j / 160.0))) << "point " << j;
    EXPECT_NEAR (eqPlotResponseDb (s, 3200.0), 4.0, 0.05) << "bell plus output";
    // The default low cut has its corner at 85 Hz, where it is 3 dB down; the -2 dB output brings
    // that to -5 dB.
    EXPECT_NEAR (eqPlotResponseDb (s, 85.0), -3.0 - 2.0, 0.05) << "the low cut's corner";

    // Each point's height is its level on the view's axis.
    const auto bounds = plot.getCurvePath().getBounds();
    EXPECT_NEAR (bounds.getX(), 0.0f, 0.01f);
    EXPECT_NEAR (bounds.getRight(), 600.0f, 0.01f);
    // In Advanced view 4 dB is 4 / 36 of 300 px, so about 33.3 px above the middle.
    EXPECT_NEAR (plot.yForDb (4.0), 150.0f - 4.0f / 36.0f * 300.0f, 0.01f);

    s.bands[3].gainDb = 0.0;
    plot.setDisplayState (s);
    EXPECT_NEAR (plot.getCurveDb()[160], -2.0, 0.01) << "a 0 dB bell is skipped: only the output is left up high";

    // Both flags go off together, and the -2 dB still set in outputDb must then have no effect.
    s.lowCutOn = false;
    s.eqStageOn = false;
    plot.setDisplayState (s);
    for (const double v : plot.getCurveDb())
        EXPECT_EQ (v, 0.0) << "neither stage runs: flat, and no output gain";

    // Levels beyond the view are held 3 dB past its edge.
    s = {};
    // Two boosts at 160 Hz add up to far more than Simple view's 9 dB range, so the path's highest
    // point must sit at the limit of 9 + 3 = 12 dB.
    s.bands[1] = band (fx2::EqBandType::lowShelf, 160, 18.0, 0.71);
    s.bands[2] = band (fx2::EqBandType::bell, 160, 18.0, 0.5);
    plot.setAdvanced (false);
    plot.setDisplayState (s);
    EXPECT_NEAR (plot.getCurvePath().getBounds().getY(), plot.yForDb (12.0), 0.01f);

    plot.setSize (1, 300);
    EXPECT_TRUE (plot.getCurvePath().isEmpty()) << "under 2 px wide";
}

TEST_F (EqPlotTest, theGridLabelsFitTheWidthAndTheRange)
{
    // Joins the non-empty labels in the order gridLines returns them, frequencies first and then
    // levels from low to high. Lines without a label are passed over.
    const auto texts = [&]
    {
        juce::StringArray out;
        for (const auto& line : plot.gridLines())
            if (line.label.isNotEmpty())
                out.add (line.label);
        return out.joinIntoString (" ");
    };
    EXPECT_EQ (texts(), "50 100 200 500 1k 2k 5k 10k -12 -6 0 +6 +12");
    plot.setAdvanced (false);
    EXPECT_EQ (texts(), "50 100 200 500 1k 2k 5k 10k -6 0 +6") << "Simple view: +-9 dB";
    // The frequency labels thin out at 300 px and return at 301, so 300 itself belongs to the
    // narrow case. The level labels do not depend on this step.
    plot.setSize (300, 200);
    EXPECT_EQ (texts(), "100 1k 10k -6 0 +6");
    plot.setSize (301, 200);
    EXPECT_EQ (texts(), "50 100 200 500 1k 2k 5k 10k -6 0 +6");

    EqPlotState slow;
    slow.sampleRate = 22050.0;
    plot.setDisplayState (slow);
    // The axis ends at 0.45 of the sample rate here: 22050 * 0.45 = 9922.5 Hz.
    EXPECT_DOUBLE_EQ (plot.topFrequency(), 9922.5);
    EXPECT_GT (plot.xForFrequency (10000.0), (float)plot.getWidth()) << "the 10k line lies beyond the axis";
}

// Counts how often the static layer is drawn across repeated paints. Each later step changes one
// thing and paints, so a rise of the count can be tied to that change, and repeating a paint at
// the same scale must leave it alone.
TEST_F (EqPlotTest, theGridIsRenderedOncePerSizeScaleAndPaletteAndNeverForLiveData)
{
    VelquistLookAndFeel laf;
    plot.setLookAndFeel (&laf);
    SpectrumState spectrum;
    resetSpectrumState (spectrum);
    plot.setSpectrum (&spectrum);
    const auto paintAt = [&] (float scale)
    {
        // A snapshot paints at once into an image of the given scale, so the counter is up to date
        // when the call returns.
        plot.createComponentSnapshot (plot.getLocalBounds(), true, scale);
    };
    paintAt (1.0f);
    EXPECT_EQ (plot.staticLayerDraws, 1);
    for (int i = 0; i < 5; ++i)
    {
        // The plot holds a pointer to this object, so the levels change in place without a call to
        // the plot.
        spectrum.levelsDb.fill (-30.0f + (float)i);
        auto s = plot.getDisplayState();
        s.bands[3].gainDb = i;
        plot.setDisplayState (s);
        plot.selectBand (i);
        paintAt (1.0f);
    }
    EXPECT_EQ (plot.staticLayerDraws, 1) << "spectrum, curve and selection are live parts";

    paintAt (2.0f);
    EXPECT_EQ (plot.staticLayerDraws, 2) << "a new scale";
    paintAt (2.0f);
    EXPECT_EQ (plot.staticLayerDraws, 2);
    plot.setSize (500, 300);
    paintAt (2.0f);
    EXPECT_EQ (plot.staticLayerDraws, 3) << "a new size";
    plot.setAdvanced (false);
    paintAt (2.0f);
    EXPECT_EQ (plot.staticLayerDraws, 4) << "a new view";
    // Nothing is called on the plot itself here, so the change of palette has to show in the next
    // paint.
    laf.applyPalette (false);
    paintAt (2.0f);
    EXPECT_EQ (plot.staticLayerDraws, 5) << "a new palette";
    // The look and feel is a local and is destroyed before the fixture's plot, so the plot must
    // let go of it first.
    plot.setLookAndFeel (nullptr);
}
} // namespace rvl
