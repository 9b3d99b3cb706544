#pragma once

#include "dsp/VoiceFxRecords.h"
#include "ui/vocalfx/FxPage.h"
#include "ui/vocalfx/FxWidgets.h"
#include "ui/vocalfx/PageSupport.h"
#include "ui/vocalfx/RoomLearner.h"

#include <array>
#include <memory>

namespace rvl
{
namespace fx2
{
/** Two room profiles equal float by float (a NaN makes them unequal). */
bool sameNoiseProfile (const std::array<float, 24>& a, const std::array<float, 24>& b);
} // namespace fx2

/** The label under a noise band: "12k", "2.5k" or "160". */
juce::String noiseBandLabel (int band, double sampleRate);

/** One band of the noise stage as the plot shows it. */
struct NoiseBand
{
    float levelDb = -120.0f, roomDb = -120.0f, reductionDb = 0.0f;
};

/** The voice and the room noise in the noise stage's 24 bands, what is taken out of each,
    and a meter of the current reduction. [message thread] */
class NoisePlot : public juce::Component
{
public:
    NoisePlot();

    /** Takes the bands and the reduction only when something moved past its threshold
        (0.7 dB level, 0.3 dB room, 0.4 dB reduction, 0.1 dB readout); true then. */
    bool setBands (const std::array<NoiseBand, 24>& bands, float reductionDb);
    /** True when the rate or the active flag changed (a new rate redraws the labels). */
    bool show (double sampleRate, bool active);
    void setLegends (const juce::String& kept, const juce::String& takenOut, const juce::String& room);
    void dropBackground();

    float yOf (float levelDb) const;
    juce::String getMeterText() const;
    const std::array<NoiseBand, 24>& getBands() const { return bands; }
    float getReduction() const { return reduction; }
    bool isActive() const { return active; }
    juce::Rectangle<int> getBarsArea() const { return barsArea; }
    int getBackgroundRenders() const { return background.getRenderCount(); }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void renderBackground (juce::Graphics&);

    std::array<NoiseBand, 24> bands {};
    float reduction = 0.0f;
    double sampleRate = 48000.0;
    bool active = true;
    juce::String legends[3];
    fxui::CachedBackground background;
    juce::Rectangle<int> barsArea, meterColumn;
};

/** The effects editor's Noise page over the four voiceDenoise words: four presets, six
    knobs, "Learn my room", "Forget room" and "Hear removed". [message thread] */
class NoisePage : public FxPage
{
public:
    static constexpr int numPresets = 4;

    NoisePage (AudioEngine& engine, VelquistLookAndFeel& lookAndFeel);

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
    void leavePage() override;
    int getListenKey() override;
    double getLoudnessChangeDb() override { return 0.0; }
    juce::String getSummary() override;
    juce::String getStatusText() override;

    void resized() override;

    fx2::DenoiseState getState();
    void applyPreset (int index);
    /** Starts a capture, or ends a running one without evaluating it. */
    void toggleLearning();
    /** Evaluates the capture; true when a profile was learned and stored. */
    bool finishRoomLearning();
    void forgetRoom();
    void toggleHearRemoved();
    /** The engine's 24 band rows and the reduction to the plot. */
    void refreshBands (float reductionDb);

    bool isLearning() const { return learner.isRunning(); }
    const RoomLearner& getLearner() const { return learner; }
    NoisePlot& getPlot() { return plot; }
    fxui::KnobCell& cell (int i) { return *cells[(size_t)i]; }
    juce::TextButton& getPresetButton (int i) { return *presets[(size_t)i]; }
    juce::TextButton& getLearnButton() { return *learnButton; }
    juce::TextButton& getForgetButton() { return *forgetButton; }
    juce::TextButton& getHearButton() { return *hearButton; }

private:
    template <typename Change>
    void edit (Change&& change);
    void showKnobs (const fx2::DenoiseState& s, bool editable);
    RoomFrame readFrame();

    NoisePlot plot;
    std::array<std::unique_ptr<fxui::KnobCell>, 6> cells;
    std::array<std::unique_ptr<juce::TextButton>, numPresets> presets;
    std::unique_ptr<juce::TextButton> learnButton, forgetButton, hearButton;
    RoomLearner learner;
    juce::String statusText;
    bool editableNow = false;
};
} // namespace rvl
