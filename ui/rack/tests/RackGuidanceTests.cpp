/*
 * Checks the guidance texts and the visible controls that a rack derives from its mode, its chain
 * and the processing state. Tables of cases set that state through the engine and the host,
 * refresh or rebuild the rack, and compare whole texts, so a change of wording has to be made here
 * too. Labels and buttons are looked up by fixed names that stay the same while the text they show
 * changes.
 */
#include "ui/rack/tests/RackTestSupport.h"

using Mode = rvl::VstRackPanel::Mode;

namespace
{
struct Guidance : rvl::test::RackTest
{
    // Edits the engine's settings in place and leaves the other fields alone. The rack is not
    // told, so callers refresh it afterwards.
    void setVocal (bool effectsOn, int mask)
    {
        engine->getVocalProcessor().controls.editVocalSettings ([&] (rvl::VocalSettings& s)
                                                                {
                                                                    s.effectsOn = effectsOn;
                                                                    s.stageMask = mask;
                                                                });
    }

    // An index past the last line gives an empty string, so a missing line fails the comparison
    // instead of crashing.
    static juce::String line (const juce::String& text, int index)
    {
        return juce::StringArray::fromLines (text)[index];
    }
};
} // namespace

TEST_F (Guidance, theVoiceChainTellsWhetherBuiltInAndPluginsOverlap)
{
    add (0, "RvlGain");
    auto rack = makeRack (Mode::fullWindow);
    struct Case
    {
        bool on;
        int mask;
        bool bypassPlugin;
        const char* expected;
    };
    // The overlap warning needs three things at once: built-in effects on, at least one stage
    // selected and an active plugin. The first case has them all, and each later one takes a
    // single condition away.
    const Case cases[] = {
        { true, rvl::StageReverb, false, "Built-in FX and plugins run together. Check overlap if a plugin also provides EQ, compression or reverb." },
        { true, rvl::StageReverb, true, "Built-in settings and plugin settings are separate. Adding a plugin keeps your current built-in effects." },
        { true, 0, false, "Built-in settings and plugin settings are separate. Adding a plugin keeps your current built-in effects." },
        { false, rvl::allVocalStages, false, "Built-in settings and plugin settings are separate. Adding a plugin keeps your current built-in effects." },
    };
    for (const auto& c : cases)
    {
        setVocal (c.on, c.mask);
        const bool bypassed = rack->getSnapshot()->effects[0].bypassed;
        // The bypass state carries over from the case before, so the host is called only on a
        // difference: the second case sets the bypass and the third clears it.
        if (bypassed != c.bypassPlugin)
            host().setEffectBypassed (0, 0, c.bypassPlugin);
        rack->refreshChain();
        const auto text = rack->getChainStatusLabel().getText();
        EXPECT_EQ (line (text, 1), c.expected) << c.on << " " << c.mask << " " << c.bypassPlugin;
        EXPECT_EQ (line (text, 0), juce::String (c.bypassPlugin ? "0 active / 1 bypassed" : "1 active / 0 bypassed")
                                       + " / 0 missing / 0 unavailable / 0 faulted  |  Plugin delay: 0 samples (not compensated)");
    }
    setVocal (false, rvl::StageEq | rvl::StageReverb);
    rack->refreshChain();
    // Two stages are set but only 1 of 5 is counted; reverb is reported by the return label
    // checked at the end.
    EXPECT_TRUE (rack->findLabel ("Built-in processing state")->getText().startsWith ("Bypassed / 1 of 5 stages selected"));
    auto* bypass = rack->findBuiltInButton ("Bypass");
    // The button is still found as "Bypass" although it now reads "Enable". Its toggle is on while
    // the built-in effects are bypassed.
    EXPECT_EQ (bypass->getButtonText(), "Enable");
    EXPECT_TRUE (bypass->getToggleState());
    bypass->triggerClick();
    // triggerClick posts a message, so the loop has to run briefly before the click takes effect.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    // Read back from the engine, which proves that the click changed the processing and not just
    // the button.
    EXPECT_TRUE (rvl::decodeVocalSettings (engine->getVocalProcessor().controls.vocalSettings.load()).effectsOn);
    EXPECT_EQ (bypass->getButtonText(), "Bypass");
    // Only the part before the colon is compared, so the levels after it are free to change.
    EXPECT_EQ (rack->findLabel ("Return levels and state")->getText().upToFirstOccurrenceOf (":", false, false), "Reverb on");
}

TEST_F (Guidance, eachModeAndChainShowsItsOwnControlsAndTexts)
{
    struct Case
    {
        Mode mode;
        int chain;
        bool vocalSelector, editBuiltIn, protection, emptyLabel;
        const char* emptyText;
    };
    // editBuiltIn also stands for the Reverb button, and protection for the source scope label,
    // which go together. Embedded racks hide the empty label, yet its text is still set and
    // compared.
    const Case cases[] = {
        { Mode::fullWindow, 0, true, true, false, true, "No vocal plugins. Built-in FX above can still process your mic.\nAdd Effect opens your indexed library." },
        { Mode::fullWindow, 1, true, false, true, true, "No Stream plugins. Voice and captured app music pass through.\nBGM / Sound Effects enter after this section." },
        { Mode::streamWindow, 1, false, false, true, true, "No Stream plugins. Voice and captured app music pass through.\nBGM / Sound Effects enter after this section." },
        { Mode::inlineVoice, 0, false, false, false, true, "Your built-in voice effects work without plugins.\nAdd Effect searches your saved VST3 library." },
        { Mode::embedded, 0, false, false, false, false, "No effects. Add Effect opens your indexed library." },
        { Mode::embedded, 2, false, false, false, false, "No effects. Add a plugin and set it to 100% wet." },
        { Mode::embedded, 6, false, false, false, false, "No insert effects. Captured audio passes through unchanged." },
    };
    for (const auto& c : cases)
    {
        auto rack = makeRack (c.mode, c.chain);
        if (c.mode == Mode::fullWindow && c.chain == 1)
        {
            // In the full window the Stream chain is selected through its button, and that click
            // too needs the message loop.
            rack->getStreamButton().triggerClick();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        }
        const auto where = juce::String ((int)c.mode) + "/" + juce::String (c.chain);
        EXPECT_EQ (rack->getShownChain(), c.chain) << where;
        EXPECT_EQ (rack->getVocalButton().isVisible(), c.vocalSelector) << where;
        EXPECT_EQ (rack->findBuiltInButton ("Edit built-in")->isVisible(), c.editBuiltIn) << where;
        EXPECT_EQ (rack->findBuiltInButton ("Reverb")->isVisible(), c.editBuiltIn) << where;
        EXPECT_EQ (rack->findBuiltInButton ("Protection")->isVisible(), c.protection) << where;
        EXPECT_EQ (rack->findLabel ("Stream plugin source scope")->isVisible(), c.protection) << where;
        EXPECT_EQ (rack->findLabel ("Empty plugin chain")->isVisible(), c.emptyLabel) << where;
        EXPECT_EQ (rack->findLabel ("Empty plugin chain")->getText(), c.emptyText) << where;
    }
}

TEST_F (Guidance, returnAndInsertChainsExplainWhyTheyAreSilenced)
{
    add (2, "RvlLatency");
    auto ret = makeRack (Mode::embedded, 2, 800, 160);
    const int latency = ret->getSnapshot()->latency;
    // The message under test appears because of plugin delay, so a fixture reporting 0 samples
    // would make the case meaningless.
    ASSERT_GT (latency, 0);
    EXPECT_EQ (ret->getChainStatusLabel().getText(), "Return silenced: plugin delay " + juce::String (latency) + " samples.");
    host().setStatusText ("Plugin control is busy. Try again.");
    ret->refreshChain();
    EXPECT_TRUE (ret->getChainStatusLabel().getText().endsWith ("samples.  |  Plugin control is busy. Try again."));
    // The racks below share this host and their texts are compared whole, so the busy message must
    // not linger.
    host().setStatusText ("Ready");

    host().addEffect (6, rvl::test::describeMissingModule (folder), {});
    // A missing effect does not silence the insert path while it is bypassed, so the lane starts
    // with its ordinary text.
    ASSERT_TRUE (host().setEffectBypassed (6, 0, true).wasOk());
    auto lane = makeRack (Mode::embedded, 6, 800, 160);
    EXPECT_EQ (lane->getChainStatusLabel().getText(), "Insert FX processes only this app's captured audio. Its own playback on the desktop is unchanged.");
    // The Bypass action works on the selected row. Here it lifts the bypass, which makes the
    // missing effect active and silences the path.
    lane->selectRow (0, false);
    lane->findActionButton ("Bypass")->action();
    EXPECT_EQ (lane->getChainStatusLabel().getText(), "Insert path silenced: an active effect is missing or faulted. Bypass, remove or retry it.");

    auto voice = makeRack (Mode::embedded, 0, 800, 160);
    // The last argument marks the chain inactive: the label explains why, and adding effects is
    // disabled.
    voice->setChain (0, "Vocal VST3 inserts", false);
    EXPECT_EQ (voice->getChainStatusLabel().getText(), "Vocal VST3 is inactive. Select VST3 mode above to edit this chain.");
    EXPECT_FALSE (voice->findActionButton ("Add Effect")->isEnabled());
}
