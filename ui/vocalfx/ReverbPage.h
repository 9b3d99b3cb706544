#pragma once

#include "ui/vocalfx/FxPage.h"
#include "ui/vocalfx/FxWidgets.h"
#include "ui/vocalfx/ReverbPlot.h"

#include <array>
#include <memory>

namespace rvl
{
/** The effects editor's Reverb page: the space of the two voiceReverb words with four
    types, five presets and ten sound knobs, and the two reverb sends of the simple
    controls with their link. The decay plot can be dragged. [message thread] */
class ReverbPage : public FxPage
{
public:
    static constexpr int numKnobs = 12, numTypes = 4, numPresets = 5;

    ReverbPage (AudioEngine& engine, VelquistLookAndFeel& lookAndFeel);

    bool isEffectEnabled() override;
    /** The reverb on as a Hall of 2.8 s; no undo point, no onChanged. */
    void seedEffect() override;
    /** The two reverb words and a levels word: Stream send in bits 0-7, headphone send in
        bits 8-15, the link in bit 16. */
    std::vector<std::uint64_t> getWords() override;
    void setWords (const std::vector<std::uint64_t>& words) override;
    void resetToDefaults() override;
    void refreshControls (bool editable) override;
    void refreshHelpTexts() override;
    void refreshColours() override;
    void setAdvanced (bool on) override;
    int getTapMode() override { return 5; }
    bool tick() override;
    double getLoudnessChangeDb() override { return 0.0; }
    juce::String getSummary() override;
    juce::String getStatusText() override;

    void resized() override;

    void applyType (int type);
    void applyPreset (int index);
    void toggleLink();

    ReverbPlot& getPlot() { return plot; }
    fxui::KnobCell& cell (int i) { return *cells[(size_t)i]; }
    juce::TextButton& getTypeButton (int i) { return *types[(size_t)i]; }
    juce::TextButton& getPresetButton (int i) { return *presets[(size_t)i]; }
    juce::TextButton& getLinkButton() { return link; }

private:
    fx2::ReverbState getReverb();
    /** The sound-word gate: page enabled, Built-in, reverb on. */
    bool canEditSound();
    void publish (const fx2::ReverbState& state);
    void knobMoved (int knob, double value);
    void layoutRow (juce::Rectangle<int> row, const std::vector<int>& knobs, int knobSize);

    ReverbPlot plot;
    std::array<std::unique_ptr<fxui::KnobCell>, numKnobs> cells;
    std::array<std::unique_ptr<juce::TextButton>, numTypes> types;
    std::array<std::unique_ptr<juce::TextButton>, numPresets> presets;
    juce::TextButton link;
    bool laidOutOn = false; // the reverb's switch when the page was last laid out
};
} // namespace rvl
