/*
 * Changes the vocal state from one side and checks the other: tests write the words through
 * controls() and read the widgets after refresh(), or work a widget and read settings() and the
 * published block. State written by controls() reaches an existing panel's captions and colours at
 * the next refresh(), so the order edit, refresh, check matters. Slider and chooser changes are
 * sent synchronously and can be read back at once, while triggerClick() only posts a message, so
 * the dispatch loop has to run before its effect is checked.
 */
#include "dsp/VoiceFxCodecs.h"
#include "ui/look/StyleProperties.h"
#include "ui/vocalfx/tests/VocalPanelTestSupport.h"

#include <gtest/gtest.h>

namespace rvl
{
namespace
{
using PF = PublishedVoiceFx;
using VocalFxPanelRefresh = test::VocalPanelTest;
} // namespace

TEST_F (VocalFxPanelRefresh, onlyTheCurrentPresetIsMarkedEditedUntilEveryWordIsBack)
{
    // Chooser ids are the preset index plus one, because a JUCE ComboBox keeps id 0 for "nothing
    // selected". Id 2 is therefore preset 1, "Normal".
    auto& p = build (0);
    auto& chooser = p.presetChooser;
    EXPECT_EQ (chooser.getSelectedId(), 2);
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE (chooser.getItemText (i).contains ("Edited")) << i;

    struct Case
    {
        const char* name;
        std::function<void()> edit;
    };
    // Each edit lands in a different place: the settings word, the detail word and the published
    // effects block. The mark has to compare all three, since an edit in one leaves the other two
    // equal to the preset.
    const Case edits[] = {
        { "a simple level", [this]
          {
              controls().setEchoLevel (33);
          } },
        { "a detail override", [this]
          {
              controls().setDetailSetting (0, 120.0);
          } },
        { "a published effect", [this]
          {
              enable (PF::studioEqPosition);
          } },
    };
    for (const auto& e : edits)
    {
        SCOPED_TRACE (e.name);
        // Going back to the preset first removes the previous case's edit; otherwise the mark
        // could be left over from that case and prove nothing about this one.
        controls().applyBuiltInVoicePreset (1);
        refresh();
        e.edit();
        refresh();
        EXPECT_EQ (chooser.getItemText (1), "Normal - Edited");
        for (const int i : { 0, 2, 3, 4 })
            EXPECT_EQ (chooser.getItemText (i), getBuiltInVoicePresetName (i));
    }
    // The last case left the studio EQ enabled, which the echo level cannot undo. Applying the
    // preset puts the published block back as well, and only then does the suffix go.
    controls().setEchoLevel (getBuiltInVoicePreset (1).echoLevel);
    controls().applyBuiltInVoicePreset (1);
    refresh();
    EXPECT_EQ (chooser.getItemText (1), "Normal");
}

TEST_F (VocalFxPanelRefresh, aPresetTheEngineTakesOrAnEditOfItShowsInTheChooserAtTheNextRefresh)
{
    auto& p = build (0);
    auto& chooser = p.presetChooser;
    // The panel starts on preset 1 and each entry differs from the one before, so each step has to
    // move the selection. The list ends on 1 because the steps after the loop edit "Normal".
    for (const int preset : { 3, 0, 4, 1 })
    {
        controls().applyBuiltInVoicePreset (preset);
        refresh();
        EXPECT_EQ (chooser.getSelectedId(), preset + 1) << preset;
        EXPECT_EQ (chooser.getText(), getBuiltInVoicePresetName (preset)) << preset;
        refresh();
        EXPECT_EQ (chooser.getSelectedId(), preset + 1) << preset << ", unchanged";
    }
    // The chosen item's own caption changes: the box shows it, and shows it go.
    controls().setEchoLevel (33);
    // The selected id is 2 before and after, so a refresh that looked only for a new id would
    // leave the old text in the box.
    refresh();
    EXPECT_EQ (chooser.getText(), "Normal - Edited");
    controls().setEchoLevel (getBuiltInVoicePreset (1).echoLevel);
    controls().applyBuiltInVoicePreset (1);
    refresh();
    EXPECT_EQ (chooser.getText(), "Normal");

    // The user's choice, then the engine back on the preset shown before it (a project
    // loaded, say) before the next refresh: the box shows the engine's.
    chooser.setSelectedId (4, juce::sendNotificationSync);
    // Id 4 is preset index 3. The synchronous notification runs the panel's handler inside
    // setSelectedId(), so the word can be read without running the message loop.
    EXPECT_EQ (controls().vocalSettings.load(), encodeVocalSettings (getBuiltInVoicePreset (3)));
    // No refresh ran while preset 3 was chosen, so the last refresh saw preset 1 and the next one
    // sees preset 1 again. Comparing only with the last refreshed preset would find no difference
    // and leave the box on id 4.
    controls().applyBuiltInVoicePreset (1);
    refresh();
    EXPECT_EQ (chooser.getSelectedId(), 2) << "the engine's preset, not the user's last choice";
}

TEST_F (VocalFxPanelRefresh, choosingAPresetReplacesEveryCustomSettingInOrder)
{
    auto& p = build (0);
    // One custom value goes into each of the three stores, so a preset choice that forgets one of
    // them fails below.
    enable (PF::studioCompressorPosition);
    controls().setDetailSetting (5, 90.0);
    controls().setEchoLevel (70);
    // Read after the edits, so that the difference checked below counts only what the choice
    // itself publishes.
    const auto version = controls().published.version.load();
    p.presetChooser.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (controls().vocalSettings.load(), encodeVocalSettings (getBuiltInVoicePreset (2)));
    EXPECT_EQ (controls().vocalDetailSettings.load(), defaultVocalDetailSettingsWord);
    VoiceFxParameters block;
    readPublishedVoiceFx (controls().published, block);
    EXPECT_TRUE (block == makeDefaultVoiceFx());
    // Replacing the effects block counts as one version step, not one for each bank that was
    // reset.
    EXPECT_EQ (controls().published.version.load(), version + 1);
    refresh();
    EXPECT_EQ (p.presetChooser.getText(), "Ballad");

    const auto before = controls().published.version.load();
    p.presetChooser.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (controls().published.version.load(), before) << "the same preset again reports no change";
}

TEST_F (VocalFxPanelRefresh, enableButtonsShowTheStageAndTheGlobalSwitch)
{
    struct Case
    {
        const char* name;
        bool bit, effectsOn;
        const char *text, *suffix;
        bool primary;
    };
    // The four rows are the four combinations of stage bit and global switch. Only both together
    // give "Enabled", the primary style and the toggle state. With the bit clear the tooltip is
    // the same whatever the switch says; with the bit set and the switch off it tells the user
    // that the selection is kept but bypassed.
    const Case cases[] = {
        { "running", true, true, "Enabled", ": enabled. Click to bypass this effect.", true },
        { "stage off", false, true, "Bypassed", ": off. Click to enable built-in processing and this effect.", false },
        { "stage off, global off", false, false, "Bypassed", ": off. Click to enable built-in processing and this effect.", false },
        { "selected but globally bypassed", true, false, "Bypassed",
          ": selected but bypassed by Built-in + returns. Click to change selection.", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        controls().applyBuiltInVoicePreset (1);
        controls().setStageMaskBit (4, c.bit);
        controls().setEffectsOn (c.effectsOn);
        auto& p = build (0); // the first refresh fills the buttons
        auto& b = p.enableButtons[4];
        EXPECT_EQ (b.getButtonText(), c.text);
        EXPECT_EQ (b.getTooltip(), juce::String ("De-Esser") + c.suffix);
        EXPECT_EQ (style::has (b, style::primary), c.primary);
        EXPECT_EQ (b.getToggleState(), c.primary);
        EXPECT_EQ (p.effectsSwitch.getButtonText(), c.effectsOn ? "Built-in + returns: On" : "Built-in + returns: Bypassed");
    }
}

TEST_F (VocalFxPanelRefresh, enablingAStageSwitchesTheEffectsOnOnlyOutsideTheBuiltInWorkflow)
{
    for (const int workflow : { 0, 1 })
    {
        SCOPED_TRACE (workflow);
        // The requested mode has to match the workflow the panel is built for, since a Built-in
        // panel can refuse actions while another mode is requested.
        setMode ((std::uint32_t)workflow);
        controls().applyBuiltInVoicePreset (1);
        controls().setStageMaskBit (1, false);
        controls().setEffectsOn (false);
        auto& p = build (workflow);
        p.enableButtons[1].triggerClick();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        EXPECT_NE (settings().stageMask & StageNoise, 0);
        // Workflow 0 turns the global switch on together with the stage. Workflow 1 sets only the
        // stage bit and leaves the effects bypassed.
        EXPECT_EQ (settings().effectsOn, workflow == 0);
        // In workflow 1 the stage is now selected but still bypassed. The second click must go by
        // the stage bit, not by whether the stage is running, or it would set the bit again
        // instead of clearing it.
        p.enableButtons[1].triggerClick();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        EXPECT_EQ (settings().stageMask & StageNoise, 0) << "a selected stage is cleared again";
    }
}

TEST_F (VocalFxPanelRefresh, theProcessingModesLabelNamesTheActiveBanks)
{
    struct Case
    {
        const char* name;
        std::vector<std::size_t> enabled;
        const char* text;
    };
    // The last row enables the studio EQ and the voice colour together, and the EQ half of the
    // label names only the voice colour. The compressor half is worked out separately and stays at
    // "Preset/Macro" there.
    const Case cases[] = {
        { "simple", {}, "EQ: Preset/Macro  |  Compressor: Preset/Macro" },
        { "studio tone and compressor", { PF::studioEqPosition, PF::studioCompressorPosition }, "EQ: Custom  |  Compressor: Custom" },
        { "voice colour wins", { PF::studioEqPosition, PF::voiceColorPosition }, "EQ: Voice Color  |  Compressor: Preset/Macro" },
    };
    auto& p = build (0);
    for (const auto& c : cases)
    {
        // The same panel serves all rows, so the preset is applied again to switch off the banks
        // of the row before.
        controls().applyBuiltInVoicePreset (1);
        for (auto position : c.enabled)
            enable (position);
        refresh();
        EXPECT_EQ (p.processingModesLabel.getText(), c.text) << c.name;
    }
}

TEST_F (VocalFxPanelRefresh, theQuickControlsStepAsideWhileOverridden)
{
    auto& p = build (0);
    // A detail override and an enabled compressor bank together take both quick sliders out of use
    // and bring up the two buttons that lead back to them.
    controls().setDetailSetting (2, 3.0);
    enable (PF::compPosition);
    refresh();
    EXPECT_FALSE (p.simpleSliders[0].isEnabled());
    EXPECT_FALSE (p.simpleSliders[1].isEnabled());
    EXPECT_TRUE (p.useToneModeButton.isVisible());
    EXPECT_TRUE (p.useDynamicsModeButton.isVisible());

    const int tone = settings().tone;
    // Disabling a slider stops mouse and keyboard input, but setValue() still notifies. The
    // panel's own handler therefore has to drop the change.
    p.simpleSliders[0].setValue (tone + 20, juce::sendNotificationSync);
    EXPECT_EQ (settings().tone, tone) << "a disabled slider's change is ignored";

    // Cleared by hand first, so that finding the EQ bit set afterwards can only come from the
    // button.
    controls().setStageMaskBit (2, false);
    // Both clicks are queued and the one dispatch run below delivers them.
    p.useToneModeButton.triggerClick();
    p.useDynamicsModeButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_FALSE (controls().isToneOverridden());
    EXPECT_FALSE (controls().isCompressionOverridden());
    EXPECT_NE (settings().stageMask & StageEq, 0) << "Use Tone mode also enables the EQ stage";
    EXPECT_FALSE (p.useToneModeButton.isVisible());
    EXPECT_TRUE (p.simpleSliders[0].isEnabled());
}

TEST_F (VocalFxPanelRefresh, returnsScopeAndMatchStreamFollowTheSettingsWord)
{
    auto& legacy = build (0);
    EXPECT_EQ (legacy.returnsScopeLabel.getText(),
               "3 Returns: parallel after Vocal VST3. Delay level/time/feedback shared. Enabled does not imply audible audio.");
    EXPECT_EQ (legacy.matchStreamButton.getButtonText(), "Match Stream: Linked");
    // The click changes the settings word; the caption is checked after the refresh that follows.
    legacy.matchStreamButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    refresh();
    EXPECT_FALSE (settings().reverbSendsLinked);
    EXPECT_EQ (legacy.matchStreamButton.getButtonText(), "Match Stream: Unlinked");

    setMode (1);
    // The scope text depends on the workflow and on the global switch, so both are set before the
    // panel is built.
    controls().setEffectsOn (false);
    auto& builtIn = build (1);
    EXPECT_EQ (builtIn.returnsScopeLabel.getText(),
               "Built-in + returns bypassed. Reverb has separate Headphone/Stream returns. Delay level/time/feedback is "
               "shared. Wet audio adds to dry.");
}

TEST_F (VocalFxPanelRefresh, theBuiltInReturnsSlidersMoveOnlyTheirLevels)
{
    setMode (1);
    auto& p = build (1);
    // With the reverb bit clear, a slider that also enabled its stage would show up in the mask
    // check below.
    controls().setStageMaskBit (5, false);
    // While the sends are linked, slider 2 writes both: A and B become 40.
    p.simpleSliders[2].setValue (40, juce::sendNotificationSync);
    EXPECT_EQ (settings().reverbSendA, 40);
    EXPECT_EQ (settings().reverbSendB, 40) << "linked";
    EXPECT_EQ (settings().stageMask & StageReverb, 0) << "the stage mask is left alone";
    // Slider 4 sets send B alone and breaks the link in doing so: B goes from 40 to 15 and
    // reverbSendsLinked becomes false.
    p.simpleSliders[4].setValue (15, juce::sendNotificationSync);
    EXPECT_EQ (settings().reverbSendB, 15);
    EXPECT_FALSE (settings().reverbSendsLinked);
    p.simpleSliders[3].setValue (22, juce::sendNotificationSync);
    EXPECT_EQ (settings().echoLevel, 22);
}

TEST_F (VocalFxPanelRefresh, theProtectionPanelFollowsTheEngineFlag)
{
    auto& p = build (0, true);
    EXPECT_FALSE (engine->getHeadphoneProtection().isEnabled());
    EXPECT_EQ (p.protectionButton.getButtonText(), "Headphone protection: Off (Legacy)");
    p.protectionButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_TRUE (engine->getHeadphoneProtection().isEnabled());
    refresh();
    EXPECT_EQ (p.protectionButton.getButtonText(), "Headphone protection: On");
    EXPECT_TRUE (style::has (p.protectionButton, style::primary));
    // The button keeps 40 px free on both sides of the 1060 px panel: 1060 - 80 = 980.
    EXPECT_EQ (p.protectionButton.getBounds(), juce::Rectangle<int> (40, 298, 980, 34));
    EXPECT_EQ (p.getProtectionReadouts(),
               juce::StringArray ({ "Reduction: 0.0 dB", "Reduction: 0.0 dB / no added delay", "Last session overload frames: 0" }))
        << "stopped audio reads no headphone reduction";
}
} // namespace rvl
