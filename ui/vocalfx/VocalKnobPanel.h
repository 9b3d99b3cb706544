#pragma once

#include "engine/AudioEngine.h"
#include "ui/look/VelquistLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

namespace rvl
{
/** The row of big simple amount knobs: one per built-in stage, each with a stage bypass
    button and a details button. Full layout: six cards in a 3 x 2 grid; compact layout
    (embedded panel): one row of eight cards with Warmth and Air. The knobs keep no state:
    refresh copies the engine's words into them. [message thread] */
class VocalKnobPanel : public juce::Component
{
public:
    static constexpr int numKnobs = 8;

    struct KnobInfo
    {
        const char* caption;
        const char* shortCaption;
        const char* subtitle;
        int focusPosition;
        double doubleClickValue;
        int editorStage;
    };
    static const std::array<KnobInfo, numKnobs>& knobInfo();
    static juce::String knobTooltip (int knob);

    explicit VocalKnobPanel (AudioEngine* engine);
    ~VocalKnobPanel() override;

    /** Called with an editor stage number by the details buttons. */
    std::function<void (int)> onOpenStage;

    void setCompact (bool compact);
    bool isCompact() const noexcept { return compact; }
    void refresh();
    void applyTheme (bool dark);

    void resized() override;
    void paint (juce::Graphics&) override;

    // Controls and readouts for the panel and tests.
    std::array<juce::Slider, numKnobs> knobs;
    std::array<juce::TextButton, numKnobs> bypassButtons, detailsButtons;
    juce::Rectangle<int> getCard (int knob) const { return cards[(size_t)knob]; }
    const juce::Path& getToneCurve() const noexcept { return toneCurve; }
    const juce::Path& getCompressionCurve() const noexcept { return compressionCurve; }
    const juce::String& getToneCaption() const noexcept { return toneCaption; }
    const juce::String& getCompressionCaption() const noexcept { return compressionCaption; }
    /** The value text under the knob, as paint draws it. */
    juce::String valueText (int knob) const;
    juce::Rectangle<int> getValueTextArea (int knob) const;
    /** Where the Tone or Compression mini curve is drawn in place of its knob. */
    juce::Rectangle<int> getCurveBox (int knob) const;
    const Palette& getPalette() const { return lookAndFeel.getPalette(); }

    /** Tone and Compression mini curves in unit coordinates (VocalKnobCurves.cpp). */
    static juce::String nameToneCurve (const fx2::EqState& eq);
    static juce::Path buildToneCurve (const fx2::EqState& eq, bool lowCutOn);
    static juce::String nameCompressionCurve (const fx2::CompState& comp);
    static juce::Path buildCompressionCurve (const fx2::CompState& comp);

private:
    void knobMoved (int knob);
    void bypassClicked (int knob);
    void detailsClicked (int knob);
    int requestedMode() const;
    void rebuildCurves (const VocalSettings&);
    VocalControls& controls() const;

    AudioEngine* engine;
    bool compact = false;
    bool cacheValid = false;
    std::uint64_t lastSettings = 0, lastDetails = 0;
    VoiceFxParameters lastWords;
    bool lastBuiltIn = false, lastCompact = false;
    std::array<bool, numKnobs> followedAmounts {}; // the knob shows the amount of the words in the key
    bool lastNarrow = false;
    VelquistLookAndFeel lookAndFeel;
    std::array<juce::Rectangle<int>, numKnobs> cards;
    juce::Path toneCurve, compressionCurve;
    juce::String toneCaption { "Custom" }, compressionCaption { "Custom" };

    JUCE_DECLARE_NON_COPYABLE (VocalKnobPanel)
};
} // namespace rvl
