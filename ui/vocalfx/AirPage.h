#pragma once

#include "dsp/VoiceFxCodecs.h"
#include "ui/vocalfx/AirPlot.h"
#include "ui/vocalfx/ExtraPage.h"

#include <array>

namespace rvl
{
/** The effects editor's Air page: five presets, six knobs and the boost plot over the one
    voiceAir word. [message thread] */
class AirPage : public ExtraPage<fx2::AirState>
{
public:
    static constexpr int numPresets = 5;

    AirPage (AudioEngine& engine, VelquistLookAndFeel& lookAndFeel);

    void resetToDefaults() override;
    void refreshControls (bool editable) override;
    void refreshHelpTexts() override;
    void refreshColours() override;
    int getTapMode() override { return 3; }
    bool tick() override;
    juce::String getSummary() override;

    void resized() override;

    /** Preset 0..4 ("Subtle", "Airy", "Bright pop", "Breathy", "Dull mic"): the four amounts,
        frequencies and gain kept, stage on. */
    void applyPreset (int index);

    AirPlot& getPlot() { return plot; }
    juce::TextButton& getPresetButton (int i) { return *presets[(size_t)i]; }

private:
    void knobMoved (int knob, double value);
    void frequencyDragged (bool high, double hz);

    AirPlot plot;
    std::array<std::unique_ptr<juce::TextButton>, numPresets> presets;
    juce::String lastStatus;
};
} // namespace rvl
