// Status bar room: the latency pop-up.

#pragma once

#include "ui/look/TimingEstimate.h"
#include "ui/look/VelquistLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

namespace rvl
{
class AudioEngine;

/** The floating "Latency and headphone path" panel above the latency label: both delays
    with their parts, the Stream music offset against the voice, the Auto round trip and,
    while a Vocal plug-in is Stream only, the headphone path's noise reduction and resync.
    Refreshes four times a second while showing. [message thread] */
class MonitorTimingPanel : public juce::Component, private juce::Timer
{
public:
    using EstimateSource = std::function<TimingEstimate()>;

    MonitorTimingPanel (AudioEngine& engine, VelquistLookAndFeel& lookAndFeel, EstimateSource estimate);
    ~MonitorTimingPanel() override;

    /** Both may be empty; the owner sets them after construction. */
    std::function<void()> onClose, onChange;

    /** Re-reads the estimate and the engine; repaints when a text changed. */
    void refresh();

    /** Clamped to -40..+40 ms; calls onChange. */
    void setStreamMusicOffset (int ms);

    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;

    struct Row
    {
        juce::String label, value, details;
        bool operator== (const Row&) const = default;
    };
    // What is shown, for tests.
    const std::array<Row, 2>& getRows() const noexcept { return rows; }
    const juce::String& getOffsetText() const noexcept { return offsetText; }
    const juce::String& getHeadphonePathText() const noexcept { return headphoneText; }
    const juce::String& getRoundTripText() const noexcept { return roundTripText; }
    juce::Button& getButton (int index) noexcept { return *buttons[(size_t)index]; }
    juce::ComboBox& getNoiseChoice() noexcept { return noiseChoice; }

    enum ButtonIndex
    {
        minus5 = 0,
        minus1,
        plus1,
        plus5,
        reset,
        autoButton,
        syncAgain,
        language,
        close,
        numButtons
    };

    /** The noise-reduction choice nearest to an amount (ties to the smaller). */
    static int noiseChoiceIdFor (int amountDb);

private:
    void timerCallback() override;
    void applyHeadphoneVisibility (bool wanted);

    AudioEngine& engine;
    VelquistLookAndFeel& lookAndFeel;
    EstimateSource estimate;

    std::array<Row, 2> rows;
    juce::String offsetText, headphoneText, roundTripText;
    std::array<std::unique_ptr<juce::TextButton>, numButtons> buttons;
    juce::ComboBox noiseChoice;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MonitorTimingPanel)
};
} // namespace rvl
