#pragma once

#include "engine/AudioConfigurationController.h"
#include "ui/look/VelquistLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace rvl
{
/** The headphone pair entries of an output channel list: (first channel index, label). ASIO
    keeps whole pairs only; other backends give an odd last channel an entry of its own. */
std::vector<std::pair<int, juce::String>> headphonePairItems (const juce::String& deviceName,
                                                              const std::vector<std::string>& channelNames, bool asio);

/** The page's read-only details text from a status. */
juce::String audioDetailsText (const AudioConfigurationStatus& status);

/** The line under the device rows: a change holds the microphone, which a live one needs to
    hear; in the interface language. */
juce::String audioChangeHint (bool micLive);

/** Chooses the backend, devices, channels, rate and buffer. Every choice becomes a request
    posted to the configuration controller, never a device opened here; the page polls the
    controller's status every 100 ms and rebuilds its lists from it. [message thread] */
class AudioSettings : public juce::Component,
                      private juce::Timer
{
public:
    class LevelBar : public juce::Component
    {
    public:
        void paint (juce::Graphics&) override;
        float level = -100.0f;
        bool active = false;
        const Palette* palette = nullptr;
    };

    AudioSettings (AudioConfigurationController& controller, bool dark, std::function<void()> restartAudio,
                   std::function<void()> toggleMicCheck, std::function<bool()> isMicCheckActive,
                   std::function<float()> micCheckLevel, bool embedded);
    ~AudioSettings() override;

    void applyTheme (bool dark);
    int getPreferredHeight() const;
    bool isAdvancedShown() const noexcept { return advanced; }
    /** The line under the device rows as it is painted. */
    juce::String getHint() const { return audioChangeHint (micLive); }

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    LevelBar levelBar;
    juce::ComboBox microphone, headphones;

private:
    bool embedded;
    AudioConfigurationController& controller;
    AudioConfigurationStatus cached;
    VelquistLookAndFeel ownLookAndFeel;

public:
    juce::ComboBox mode, asioDriver, inputChannel, outputPair, sampleRate, bufferSize;
    juce::TextButton advancedButton, refreshDevices, driverPanel, restart, stop, checkMic;
    juce::TextEditor details;
    juce::Label statusLabel, micLevelLabel;

private:
    void refreshFromStatus();
    void post (AudioConfigurationRequest request);
    bool isAsio() const noexcept { return cached.requested.backend == 2; }
    bool anyPopupOpen() const;
    void applyColours();

    std::function<void()> restartAudio, toggleMicCheck;
    std::function<bool()> isMicCheckActive;
    std::function<float()> micCheckLevel;
    juce::String lastDetails;
    bool advanced = false, lastReportedAdvanced = false, lastLive = false;
    bool micLive = false; // the running device's microphone is not held
    std::uint64_t lastStatusRevision = ~std::uint64_t {}, lastConfigurationRevision = ~std::uint64_t {};
    int hintY = 0;
    struct FieldRow
    {
        juce::Component* box;
        const char* label;
    };
};
} // namespace rvl
