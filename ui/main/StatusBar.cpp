// Status bar room: the status bar's pop-ups and actions.

#include "ui/main/StatusBar.h"

#include "engine/AudioEngine.h"
#include "ui/look/ConfirmDialog.h"
#include "ui/look/LiveMode.h"
#include "ui/look/MixerFader.h"
#include "ui/look/Translation.h"
#include "ui/look/UiPrefs.h"
#include "ui/look/VelquistLookAndFeel.h"
#include "ui/main/MainControls.h"
#include "ui/settings/SessionPanel.h"

// Implementation notes: the two pop-ups above the bottom bar exclude each other. Their close
// buttons sit inside the panel that is about to go, so a close is posted to the next turn
// of the message loop and checks there that this room and its panel still exist.

namespace rvl
{
namespace
{
// Drops the lowest bit of the tap's state word, so states that differ only in that bit count as
// one session: 6 and 7 both give 3, while 8 gives 4. askToResetStreamMix compares two of these
// numbers.
std::uint64_t streamSessionNumber (AudioEngine& engine) { return engine.getStreamTap().getState() >> 1; }
} // namespace

StatusBar::StatusBar (MainServices& s)
    : services (s)
{
}

StatusBar::~StatusBar() = default;

void StatusBar::wireStatusBar()
{
    auto& c = services.controls;
    c.resetMix.setTooltip ("Reset Stream Music, Voice and Master gains to their defaults. Keeps every mute state, "
                           "including the global microphone mute.");
    // The click handlers in this method hold a plain this, so the room has to outlive every click
    // on these buttons.
    c.resetMix.onClick = [this]
    {
        confirmResetStreamMix();
    };
    c.latency.setTooltip ("About how late you hear yourself and how late the voice reaches Stream, as reported by the "
                          "audio device and plugins. Click for details, Stream timing and headphone noise.");
    setCompactText (c.latency);
    c.latency.onClick = [this]
    {
        toggleLatencyPanel();
    };
    c.call.onClick = [this]
    {
        toggleSessionPanel();
    };
    c.record.setTitle ("Record Stream mix");
    c.record.setTooltip ("Record exactly what your viewers hear to a new WAV file. Click again to stop.");
    c.call.setTitle ("Recording and call settings");
    c.call.setTooltip ("Recording folder, and a microphone for Discord (voice and music, or voice only) through a "
                       "virtual cable.");
}

void StatusBar::followRecovery()
{
    // Waits for the reconnect that recoverAudio asked for. While the cached status still says
    // busy, nothing changes and the next tick looks again.
    if (services.recoveryPending && ! services.status.busy)
    {
        // The check starts only if the device came up and the engine runs. The pending flag falls
        // either way, so a failed reconnect ends the wait without a check.
        services.micCheckActive = services.status.runtime.deviceOpen && ! services.engine->isStopped();
        services.recoveryPending = false;
    }
}

void StatusBar::takeMicCheckLevel()
{
    // The latch gathers between ticks, so each tick shows the loudest peak since the last.
    services.micCheckLevel = services.micCheckActive && services.audioRunning
                                 ? services.engine->getMicrophone().takeCheckPeak()
                                 : 0.0f;
}

// Lines each pop-up's right edge up with its button's, 8 pixels above it, and keeps a 4 pixel
// margin to the window. It acts on the two members, so a panel must be stored there before it can
// be placed.
void StatusBar::placeStatusPopups()
{
    auto& c = services.controls;
    const int w = services.window.getWidth();
    if (latencyPanel != nullptr)
    {
        const auto anchor = c.latency.getBounds();
        const int h = latencyPanel->getHeight();
        // In a window 1000 wide, a button ending at 500 gives x = 108. One ending at 1000 gives
        // 608, held to 604 so that the panel ends at 996. In a window 300 wide the inner jmax
        // keeps the upper limit at 4, never below the lower one.
        latencyPanel->setBounds (juce::jlimit (4, juce::jmax (4, w - 396), anchor.getRight() - 392),
                                 juce::jmax (anchor.getY() - h - 8, 4), 392, h);
        latencyPanel->toFront (false);
    }
    if (sessionPanel != nullptr)
    {
        const auto anchor = c.call.getBounds();
        // The same sum for a panel of 412 by 432: 416 is its width plus the margin, 440 its height
        // plus the gap of 8.
        sessionPanel->setBounds (juce::jlimit (4, juce::jmax (4, w - 416), anchor.getRight() - 412),
                                 juce::jmax (anchor.getY() - 440, 4), 412, 432);
        sessionPanel->toFront (false);
    }
}

void StatusBar::closeStatusPopups()
{
    // Destroys the panels at once and moves no focus, so it must not be called from a panel's own
    // callback; deferredToggle serves that case.
    latencyPanel.reset();
    sessionPanel.reset();
}

void StatusBar::toggleLatencyPanel()
{
    // The close is tried first, so a click on an open panel closes it even when there is no
    // engine.
    if (closePopup (latencyPanel, services.controls.latency) || services.engine == nullptr)
        return;
    sessionPanel.reset();
    latencyPanel = std::make_unique<MonitorTimingPanel> (*services.engine, services.lookAndFeel, [this]
                                                         {
                                                             return services.actions.computeTimingEstimate();
                                                         });
    // The true tells the posted close to look at latencyPanel, the member that this toggle opens
    // and closes.
    latencyPanel->onClose = deferredToggle (&StatusBar::toggleLatencyPanel, true);
    latencyPanel->onChange = [this]
    {
        services.actions.noteProjectEdit();
    };
    showPopup (*latencyPanel);
}

void StatusBar::toggleSessionPanel()
{
    if (closePopup (sessionPanel, services.controls.call))
        return;
    // Without a recorder and a call feed there is no panel, and the latency panel stays.
    auto panel = services.actions.createSessionPanel();
    if (panel == nullptr)
        return;
    // Only now is it certain that a new panel will open, so the other one can go.
    latencyPanel.reset();
    // Set before the move, because sessionPanel holds a plain juce::Component, through which
    // onClose can't be reached.
    panel->onClose = deferredToggle (&StatusBar::toggleSessionPanel, false);
    sessionPanel = std::move (panel);
    showPopup (*sessionPanel);
}

// Returns true when there was a panel to close, which tells the toggle to stop there instead of
// opening a new one.
template <typename Panel>
bool StatusBar::closePopup (std::unique_ptr<Panel>& panel, juce::Component& button)
{
    if (panel == nullptr)
        return false;
    panel.reset();
    // Focus goes back to the button that opened the panel. JUCE expects a component to be showing
    // when it grabs the focus, hence the test.
    if (button.isShowing())
        button.grabKeyboardFocus();
    return true;
}

void StatusBar::showPopup (juce::Component& panel)
{
    // The caller has already stored the panel in its member; placeStatusPopups finds it there and
    // not through this argument.
    services.window.addAndMakeVisible (panel);
    placeStatusPopups();
    uiprefs::fadeIn (panel);
    if (panel.isShowing())
        panel.grabKeyboardFocus();
}

// Builds an onClose handler. The weak reference lets the posted call outlive this room and do
// nothing then.
std::function<void()> StatusBar::deferredToggle (void (StatusBar::*toggle)(), bool latency)
{
    // The panel calls this from inside itself: the toggle that destroys it runs next turn.
    return [toggle, latency, self = juce::WeakReference<StatusBar> (this)]
    {
        juce::MessageManager::callAsync ([toggle, latency, self]
                                         {
                                             auto* bar = self.get();
                                             // A toggle without a panel would open one. If two
                                             // closes are posted, the second finds the member
                                             // empty and stops here.
                                             if (bar != nullptr && (latency ? bar->latencyPanel != nullptr : bar->sessionPanel != nullptr))
                                                 (bar->*toggle)();
                                         });
    };
}

// One button starts and ends the microphone check: a press while a check runs or waits for its
// reconnect ends it, any other press starts one.
void StatusBar::recoverAudio()
{
    auto* engine = services.engine;
    auto* controller = services.controller.get();
    if (services.closing || controller == nullptr || engine == nullptr || services.projectPending)
        return;
    services.micCheckLevel = 0.0f;
    // Empties the peak latch, so that a new check doesn't begin with a peak gathered before it.
    engine->getMicrophone().takeCheckPeak();
    if (services.micCheckActive || services.recoveryPending)
    {
        services.micCheckActive = services.recoveryPending = false;
        services.actions.refreshStatus();
        return;
    }
    controller->markClosing();
    // The atomic OR sets this one flag and leaves the other bits of the status word as they are.
    engine->getStatusWord().fetch_or (statusSafetyHold);
    engine->setListenToStream (false);
    // Asks the controller directly, since services.status may be older than this press.
    const auto fresh = controller->getStatus();
    if (! services.isAudioRunning (fresh) || fresh.busy)
    {
        // The check starts once the reconnect has settled with audio running (the tick).
        services.recoveryPending = true;
        controller->restore (controller->getRequestedConfiguration());
    }
    else
    {
        services.micCheckActive = true;
    }
    services.actions.tickNow();
}

void StatusBar::restartAudio()
{
    auto* controller = services.controller.get();
    if (controller == nullptr || services.projectPending)
        return;
    // Clearing both flags ends a running check and keeps followRecovery from starting one after
    // this reconnect.
    services.micCheckActive = services.recoveryPending = false;
    controller->restore (controller->getRequestedConfiguration());
    services.actions.tickNow();
}

void StatusBar::confirmResetStreamMix()
{
    if (services.engine == nullptr)
        return;
    // The live lock comes before the audio test, so in live mode the reset is refused even while
    // audio is stopped.
    if (liveModeFlag().load())
    {
        services.actions.setStatusMessage (tr (liveLockedMessage));
        return;
    }
    if (services.isAudioRunning (services.status))
    {
        askToResetStreamMix();
        return;
    }
    // Nothing reaches the viewers while audio is stopped: the answer is yes at once.
    services.engine->getStreamMixer().resetStreamLevels();
    services.actions.refreshStatus();
}

void StatusBar::askToResetStreamMix()
{
    if (services.engine == nullptr)
        return;
    // Taken when the question opens, so a yes applies only to the session it was asked about.
    // Asked in session 3 and answered in session 4, it resets nothing and says so.
    const auto session = streamSessionNumber (*services.engine);
    auto answer = [self = juce::WeakReference<StatusBar> (this), session] (int result)
    {
        auto* bar = self.get();
        // The answer comes later, when the room or the engine may be gone; a result other than 1
        // leaves the gains alone.
        if (result != 1 || bar == nullptr || bar->services.engine == nullptr)
            return;
        auto& s = bar->services;
        if (streamSessionNumber (*s.engine) != session)
        {
            s.statusLine.text = "Audio session changed. Reset Mix canceled.";
            s.window.repaint();
            return;
        }
        s.engine->getStreamMixer().resetStreamLevels();
        s.actions.refreshStatus();
    };
    showConfirmDialog (services.window,
                       { "Reset Stream Mix?",
                         "This changes the mix currently sent to OBS. Restore Music to -2.50 dB, Voice to -1.41 dB and "
                         "Master to -1.94 dB? All mute states stay as they are.",
                         "Reset gains",
                         "Cancel",
                         {} },
                       answer);
}
} // namespace rvl
