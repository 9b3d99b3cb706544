#pragma once

#include "dsp/VoiceFxCodecs.h"
#include "ui/vocalfx/EqPlot.h"
#include "ui/vocalfx/FxPage.h"
#include "ui/vocalfx/FxWidgets.h"

#include <array>
#include <memory>

namespace rvl
{
/** A band button's text: the band number 1..6, a blank and its shape ("1 Low cut", "4 Bell"). */
juce::String bandButtonText (int band, fx2::EqBandType type);

/** The effects editor's Tone / EQ page over the seven voiceEq words: seven sound presets
    and five knobs in Simple view; band buttons, four knobs for the selected band, the band
    type, Band on, Listen, Auto gain and the spectrum switch in Advanced view; and the
    response plot with its handles. [message thread] */
class EqPage : public FxPage
{
public:
    static constexpr int numPresets = 7;
    /** The band each simple knob moves: the low cut, then Body, Mud, Presence and Air. */
    static constexpr std::array<int, 5> simpleKnobBand { 0, 1, 2, 3, 5 };
    enum SpectrumMode
    {
        spectrumAfter = 0,
        spectrumBefore = 1,
        spectrumOff = 2
    };

    EqPage (AudioEngine& engine, VelquistLookAndFeel& lookAndFeel);

    void resized() override;
    bool isEffectEnabled() override;
    void seedEffect() override;
    std::vector<std::uint64_t> getWords() override;
    void setWords (const std::vector<std::uint64_t>& words) override;
    void resetToDefaults() override;
    void refreshControls (bool editable) override;
    void refreshHelpTexts() override;
    void refreshColours() override;
    void setAdvanced (bool on) override;
    int getTapMode() override { return spectrumMode == spectrumOff ? 0 : 1; }
    bool tick() override;
    void leavePage() override;
    int getListenKey() override;
    double getLoudnessChangeDb() override { return eqLoudnessDb; }
    juce::String getSummary() override;
    juce::String getStatusText() override;

    // The operations behind the controls; each edit passes the page's gate first.
    void applyPreset (int index);
    void applySimpleKnob (int knob, double value);
    void applyAdvancedKnob (int knob, double value);
    void selectBand (int band);
    void toggleBandOn();
    void toggleLowCutStage();
    void applyBandType (int itemId);
    void toggleAutoGain();
    void toggleListen();
    void cycleSpectrum();
    void changeBand (int band, const fx2::EqBand& value);

    int getSelectedBand() const { return selectedBand; }
    int getSpectrumMode() const { return spectrumMode; }
    EqPlot& getPlot() { return plot; }
    const SpectrumState& getSpectrum() const { return spectrum; }
    SpectrumState& getSpectrum() { return spectrum; }
    juce::TextButton& getPresetButton (int i) { return *presets[(size_t)i]; }
    juce::TextButton& getBandButton (int i) { return *bandButtons[(size_t)i]; }
    fxui::KnobCell& simpleCell (int i) { return *simpleCells[(size_t)i]; }
    fxui::KnobCell& advancedCell (int i) { return *advancedCells[(size_t)i]; }
    juce::ComboBox& getTypeChooser() { return typeChooser; }
    juce::TextButton bandOnButton { "Band on" }, listenButton { "Listen" }, autoGainButton { "Auto gain" },
        spectrumButton { "Spectrum: after" };

private:
    /** The page's gate plus the EQ's own enable bit. */
    bool canEditEq();
    fx2::EqState readEq();
    /** The Auto gain rule when it is on, then bands before header and one version step. */
    void publish (fx2::EqState state);
    bool isLowCutStageOn();
    void refreshKnobs (const fx2::EqState& eq, bool lowCutOn, bool editable);
    void refreshBandControls (const fx2::EqState& eq, bool lowCutOn, bool editable);
    std::vector<juce::Button*> buttonsOf (std::unique_ptr<juce::TextButton>* first, int count);

    EqPlot plot;
    SpectrumState spectrum;
    std::array<std::unique_ptr<juce::TextButton>, numPresets> presets;
    std::array<std::unique_ptr<juce::TextButton>, 6> bandButtons;
    std::array<std::unique_ptr<fxui::KnobCell>, 5> simpleCells;
    std::array<std::unique_ptr<fxui::KnobCell>, 4> advancedCells;
    juce::ComboBox typeChooser;
    int selectedBand = 3;
    int spectrumMode = spectrumAfter;
    double eqLoudnessDb = 0.0;
    bool freqSkewForLowCut = false;
};
} // namespace rvl
