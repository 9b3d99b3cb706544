/*
 * Checks the editor's small building blocks alone, without an engine or an editor. Knob cells are
 * given a value or typed text and then asked for their label and knob state; keys and typed text
 * must report the gesture before the value moves, since undo depends on seeing the old value. The
 * meter helpers change the levels passed to them and return whether anything moved enough to
 * redraw. Drawing is checked by rendering to an image and counting pixels, or by collecting the
 * texts that did not fit.
 */
#include "ui/look/Translation.h"
#include "ui/look/UiText.h"
#include "ui/look/VelquistLookAndFeel.h"
#include "ui/look/tests/UiTestSupport.h"
#include "ui/vocalfx/FxWidgets.h"

#include <gtest/gtest.h>

namespace rvl
{
namespace
{
using FxWidgetsTest = test::UiTest;

/** Pixels of the image that are close to the colour. */
int countNear (const juce::Image& image, juce::Colour colour)
{
    // A tolerance of 6 accepts small rounding in the blended colours but not a faded accent.
    int n = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            n += test::near (image.getPixelAt (x, y), colour, 6) ? 1 : 0;
    return n;
}
} // namespace

TEST_F (FxWidgetsTest, theValueTextFollowsTheIntervalThePlusSignAndTheOverride)
{
    // The step sets the decimals: 1 gives none, 0.1 one and 0.01 two. A plus goes only before
    // values above zero. Halves round to the even number, so 41.5 and 42.5 both read 42 while 43.5
    // reads 44.
    const struct
    {
        double step;
        bool plus;
        double value;
        const char* suffix;
        const char* expected;
    } cases[] = {
        { 0.1, true, 3.0, " dB", "+3.0 dB" },
        { 0.1, true, 0.0, " dB", "0.0 dB" },
        { 0.1, true, -2.0, " dB", "-2.0 dB" },
        { 1.0, false, 41.5, " %", "42 %" },
        { 1.0, false, 42.5, " %", "42 %" },
        { 1.0, false, 43.5, " %", "44 %" },
        { 0.01, false, 1.234, "", "1.23" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.expected);
        fxui::KnobCell cell;
        cell.configure ("Knob", -100.0, 100.0, c.step, 0.0, c.suffix, c.plus);
        cell.showValue (c.value, true);
        EXPECT_EQ (cell.valueLabel.getText(), c.expected);
    }

    fxui::KnobCell cell;
    cell.configure ("Character", 0.0, 100.0, 1.0, 40.0, " %", false);
    cell.formatter = [] (double v)
    {
        return v > 50.0 ? juce::String ("High") : juce::String();
    };
    cell.showValue (80.0, true);
    EXPECT_EQ (cell.valueLabel.getText(), "High");
    cell.showValue (20.0, true);
    EXPECT_EQ (cell.valueLabel.getText(), "20 %") << "an empty formatter result falls back to the number";
    // The third argument replaces the text, ahead of both formatter and number, and hides the
    // indicator because no single value applies. An empty text counts as no override and brings
    // the indicator back.
    cell.showValue (20.0, true, "Auto");
    EXPECT_EQ (cell.valueLabel.getText(), "Auto");
    EXPECT_TRUE (cell.knob.isIndicatorHidden());
    cell.showValue (20.0, true, "");
    EXPECT_FALSE (cell.knob.isIndicatorHidden());
    cell.showValue (30.0, false);
    EXPECT_FALSE (cell.knob.isEnabled());
    EXPECT_EQ (cell.valueLabel.getText(), "30 %") << "a disabled cell still shows the stored value";
}

TEST_F (FxWidgetsTest, aTypedValueReadsCommasAndKiloAndTextWithoutDigitsChangesNothing)
{
    fxui::KnobCell cell;
    cell.configure ("Frequency", 20.0, 20000.0, 1.0, 1000.0, " Hz", false);
    cell.showValue (1000.0, true);
    int gestures = 0;
    cell.knob.onBeforeChange = [&]
    {
        ++gestures;
    };

    // The rows share one knob, so their order matters: 90000 is held at the range end of 20000,
    // and the two rows without digits must leave that value. A comma counts as a decimal point and
    // k multiplies by 1000, so "2,5k" is 2500.
    const struct
    {
        const char* typed;
        double expected;
    } cases[] = {
        { "2,5k", 2500.0 },
        { " 440 ", 440.0 },
        { "3.5K", 3500.0 },
        { "90000", 20000.0 },
        { "hz", 20000.0 },
        { "", 20000.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        // The synchronous notification runs the label's handler inside this call, so the knob can
        // be read on the next line.
        cell.valueLabel.setText (c.typed, juce::sendNotificationSync);
        EXPECT_EQ (cell.knob.getValue(), c.expected);
        // The typed value goes to the knob only. The label keeps what showValue last gave it, as
        // it is the page that decides what is shown.
        EXPECT_EQ (cell.valueLabel.getText(), "1000 Hz") << "the label shows the page's value again";
    }
    EXPECT_EQ (gestures, 6) << "every typed text is a gesture, even one that changes nothing";
}

TEST_F (FxWidgetsTest, onlyTheKnobIsATabStopWhileItsValueTextStaysEditable)
{
    juce::Component parent;
    // Makes the parent the root of its own tab order, so the list below holds this cell's stops
    // alone.
    parent.setFocusContainerType (juce::Component::FocusContainerType::keyboardFocusContainer);
    fxui::KnobCell cell;
    parent.addAndMakeVisible (cell);
    cell.configure ("Amount", 0.0, 100.0, 1.0, 50.0, " %", false);
    parent.setBounds (0, 0, 120, 140);
    cell.setBounds (parent.getLocalBounds());

    const auto stops = parent.createKeyboardFocusTraverser()->getAllComponents (&parent);
    ASSERT_EQ (stops.size(), 1u) << "the value text is no unnamed tab stop of its own";
    EXPECT_EQ (stops[0], &cell.knob);
    EXPECT_EQ (stops[0]->getTitle(), "Amount");
    EXPECT_TRUE (cell.valueLabel.isEditableOnDoubleClick()) << "typing a value still works";
}

TEST_F (FxWidgetsTest, homeAndArrowsReportTheGestureFirstAndADisabledKnobIgnoresKeys)
{
    fxui::Knob knob;
    knob.setRange (0.0, 100.0, 1.0);
    // Home goes to this value, 35, and not to the start of the range.
    knob.setDoubleClickReturnValue (true, 35.0);
    knob.setValue (80.0, juce::dontSendNotification);
    std::vector<double> seen;
    // Records the value at the moment of the report. If the report came after the change, the list
    // would read 35, 36, 35.
    knob.onBeforeChange = [&]
    {
        seen.push_back (knob.getValue());
    };

    EXPECT_TRUE (knob.keyPressed (juce::KeyPress (juce::KeyPress::homeKey)));
    EXPECT_EQ (knob.getValue(), 35.0);
    EXPECT_TRUE (knob.keyPressed (juce::KeyPress (juce::KeyPress::rightKey)));
    EXPECT_EQ (knob.getValue(), 36.0);
    EXPECT_TRUE (knob.keyPressed (juce::KeyPress (juce::KeyPress::downKey)));
    EXPECT_EQ (knob.getValue(), 35.0);
    EXPECT_EQ (seen, (std::vector<double> { 80.0, 35.0, 36.0 })) << "each gesture is reported before the value moves";

    knob.setEnabled (false);
    // Returning false leaves the key unhandled, so a parent component may still use it.
    EXPECT_FALSE (knob.keyPressed (juce::KeyPress (juce::KeyPress::homeKey)));
    EXPECT_FALSE (knob.keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
    EXPECT_EQ (knob.getValue(), 35.0);
    EXPECT_EQ (seen.size(), 3u);
    EXPECT_FLOAT_EQ (knob.drawAlpha(), 0.38f);
}

TEST_F (FxWidgetsTest, aKnobDrawsItsValueArcUnlessTheIndicatorIsHidden)
{
    VelquistLookAndFeel laf;
    fxui::Knob knob;
    knob.setLookAndFeel (&laf);
    knob.setRange (0.0, 100.0, 1.0);
    // At full range the arc is at its longest, which gives the pixel count a wide margin.
    knob.setValue (100.0);
    knob.setSize (60, 60);
    const auto accent = laf.getPalette().accent;
    const int shown = countNear (test::render (knob), accent);
    knob.setHideIndicator (true);
    // Zero accent pixels here also proves that the arc is the only part drawn in that colour, so
    // the first count measured the arc.
    const int hidden = countNear (test::render (knob), accent);
    knob.setHideIndicator (false);
    knob.setEnabled (false);
    const int disabled = countNear (test::render (knob), accent);
    knob.setLookAndFeel (nullptr);
    EXPECT_GT (shown, 100);
    EXPECT_EQ (hidden, 0);
    EXPECT_EQ (disabled, 0) << "a disabled knob's arc is faded";
}

TEST_F (FxWidgetsTest, meterHelpersFallAtTheirRatesAndStopPastTheirThresholds)
{
    float peak = 1.0f;
    int ticks = 0;
    // The limit of 100 keeps a helper that never settles from hanging the test. The peak stops at
    // about 0.027 instead of creeping on towards zero.
    while (decayPeakHold (peak, 0.0f) && ticks < 100)
        ++ticks;
    EXPECT_EQ (ticks, 24);
    EXPECT_NEAR (peak, 0.027f, 0.001f);
    // A louder input is taken over at once; only the fall is gradual.
    EXPECT_TRUE (decayPeakHold (peak, 0.5f));
    EXPECT_EQ (peak, 0.5f);

    float level = 0.0f, second = 0.0f;
    EXPECT_TRUE (decayLevelMeter (level, second, -120.0f, 0.0f));
    // One call lowers the level by 1.6 dB, so 50 calls cover the 80 dB to the floor. The hundred
    // calls below would pass it if the fall were not held.
    EXPECT_FLOAT_EQ (level, -1.6f);
    for (int i = 0; i < 100; ++i)
        decayLevelMeter (level, second, -120.0f, 0.0f);
    EXPECT_GE (level, -80.0f) << "never below the floor";
    EXPECT_LT (level, -79.8f);
    EXPECT_FALSE (decayLevelMeter (level, second, -120.0f, 0.1f)) << "nothing moved by 0.2";
    EXPECT_TRUE (decayLevelMeter (level, second, -120.0f, 0.5f));
    EXPECT_EQ (second, 0.5f);

    float reduction = 6.0f, shown = 6.0f;
    EXPECT_TRUE (decayReductionMeter (reduction, shown, 0.0f, false));
    // The fall is 1.2 dB a call: 6 - 5 * 1.2 = 0, so the four further calls land exactly on zero.
    EXPECT_FLOAT_EQ (shown, 4.8f);
    for (int i = 0; i < 4; ++i)
        decayReductionMeter (reduction, shown, 0.0f, false);
    EXPECT_EQ (shown, 0.0f);
    EXPECT_FALSE (decayReductionMeter (reduction, shown, 0.0f, false));
    // The last argument forces a true result even though the value has not moved.
    EXPECT_TRUE (decayReductionMeter (reduction, shown, 0.0f, true));
}

TEST_F (FxWidgetsTest, signedDecibelTextsAndButtonRows)
{
    for (const auto& [value, text] : std::vector<std::pair<double, const char*>> {
             { 0.04, "0.0 dB" },
             { -0.04, "0.0 dB" },
             { 1.5, "+1.5 dB" },
             { -2.0, "-2.0 dB" },
             { 12.0, "+12.0 dB" } })
        EXPECT_EQ (fxui::formatSignedDb (value), text) << value;

    juce::TextButton a ("Gentle"), b ("Tube"), c ("Tape"), d ("Thick");
    const std::vector<juce::Button*> buttons { &a, &b, &c, &d };
    // Each row takes 29 px and the whole block 5 more: 34 for one row, 63 for two. Rows sit at the
    // bottom of the area, so a lone row starts 29 px above its lower edge.
    EXPECT_EQ (fxui::layoutButtonRows ({ 10, 0, 600, 200 }, buttons), 34);
    EXPECT_EQ (a.getBounds().getY(), 200 - 29);
    EXPECT_EQ (a.getX(), 10);
    EXPECT_EQ (b.getX(), a.getRight() + 5);
    EXPECT_EQ (a.getHeight(), 25);

    // Exactly the width of the first two buttons and their 5 px gap, so the third has to wrap. The
    // earlier row then moves up to 58 px from the bottom and the new one takes its place.
    const int narrow = a.getWidth() + b.getWidth() + 5;
    EXPECT_EQ (fxui::layoutButtonRows ({ 0, 0, narrow, 200 }, buttons), 29 + 34);
    EXPECT_EQ (a.getY(), b.getY());
    EXPECT_EQ (c.getY(), 200 - 29);
    EXPECT_EQ (a.getY(), 200 - 58);
    EXPECT_EQ (c.getX(), 0);

    juce::TextButton wide ("A very long button text that never fits");
    EXPECT_EQ (fxui::layoutButtonRows ({ 0, 0, 20, 100 }, { &wide }), 34) << "a lone button keeps its row";
}

TEST_F (FxWidgetsTest, anEmptyPlotOrBandCallbackDoesNothing)
{
    // Calling an empty std::function throws, so the helpers have to test for one first.
    EXPECT_NO_THROW (invokePlotCallback ({}, 1.0, 2.0));
    EXPECT_NO_THROW (invokeBandCallback ({}, 3, 2.0));
    double got = 0.0;
    invokeBandCallback ([&] (int band, double v)
                        {
                            got = band + v;
                        },
                        3, 0.5);
    // 3 + 0.5 shows that both the band and the value reach the callback.
    EXPECT_EQ (got, 3.5);
}

TEST_F (FxWidgetsTest, aCaptionSlightlyTooWideForItsCellIsDrawnSmallerNotCutShort)
{
    VelquistLookAndFeel laf;
    // The language flag is shared by the whole program, so it is saved here and put back at the
    // end.
    const bool wasVietnamese = vietnameseUi().load();
    vietnameseUi().store (true);
    struct Case
    {
        const char* caption;
        int width;
        bool fits;
    };
    // "Mid Air" reads "Độ thoáng trung": about 74 px at 11.5 px bold.
    for (const auto& c : { Case { "Mid Air", 73, true }, Case { "Mid Air", 120, true }, Case { "Mid Air", 40, false } })
    {
        fxui::KnobCell cell;
        cell.setLookAndFeel (&laf);
        cell.configure (c.caption, 0.0, 100.0, 1.0, 35.0, " %", false);
        cell.setSize (c.width, 136);
        std::vector<TextFitIssue> issues;
        // A global pointer to a local list. It must be cleared before the list goes out of scope,
        // or later drawing would write to a dead object.
        textFitCapture = &issues;
        test::render (cell);
        textFitCapture = nullptr;
        cell.setLookAndFeel (nullptr);
        bool captionCut = false;
        // Only issues with the translated caption count; a value text that does not fit is not
        // what is tested.
        for (const auto& issue : issues)
            captionCut = captionCut || issue.text == tr (c.caption);
        EXPECT_EQ (! captionCut, c.fits) << c.caption << " at " << c.width << " px";
    }
    vietnameseUi().store (wasVietnamese);
}
} // namespace rvl
