// Status bar room: the status bar's pop-ups and actions.

#pragma once

#include "ui/main/LatencyPanel.h"
#include "ui/main/MainServices.h"

#include <memory>

namespace rvl
{
/** The status bar's pop-ups (the latency panel and the recording-and-call panel, which
    exclude each other) and its actions: Settings' Check mic and Reconnect audio, and Reset
    Mix with its question. [message thread] */
class StatusBar
{
public:
    explicit StatusBar (MainServices& services);
    ~StatusBar();

    /** The Reset Mix, latency, call and Record buttons' handlers and texts. */
    void wireStatusBar();
    /** Start of the tick: a pending check starts once the reconnect has settled. */
    void followRecovery();
    /** Later in the tick: the loudest mic peak since the last tick, while the check runs. */
    void takeMicCheckLevel();

    void toggleLatencyPanel();
    void toggleSessionPanel();
    void placeStatusPopups();
    /** Closes both pop-ups. */
    void closeStatusPopups();
    /** Settings' Check mic / Finish check. */
    void recoverAudio();
    /** Settings' Reconnect audio. */
    void restartAudio();
    void confirmResetStreamMix();
    /** The question Reset Mix asks while audio runs; a yes resets as confirmResetStreamMix
        does unless the audio session changed meanwhile. */
    void askToResetStreamMix();
    MonitorTimingPanel* getLatencyPanel() const noexcept { return latencyPanel.get(); }
    juce::Component* getSessionPanel() const noexcept { return sessionPanel.get(); }
    bool isMicCheckActive() const noexcept { return services.micCheckActive; }
    bool isRecoveryPending() const noexcept { return services.recoveryPending; }

private:
    template <typename Panel>
    bool closePopup (std::unique_ptr<Panel>& panel, juce::Component& button);
    void showPopup (juce::Component& panel);
    std::function<void()> deferredToggle (void (StatusBar::*toggle)(), bool latency);

    MainServices& services;
    std::unique_ptr<MonitorTimingPanel> latencyPanel;
    std::unique_ptr<juce::Component> sessionPanel;

    JUCE_DECLARE_WEAK_REFERENCEABLE (StatusBar)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StatusBar)
};
} // namespace rvl
