#pragma once

#include "ui/look/FaderMeterView.h"
#include "ui/look/VelquistLookAndFeel.h"
#include "ui/vocalfx/VocalFxPanel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace rvl
{
class AudioEngine;
class VstLibrary;

/** The main window's voice page: one vocal effects panel, and around it (full page only)
    the live-audio safety header, the buttons that leave the page, stop audio or switch
    the headphones to the Stream mix, the preset row and three faders over the mixer's own
    gain words. Every main-window command goes through a callback the window installs.
    [message thread] */
class VoiceEffectsView : public juce::Component, public juce::Timer
{
public:
    /** workflow: 0 Legacy Combined, 1 Built-in, 2 VST3 (the open project's); embedded
        shows the panel alone in its embedded layout and runs no timer. The library goes
        to the panel. */
    VoiceEffectsView (AudioEngine& engine, bool dark, std::shared_ptr<VstLibrary> library, int workflow, bool embedded);
    ~VoiceEffectsView() override;

    std::function<void()> onBack, onStopAudio, onListenToggle, onSavePreset, onSavePresetAs;

    void setDarkTheme (bool dark);
    /** The main window's status refresh: the selected input's name, its hold flag and its
        audio-running flag; ignored when embedded. */
    void setMicrophoneName (const juce::String& name, bool micHeld, bool stopAvailable);
    /** One display frame of the three meters; ignored when embedded. */
    void updateMeters (bool running, bool leftRight, double nowSeconds);
    void setPresetStatus (const juce::String& text, bool canSave);

    bool isEmbedded() const noexcept { return embedded; }
    VocalFxPanel& getPanel() noexcept { return panel; }

    enum FaderIndex
    {
        voiceInHeadphones = 0,
        voiceInStream,
        streamMaster
    };
    juce::Slider& getFader (int index) { return faders[(size_t)index]; }
    FaderMeterView& getMeter (int index) { return meters[(size_t)index]; }
    juce::TextButton& getBackButton() noexcept { return backButton; }
    juce::TextButton& getStopButton() noexcept { return stopButton; }
    juce::TextButton& getListenButton() noexcept { return listenButton; }
    juce::TextButton& getSaveButton() noexcept { return saveButton; }
    juce::TextButton& getSaveAsButton() noexcept { return saveAsButton; }
    juce::Label& getPresetStatusLabel() noexcept { return presetStatusLabel; }
    juce::Label& getMicrophoneLabel() noexcept { return microphoneLabel; }
    juce::Label& getSafetyLabel() noexcept { return safetyLabel; }
    juce::Label& getListeningPathLabel() noexcept { return listeningPathLabel; }
    /** The box the page title is drawn in. */
    juce::Rectangle<int> getTitleBox() const;

    bool keyPressed (const juce::KeyPress&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

private:
    GainWord& gainWord (size_t fader) const;
    PeakMeter& meterRecord (size_t meter) const;
    void stopAudio();
    void back();

    VocalFxPanel panel;
    juce::TextButton backButton { "Back to Mixer" };
    VelquistLookAndFeel lookAndFeel;
    AudioEngine* engine;
    juce::TextButton stopButton { "Stop audio" }, listenButton { "Listen to Stream" };
    juce::TextButton saveButton { "Save Preset" }, saveAsButton { "Save As..." };
    juce::Label presetStatusLabel, microphoneLabel, safetyLabel, listeningPathLabel;
    std::optional<std::pair<juce::String, bool>> shownPresetStatus;
    juce::String microphoneName;
    std::array<juce::Slider, 3> faders;
    std::array<FaderMeterView, 3> meters { FaderMeterView (true), FaderMeterView (true), FaderMeterView (true) };
    bool micHeld = false;
    bool stopAvailable = false;
    const bool embedded;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VoiceEffectsView)
};
} // namespace rvl
