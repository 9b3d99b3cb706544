/*
 * Checks the compressor page against the state it publishes, the processor's own makeup and curve
 * rules, and the level ring that feeds its plot. openComp shows the page, which in Built-in mode
 * seeds the compressor from the simple controls, and then forces the simple layout. Edits pass a
 * gate that refuses them when the published compressor is off or the mode is not Built-in, and
 * refreshHeader then brings knobs, texts and lit presets in line with the state. For the plot, the
 * tests play the audio side themselves by writing ring entries and power sums.
 */
#include "dsp/CustomCompressor.h"
#include "dsp/VoiceFxCodecs.h"
#include "dsp/VoiceFxMapping.h"
#include "ui/vocalfx/CompPage.h"
#include "ui/vocalfx/tests/FxEditorTestSupport.h"
#include "ui/vocalfx/tests/PlotTestSupport.h"

#include <gtest/gtest.h>

namespace rvl
{
namespace
{
// The page pointer is borrowed from the editor and null until openComp runs. The helpers stand in
// for the user, through click, and for the audio thread, through pushLevels.
class CompPageTest : public test::EditorTest
{
protected:
    void openComp (bool builtIn = true)
    {
        open (builtIn);
        comp = dynamic_cast<CompPage*> (editor->findPage (3));
        ASSERT_NE (comp, nullptr);
        editor->showPage (comp);
        editor->setAdvanced (false); // the choice is process-wide
    }

    fx2::CompState state() { return comp->getState(); }

    // triggerClick only posts a message, so the loop runs briefly to let the button's handler
    // finish before the caller looks at the state.
    static void click (juce::Button& b)
    {
        b.triggerClick();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }

    // Plays the audio side of the level ring. Each entry's reduction grows by 0.001 dB, so an
    // entry can be recognised later by its value: number 232 carries 0.232 when the base is 0.
    void pushLevels (int count, float peak, float reduction)
    {
        auto& p = processor();
        for (int i = 0; i < count; ++i)
        {
            // The write counter keeps growing and only the slot index wraps. The entry is filled
            // before the counter moves on, because a reader takes everything below the counter as
            // ready.
            const auto w = p.levelRingWrite.load();
            p.levelRing[w % VocalProcessor::levelRingSize] = { peak, reduction + 0.001f * (float)i };
            p.levelRingWrite.store (w + 1);
        }
    }

    CompPage* comp = nullptr;
};

} // namespace

TEST_F (CompPageTest, showingThePageSeedsTheCompressorFromTheSimpleControls)
{
    openComp();
    EXPECT_TRUE (state().enabled);
    // The expected words are derived again from the same controls, so the test holds whatever
    // values those controls start with, and it compares both words of the state.
    EXPECT_EQ (comp->getWords(), (std::vector<std::uint64_t> { encodeCompWords (deriveSimpleCompressor (controls()))[0],
                                                               encodeCompWords (deriveSimpleCompressor (controls()))[1] }));
    EXPECT_TRUE (comp->getPresetButton (0).isVisible());
    EXPECT_TRUE (comp->simpleCell (0).isVisible());
    EXPECT_FALSE (comp->advancedCell (0).isVisible());
    // The two layouts replace each other: presets and simple cells give way to the advanced cells,
    // and only the shared buttons stay in both.
    editor->setAdvanced (true);
    EXPECT_TRUE (comp->advancedCell (9).isVisible());
    EXPECT_FALSE (comp->getPresetButton (0).isVisible());
    EXPECT_TRUE (comp->getAutoLoudnessButton().isVisible()) << "in both modes";
}

TEST_F (CompPageTest, automaticMakeupOfTheDefaultsAndOfEveryPreset)
{
    openComp();
    comp->resetToDefaults();
    EXPECT_NEAR (state().makeupDb, 8.1, 1e-9) << "page defaults with Auto loudness on";
    EXPECT_TRUE (state().autoLoudness);

    // These literals pin the results themselves, while the check against compressorAutoMakeupDb
    // below pins the page to the processor's rule. A change to the rule would pass the second
    // check and fail here.
    const struct
    {
        const char* name;
        double makeup;
    } presets[] = { { "Gentle", 4.4 }, { "Even vocal", 8.7 }, { "Broadcast", 13.0 }, { "Punchy", 7.5 }, { "Karaoke", 10.8 }, { "Thick parallel", 4.2 } };
    for (int i = 0; i < CompPage::numPresets; ++i)
    {
        SCOPED_TRACE (presets[i].name);
        auto& button = comp->getPresetButton (i);
        EXPECT_EQ (button.getButtonText(), presets[i].name);
        click (button);
        const auto s = state();
        EXPECT_NEAR (s.makeupDb, presets[i].makeup, 1e-9);
        // The page stores makeup in steps of 0.1 dB, so the rule's raw result is rounded the same
        // way before comparing; 8.14 would become 8.1.
        EXPECT_NEAR (s.makeupDb, std::round (compressorAutoMakeupDb (s) * 10.0) / 10.0, 1e-9) << "the processor's own rule";
        EXPECT_TRUE (s.autoLoudness);
        // A preset also sets the fields that have no simple control. Without that, a range or
        // detector choice made earlier in the advanced layout would leak into the preset's sound.
        EXPECT_EQ (s.rangeDb, 24.0);
        EXPECT_TRUE (s.autoRelease);
        EXPECT_FALSE (s.detectorRms);
        EXPECT_TRUE (s.enabled);
        editor->refreshHeader();
        // Runs over all the buttons so that a light left on from the preset before is caught too.
        for (int j = 0; j < CompPage::numPresets; ++j)
            EXPECT_EQ (style::has (comp->getPresetButton (j), style::primary), i == j) << j;
        EXPECT_EQ (editor->getHistory (*comp).lastLabel, "preset" + juce::String (i));
    }
}

TEST_F (CompPageTest, aLitPresetSurvivesMakeupChangesButNotDetectorOrRange)
{
    openComp();
    comp->applyPreset (2);
    editor->refreshHeader();
    auto& broadcast = comp->getPresetButton (2);
    ASSERT_TRUE (broadcast.getToggleState());

    // Makeup can only be set by hand once Auto loudness is off, so this click has to come before
    // the Loudness knob is moved. Neither change puts out the preset's light.
    click (comp->getAutoLoudnessButton());
    editor->refreshHeader();
    EXPECT_FALSE (state().autoLoudness);
    EXPECT_TRUE (comp->simpleCell (4).knob.isEnabled()) << "Loudness is free once Auto loudness is off";
    comp->simpleCell (4).knob.setValue (2.0, juce::sendNotificationSync);
    editor->refreshHeader();
    EXPECT_EQ (state().makeupDb, 2.0);
    EXPECT_TRUE (broadcast.getToggleState());

    click (comp->getDetectorButton());
    editor->refreshHeader();
    EXPECT_TRUE (state().detectorRms);
    EXPECT_EQ (comp->getDetectorButton().getButtonText(), "Detector: RMS");
    EXPECT_FALSE (broadcast.getToggleState());
    // A second click returns the detector to the preset's value and the light comes back, so it
    // follows the state and not the last button pressed.
    click (comp->getDetectorButton());
    editor->refreshHeader();
    EXPECT_TRUE (broadcast.getToggleState());

    editor->setAdvanced (true);
    // Presets use a range of 24 dB, so 30 is enough to stop the match.
    comp->advancedCell (9).knob.setValue (30.0, juce::sendNotificationSync);
    editor->refreshHeader();
    EXPECT_EQ (state().rangeDb, 30.0);
    EXPECT_FALSE (broadcast.getToggleState());
}

TEST_F (CompPageTest, amountKnobAndThresholdMapBothWays)
{
    openComp();
    // Threshold is -0.6 dB per percent of amount: 40 % gives -24 dB and 100 % gives -60 dB. The
    // reverse direction below divides again, so -30 dB reads as 50 %.
    const struct
    {
        double amount, threshold;
    } cases[] = { { 40, -24.0 }, { 100, -60.0 }, { 0, 0.0 }, { 50, -30.0 } };
    for (const auto& c : cases)
    {
        comp->simpleCell (0).knob.setValue (c.amount, juce::sendNotificationSync);
        EXPECT_DOUBLE_EQ (state().thresholdDb, c.threshold) << c.amount;
    }

    editor->setAdvanced (true);
    comp->advancedCell (0).knob.setValue (-30.0, juce::sendNotificationSync);
    editor->refreshHeader();
    // The simple cell is hidden while the advanced layout shows, yet the refresh must still update
    // it, or it would hold an old value when the user switches back.
    EXPECT_DOUBLE_EQ (comp->simpleCell (0).knob.getValue(), 50.0);
    EXPECT_EQ (comp->simpleCell (0).valueLabel.getText(), "50 %");
}

TEST_F (CompPageTest, autoLoudnessLocksTheMakeupKnobsAndFollowsEveryEdit)
{
    openComp();
    comp->resetToDefaults();
    editor->refreshHeader();
    EXPECT_FALSE (comp->simpleCell (4).knob.isEnabled());
    EXPECT_FALSE (comp->advancedCell (8).knob.isEnabled());
    EXPECT_EQ (comp->simpleCell (4).valueLabel.getText(), "8.1 dB");

    editor->setAdvanced (true);
    comp->advancedCell (0).knob.setValue (-40.0, juce::sendNotificationSync);
    editor->refreshHeader();
    // Only the threshold differs from a default CompState, which is what a reset followed by this
    // one edit should leave. The lower threshold compresses more, so the makeup must also rise
    // above 8.1 dB.
    auto expected = fx2::CompState {};
    expected.thresholdDb = -40.0;
    EXPECT_NEAR (state().makeupDb, std::round (compressorAutoMakeupDb (expected) * 10.0) / 10.0, 1e-9);
    EXPECT_GT (state().makeupDb, 8.1);
    EXPECT_EQ (comp->advancedCell (8).valueLabel.getText(), juce::String (state().makeupDb, 1) + " dB");
}

TEST_F (CompPageTest, knobTextsFollowTheirStepsAndTheDetectorSaysFullAtTheBottom)
{
    openComp();
    editor->setAdvanced (true);
    const struct
    {
        int knob;
        double value;
        // The number of decimals belongs to each knob: attack-like small values read 0.1 ms, while
        // knob 4 reads whole milliseconds. Knob 6 shows a word at its lowest value, 20, and hertz
        // from 21 up.
        const char* text;
    } cases[] = {
        { 6, 20, "Full" },
        { 6, 21, "21 Hz" },
        { 6, 80, "80 Hz" },
        { 1, 3, "3.0:1" },
        { 2, 8.5, "8.5 dB" },
        { 3, 0.1, "0.1 ms" },
        { 4, 120, "120 ms" },
        { 9, 24, "24 dB" },
        { 0, -24, "-24.0 dB" },
    };
    click (comp->getAutoLoudnessButton());
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        comp->advancedCell (c.knob).knob.setValue (c.value, juce::sendNotificationSync);
        editor->refreshHeader();
        EXPECT_EQ (comp->advancedCell (c.knob).valueLabel.getText(), c.text);
    }
}

TEST_F (CompPageTest, aRefusedEditChangesNoWordAndTheFocusedKnobSnapsBack)
{
    openComp();
    comp->resetToDefaults();
    editor->refreshHeader();
    auto& knob = comp->simpleCell (1).knob;
    // Keyboard focus may arrive only after the window system has answered, so the request is
    // repeated up to 20 times with 50 ms of message handling each, about a second at most.
    for (int attempt = 0; attempt < 20 && ! knob.hasKeyboardFocus (false); ++attempt)
    {
        editor->toFront (true);
        knob.grabKeyboardFocus();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    }
    ASSERT_TRUE (knob.hasKeyboardFocus (false));
    const auto words = comp->getWords();

    // Another writer switches the compressor off between two refreshes.
    controls().published.clearEnableBit (PublishedVoiceFx::compPosition);
    const auto off = comp->getWords();
    // No refresh has run since the switch-off, so the page's controls still look editable. The
    // edit must check the published state at this moment and put the knob back without help from
    // refreshHeader.
    ASSERT_TRUE (knob.keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
    EXPECT_EQ (comp->getWords(), off);
    EXPECT_DOUBLE_EQ (knob.getValue(), 30.0) << "the knob shows the published leveler again";
    EXPECT_EQ (comp->simpleCell (1).valueLabel.getText(), "30 %");

    // Writing the saved words back switches the compressor on again. The preset then has to take
    // effect, which shows the gate opens again and was not shut for good.
    comp->setWords (words);
    comp->applyPreset (0);
    EXPECT_EQ (state().thresholdDb, -20.0);
    controls().published.clearEnableBit (PublishedVoiceFx::compPosition);
    // Taken after the bit is cleared, so it already holds the switched-off state and any
    // difference later comes from the three refused edits.
    const auto before = comp->getWords();
    comp->applyPreset (2);
    click (comp->getDetectorButton());
    comp->resetToDefaults();
    EXPECT_EQ (comp->getWords(), before) << "presets, switches and reset pass the same gate";
    editor->refreshHeader();
    EXPECT_FALSE (comp->simpleCell (0).isVisible()) << "a switched-off compressor shows only the plot";
    EXPECT_EQ (comp->getPlot().getBounds(), comp->getLocalBounds());
}

TEST_F (CompPageTest, outsideBuiltInModeEveryControlIsDisabledAndEditsAreIgnored)
{
    openComp (false);
    EXPECT_FALSE (state().enabled) << "no seed outside Built-in mode";
    // Publishes an enabled state directly, since the page did not seed one. With the compressor
    // on, the disabled controls below can only be due to the mode.
    controls().published.publishComp ([]
                                      {
                                          fx2::CompState s;
                                          s.enabled = true;
                                          return s;
                                      }());
    editor->refreshHeader();
    EXPECT_FALSE (comp->simpleCell (0).knob.isEnabled());
    EXPECT_FALSE (comp->getPresetButton (0).isEnabled());
    EXPECT_FALSE (comp->getAutoLoudnessButton().isEnabled());
    const auto before = comp->getWords();
    comp->applyPreset (1);
    comp->simpleCell (0).knob.setValue (90.0, juce::sendNotificationSync);
    EXPECT_EQ (comp->getWords(), before);
    // The knob returns to 40, which is the published threshold of -24 dB divided by -0.6, instead
    // of staying at the refused 90.
    EXPECT_DOUBLE_EQ (comp->simpleCell (0).knob.getValue(), 40.0);
}

TEST_F (CompPageTest, theTransferCurveRunsThroughTheProcessorsStaticCurve)
{
    openComp();
    comp->setBounds (0, 0, 620, 400);
    auto& plot = comp->getPlot();
    fx2::CompState defaults;
    defaults.enabled = true;
    plot.show (defaults, true);
    plot.rebuildCurve();
    const auto points = test::pathPoints (plot.getCurvePath());
    // One point for each whole dB of input from -60 to 0, so an input's index is its value plus
    // 60; -24 dB is point 36.
    ASSERT_EQ (points.size(), 61u);
    const struct
    {
        int in;
        // At -60 dB the curve leaves the signal alone. At the default threshold of -24 it already
        // sits 2.39 dB below the input, and at 0 it is 19.75 dB below.
        double out;
    } cases[] = { { -60, -60.0 }, { -24, -26.39 }, { 0, -19.75 } };
    for (const auto& c : cases)
    {
        const auto expected = plot.curvePoint (c.in, c.out);
        EXPECT_NEAR (points[(size_t)(c.in + 60)].x, expected.x, 0.01f) << c.in;
        EXPECT_NEAR (points[(size_t)(c.in + 60)].y, expected.y, 0.05f) << c.in;
    }
    const auto area = plot.getCurveArea();
    // The axes keep 8 pixels clear of the area's edges. Input and output both start at -60 dB in
    // the lower left corner, but the output axis runs on to +6.
    EXPECT_EQ (plot.curvePoint (-60, -60), juce::Point<float> (area.getX() + 8.0f, area.getBottom() - 8.0f));
    EXPECT_EQ (plot.curvePoint (0, 6).y, area.getY() + 8.0f) << "6 dB of headroom above 0 dB";

    plot.setSize (60, 300);
    EXPECT_LT (plot.getCurveArea().getWidth(), 20);
    EXPECT_TRUE (plot.getCurvePath().isEmpty()) << "too narrow for a curve";
}

TEST_F (CompPageTest, aLevelRingFarAheadGivesOnlyTheNewest768EntriesAndTheMeterFallsAtItsRate)
{
    openComp();
    auto& plot = comp->getPlot();
    pushLevels (1000, 0.5f, 0.0f);
    // More entries are waiting than the history holds. The pull must skip the oldest 232 and still
    // move the read counter all the way to the write counter, or the next pull would bring old
    // levels.
    ASSERT_TRUE (plot.pullFromRing (processor()));
    EXPECT_EQ (processor().levelRingRead.load(), processor().levelRingWrite.load());
    // The oldest slot (at the write position) holds entry 232: 1000 - 768.
    EXPECT_NEAR (plot.historyReductionDb (plot.getWritePosition()), 0.232f, 1e-4f);
    // 767 steps ahead in a ring of 768 is the slot just behind the write position, so this is the
    // newest entry, number 999.
    EXPECT_NEAR (plot.historyReductionDb ((plot.getWritePosition() + 767) % 768), 0.999f, 1e-4f);
    // A peak of 0.5 is 20 * log10 (0.5), about -6.02 dB.
    EXPECT_NEAR (plot.historyLevelDb (0), -6.02f, 0.01f);

    pushLevels (1, 0.0f, 12.0f);
    plot.pullFromRing (processor());
    // The meter jumps to a larger reduction at once and only falls gradually.
    EXPECT_NEAR (plot.getShownReduction(), 12.0f, 1e-4f);
    EXPECT_EQ (plot.historyLevelDb ((plot.getWritePosition() + 767) % 768), -90.0f) << "a silent entry sits at the floor";
    EXPECT_EQ (plot.getMeterText(), "-12.0");

    // Audio stopped: nothing arrives, the meter falls 0.8 dB a tick and the history stays.
    const auto position = plot.getWritePosition();
    int ticks = 0;
    // 12 dB falling by 0.8 dB a tick reaches zero on the 15th tick. That tick still returns true
    // because the meter moved; the next one returns false. The limit of 100 keeps a meter that
    // never settles from hanging the test.
    while (plot.pullFromRing (processor()) && ticks < 100)
        ++ticks;
    EXPECT_EQ (ticks, 15);
    EXPECT_EQ (plot.getShownReduction(), 0.0f);
    EXPECT_EQ (plot.getMeterText(), "0.0");
    EXPECT_FALSE (plot.pullFromRing (processor()));
    EXPECT_EQ (plot.getWritePosition(), position);
}

TEST_F (CompPageTest, statusAndLoudnessComeFromTheCompressorAccumulators)
{
    openComp();
    EXPECT_EQ (processor().levelTapEnabled.load(), 1) << "the shown page measures";
    // With no input power there is no ratio to take, so the page reports 0 dB and asks for a
    // voice, even though the output sum is nonzero.
    processor().preCompressorPower.store (0.0f);
    processor().postCompressorPower.store (0.5f);
    EXPECT_EQ (comp->getLoudnessChangeDb(), 0.0);
    EXPECT_EQ (comp->getStatusText(), "Sing to measure");
    processor().preCompressorPower.store (1e-3f);
    // These are powers, so the ratio converts with 10 * log10: 1.3182567 gives 1.2 dB.
    processor().postCompressorPower.store (1e-3f * 1.3182567f);
    EXPECT_EQ (comp->getStatusText(), "Loudness +1.2 dB");
    {
        // The language switch lasts only for this block, so the checks after it run in the earlier
        // language again.
        test::ScopedUiLanguage vietnamese (true);
        EXPECT_EQ (comp->getStatusText(), juce::String::fromUTF8 ("Độ to nén +1.2 dB"));
        EXPECT_EQ (comp->getSummary(), juce::String::fromUTF8 ("Giữ mọi câu ở mức đều nhau"));
    }
    editor->setShown (false);
    EXPECT_EQ (processor().levelTapEnabled.load(), 0);
    // Showing the page again turns the tap on and clears the old sums, so loudness from before it
    // was hidden doesn't mix into the new measurement.
    editor->setShown (true);
    EXPECT_EQ (processor().levelTapEnabled.load(), 1);
    EXPECT_EQ (processor().preCompressorPower.load(), 0.0f) << "a new measurement starts";
}
} // namespace rvl
