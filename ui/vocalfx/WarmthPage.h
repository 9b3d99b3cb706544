#pragma once

#include "dsp/VoiceFxCodecs.h"
#include "ui/vocalfx/ExtraPage.h"

#include <array>

namespace rvl
{
/** The warmth stage's transfer curve as the plot draws it: a blend of a symmetric (tape)
    and a biased (tube) soft clip, by the state's warmth and character. */
double warmthCurve (const fx2::WarmthState& state, double x);

/** The transfer curve with the live input level marked on it, and bars of the harmonics
    2 to 6 the curve adds to a sine. [message thread] */
class WarmthPlot : public juce::Component
{
public:
    WarmthPlot();

    /** Copies the state and the active flag; true when either changed (then rebuilt). */
    bool show (const fx2::WarmthState& state, bool active);
    /** Recomputes the curve path and the harmonic levels. */
    void rebuild();
    void setLegends (const juce::String& curve, const juce::String& harmonics);
    /** The displayed input level (linear); repaints only past 0.004. */
    void setInputLevel (float level);
    void discardCache();

    float getInputLevel() const { return inputLevel; }
    const std::array<double, 5>& getHarmonicsDb() const { return harmonicsDb; }
    const juce::Path& getCurvePath() const { return curvePath; }
    bool isActive() const { return active; }
    const fx2::WarmthState& getState() const { return state; }
    juce::Rectangle<int> getCurveArea() const { return curveArea; }
    juce::Rectangle<int> getHarmonicsArea() const { return harmonicsArea; }
    /** The square the curve runs in. */
    juce::Rectangle<float> getCurveSquare() const;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void drawBackground (juce::Graphics&);

    fx2::WarmthState state;
    bool active = true;
    float inputLevel = 0.0f;
    juce::String curveLegend, harmonicsLegend;
    juce::Image background;
    float backgroundScale = 0.0f;
    juce::Path curvePath;
    std::array<double, 5> harmonicsDb {};
    juce::Rectangle<int> curveArea, harmonicsArea;
};

/** The effects editor's Warmth page: four presets, five knobs and the curve plot over the
    one voiceWarmth word. [message thread] */
class WarmthPage : public ExtraPage<fx2::WarmthState>
{
public:
    WarmthPage (AudioEngine& engine, VelquistLookAndFeel& lookAndFeel);

    void resetToDefaults() override;
    void refreshControls (bool editable) override;
    void refreshHelpTexts() override;
    void refreshColours() override;
    int getTapMode() override { return 4; }
    bool tick() override;
    juce::String getSummary() override;

    void resized() override;

    /** Preset 0..3 ("Gentle", "Tube", "Tape", "Thick"): four fields, output kept, stage on. */
    void applyPreset (int index);

    WarmthPlot& getPlot() { return plot; }
    juce::TextButton& getPresetButton (int i) { return *presets[(size_t)i]; }

    static juce::String characterText (double value);

private:
    void knobMoved (int knob, double value);
    std::vector<juce::Button*> presetButtons();

    WarmthPlot plot;
    std::array<std::unique_ptr<juce::TextButton>, 4> presets;
    juce::String lastStatus;
};
} // namespace rvl
