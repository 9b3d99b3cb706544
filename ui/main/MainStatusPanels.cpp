/*
 * Opens, places and closes the two pop-ups above the bottom bar, and runs the audio recovery, the
 * audio restart and the stream mix reset. Each pop-up has one toggle that closes its panel if it
 * is open, or else drops the other panel, builds its own and hands it to showPopup. A panel must
 * sit in its member before showPopup runs, because placeStatusPopups finds it there. The audio
 * actions share the microphone check flags, and the mix reset goes through a question only while
 * audio runs.
 */
#include "ui/main/MainComponent.h"

#include "engine/AudioEngine.h"
#include "ui/look/ConfirmDialog.h"
#include "ui/look/LiveMode.h"
#include "ui/look/Translation.h"
#include "ui/look/UiPrefs.h"
#include "ui/main/MainControls.h"
#include "ui/settings/SessionPanel.h"

// Implementation notes: the two pop-ups above the bottom bar exclude each other. Their close
// buttons sit inside the panel that is about to go, so a close is posted to the next turn
// of the message loop and checks there that this component and its panel still exist.

namespace rvl
{
namespace
{
// The lowest bit is dropped, so states 6 and 7 both give session 3, while 8 gives 4.
std::uint64_t streamSessionNumber (AudioEngine& engine) { return engine.getStreamTap().getState() >> 1; }
} // namespace

void MainComponent::placeStatusPopups()
{
    auto& c = *controls;
    const int w = getWidth();
    if (latencyPanel != nullptr)
    {
        const auto anchor = c.latency.getBounds();
        const int h = latencyPanel->getHeight();
        // Right edges line up with the button's, kept 4 px inside the window: at width 1000 with
        // the button ending at 900, x is 508, and at most 604. The inner jmax keeps the upper
        // limit from falling below 4 in a window narrower than 400.
        latencyPanel->setBounds (juce::jlimit (4, juce::jmax (4, w - 396), anchor.getRight() - 392),
                                 juce::jmax (anchor.getY() - h - 8, 4), 392, h);
        latencyPanel->toFront (false);
    }
    if (sessionPanel != nullptr)
    {
        const auto anchor = c.call.getBounds();
        // The 440 is the panel's fixed height of 432 plus the gap of 8.
        sessionPanel->setBounds (juce::jlimit (4, juce::jmax (4, w - 416), anchor.getRight() - 412),
                                 juce::jmax (anchor.getY() - 440, 4), 412, 432);
        sessionPanel->toFront (false);
    }
}

void MainComponent::toggleLatencyPanel()
{
    // Closing is tried before the null test, so an open panel can be closed whatever the engine
    // is.
    if (closePopup (latencyPanel, controls->latency) || engine == nullptr)
        return;
    sessionPanel.reset();
    latencyPanel = std::make_unique<MonitorTimingPanel> (*engine, lookAndFeel, [this]
                                                         {
                                                             return computeTimingEstimate();
                                                         });
    latencyPanel->onClose = deferredToggle (&MainComponent::toggleLatencyPanel, true);
    latencyPanel->onChange = [this]
    {
        // A change made in the panel counts as a project edit.
        ++projectEditCount;
    };
    showPopup (*latencyPanel);
}

void MainComponent::toggleSessionPanel()
{
    if (closePopup (sessionPanel, controls->call) || recorder == nullptr || callFeed == nullptr)
        return;
    latencyPanel.reset();
    auto panel = createSessionPanel();
    if (panel == nullptr)
        return;
    panel->onClose = deferredToggle (&MainComponent::toggleSessionPanel, false);
    sessionPanel = std::move (panel);
    showPopup (*sessionPanel);
}

// Returns true if a panel was open, which tells the toggle to stop there. The panel dies at once,
// so a panel's own callback must come through deferredToggle. Focus goes back to the button that
// opened it.
template <typename Panel>
bool MainComponent::closePopup (std::unique_ptr<Panel>& panel, juce::Component& button)
{
    if (panel == nullptr)
        return false;
    panel.reset();
    if (button.isShowing())
        button.grabKeyboardFocus();
    return true;
}

void MainComponent::showPopup (juce::Component& panel)
{
    addAndMakeVisible (panel);
    placeStatusPopups();
    uiprefs::fadeIn (panel);
    if (panel.isShowing())
        panel.grabKeyboardFocus();
}

std::function<void()> MainComponent::deferredToggle (void (MainComponent::*toggle)(), bool latency)
{
    // The panel calls this from inside itself: the toggle that destroys it runs next turn.
    return [this, toggle, latency, weak = std::weak_ptr<bool> (alive)]
    {
        // The weak pointer is tested first, since the members may be gone with the component. The
        // panel test matters after two quick closes: the first destroys the panel, and a second
        // toggle would open it again.
        juce::MessageManager::callAsync ([this, toggle, latency, weak]
                                         {
                                             if (weak.lock() != nullptr
                                                 && (latency ? latencyPanel != nullptr : sessionPanel != nullptr))
                                                 (this->*toggle)();
                                         });
    };
}

void MainComponent::recoverAudio()
{
    if (closing || controller == nullptr || engine == nullptr || projectPending)
        return;
    micCheckLevel = 0.0f;
    engine->getMicrophone().takeCheckPeak();
    // A second call while a check runs or waits ends it instead of starting another.
    if (micCheckActive || recoveryPending)
    {
        micCheckActive = recoveryPending = false;
        refreshStatus();
        return;
    }
    controller->markClosing();
    engine->getStatusWord().fetch_or (statusSafetyHold);
    engine->setListenToStream (false);
    // Read from the controller now, since the tick's copy in status may be older.
    const auto fresh = controller->getStatus();
    if (! isAudioRunning (fresh) || fresh.busy)
    {
        // The check starts once the reconnect has settled with audio running (the tick).
        recoveryPending = true;
        controller->restore (controller->getRequestedConfiguration());
    }
    else
    {
        micCheckActive = true;
    }
    timerCallback();
}

void MainComponent::restartAudio()
{
    if (controller == nullptr || projectPending)
        return;
    // A check that runs or waits does not survive a restart.
    micCheckActive = recoveryPending = false;
    controller->restore (controller->getRequestedConfiguration());
    timerCallback();
}

void MainComponent::confirmResetStreamMix()
{
    if (engine == nullptr)
        return;
    // Tested before the running state, so live mode refuses the reset even with audio stopped.
    if (liveModeFlag().load())
    {
        setStatusMessage (tr (liveLockedMessage));
        return;
    }
    if (isAudioRunning (status))
    {
        askToResetStreamMix();
        return;
    }
    // Nothing reaches the viewers while audio is stopped: the answer is yes at once.
    engine->getStreamMixer().resetStreamLevels();
    refreshStatus();
}

void MainComponent::askToResetStreamMix()
{
    if (engine == nullptr)
        return;
    // Remembered when the question opens and compared when it is answered, so a yes given for one
    // session never resets the mix of another.
    const auto session = streamSessionNumber (*engine);
    juce::Component::SafePointer<MainComponent> self (this);
    auto answer = [self, session] (int result)
    {
        auto* main = self.getComponent();
        if (result != 1 || main == nullptr || main->engine == nullptr)
            return;
        if (streamSessionNumber (*main->engine) != session)
        {
            main->statusLine.text = "Audio session changed. Reset Mix canceled.";
            main->repaint();
            return;
        }
        main->engine->getStreamMixer().resetStreamLevels();
        main->refreshStatus();
    };
    showConfirmDialog (*this,
                       { "Reset Stream Mix?",
                         "This changes the mix currently sent to OBS. Restore Music to -2.50 dB, Voice to -1.41 dB and "
                         "Master to -1.94 dB? All mute states stay as they are.",
                         "Reset gains",
                         "Cancel",
                         {} },
                       answer);
}
} // namespace rvl
