// Live controls room: the live window's handlers, the status line and the device choosers.

#pragma once

#include "ui/look/TimingEstimate.h"
#include "ui/main/MainServices.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace rvl
{
class AudioEngine;
class MixLevelControl;

/** The live window's handlers: the Mic button, the six faders and five mutes, Listen to
    Stream, the device choosers, Live mode, the effects card's fold, the preset chooser and
    the four simple sliders, and the status line and latency caption that follow the engine.
    Shortcuts and the control socket call the same functions as the controls.
    [message thread] */
class LiveControls
{
public:
    explicit LiveControls (MainServices& services);
    ~LiveControls();

    /** The handlers and tooltips of the controls; Live shows only beside a recorder. */
    void wireLiveControls (bool withRecorder);

    /** Start of the tick: the device choosers follow a new status revision. */
    void followStatusRevision();
    /** Later in the tick: repaints only what changed of the status strip. */
    void updateStatusStrip();
    /** Every eighth tick: the latency caption. */
    void tickLatency();

    /** The status line and the controls that follow the engine; part of the tick. */
    void refreshStatus();
    /** What refreshStatus keeps besides the texts: the Mic button's state and enabling (the
        control socket acts on them), and the mic check and Listen to Stream end when audio
        cannot carry them. The tick's part while out of sight. */
    void keepStatusState();
    /** How many times refreshStatus ran. */
    int getStatusRefreshCount() const noexcept { return statusRefreshes; }
    void refreshDeviceChoosers();
    /** What getSelectedId() says of the microphone (true) or headphones chooser, asked again
        only when the choosers' revision moved: it walks the box's menu with two allocations,
        and the tick asks for both boxes. */
    int getChosenDeviceId (bool microphone);
    /** Moves whenever the device choosers may show something else: at every refill, and at
        every choice of the user's (each comes to chooseDevice). */
    std::uint64_t getChoosersRevision() const noexcept { return choosersRevision; }
    void refreshMonitorControls();
    /** The preset chooser (" - Edited" while edited) and the four simple sliders from the engine words. */
    void refreshPresetMenu();

    /** The Mic button: mutes, or asks the engine to go live when shown muted. */
    void toggleMic();
    /** Moves fader 0..5 (Mic gain, Voice you hear, Music you hear, Music in stream, Voice in
        stream, Stream master) as a user would, in dB for the first and percent for the others. */
    void setFaderValue (int index, double value);
    /** Mute button 0..4 (Voice monitor, Music monitor, Stream music, Stream voice, Stream master). */
    void toggleMute (int index);
    void toggleListenToStream();
    /** A choice in the microphone (true) or headphones chooser. */
    void chooseDevice (bool microphone);
    void setLiveMode (bool on);
    /** Folds (true) or unfolds the effects card; only a Vocal Preset Project's folds. */
    void setEffectsVisible (bool collapse);
    /** Simple slider 0..3 (Tone, Dynamics, Reverb, Delay) moved as a user would. */
    void setSimpleSliderValue (int index, double value);
    TimingEstimate computeTimingEstimate() const;
    void updateLatencyLabel();

private:
    MixLevelControl& levelControl (int index) const;
    void applyFader (int index, double value);
    void applySimpleSlider (int index, double value);
    void choosePresetFromMenu();
    /** The English line (the system's own text) and, in shown, the same sentences each
        translated by itself: the table holds sentences, not the lines they are joined into. */
    juce::String composeStatusLine (bool running, int audioState, juce::String& shown) const;

    MainServices& services;
    AudioEngine* const engine;

    /** What the device choosers were last filled from: the status is new many times a second
        while audio runs, what they list seldom. */
    struct ChoosersShown
    {
        int backend = 0, inputChannel = 0, outputChannel = 0, micSelected = 0, phonesSelected = 0;
        std::string inputDevice, outputDevice;
        std::vector<std::string> inputChannels, outputChannels, inputs, outputs, inputDescriptions, outputDescriptions;
        bool vietnamese = false;
    };
    std::optional<ChoosersShown> shownChoosers;
    std::uint64_t lastStatusRevision = 0;
    /** Each chooser's selected id, and the revision it was read at. */
    std::array<std::optional<std::pair<std::uint64_t, int>>, 2> chosenDeviceIds;
    std::uint64_t choosersRevision = 0;
    /** What the Mic and Listen buttons and the Settings tip were last worded from. */
    struct StatusShown
    {
        int audioState = 0;
        bool busy = false, running = false, muted = false, listenAllowed = false, listening = false, vietnamese = false;
        bool operator== (const StatusShown&) const = default;
    };
    std::optional<StatusShown> shownStatus;
    std::string shownSettingsTipText; // the device status the Settings tip gives while audio is off
    /** Each mute button's state as last worded (-1 not yet), and in which language. */
    std::array<int, 5> shownMutes { -1, -1, -1, -1, -1 };
    bool shownMutesVietnamese = false;
    /** The engine value each mixer fader and simple slider last followed; forgotten when
        the control's value changes by itself (the user, a command), so it is asked again. */
    std::array<std::optional<double>, 6> followedFaders;
    std::array<std::optional<int>, 4> followedSimpleSliders;
    bool micShownMuted = true, readyToGoLive = false;
    int shownAudioState = 2, paintedAudioState = -1;
    juce::String paintedStatusText, paintedSessionLabel, paintedObsText;
    int latencyTick = 0;
    int statusRefreshes = 0;
    /** Everything the composed status line is made of, as it was last composed. */
    struct StatusLineFlags
    {
        int audioState = 0;
        bool running = false, busy = false, succeeded = false, channelPrompt = false, micCheck = false, listening = false,
             masterMuted = false, appSource = false, projectPending = false, held = false, clipping = false, vietnamese = false;
        bool operator== (const StatusLineFlags&) const = default;
    };
    std::optional<StatusLineFlags> composedFlags;
    std::string composedStatusText, composedMusicStatus;
    juce::String composedHeldMessage, composedSaveError;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LiveControls)
};
} // namespace rvl
