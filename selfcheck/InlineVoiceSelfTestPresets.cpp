// The inline-voice phases from the startup state to the dual-bank project: presets and switches.

#include "selfcheck/InlineVoiceSuite.h"
#include "ui/main/ProjectSession.h"
#include "ui/main/ReturnsAndRack.h"
#include "ui/main/VocalPresetLibrary.h"
#include "ui/main/VoicePage.h"

namespace rvl::inlinevoice
{
// Checks the state before any phase has changed it. The detailed line is recorded only when the
// combined condition is false, so a failure names the values behind it before the final require
// repeats the verdict.
void InlineVoiceSuite::startupState()
{
    auto* view = main().getVoicePage().getVoiceEffectsView();
    const int presets = controls().presetChooser.getNumItems();
    const int mode = engine().getVocalProcessingMode().mode;
    const bool passed = session() != nullptr && view != nullptr && view->isEmbedded() && presets == chooserFactoryPresets
                        && main().getProjectSession().getProjectState().pendingProject == nullptr && mode == builtInMode && isMicHeld()
                        && ! isAudioRunning();
    if (! passed)
        log.record ("Startup: session=" + juce::String (session() != nullptr ? 1 : 0) + " FX=" + juce::String (view != nullptr ? 1 : 0)
                        + " presets=" + juce::String (presets) + " workflow=" + juce::String (mode)
                        + " muted=" + juce::String (isMicHeld() ? 1 : 0) + " status=" + main().getStatusText(),
                    false);
    log.require ("Fresh startup enters Built-in with factory presets and stopped/muted audio", passed);
}

// Builds a second MainComponent with its own settings file, separate from the one main() returns,
// and steps it through four window sizes. The snapshot comes after the loop, so it shows the last
// size, 1680 by 960.
void InlineVoiceSuite::nonInlinePreview()
{
    auto preview = std::make_unique<MainComponent> (nullptr, true, folder.getChildFile ("preview-settings.xml"), false,
                                                    UserDataLocations {});
    // With the component's timer stopped, its periodic work no longer runs while the sizes are
    // stepped through.
    preview->stopTimer();
    for (const auto size : { juce::Point<int> (1024, 700), { 1100, 740 }, { 1280, 800 }, { 1680, 960 } })
    {
        preview->setSize (size.x, size.y);
        log.record ("Non-inline layout has one accessible Mic Mute in the strip without overlap", hasSingleStripMicButton (*preview, false));
    }
    log.record ("Render non-inline strip and Effects layout", snapshot (*preview, "microphone-non-inline"));
}

// Checks the geometry of the mic button and then its uniqueness. Component bounds are relative to
// the parent, so the comparisons with the column, the fader and the siblings mean something only
// when the button is a direct child of the strip. For the inline layout the strip is the mixer
// canvas and the effects card lives in the setup canvas; otherwise the window serves for both.
bool InlineVoiceSuite::hasSingleStripMicButton (MainComponent& window, bool inlineLayout)
{
    auto& c = window.getControls();
    auto& mic = c.micButton;
    juce::Component& strip = inlineLayout ? static_cast<juce::Component&> (c.mixerCanvas) : window;
    const auto column = inlineLayout ? window.getLiveLayout().micColumn : window.getPreviewLayout().micColumn;
    const auto frame = inlineLayout ? window.getLiveLayout().effectsCard : window.getPreviewLayout().effectsCard;
    juce::Component& frameSpace = inlineLayout ? static_cast<juce::Component&> (c.setupCanvas) : window;
    const auto& fader = c.faders[0];
    const auto bounds = mic.getBounds();
    const bool parentOk = mic.getParentComponent() == &strip;
    // The button must be at least 64 by 22, lie inside the mic column, stay within the fader's
    // left and right edges and be no taller than the fader. A disabled button is excused from
    // wanting keyboard focus. The effects card may be in another coordinate space, so the button's
    // area is converted with getLocalArea before the overlap test.
    bool ok = mic.isVisible() && (! mic.isEnabled() || mic.getWantsKeyboardFocus()) && parentOk && bounds.getWidth() >= 64
              && bounds.getHeight() >= 22 && column.contains (bounds) && bounds.getX() >= fader.getX()
              && bounds.getRight() <= fader.getRight() && bounds.getHeight() <= fader.getHeight()
              && ! frameSpace.getLocalArea (&mic, mic.getLocalBounds()).intersects (frame);
    // Sibling bounds share the button's coordinate space only if the parent is the strip, hence
    // the guard. Hidden or empty siblings take no room and are skipped.
    if (parentOk)
        for (auto* sibling : strip.getChildren())
            if (sibling != &mic && sibling->isVisible() && ! sibling->getBounds().isEmpty() && ! bounds.isEmpty()
                && sibling->getBounds().intersects (bounds))
                ok = false;
    // Counts by title over the whole window, not just the strip, so a second mic button elsewhere
    // gives 2 and fails. Both titles are matched because the text depends on the mute state.
    int found = 0;
    selftest::forEachVisibleDescendant (window, [&found] (juce::Component& child)
                                        {
                                            if (auto* b = dynamic_cast<juce::Button*> (&child))
                                                if (b->getTitle() == "Mute microphone" || b->getTitle() == "Unmute microphone")
                                                    ++found;
                                        });
    return ok && found == 1;
}

bool InlineVoiceSuite::snapshot (juce::Component& component, const juce::String& name)
{
    return selftest::writeComponentSnapshot (component, folder.getChildFile (name + ".png"), 1.0f);
}

// Creates presetB, selects it and makes the first switch to VST3. It fills presetB, presetFile and
// bytes0, and leaves the preset in VST3 mode, marked Edited and still at revision 1. The save
// steps in vst3AuditionAndSaves count their revisions on from there.
void InlineVoiceSuite::userPresetAndFirstAcknowledgement()
{
    UnifiedVocalPreset a;
    a.name = "My Preset 1";
    log.require ("New user preset defaults to safe Built-in", store().createPreset (a, presetB).wasOk());
    store().userPresetFile (presetB.id, presetFile);

    main().getVocalPresetLibrary().refreshVocalPresetList (true);
    main().getVocalPresetLibrary().selectVocalPreset (presetB.id, 2);
    const bool selected = waitForDocumentOperations() && working().id == presetB.id;
    if (! selected)
        log.record ("User preset selection: " + main().getStatusText() + " | " + controls().presetStatus.getText() + " | "
                        + switchStateText() + " | active=" + working().id + " requested=" + presetB.id,
                    false);
    log.require ("Production controller selects user preset", selected);

    // This changes the working Built-in settings, not the preset file. The value 67 is the marker
    // that vst3AuditionAndSaves looks for later to prove that the Built-in settings survived a
    // trip through VST3 mode.
    engine().getVocalProcessor().controls.setSimpleAmount (builtInMode, 5, 67.0);
    main().getVocalPresetLibrary().refreshVocalPresetControls();
    // The baseline is read after the amount is changed and before the mode is clicked, so a later
    // difference in bytes can come only from the switch.
    log.require ("Capture actual saved preset bytes", readPresetFile (bytes0));

    clickVst3();
    auto* view = main().getVoicePage().getVoiceEffectsView();
    // This has to run straight after the click, before anything waits. While the request is
    // pending the working payload and the toggle must still say Built-in and the effects panel
    // must be disabled; once waitForDocumentOperations has settled the switch, that state is gone.
    log.record ("Requested mode is not Active before ACK", main().getReturnsAndRack().isDocumentOperationPending() && ! workingIsVst3()
                                                               && controls().builtIn.getToggleState() && ! isModalDecisionOpen()
                                                               && view != nullptr && view->isEmbedded()
                                                               && ! view->getPanel().isEnabled());
    log.require ("Mode ACK preserves UUID/name, marks Edited", waitForDocumentOperations() && working().id == presetB.id
                                                                   && working().name == "My Preset 1" && workingIsVst3() && isEdited());
    juce::MemoryBlock now;
    // Unchanged bytes together with revision 1 show that the switch touched the working copy and
    // not the stored preset.
    log.record ("Mode switch never auto-saves", readPresetFile (now) && now == bytes0 && working().revision == 1);
}

// Fills the first of four slots with a made-up application, or clears all four when apps is 0. The
// argument acts as a yes or no: 2 would still give one application.
void InlineVoiceSuite::setApplications (int apps)
{
    MusicApplication edge;
    if (apps > 0)
    {
        edge.processId = 201;
        edge.creationTime = 1;
        edge.executablePath = selftest::fixtureExecutablePath ("c:\\msedge.exe");
        edge.displayName = "msedge";
    }
    ui.apps().setSlotsForTest ({ edge, {}, {}, {} });
    ui.apps().refreshAppMusicControls();
}

// Runs 20 combinations: with and without an application, light and dark, at five window sizes. It
// needs Vocal VST3 mode with a visible but empty rack, which is how
// userPresetAndFirstAcknowledgement leaves things.
void InlineVoiceSuite::emptyVst3Matrix()
{
    auto& c = controls();
    for (const int apps : { 0, 1 })
        for (const bool dark : { false, true })
        {
            setApplications (apps);
            main().setDarkTheme (dark);
            for (const auto size : { juce::Point<int> (1100, 900), { 1280, 900 }, { 1478, 900 }, { 1672, 941 }, { 1920, 1080 } })
            {
                main().setSize (size.x, size.y);
                c.mainViewport.setViewPosition (0, 0);
                const auto& l = main().getLiveLayout();
                // G is the distance from the top of the application column to its fader. A
                // selected application adds 43 pixels of header, giving 97 instead of 54, while
                // the mic and stream columns stay at 54. The fader must shrink to match: its
                // height is H - 34 - G, so H - 88 without an application, equal to the stream
                // fader, and H - 131 with one.
                const int H = l.micColumn.getHeight(), G = apps > 0 ? 97 : 54;
                const auto gain = c.faders[0].getBounds(), hear = c.faders[2].getBounds(), inStream = c.faders[3].getBounds();
                auto* r = rack();
                const bool frame = hasIntactVoiceFrame (main()) && r != nullptr && r->isVisible() && l.returnStrips.empty()
                                   && l.streamColumn.getHeight() == H && gain.getY() - l.micColumn.getY() == 54
                                   && inStream.getY() - l.streamColumn.getY() == 54 && inStream.getHeight() == H - 88
                                   && hear.getY() - l.appColumn.getY() == G && hear.getHeight() == H - 34 - G;
                if (! frame)
                    log.record ("Empty VST3 " + juce::String (apps) + " apps at " + juce::String (size.x) + ": frame "
                                    + l.effectsCard.toString() + " mixer " + l.mixerArea.toString() + " gain " + gain.toString()
                                    + " hear " + hear.toString() + " stream " + inStream.toString() + " H " + juce::String (H),
                                false);
                log.record ("Empty Vocal VST3 retains the Built-in voice frame and source header spacing", frame);
                log.record ("Inline layout has one focusable Mic Mute in the strip, not Effects", hasSingleStripMicButton (main(), true));
                // The focus callback is called directly, so the scrolling it causes can be checked
                // at once without moving real keyboard focus.
                main().globalFocusChanged (&c.micButton);
                log.record ("Nested viewports reveal the mic control when focused",
                            c.mainViewport.getViewArea().contains (c.setupCanvas.getLocalArea (&c.micButton, c.micButton.getLocalBounds())));
                // The focus step may have scrolled the viewport, so it goes back to the origin to
                // give each screenshot the same starting point.
                c.mainViewport.setViewPosition (0, 0);
                log.record ("Screenshot: empty Vocal VST3 with no-app or selected-app header",
                            snapshot (main(), "empty-vocal-apps-" + juce::String (apps) + "-" + juce::String (size.x) + (dark ? "-dark" : "-light")));
            }
        }
    // Later phases start without an application and at an ordinary window size.
    setApplications (0);
    main().setSize (1280, 800);
}

// Holds the effects card to fixed numbers so that a mode change cannot move the layout. The
// content area starts 83 below the card's top, ends 9 above its bottom and is inset 7 on each
// side: a card 260 high leaves 260 - 83 - 9 = 168. Whichever of the rack or the Built-in view is
// showing must fill exactly that rectangle.
bool InlineVoiceSuite::hasIntactVoiceFrame (MainComponent& window)
{
    const auto& l = window.getLiveLayout();
    const auto frame = l.effectsCard;
    const int innerHeight = juce::jmax (0, juce::jmax (juce::jmax (frame.getHeight(), 0) - 83, 0) - 9);
    const juce::Rectangle<int> inner (frame.getX() + 7, frame.getY() + 83, juce::jmax (frame.getWidth() - 14, 0), innerHeight);
    if (frame.getHeight() != 260 || innerHeight != 168 || l.mixerArea.getY() != 356)
        return false;
    auto* embedded = window.getReturnsAndRack().getEmbeddedRack();
    auto* rack = embedded != nullptr ? embedded->getRack() : nullptr;
    // A visible rack decides the result alone; the Built-in view is looked at only when there is
    // no visible rack.
    if (rack != nullptr && rack->isVisible())
        return rack->getPreferredHeight() == 160 && rack->getBounds() == inner;
    auto* view = window.getVoicePage().getVoiceEffectsView();
    return view != nullptr && view->getBounds() == inner;
}

// Tells whether row i has a usable block. A null card fails the check. Containment is tested
// against the whole viewed component rather than the scrolled part, so the scroll position does
// not matter.
bool InlineVoiceSuite::isRackBlockInView (VstRackPanel& r, int i)
{
    auto* block = r.getCard (i);
    auto& viewport = r.getCardViewport();
    auto* container = viewport.getViewedComponent();
    return r.isVisible() && viewport.isVisible() && block != nullptr && block->isVisible() && block->getWidth() > 0
           && block->getHeight() >= 62 && container != nullptr && container->getLocalBounds().contains (block->getBounds());
}

// Takes one preset through a series of saves, with the revision as the thread: it arrives at 1,
// the VST3 save makes it 2, the Built-in save makes it 3, and the refused save must leave it at 3.
// It also fills types, which liveSwitchesWithSlowState uses again.
void InlineVoiceSuite::vst3AuditionAndSaves()
{
    juce::VST3PluginFormat format;
    format.findAllTypesForFile (types, pluginPath);
    log.require ("Local real VST3 fixture discovered", ! types.isEmpty());
    entry = {};
    // getFirst returns null for an empty array, so this line depends on the require above.
    entry.description = *types.getFirst();

    main().getVoicePage().showVoiceEffects (-1);
    auto* r = rack();
    log.require ("Current VST mode exposes only Vocal rack", r != nullptr && r->isVisible());
    r->addChosenEntry (entry);
    r->addChosenEntry (entry);
    // Taken by reference, so the checks further down read the chain's current rows and not a copy.
    auto& nodes = host().getChainNodes (voiceChain);
    const bool two = nodes.size() == 2 && nodes[0]->instance != nullptr && nodes[1]->instance != nullptr;
    if (! two)
    {
        auto text = "Vocal add: " + host().getStatusText() + " | rack enabled=" + juce::String (r->isEnabled() ? 1 : 0)
                    + " | rows=" + juce::String ((int)nodes.size());
        if (! nodes.empty())
            text << " | " << nodes.back()->statusText;
        log.record (text, false);
    }
    log.require ("Actual Add callbacks instantiate two VST3 rows", two);

    // Calling the timer callback directly makes the rack do its periodic update now instead of
    // waiting for the message loop.
    r->timerCallback();
    log.require ("Empty-to-populated Add exposes actual plugin blocks without resizing the parent",
                 isRackBlockInView (*r, 0) && isRackBlockInView (*r, 1));

    // Kept for comparing addresses. When the rack returns to this chain, the same pointer in row 0
    // shows that switching the view did not recreate the plugin.
    auto* firstInstance = nodes[0]->instance.get();
    r->setChain (5, "Empty Return D probe", true);
    r->timerCallback();
    auto* add = r->findActionButton ("Add Effect");
    auto* moveUp = r->findActionButton ("Move Up");
    auto& chainMenu = r->getChainMenuButton();
    // With no rows, Move Up may be either absent or hidden; both count as no stale action.
    log.record ("Selecting an empty owner hides blocks and exposes compact Add without stale actions",
                ! r->getCardViewport().isVisible() && add != nullptr && add->isVisible() && (moveUp == nullptr || ! moveUp->isVisible())
                    && chainMenu.getY() == 0);

    r->setChain (0, "Vocal VST3 inserts", true);
    r->timerCallback();
    log.require ("Returning to populated owner restores visible blocks without changing instances",
                 isRackBlockInView (*r, 0) && isRackBlockInView (*r, 1) && nodes.size() == 2 && nodes[0]->instance.get() == firstInstance
                     && r->getChainStatusLabel().isVisible());

    log.record ("Populating the Vocal VST3 chain retains the Built-in voice frame", hasIntactVoiceFrame (main()));

    // Bypassing and moving a row makes the chain differ from two freshly added copies of the same
    // plugin, so the comparisons that follow have row order and row state to check.
    r->selectRow (1, true);
    if (auto* bypass = r->findActionButton ("Bypass"))
        click (*bypass);
    if (auto* up = r->findActionButton ("Move Up"))
        click (*up);

    log.require ("Capture ordered actual plugin state", main().getVocalPresetLibrary().captureActiveVocalPreset().wasOk());
    // This is the reference for two later checks: the payload read back from the store, and the
    // working chain after a trip to Built-in and back.
    afterCapture = working().payload;
    log.require ("Save VST same UUID without Save As", main().getVocalPresetLibrary().saveActiveVocalPreset().wasOk() && working().id == presetB.id
                                                           && working().name == "My Preset 1" && working().revision == 2 && ! isEdited());
    UnifiedVocalPreset loaded;
    log.require ("Stored VST payload restores mode/state/order/row identity", store().loadUserPreset (presetB.id, loaded).wasOk()
                                                                                  && loaded.payload.isVst3()
                                                                                  && payloadsMatch (loaded.payload, afterCapture));

    clickBuiltIn();
    // The file at revision 2 holds a VST3 payload, so a Delay of 67 cannot come from it and must
    // have been kept in the session. The preset counts as Edited because its mode now differs from
    // the stored one.
    const bool builtInBack = waitForDocumentOperations() && working().id == presetB.id && delayLevelOf (settingsWord()) == 67
                             && isEdited() && ! isModalDecisionOpen();
    if (! builtInBack)
        log.record ("Built-in return: " + main().getStatusText() + " | " + controls().presetStatus.getText() + " | " + switchStateText()
                        + " | Tone=" + juce::String (decodeVocalSettings (settingsWord()).tone),
                    false);
    log.require ("Same-preset return Built-in keeps previous working Delay", builtInBack);

    clickVst3();
    // The live chain is captured again first, so that the comparison uses the state of the
    // restored plugins.
    log.require ("Unsaved return VST restores working chain", waitForDocumentOperations() && main().getVocalPresetLibrary().captureActiveVocalPreset().wasOk()
                                                                  && payloadsMatch (working().payload, afterCapture));

    clickBuiltIn();
    UnifiedVocalPreset third;
    log.require ("Save Built-in mode back on same UUID revision3",
                 waitForDocumentOperations() && main().getVocalPresetLibrary().saveActiveVocalPreset().wasOk() && working().id == presetB.id && working().revision == 3
                     && store().loadUserPreset (presetB.id, third).wasOk() && third.payload.isBuiltIn()
                     && delayLevelOf (third.payload.builtIn().settings) == 67);

    juce::MemoryBlock bytesBefore, bytesAfter;
    // The bytes serve as the baseline for the refused save and are also written to the folder, so
    // that both versions can be compared after a failure.
    log.require ("Capture bytes before failed mode Save",
                 readPresetFile (bytesBefore) && folder.getChildFile ("before-failed-save.rvlvp").replaceWithData (bytesBefore.getData(), bytesBefore.getSize()));

    clickVst3();
    log.require ("New unsaved VST audition completes", waitForDocumentOperations());
    // While this handle is held the preset file cannot be replaced, which forces the save to fail.
    // It is released right after the attempt, before the file is read back.
    log.require ("Owned replacement-denied handle opened", hold.hold (presetFile));
    const auto refused = main().getVocalPresetLibrary().saveActiveVocalPreset();
    hold.release();
    log.record ("Failed Save keeps bytes/revision/Edited/current mode", refused.failed() && readPresetFile (bytesAfter) && bytesAfter == bytesBefore
                                                                            && working().revision == 3 && isEdited() && workingIsVst3());
    log.require ("Save failure evidence preserved",
                 folder.getChildFile ("after-failed-save.rvlvp").replaceWithData (bytesAfter.getData(), bytesAfter.getSize()));

    // Selecting another preset while the current one is Edited must open the decision prompt.
    // Answer 0 is the cancel choice, and the short pump gives it time to take effect before the
    // identity is checked.
    main().getVocalPresetLibrary().selectVocalPreset (makeFactoryPresets()[1].id, 0);
    log.require ("Different preset selection requests unsaved decision", isModalDecisionOpen());
    main().getVocalPresetLibrary().answerVocalPrompt (0);
    run.pump (40);
    log.record ("Cancel preserves audition and identity", working().id == presetB.id && isEdited());

    clickBuiltIn();
    // Revision 3 was saved in Built-in mode, so going back to it matches the stored preset again.
    // Edited must follow that comparison and not stay set just because a switch happened.
    log.require ("Return to exact stored Built-in clears Edited", waitForDocumentOperations() && ! isEdited());
    log.record ("Mode edit never unmutes or resets mixer gains",
                isMicHeld() && engine().getStreamMixer().getLevelControl (StreamMixer::masterLevel).load().level == 0.8f);
}

void InlineVoiceSuite::liveSwitchesWithSlowState()
{
    log.require ("Stream fixture instantiated separately", host().addEffect (streamChain, *types.getFirst(), {}).wasOk());
    // Plugin parameters take normalised values, so 0.25 is a quarter of the Gain range, not a gain
    // factor.
    host().callWithEffect (streamChain, 0, [] (juce::AudioPluginInstance& instance)
                           {
                               for (auto* parameter : instance.getParameters())
                                   if (parameter->getName (64) == "Gain")
                                       parameter->setValueNotifyingHost (0.25f);
                           });

    clickVst3();
    log.require ("Prepare VST mode for live switch test", waitForDocumentOperations());
    Vst3Payload stateBefore;
    log.require ("Capture real opaque state before slow-state injection",
                 host().captureVocalPayload (stateBefore).wasOk() && ! stateBefore.rows.empty());

    auto& node = *host().getChainNodes (voiceChain).front();
    realVoiceInstance = std::move (node.instance);
    auto fixture = std::make_unique<HoldingStatePlugin> (node.description, stateBefore.rows.front().state);
    node.instance = std::shared_ptr<juce::AudioPluginInstance> (std::move (fixture));

    auto& mixer = engine().getStreamMixer();
    for (int level : { StreamMixer::streamMusicLevel, StreamMixer::masterLevel, StreamMixer::streamVoiceLevel })
        storeGain (mixer.getLevelControl (level).getWord(), 1.0f);
    // Sets the mute bit in the same word as the gain, leaving the other bits alone. The voice
    // level stays at 1.0 but muted, so changes in the voice chain should not show up in the Stream
    // signal.
    mixer.getLevelControl (StreamMixer::streamVoiceLevel).getWord().fetch_or (gainWordMuteBit);
    // Nothing may reconfigure the device while the fixture device runs.
    if (auto* controller = main().getController())
    {
        controller->stop();
        run.pumpUntil ([controller]
                       {
                           return controller->isFinished();
                       },
                       2000.0);
    }

    log.require ("Synthetic I/O starts with muted mic and no physical device", attachPresetUiDevice (engine()));
    pump = std::make_unique<OfflineAudioPump> (engine());
    // Waiting for the music path to settle keeps start-up effects out of the continuity figures.
    log.require ("Music ASRC/FIFO settled before watching continuity", pump->waitForWarmUp());

    // The loop begins in VST3 mode and clicks Built-in, VST3, Built-in, VST3, so each click is a
    // real change of mode. It ends in VST3.
    for (int i = 0; i < 4; ++i)
    {
        if (i % 2 == 0)
            clickBuiltIn();
        else
            clickVst3();
        log.require ("In-preset live mode switch ACK", waitForDocumentOperations() && working().id == presetB.id && ! isModalDecisionOpen());
    }

    // The pump is finished before the audio stops and before its figures are read.
    finishPump();
    engine().stopAudio();
    // Requiring at least 51 blocks keeps a run that barely processed anything from passing on zero
    // error and zero missed calls.
    log.record ("Live in-preset mode switches preserve Stream PCM and calls including slow state",
                pumpMaxError < 1.0e-4f && pumpMissed == 0 && pumpBlocks >= 51);
    std::printf ("Offline pump: largest Stream error %.9g (bound 0.0001), %llu missed calls (bound 0), %llu blocks (at least 51)\n",
                 (double)pumpMaxError, (unsigned long long)pumpMissed, (unsigned long long)pumpBlocks);
    std::fflush (stdout);
    log.record ("Live mode switch keeps mic muted and Stream gains",
                isMicHeld() && mixer.getLevelControl (StreamMixer::masterLevel).load().level == 1.0f
                    && mixer.getLevelControl (StreamMixer::streamVoiceLevel).load().muted);
    // missingModuleAndDualBankProject needs Built-in as the active mode and VST3 as the inactive
    // one, so the last VST3 switch is undone here.
    clickBuiltIn();
    log.require ("Settle Built-in after live fixture", waitForDocumentOperations());
}

// First points the inactive VST3 payload at a file that is not there and requests that mode, then
// puts the good payload back and takes both banks through a project save and reopen.
void InlineVoiceSuite::missingModuleAndDualBankProject()
{
    auto& s = *session();
    // Copied by value: it is both what gets restored after the failed request and what the saved
    // and reopened project is compared with.
    const auto inactiveBefore = s.inactivePayload;
    auto inactiveMissing = inactiveBefore;
    if (inactiveMissing.isVst3() && ! inactiveMissing.vst3().rows.empty())
        inactiveMissing.vst3().rows.front().description.fileOrIdentifier = folder.getChildFile ("missing.vst3").getFullPathName();
    s.storeInactivePayload (inactiveMissing);

    clickVst3();
    log.require ("Missing target request settles without fallback", waitForDocumentOperations());
    // A failed request must leave Built-in running and the missing path still in the inactive
    // bank, so the reference to the module is not lost or swapped for something else.
    log.record ("Failed mode request keeps current graph/UUID and missing state",
                engine().getVocalProcessingMode().mode == builtInMode && working().id == presetB.id && ! workingIsVst3()
                    && payloadsMatch (session()->inactivePayload, inactiveMissing));
    // The good payload has to be back before the project is saved, or the file would contain the
    // missing path.
    session()->storeInactivePayload (inactiveBefore);

    const auto project = folder.getChildFile ("dual-mode.rvlp");
    log.require ("Project v3 saves both session banks", main().getProjectSession().saveProjectTo (project, false, false).wasOk());
    auto& document = dualModeDocument;
    log.require ("Project embeds active and inactive, preset remains single payload",
                 loadExclusiveProjectFile (project, document).wasOk() && document.inactivePayload.has_value()
                     && payloadsMatch (*document.inactivePayload, inactiveBefore));

    // Marking the state as saved means the reopen does not start from unsaved changes.
    main().getProjectSession().markStateSaved();
    main().getProjectSession().openProjectFile (project);
    // The session is fetched again and tested for null after the project has been applied, instead
    // of relying on the reference taken at the top of the method.
    log.require ("Production project reopens both banks without preset-library dependence",
                 waitForProjectApplied() && session() != nullptr && payloadsMatch (session()->inactivePayload, inactiveBefore));
}
} // namespace rvl::inlinevoice
