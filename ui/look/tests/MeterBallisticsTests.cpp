/*
 * Moves level meters through time by hand: a test publishes a block into a PeakMeter, calls
 * setLevels with a time in seconds of its own choosing, then reads the view's public fields.
 * Falls, holds and clip lights can so be checked at chosen moments without waiting. The block has
 * to be published before setLevels, because a showing view takes the pending maximum out of the
 * record when it updates. Plain tests cover the channel step, the snapshot and the text functions
 * alone, while the fixture tests run the whole path from record to bar rows, readout text and
 * requested repaint areas.
 */
#include "tests/support/AllocationCounter.h"
#include "ui/look/FaderMeterView.h"
#include "ui/look/MeterBallistics.h"
#include "ui/look/PeakReadout.h"
#include "ui/look/UiText.h"
#include "ui/look/tests/UiTestSupport.h"

#include <cmath>
#include <limits>
#include <vector>

namespace rvl
{
namespace
{
// Stands in for one audio callback: the frame's two samples become the block's peaks, so a level
// passed here is the level the meter reads.
void publishBlock (PeakMeter& m, float left, float right)
{
    m.addFrame (left, right);
    m.publish();
}

// A level of 0.5 gives -6.02 and 1.0 gives 0. Zero would give minus infinity, so the callers pass
// positive levels only.
float db (float level) { return 20.0f * std::log10 (level); }

/** A bar meter and a text meter on a window of their own, the bar meter with a readout. */
struct MeterTest : test::UiTest
{
    // Declared first and so destroyed last: the components placed on it go away while their parent
    // still exists.
    juce::Component window;
    juce::Viewport viewport;
    juce::Component canvas;
    FaderMeterView bar;
    FaderMeterView textMeter { true };
    PeakReadout readout;

    MeterTest()
    {
        window.setSize (400, 400);
        viewport.setBounds (0, 0, 200, 300);
        // Taller than the 300 px viewport, so that a test can scroll the bar completely out of
        // sight.
        canvas.setSize (200, 900);
        // The false keeps ownership here. With true the viewport would delete the canvas, which is
        // a member of this fixture.
        viewport.setViewedComponent (&canvas, false);
        window.addAndMakeVisible (viewport);
        bar.setBounds (10, 10, 16, 200);
        bar.setName ("Mic gain");
        // The bar writes its held peak into this component, so tests update the bar and then read
        // the readout.
        bar.peakReadout = &readout;
        canvas.addAndMakeVisible (bar);
        canvas.addAndMakeVisible (readout);
        textMeter.setName ("Input");
        textMeter.setBounds (210, 10, 180, 40);
        window.addAndMakeVisible (textMeter);
        // A JUCE component counts as showing only if its top-level window is on the desktop and
        // visible. Both calls are needed because setLevels skips a meter that cannot be seen.
        window.addToDesktop (0);
        window.setVisible (true);
    }
    ~MeterTest() override { window.removeFromDesktop(); }

    // Height of a bar in the two-bar layout, which is the row count of a full-scale fill: 200 for
    // the size set above.
    int barHeight() const { return bar.barBounds (true)[0].getHeight(); }
};
} // namespace

TEST (MeterChannel, fallsSixtyDecibelsPerSecondAndHoldsItsPeakForAThirdOfASecond)
{
    MeterChannelState s;
    const float start = db (0.5f);
    stepMeterChannel (s, 0.5f, false, 0.0, 10.0);
    struct Step
    {
        double at;
        float displayDb, peakDb;
    };
    // After the block at 10.0 the input is silent; the peak falls from the end of its hold.
    const Step steps[] = {
        { 10.3, start - 18.0f, start },
        { 10.5, start - 30.0f, start - 9.0f },
        { 10.6, start - 36.0f, start - 15.0f },
        { 11.0, -60.0f, start - 39.0f },
        { 11.5, -60.0f, -60.0f }, // never below the bar
    };
    // The step is given the previous and the current time and falls by the difference, so this has
    // to follow each step; left at 10.0, the falls would be counted more than once.
    double last = 10.0;
    for (const auto& step : steps)
    {
        stepMeterChannel (s, 0.0f, false, last, step.at);
        last = step.at;
        EXPECT_NEAR (s.displayDb, step.displayDb, 1.0e-3f) << step.at;
        EXPECT_NEAR (s.peakDb, step.peakDb, 1.0e-3f) << step.at;
    }
}

// A level of 2.0 is +6.02 dB, yet bar and peak stop at 0 because the scale ends there.
TEST (MeterChannel, levelsAboveFullScaleShowAsZeroAndClipsLightForOneAndAHalfSeconds)
{
    MeterChannelState s;
    stepMeterChannel (s, 2.0f, true, 0.0, 5.0);
    EXPECT_EQ (s.displayDb, 0.0f);
    EXPECT_EQ (s.peakDb, 0.0f);
    // The end of the clip light is stored as a point in time, 5.0 + 1.5, not as a remaining
    // duration.
    EXPECT_DOUBLE_EQ (s.clipUntil, 6.5);
    stepMeterChannel (s, std::numeric_limits<float>::quiet_NaN(), false, 5.0, 5.1);
    EXPECT_NEAR (s.displayDb, -6.0f, 1.0e-4f); // a NaN level is the floor, so the bar only falls
}

// Reading a snapshot must leave the pending maximum in place, since that word belongs to the view
// that will take it on its next update.
TEST (MeterSnapshotRead, isSilenceWhileTheRecordResetsAndKeepsThePendingWord)
{
    PeakMeter m;
    publishBlock (m, 0.25f, 1.0f);
    const auto snap = readMeterSnapshot (m);
    EXPECT_FLOAT_EQ (snap.levelL, 0.25f);
    EXPECT_FLOAT_EQ (snap.levelR, 1.0f);
    // Bit 1 stands for the right channel, the only one at full scale here. A level of exactly 1.0
    // already counts as a clip.
    EXPECT_EQ (snap.clipFlags, 2u);
    EXPECT_NE (m.getMaxWord(), PeakMeter::emptyPair); // nothing taken

    // The argument true comes back as bit 1 of the sequence, the same bit that makes the meter's
    // tooltip speak of a mono source. It can be read right after the reset, before a block is
    // published.
    m.reset (true);
    const auto afterReset = readMeterSnapshot (m);
    EXPECT_EQ (afterReset.levelL, 0.0f);
    EXPECT_EQ (afterReset.sequence & 2u, 2u);
}

// Silence has no finite decibel value, so the channel state rests at the -60 dB floor. That floor
// gives zero rows and a blank readout instead of a number.
TEST_F (MeterTest, aSilentInputShowsAnEmptyBarAndABlankReadout)
{
    PeakMeter m;
    publishBlock (m, 0.0f, 0.0f);
    bar.setLevels (m, true, true, 1.0);
    EXPECT_EQ (bar.fill[0], 0);
    EXPECT_EQ (bar.peak[0], 0);
    EXPECT_EQ (bar.getChannelState (0).displayDb, -60.0f);
    EXPECT_EQ (bar.getChannelState (1).peakDb, -60.0f);
    EXPECT_TRUE (readout.text.isEmpty());
    EXPECT_FALSE (readout.clip);
}

TEST_F (MeterTest, fullScaleFillsTheBarAndAClipStaysLatchedOnTheBarButNotOnTheTextMeter)
{
    PeakMeter m;
    publishBlock (m, 1.0f, 0.1f); // the left channel clips
    EXPECT_TRUE (bar.setLevels (m, true, true, 1.0));
    // A second record for the text meter: the bar has already taken the maximum from the first
    // one, so sharing it would leave the text meter without this block's peak.
    PeakMeter t;
    publishBlock (t, 1.0f, 0.1f);
    textMeter.setLevels (t, true, true, 1.0);

    EXPECT_EQ (bar.fill[0], barHeight());
    // The length is 10^(dB/40) of the bar, the square root of the linear level. For 0.1, or -20
    // dB, that is 0.316 of 200 rows, so 63.
    EXPECT_EQ (bar.fill[1], juce::roundToInt (barHeight() * std::pow (10.0, (double)db (0.1f) / 40.0)));
    EXPECT_TRUE (bar.clip[0]);
    EXPECT_FALSE (bar.clip[1]);
    EXPECT_EQ (textMeter.text, "Input  CLIP");
    EXPECT_EQ (readout.text, "0.0");
    EXPECT_TRUE (readout.clip);
    EXPECT_DOUBLE_EQ (bar.getLastClipTime(), 1.0);

    struct Step
    {
        double at;
        bool textClip;
        const char* text;
        bool readoutClip;
    };
    // The clip came at 1.0, so its light ends at 2.5 and the readout's hold at 3.0. The times sit
    // on either side of these two limits.
    const Step steps[] = {
        { 2.4, true, "Input  CLIP", true }, // clip light still on, readout held
        { 2.6, false, "Input  -inf dBFS", true }, // clip light out after 1.5 s
        { 3.1, false, "Input  -inf dBFS", false }, // readout hold of 2 s over
    };
    for (const auto& s : steps)
    {
        // Each frame gets a fresh silent block, so whatever is still shown comes from a hold or a
        // latch and not from the input.
        publishBlock (m, 0.0f, 0.0f);
        publishBlock (t, 0.0f, 0.0f);
        bar.setLevels (m, true, true, s.at);
        textMeter.setLevels (t, true, true, s.at);
        EXPECT_EQ (textMeter.clip[0], s.textClip) << s.at;
        EXPECT_EQ (textMeter.text, s.text) << s.at;
        EXPECT_EQ (readout.clip, s.readoutClip) << s.at;
        EXPECT_TRUE (bar.clip[0]) << "the bar's latch waits for a click, at " << s.at;
    }
    EXPECT_TRUE (readout.text.isEmpty());
}

// The readout takes the unclamped level, 2.0 being +6.02 dB, while the bar ends at full scale. The
// quieter 0.5 arrives at 2.9 but may replace the held number only after 3.0.
TEST_F (MeterTest, theReadoutHoldsALouderPeakForTwoSecondsAndMayShowPositiveValues)
{
    PeakMeter m;
    publishBlock (m, 2.0f, 0.0f);
    bar.setLevels (m, true, true, 1.0);
    EXPECT_EQ (readout.text, "6.0");
    EXPECT_EQ (bar.fill[0], barHeight()); // the bar stops at 0 dBFS
    publishBlock (m, 0.5f, 0.5f);
    bar.setLevels (m, true, true, 2.9);
    EXPECT_EQ (readout.text, "6.0");
    // The frame at 2.9 took the previous block, so the frame at 3.1 needs one of its own.
    publishBlock (m, 0.5f, 0.5f);
    bar.setLevels (m, true, true, 3.1);
    EXPECT_EQ (readout.text, "-6.0");
}

// The framework's own formatting is the reference, so rounding at halfway values and the sign of
// values near zero must agree with juce::String exactly.
TEST (PeakReadoutText, isTheFrameworksOneDecimalTextAboveTheFloorAndNothingAtIt)
{
    // Halfway values, their neighbours on either side, signs around zero and the floor.
    std::vector<float> values { -60.0f, -59.95f, -59.94f, -12.25f, -6.05f, -0.05f, -0.04f, -0.0f, 0.0f, 0.04f, 0.05f,
                                0.15f, 0.25f, 0.35f, 1.45f, 6.0206f, 12.0f, 99.95f, 1000.0f };
    // Adding 0.05 lands on or next to each halfway value between two tenths, where the rounding
    // turns over. The nearest float on either side catches a text function that rounds one step
    // too early or too late.
    for (float db = -60.0f; db < 13.0f; db += 0.05f)
        for (const float v : { db, std::nextafter (db, -100.0f), std::nextafter (db, 100.0f) })
            values.push_back (v);
    for (const float v : values)
    {
        // The floor itself is already blank: -60.0 gives no text, and the next float above it
        // gives a number.
        const auto expected = v > -60.0f ? juce::String (v, 1) : juce::String();
        EXPECT_EQ (peakReadoutText (v), expected) << v;
        // The comparison must give the same verdict as building the text would, because the
        // readout relies on it to decide whether its text has to change.
        EXPECT_TRUE (isPeakReadoutText (expected, v)) << v;
        // One extra character must be refused, so a comparison that stops at the end of the
        // expected digits fails here. At the floor this tests "0" against a blank.
        EXPECT_FALSE (isPeakReadoutText (expected + "0", v)) << v;
    }
    // Values with no usable number behave like the floor, including NaN, for which every ordered
    // comparison is false.
    for (const float v : { -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(), -61.0f })
    {
        EXPECT_TRUE (peakReadoutText (v).isEmpty()) << v;
        EXPECT_TRUE (isPeakReadoutText ({}, v)) << v;
        EXPECT_FALSE (isPeakReadoutText ("-60.0", v)) << v;
    }
    // A blank text must not pass for a value above the floor, or the readout would stay empty when
    // sound starts.
    EXPECT_FALSE (isPeakReadoutText ({}, -3.0f));
}

TEST (OneDecimalText, isTheFrameworksOneDecimalText)
{
    // Times in seconds and levels: halfway values, their neighbours, signs around zero.
    std::vector<double> values { 0.0, -0.0, 0.05, 0.15, 0.25, -0.04, -0.05, 1.45, 59.95, 123.45, 3599.95, 1.0e9 + 0.05,
                                 std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN() };
    // Covers 0 to 400 in steps of 0.05, with both neighbouring doubles and the negative of each
    // value, about 32,000 values in all.
    for (double t = 0.0; t < 400.0; t += 0.05)
        for (const double v : { t, std::nextafter (t, -1.0), std::nextafter (t, 1000.0), -t })
            values.push_back (v);
    for (const double v : values)
        EXPECT_EQ (oneDecimalText (v), juce::String (v, 1)) << v;
}

// The held peak rises from -6.021 to -6.015 dB, and both read "-6.0". The frame must then keep the
// old string, because building one allocates memory on every such frame.
TEST_F (MeterTest, aHeldPeakThatMovesWithinItsTenthBuildsNoText)
{
    PeakMeter m;
    publishBlock (m, 0.5f, 0.5f); // -6.02 dBFS
    bar.setLevels (m, true, true, 1.0);
    ASSERT_EQ (readout.text, "-6.0");
    publishBlock (m, 0.5003f, 0.5f); // -6.015: held, shown as before
    {
        // Opened after the block is published, so only the allocations made during setLevels are
        // counted.
        const test::AllocationScope scope;
        bar.setLevels (m, true, true, 1.02);
        EXPECT_EQ (scope.allocations(), 0u) << "the same text was built again";
    }
    // Shows that the held value did move. Without this, zero allocations could simply mean that
    // the frame did nothing.
    EXPECT_NE (readout.valueDb, db (0.5f));
    EXPECT_EQ (readout.text, "-6.0");
    // 0.52 is -5.68 dB, which crosses into the next tenth and so needs a new text.
    publishBlock (m, 0.52f, 0.5f);
    bar.setLevels (m, true, true, 1.04);
    EXPECT_EQ (readout.text, "-5.7");
}

TEST_F (MeterTest, aTextMeterWhoseLevelKeepsItsTenthBuildsNoTextAndSaysTheNextTenth)
{
    PeakMeter m;
    publishBlock (m, 0.5f, 0.5f); // -6.02 dBFS
    textMeter.setLevels (m, true, true, 1.0);
    ASSERT_EQ (textMeter.text, "Input  -6.0 dBFS");
    publishBlock (m, 0.5003f, 0.5f); // -6.015, within the same pixel of the rail
    {
        const test::AllocationScope scope;
        EXPECT_FALSE (textMeter.setLevels (m, true, true, 1.013));
        EXPECT_EQ (scope.allocations(), 0u) << "the same text was built again";
    }
    publishBlock (m, 0.52f, 0.5f);
    EXPECT_TRUE (textMeter.setLevels (m, true, true, 1.026));
    EXPECT_EQ (textMeter.text, "Input  -5.7 dBFS");
    // The number follows the current block: it reads -inf at once, although a bar falling at 60 dB
    // per second would have dropped less than 1 dB in these 13 ms.
    publishBlock (m, 0.0f, 0.0f);
    textMeter.setLevels (m, true, true, 1.039);
    EXPECT_EQ (textMeter.text, "Input  -inf dBFS");
    // The level text stays the same, so a check of the level alone would keep the old string. The
    // name has to be part of what decides a rebuild.
    textMeter.setName ("Voice");
    textMeter.setLevels (m, true, true, 1.052);
    EXPECT_EQ (textMeter.text, "Voice  -inf dBFS") << "a new name is said at once";
}

TEST_F (MeterTest, aLevelWithinOnePixelAsksForNoPaintAndAMoveAsksForExactlyTheRowsThatChanged)
{
    // The meter's own repaint accounting: every area it asks to have drawn at the next
    // frame, in its own coordinates (kept here, so nothing reaches the window).
    struct Repaints final : juce::CachedComponentImage
    {
        juce::Component& owner;
        std::vector<juce::Rectangle<int>> areas;
        explicit Repaints (juce::Component& c)
            : owner (c)
        {
        }
        void paint (juce::Graphics& g) override { owner.paint (g); }
        // JUCE calls this instead of invalidate when the whole component is to be repainted. It is
        // stored as the full bounds, so a repaint that is too large shows up as a wrong area.
        bool invalidateAll() override
        {
            areas.push_back (owner.getLocalBounds());
            return false;
        }
        bool invalidate (const juce::Rectangle<int>& area) override
        {
            areas.push_back (area);
            // False tells JUCE to stop here and not pass the request on to the parent.
            return false;
        }
        void releaseResources() override { }
    };
    auto* repaints = new Repaints (bar);
    bar.setCachedComponentImage (repaints); // the meter owns it
    PeakMeter m;
    publishBlock (m, 0.5f, 0.5f);
    ASSERT_TRUE (bar.setLevels (m, true, true, 1.0));
    // Drops the requests made while the image was attached and the first level was drawn; the
    // checks below count from an empty list.
    repaints->areas.clear();

    // 0.5 and 0.5003 both fill 141 of the 200 rows and hold their peak there.
    const int fill = bar.fill[0], peak = bar.peak[0];
    publishBlock (m, 0.5003f, 0.5003f);
    EXPECT_FALSE (bar.setLevels (m, true, true, 1.013));
    EXPECT_EQ (bar.fill[0], fill);
    EXPECT_TRUE (repaints->areas.empty()) << "asked for " << repaints->areas.front().toString() << " with no pixel changed";

    // Louder: both bars rise and their peak marks move up: the rows between the old and the
    // new fill and the two rows below the old and the new peak, across both bars.
    publishBlock (m, 0.6f, 0.6f);
    // At 0.6 the fill is 155 rows. The area runs from the new top down to two rows below the old
    // peak at 141, which is 155 - 141 + 2 = 16 rows.
    ASSERT_TRUE (bar.setLevels (m, true, true, 1.026));
    const auto bars = bar.barBounds (true);
    const int bottom = bars[0].getBottom();
    ASSERT_GT (bar.fill[0], fill + 2);
    ASSERT_EQ (bar.peak[0], bar.fill[0]);
    ASSERT_EQ (repaints->areas.size(), 1u);
    EXPECT_EQ (repaints->areas[0], juce::Rectangle<int>::leftTopRightBottom (bars[0].getX(), bottom - bar.fill[0], bars[1].getRight(), bottom - peak + 2));

    // Falling by less than a row a frame: only the frame that moves the bar asks, for that
    // row alone (the peak mark holds, then falls with it but never below it).
    publishBlock (m, 0.6f, 0.6f);
    // The same level again at 1.5 restarts the peak hold, which keeps the peak mark still during
    // the short fall below.
    bar.setLevels (m, true, true, 1.5);
    repaints->areas.clear();
    const int held = bar.fill[0], heldPeak = bar.peak[0];
    double t = 1.5;
    while (bar.fill[0] == held)
    {
        publishBlock (m, 0.0f, 0.0f);
        // One millisecond lowers the bar by 0.06 dB. Near row 155 a row is about 0.11 dB, so a
        // step cannot skip one and the fill must land on held - 1.
        t += 0.001;
        const auto asked = repaints->areas.size();
        const bool repainted = bar.setLevels (m, true, true, t);
        // The return value and the recorded requests must agree on each frame, whether it paints
        // or not.
        ASSERT_EQ (repainted, repaints->areas.size() > asked);
        // Ends the loop with a failure if the bar never moves.
        ASSERT_LT (t, 2.0);
    }
    ASSERT_EQ (repaints->areas.size(), 1u);
    ASSERT_EQ (bar.fill[0], held - 1);
    ASSERT_EQ (bar.peak[0], heldPeak) << "the peak holds";
    EXPECT_EQ (repaints->areas[0], juce::Rectangle<int>::leftTopRightBottom (bars[0].getX(), bottom - held, bars[1].getRight(), bottom - bar.fill[0]));
    // Deletes the recorder, so the pointer must not be used after this line.
    bar.setCachedComponentImage (nullptr);
}

// The readout skips building text when it thinks the old one still fits. Comparing with a freshly
// formatted text on each frame finds a skip that should not have happened.
TEST_F (MeterTest, theReadoutTextIsItsHeldValuesOnEveryFrameAcrossEveryTenth)
{
    // Steps finer than a tenth through the floor, zero and every halfway value: up, each
    // frame a new held peak, then down with each hold run out.
    PeakMeter m;
    double now = 1.0;
    for (const float step : { 0.0131f, -0.0137f })
        for (float d = step > 0.0f ? -60.2f : 1.2f; step > 0.0f ? d < 1.2f : d > -60.2f; d += step)
        {
            publishBlock (m, std::pow (10.0f, d / 20.0f), 0.0f);
            // Going up, each level is louder than the held one and replaces it at once, so 13 ms
            // will do. Going down, 2.1 s exceeds the 2 s hold, so the quieter value may take over.
            now += step > 0.0f ? 0.013 : 2.1;
            bar.setLevels (m, true, true, now);
            ASSERT_EQ (readout.text, peakReadoutText (readout.valueDb)) << d;
        }
}

TEST_F (MeterTest, stoppedAudioEmptiesTheMetersAndTheTextMeterSaysOffline)
{
    PeakMeter m;
    publishBlock (m, 0.5f, 0.5f);
    bar.setLevels (m, true, true, 1.0);
    textMeter.setLevels (m, true, true, 1.0);
    ASSERT_GT (bar.fill[0], 0);

    // The second argument says whether audio is running. A normal fall over 0.1 s would be 6 dB
    // and leave about 100 rows, and the readout would still hold, so empty displays mean that both
    // were dropped at once.
    bar.setLevels (m, false, true, 1.1);
    textMeter.setLevels (m, false, true, 1.1);
    EXPECT_EQ (bar.fill[0], 0);
    EXPECT_EQ (bar.peak[1], 0);
    EXPECT_TRUE (readout.text.isEmpty());
    EXPECT_EQ (textMeter.text, "Input  Offline");
}

// One bar is shown if either the caller asks for it or the source is mono. With a stereo source
// the bar shows the louder side, here 0.5 on the right, and the second fill stays zero.
TEST_F (MeterTest, monoDisplayShowsTheLouderChannelAndAMonoSourceStaysOneBar)
{
    PeakMeter m;
    publishBlock (m, 0.1f, 0.5f);
    bar.setLevels (m, true, false, 1.0);
    EXPECT_FALSE (bar.stereo);
    const auto oneBar = bar.barBounds (false)[0].getHeight();
    EXPECT_EQ (bar.fill[0], juce::roundToInt (oneBar * std::pow (10.0, (double)db (0.5f) / 40.0)));
    EXPECT_EQ (bar.fill[1], 0);

    PeakMeter mono (true);
    publishBlock (mono, 0.5f, 0.5f);
    // The third argument asks for two bars, but the mono record overrules it.
    bar.setLevels (mono, true, true, 1.1);
    EXPECT_FALSE (bar.stereo);
    publishBlock (m, 0.1f, 0.5f);
    bar.setLevels (m, true, true, 1.2);
    EXPECT_TRUE (bar.stereo);
}

// A skipped frame changes neither the record nor the channel state. The first frame after coming
// back starts from the input alone; continuing the old fall would give about -12 dB at 1.1 instead
// of the floor.
TEST_F (MeterTest, aMeterScrolledOutOfItsViewportIsSkippedAndStartsOverWhenBack)
{
    PeakMeter m;
    publishBlock (m, 0.5f, 0.5f);
    bar.setLevels (m, true, true, 1.0);
    ASSERT_NEAR (bar.getChannelState (0).displayDb, db (0.5f), 1.0e-3f);

    // The bar spans rows 10 to 210 of the canvas, and the view now begins at row 500.
    viewport.setViewPosition (0, 500);
    publishBlock (m, 0.0f, 0.0f);
    EXPECT_FALSE (bar.setLevels (m, true, true, 1.05));
    EXPECT_NE (m.getMaxWord(), PeakMeter::emptyPair) << "a hidden meter takes nothing";
    EXPECT_NEAR (bar.getChannelState (0).displayDb, db (0.5f), 1.0e-3f);

    viewport.setViewPosition (0, 0);
    bar.setLevels (m, true, true, 1.1);
    EXPECT_EQ (bar.getChannelState (0).displayDb, -60.0f) << "no fall from the old level";

    // Hiding the component itself has the same effect as scrolling it away.
    bar.setVisible (false);
    publishBlock (m, 0.5f, 0.5f);
    EXPECT_FALSE (bar.setLevels (m, true, true, 1.2));
}

// Guards the path for a meter at rest: it may skip its work only while nothing at all would
// change, so a new mode or a new sound must still get through in the same frame.
TEST_F (MeterTest, aSilentMeterAtRestDrawsNothingAgainAndStillShowsTheNextSoundAndModeAtOnce)
{
    PeakMeter m;
    publishBlock (m, 0.5f, 0.25f);
    ASSERT_TRUE (bar.setLevels (m, true, true, 1.0));
    // Bars fall to the floor in about a second and the readout holds 2 s; then every frame is at rest.
    double t = 1.0;
    for (; t < 3.5; t += 0.02)
    {
        publishBlock (m, 0.0f, 0.0f);
        bar.setLevels (m, true, true, t);
    }
    ASSERT_EQ (bar.fill[0], 0);
    ASSERT_EQ (bar.peak[1], 0);
    ASSERT_TRUE (readout.text.isEmpty());
    for (int i = 0; i < 5; ++i, t += 0.02)
    {
        publishBlock (m, 0.0f, 0.0f);
        EXPECT_FALSE (bar.setLevels (m, true, true, t)) << "a meter at rest repaints nothing";
    }

    // No block is published for this frame, so the mode is the only thing that differs from the
    // frame before.
    EXPECT_TRUE (bar.setLevels (m, true, false, t += 0.02)) << "the mode switch is drawn while silent";
    EXPECT_FALSE (bar.stereo);
    EXPECT_TRUE (bar.setLevels (m, true, true, t += 0.02));
    EXPECT_TRUE (bar.stereo);

    // Sound on the right only: the left bar stays empty, and the readout takes the louder channel.
    publishBlock (m, 0.0f, 0.5f);
    EXPECT_TRUE (bar.setLevels (m, true, true, t += 0.02)) << "the first sound after rest is drawn in its frame";
    EXPECT_EQ (bar.fill[0], 0);
    EXPECT_GT (bar.fill[1], 0);
    EXPECT_EQ (readout.text, "-6.0");
    // And falls from there at its rate once the sound stops.
    EXPECT_NEAR (bar.getChannelState (1).displayDb, db (0.5f), 1.0e-3f);
    // 0.1 s must cost 6 dB. A fall counted from any frame earlier than the last one would come out
    // larger.
    publishBlock (m, 0.0f, 0.0f);
    bar.setLevels (m, true, true, t + 0.1);
    EXPECT_NEAR (bar.getChannelState (1).displayDb, db (0.5f) - 6.0f, 1.0e-2f);
}

// A reset record begins a new run, so nothing from the old one may carry over. After 0.05 s an
// ordinary fall would stand at -3 dB, and the latch would otherwise wait for a click.
TEST_F (MeterTest, aRestartedRecordResetsTheBallisticsAndClearsTheClipLatch)
{
    PeakMeter m;
    publishBlock (m, 1.0f, 1.0f);
    bar.setLevels (m, true, true, 1.0);
    ASSERT_TRUE (bar.clip[0]);
    m.reset (false);
    publishBlock (m, 0.0f, 0.0f);
    bar.setLevels (m, true, true, 1.05);
    EXPECT_FALSE (bar.clip[0]);
    EXPECT_EQ (bar.getChannelState (0).displayDb, -60.0f);
}

TEST_F (MeterTest, aBarMeterRepaintsOnlyTheBandsThatMoved)
{
    bar.setSize (16, 200);
    // The fields are set directly, without setLevels: the bar holds the new state, and each case
    // passes in the old one to compare with.
    bar.stereo = true;
    bar.fill[0] = 120;
    bar.fill[1] = 10;
    bar.peak[0] = 150;
    bar.peak[1] = 0;
    const auto bars = bar.barBounds (true);
    struct Case
    {
        const char* name;
        int oldFill[2], oldPeak[2];
        juce::Rectangle<int> expected;
    };
    const int bottom = bars[0].getBottom();
    // In the second case the right fill drops from 20 to 10 rows and touches the letter band, the
    // lowest 14 rows, so that band is added, one pixel wider on each side. In the third the
    // two-row marks at 160 and 150 join into one area of 12 rows.
    const Case cases[] = {
        { "fill rose", { 100, 10 }, { 150, 0 }, { bars[0].getX(), bottom - 120, bars[0].getWidth(), 20 } },
        { "right fill crossed the letter band", { 120, 20 }, { 150, 0 }, juce::Rectangle<int> (bars[1].getX(), bottom - 20, bars[1].getWidth(), 10).getUnion ({ bars[1].getX() - 1, bottom - 14, bars[1].getWidth() + 2, 14 }) },
        { "peak moved", { 120, 10 }, { 160, 0 }, juce::Rectangle<int> (bars[0].getX(), bottom - 160, bars[0].getWidth(), 2).getUnion ({ bars[0].getX(), bottom - 150, bars[0].getWidth(), 2 }) },
    };
    const bool clips[2] = { false, false };
    for (const auto& c : cases)
        EXPECT_EQ (bar.repaintArea (c.oldFill, c.oldPeak, clips, {}, true), c.expected) << c.name;

    // Old and new values are equal here, so only the last argument can cause the full repaint.
    const int same[2] = { 120, 10 }, samePeak[2] = { 150, 0 };
    EXPECT_EQ (bar.repaintArea (same, samePeak, clips, {}, false), bar.getLocalBounds()) << "a mode change repaints all";
}
} // namespace rvl
