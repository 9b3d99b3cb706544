/*
 * Tests a warmth stage from its transfer curve up to the audio block that applies an edit. The
 * first test needs only the plot and the curve function. The others open the editor page, change
 * it through knobs, presets, reset and the stage switch, and read the published state back. The
 * switch has a rule that several tests share: a stage that was never used is turned on by an edit
 * or reset, but one the user switched off stays off until a preset is chosen.
 */
#include "selfcheck/PresetUiDevice.h"
#include "ui/vocalfx/tests/FxEditorTestSupport.h"

#include <gtest/gtest.h>

namespace rvl
{
using WarmthPageTest = test::EditorTest;

TEST (WarmthCurve, characterPicksEvenOrOddHarmonicsAndZeroWarmthIsTheDiagonal)
{
    WarmthPlot plot;
    plot.setSize (500, 200);
    // Returns the harmonic levels for one setting. Bar i stands for harmonic i + 2, so index 0 is
    // the second and index 4 the sixth.
    const auto bars = [&] (double warmth, double character)
    {
        fx2::WarmthState s;
        s.warmthPercent = warmth;
        s.characterPercent = character;
        plot.show (s, true);
        plot.rebuild();
        return plot.getHarmonicsDb();
    };

    const auto tube = bars (60, 0);
    for (size_t i = 1; i < 5; ++i)
        EXPECT_GT (tube[0], tube[i]) << "the second harmonic is the tallest with character 0";

    const auto tape = bars (60, 100);
    EXPECT_GT (tape[1], -40.0) << "the third harmonic is clearly there";
    // A curve that is symmetric about the origin produces odd harmonics only, so the second,
    // fourth and sixth must vanish at full character.
    for (size_t i : { 0u, 2u, 4u })
        EXPECT_LT (tape[i], -60.0) << "even bars fall to the floor, harmonic " << i + 2;
    for (size_t i : { 2u, 3u, 4u })
        EXPECT_GT (tape[1], tape[i]);

    fx2::WarmthState off;
    off.warmthPercent = 0;
    // With no warmth the curve must return its input exactly, not merely closely, so an idle
    // setting adds no distortion.
    for (const double x : { -0.6, -0.2, 0.0, 0.33, 0.6 })
        EXPECT_DOUBLE_EQ (warmthCurve (off, x), x);
    for (const double h : bars (0, 40))
        EXPECT_LT (h, -60.0) << "every bar is empty";

    fx2::WarmthState any;
    for (const double c : { 0.0, 50.0, 100.0 })
    {
        any.characterPercent = c;
        EXPECT_NEAR (warmthCurve (any, 0.0), 0.0, 1e-6) << "the curve passes through 0";
        // A central difference across 0.0002 around zero. A slope of 1 there means quiet signals
        // keep their level whatever the character.
        EXPECT_NEAR ((warmthCurve (any, 1e-4) - warmthCurve (any, -1e-4)) / 2e-4, 1.0, 1e-3) << "with slope 1";
    }
}

TEST_F (WarmthPageTest, knobTextsFormatCharacterAndSignedOutput)
{
    open();
    editor->setAdvanced (true);
    // The rows at 34 and 66 still read Mix, with Tube and Tape further out on either side. Output
    // shows a plus sign for positive values but none at zero.
    const struct
    {
        int knob;
        double value;
        const char* text;
    } cases[] = {
        { 1, 20, "Tube 20" },
        { 1, 50, "Mix 50" },
        { 1, 80, "Tape 80" },
        { 1, 34, "Mix 34" },
        { 1, 66, "Mix 66" },
        { 4, 1.5, "+1.5 dB" },
        { 4, 0.0, "0.0 dB" },
        { 4, -3.2, "-3.2 dB" },
        { 3, 2600, "2600 Hz" },
        { 0, 35, "35 %" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        warmth->cell (c.knob).knob.setValue (c.value, juce::sendNotificationSync);
        // The text is read after a header refresh, which brings the value label in line with the
        // knob.
        editor->refreshHeader();
        EXPECT_EQ (warmth->cell (c.knob).valueLabel.getText(), c.text);
    }
}

TEST_F (WarmthPageTest, aSwitchedOffStageStaysOffUnderItsKnobsAndAPresetTurnsItOn)
{
    open();
    warmth->applyPreset (1);
    ASSERT_TRUE (warmthState().enabled);
    editor->toggleStage();
    EXPECT_FALSE (warmthState().enabled);
    // Preset 1 set warmth to 40, and that value has to survive the switch so the stage can return
    // as it was.
    const auto kept = warmthState();
    EXPECT_EQ (kept.warmthPercent, 40.0) << "switching off keeps the settings";

    // Moves warmth up one step, from 40 to 41. The value is stored although the stage stays off.
    nudge (0);
    EXPECT_EQ (warmthState().warmthPercent, 41.0);
    EXPECT_FALSE (warmthState().enabled) << "a knob never overrides a stage switched off";

    warmth->getPresetButton (2).triggerClick();
    // triggerClick posts a message instead of calling the handler, so the loop has to run before
    // the state is read.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    const auto s = warmthState();
    EXPECT_TRUE (s.enabled);
    EXPECT_EQ (s.warmthPercent, 45.0);
    EXPECT_EQ (s.characterPercent, 85.0);
    EXPECT_EQ (s.bodyPercent, 25.0);
    EXPECT_EQ (s.focusHz, 3400.0);
    editor->refreshHeader();
    // The highlight must move with the choice: preset 1 was applied first and has to lose it.
    EXPECT_TRUE (style::has (warmth->getPresetButton (2), style::primary));
    EXPECT_FALSE (style::has (warmth->getPresetButton (1), style::primary));
}

TEST_F (WarmthPageTest, resetTurnsANeverUsedStageOnKeepsOutputAtDefaultAndTouchesNothingElse)
{
    open();
    VoiceFxParameters before;
    // Snapshots taken before the reset, so an unwanted write to another effect or to the vocal
    // settings shows up as a difference.
    readPublishedVoiceFx (controls().published, before);
    const auto settings = controls().vocalSettings.load();
    editor->resetButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    const auto s = warmthState();
    EXPECT_TRUE (s.enabled);
    EXPECT_EQ (s, (fx2::WarmthState { 35, 40, 25, 2600, 0, true }));

    VoiceFxParameters after;
    readPublishedVoiceFx (controls().published, after);
    // Skips the one word the reset is meant to change and compares the rest.
    for (size_t i = 0; i < VoiceFxParameters::numWords; ++i)
        if (i != VoiceFxParameters::voiceWarmth)
        {
            EXPECT_EQ (after.words[i], before.words[i]) << "word " << i;
        }
    EXPECT_EQ (controls().vocalSettings.load(), settings);

    // Switching the stage off by hand makes it a used stage, so the second reset may restore
    // values but not turn it on.
    editor->toggleStage();
    warmth->resetToDefaults();
    EXPECT_FALSE (warmthState().enabled) << "a used stage keeps its switch";
}

TEST_F (WarmthPageTest, statusFollowsTheStageAndTheMeasuredLoudness)
{
    open();
    EXPECT_EQ (warmth->getStatusText(), "Off");
    warmth->applyPreset (0);
    EXPECT_EQ (warmth->getStatusText(), "Sing to measure");
    // Stores the two power readings directly in place of a processed voice. They are powers, so
    // the change is 10 x log10(1.4125375) = 1.5 dB.
    processor().tapPowerBefore.store (1e-3f);
    processor().tapPowerAfter.store (1e-3f * 1.4125375f);
    EXPECT_EQ (warmth->getStatusText(), "Loudness +1.5 dB");
    // Nothing is measured or edited again, so the text must be built in the current language on
    // each call.
    test::ScopedUiLanguage vietnamese (true);
    EXPECT_EQ (warmth->getStatusText(), juce::String::fromUTF8 ("Độ to +1.5 dB"));
}

/** The real engine on the offline fixture device: the editor's edit reaches the words the
    next processed block applies. */
TEST_F (WarmthPageTest, aKnobMovedInTheEditorReachesTheNextProcessedBlock)
{
    open();
    ASSERT_TRUE (attachPresetUiDevice (*engine));
    ASSERT_TRUE (engine->goLive());
    std::vector<float> left (256), right (256);
    // One block runs before the edit, so the check further down concerns a change made while audio
    // is already being processed.
    renderFixtureBlock (*engine, left.data(), right.data());

    const auto version = controls().published.version.load();
    auto& knob = warmth->cell (0).knob;
    // Called by hand because setValue alone does not go through the start of a user's gesture.
    knob.onBeforeChange();
    knob.setValue (72.0, juce::sendNotificationSync);
    // A single step means the audio side sees the edit as one complete change instead of a series
    // of partial ones.
    EXPECT_EQ (controls().published.version.load(), version + 1) << "one publication";
    EXPECT_EQ (warmthState().warmthPercent, 72.0);

    // Publishing alone does not alter the applied words. The processor picks them up when it
    // handles this block.
    renderFixtureBlock (*engine, left.data(), right.data());
    const auto applied = decodeWarmthWord (processor().getState().applied.words[VoiceFxParameters::voiceWarmth]);
    EXPECT_EQ (applied, warmthState());
    EXPECT_EQ (applied.warmthPercent, 72.0);
    // The page opened with the stage off and never used, so moving a knob has also turned it on.
    EXPECT_TRUE (applied.enabled);
    engine->stopAudio();
}
} // namespace rvl
