#pragma once

#include "ui/vocalfx/DelayPlot.h"
#include "ui/vocalfx/FxPage.h"
#include "ui/vocalfx/FxWidgets.h"

#include <array>
#include <memory>
#include <vector>

namespace rvl
{
/** The effects editor's Delay page: the custom echo of the two voiceDelay words with its
    type, stereo mode, presets, tempo sync and tap tempo, and the shared echo level that the
    Stream hears. The plot's echo bars can be dragged. [message thread] */
class DelayPage : public FxPage
{
public:
    static constexpr int numKnobs = 12, numPresets = 5, numNotes = 7;
    static constexpr int maxTaps = 5;

    DelayPage (AudioEngine& engine, VelquistLookAndFeel& lookAndFeel);

    bool isEffectEnabled() override;
    /** The echo the simple controls imply, enabled; no undo point, no onChanged. */
    void seedEffect() override;
    /** The two delay words and the echo level (0..100). */
    std::vector<std::uint64_t> getWords() override;
    void setWords (const std::vector<std::uint64_t>& words) override;
    void resetToDefaults() override;
    void refreshControls (bool editable) override;
    void refreshHelpTexts() override;
    void refreshColours() override;
    void setAdvanced (bool on) override;
    int getTapMode() override { return 6; }
    bool tick() override;
    void leavePage() override { taps.clear(); }
    double getLoudnessChangeDb() override { return 0.0; }
    juce::String getSummary() override;
    juce::String getStatusText() override;

    void resized() override;

    /** A time rounded to the nearest millisecond, halves away from zero, with " ms". */
    static juce::String timeText (double ms);

    void applyPreset (int index);
    void applyKnob (int index, double value);
    /** A tap at a time in ms: five taps at most, a gap over 2 s starts a new series; two or
        more taps set the tempo and switch Follow tempo on. */
    void tapTempo (double nowMs);
    /** Repeats as given; the time rounded, or with Follow tempo the nearest note division. */
    void applyPlotDrag (double timeMs, double repeats);

    DelayPlot& getPlot() { return plot; }
    fxui::KnobCell& cell (int i) { return *cells[(size_t)i]; }
    juce::TextButton& getTypeButton (int i) { return *typeButtons[(size_t)i]; }
    juce::TextButton& getStereoButton (int i) { return *stereoButtons[(size_t)i]; }
    juce::TextButton& getPresetButton (int i) { return *presetButtons[(size_t)i]; }
    juce::TextButton& getNoteButton (int i) { return *noteButtons[(size_t)i]; }
    juce::TextButton& getLinkButton() { return linkButton; }
    juce::TextButton& getFollowButton() { return followButton; }
    juce::TextButton& getTapButton() { return tapButton; }
    const std::vector<double>& getTaps() const { return taps; }

private:
    fx2::DelayState getDelay();
    /** The echo-word gate: page enabled, Built-in, echo on. */
    bool canEditEcho();
    /** Decodes, changes and publishes under the gate, then onChanged. */
    template <typename Change>
    void edit (Change&& change);
    std::unique_ptr<juce::TextButton> makeButton (const juce::String& text, const juce::String& title, std::function<void()> click);
    void layoutKnobRow (juce::Rectangle<int> row, const std::vector<int>& knobs, int slots, int knobSize);
    juce::String linkText (bool linked) const;

    DelayPlot plot;
    std::array<std::unique_ptr<fxui::KnobCell>, numKnobs> cells;
    std::array<std::unique_ptr<juce::TextButton>, 3> typeButtons, stereoButtons;
    std::array<std::unique_ptr<juce::TextButton>, numPresets> presetButtons;
    std::array<std::unique_ptr<juce::TextButton>, numNotes> noteButtons;
    juce::TextButton linkButton, followButton, tapButton;
    std::vector<double> taps;
    bool layoutFollow = false, layoutLinked = true, layoutOn = false;
    int nextFocus = 1;
};
} // namespace rvl
