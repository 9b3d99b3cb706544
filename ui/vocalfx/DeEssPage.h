#pragma once

#include "dsp/VoiceFxRecords.h"
#include "ui/vocalfx/FxPage.h"
#include "ui/vocalfx/FxWidgets.h"
#include "ui/vocalfx/PageSupport.h"
#include "ui/vocalfx/SpectrumFeed.h"

#include <array>
#include <memory>

namespace rvl
{
/** The S frequency a "Find my S" histogram points at: the histogram's geometric mean
    frequency in 10 Hz steps, 2500..12000; 0 when it holds too little evidence (sum < 0.5). */
double foundSibilanceHz (const std::array<float, SpectrumState::numLevels>& histogram, double sampleRate);

/** The voice entering the de-esser, the band it may turn down, the cut it applies now and
    a reduction meter; a press or drag on the picture picks the S frequency. [message thread] */
class DeEssPlot : public juce::Component
{
public:
    DeEssPlot();

    /** Copies the state, the active flag and the rate; true when any changed. */
    bool show (const fx2::DeEssState& state, bool active, double sampleRate);
    void setSpectrum (const std::array<float, SpectrumState::numLevels>* levels) { spectrum = levels; }
    /** held := max(held - 1.2, r); true when the shown value moved past 0.05 (then repaints). */
    bool setReduction (float reductionDb);
    void dropBackground();

    /** 91 points of the de-esser's band for a cut, as the EQ prototype draws it. */
    juce::Path bandCurve (double cutDb) const;
    double frequencyAt (float x) const;
    float xOf (double frequency) const;
    float yOf (double decibels) const;
    juce::String getMeterText() const;
    float getShownReduction() const { return shown; }
    const fx2::DeEssState& getState() const { return state; }
    bool isActive() const { return active; }
    juce::Rectangle<int> getPlotArea() const { return plotArea; }

    std::function<void()> onGesture;
    std::function<void (double)> onFrequencyChanged;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;

private:
    void renderBackground (juce::Graphics&);
    double top() const { return std::min (0.45 * sampleRate, 20000.0); }

    fx2::DeEssState state;
    bool active = true;
    double sampleRate = 48000.0;
    float held = 0.0f, shown = 0.0f;
    bool dragging = false;
    const std::array<float, SpectrumState::numLevels>* spectrum = nullptr;
    fxui::CachedBackground background;
    juce::Rectangle<int> plotArea, meterStrip;
};

/** The effects editor's De-Esser page over the voiceDeEss word: five presets, four knobs,
    "Find my S", "Listen to what is removed" and the shape switch. [message thread] */
class DeEssPage : public FxPage
{
public:
    static constexpr int numPresets = 5;
    static constexpr int findTicks = 150; // five seconds of the editor's 30 Hz ticks

    DeEssPage (AudioEngine& engine, VelquistLookAndFeel& lookAndFeel);

    bool isEffectEnabled() override;
    void seedEffect() override;
    std::vector<std::uint64_t> getWords() override;
    void setWords (const std::vector<std::uint64_t>& words) override;
    void resetToDefaults() override;
    void refreshControls (bool editable) override;
    void refreshHelpTexts() override;
    void refreshColours() override;
    void setAdvanced (bool on) override;
    int getTapMode() override { return 2; }
    void setTapActive (bool on) override;
    bool tick() override;
    void leavePage() override;
    int getListenKey() override;
    double getLoudnessChangeDb() override { return 0.0; }
    juce::String getSummary() override;
    juce::String getStatusText() override { return resultText; }

    void resized() override;

    fx2::DeEssState getState();
    void applyPreset (int index);
    /** Starts a find when none runs, else stops it without a result. */
    void toggleFind();
    void toggleListen();
    void toggleShape();
    /** Ends a find: "Your S: ..." (stored when the edit gate allows) or "No S heard". */
    void showFoundS();
    bool isFinding() const { return countdown > 0; }
    int getCountdown() const { return countdown; }
    const std::array<float, SpectrumState::numLevels>& getHistogram() const { return histogram; }
    SpectrumState& getSpectrum() { return spectrum; }

    DeEssPlot& getPlot() { return plot; }
    fxui::KnobCell& cell (int i) { return *cells[(size_t)i]; }
    juce::TextButton& getPresetButton (int i) { return *presets[(size_t)i]; }
    juce::TextButton& getFindButton() { return *findButton; }
    juce::TextButton& getListenButton() { return *listenButton; }
    juce::TextButton& getShapeButton() { return *shapeButton; }

private:
    template <typename Change>
    void edit (Change&& change);
    void showKnobs (const fx2::DeEssState& s, bool editable);

    SpectrumState spectrum;
    std::array<float, SpectrumState::numLevels> histogram {};
    int countdown = 0;
    juce::String resultText;
    DeEssPlot plot;
    std::array<std::unique_ptr<juce::TextButton>, numPresets> presets;
    std::array<std::unique_ptr<fxui::KnobCell>, 4> cells;
    std::unique_ptr<juce::TextButton> findButton, listenButton, shapeButton;
    bool editableNow = false;
};
} // namespace rvl
