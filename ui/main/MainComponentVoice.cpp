/*
 * Opens, lays out and closes the voice effects view together with the protection and stream rack
 * windows, all held in voicePage. The view has two forms: a floating one that covers the main
 * window, made by showVoiceEffects, and an embedded one for built-in vocal presets, made by
 * rebuildVoiceEffectsView. closeVoiceEffects handles both, and should run before a floating view
 * is destroyed, since it brings back the controls that were hidden. The layout, status, meter and
 * theme functions may be called at any time and skip whatever does not exist.
 */
#include "engine/AudioEngine.h"
#include "ui/look/ChildWindows.h"
#include "ui/look/Translation.h"
#include "ui/main/EmbeddedRack.h"
#include "ui/main/MainComponent.h"
#include "ui/main/MainControls.h"
#include "ui/main/MainProjectState.h"
#include "ui/main/MainVoicePage.h"

// Implementation notes: the floating voice view covers the window by hiding what it covers
// and showing it again on close, rather than by stacking, so keyboard focus and screen
// readers never reach the mixer behind it. Every callback handed to a view or a window
// reaches this component through a safe pointer: they may outlive it in a posted message.

namespace rvl
{
void MainComponent::wireVoicePage()
{
    auto& c = *controls;
    c.voiceEffects.setTooltip ("Edit your voice here: built-in preset, detailed effects, VST3 plugins, reverb and delay.");
    c.protection.setTooltip ("Final Stream limiter and optional headphone protection. Voice processing is in Voice Effects.");
    c.streamEffects.setTooltip ("Stream plugins process voice + captured app music. BGM/sounds are added afterwards. "
                                "Microphone effects are in Voice Effects.");
    c.voiceEffects.onClick = [this]
    {
        // -1 lies outside the stages 0 to 6 and is not 7, so the view opens without changing the
        // stage it last showed.
        showVoiceEffects (-1);
    };
    c.protection.onClick = [this]
    {
        showVoiceEffects (7);
    };
    c.streamEffects.onClick = [this]
    {
        openStreamEffects();
    };
    // A design preview has no engine either, but keeps its buttons enabled so that they look as
    // they do in use. A click there still ends at the engine tests in the open functions.
    if (engine == nullptr && ! designPreview)
        for (auto* b : { &c.voiceEffects, &c.protection, &c.streamEffects })
            b->setEnabled (false);
}

// Resets the windows directly, without closeVoiceEffects, so controls covered by a floating view
// are not shown again. Use dropVoiceEffectsView where the main window carries on.
void MainComponent::destroyVoicePage()
{
    voicePage->streamRackWindow.reset();
    voicePage->view.reset();
    voicePage->protectionWindow.reset();
}

// Closing comes first because it restores the covered controls and dismisses the rack's windows,
// both of which need the view to be alive.
void MainComponent::dropVoiceEffectsView()
{
    closeVoiceEffects();
    voicePage->view.reset();
}

// Destroys the stream rack but only closes the voice view, which stays in memory. The protection
// window is not touched.
void MainComponent::closeVoiceWindowsForProject()
{
    closeVoiceEffects();
    voicePage->streamRackWindow.reset();
}

void MainComponent::dropEffectsWindows()
{
    voicePage->streamRackWindow.reset();
    voicePage->protectionWindow.reset();
}

VoiceEffectsView* MainComponent::getVoiceEffectsView() const noexcept { return voicePage->view.get(); }
VocalFxWindow* MainComponent::getProtectionWindow() const noexcept { return voicePage->protectionWindow.get(); }
VstRackWindow* MainComponent::getStreamRackWindow() const noexcept { return voicePage->streamRackWindow.get(); }

// Pages 0 to 6 pick a stage, 7 opens the protection window, and other values such as -1 open the
// view as it stands. In a vocal preset project every page but 7 goes to the embedded view instead.
// Nothing opens without an engine or while a document operation is pending.
void MainComponent::showVoiceEffects (int page)
{
    auto& v = *voicePage;
    if (engine == nullptr)
        return;
    const bool stage = page >= 0 && page <= 6;
    if (vocalPresetProject && page != 7)
    {
        if (isDocumentOperationPending())
            return;
        showReturnChain (EmbeddedRack::none);
        // The embedded view exists only for built-in presets, and its panel may be disabled, so
        // the stage is picked only when both allow it. Page 3 then selects stage 3, while -1
        // changes nothing.
        if (v.view != nullptr && stage && v.view->getPanel().isEnabled())
            v.view->getPanel().selectStage (page);
        return;
    }
    if (projectPending || isDocumentOperationPending())
        return;

    if (page == 7)
    {
        if (v.protectionWindow == nullptr)
            v.protectionWindow = std::make_unique<VocalFxWindow> (*engine, dark, this, true);
        presentPlacedWindow (*v.protectionWindow, this, "Voice protection");
        return;
    }

    if (v.streamRackWindow != nullptr)
    {
        if (auto* rack = v.streamRackWindow->getRack())
            rack->dismissWindows();
        // Hidden, not destroyed, so openStreamEffects can present the same window again. Its
        // plug-in windows are dismissed first, or they would stay on screen without their rack.
        v.streamRackWindow->setVisible (false);
    }
    if (v.view == nullptr)
    {
        const auto* session = project->presetSession.get();
        // The kind is 0 without a preset session, 1 for a built-in payload and 2 for any other.
        const int kind = session == nullptr ? 0 : session->working.payload.isBuiltIn() ? 1
                                                                                       : 2;
        v.view = std::make_unique<VoiceEffectsView> (*engine, dark, getVstLibrary(), kind, false);
        addChildComponent (*v.view);
        juce::Component::SafePointer<MainComponent> self (this);
        v.view->onBack = [self]
        {
            if (self != nullptr)
                self->closeVoiceEffects();
        };
        v.view->onStopAudio = [self]
        {
            if (self != nullptr)
                self->stopAudioFromVoicePage();
        };
        v.view->onListenToggle = [self]
        {
            if (self != nullptr)
                self->toggleListenToStream();
        };
        refreshStatus();
    }

    // The covering step runs only on the way from hidden to visible. Repeated for a view already
    // shown, it would collect controls a second time.
    if (! v.view->isVisible())
    {
        statusBar->closeStatusPopups();
        auto& c = *controls;
        for (auto* child : getChildren())
        {
            // Children that are hidden already are passed over, so closing does not reveal
            // something that was hidden for another reason. The theme, settings, open, save and
            // stream effects buttons stay usable beside the view.
            if (child == v.view.get() || ! child->isVisible()
                || child == &c.theme || child == &c.settings || child == &c.open || child == &c.save
                || child == &c.streamEffects)
                continue;
            v.hiddenWhileVoiceEffects.emplace_back (child);
            child->setVisible (false);
        }
        v.view->setVisible (true);
    }
    if (stage && v.view->getPanel().isEnabled())
        v.view->getPanel().selectStage (page);
    resized();
    v.view->toFront (false);
    // A component must be showing to take the focus, so this waits until the view is visible and
    // in front.
    v.view->getBackButton().grabKeyboardFocus();
}

// An embedded view only folds its detail and stays in place, while a floating one is hidden and
// the covered controls return. Calling it when nothing is open is harmless.
void MainComponent::closeVoiceEffects()
{
    auto& v = *voicePage;
    // This comes before the test for a view because a preset that is not built-in has no view, yet
    // its rack may have plug-in windows open.
    if (embeddedRack != nullptr && embeddedRack->isVocalSource() && embeddedRack->getRack() != nullptr)
        embeddedRack->getRack()->dismissWindows();
    if (v.view == nullptr)
        return;
    auto& panel = v.view->getPanel();
    if (v.view->isEmbedded())
    {
        if (auto* rack = panel.getRack())
            rack->dismissWindows();
        panel.collapseDetail();
        return;
    }
    if (! v.view->isVisible())
        return;
    if (auto* rack = panel.getRack())
        rack->dismissWindows();
    v.view->setVisible (false);
    for (auto& child : v.hiddenWhileVoiceEffects)
        if (child != nullptr)
            child->setVisible (true);
    v.hiddenWhileVoiceEffects.clear();
    resized();
    // The button may itself have been among the hidden controls, so the focus goes back to it only
    // after they are shown. In a preset project it stays hidden and is skipped.
    if (controls->voiceEffects.isShowing())
        controls->voiceEffects.grabKeyboardFocus();
}

void MainComponent::stopAudioFromVoicePage()
{
    if (controller == nullptr)
        return;
    // The hold bit is set before the controller is asked to stop, so it is already in force while
    // the stop is carried out. fetch_or leaves the other status bits as they were.
    engine->getStatusWord().fetch_or (statusSafetyHold);
    micCheckActive = recoveryPending = false;
    controller->configure (controller->getRequestedConfiguration(), AudioConfigurationController::stopAudioRun);
    // Runs the periodic update at once, so the window does not show the old state until the next
    // tick.
    timerCallback();
}

// Closes the voice effects first, as showVoiceEffects in turn hides this window, so the two are
// not open over each other. An existing rack window is reused along with its state.
void MainComponent::openStreamEffects()
{
    if (engine == nullptr)
        return;
    closeVoiceEffects();
    auto& v = *voicePage;
    if (v.streamRackWindow != nullptr)
    {
        presentPlacedWindow (*v.streamRackWindow, this, "Stream Effects");
        return;
    }
    juce::Component::SafePointer<MainComponent> self (this);
    v.streamRackWindow = std::make_unique<VstRackWindow> (
        *engine, dark, [self] (int page)
        {
            if (self != nullptr)
                self->showVoiceEffects (page);
        },
        (int)VstRackPanel::Mode::streamWindow, getVstLibrary());
    presentPlacedWindow (*v.streamRackWindow, this, "Stream Effects");
}

// Unlike dropVoiceEffectsView, this returns before closeVoiceEffects when there is no view, so
// windows of an embedded vocal rack stay open.
void MainComponent::discardVoiceEffectsView()
{
    if (voicePage->view == nullptr)
        return;
    closeVoiceEffects();
    voicePage->view.reset();
}

// Brings the view into line with the preset session. A floating view, or any view when the preset
// is not built-in, is dropped; a built-in preset without a view gets an embedded one; an embedded
// view that still fits is kept. Going from a built-in preset to another kind thus removes the view
// and leaves the embedded rack to be refreshed.
void MainComponent::rebuildVoiceEffectsView()
{
    const auto* session = project->presetSession.get();
    if (engine == nullptr || ! vocalPresetProject || session == nullptr)
        return;
    auto& v = *voicePage;
    const bool builtIn = session->working.payload.isBuiltIn();
    if (v.view != nullptr && (! v.view->isEmbedded() || ! builtIn))
    {
        closeVoiceEffects();
        v.view.reset();
    }
    const bool create = builtIn && v.view == nullptr;
    if (create)
    {
        v.view = std::make_unique<VoiceEffectsView> (*engine, dark, getVstLibrary(), 1, true);
        controls->setupCanvas.addChildComponent (*v.view);
        juce::Component::SafePointer<MainComponent> self (this);
        v.view->onBack = [self]
        {
            if (self != nullptr && self->voicePage->view != nullptr)
                self->voicePage->view->getPanel().collapseDetail();
        };
        v.view->onSavePreset = [self]
        {
            if (self != nullptr)
                self->handleVocalPresetMenuItem (3);
        };
        v.view->onSavePresetAs = [self]
        {
            if (self != nullptr)
                self->handleVocalPresetMenuItem (4);
        };
        auto& panel = v.view->getPanel();
        panel.editorHost = &controls->mixerCanvas;
        panel.dockArea = [self]
        {
            // Asked for afresh at each call, so the panel follows the current effects area. Once
            // the window is gone the answer is an empty rectangle.
            return self != nullptr ? self->getEffectsAreaBounds() : juce::Rectangle<int>();
        };
    }
    refreshEmbeddedRack();
    // These two buttons are hidden for every session that gets this far, even when no view was
    // created.
    controls->voiceEffects.setVisible (false);
    controls->protection.setVisible (false);
    // Only a new view lacks bounds; one that was kept does not need another layout from here.
    if (create)
        resized();
}

void MainComponent::layoutVoicePage (const HeaderLayout& header)
{
    auto& v = *voicePage;
    auto& c = *controls;
    const bool covered = v.isFloatingViewShown();
    if (v.view != nullptr)
    {
        if (v.view->isEmbedded())
        {
            v.view->setBounds (live.voiceView);
            // An embedded view shows only in a vocal preset project. The rack decides whether it
            // appears inline; without a rack the effects area must simply not be collapsed. A
            // floating view gets bounds only, since showing it is left to showVoiceEffects and
            // closeVoiceEffects.
            v.view->setVisible (vocalPresetProject
                                && (embeddedRack != nullptr ? embeddedRack->showsInlineVoiceView() : ! effectsCollapsed));
        }
        else
        {
            v.view->setBounds (header.floatingVoiceView);
        }
    }
    // The status bar: what the floating view covers stays hidden while it is shown.
    c.latency.setVisible (! covered);
    for (auto* b : { &c.record, &c.call, &c.live })
        b->setVisible (recording->getRecorder() != nullptr && ! covered);
    if (v.view != nullptr)
        v.view->getPanel().updateDetachedEditor();
}

void MainComponent::refreshVoicePageStatus()
{
    auto* view = voicePage->view.get();
    if (view == nullptr)
        return;
    const auto& c = *controls;
    // Audio counts as on when it has been requested or is already running, so the view does not
    // show it as off during start-up.
    view->setMicrophoneName (c.micChooser.getText(), status.busy, status.audioRequested || isAudioRunning (status));
}

void MainComponent::refreshVoicePageMeters (bool running, double now)
{
    if (auto* view = voicePage->view.get())
        view->updateMeters (running, metersStereo, now);
}

// Hidden windows are updated too, because they are reused and would otherwise come back in the old
// theme.
void MainComponent::applyThemeToVoicePage()
{
    auto& v = *voicePage;
    if (v.view != nullptr)
        v.view->setDarkTheme (dark);
    if (v.protectionWindow != nullptr)
        v.protectionWindow->setDarkTheme (dark);
    if (v.streamRackWindow != nullptr)
        v.streamRackWindow->setDarkTheme (dark);
}
} // namespace rvl
