/*
 * Drives the Tone / EQ page through its buttons, knobs, chooser and plot, and checks the EQ words
 * it publishes. Most tests put the page in a known state with setEq, act on it and compare the
 * decoded state; refresh is needed before widgets are read after such a direct change. Two things
 * live outside the seven EQ words: the switch of the low cut, a bit of the stage mask, and the
 * band being listened to, held by the processor. The fixture also records the label sent ahead of
 * an edit, which shows that a gesture announced itself once and that direct calls such as
 * applyAdvancedKnob send none.
 */
#include "dsp/EqResponse.h"
#include "dsp/VoiceFxMapping.h"
#include "ui/look/StyleProperties.h"
#include "ui/vocalfx/tests/EqPageTestSupport.h"

#include <gtest/gtest.h>

namespace rvl
{
using test::band;
using test::EqPageTest;

TEST_F (EqPageTest, openingThePageTurnsTheCustomEqOnWithTheToneTheSimpleControlsGave)
{
    controls().setSimpleKnob (0, 80); // a brighter simple tone
    ASSERT_TRUE (engine->activateVocalWhileStopped (test::builtInMode, nullptr).wasOk());
    // The expected tone is derived before the page opens, because opening publishes a custom EQ of
    // its own. It goes through encode and decode below since the words hold values in limited
    // steps, and the raw doubles need not match what comes back.
    auto expected = deriveCustomEq (controls());
    expected.enabled = true;
    openEq();
    EXPECT_EQ (eqState(), decodeEqWords (encodeEqWords (expected)));
    EXPECT_TRUE (eq->isEffectEnabled());
    EXPECT_FALSE (fx2::sameEqBands (eqState().bands, fx2::makeDefaultEqBands())) << "the tone carried over";
}

TEST_F (EqPageTest, aPresetSwitchesAutoGainOnRebuildsTheBandsAndShowsAsChosenUntilABandMoves)
{
    openEq();
    ASSERT_FALSE (eqState().autoGain);
    // Counts publications: bands, auto gain and output level have to arrive in a single one, so
    // that no reader meets the new bands with the old output.
    const auto version = controls().published.version.load();
    eq->getPresetButton (1).triggerClick(); // "Warm"
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (controls().published.version.load(), version + 1) << "one publication";
    EXPECT_EQ (labels, juce::StringArray ("preset1"));

    const auto s = eqState();
    auto bands = fx2::makeDefaultEqBands();
    bands[0].frequencyHz = 80.0;
    const double gains[5] = { 2.5, -1.0, 0.0, -1.5, 1.0 };
    for (size_t b = 0; b < 5; ++b)
        bands[b + 1].gainDb = gains[b];
    EXPECT_TRUE (fx2::sameEqBands (s.bands, bands));
    EXPECT_TRUE (s.autoGain);
    EXPECT_TRUE (s.enabled);
    // Auto gain sets the output to the opposite of the loudness change, rounded to a tenth: a
    // change of +1.27 dB would give -1.3 dB.
    EXPECT_NEAR (s.outputDb, -std::round (10.0 * s.loudnessChangeDb (48000.0)) / 10.0, 1e-9);

    refresh();
    for (int i = 0; i < EqPage::numPresets; ++i)
        EXPECT_EQ (chosen (eq->getPresetButton (i)), i == 1) << "preset " << i;

    ASSERT_TRUE (eq->simpleCell (1).knob.keyPressed (juce::KeyPress (juce::KeyPress::upKey))); // Body +0.1 dB
    EXPECT_NEAR (eqState().bands[1].gainDb, 2.6, 1e-9);
    refresh();
    EXPECT_FALSE (chosen (eq->getPresetButton (1))) << "nudged off the preset";
    EXPECT_EQ (eq->getPresetButton (1).getTitle(), "EQ sound preset Warm");
}

TEST_F (EqPageTest, autoGainHoldsTheOutputWithinTwelveDbAndSwitchingItOffKeepsTheOutput)
{
    openEq (true, true);
    // A high shelf at 20 Hz lifts nearly the whole audible band and a low shelf at 20 kHz lowers
    // it. Three in a row come to about 54 dB either way, far past the limit, so the expected
    // output is exactly 12 dB in the opposite direction.
    const auto lift = band (fx2::EqBandType::highShelf, 20.0, 18.0);
    const auto drop = band (fx2::EqBandType::lowShelf, 20000.0, -18.0);
    const struct
    {
        const char* name;
        fx2::EqBand tone;
        double output;
    } cases[] = {
        { "loudness far above +12 dB", lift, -12.0 },
        { "loudness far below -12 dB", drop, 12.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        fx2::EqState s;
        s.bands = fx2::makeDefaultEqBands();
        s.bands[1] = s.bands[2] = s.bands[3] = c.tone;
        s.enabled = true;
        setEq (s);
        eq->toggleAutoGain();
        EXPECT_TRUE (eqState().autoGain);
        EXPECT_EQ (eqState().outputDb, c.output);
        eq->toggleAutoGain();
        EXPECT_FALSE (eqState().autoGain);
        EXPECT_EQ (eqState().outputDb, c.output) << "off keeps the output";
    }

    // While it is on, every edit re-levels, and the Output knob is disabled.
    eq->toggleAutoGain();
    // The three bands still hold the -18 dB shelves of the last case. Flattening them one by one
    // leaves the output at its limit until the last is flat, and then it must be 0. The knob call
    // sends no label, so the five "auto" below are the five toggles.
    for (int b = 1; b <= 3; ++b)
    {
        eq->selectBand (b);
        eq->applyAdvancedKnob (1, 0.0);
    }
    EXPECT_EQ (eqState().outputDb, 0.0) << "flat again";
    refresh();
    EXPECT_FALSE (eq->advancedCell (3).knob.isEnabled());
    EXPECT_EQ (labels, juce::StringArray ({ "auto", "auto", "auto", "auto", "auto" }));
}

TEST_F (EqPageTest, simpleKnobsTurnTheirBandOnMoveOnlyShelvesAndBellsAndRumbleCutSwitchesTheLowCutOn)
{
    openEq();
    auto s = eqState();
    s.bands = fx2::makeDefaultEqBands();
    s.bands[1].enabled = false; // Body's band off
    s.bands[3].type = fx2::EqBandType::notch; // Presence's band is a notch
    s.bands[2].frequencyHz = 800.0; // Mud's band above 700 Hz
    setEq (s);
    setLowCutStage (false);
    refresh();

    // Knob i works on band i + 1. A band that is off reads "Off" but keeps its knob enabled,
    // because moving the knob is what turns it on. The notch has no gain to set, so its knob is
    // disabled. The third caption depends on the band's frequency: at 800 Hz it reads "Middle".
    const struct
    {
        int knob;
        const char* caption;
        const char* shown;
        bool enabled;
    } before[] = {
        { 0, "Rumble cut", "Off", true },
        { 1, "Body", "Off", true },
        { 2, "Middle", "0.0 dB", true },
        { 3, "Presence", "Advanced", false },
        { 4, "Air", "0.0 dB", true },
    };
    for (const auto& c : before)
    {
        SCOPED_TRACE (c.caption);
        auto& cell = eq->simpleCell (c.knob);
        EXPECT_EQ (cell.getCaption(), c.caption);
        EXPECT_EQ (cell.valueLabel.getText(), c.shown);
        EXPECT_EQ (cell.knob.isEnabled(), c.enabled);
    }

    moveKnob (eq->simpleCell (1), 3.4);
    EXPECT_TRUE (eqState().bands[1].enabled) << "moving Body turns band 2 on";
    EXPECT_NEAR (eqState().bands[1].gainDb, 3.4, 1e-9);

    const auto words = controls().published.getEqWords();
    // Called directly because the disabled knob would not pass the value on; the page has to
    // refuse it too.
    eq->applySimpleKnob (3, 4.0);
    EXPECT_EQ (controls().published.getEqWords(), words) << "a notch has no gain to move";

    moveKnob (eq->simpleCell (0), 150.0);
    EXPECT_TRUE (lowCutStageOn()) << "Rumble cut switches the low cut on";
    EXPECT_EQ (eqState().bands[0].frequencyHz, 150.0);
    refresh();
    EXPECT_EQ (eq->simpleCell (0).valueLabel.getText(), "150 Hz");
    EXPECT_EQ (eq->simpleCell (1).valueLabel.getText(), "+3.4 dB");

    // Band 1's value beyond the knob's range still shows as it is.
    s = eqState();
    s.bands[0].frequencyHz = 380.0;
    setEq (s);
    refresh();
    EXPECT_EQ (eq->simpleCell (0).valueLabel.getText(), "380 Hz");
    EXPECT_EQ (labels, juce::StringArray ({ "simple1", "simple0" }));
}

TEST_F (EqPageTest, bandOnOfBandOneTogglesTheLowCutStageAndOfTheOthersTheBand)
{
    openEq (true, true);
    eq->selectBand (0);
    // Band 1 is switched by bit 0 of the stage mask and not by its own enabled flag, so the words
    // must stay the same while the button still reads "Band off". For band 5 further down the flag
    // in the words is what changes.
    const auto words = controls().published.getEqWords();
    ASSERT_TRUE (lowCutStageOn());
    eq->bandOnButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_FALSE (lowCutStageOn());
    EXPECT_EQ (controls().published.getEqWords(), words) << "band 1 itself stays on";
    refresh();
    EXPECT_EQ (eq->bandOnButton.getButtonText(), "Band off");
    EXPECT_FALSE (eq->bandOnButton.getToggleState());
    eq->toggleBandOn();
    EXPECT_TRUE (lowCutStageOn());

    eq->selectBand (4);
    eq->toggleBandOn();
    EXPECT_FALSE (eqState().bands[4].enabled);
    refresh();
    EXPECT_EQ (eq->bandOnButton.getButtonText(), "Band off");
    eq->toggleBandOn();
    EXPECT_TRUE (eqState().bands[4].enabled);
    EXPECT_EQ (labels, juce::StringArray ({ "bandOn", "bandOn", "bandOn", "bandOn" }));
}

TEST_F (EqPageTest, anActiveListenFollowsTheSelectedBandAndEndsInSimpleViewOrOnLeaving)
{
    openEq (true, true);
    // Holds the index of the band being listened to, or -1 for none. Selecting a band moves a
    // listen that is running but does not start one, which is why selectBand is tried in both
    // situations.
    auto& listen = processor().listenMode;
    eq->getBandButton (3).triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    eq->listenButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (listen.load(), 3);
    refresh();
    EXPECT_TRUE (eq->listenButton.getToggleState());

    eq->getBandButton (1).triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (listen.load(), 1) << "the listen moved to band 2";
    EXPECT_EQ (eq->getSelectedBand(), 1);
    EXPECT_EQ (eq->getPlot().getSelectedBand(), 1);
    eq->toggleListen();
    EXPECT_EQ (listen.load(), -1) << "a second click ends it";

    eq->toggleListen();
    editor->setAdvanced (false);
    EXPECT_EQ (listen.load(), -1) << "Simple view ends it";
    eq->selectBand (2);
    EXPECT_EQ (listen.load(), -1) << "no listen: selecting starts none";
    eq->toggleListen();
    eq->leavePage();
    EXPECT_EQ (listen.load(), -1);
}

TEST_F (EqPageTest, theFreqKnobEndsAtTheAxisOfTheEngineRateAndAt400HzForTheLowCut)
{
    openEq (true, true);
    test::RateOnlyDevice device (44100.0);
    engine->audioDeviceAboutToStart (&device);
    ASSERT_EQ (engine->getSampleRate(), 44100u);
    auto& freq = eq->advancedCell (0);
    // The knob ends at 0.45 of the sample rate, 44100 * 0.45 = 19845 Hz, except for the low cut,
    // which stops at 400 Hz. Range, skew and double-click value change with the selected band, so
    // the refresh after selectBand has to come before the knob is read.
    const struct
    {
        int band;
        double max, doubleClick;
    } cases[] = { { 1, 19845.0, 160.0 }, { 0, 400.0, 85.0 }, { 5, 19845.0, 11000.0 } };
    for (const auto& c : cases)
    {
        eq->selectBand (c.band);
        refresh();
        EXPECT_EQ (freq.knob.getMaximum(), c.max) << "band " << c.band + 1;
        EXPECT_EQ (freq.knob.getMinimum(), 20.0);
        EXPECT_EQ (freq.knob.getDoubleClickReturnValue(), c.doubleClick);
    }
    EXPECT_NEAR (freq.knob.proportionOfLengthToValue (0.5), 900.0, 10.0) << "skew midpoint";
    eq->selectBand (0);
    refresh();
    EXPECT_NEAR (freq.knob.proportionOfLengthToValue (0.5), 100.0, 1.0);
    EXPECT_EQ (eq->getPlot().getDisplayState().sampleRate, 44100.0);
    // Pairs with audioDeviceAboutToStart above, before the local device is destroyed.
    engine->audioDeviceStopped();
}

TEST_F (EqPageTest, setWordsTakesExactlySevenValidWords)
{
    openEq();
    fx2::EqState other;
    other.bands = fx2::makeDefaultEqBands();
    other.bands[3].gainDb = 5.0;
    other.enabled = true;
    const auto seven = encodeEqWords (other);
    const auto before = eq->getWords();
    ASSERT_EQ (before.size(), 7u);

    std::vector<std::uint64_t> six (seven.begin(), seven.begin() + 6), eight (seven.begin(), seven.end());
    eight.push_back (0);
    eq->setWords (six);
    EXPECT_EQ (eq->getWords(), before);
    eq->setWords (eight);
    EXPECT_EQ (eq->getWords(), before);

    auto broken = std::vector<std::uint64_t> (seven.begin(), seven.end());
    // Sets all ten bits from bit 16 up. The number of words is right here, so the block can only
    // be refused for its content; the valid one afterwards shows that the refusals did not simply
    // come from setWords doing nothing.
    broken[4] |= 0x3ffull << 16; // a Q code beyond 10: not canonical
    eq->setWords (broken);
    EXPECT_EQ (eq->getWords(), before) << "an invalid block is not stored";

    eq->setWords ({ seven.begin(), seven.end() });
    EXPECT_EQ (eqState(), other);
}

TEST_F (EqPageTest, outsideBuiltInModeNoEditChangesAWordButSelectionListenAndSpectrumWork)
{
    openEq (false, true);
    // The EQ is switched on directly, so that the edits below are refused because of the mode and
    // not because the EQ is off.
    controls().published.setCustomEqEnabled (true);
    refresh();
    const auto words = controls().published.getEqWords();
    // The vocal settings are compared as well because the Rumble cut knob and the switch of band 1
    // would change the stage mask there, which the EQ words do not show.
    const auto settings = controls().vocalSettings.load();

    for (int i = 0; i < EqPage::numPresets; ++i)
        eq->applyPreset (i);
    for (int i = 0; i < 5; ++i)
        moveKnob (eq->simpleCell (i), i == 0 ? 150.0 : 3.0);
    eq->selectBand (0);
    eq->toggleBandOn();
    eq->selectBand (3);
    for (int i = 0; i < 4; ++i)
        eq->applyAdvancedKnob (i, 2.0);
    eq->toggleBandOn();
    eq->applyBandType (6);
    eq->toggleAutoGain();
    eq->resetToDefaults();
    auto moved = eqState().bands[3];
    moved.gainDb = 7.0;
    eq->changeBand (3, moved);
    auto& plot = eq->getPlot();
    EXPECT_FALSE (plot.isEnabled()) << "the plot takes no input";
    EXPECT_FALSE (plot.keyPressed (juce::KeyPress (juce::KeyPress::upKey)));

    EXPECT_EQ (controls().published.getEqWords(), words);
    EXPECT_EQ (controls().vocalSettings.load(), settings) << "the low cut was not toggled";

    eq->selectBand (2);
    EXPECT_EQ (eq->getSelectedBand(), 2);
    eq->toggleListen();
    EXPECT_EQ (processor().listenMode.load(), 2);
    eq->cycleSpectrum();
    EXPECT_EQ (eq->getSpectrumMode(), EqPage::spectrumBefore);
    eq->leavePage();
}

TEST_F (EqPageTest, everyGestureSendsItsLabelBeforeTheEdit)
{
    openEq (true, true);
    const auto plotKey = [&]
    {
        eq->getPlot().keyPressed (juce::KeyPress (juce::KeyPress::rightKey));
    };
    const struct
    {
        const char* label;
        std::function<void()> gesture;
    } cases[] = {
        { "preset3", [&]
          {
              eq->applyPreset (3);
          } },
        { "advanced2", [&]
          {
              moveKnob (eq->advancedCell (2), 1.5);
          } },
        { "plot3", plotKey },
        { "type", [&]
          {
              eq->getTypeChooser().setSelectedId (6, juce::sendNotificationSync);
          } },
        { "auto", [&]
          {
              eq->autoGainButton.triggerClick();
              juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
          } },
    };
    // The labels are cleared for each gesture, so the comparison also fails when one sends its
    // label twice. The number in a label is the index of the preset, the knob or, for the plot,
    // the selected band, which is 3 on opening. The fixture passes the label on to the page's own
    // handler, so the history gains its undo point too.
    for (const auto& c : cases)
    {
        labels.clear();
        refresh();
        c.gesture();
        EXPECT_EQ (labels, juce::StringArray (c.label));
    }
    EXPECT_EQ (eqState().bands[3].type, fx2::EqBandType::notch) << "the chooser's id is the type + 1";
    EXPECT_EQ (editor->getHistory (*eq).undo.size(), 5u) << "one undo point per gesture";
}

TEST_F (EqPageTest, theControlsNameTheBandsTheirTypesAndTheSpectrumMode)
{
    openEq (true, true);
    refresh();
    const char* texts[6] = { "1 Low cut", "2 Low shelf", "3 Bell", "4 Bell", "5 Bell", "6 High shelf" };
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (eq->getBandButton (i).getButtonText(), texts[i]);
    EXPECT_TRUE (chosen (eq->getBandButton (3))) << "band 4 starts selected";

    auto& chooser = eq->getTypeChooser();
    EXPECT_EQ (chooser.getNumItems(), 5);
    EXPECT_EQ (chooser.getItemText (0), "Low shelf");
    EXPECT_EQ (chooser.getSelectedId(), 4);
    eq->selectBand (0);
    refresh();
    // The chooser is filled for the selected band: band 1 offers just the two low cuts, the others
    // five types. Its ids are the type plus 1, so id 2 means the 24 dB low cut whatever its
    // position in the list.
    ASSERT_EQ (chooser.getNumItems(), 2);
    EXPECT_EQ (chooser.getItemText (1), "Low cut 24 dB");
    chooser.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (eqState().bands[0].type, fx2::EqBandType::lowCut24);
    EXPECT_EQ (eq->advancedCell (2).valueLabel.getText(), "-") << "band 1 has no Q";
    EXPECT_EQ (eq->advancedCell (1).valueLabel.getText(), "-") << "nor a gain";

    const struct
    {
        const char* text;
        int tap;
    } modes[] = { { "Spectrum: before", 1 }, { "Spectrum: off", 0 }, { "Spectrum: after", 1 } };
    // The page opens on "after", and three clicks lead round to it again. Before and after share
    // tap mode 1, as both need the tap running; only "off" releases it.
    for (const auto& m : modes)
    {
        eq->spectrumButton.triggerClick();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        refresh();
        EXPECT_EQ (eq->spectrumButton.getButtonText(), m.text);
        EXPECT_EQ (eq->getTapMode(), m.tap);
        EXPECT_EQ (eq->getPlot().isSpectrumShown(), m.tap == 1);
    }

    // Set directly, with band 1 selected and the spectrum on "after", so the key is 1. Cycling to
    // "before" adds 100, and selecting band 6 takes the running listen along, so both band terms
    // become 5: 5000 + 100 + 5 + 1 = 5106.
    processor().listenMode.store (0);
    EXPECT_EQ (eq->getListenKey(), 0 * 1000 + 0 * 100 + 0 + 1);
    eq->cycleSpectrum();
    eq->selectBand (5);
    EXPECT_EQ (eq->getListenKey(), 5 * 1000 + 1 * 100 + 5 + 1);
    eq->leavePage();
}

TEST_F (EqPageTest, theStatusReportsTheEqLoudnessWhichIsZeroWhileTheEqIsOff)
{
    openEq (true, true);
    fx2::EqState s;
    s.bands = fx2::makeDefaultEqBands();
    s.bands[1] = band (fx2::EqBandType::highShelf, 20.0, 3.0); // about +3 dB everywhere
    s.outputDb = -1.0;
    s.enabled = true;
    setEq (s);
    refresh();
    // The reported figure is the loudness change of the bands plus the output, here about 3 - 1 =
    // +2 dB. loudnessChangeDb leaves the output out, so it is added by hand.
    EXPECT_NEAR (eq->getLoudnessChangeDb(), s.loudnessChangeDb (48000.0) - 1.0, 1e-9);
    EXPECT_EQ (eq->getStatusText(), "EQ loudness " + fxui::formatSignedDb (eq->getLoudnessChangeDb()));
    EXPECT_TRUE (eq->getStatusText().startsWith ("EQ loudness +")) << eq->getStatusText();
    {
        test::ScopedUiLanguage vietnamese (true);
        EXPECT_TRUE (eq->getStatusText().startsWith (juce::String::fromUTF8 ("Độ to EQ +")));
        EXPECT_EQ (eq->getSummary(), juce::String::fromUTF8 ("Chỉnh màu giọng của bạn"));
    }
    EXPECT_EQ (eq->getSummary(), "Shape the colour of your voice");

    // Bands and output stay stored while the EQ is off, but status and plot must show what is
    // heard, so both go to 0 dB.
    s.enabled = false;
    setEq (s);
    refresh();
    EXPECT_EQ (eq->getLoudnessChangeDb(), 0.0);
    EXPECT_EQ (eq->getStatusText(), "EQ loudness 0.0 dB");
    EXPECT_EQ (eq->getPlot().getDisplayState().outputDb, 0.0) << "no output while the EQ is off";
}

TEST_F (EqPageTest, theLayoutShowsOnlyThePlotWhileOffAndTheViewsOwnControlsOtherwise)
{
    openEq();
    auto& plot = eq->getPlot();
    const auto area = eq->getLocalBounds();
    ASSERT_GE (area.getWidth(), 560);

    editor->setAdvanced (false);
    EXPECT_TRUE (eq->getPresetButton (0).isVisible());
    EXPECT_FALSE (eq->getBandButton (0).isVisible());
    // Five cells share the width, each 6 px narrower than its fifth: at 560 px that is 112 - 6 =
    // 106. They stand on the bottom edge, and the plot has to end above the preset buttons.
    const auto knob = eq->simpleCell (2).getBounds();
    EXPECT_EQ (knob.getHeight(), 123);
    EXPECT_EQ (knob.getBottom(), area.getBottom());
    EXPECT_EQ (knob.getWidth(), area.getWidth() / 5 - 6);
    EXPECT_LE (plot.getBottom(), eq->getPresetButton (0).getY());
    EXPECT_EQ (plot.getDescription(), "Curve of the current EQ. Switch to Advanced to edit it directly.");
    EXPECT_FALSE (plot.isAdvanced());

    editor->setAdvanced (true);
    EXPECT_FALSE (eq->getPresetButton (0).isVisible());
    EXPECT_TRUE (eq->getBandButton (5).isVisible());
    EXPECT_TRUE (eq->spectrumButton.isVisible());
    EXPECT_EQ (eq->advancedCell (0).getHeight(), 89);
    EXPECT_EQ (eq->advancedCell (3).getRight(), area.getX() + 312 - 2);
    // The four knobs take the left 312 px and the button starts at 320. It begins 62 px below the
    // top of the 89 px row and is 27 px high, so it ends on the page's bottom edge.
    EXPECT_EQ (eq->spectrumButton.getBounds(), juce::Rectangle<int> (area.getX() + 320, area.getBottom() - 89 + 62, area.getWidth() - 320, 27));
    EXPECT_TRUE (eq->getPlot().isAdvanced());
    EXPECT_TRUE (plot.getDescription().startsWith ("Arrow keys move the selected band"));

    // Only the enable bit is cleared and the view stays Advanced, so the controls that vanish do
    // so because the EQ is off.
    controls().published.clearEnableBit (PublishedVoiceFx::eqPosition); // the EQ off
    refresh();
    EXPECT_EQ (plot.getBounds(), area) << "the plot alone fills the page";
    EXPECT_FALSE (eq->spectrumButton.isVisible());
    EXPECT_FALSE (eq->advancedCell (0).isVisible());
    EXPECT_FALSE (plot.isEnabled()) << "and takes no input";
}
TEST_F (EqPageTest, undoAndResetActOnTheSevenWordsAndResetKeepsTheEqOn)
{
    openEq();
    const auto before = eq->getWords();
    eq->getPresetButton (5).triggerClick(); // "Karaoke"
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    ASSERT_NE (eq->getWords(), before);
    editor->undo();
    EXPECT_EQ (eq->getWords(), before) << "undo restores the EQ as it was";

    // A preset switches auto gain on and moves the bands, so the reset has something to take back.
    // Unlike undo it does not return to the EQ found on opening: it goes to the default bands with
    // no output gain, and leaves the EQ enabled.
    eq->applyPreset (2);
    editor->resetButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    const auto s = eqState();
    EXPECT_TRUE (fx2::sameEqBands (s.bands, fx2::makeDefaultEqBands()));
    EXPECT_EQ (s.outputDb, 0.0);
    EXPECT_FALSE (s.autoGain);
    EXPECT_TRUE (s.enabled);
}

TEST_F (EqPageTest, theSpectrumReadsTheEqsOutputOrInputAndSinksToItsFloorWhenNoFramesCome)
{
    openEq (true, true);
    auto& p = processor();
    // Writes 2048 frames into the ring the way a running tap would. An entry is the pair of input
    // and output sample. The write counter keeps rising and is masked for the index, which works
    // because the ring size is a power of two, and it is stored last, when the frames are in
    // place.
    const auto feed = [&] (bool toBefore)
    {
        // A loud 1 kHz tone on one side of the tap, silence on the other.
        auto write = p.tapRingWrite.load();
        for (int k = 0; k < 2048; ++k, ++write)
        {
            const float v = 0.5f * (float)std::sin (2.0 * 3.141592653589793 * 1000.0 * k / 48000.0);
            p.tapRing[write & (VocalProcessor::tapRingSize - 1)] = toBefore ? VocalProcessor::TapEntry { v, 0.0f } : VocalProcessor::TapEntry { 0.0f, v };
        }
        p.tapRingWrite.store (write);
    };
    const auto loudest = [&]
    {
        const auto& l = eq->getSpectrum().levelsDb;
        return *std::max_element (l.begin(), l.end());
    };

    feed (true);
    eq->tick();
    EXPECT_EQ (loudest(), SpectrumState::floorDb) << "\"after\" reads the EQ's output, which is silent here";
    eq->cycleSpectrum(); // "before"
    feed (true);
    eq->tick();
    const float peak = loudest();
    EXPECT_GT (peak, -50.0f) << "\"before\" reads the EQ's input";

    float last = peak;
    // A tick lowers the spectrum by 2.4 dB at most and must not raise it. Over 40 ticks that
    // allows 96 dB, enough to reach the floor exactly.
    for (int t = 0; t < 40; ++t)
    {
        eq->tick(); // audio stopped: no frames
        const float now = loudest();
        EXPECT_GE (now, last - 2.4f - 1e-4f) << "tick " << t;
        EXPECT_LE (now, last);
        last = now;
    }
    EXPECT_EQ (last, SpectrumState::floorDb);

    // The frames are put into the ring even though the tap is off, so a spectrum that stays at its
    // floor shows that the page itself ignores them.
    eq->cycleSpectrum(); // "off": no tap, no feed
    feed (true);
    eq->tick();
    EXPECT_EQ (loudest(), SpectrumState::floorDb);
    EXPECT_EQ (eq->getTapMode(), 0);
}
} // namespace rvl
