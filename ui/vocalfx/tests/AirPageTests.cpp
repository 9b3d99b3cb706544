/*
 * Drives the air page and its plot from three directions: the drawn boost curve against a real
 * AirStage render, mouse and knob edits against the published air word, and a live engine run read
 * back through the page's tick. Page tests start with openAir, which opens the editor, borrows the
 * page from it and gives it a fixed size. Edits then travel from a knob, button or plot press
 * through the page into one 64-bit word, which the tests read raw or decoded. refreshHeader brings
 * the controls in line with that word, and tick carries the meter readouts to the plot.
 */
#include "dsp/AirStage.h"
#include "selfcheck/PresetUiDevice.h"
#include "ui/vocalfx/AirPage.h"
#include "ui/vocalfx/tests/FxEditorTestSupport.h"
#include "ui/vocalfx/tests/PlotTestSupport.h"

#include <gtest/gtest.h>

namespace rvl
{
namespace
{
// Holds a borrowed pointer to the page, which stays null until openAir has run, so each test calls
// openAir before anything else. Edits are judged by the published word rather than by page
// internals.
class AirPageTest : public test::EditorTest
{
protected:
    void openAir (bool builtIn = true)
    {
        open (builtIn);
        // The cast gives null when page 8 is missing or of another type, and the assertion below
        // then reports it before the page is shown.
        air = dynamic_cast<AirPage*> (editor->findPage (8));
        ASSERT_NE (air, nullptr);
        editor->showPage (air);
        // Plot presses are built from xOfFrequency, so the page needs a known size before a test
        // turns a frequency into a pixel.
        air->setSize (700, 420);
    }

    // The raw word tells a never-used stage, which is 0, from one that was used and then switched
    // off. Both decode to enabled false, so the decoded state alone can't separate them.
    std::uint64_t airWord() { return controls().published.words[PublishedVoiceFx::airPosition].load(); }
    fx2::AirState airState() { return decodeAirWord (airWord()); }

    // Press and release at one point, with no drag between them: the plot reports a frequency on
    // the press itself, so this is already a complete edit.
    void clickPlot (float x, float y)
    {
        auto& plot = air->getPlot();
        plot.mouseDown (test::mouseAt (plot, { x, y }));
        plot.mouseUp (test::mouseAt (plot, { x, y }));
    }

    AirPage* air = nullptr;
};

/** The stage's steady gain in dB on a sine, once the voice has opened the boosts. */
double measuredAirGainDb (const fx2::AirState& state, double hz, double rate)
{
    AirStage stage;
    stage.prepare (rate, state);
    // At 48 kHz this renders 24000 samples and measures from sample 14400 on, leaving 0.3 s for
    // the stage to open its boosts and the last 0.2 s for the reading.
    const int total = (int)(0.5 * rate), settled = (int)(0.3 * rate);
    std::vector<float> x ((size_t)total);
    for (int k = 0; k < total; ++k)
        x[(size_t)k] = 0.25f * (float)std::sin (2.0 * juce::MathConstants<double>::pi * hz * k / rate);
    // process works in place, so the input is copied first to have something to compare with.
    const auto in = x;
    // Blocks of 256 don't divide 24000 evenly: after 93 full blocks the last call gets the
    // remaining 192 samples.
    for (int pos = 0; pos < total; pos += 256)
        stage.process (x.data() + pos, std::min (256, total - pos));
    // Both levels come from the same span of samples, so the sine's amplitude and any partial
    // cycle at the ends cancel and only the gain remains.
    return test::rmsDb (x.data() + settled, total - settled) - test::rmsDb (in.data() + settled, total - settled);
}
} // namespace

TEST (AirPlotResponse, theTargetCurveIsWhatTheAirStageDoesToASineAtEveryPoint)
{
    // Sparkle and the S guard off, so the stage applies exactly the boosts the page asks for.
    fx2::AirState s;
    s.midAirPercent = 60;
    s.highAirPercent = 80;
    s.sparklePercent = 0;
    s.sGuardPercent = 0;
    s.midFrequencyHz = 4200;
    s.highFrequencyHz = 9000;
    s.enabled = true;

    const double rate = 48000.0;
    AirPlot plot;
    plot.setSize (600, 300);
    plot.show (s, true, rate);
    // The curve takes peak boosts in dB, so the percentages are scaled first: 0.12 * 60 = 7.2 dB
    // for the mid bell and 0.18 * 80 = 14.4 dB for the high one.
    const auto points = test::pathPoints (plot.buildBoostCurve (0.12 * s.midAirPercent, 0.18 * s.highAirPercent));
    ASSERT_EQ (points.size(), (size_t)AirPlot::numCurvePoints);

    const auto graph = plot.getGraphArea().toFloat();
    double largest = 0.0;
    for (size_t i = 0; i < points.size(); i += 2)
    {
        const double hz = plot.frequencyAtX (points[i].x);
        // Turns a pixel back into dB: 0 dB lies 86 % of the way down the graph and its full height
        // spans 30 dB. A point 38 % down reads (0.86 - 0.38) * 30 = 14.4 dB.
        const double plottedDb = (0.86 - (points[i].y - graph.getY()) / graph.getHeight()) * 30.0;
        const double measuredDb = measuredAirGainDb (s, hz, rate);
        largest = std::max (largest, plottedDb);
        EXPECT_NEAR (plottedDb, measuredDb, 0.5) << "point " << i << " at " << hz << " Hz";
    }
    // Without this, a flat curve and a stage that does nothing would agree at 0 dB and pass the
    // loop above.
    EXPECT_GT (largest, 12.0) << "the curve shows a real boost";
}

// Works on a bare plot without a page or editor, so only the callbacks show which handle moved and
// to what frequency.
TEST (AirPlotResponse, handlesClampToTheirRangesAndATieMovesTheMidHandle)
{
    AirPlot plot;
    plot.setSize (600, 300);
    fx2::AirState s; // handles at 5000 and 10000 Hz
    plot.show (s, true, 48000.0);
    std::vector<std::pair<bool, double>> drags;
    int starts = 0;
    plot.onDragStart = [&]
    {
        ++starts;
    };
    plot.onFrequencyDrag = [&] (bool high, double hz)
    {
        drags.emplace_back (high, hz);
    };

    const float midX = plot.xOfFrequency (5000.0), highX = plot.xOfFrequency (10000.0);
    const float y = 100.0f;
    // pressHz is the value the press must report and dragHz the one the drag must report; high
    // names the handle expected to move.
    struct Case
    {
        const char* name;
        float pressX, dragX;
        bool high;
        double pressHz, dragHz;
    };
    // The handle is picked at the press and kept for the whole gesture. In the second case the
    // pointer ends at 3000 Hz, nearer the mid handle, yet the high handle is still the one
    // reported, held at its lower limit of 7000 Hz. The tie case computes its expected value
    // because the midpoint in pixels isn't a round frequency: a raw 7074 Hz, say, would be
    // reported as 7070.
    const Case cases[] = {
        { "a press on the mid handle keeps its frequency", midX, midX, false, 5000.0, 5000.0 },
        { "the high handle dragged below 7 kHz stops at 7 kHz", highX, plot.xOfFrequency (3000.0), true, 10000.0, 7000.0 },
        { "the mid handle dragged far right stops at 8 kHz", midX, plot.xOfFrequency (15000.0), false, 5000.0, 8000.0 },
        { "the mid handle at the left edge stops at 2.5 kHz", midX, 0.0f, false, 5000.0, 2500.0 },
        { "exactly between the handles the mid handle moves", (midX + highX) / 2.0f, (midX + highX) / 2.0f, false,
          10.0 * std::round (plot.frequencyAtX ((midX + highX) / 2.0f) / 10.0), 10.0 * std::round (plot.frequencyAtX ((midX + highX) / 2.0f) / 10.0) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        drags.clear();
        starts = 0;
        plot.mouseDown (test::mouseAt (plot, { c.pressX, y }));
        plot.mouseDrag (test::mouseAt (plot, { c.dragX, y }, { c.pressX, y }));
        plot.mouseUp (test::mouseAt (plot, { c.dragX, y }, { c.pressX, y }));
        EXPECT_EQ (starts, 1);
        // One report from the press and one from the drag; the release adds none. The check is an
        // assertion because the next lines index both entries.
        ASSERT_EQ (drags.size(), 2u);
        EXPECT_EQ (drags[0].first, c.high);
        // Exact comparison works here because the plot rounds to tens of hertz, which removes the
        // small error of going from frequency to pixel and back.
        EXPECT_EQ (drags[0].second, c.pressHz);
        EXPECT_EQ (drags[1].second, c.dragHz);
        EXPECT_EQ (std::fmod (drags[1].second, 10.0), 0.0) << "whole tens of hertz";
    }

    drags.clear();
    plot.mouseDown (test::mouseAt (plot, { (float)plot.getMeterArea().getCentreX(), y }));
    // The drag passes over the mid handle on purpose: a gesture that began on the meters must stay
    // dead even when it reaches a handle.
    plot.mouseDrag (test::mouseAt (plot, { midX, y }));
    EXPECT_TRUE (drags.empty()) << "a press on the meters starts no drag";
    plot.setEnabled (false);
    plot.mouseDown (test::mouseAt (plot, { midX, y }));
    EXPECT_TRUE (drags.empty()) << "a disabled plot does not drag";
}

TEST_F (AirPageTest, openingLeavesAFreshStageOffAndTheFirstTouchTurnsItOnWhichUndoTakesBack)
{
    openAir();
    editor->refreshHeader();
    EXPECT_EQ (airWord(), 0u) << "showing the page changes nothing";
    EXPECT_FALSE (air->isStageEnabled());
    EXPECT_EQ (air->cell (0).getStoredValue(), 35.0) << "the decoder defaults are shown";

    auto& knob = air->cell (1).knob;
    ASSERT_TRUE (knob.keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
    EXPECT_TRUE (airState().enabled);
    EXPECT_EQ (airState().highAirPercent, 51.0);
    // The key press changed the amount from 50 to 51 and also enabled the stage. A single undo
    // must return the word to exactly 0, so both changes have to be one history step.
    editor->undo();
    EXPECT_EQ (airWord(), 0u);

    // 6000 Hz is nearer the mid handle at 5000 than the high one at 10000, so the mid frequency is
    // the one that moves.
    clickPlot (air->getPlot().xOfFrequency (6000.0), 50.0f);
    EXPECT_TRUE (airState().enabled) << "a plot drag turns a fresh stage on";
    EXPECT_EQ (airState().midFrequencyHz, 6000.0);
    editor->undo();
    EXPECT_EQ (airWord(), 0u);
}

TEST_F (AirPageTest, aStageSwitchedOffStaysOffUnderKnobsAndAPresetTurnsItOnKeepingTheFrequencies)
{
    openAir();
    // The preset gives the stage a used word before it is switched off. With the word still 0, the
    // knob edit below would count as a first touch and turn the stage on.
    air->applyPreset (0);
    editor->toggleStage();
    ASSERT_FALSE (airState().enabled);
    ASSERT_TRUE (air->cell (5).knob.keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
    // One key step on this knob is 10 Hz, from 10000 to 10010. The odd value then shows whether
    // the preset below leaves the frequency alone.
    EXPECT_EQ (airState().highFrequencyHz, 10010.0);
    EXPECT_FALSE (airState().enabled);

    air->getPresetButton (3).triggerClick();
    // triggerClick only posts the click, so the message loop has to run before the edit can be
    // read.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    const auto s = airState();
    EXPECT_EQ (s, (fx2::AirState { 25, 85, 40, 85, 5000, 10010, 0, true }));
    editor->refreshHeader();
    // Preset 3 lights although the high frequency is off its default, so the light doesn't wait
    // for the frequencies to match.
    EXPECT_TRUE (style::has (air->getPresetButton (3), style::primary));
    EXPECT_FALSE (style::has (air->getPresetButton (0), style::primary));
}

TEST_F (AirPageTest, resetRestoresTheGainNoKnobShowsAndKeepsTheSwitch)
{
    openAir();
    fx2::AirState custom { 80, 10, 5, 20, 3000, 12000, 4.5, false };
    // Written straight to the published word, past the page, so the reset has to work from what is
    // published now and not from a value the page kept.
    controls().published.words[PublishedVoiceFx::airPosition].store (encodeAirWord (custom));
    air->resetToDefaults();
    // The seventh field falls from 4.5 to 0 even though no knob shows it; left behind, it would go
    // on shaping the sound after a reset. The final false is the kept switch.
    EXPECT_EQ (airState(), (fx2::AirState { 35, 50, 25, 75, 5000, 10000, 0, false })) << "a used stage keeps its switch";

    controls().published.words[PublishedVoiceFx::airPosition].store (0);
    air->resetToDefaults();
    EXPECT_TRUE (airState().enabled) << "a never-used stage is turned on";
}

TEST_F (AirPageTest, offOrBypassedTheCurvesDimAndTheMetersReadZero)
{
    openAir();
    air->applyPreset (4);
    editor->refreshHeader();
    EXPECT_TRUE (air->getPlot().isLive());

    // The readouts are set by hand with no engine started by the test, and they still hold 5 and 9
    // when tick runs. The zeros below must therefore come from the stage being off.
    processor().airReadouts[0].store (5.0f);
    processor().airReadouts[1].store (9.0f);
    editor->toggleStage();
    editor->refreshHeader();
    air->tick();
    EXPECT_FALSE (air->getPlot().isLive());
    EXPECT_EQ (AirPlot::meterText (air->getPlot().getLiveMidDb()), "0.0");
    EXPECT_EQ (AirPlot::meterText (air->getPlot().getLiveHighDb()), "0.0");
    EXPECT_EQ (AirPlot::meterText (4.96f), "+5.0");
}

TEST_F (AirPageTest, outsideBuiltInModeEveryControlIsDisabledAndNothingChanges)
{
    openAir (false);
    editor->refreshHeader();
    EXPECT_FALSE (air->getPlot().isEnabled());
    EXPECT_FALSE (air->getPresetButton (0).isEnabled());
    EXPECT_FALSE (air->cell (0).knob.isEnabled());

    const auto before = airWord();
    air->applyPreset (1);
    clickPlot (air->getPlot().xOfFrequency (6000.0), 50.0f);
    // A disabled slider still accepts setValue from code and notifies its listener, so the page
    // itself has to refuse the edit. The synchronous notification makes a wrong write visible
    // before the word is compared.
    air->cell (0).knob.setValue (90.0, juce::sendNotificationSync);
    air->resetToDefaults();
    EXPECT_EQ (airWord(), before);
}

/** The real engine on the fixture device: the page's tick reads the stage's live boosts and
    the tap's spectrum. */
TEST_F (AirPageTest, theTickShowsTheStagesBoostsAndTheSpectrumOfTheVoice)
{
    openAir();
    air->applyPreset (4);
    ASSERT_TRUE (attachPresetUiDevice (*engine));
    ASSERT_TRUE (engine->goLive());
    editor->refreshHeader();
    // Tap mode 3 goes with this page being shown while live; the spectrum checked at the end
    // depends on the tap.
    EXPECT_EQ (processor().tapMode.load(), 3);

    std::vector<float> voice (256), left (256), right (256);
    const float* inputs[1] = { voice.data() };
    float* outputs[2] = { left.data(), right.data() };
    // 120 blocks of 256 samples are 0.64 s at 48 kHz. The page ticks every sixth block, which is
    // every 32 ms, for 20 ticks in all, and the last tick follows the last block.
    for (int block = 0; block < 120; ++block)
    {
        for (int k = 0; k < 256; ++k)
            voice[(size_t)k] = 0.2f * (float)std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * (block * 256 + k) / 48000.0);
        // The test calls the device callback itself, so rendering and page ticks take turns in a
        // fixed order.
        engine->audioDeviceIOCallbackWithContext (inputs, 1, outputs, 2, 256, {});
        if (block % 6 == 5)
            air->tick();
    }
    EXPECT_GT (air->getPlot().getLiveMidDb(), 1.0f) << "the presence bell opened with the voice";
    // No block is rendered after the final tick, so the meter and the readout describe the same
    // moment and may differ only slightly.
    EXPECT_NEAR (air->getPlot().getLiveMidDb(), processor().airReadouts[0].load(), 0.1f);
    const auto& levels = air->getPlot().spectrum.levelsDb;
    EXPECT_GT (*std::max_element (levels.begin(), levels.end()), -60.0f) << "the tone shows in the spectrum";
    engine->stopAudio();
}
} // namespace rvl
