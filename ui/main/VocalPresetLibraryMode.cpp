// Vocal preset library room: the processing mode, the switch progress and the tracked edits.

#include "ui/main/VocalPresetLibrary.h"
#include "ui/vocalfx/VoiceEffectsView.h"

#include "dsp/VocalControls.h"
#include "engine/AudioEngine.h"
#include "engine/VocalSwitchCoordinator.h"
#include "plugins/VstHostNode.h"
#include "storage/BuiltInPayloadCompletion.h"
#include "storage/PayloadCodec.h"
#include "storage/TextTests.h"
#include "ui/look/ConfirmDialog.h"
#include "ui/look/Translation.h"
#include "ui/look/UiFonts.h"
#include "ui/look/VelquistLookAndFeel.h"
#include "ui/main/MainControls.h"
#include "ui/main/MainProjectState.h"
#include "ui/main/PresetNameDialog.h"

namespace rvl
{
namespace
{
// Moves a project between Built-in and VST3 vocal processing, follows the running switch and
// notices live edits. setVocalProcessingMode stores or marks the current voice, then hands the
// inactive payload to the project's switch. From then on refreshVocalPresetControls does the work
// on each call: it polls the switch, handles its end, looks for edits and finally words the
// controls. Edits are found by comparing the live voice with a remembered baseline, so the
// baseline has to be renewed after a completed switch and before the next comparison. The
// session's working payload decides which mode counts as current throughout.
juce::String modeName (bool vst3) { return vst3 ? "VST3" : "Built-in"; }

/** The Voice chain as text: row, plug-in, bypass and parameter notifications per effect;
    empty while the chain is being changed elsewhere. [message thread] */
std::optional<juce::String> makeVoiceChainFingerprint (VstHost& host)
{
    // Only tries the lock, so the message thread never waits for whoever is changing the chain.
    std::unique_lock<std::mutex> lock (host.getChainMutex(), std::try_to_lock);
    // No value means "could not look", which differs from the empty string that a chain without
    // effects gives. Callers must not take it for a change.
    if (! lock.owns_lock())
        return std::nullopt;
    juce::String text;
    // A bypassed effect in row 3 with 12 parameter notifications adds "3:", its plug-in
    // identifier, then ":1:12;". One more notification makes that 13, so the text differs even if
    // the parameter went back to its old value.
    for (const auto& node : host.getChainNodes (0))
        text << node->rowId << ":" << node->description.fileOrIdentifier << ":" << (node->bypassed ? "1" : "0") << ":"
             << juce::String (node->parameterChangeCount.load()) << ";";
    return text;
}

/** Any Voice effect has an editor lease or a shown editor. */
bool isVocalEditorOpen (VstHost& host) { return host.isVocalEditorOpen(); }
} // namespace

// Processing mode, switch progress and edit tracking ---------------------------------------

bool VocalPresetLibrary::isVocalSwitchBusy() const { return services.actions.isDocumentOperationPending(); }

// mode is 1 for VST3 and 0 for Built-in, compared with the bool of the working payload. Asking for
// the current mode, or asking while a document operation or prompt is open, does nothing and shows
// no message. The later refusals set a status message and leave the mode as it is.
void VocalPresetLibrary::setVocalProcessingMode (int mode)
{
    auto& p = services.project;
    auto* session = p.presetSession.get();
    if (session == nullptr || p.presetSwitch == nullptr || isVocalSwitchBusy() || services.actions.isModalPromptOpen()
        || (int)session->working.payload.isVst3() == mode)
        return;
    if (isVocalEditorOpen (services.engine->getVstHost()))
    {
        services.actions.setStatusMessage ("Close the Vocal plugin editor before changing mode. Current voice is kept.");
        return;
    }
    // The Vocal chain kept from before the start is the VST3 bank the switch brings in.
    if (inactiveCaptureFailed || p.inactiveCapturePending)
        if (const auto retried = captureInactiveVocalBank(); retried.failed())
        {
            services.actions.setStatusMessage (retried.getErrorMessage());
            return;
        }
    // Taken before selectMode, since the end of the switch needs to know which mode was left.
    const bool fromVst3 = session->working.payload.isVst3();
    auto result = juce::Result::ok();
    // Leaving VST3 only marks edits here, and the chain itself is captured once Built-in is
    // active. Leaving Built-in captures the voice first, and a failed capture stops the switch.
    if (fromVst3)
        syncVocalPresetEdits();
    else
        result = captureActiveVocalPreset();
    if (result.wasOk())
        result = p.presetSwitch->selectMode (session->inactivePayload);
    if (result.failed())
    {
        services.actions.setStatusMessage (result.getErrorMessage());
        return;
    }
    // Set only once selectMode has accepted the request, so a refused one leaves no switch state
    // behind. The refresh below already reads the pending name for its status text.
    previousModeWasVst3 = fromVst3;
    modeSwitchInProgress = true;
    pendingSwitchName = mode == 1 ? "VST3" : "Built-in";
    services.actions.closeVoiceEffects();
    refreshVocalPresetControls();
}

// Fills the session's inactive payload with the VST3 bank while Built-in is the working mode. The
// payload is replaced only if it has the other mode and passes validation; after a failure the
// earlier one stays. The early refusal touches neither flag, while a failed capture sets
// inactiveCaptureFailed, which makes the next mode change try again first.
juce::Result VocalPresetLibrary::captureInactiveVocalBank()
{
    auto& p = services.project;
    auto* session = p.presetSession.get();
    if (session == nullptr || session->working.payload.isVst3())
        return juce::Result::fail ("Inactive capture requires acknowledged Built-in mode");
    VocalProcessingPayload payload;
    auto result = services.engine->captureInactiveVocalPayload (payload);
    if (result.wasOk())
    {
        if (payload.isVst3() == session->working.payload.isVst3())
            result = juce::Result::fail ("Inactive bank must have the other mode");
        else if ((result = validateProcessingPayload (payload)).wasOk())
            session->inactivePayload = payload;
    }
    inactiveCaptureFailed = result.failed();
    if (result.wasOk())
        p.inactiveCapturePending = false;
    return result;
}

// Takes the live voice as the new point of comparison without marking anything as edited. If the
// chain lock is held elsewhere, baselineChain keeps its earlier text while the Built-in values are
// still renewed.
void VocalPresetLibrary::rememberVocalBaseline()
{
    if (services.engine == nullptr)
        return;
    auto& vc = services.engine->getVocalProcessor().controls;
    baselineSettings = vc.vocalSettings.load();
    baselineDetails = vc.vocalDetailSettings.load();
    readPublishedVoiceFx (vc.published, baselineWords);
    if (const auto fingerprint = makeVoiceChainFingerprint (services.engine->getVstHost()))
        baselineChain = *fingerprint;
}

// Compares the live voice with the baseline, looking only at the side the working mode uses. While
// a switch is busy it returns without touching the baseline, so values changing during the switch
// are not taken for edits.
void VocalPresetLibrary::syncVocalPresetEdits()
{
    auto& p = services.project;
    auto* session = p.presetSession.get();
    if (session == nullptr || services.engine == nullptr || isVocalSwitchBusy())
        return;
    if (session->working.payload.isVst3())
    {
        const auto fingerprint = makeVoiceChainFingerprint (services.engine->getVstHost());
        if (! fingerprint.has_value())
            return; // the chain is being changed: look again on the next tick
        if (*fingerprint != baselineChain)
        {
            // Only records that something changed: the plug-in state is not read here, and
            // snapshotPending notes that a snapshot is still due.
            session->editMark = true;
            session->snapshotPending = true;
            ++session->changeCounter;
        }
    }
    else
    {
        auto& vc = services.engine->getVocalProcessor().controls;
        VoiceFxParameters words;
        readPublishedVoiceFx (vc.published, words);
        // A difference in any one of the three is enough, and the whole payload is then captured,
        // not just the changed value.
        if (vc.vocalSettings.load() != baselineSettings || vc.vocalDetailSettings.load() != baselineDetails
            || words.words != baselineWords.words)
        {
            VocalProcessingPayload payload;
            if (services.engine->captureActiveVocalPayload (payload).wasOk())
                session->setPayload (payload);
        }
    }
    // Renewed after the comparison, so the same change is not reported again on the next tick.
    rememberVocalBaseline();
}

// Builds mode, save state and switch state in that order, for example "Built-in / Edited  |  VST3:
// Requested". Revision 0 reads "Unsaved" even when the session is also edited.
juce::String VocalPresetLibrary::composeVocalPresetStatus (bool busy) const
{
    const auto* session = services.project.presetSession.get();
    // Composed of translated pieces: the label shows it as it is.
    if (session == nullptr)
        return tr ("Legacy Combined") + " / " + tr ("Built-in + Vocal VST3");
    const auto& w = session->working;
    auto text = tr (modeName (w.payload.isVst3())) + " / " + tr (w.revision == 0 ? "Unsaved" : session->isEdited() ? "Edited"
                                                                                                                   : "Saved");
    const auto s = services.engine->getVocalSwitchCoordinator().getStatus();
    if (busy)
    {
        // The coordinator's status may still describe an earlier request. Until its id matches the
        // pending one, the text says "Requested" instead of showing that older state.
        const auto pendingId = services.project.presetSwitch != nullptr ? services.project.presetSwitch->getPendingRequestId() : 0;
        text << "  |  " << pendingSwitchName << ": "
             << tr (s.requestId == pendingId ? juce::String (getVocalSwitchStateName (s.state)) : juce::String ("Requested"));
    }
    else if (s.state == 10)
    {
        // Equal ids mean the failed request is also the active one, so no earlier preset is left
        // playing. With different ids the previous preset is still active.
        text << "  |  " << tr (s.activeRequestId == s.requestId ? "Voice silent: choose a preset to recover" : "Switch failed: current preset kept");
    }
    return text;
}

// The order matters: the switch is polled before edits are compared, and both come before the
// controls are worded, so the labels show the result of this same tick.
void VocalPresetLibrary::refreshVocalPresetControls (bool withControls)
{
    if (services.engine == nullptr)
        return;
    auto& p = services.project;
    auto& coordinator = services.engine->getVocalSwitchCoordinator();

    // 1-2. Advance the switch and report its end.
    if (p.presetSwitch == nullptr)
    {
        coordinator.advance();
    }
    else
    {
        // Read before and after the poll, so the end of a request, going from nonzero to 0, is
        // handled exactly once.
        const bool wasPending = p.presetSwitch->getPendingRequestId() != 0;
        p.presetSwitch->poll();
        if (wasPending && p.presetSwitch->getPendingRequestId() == 0)
        {
            const auto s = coordinator.getStatus();
            if (s.state == 7)
            {
                // Must come before the edit check below, or the values of the newly active preset
                // would differ from the old baseline and count as a user edit.
                rememberVocalBaseline();
                services.actions.noteProjectEdit();
                services.actions.setStatusMessage ("Vocal preset active: " + p.presetSession->working.name);
            }
            else
            {
                services.actions.setStatusMessage (juce::String (getVocalSwitchStateName (s.state)) + ": " + s.message);
            }
            pendingSwitchName = {};
            refreshVocalPresetList (false);
            if (modeSwitchInProgress)
            {
                // After VST3 to Built-in, the chain just left is now the inactive bank. Capturing
                // it gives the next mode change something to switch back to.
                if (s.state == 7 && previousModeWasVst3)
                    if (const auto captured = captureInactiveVocalBank(); captured.failed())
                        services.actions.setStatusMessage ("Built-in is active; VST instances retained. " + captured.getErrorMessage());
                // The Built-in view and its details window go with the mode; a new one is made for Built-in.
                services.actions.discardVoiceEffectsView();
                modeSwitchInProgress = false;
                previousModeWasVst3 = false;
            }
            else
            {
                // A preset switch that ends, whatever its result, drops the retry noted by an
                // earlier failed capture.
                inactiveCaptureFailed = false;
            }
            // Present for Built-in, absent for VST3 (also for a project opened in VST3).
            services.actions.rebuildVoiceEffectsView();
            services.actions.refreshEmbeddedRack();
        }
    }

    // 3. Edits.
    syncVocalPresetEdits();
    // shownVocalPreset stays as it was, so the first call with controls sees every difference
    // since the last wording.
    if (! withControls)
        return;

    // 4. Controls. Enabling is cheap and other refreshes set some of the same buttons, so it
    // is set every tick; the texts only when what they say changed.
    auto& c = services.controls;
    const bool busy = isVocalSwitchBusy();
    const bool prompt = services.actions.isModalPromptOpen();
    const auto* session = p.presetSession.get();
    c.presetChooser.setEnabled (! busy && ! prompt);
    // Stays enabled during a switch, because the same button then reads "Cancel switch".
    c.presetActions.setEnabled (! services.projectPending && ! prompt);
    if (session != nullptr)
        for (auto* button : { &c.builtIn, &c.vst3 })
            button->setEnabled (! busy && ! prompt);
    c.save.setEnabled (! busy);
    c.streamEffects.setEnabled (! busy);
    c.voiceEffects.setEnabled (! busy);

    const auto s = coordinator.getStatus();
    Shown shown;
    shown.session = session;
    shown.busy = busy;
    // Language and theme are part of the comparison because the texts are translated and the label
    // colour comes from the palette.
    shown.vietnamese = vietnameseUi().load();
    shown.dark = services.dark;
    shown.state = s.state;
    shown.requestId = s.requestId;
    shown.activeRequestId = s.activeRequestId;
    if (session != nullptr)
    {
        shown.vst3 = session->working.payload.isVst3();
        shown.unsaved = session->working.revision == 0;
        shown.edited = session->isEdited();
    }
    // Outside a switch both fields keep their defaults.
    if (busy)
    {
        shown.pendingId = p.presetSwitch != nullptr ? p.presetSwitch->getPendingRequestId() : 0;
        shown.pendingName = pendingSwitchName;
    }
    // On the first pass shownVocalPreset is empty and so unequal to any value, which words
    // everything once.
    if (shown != shownVocalPreset)
    {
        shownVocalPreset = shown;
        const auto actions = busy ? juce::String ("Cancel switch") : juce::String ("Preset...");
        if (c.presetActions.getButtonText() != tr (actions))
            c.presetActions.setButtonText (tr (actions));
        if (session != nullptr)
        {
            const bool vst3 = shown.vst3;
            for (auto [button, on] : { std::pair { &c.builtIn, ! vst3 }, std::pair { &c.vst3, vst3 } })
            {
                // Without a notification, so showing the mode does not itself act like a click on
                // the button.
                button->setToggleState (on, juce::dontSendNotification);
                if (button->getProperties()["primary"] != juce::var (on))
                {
                    button->getProperties().set ("primary", on);
                    button->repaint();
                }
            }
            c.voiceEffects.setButtonText (tr ("Edit Effects"));
            c.voiceEffects.setTooltip (vst3 ? "Edit this preset's Vocal VST3 chain. Built-in FX and returns are inactive. Plugin edit "
                                              "detection relies on host notifications; Save captures actual state."
                                            : "Edit this preset's built-in effects and reverb/delay. Vocal VST3 is inactive.");
        }
        else if (c.voiceEffects.getButtonText() != tr ("Voice Effects"))
        {
            c.voiceEffects.setButtonText (tr ("Voice Effects"));
        }

        // 5. Status label.
        const auto text = composeVocalPresetStatus (busy);
        shownVocalPresetText = text;
        if (c.presetStatus.getText() != text)
            c.presetStatus.setText (text, juce::dontSendNotification);
        if (session != nullptr)
            c.presetStatus.setTooltip (text);
        const bool failed = session != nullptr && ! busy && s.state == 10;
        c.presetStatus.setColour (juce::Label::textColourId, failed ? juce::Colour (0xffffa500) : services.lookAndFeel.getPalette().mutedText);
    }
    // The view gets the last composed text on every tick, even when nothing changed, since it may
    // have been rebuilt in the meantime.
    const auto& text = shownVocalPresetText;
    if (auto* view = services.actions.getVoiceEffectsView())
    {
        // Edits made while a switch runs would land in the bank being switched away.
        if (view->isEmbedded())
            view->getPanel().setEnabled (! busy && ! prompt);
        view->setPresetStatus (text, session != nullptr && ! busy && ! prompt);
    }
}
} // namespace rvl
