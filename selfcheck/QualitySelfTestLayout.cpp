// The quality phases of the compact voice layout, Stream Effects and the preset state.

#include "selfcheck/QualitySuite.h"
#include "ui/main/ProjectSession.h"
#include "ui/main/VoicePage.h"

namespace rvl::qualitysuite
{
// Compact voice layout and project reopen ----------------------------------------------------
void QualityRun::compactLayoutPass (bool dark, int width, int height)
{
    // The view and rack are dereferenced unchecked, so a pass needs the Voice Effects view and its
    // rack to exist already. Details are closed and the rack's timer callback is run by hand, so
    // the bounds below are read from a collapsed, refreshed layout.
    auto& view = *voiceView();
    auto& panel = view.getPanel();
    auto& rack = *voiceRack();
    main->setSize (width, height);
    main->setDarkTheme (dark);
    click (panel.closeDetailsButton);
    rack.timerCallback();

    // These two rectangles are copies taken with the details closed. They serve as the baseline
    // for the second check, which compares the live bounds with them after the details have
    // opened.
    const auto fader = view.getFader (VoiceEffectsView::voiceInHeadphones).getBounds();
    const auto returns = panel.getReturnsCard();
    log.record ("Fixed live context and returns fit compact window",
                main->getLocalBounds().contains (view.getBounds()) && view.getLocalBounds().contains (panel.getBounds())
                    && panel.getLocalBounds().contains (returns) && rack.getBottom() < returns.getY()
                    && panel.getBottom() < fader.getY() && rack.getList().getHeight() >= 64);

    // Stage 2 is the EQ, whose details can outgrow the small window. Opening, scrolling by 200
    // pixels and selecting a row must all happen inside the detail viewport, so the returns card
    // and the headphone fader have to keep exactly the same rectangles.
    panel.selectStage (2);
    panel.detailViewport.setViewPosition (0, 200);
    rack.getList().selectRow (0);
    log.record ("Opening and scrolling details never displaces returns or live controls",
                panel.getReturnsCard() == returns && view.getFader (VoiceEffectsView::voiceInHeadphones).getBounds() == fader
                    && view.getStopButton().isVisible() && view.getSafetyLabel().isVisible()
                    && panel.detailViewport.getBottom() < returns.getY());

    // Width and theme both go into the name, as in "voice-effects-844-light.png". Without either
    // part the four passes would overwrite each other's pictures.
    panel.collapseDetail();
    log.record ("Actual integrated Voice Effects screenshot",
                writeSnapshot (*main, "voice-effects-" + juce::String (width) + (dark ? "-dark.png" : "-light.png")));
}

void QualityRun::compactLayoutChecks()
{
    // Light at 844 x 740 comes last, so the window is left in that state for the checks that
    // follow.
    for (const bool dark : { true, false })
        for (const auto& size : { std::pair { 1280, 800 }, std::pair { 844, 740 } })
            compactLayoutPass (dark, size.first, size.second);

    auto& panel = *voicePanel();
    panel.selectStage (2);
    log.record ("Actual full expanded voice content screenshot", writeSnapshot (panel, "voice-effects-expanded.png"));

    // rackStateChecks must have run before this: it writes the project file and fills "unified",
    // which the restored bank is compared with. Marking the state saved first means no unsaved
    // changes stand when the other project opens.
    main->getProjectSession().markStateSaved();
    main->getProjectSession().openProjectFile (child ("unified-voice.rvlp"));
    const bool restored = waitForProjectRestore();
    // The send of 17 and the single effect are what rackStateChecks had when it saved. It added up
    // to four more effects afterwards, so a count of one shows that the file replaced the chain
    // rather than leaving it alone.
    log.record ("Reopen project restores built-in EQ, plugin state, returns and mute",
                restored && sameStudioEq (published(), unified.voiceFx) && settingsWords().reverbSendB == 17
                    && chain (0).effects.size() == 1 && held());
    log.record ("Plugin parameter survives project reopen", readFirstParameter() == 1.0f);
}

// Stream Effects, Back and preset state ------------------------------------------------------
void QualityRun::streamEffectsChecks()
{
    auto& c = controls();
    main->getVoicePage().showVoiceEffects (-1);
    auto* surface = voiceView();
    auto* rack = voiceRack();
    // The failure is logged under the name the normal path uses, so this check has a result either
    // way. The rest of the phase is skipped, as it works through this pointer.
    if (surface == nullptr)
    {
        log.record ("Reverb details reuse the one microphone editor", false);
        return;
    }
    // Comparing addresses proves that changing stage reuses the editor; a page that built a new
    // one for each stage would fail here.
    main->getVoicePage().showVoiceEffects (5);
    log.record ("Reverb details reuse the one microphone editor",
                voiceView() == surface && surface->getPanel().getSelectedStage() == 5);
    main->getVoicePage().showVoiceEffects (6);
    log.record ("Delay detail labels the real shared delay",
                surface->getPanel().getSelectedStage() == 6 && surface->getPanel().returnsScopeLabel.getText().contains ("shared"));

    // triggerClick only posts a message, so the window cannot exist until the message loop has
    // been pumped.
    c.streamEffects.triggerClick();
    pump (50);
    auto* streamWindow = main->getVoicePage().getStreamRackWindow();
    auto* stream = streamWindow != nullptr ? streamWindow->getRack() : nullptr;
    // Each condition includes the one before it, which also keeps the null pointers from being
    // followed. On failure the extra record names the first condition that broke: the right chain
    // with a different library object gives "Stream rack library identity".
    const bool source = stream != nullptr && stream->getShownChain() == 1 && ! stream->getVocalButton().isVisible();
    const bool sameLibrary = source && rack != nullptr && &stream->getLibrary() == &rack->getLibrary();
    const bool separate = source && sameLibrary && ! surface->isVisible();
    log.record ("Stream Effects is separate, shares index, and cannot select Vocal", separate);
    if (! separate)
        log.record (! source ? "Stream rack source selection" : ! sameLibrary ? "Stream rack library identity"
                                                                              : "Legacy Voice surface closes when Stream Effects opens",
                    false);

    const auto* returnLevels = stream != nullptr ? stream->findLabel ("Return levels and state") : nullptr;
    const auto* scope = stream != nullptr ? stream->findLabel ("Stream plugin source scope") : nullptr;
    log.record ("Stream scope keeps BGM and sounds after inserts",
                scope != nullptr && returnLevels != nullptr && scope->getText().contains ("BGM and Sound Effects are added after")
                    && returnLevels->getText().contains ("complete stream"));

    if (stream != nullptr)
    {
        if (auto* protection = stream->findBuiltInButton ("Protection"))
            protection->triggerClick();
        pump (30);
        auto* protectionWindow = main->getVoicePage().getProtectionWindow();
        log.record ("Separate Stream protection stays reachable",
                    protectionWindow != nullptr && protectionWindow->getName() == "Protection");
    }

    // Opening Stream Effects hid the voice surface, so it has to be shown again before its Back
    // button can be tried.
    main->getVoicePage().dropEffectsWindows();
    main->getVoicePage().showVoiceEffects (-1);
    click (surface->getPanel().closeDetailsButton);
    surface->getBackButton().triggerClick();
    pump (30);
    log.record ("Back returns to mixer without discarding effects",
                ! surface->isVisible() && c.voiceEffects.isVisible() && c.presetChooser.isVisible()
                    && (rack == nullptr || rack->getEditorWindowCount() == 0));
}

void QualityRun::presetStateChecks()
{
    constexpr std::uint64_t defaultDetailWord = 0x22081961861832;
    VocalSettings normal; // the Normal preset's exact settings
    normal.tone = 50;
    normal.compression = 25;
    normal.reverbSendA = 10;
    normal.echoLevel = 0;
    normal.reverbSendB = 10;
    normal.voicePreset = 1;
    normal.effectsOn = true;
    normal.reverbSendsLinked = true;
    normal.stageMask = 127;
    normal.noiseFloorDb = -54;
    normal.echoTimeMs = 180;
    normal.echoFeedbackStep = 2;

    // A private VocalControls object lets the banks be changed without touching the engine's.
    // Detail word, custom bank and settings word are all set, because the unedited state has to
    // follow from their contents together.
    auto local = std::make_unique<VocalControls>();
    local->vocalDetailSettings.store (defaultDetailWord);
    resetPublishedVoiceFx (local->published);
    local->vocalSettings.store (encodeVocalSettings (normal));
    log.record ("Unedited is derived from exact existing default banks", ! local->isEditedFromPreset());

    // 31 matches none of the knob values given above (50, 25, 10 and 0), so this single move has
    // to make the settings differ from the preset.
    local->storeVocalSettingsKnob (2, 31);
    log.record ("Macro edits mark preset without extra serialized state", local->isEditedFromPreset());

    // Nothing here resets a flag. Writing the same three banks back must be enough for Edited to
    // disappear, which shows that it is worked out from the values.
    publishVoiceFx (local->published, makeDefaultVoiceFx());
    local->vocalDetailSettings.store (defaultDetailWord);
    local->vocalSettings.store (encodeVocalSettings (normal));
    log.record ("Reapplying original preset clears Edited", ! local->isEditedFromPreset());

    if (voiceView() != nullptr)
        stopAndFaultChecks();
    log.record ("UI changes preserve stopped microphone safety", held() && ! running());
}
} // namespace rvl::qualitysuite
