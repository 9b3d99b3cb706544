#pragma once

#include "dsp/VoiceFxRecords.h"
#include "ui/vocalfx/FxPage.h"
#include "ui/vocalfx/FxWidgets.h"
#include "ui/vocalfx/PageSupport.h"

#include <array>
#include <memory>

namespace rvl
{
/** The page defaults with the preset's eight values, automatic loudness on, range 24, auto
    release on, peak detection and the makeup the automatic rule gives; enabled kept. */
fx2::CompState loadCompPreset (const fx2::CompState& current, int index);

/** The automatic makeup rounded to the 0.1 dB every caller stores. */
double roundedAutoMakeupDb (const fx2::CompState& state);

/** The compressor's static curve, a scrolling history of input level and gain reduction
    from the processor's level ring, and a reduction meter. [message thread] */
class CompPlot : public juce::Component
{
public:
    static constexpr int historySize = 768;

    CompPlot();

    /** Copies the state and the active flag; true when either changed. */
    bool show (const fx2::CompState& state, bool active);
    void rebuildCurve();
    /** Moves new level-ring entries (the newest 768 at most) into the history and lets the
        meter fall 0.8 dB a tick; true (and a repaint) when anything moved. */
    bool pullFromRing (VocalProcessor& processor);
    void dropBackground();

    juce::Point<float> curvePoint (double in, double out) const;
    const juce::Path& getCurvePath() const { return curvePath; }
    const fx2::CompState& getState() const { return state; }
    bool isActive() const { return active; }
    float getShownReduction() const { return shown; }
    juce::String getMeterText() const;
    int getWritePosition() const { return writePosition; }
    float historyLevelDb (int slot) const { return levelDb[(size_t)slot]; }
    float historyReductionDb (int slot) const { return reductionDb[(size_t)slot]; }
    juce::Rectangle<int> getCurveArea() const { return curveArea; }
    juce::Rectangle<int> getHistoryArea() const { return historyArea; }
    juce::Rectangle<int> getMeterArea() const { return meterArea; }
    int getBackgroundRenders() const { return background.getRenderCount(); }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void renderBackground (juce::Graphics&);

    fx2::CompState state;
    bool active = true;
    juce::Path curvePath;
    fxui::CachedBackground background;
    float peak = 0.0f, shown = 0.0f;
    std::array<float, historySize> levelDb {}, reductionDb {};
    int writePosition = 0;
    juce::Rectangle<int> curveArea, historyArea, meterArea;
};

/** The effects editor's Compressor page over the two voiceComp words: five plain knobs with
    six sound presets, or ten technical knobs, and the curve and reduction plot. Also
    measures how much the compressor changes the singing voice's loudness. [message thread] */
class CompPage : public FxPage
{
public:
    static constexpr int numPresets = 6;

    CompPage (AudioEngine& engine, VelquistLookAndFeel& lookAndFeel);

    bool isEffectEnabled() override;
    void seedEffect() override;
    std::vector<std::uint64_t> getWords() override;
    void setWords (const std::vector<std::uint64_t>& words) override;
    void resetToDefaults() override;
    void refreshControls (bool editable) override;
    void refreshHelpTexts() override;
    void refreshColours() override;
    void setAdvanced (bool on) override;
    void setTapActive (bool on) override;
    bool tick() override;
    double getLoudnessChangeDb() override;
    juce::String getSummary() override;
    juce::String getStatusText() override;

    void resized() override;

    /** The published compressor. */
    fx2::CompState getState();
    void applyPreset (int index);

    CompPlot& getPlot() { return plot; }
    fxui::KnobCell& simpleCell (int i) { return *simpleCells[(size_t)i]; }
    fxui::KnobCell& advancedCell (int i) { return *advancedCells[(size_t)i]; }
    juce::TextButton& getPresetButton (int i) { return *presets[(size_t)i]; }
    juce::TextButton& getAutoLoudnessButton() { return *autoLoudness; }
    juce::TextButton& getAutoReleaseButton() { return *autoRelease; }
    juce::TextButton& getDetectorButton() { return *detectorSwitch; }

private:
    /** The gate, then the change, the automatic makeup and one publication; a refused edit
        shows the published values again. */
    template <typename Change>
    void edit (Change&& change);
    void knobMoved (bool simple, int index, double value);
    void showKnobs (const fx2::CompState& s, bool editable);
    bool canEditEffect();

    CompPlot plot;
    std::array<std::unique_ptr<fxui::KnobCell>, 5> simpleCells;
    std::array<std::unique_ptr<fxui::KnobCell>, 10> advancedCells;
    std::array<std::unique_ptr<juce::TextButton>, numPresets> presets;
    std::unique_ptr<juce::TextButton> autoLoudness, autoRelease, detectorSwitch;
    juce::String lastStatus;
    bool editableNow = false;
};
} // namespace rvl
