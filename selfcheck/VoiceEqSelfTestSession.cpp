// The voice-eq suite's session: a main component over an engine with no device, a new
// vocal-preset project, and the Tone / EQ and compressor pages walked as a user walks them.

#include "dsp/EqResponse.h"
#include "dsp/VoiceFxCodecs.h"
#include "engine/AudioEngine.h"
#include "selfcheck/OfflineDevice.h"
#include "selfcheck/VoiceEqSuite.h"
#include "storage/PayloadCodec.h"
#include "storage/ProjectExclusiveFile.h"
#include "ui/look/UiPrefs.h"
#include "ui/main/MainComponent.h"
#include "ui/main/MainProjectState.h"
#include "ui/main/ProjectSession.h"
#include "ui/main/VocalPresetLibrary.h"
#include "ui/main/VoicePage.h"
#include "ui/vocalfx/CompPage.h"
#include "ui/vocalfx/EqPage.h"
#include "ui/vocalfx/FxEditorWindow.h"
#include "ui/vocalfx/VocalFxPanel.h"
#include "ui/vocalfx/VoiceEffectsView.h"

#include <cmath>

namespace rvl::voiceeq
{
namespace
{
// The stage ids are what the panel's selectStage and the pages' descriptors use. They also number
// the bits of the bypass mask: compressorStage 3 gives 1 << 3 = 8, the value the compressor
// audition is checked against.
constexpr int toneStage = 2, compressorStage = 3, delayStage = 6;

juce::String describeBand (const fx2::EqBand& b)
{
    return "type " + juce::String ((int)b.type) + ", " + juce::String (b.frequencyHz) + " Hz, Q " + juce::String (b.q) + ", "
           + juce::String (b.gainDb) + " dB" + (b.enabled ? "" : ", off");
}

// The bound is inclusive, and a NaN on either side compares false, so a broken value fails its
// check instead of slipping through.
bool near (double a, double b, double tolerance) { return std::abs (a - b) <= tolerance; }

/** The 27 published words with the seven EQ words cleared, for publishVoiceFx. */
VoiceFxParameters publishWithoutEqBank (const VocalControls& block)
{
    // Works on a copy read from the block. Nothing changes in the block until the caller passes
    // the returned words to publishVoiceFx.
    VoiceFxParameters words;
    readPublishedVoiceFx (block.published, words);
    // Seven is the length of the array getEqWords returns, and ageOldProject clears the same run.
    // All three have to change together if the bank grows.
    for (size_t w = 0; w < 7; ++w)
        words.words[VoiceFxParameters::voiceEq + w] = 0;
    return words;
}

// Low Cut is bit 0 of the stage mask in the host settings word, not one of the EQ words. A
// comparison of EQ bands alone therefore cannot see this switch.
bool lowCutStageOn (const VocalControls& block) { return (readHostSettingsWord (block).stageMask & 1) != 0; }
} // namespace

FxPage* VoiceEqSuite::findPage (int stageId) const { return editor().findPage (stageId); }

// Builds the state the journeys rely on, in dependency order: engine, isolated folders, main
// component, project, panel, and last the layout areas.
void VoiceEqSuite::sessionSetUp()
{
    // 1. The suite engine with the synthetic microphone off and no device type at all.
    enginePtr = makeSuiteEngine (false, reportFile ("isolated-vst"), false);
    // The folders have to exist before the locations are read from them, because the main
    // component receives those locations in its constructor.
    if (! isolated.create (folder, "user-data-"))
        throw std::runtime_error ("the isolated user-data folders could not be made");
    const UserDataLocations locations { isolated.getInstall(), isolated.getUserData(), isolated.getDocuments() };
    // The component gets a raw pointer, so enginePtr has to stay alive for as long as mainPtr
    // does.
    mainPtr = std::make_unique<MainComponent> (enginePtr.get(), false, reportFile ("settings.xml"), true, locations);
    mainPtr->stopTimer();
    // No timer runs while the suite does, so no fade could ever finish: pages show at once,
    // as they do for a user who turned motion off.
    uiprefs::setMotionEnabled (false);

    // 2, 3. A new vocal-preset project.
    main().getProjectSession().markStateSaved();
    // The session is marked as saved just before the project is replaced, the same order that is
    // used ahead of each openProjectFile call in the suite's steps below.
    main().getProjectSession().newVocalPresetProject();
    const bool restored = waitForProjectRestore();
    // The preset session has to exist from here on, because eqJourney dereferences it to ask
    // whether the new project counts as edited.
    selftest::requireCheck (log, "Exclusive Built-in session",
                            restored && main().getProjectSession().getProjectState().presetSession != nullptr
                                && engine().getVocalProcessingMode().mode == (int)VocalMode::builtIn,
                            "restored " + juce::String ((int)restored) + ", mode " + juce::String (engine().getVocalProcessingMode().mode));

    // 4, 5. The inline voice panel.
    main().setSize (1280, 800);
    // The preset controls are refreshed before the effects view is rebuilt. The reopened project
    // goes through the same two calls in the same order.
    main().getVocalPresetLibrary().refreshVocalPresetControls();
    main().getVoicePage().rebuildVoiceEffectsView();
    auto* view = main().getVoicePage().getVoiceEffectsView();
    // The null test comes first in the chain, so a missing view gives a failed check and not a
    // crash while the check is being evaluated.
    selftest::requireCheck (log, "Inline voice panel",
                            view != nullptr && view->isEmbedded() && view->getPanel().getWorkflow() == 1
                                && view->getPanel().getKnobPanel() != nullptr);

    // 6. Where the mixer lies, to see later that nothing moved it.
    layoutA = main().getLiveLayout().mixerArea;
    // Both areas are taken after setSize, since a later resize would move them by itself.
    // eqJourney compares them by value at its start and at its end.
    layoutB = main().getLiveLayout().effectsArea;
}

// One long walk in which the steps build on each other: the selected band, the level, the active
// compare slot and the undo history carry over from one check to the next. Moving or removing a
// step can change what later undo calls and comparisons see.
void VoiceEqSuite::eqJourney()
{
    auto& b = block();
    const auto mixerUnmoved = [this]
    {
        return main().getLiveLayout().mixerArea == layoutA && main().getLiveLayout().effectsArea == layoutB;
    };
    const auto eqState = [&b]
    {
        // Decodes the live words on each call and returns a separate state. A variable such as s
        // is therefore a snapshot and has to be assigned again after an edit before it is checked.
        return decodeEqWords (b.published.getEqWords());
    };

    // 1, 2. Tone Details opens the editor and changes nothing.
    const auto before = capture();
    // The baseline is captured before this click, so anything the opening itself writes would show
    // up in the sameAs comparison that follows.
    clickDetails (0);
    selftest::requireCheck (log, "Tone Details opens the FX editor window", windowVisible() && panel().getSelectedStage() < 0);
    log.record ("Opening the editor changes nothing", sameAs (before) && mixerUnmoved());

    // 3, 4. The session plays the New effects; Simple shows first.
    const auto& published = b.published;
    // Besides the six effects being on, the project must still count as unedited: starting with
    // New effects is the initial state and not a change by the user.
    log.record ("A new session already plays the New effects",
                published.isEqEnabled() && published.isCompEnabled() && published.isDeEssEnabled() && published.isDenoiseEnabled()
                    && published.isReverbEnabled() && published.isDelayEnabled() && ! main().getProjectSession().getProjectState().presetSession->isEdited());
    auto& eq = page<EqPage> (toneStage);
    log.record ("Simple controls are ready",
                eq.simpleCell (0).isVisible() && ! eq.advancedCell (0).isVisible() && eq.getPlot().isEnabled());

    // 5, 6. Hidden, the editor holds nothing; shown, it refreshes again.
    hideWindow();
    // The processor's tap mode is read as well as the editor's refresh state, because the audio
    // side has its own switch and could go on filling the ring with no page to drain it.
    log.record ("Hidden editor holds no timer and no audio tap", ! editor().isRefreshRunning() && processor().tapMode.load() == 0);
    showWindow();
    log.record ("Shown editor is active again", editor().isRefreshRunning());

    // 7, 8. A Classic tone becomes the New EQ when its page opens.
    b.setToneLevel (85.0);
    // The tone level is set first and the EQ words are cleared second, so that showPage then meets
    // an empty bank with a Classic value of 85 to convert.
    publishVoiceFx (b.published, publishWithoutEqBank (b));
    editor().showPage (&eq);
    const auto converted = eqState();
    // Band numbers in the texts count from 1 and the array from 0, so bands[3] is band 4. Gains
    // may differ by 0.01 dB, while frequency and output have to match exactly.
    log.record ("A Classic tone is converted when its page opens",
                converted.enabled && near (converted.bands[3].gainDb, 2.1, 0.01) && converted.bands[3].frequencyHz == 4500.0
                    && near (converted.bands[5].gainDb, 1.4, 0.01) && converted.outputDb == 0.0,
                "band 4 " + describeBand (converted.bands[3]) + "; band 6 " + describeBand (converted.bands[5]) + "; output "
                    + juce::String (converted.outputDb));
    // Conversion copies the tone and does not consume it: the host word still reads 85 after the
    // bank was filled. The two older tone stages have to be off at the same time.
    log.record ("Classic tone value is kept", readHostSettingsWord (b).tone == 85 && ! published.isStudioToneEnabled()
                                                  && ! published.isVoiceColorEnabled());

    // 9, 10. Reset and its undo.
    click (editor().resetButton);
    auto s = eqState();
    log.record ("Reset is flat and one click", fx2::sameEqBands (s.bands, fx2::makeDefaultEqBands()) && s.outputDb == 0.0);
    editor().undo();
    // The comparison is with the converted bands and not with defaults, so one undo has to cross
    // exactly the Reset and stop there.
    log.record ("Undo returns the settings before Reset", fx2::sameEqBands (eqState().bands, converted.bands));

    // 11, 12. The sound presets; level and band changes alone write nothing.
    click (editor().resetButton);
    // Each preset replaces the one before, so the check after the loop describes the last preset
    // alone. Its band 3 gain of -5.5 dB is the mark that the final click took effect.
    for (int i = 0; i < EqPage::numPresets; ++i)
        click (eq.getPresetButton (i));
    s = eqState();
    // Auto gain has to be on and the output away from zero, which shows that the level was matched
    // to the preset's curve and not left at the flat setting.
    log.record ("Sound presets write the bank with matched level", s.autoGain && s.bands[2].gainDb == -5.5 && s.outputDb != 0.0,
                "auto gain " + juce::String ((int)s.autoGain) + ", band 3 " + describeBand (s.bands[2]) + ", output " + juce::String (s.outputDb));
    click (eq.getPresetButton (2)); // "Clear voice"
    const auto chosen = capture();
    for (int k = 0; k < 4; ++k)
    {
        // Passes 0 and 2 show Advanced, passes 1 and 3 show Simple. Bands are selected in both
        // levels, and the loop ends in Simple with the last band, index 5, selected.
        editor().setAdvanced (k % 2 == 0);
        refreshEditorTimes (5);
        for (int band = 0; band < 6; ++band)
            eq.selectBand (band);
    }
    log.record ("Switching Simple/Advanced and selecting bands changes nothing", sameAs (chosen));

    // 13, 14. A Simple knob is the Advanced parameter, beyond its own range too.
    editor().setAdvanced (false);
    // The Simple cell belongs to a fixed band, whereas the Advanced gain knob follows the selected
    // band. Band index 3 therefore has to be selected before the two values can be compared.
    setSync (eq.simpleCell (3).knob, 4.2);
    editor().setAdvanced (true);
    eq.selectBand (3);
    log.record ("A Simple knob is the Advanced parameter",
                near (eqState().bands[3].gainDb, 4.2, 1e-9) && near (eq.advancedCell (1).knob.getValue(), 4.2, 1e-9),
                "band 4 " + describeBand (eqState().bands[3]) + ", Advanced gain " + juce::String (eq.advancedCell (1).knob.getValue()));
    // 11.5 dB lies outside the Simple knob's range. The baseline is captured after the switch to
    // Simple, so sameAs covers the refreshes, and the test against 11.5 catches a clamp made by
    // the switch itself.
    setSync (eq.advancedCell (1).knob, 11.5);
    editor().setAdvanced (false);
    const auto beyond = capture();
    refreshEditorTimes (5);
    log.record ("Simple shows a value beyond its safe range without changing it",
                sameAs (beyond) && near (eqState().bands[3].gainDb, 11.5, 1e-9) && eq.simpleCell (3).valueLabel.getText() == "+11.5 dB",
                "band 4 " + describeBand (eqState().bands[3]) + ", text " + eq.simpleCell (3).valueLabel.getText());

    // 15 to 17. Band types.
    editor().setAdvanced (true);
    eq.selectBand (4);
    // The synchronous notification makes the page react before the next line reads the bank; an
    // asynchronous one would wait for a message queue that is not running. A notch has no gain, so
    // the gain knob has to be disabled.
    eq.getTypeChooser().setSelectedId (6, juce::sendNotificationSync);
    log.record ("Band type changes", eqState().bands[4].type == fx2::EqBandType::notch && ! eq.advancedCell (1).knob.isEnabled(),
                "band 5 " + describeBand (eqState().bands[4]));
    editor().undo();
    log.record ("Undo restores the type", eqState().bands[4].type == fx2::EqBandType::bell, "band 5 " + describeBand (eqState().bands[4]));
    eq.selectBand (0);
    // Item ids depend on the selected band. On band 1 the list has two entries and id 2 means the
    // 24 dB cut, while on band 5 id 6 meant the notch.
    eq.getTypeChooser().setSelectedId (2, juce::sendNotificationSync);
    log.record ("Low cut offers 12 and 24 dB only",
                eq.getTypeChooser().getNumItems() == 2 && eqState().bands[0].type == fx2::EqBandType::lowCut24,
                juce::String (eq.getTypeChooser().getNumItems()) + " items, band 1 " + describeBand (eqState().bands[0]));

    // 18, 19. Band 1's switch is the Low Cut stage.
    const bool lowCutBefore = lowCutStageOn (b);
    // The result is compared with the state before the click, so the check holds whether Low Cut
    // started on or off.
    click (eq.bandOnButton);
    log.record ("Band 1 switch is the Low Cut stage", lowCutStageOn (b) != lowCutBefore);
    editor().undo();
    // The switch lives in the host settings word, so this undo has to restore more than the EQ
    // bank.
    log.record ("Undo covers the stage switch", lowCutStageOn (b) == lowCutBefore);

    // 20. Two compare slots.
    click (eq.getPresetButton (1)); // "Warm"
    const auto bandsA = eqState().bands;
    // Slot A's sound is copied before the change to B, and then B is edited away from it. Slot B
    // is still the active one when the walk continues.
    click (editor().copyButton);
    click (editor().slotBButton);
    click (eq.getPresetButton (3)); // "Bright"
    const auto bandsB = eqState().bands;
    click (editor().slotAButton);
    const auto shownA = eqState().bands;
    click (editor().slotBButton);
    const auto shownB = eqState().bands;
    // The last condition matters: if both presets gave equal bands, the two recalls would match
    // even with a single shared slot.
    log.record ("A/B recalls both settings",
                fx2::sameEqBands (shownA, bandsA) && fx2::sameEqBands (shownB, bandsB) && ! fx2::sameEqBands (bandsA, bandsB));

    // 21 to 23. Auditions are no edits and end with the window.
    const auto audition = capture();
    click (editor().beforeAfterButton);
    // The audition shows in the processor's bypass mask while the captured settings stay equal, so
    // nothing of it can end up in a saved project.
    log.record ("Before/after is an audition, not an edit", processor().bypassMask.load() != 0 && sameAs (audition));
    eq.selectBand (3);
    click (eq.listenButton);
    // Listen mode holds the zero-based index of the band, so 3 is band 4. The value -1 means that
    // no band is being listened to, because 0 is already band 1.
    log.record ("Listen to band is not an edit", processor().listenMode.load() == 3 && sameAs (audition),
                "listen mode " + juce::String (processor().listenMode.load()));
    hideWindow();
    // Both values live in the processor and not in the window, so hiding the window has to reset
    // them actively. Otherwise the bypass and the solo band would go on sounding with no button in
    // view.
    log.record ("Closing ends both auditions", processor().bypassMask.load() == 0 && processor().listenMode.load() == -1);
    showWindow();

    // 24 to 26. The plot's keys, and undo back through them.
    editor().setAdvanced (true);
    // The keys act on the selected band, so the band has to be chosen before its starting values
    // are saved.
    eq.selectBand (3);
    const auto saved = eqState().bands[3];
    const auto pressPlotKey = [&eq] (int keyCode, juce::ModifierKeys modifiers)
    {
        // The key goes straight to the plot, which makes the result independent of keyboard focus
        // and of any window events.
        eq.getPlot().keyPressed (juce::KeyPress (keyCode, modifiers, 0));
    };
    pressPlotKey (juce::KeyPress::upKey, {});
    pressPlotKey (juce::KeyPress::rightKey, {});
    pressPlotKey (juce::KeyPress::upKey, juce::ModifierKeys::ctrlModifier);
    const auto keyed = eqState().bands[3];
    // Up raises gain, Right raises frequency and Ctrl+Up raises Q. The check asks for the
    // direction alone, so the step sizes can change without breaking it.
    log.record ("Arrow keys edit gain, frequency and Q",
                keyed.gainDb > saved.gainDb && keyed.frequencyHz > saved.frequencyHz && keyed.q > saved.q,
                "was " + describeBand (saved) + ", is " + describeBand (keyed));
    // Keys count bands from 1 and getSelectedBand counts from 0, so '2' has to give 1.
    pressPlotKey ('2', {});
    log.record ("Number keys select a band", eq.getSelectedBand() == 1, "selected " + juce::String (eq.getSelectedBand()));
    const auto undoUntilBandRestored = [&]
    {
        // How many undo steps three key presses make is left open. The test comes before each
        // undo, so the walk stops at the first match and does not run on into older edits; 80 is
        // the limit if no match turns up.
        for (int i = 0; i < 80; ++i)
        {
            if (eqState().bands[3] == saved)
                break;
            editor().undo();
        }
        return eqState().bands[3] == saved;
    };
    log.record ("Undo walks back through keyboard edits", undoUntilBandRestored(), "band 4 " + describeBand (eqState().bands[3]));

    // 27. Home returns a knob to its default. The knob reports the change asynchronously;
    // the suite serves no message queue, so it delivers that notification itself.
    editor().setAdvanced (false);
    auto& body = eq.simpleCell (1).knob;
    // Moves the knob away from its default first, since a Home key that did nothing would
    // otherwise pass the 0.0 dB check.
    setSync (body, 2.0);
    body.keyPressed (juce::KeyPress (juce::KeyPress::homeKey));
    if (body.onValueChange)
        body.onValueChange();
    log.record ("Home resets a knob", eqState().bands[1].gainDb == 0.0, "band 2 " + describeBand (eqState().bands[1]));

    // 28. Keyboard focus order.
    for (const bool advanced : { false, true })
    {
        editor().setAdvanced (advanced);
        const auto traverser = editor().createKeyboardFocusTraverser();
        // Without a traverser the list is empty, and the minimum of 13 stops then fails the check.
        // An empty list would otherwise pass, as it holds no unnamed component.
        const auto stops = traverser != nullptr ? traverser->getAllComponents (&editor()) : std::vector<juce::Component*>();
        bool named = stops.size() > 12;
        juce::String unnamed;
        // A component counts as unnamed when title and name are both empty and it is not a Button.
        // The type name is logged because such a component has nothing else to identify it by.
        for (auto* c : stops)
            if (c->getTitle().isEmpty() && c->getName().isEmpty() && dynamic_cast<juce::Button*> (c) == nullptr)
            {
                named = false;
                unnamed << (unnamed.isEmpty() ? "" : ", ") << typeid (*c).name();
            }
        log.record (juce::String (advanced ? "Advanced" : "Simple") + ": every Tab stop has a name", named,
                    juce::String ((int)stops.size()) + " stops; unnamed: " + unnamed);
    }

    // 29 to 33. Every way out of the editor and back in.
    const bool escaped = window()->escapeKeyPressed();
    // Both the return value and the window are tested: the key has to be reported as handled, and
    // the window has to be gone.
    log.record ("Escape closes the window", escaped && ! windowVisible());
    showWindow();
    panel().setEnabled (false);
    log.record ("Disabling the vocal panel closes the editor", ! windowVisible());
    panel().setEnabled (true);
    panel().selectStage (2);
    log.record ("Every EQ entry opens the editor while New is on", windowVisible() && panel().getSelectedStage() < 0);
    hideWindow();
    // The window is hidden before this entry is used, so its being visible afterwards can only
    // come from the entry. The Delay step starts with the window open and therefore tests the
    // current page's stage id as well.
    panel().selectStage (0);
    log.record ("Low Cut entry opens the editor while New is on", windowVisible());
    panel().selectStage (6);
    auto* current = editor().getCurrentPage();
    log.record ("Delay opens the editor too, no old popup is left",
                windowVisible() && panel().getSelectedStage() < 0 && panel().getDetailRows() == 0 && current != nullptr
                    && current->getDescriptor().stageId == delayStage);

    // 34, 35. The Tone card draws the curve; the mixer never moved.
    panel().collapseDetail();
    // No timer runs, so the card has to be refreshed by hand before its knob and curve are read.
    knobPanel().refresh();
    log.record ("Tone card shows the curve instead of a knob", ! knobPanel().knobs[0].isVisible() && ! knobPanel().getToneCurve().isEmpty());
    log.record ("Mixer layout did not move", mixerUnmoved());
}

// Saves the edited EQ, reads the file back on its own, then reopens it through the session. The
// two readings separate a fault in writing from a fault in restoring.
void VoiceEqSuite::eqProjectAndReopen()
{
    auto& b = block();
    // Captured before saving and used for both comparisons, first with the payload in the file and
    // then with the live block after the reopen.
    const auto saved = capture();
    const auto file = reportFile ("new-eq.rvlp");
    const auto written = main().getProjectSession().saveProjectTo (file, false, false);
    selftest::requireCheck (log, "Save project with New EQ", written.wasOk(), written.getErrorMessage());

    ExclusiveProjectDocument document;
    const auto read = loadExclusiveProjectFile (file, document);
    log.record ("Project keeps the exact New EQ", read.wasOk() && payloadsMatch (document.preset.payload, saved), read.getErrorMessage());

    // Switches the EQ off in the live block before the reopen. Without this, the old state would
    // still be in place and the last check could pass with nothing restored.
    b.published.setCustomEqEnabled (false);
    main().getProjectSession().markStateSaved();
    main().getProjectSession().openProjectFile (file);
    selftest::requireCheck (log, "Reopen project", waitForProjectRestore());
    log.record ("Reopened project plays the New EQ", sameAs (saved) && b.published.isEqEnabled());

    main().getVocalPresetLibrary().refreshVocalPresetControls();
    main().getVoicePage().rebuildVoiceEffectsView();
    panel().openEffectsEditor (toneStage);
    selftest::requireCheck (log, "Editor after reopen", windowVisible());
    // The page is looked up after the view was rebuilt. A reference taken before the rebuild
    // should not be carried across it.
    auto& eq = page<EqPage> (toneStage);
    editor().showPage (&eq);
    click (eq.getPresetButton (2)); // "Clear voice"
    tapNoiseMade = true;

    runTextFit ({ {}, {}, true, false, 0, [&eq]
                  {
                      std::vector<fxui::KnobCell*> cells;
                      for (int i = 0; i < 5; ++i)
                          cells.push_back (&eq.simpleCell (i));
                      return cells;
                  },
                  {},
                  90,
                  [&eq]
                  {
                      return eq.getPlot().getHeight();
                  } });
    runSnapshots ({ "eq-", "mixer-new-eq-", true,
                    [this, &eq]
                    {
                        processor().tapMode.store (1);
                        // Twelve rounds of 1600 frames are 19200 frames, or 0.4 s at 48 kHz.
                        // Pulling after each round drains the ring, so it has to hold one round
                        // and not the whole signal.
                        for (int i = 0; i < 12; ++i)
                        {
                            feedTapNoise();
                            pullInto (eq.getSpectrum(), true);
                        }
                        eq.getPlot().repaint();
                    } });
}
} // namespace rvl::voiceeq

namespace rvl::voiceeq
{
namespace
{
juce::String describeComp (const fx2::CompState& c)
{
    return "threshold " + juce::String (c.thresholdDb) + ", ratio " + juce::String (c.ratio) + ", knee " + juce::String (c.kneeDb)
           + ", attack " + juce::String (c.attackMs) + ", release " + juce::String (c.releaseMs) + ", leveler "
           + juce::String (c.levelerPercent) + ", mix " + juce::String (c.blendPercent) + ", makeup " + juce::String (c.makeupDb)
           + ", auto loudness " + juce::String ((int)c.autoLoudness) + ", auto release " + juce::String ((int)c.autoRelease)
           + ", detector flag " + juce::String ((int)c.detectorRms) + ", enabled " + juce::String ((int)c.enabled);
}

// Returns the seven words by value, so a result kept from before a conversion or a Reset does not
// follow later changes in the block.
std::array<std::uint64_t, 7> eqWordsOf (const VocalControls& block) { return block.published.getEqWords(); }
} // namespace

// Relies on the editor and project left by the EQ walk and, like it, passes state from step to
// step. The EQ words are compared along the way to show that compressor actions do not reach into
// the neighbouring bank.
void VoiceEqSuite::compressorJourney()
{
    auto& b = block();
    auto& comp = page<CompPage> (compressorStage);
    auto& eqPage = page<EqPage> (toneStage);
    const auto state = [&comp]
    {
        return comp.getState();
    };
    const auto onCompressor = [this, &comp]
    {
        return editor().getCurrentPage() == &comp;
    };
    // Makes the page convert again: it clears the two compressor words, publishes them, and enters
    // the page anew. The detour over the EQ page is needed because the compressor page may already
    // be current, and showing it again would then be no page change.
    const auto reopenCompressorPageFresh = [&]
    {
        VoiceFxParameters words;
        readPublishedVoiceFx (b.published, words);
        words.words[VoiceFxParameters::voiceComp] = words.words[VoiceFxParameters::voiceComp + 1] = 0;
        publishVoiceFx (b.published, words);
        editor().showPage (&eqPage);
        editor().showPage (&comp);
    };

    // 1 to 3. Every way into the page ends on it.
    panel().collapseDetail();
    clickDetails (2);
    // Goes to Delay in between, so that the second Details click has a different page to replace.
    panel().selectStage (6);
    clickDetails (2);
    log.record ("Opening a page replaces the page of another effect", onCompressor() && panel().getDetailRows() == 0);
    log.record ("Compression Details opens the compressor page", windowVisible() && onCompressor() && panel().getSelectedStage() < 0);
    editor().setAdvanced (false);
    log.record ("Compressor controls are ready", comp.simpleCell (0).isVisible());

    // 4, 5. A Classic compression amount becomes the New compressor.
    b.setDetailSetting (5, 60.0);
    // Taken after the Classic amount is set and before the page converts it, so a difference found
    // later can only come from the conversion.
    const auto keptEq = eqWordsOf (b);
    reopenCompressorPageFresh();
    auto s = state();
    log.record ("New compressor starts near the Classic amount",
                b.published.isCompEnabled() && near (s.thresholdDb, -20.8, 0.01) && near (s.ratio, 3.4, 0.01) && s.releaseMs == 80.0
                    && ! s.autoRelease,
                describeComp (s));
    log.record ("Converting it leaves the EQ bank alone", eqWordsOf (b) == keptEq && b.published.isEqEnabled());

    // 6. A custom Classic studio compressor carries over exactly.
    auto& studio = b.published.words[PublishedVoiceFx::studioCompressorPosition];
    // Bit 63 is the switch and shares its word with the encoded settings. It is kept across the
    // store, because encoding alone would overwrite it.
    const auto switchBit = studio.load() & (std::uint64_t { 1 } << 63);
    // The settings are stored while the switch still has its old value, and the switch is set in a
    // second step. The version goes up after each step, so a reader that watches it learns of both
    // changes.
    studio.store (encodeStudioCompressorWord ({ -31.0, 6.0, 2.0, 300.0 }) | switchBit);
    b.published.version.fetch_add (1);
    studio.fetch_or (std::uint64_t { 1 } << 63);
    b.published.version.fetch_add (1);
    reopenCompressorPageFresh();
    s = state();
    // The Classic word carries four values: threshold, ratio, attack and release. The knee,
    // leveler and makeup it has no place for have to come out as 0, or the sound would change in
    // the conversion.
    log.record ("Custom Classic settings carry over exactly",
                s.thresholdDb == -31.0 && s.ratio == 6.0 && s.attackMs == 2.0 && s.releaseMs == 300.0 && s.kneeDb == 0.0
                    && s.levelerPercent == 0.0 && s.makeupDb == 0.0,
                describeComp (s));

    // 7, 8. Presets, then level and page changes that write nothing.
    for (int i = 0; i < CompPage::numPresets; ++i)
        click (comp.getPresetButton (i));
    // As with the EQ presets, the values belong to the last preset clicked, here the one with a 45
    // percent blend.
    s = state();
    log.record ("Compressor presets write the bank with auto loudness", s.autoLoudness && s.blendPercent == 45.0 && s.makeupDb > 0.0,
                describeComp (s));
    click (comp.getPresetButton (1)); // "Even vocal"
    const auto chosen = capture();
    for (int k = 0; k < 6; ++k)
    {
        // Even passes show Advanced and the compressor page, odd passes Simple and the EQ page.
        // The sixth pass ends on the EQ page, so the compressor page is shown once more before the
        // comparison.
        editor().setAdvanced (k % 2 == 0);
        refreshEditorTimes (3);
        editor().showPage (k % 2 == 0 ? (FxPage*)&comp : (FxPage*)&eqPage);
    }
    editor().showPage (&comp);
    log.record ("Changing level or page changes nothing", sameAs (chosen));

    // 9 to 12. Simple and Advanced knobs are one setting; undo goes back to the gesture.
    editor().setAdvanced (false);
    // An Amount of 55 has to read as -33.0 dB, both in the state and on the Advanced Threshold
    // knob. That value is also the one the later undo must return to.
    setSync (comp.simpleCell (0).knob, 55.0);
    log.record ("Amount is the threshold", near (state().thresholdDb, -33.0, 1e-9) && near (comp.advancedCell (0).knob.getValue(), -33.0, 1e-9),
                describeComp (state()) + "; Threshold knob " + juce::String (comp.advancedCell (0).knob.getValue()));
    // This counts as one gesture: a single undo further down has to go from -24.3 straight back to
    // -33.0, without stopping at values in between.
    turn (comp.advancedCell (0), -24.3);
    const auto advancedValue = capture();
    refreshEditorTimes (4);
    log.record ("Simple does not round an Advanced value", sameAs (advancedValue) && near (state().thresholdDb, -24.3, 1e-9),
                describeComp (state()));
    s = state();
    // The expected makeup is worked out again from the current state, so the check still holds
    // when the threshold changes. The makeup knob is disabled while the rule sets its value.
    log.record ("Auto loudness follows the curve", near (s.makeupDb, roundedAutoMakeupDb (s), 1e-9) && ! comp.simpleCell (4).knob.isEnabled(),
                describeComp (s) + "; rule " + juce::String (roundedAutoMakeupDb (s)));
    editor().undo();
    log.record ("Undo on the compressor page", near (state().thresholdDb, -33.0, 1e-9), describeComp (state()));

    // 13, 14. Toggles and Reset.
    const bool detectorBefore = state().detectorRms;
    click (comp.getAutoLoudnessButton());
    click (comp.getAutoReleaseButton());
    click (comp.getDetectorButton());
    s = state();
    log.record ("Toggles write the bank", ! s.autoLoudness && ! s.autoRelease && s.detectorRms && ! detectorBefore, describeComp (s));
    // Used for the Reset check and again for the A/B check, so no EQ edit may be placed between
    // here and there.
    const auto eqBeforeReset = eqWordsOf (b);
    click (editor().resetButton);
    s = state();
    log.record ("Reset touches only the compressor", eqWordsOf (b) == eqBeforeReset && s.thresholdDb == -24.0 && s.enabled, describeComp (s));

    // 15 to 17. Compare slots and the audition belong to this effect.
    click (comp.getPresetButton (2)); // "Broadcast"
    const auto a = state();
    click (editor().slotBButton);
    click (comp.getPresetButton (3)); // "Punchy"
    // Slot A holds Broadcast and slot B Punchy. Returning to A has to restore the whole compressor
    // state while the EQ words stay as they were before the Reset.
    click (editor().slotAButton);
    log.record ("A/B is per effect", state() == a && eqWordsOf (b) == eqBeforeReset, describeComp (state()));
    click (editor().beforeAfterButton);
    // 8 is 1 << 3, the bit of the compressor stage. Testing for equality also shows that no other
    // stage is bypassed.
    log.record ("Before/after covers the compressor stage only", processor().bypassMask.load() == 8u,
                "mask " + juce::String (processor().bypassMask.load()));
    editor().showPage (&eqPage);
    // The window stays open here, so the page change alone has to clear the mask. The EQ walk
    // covers the other way, closing the window.
    log.record ("Leaving the page ends the audition", processor().bypassMask.load() == 0u);

    // 18. Home on a compressor knob (its notification delivered by hand, as on the EQ page).
    editor().showPage (&comp);
    auto& leveling = comp.simpleCell (1).knob;
    // 80 differs from the default of 30, so the Home key has something to reset.
    setSync (leveling, 80.0);
    leveling.keyPressed (juce::KeyPress (juce::KeyPress::homeKey));
    if (leveling.onValueChange)
        leveling.onValueChange();
    log.record ("Home resets a compressor knob", state().levelerPercent == 30.0, describeComp (state()));

    // 19 to 21. The panel's entry, the project, the card.
    panel().collapseDetail();
    panel().selectStage (3);
    log.record ("Every compressor entry opens the editor while New is on", windowVisible() && panel().getSelectedStage() < 0 && onCompressor());
    const auto saved = capture();
    const auto file = reportFile ("new-comp.rvlp");
    const auto written = main().getProjectSession().saveProjectTo (file, false, false);
    ExclusiveProjectDocument document;
    // The file is loaded only if writing succeeded. Otherwise read stays false and the payload of
    // an empty document is not compared.
    const bool read = written.wasOk() && loadExclusiveProjectFile (file, document).wasOk();
    log.record ("Project keeps EQ and compressor exactly", read && payloadsMatch (document.preset.payload, saved), written.getErrorMessage());
    knobPanel().refresh();
    log.record ("Compression card shows its curve", ! knobPanel().knobs[2].isVisible() && ! knobPanel().getCompressionCurve().isEmpty());

    // The text-fit family, the pictures and the plot timing.
    runTextFit ({ "compressor ", {}, false, false, 0, [&comp]
                  {
                      std::vector<fxui::KnobCell*> cells;
                      for (int i = 0; i < 5; ++i)
                          cells.push_back (&comp.simpleCell (i));
                      return cells;
                  },
                  {},
                  90,
                  [&comp]
                  {
                      return comp.getPlot().getHeight();
                  } });
    const auto feedCompressorLevels = [this, &comp]
    {
        for (int i = 0; i < 700; ++i)
        {
            // The envelope d runs between 0 and 1. Level becomes 0.02 to 0.52, and reduction
            // starts above d = 0.3: for d = 0.8 the pair is 0.42 and 7.0. Without random input the
            // pictures get the same curve on each run.
            const float d = std::abs (std::sin (0.0071f * (float)i + 0.5f) * std::sin (0.031f * (float)i));
            pushLevelPair (processor(), 0.5f * d + 0.02f, std::max (0.0f, (d - 0.3f) * 14.0f));
        }
        comp.getPlot().pullFromRing (processor());
    };
    runSnapshots ({ "comp-", "mixer-new-comp-", false, feedCompressorLevels });
    runPlotLoop ({ "Compressor plot repaint at ", "Compressor frame p95 below 4 ms at ", "Compressor grid is drawn once at ", 200,
                   [&comp]() -> juce::Component&
                   {
                       return comp.getPlot();
                   },
                   [&comp]
                   {
                       return comp.getPlot().getBackgroundRenders();
                   },
                   [this] (int)
                   {
                       // Six new pairs before each frame, with reductions 0 to 5, make sure that
                       // the timed pull finds points and the plot has something to redraw.
                       for (int k = 0; k < 6; ++k)
                           pushLevelPair (processor(), 0.3f, (float)k);
                   },
                   [this, &comp] (int)
                   {
                       comp.getPlot().pullFromRing (processor());
                   } });

    const auto settleCompressorPlot = [this, &comp]
    {
        // The loop empties the ring and lets the plot settle. The final pull then has to return
        // false, its sign that there is nothing new to paint.
        for (int i = 0; i < 80; ++i)
            comp.getPlot().pullFromRing (processor());
        return ! comp.getPlot().pullFromRing (processor());
    };
    log.record ("No new points means no repaint", settleCompressorPlot());
    hideWindow();
    log.record ("Closed editor leaves the compressor tap off", processor().levelTapEnabled.load() == 0);
    // Leaves the window open again, so steps that follow do not start from a hidden editor.
    showWindow();
}
} // namespace rvl::voiceeq

namespace rvl::voiceeq
{
std::function<int()> VoiceEqSuite::compressorPlotHeight()
{
    // The page is looked up when the function is called and not when it is made, so a view rebuilt
    // in between does no harm. It captures this and must not outlive the suite.
    return [this]
    {
        return page<CompPage> (compressorStage).getPlot().getHeight();
    };
}
} // namespace rvl::voiceeq
