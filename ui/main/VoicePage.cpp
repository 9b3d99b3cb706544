// Voice page room: the voice effects view and the effects windows.

#include "ui/main/VoicePage.h"

#include "engine/AudioEngine.h"
#include "ui/look/ChildWindows.h"
#include "ui/look/Translation.h"
#include "ui/main/MainControls.h"
#include "ui/rack/VstRackWindow.h"
#include "ui/vocalfx/VocalFxWindow.h"
#include "ui/vocalfx/VoiceEffectsView.h"

// Implementation notes: the floating voice view covers the window by hiding what it covers
// and showing it again on close, rather than by stacking, so keyboard focus and screen
// readers never reach the mixer behind it. Every callback handed to a view or a window
// reaches this room through a weak reference: they may outlive it in a posted message.

namespace rvl
{
// Only the reference is kept, so the services must outlive the room. The view and both windows
// stay null until something first asks for them.
VoicePage::VoicePage (MainServices& s)
    : services (s)
{
}

// Member destruction alone would run in reverse order of declaration and take the protection
// window before the view. The explicit call keeps the order of destroyVoicePage.
VoicePage::~VoicePage() { destroyVoicePage(); }

// isVisible reads the view's own flag, not whether its parents are on screen, so the answer stays
// true while the main window itself is hidden.
bool VoicePage::isFloatingViewShown() const { return view != nullptr && ! view->isEmbedded() && view->isVisible(); }

void VoicePage::wireVoicePage()
{
    auto& c = services.controls;
    c.voiceEffects.setTooltip ("Edit your voice here: built-in preset, detailed effects, VST3 plugins, reverb and delay.");
    c.protection.setTooltip ("Final Stream limiter and optional headphone protection. Voice processing is in Voice Effects.");
    c.streamEffects.setTooltip ("Stream plugins process voice + captured app music. BGM/sounds are added afterwards. "
                                "Microphone effects are in Voice Effects.");
    // Page -1 is neither a stage nor the protection window, so the view opens on whichever stage
    // its panel already has.
    c.voiceEffects.onClick = [this]
    {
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
    // Without an engine, showVoiceEffects and openStreamEffects return at once, so the buttons are
    // greyed out. The design preview leaves them enabled although a click still does nothing.
    if (services.engine == nullptr && ! services.designPreview)
        for (auto* b : { &c.voiceEffects, &c.protection, &c.streamEffects })
            b->setEnabled (false);
}

// Bypasses closeVoiceEffects, so hidden components are not shown again and no layout runs. A
// second call finds null pointers and does nothing.
void VoicePage::destroyVoicePage()
{
    streamRackWindow.reset();
    view.reset();
    protectionWindow.reset();
}

// The close must come first, while the view still exists, or what the floating view hid would stay
// hidden. Unlike discardVoiceEffectsView, the close also runs without a view and so still
// dismisses the vocal rack windows.
void VoicePage::dropVoiceEffectsView()
{
    closeVoiceEffects();
    view.reset();
}

// The view object and the protection window survive this; only the stream rack is destroyed.
void VoicePage::closeVoiceWindowsForProject()
{
    closeVoiceEffects();
    streamRackWindow.reset();
}

void VoicePage::dropEffectsWindows()
{
    streamRackWindow.reset();
    protectionWindow.reset();
}

void VoicePage::collapseVoiceDetail()
{
    if (view != nullptr && view->isEmbedded())
        view->getPanel().collapseDetail();
}

// Takes one of three routes: the embedded view of a vocal preset project, the protection window
// for page 7, or the floating view, which is made on first use and reused afterwards.
void VoicePage::showVoiceEffects (int page)
{
    auto* engine = services.engine;
    auto& actions = services.actions;
    auto& window = services.window;
    if (engine == nullptr)
        return;
    const bool stage = page >= 0 && page <= 6;
    // A vocal preset project never gets a floating view from here. Page 7 skips this branch,
    // because the protection window is available in any project.
    if (services.vocalPresetProject && page != 7)
    {
        if (actions.isDocumentOperationPending())
            return;
        actions.showReturnChain (MainActions::noReturnChain);
        // The view may be null here, since rebuildVoiceEffectsView makes one only for preset kind
        // 1.
        if (view != nullptr && stage && view->getPanel().isEnabled())
            view->getPanel().selectStage (page);
        return;
    }
    if (services.projectPending || actions.isDocumentOperationPending())
        return;

    if (page == 7)
    {
        if (protectionWindow == nullptr)
            protectionWindow = std::make_unique<VocalFxWindow> (*engine, services.dark, &window, true);
        presentPlacedWindow (*protectionWindow, &window, "Voice protection");
        return;
    }

    // The rack is hidden, not destroyed, so openStreamEffects can present the same object again.
    // Its own windows are dismissed first, or they would stay open without it.
    if (streamRackWindow != nullptr)
    {
        if (auto* rack = streamRackWindow->getRack())
            rack->dismissWindows();
        streamRackWindow->setVisible (false);
    }
    if (view == nullptr)
    {
        view = std::make_unique<VoiceEffectsView> (*engine, services.dark, actions.getVstLibrary(), actions.getVocalPresetKind(), false);
        // addChildComponent leaves the view invisible. That matters below: the pass that hides the
        // rest of the window runs only for a view that is not yet visible.
        window.addChildComponent (*view);
        juce::WeakReference<VoicePage> self (this);
        view->onBack = [self]
        {
            if (auto* room = self.get())
                room->closeVoiceEffects();
        };
        view->onStopAudio = [self]
        {
            if (auto* room = self.get())
                room->stopAudioFromVoicePage();
        };
        view->onListenToggle = [self]
        {
            if (auto* room = self.get())
                room->services.actions.toggleListenToStream();
        };
        actions.refreshStatus();
    }

    // Runs only when the view goes from hidden to shown, so selecting another stage in an open
    // view does not add to the list of hidden components.
    if (! view->isVisible())
    {
        actions.closeStatusPopups();
        auto& c = services.controls;
        for (auto* child : window.getChildren())
        {
            // Components that are already invisible are not recorded, so closing the view does not
            // reveal something hidden for another reason. The named header buttons stay usable
            // beside the view.
            if (child == view.get() || ! child->isVisible()
                || child == &c.theme || child == &c.settings || child == &c.open || child == &c.save
                || child == &c.streamEffects)
                continue;
            // The list holds SafePointers, which turn null if a component is deleted while hidden.
            hiddenWhileVoiceEffects.emplace_back (child);
            child->setVisible (false);
        }
        view->setVisible (true);
    }
    if (stage && view->getPanel().isEnabled())
        view->getPanel().selectStage (page);
    // The layout follows the visibility changes because layoutVoicePage asks isFloatingViewShown
    // what to hide.
    actions.layOut();
    // Raised without taking focus, which the next line gives to the Back button.
    view->toFront (false);
    view->getBackButton().grabKeyboardFocus();
}

// An embedded view only folds its detail and stays in place. A floating one is hidden but kept,
// and the components it hid come back.
void VoicePage::closeVoiceEffects()
{
    services.actions.dismissVocalRackWindows();
    if (view == nullptr)
        return;
    auto& panel = view->getPanel();
    if (view->isEmbedded())
    {
        if (auto* rack = panel.getRack())
            rack->dismissWindows();
        panel.collapseDetail();
        return;
    }
    if (! view->isVisible())
        return;
    if (auto* rack = panel.getRack())
        rack->dismissWindows();
    view->setVisible (false);
    for (auto& child : hiddenWhileVoiceEffects)
        if (child != nullptr)
            child->setVisible (true);
    hiddenWhileVoiceEffects.clear();
    // Everything in the list was just made visible, so the layout has to run afterwards to apply
    // its own visibility rules again, such as those for the record, call and live buttons.
    services.actions.layOut();
    // Focus returns to the button only if it is really on screen; rebuildVoiceEffectsView hides it
    // for preset projects.
    if (services.controls.voiceEffects.isShowing())
        services.controls.voiceEffects.grabKeyboardFocus();
}

void VoicePage::stopAudioFromVoicePage()
{
    auto* controller = services.controller.get();
    if (controller == nullptr)
        return;
    // fetch_or sets the hold bit atomically and leaves the other status bits alone. It is set
    // before the stop is requested.
    services.engine->getStatusWord().fetch_or (statusSafetyHold);
    services.micCheckActive = services.recoveryPending = false;
    // The last requested configuration is passed on unchanged; only the action differs.
    controller->configure (controller->getRequestedConfiguration(), AudioConfigurationController::stopAudioRun);
    services.actions.tickNow();
}

void VoicePage::openStreamEffects()
{
    auto* engine = services.engine;
    auto& window = services.window;
    if (engine == nullptr)
        return;
    // The floating view and the stream window are not shown together: this closes the one, and
    // showVoiceEffects hides the other before opening the view.
    closeVoiceEffects();
    if (streamRackWindow != nullptr)
    {
        presentPlacedWindow (*streamRackWindow, &window, "Stream Effects");
        return;
    }
    juce::WeakReference<VoicePage> self (this);
    streamRackWindow = std::make_unique<VstRackWindow> (
        *engine, services.dark, [self] (int page)
        {
            if (auto* room = self.get())
                room->showVoiceEffects (page);
        },
        (int)VstRackPanel::Mode::streamWindow, services.actions.getVstLibrary());
    presentPlacedWindow (*streamRackWindow, &window, "Stream Effects");
}

// Does nothing at all without a view, not even dismissing the vocal rack windows.
void VoicePage::discardVoiceEffectsView()
{
    if (view == nullptr)
        return;
    closeVoiceEffects();
    view.reset();
}

void VoicePage::rebuildVoiceEffectsView()
{
    auto& actions = services.actions;
    const int kind = actions.getVocalPresetKind();
    if (services.engine == nullptr || ! services.vocalPresetProject || kind == 0)
        return;
    const bool builtIn = kind == 1;
    // A floating view, or any view when the preset is not built-in, is closed and destroyed. An
    // embedded view that still fits is kept along with its state.
    if (view != nullptr && (! view->isEmbedded() || ! builtIn))
    {
        closeVoiceEffects();
        view.reset();
    }
    // Evaluated after the reset above, so a view just dropped counts as missing and is replaced.
    const bool create = builtIn && view == nullptr;
    auto& c = services.controls;
    if (create)
    {
        view = std::make_unique<VoiceEffectsView> (*services.engine, services.dark, actions.getVstLibrary(), 1, true);
        c.setupCanvas.addChildComponent (*view);
        juce::WeakReference<VoicePage> self (this);
        // Back folds the detail instead of closing the view. The view is tested too, since the
        // room may have dropped it by the time the callback runs.
        view->onBack = [self]
        {
            if (auto* room = self.get(); room != nullptr && room->view != nullptr)
                room->view->getPanel().collapseDetail();
        };
        view->onSavePreset = [self]
        {
            if (auto* room = self.get())
                room->services.actions.handleVocalPresetMenuItem (3);
        };
        view->onSavePresetAs = [self]
        {
            if (auto* room = self.get())
                room->services.actions.handleVocalPresetMenuItem (4);
        };
        auto& panel = view->getPanel();
        panel.editorHost = &c.mixerCanvas;
        // Asked for anew at each call, so the docked editor gets the current bounds; without a
        // room the area is empty.
        panel.dockArea = [self]
        {
            auto* room = self.get();
            return room != nullptr ? room->services.actions.getEffectsAreaBounds() : juce::Rectangle<int>();
        };
    }
    actions.refreshEmbeddedRack();
    c.voiceEffects.setVisible (false);
    c.protection.setVisible (false);
    if (create)
        actions.layOut();
}

void VoicePage::layoutVoicePage (const HeaderLayout& header, const LiveLayout& live, bool withRecorder)
{
    auto& c = services.controls;
    const bool covered = isFloatingViewShown();
    if (view != nullptr)
    {
        // The embedded view's visibility is decided at every layout, whereas the floating view
        // gets bounds only, because showVoiceEffects and closeVoiceEffects own its visibility.
        if (view->isEmbedded())
        {
            view->setBounds (live.voiceView);
            view->setVisible (services.vocalPresetProject && services.actions.showsInlineVoiceView());
        }
        else
        {
            view->setBounds (header.floatingVoiceView);
        }
    }
    // The status bar: what the floating view covers stays hidden while it is shown.
    c.latency.setVisible (! covered);
    for (auto* b : { &c.record, &c.call, &c.live })
        b->setVisible (withRecorder && ! covered);
    if (view != nullptr)
        view->getPanel().updateDetachedEditor();
}

void VoicePage::refreshVoicePageStatus()
{
    if (view == nullptr)
        return;
    const auto& c = services.controls;
    const auto& status = services.status;
    // The last argument is already true once audio has been requested, before it actually runs.
    view->setMicrophoneName (c.micChooser.getText(), status.busy, status.audioRequested || services.isAudioRunning (status));
}

void VoicePage::refreshVoicePageMeters (bool running, double now)
{
    if (view != nullptr)
        view->updateMeters (running, services.metersStereo, now);
}

// Windows made later need no call, as they receive services.dark when constructed.
void VoicePage::applyThemeToVoicePage()
{
    const bool dark = services.dark;
    if (view != nullptr)
        view->setDarkTheme (dark);
    if (protectionWindow != nullptr)
        protectionWindow->setDarkTheme (dark);
    if (streamRackWindow != nullptr)
        streamRackWindow->setDarkTheme (dark);
}
} // namespace rvl
