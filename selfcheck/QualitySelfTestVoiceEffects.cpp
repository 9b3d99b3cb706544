// The quality phases of the embedded Voice Effects: library, mode guards, live controls, rack.

#include "selfcheck/QualitySuite.h"
#include "ui/main/LiveControls.h"
#include "ui/main/ProjectSession.h"
#include "ui/main/SettingsAndUpdate.h"

namespace rvl::qualitysuite
{
// Plug-in library fixture, embedded Voice Effects and mode guards ----------------------------
bool QualityRun::writeLibraryFixture()
{
    // Builds a library holding just the test effect from a cache that has already been scanned, so
    // no scan is needed. Without a path argument the file is an empty File that does not exist,
    // and a cache above 65535 bytes is ignored. In both cases no entry is found and the result is
    // false.
    const auto plugin = selftest::absolutePathArgument (tokens, "--plugin");
    const auto cachePath = selftest::absolutePathArgument (tokens, "--library-cache");
    const juce::File cache = cachePath.isNotEmpty() ? juce::File (cachePath) : juce::File();
    std::unique_ptr<juce::XmlElement> root;
    if (cache.existsAsFile() && cache.getSize() <= 65535)
        root = juce::parseXML (cache);
    juce::XmlElement fixture ("PluginLibrary");
    fixture.setAttribute ("version", 2);
    // An entry is kept only if both its file path and its name match exactly. It is copied because
    // the original stays owned by the parsed tree, while the fixture takes ownership of the
    // elements added to it.
    if (root != nullptr && plugin.isNotEmpty())
        for (auto* entry : root->getChildIterator())
            if (auto* description = entry->getChildByName ("PLUGIN");
                description != nullptr && description->getStringAttribute ("file") == plugin
                && description->getStringAttribute ("name") == "Ravelinthorpe Test Effect")
                fixture.addChildElement (new juce::XmlElement (*entry));
    // No match and duplicate matches are both refused, before any folder or file is written. Later
    // checks count on the search giving exactly one result.
    if (fixture.getNumChildElements() != 1)
        return false;
    const auto vst = child ("quality-vst");
    return vst.createDirectory().wasOk() && fixture.writeTo (vst.getChildFile ("scan-cache.xml"));
}

bool QualityRun::voiceEffectsEntry()
{
    // Returns whether the test effect ended up loaded in the Vocal chain and nowhere else. The
    // fixture is written before getVstLibrary is called, because the library is made from that
    // cache.
    auto& c = controls();
    log.record ("Verified local indexed metadata available without scanning", writeLibraryFixture());
    library = main->getSettingsAndUpdate().getVstLibrary();
    log.record ("One voice entry and separate Stream Effects entry",
                c.voiceEffects.getButtonText() == "Voice Effects" && c.streamEffects.getButtonText() == "Stream Effects"
                    && c.protection.getButtonText() == "Protection");

    // The click is posted as a message, so the view can be looked up only after the loop has been
    // pumped.
    c.voiceEffects.triggerClick();
    pump (50);
    auto* view = voiceView();
    log.record ("Voice Effects is embedded in the main window",
                view != nullptr && view->getParentComponent() == main.get() && view->isVisible());
    if (view == nullptr)
        return false;
    surfaceOpened = true;

    // The mixer viewport sits inside the page viewport, which the voice page hides.
    log.record ("Covered mixer controls cannot take keyboard focus", ! c.mixerViewport.isShowing() && view->isVisible() && c.save.isVisible());
    auto* rack = voiceRack();
    // The "Edit built-in" button may be either absent or hidden; both count as not offered.
    const auto* editBuiltIn = rack != nullptr ? rack->findBuiltInButton ("Edit built-in") : nullptr;
    log.record ("Embedded inserts expose only the Vocal chain",
                rack != nullptr && rack->getShownChain() == 0 && ! rack->getVocalButton().isVisible()
                    && ! rack->getStreamButton().isVisible() && (editBuiltIn == nullptr || ! editBuiltIn->isVisible()));

    // This count is the baseline for the later "without scanning" checks as well, including those
    // in vocalPluginBlockStart, so it has to be taken before the browser first opens.
    scansBefore = scanCount();
    if (auto* add = rack != nullptr ? rack->findActionButton ("Add Effect") : nullptr)
        add->triggerClick();
    pump (60);
    auto* browser = browserOf (rack);
    log.record ("Add Effect opens indexed library from Voice Effects", browser != nullptr && scanCount() == scansBefore);
    if (browser != nullptr)
    {
        // The second argument makes the box tell its listeners about the new text. The result list
        // is read only after the loop has been pumped, once that notification has been handled.
        browser->getSearchBox().setText ("Ravelinthorpe", true);
        pump (50);
        log.record ("Indexed search finds the local plugin without rescanning",
                    browser->getResults().size() == 1 && browser->getAddButton().isEnabled() && scanCount() == scansBefore);
        // Handing the key straight to the search box means the check does not depend on keyboard
        // focus.
        browser->getSearchBox().keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        pump (50);
    }
    // Chain 0 is the Vocal chain and chain 1 the Stream chain. The effect must be loaded, not
    // merely listed, and the Stream chain must still be empty.
    const auto voice = chain (0), stream = chain (1);
    const bool added = voice.effects.size() == 1 && voice.effects[0].loaded && stream.effects.empty();
    log.record ("Enter adds indexed plugin to Vocal only", added);
    if (rack != nullptr)
        rack->hidePluginBrowser();
    return added;
}

void QualityRun::vocalPluginBlockStart()
{
    // The plug-in's parameter is set before the preset is changed and read after it, so the value
    // 1.0 shows that a built-in preset leaves plug-in state alone. Chooser ids start at 1 because
    // a ComboBox uses 0 for no selection, so id 4 gives preset 3.
    auto& c = controls();
    auto& panel = *voicePanel();
    auto* rack = voiceRack();

    setFixtureGain();
    panel.presetChooser.setSelectedId (4, juce::sendNotificationSync);
    pump (40);
    const float gain = readFirstParameter();
    log.record ("Built-in preset changes actual bank, preserves VST state and mute",
                settingsWords().voicePreset == 3 && gain == 1.0f && chain (0).effects.size() == 1 && ! chain (0).effects[0].bypassed
                    && held());

    // No band is chosen here, so the check relies on the panel's current band being the one held
    // in words[1]. Detail slider 2 is the gain, and 3.5 is exact in binary, so it can be compared
    // directly.
    panel.detailButtons[2].triggerClick();
    pump (40);
    panel.toneModeChooser.setSelectedId (3, juce::sendNotificationSync);
    pump (40);
    panel.detailSliders[2].setValue (3.5, juce::sendNotificationSync);
    log.record ("EQ expands in the same voice surface and edits actual DSP",
                panel.getSelectedStage() == 2 && panel.isCustomMode() && decodeEqBandWord (published().words[1]).gainDb == 3.5);

    // The custom state has to appear in several places at once: the Edited text in both preset
    // choosers, the mode label, and the Tone sliders of the panel and the mixer, which must both
    // be disabled.
    const auto presented = [&]
    {
        return vocal().isEditedFromPreset() && panel.presetChooser.getText().contains ("Edited")
               && c.presetChooser.getText().contains ("Edited") && panel.processingModesLabel.getText().contains ("EQ: Custom")
               && ! panel.simpleSliders[0].isEnabled() && ! c.simpleSliders[0].isEnabled();
    };
    // The two refreshes are run by hand for at most 100 rounds, stopping as soon as everything
    // shows. The condition is tested again afterwards, because the loop can also end by running
    // out of rounds.
    for (int i = 0; i < 100 && ! presented(); ++i)
    {
        panel.timerCallback();
        main->getLiveControls().refreshPresetMenu();
        pump (5);
    }
    const bool shown = presented();
    log.record ("Custom EQ mode and Edited label reflect the existing bank", shown);
    // This extra record is written only on failure and lists the actual texts and slider states,
    // so the results show which part lagged behind.
    if (! shown)
        log.record ("Custom EQ presentation: voice=" + panel.presetChooser.getText() + " mixer=" + c.presetChooser.getText()
                        + " mode=" + panel.processingModesLabel.getText() + " voiceMacroEnabled="
                        + (panel.simpleSliders[0].isEnabled() ? "1" : "0") + " mixerMacroEnabled="
                        + (c.simpleSliders[0].isEnabled() ? "1" : "0"),
                    false);

    // Disabling a slider stops the mouse but not setValue, so both calls still reach the
    // listeners. The guard therefore has to be in the code that handles the change: neither the
    // custom bank nor the detail word may move.
    const auto before = published();
    const auto detail = vocal().vocalDetailSettings.load();
    c.simpleSliders[0].setValue (61.0, juce::sendNotificationSync);
    panel.simpleSliders[0].setValue (62.0, juce::sendNotificationSync);
    log.record ("Disabled Tone cannot silently leave Custom mode",
                sameStudioEq (published(), before) && vocal().vocalDetailSettings.load() == detail);

    panel.collapseDetail();
    panel.timerCallback();
    log.record ("Custom Tone requires explicit visible mode switch", panel.useToneModeButton.isVisible());

    // Switching to Tone has to clear the enable bit in word 0 and nothing else that matters here:
    // the band gain of 3.5 in word 1 must remain for a later return to the custom mode.
    panel.useToneModeButton.triggerClick();
    pump (40);
    log.record ("Explicit Tone switch changes mode while retaining custom values",
                (published().words[0] & enableBit) == 0 && decodeEqBandWord (published().words[1]).gainDb == 3.5
                    && panel.simpleSliders[0].isEnabled());

    // The saved bank is published again, which turns the custom EQ back on after the Tone switch.
    publishVoiceFx (vocal().published, before);
    panel.selectStage (2);
    // The compressor's enable bit is set directly in word 4, without using the panel. The version
    // is raised after the word, so a reader that sees the new version also sees the new bit.
    vocal().published.words[4].fetch_or (enableBit);
    vocal().published.version.fetch_add (1);
    panel.collapseDetail();
    panel.timerCallback();
    main->getLiveControls().refreshPresetMenu();
    const auto customCompressor = published().words[4];
    log.record ("Custom compressor guards both Mixer and Voice Dynamics",
                ! panel.simpleSliders[1].isEnabled() && ! c.simpleSliders[1].isEnabled() && panel.useDynamicsModeButton.isVisible());

    panel.useDynamicsModeButton.triggerClick();
    pump (40);
    // Both words are compared with the enable bit masked out. That bit must be cleared while every
    // other bit keeps its value, so the saved compressor settings survive the switch.
    const auto after = published().words[4];
    log.record ("Explicit Dynamics switch keeps saved custom compressor bank",
                (after & enableBit) == 0 && (after & ~enableBit) == (customCompressor & ~enableBit));

    auto* add = rack != nullptr ? rack->findActionButton ("Add Effect") : nullptr;
    if (add != nullptr)
        add->triggerClick();
    pump (40);
    auto* first = browserOf (rack);
    // Search text, filter and sort order are set, and then Escape is sent to the search box before
    // Add Effect is clicked again. The values have to come back without being set a second time.
    if (first != nullptr)
    {
        first->getSearchBox().setText ("Ravelinthorpe", true);
        first->getFilter().setSelectedId (1, juce::sendNotificationSync);
        first->getSort().setSelectedId (2, juce::sendNotificationSync);
        first->getSearchBox().keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    }
    pump (30);
    if (add != nullptr)
        add->triggerClick();
    pump (30);
    auto* second = browserOf (rack);
    // Equal addresses mean that the browser object was kept rather than rebuilt. Testing "first"
    // for null and then for equality also protects the calls made through "second".
    log.record ("Library reopen preserves search filter sort without scanning",
                first != nullptr && second == first && second->getSearchBox().getText() == "Ravelinthorpe"
                    && second->getSort().getSelectedId() == 2 && scanCount() == scansBefore);
    if (rack != nullptr)
        rack->hidePluginBrowser();
}

// Live controls, returns and Vocal plug-in processing ---------------------------------------
void QualityRun::liveControlChecks()
{
    auto& c = controls();
    auto& view = *voiceView();
    auto& panel = view.getPanel();
    // These are references to the live gain words, and their values are saved because the checks
    // below overwrite all three. Other checks depend on the original levels and mutes.
    auto& phones = engine->getMicrophone().getLevelControl().getWord();
    auto& voiceInStream = engine->getStreamMixer().getLevelControl (StreamMixer::streamVoiceLevel).getWord();
    auto& master = engine->getStreamMixer().getLevelControl (StreamMixer::masterLevel).getWord();
    const std::uint64_t saved[3] = { phones.load(), voiceInStream.load(), master.load() };
    // Bit 32 is the mute flag that isGainMuted reads. The constant is 64 bits wide because
    // shifting a plain int that far is undefined. Muting first lets the check show that moving the
    // fader does not clear the flag.
    phones.fetch_or (std::uint64_t { 1 } << 32);
    // Three different values make a wrongly connected fader visible. Each has to appear on its
    // mixer counterpart: 23 on fader 1, 64 on fader 4 and 79 on fader 5.
    view.getFader (VoiceEffectsView::voiceInHeadphones).setValue (23.0, juce::sendNotificationSync);
    view.getFader (VoiceEffectsView::voiceInStream).setValue (64.0, juce::sendNotificationSync);
    view.getFader (VoiceEffectsView::streamMaster).setValue (79.0, juce::sendNotificationSync);
    main->getLiveControls().refreshMonitorControls();
    log.record ("Fixed live faders share Mixer parameters and never unmute",
                isGainMuted (phones.load()) && within (c.faders[1].getValue(), 23.0, 0.01) && within (c.faders[4].getValue(), 64.0, 0.01)
                    && within (c.faders[5].getValue(), 79.0, 0.01));

    // Both arrays must list the levels in the same order, since each word is restored from the
    // saved value with the same index. Gain and mute are put back separately.
    GainWord* words[3] = { &phones, &voiceInStream, &master };
    for (size_t i = 0; i < 3; ++i)
    {
        storeGain (*words[i], gainOf (saved[i]));
        setGainMuted (*words[i], isGainMuted (saved[i]));
    }
    liveContextCheck();

    // Listening is switched to the Stream mix just long enough for the timer callback to update
    // the label, then switched back.
    engine->getStreamMixer().setListenToStream (true);
    view.timerCallback();
    log.record ("Preview label identifies Stream returns", view.getListeningPathLabel().getText().contains ("Listening: Stream Mix"));
    engine->getStreamMixer().setListenToStream (false);

    panel.matchStreamButton.triggerClick();
    pump (30);
    // The link is set directly, so the next check starts from a known state whatever the button
    // did. Slider 2 drives send A and slider 4 send B; while linked, 22 on slider 2 has to reach
    // both.
    vocal().setReverbSendsLinked (true);
    panel.simpleSliders[2].setValue (22.0, juce::sendNotificationSync);
    log.record ("Linked Stream reverb updates both real returns", settingsWords().reverbSendA == 22 && settingsWords().reverbSendB == 22);

    // Moving the headphone send to 13 has to break the link. The following 19 on the Stream send
    // proves it: if the link still held, send B would become 19 as well.
    panel.simpleSliders[4].setValue (13.0, juce::sendNotificationSync);
    panel.simpleSliders[2].setValue (19.0, juce::sendNotificationSync);
    const auto unlinked = settingsWords();
    log.record ("Headphone reverb unlinks without changing Stream return",
                ! unlinked.reverbSendsLinked && unlinked.reverbSendB == 13 && unlinked.reverbSendA == 19);

    // Reverb is stage 5 and has no detail rows, because its levels are the return sliders, which
    // must stay visible beside the details.
    panel.selectStage (5);
    log.record ("Reverb detail has no duplicate level controls",
                panel.getDetailRows() == 0 && panel.simpleSliders[4].isVisible() && panel.simpleSliders[2].isVisible());
    panel.selectStage (6);
    log.record ("Delay details expose only shared timing feedback and LoFi",
                panel.getDetailRows() == 3 && panel.getDetailCaption (0) == "Delay time" && panel.getDetailCaption (1) == "Feedback"
                    && panel.simpleSliders[3].isVisible());
}

void QualityRun::processingChecks()
{
    // Both output blocks hold 512 samples, two channels for each of the 256 frames, so index 2 *
    // 255 is the first channel of the last frame. The voice hold is released for the rendering;
    // rackStateChecks sets it again.
    auto& panel = *voicePanel();
    auto& host = engine->getVstHost();
    host.prepareToPlay (48000.0, 256);
    host.setVoiceHold (false);
    micBlock.assign (256, 0.1f);
    gainBlock.assign (256, 1.0f);
    monitorOut.assign (512, 0.0f);
    streamOut.assign (512, 0.0f);
    engine->getVocalProcessor().prepare (48000.0);
    // This click leaves the built-in effects off. rackStateChecks expects that state until its own
    // click on the same switch turns them on again.
    panel.effectsSwitch.triggerClick();
    pump (40);
    panel.timerCallback();
    // Only the last frame of the sixteenth render is judged, so changes at the start of processing
    // do not affect the result. The input is 0.1 and the expected output 0.2, so a signal that
    // passed through unprocessed would fail.
    for (int i = 0; i < 16; ++i)
        renderVoice (false);
    const auto voice = chain (0);
    log.record ("Built-in bypass keeps Vocal plugin processing actual PCM",
                ! settingsWords().effectsOn && ! voice.effects.empty() && ! voice.effects[0].bypassed
                    && within (streamOut[2 * 255], 0.2, 0.00001));
    log.record ("Global bypass shows selected stages as bypassed and leaves mic muted",
                panel.enableButtons[2].getButtonText() == "Bypassed" && held());
}

void QualityRun::rackStateChecks()
{
    auto& panel = *voicePanel();
    auto& rack = *voiceRack();
    // A button that is not found is skipped without a record; the check after the press then shows
    // that nothing happened. The pump is needed because the click is only posted.
    const auto press = [this, &rack] (const char* name)
    {
        if (auto* button = rack.findActionButton (name))
            button->triggerClick();
        pump (40);
    };

    // The actions work on the selected row, so row 0 is selected first. Pressing Bypass twice
    // should end where it began, with the parameter still at 1.0.
    rack.getList().selectRow (0, false, true);
    press ("Bypass");
    press ("Bypass");
    const float gain = readFirstParameter();
    log.record ("Plugin bypass round trip preserves parameter state and built-in bypass",
                gain == 1.0f && ! chain (0).effects.empty() && ! chain (0).effects[0].bypassed && ! settingsWords().effectsOn);

    rack.openSelectedEditor();
    log.record ("Native plugin editor opens from embedded rack",
                rack.getEditorWindowCount() == 1 && rack.getEditorWindow (0) != nullptr && rack.getEditorWindow (0)->isVisible());
    rack.closeEditorWindows();
    log.record ("Plugin editor is destroyed on close", rack.getEditorWindowCount() == 0);

    panel.effectsSwitch.triggerClick();
    pump (40);
    // The second instance comes from the same library entry, so its name cannot tell the two
    // apart. The node serial does: with A and B in the chain, Move Up on row 1 has to put B's
    // serial at index 0.
    if (const auto found = library->search ("Ravelinthorpe", "All", false); ! found.empty())
        rack.addChosenEntry (found.front());
    rack.getList().selectRow (1, false, true);
    const auto before = chain (0);
    const auto last = before.effects.empty() ? std::uint64_t { 0 } : before.effects.back().nodeSerial;
    press ("Move Up");
    const auto moved = chain (0);
    log.record ("Reorder changes only the Vocal insert order",
                before.effects.size() == 2 && ! moved.effects.empty() && moved.effects[0].nodeSerial == last && chain (1).effects.empty());

    press ("Remove");
    log.record ("Remove retains the other plugin and built-in settings",
                chain (0).effects.size() == 1 && (published().words[0] & enableBit) != 0);

    // The microphone block still holds 0.1 from processingChecks, so there is a signal to silence.
    // Both outputs are compared with exactly zero, not with a small tolerance.
    renderVoice (true);
    log.record ("Muted microphone remains silent with built-in and VST active",
                streamOut[2 * 255] == 0.0f && monitorOut[2 * 255] == 0.0f && held());

    // The hold released in processingChecks is set again. The project is then marked saved just
    // before the slider moves, so the unsaved state can come only from that edit.
    engine->getVstHost().setVoiceHold (true);
    main->getProjectSession().markStateSaved();
    panel.simpleSliders[4].setValue (17.0, juce::sendNotificationSync);
    pump (30);
    panel.timerCallback();
    log.record ("Headphone reverb edits actual independent return and dirties project",
                settingsWords().reverbSendB == 17 && ! settingsWords().reverbSendsLinked && main->getProjectSession().hasUnsavedChanges());

    // "unified" and the file are kept for compactLayoutChecks, which reopens the project and
    // expects this bank, the send of 17 and a single effect.
    unified = {};
    const auto savedUnified = main->getProjectSession().captureProjectDocument (unified);
    log.record ("Unified voice project saves built-in bank and plugin state",
                savedUnified.wasOk() && saveLegacyProject (child ("unified-voice.rvlp"), unified, true).wasOk());

    // The rows are made up but carry the token of the real snapshot, if there is one, and the
    // chain the rack shows. One effect points at the given plug-in file and the other at a file
    // name inside the report folder that is not installed, so the rack has to word the two
    // failures differently.
    const auto kept = rack.getSnapshot();
    ChainSnapshot rows;
    if (kept.has_value())
        rows.token = kept->token;
    rows.token.chain = rack.getShownChain();
    EffectSnapshot unavailable, missing;
    unavailable.name = missing.name = "Ravelinthorpe Test Effect";
    unavailable.nodeSerial = 1;
    missing.nodeSerial = 2;
    unavailable.file = selftest::absolutePathArgument (tokens, "--plugin");
    unavailable.statusText = "Unsupported layout";
    missing.file = child ("not-installed.vst3").getFullPathName();
    rows.effects = { unavailable, missing };
    rack.replaceSnapshot (rows);
    log.record ("Missing and existing-but-unavailable are different states",
                rackRowTitle (rack, 0).endsWith (" Unavailable") && rackRowTitle (rack, 1).endsWith (" Missing"));
    // The real snapshot goes back before the chain is used again, since the made-up rows have no
    // nodes behind them.
    rack.replaceSnapshot (kept);

    // The fault is simulated by setting the flag on the first node. Retry must stay disabled,
    // because a faulted plug-in is present rather than missing. The flag is cleared and the chain
    // refreshed afterwards, so later phases do not inherit the fault.
    auto& nodes = engine->getVstHost().getChainNodes (0);
    if (! nodes.empty())
        nodes.front()->faulted.exchange (true);
    rack.refreshChain();
    const auto* retry = rack.findActionButton ("Retry Missing");
    log.record ("Faulted plugin is distinct and not offered missing-instance retry",
                rack.getChainStatusLabel().getText().contains ("1 faulted") && rackRowTitle (rack, 0).endsWith (" Faulted")
                    && retry != nullptr && ! retry->isEnabled());
    if (! nodes.empty())
        nodes.front()->faulted.exchange (false);
    rack.refreshChain();

    // These effects are added after the project was saved. The chain can now hold up to five, so
    // reopening the file has to bring it back to one.
    for (int i = 0; i < 4; ++i)
        if (const auto found = library->search ("Ravelinthorpe", "All", false); ! found.empty())
            rack.addChosenEntry (found.front());
}
} // namespace rvl::qualitysuite
