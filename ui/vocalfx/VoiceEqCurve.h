#pragma once

#include "ui/look/Palette.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace rvl
{
/** The small target-response plot of the simple vocal chain: its low cut and four tone
    bands (low shelf, two bells, high shelf). No controls: its owner feeds it. [message thread] */
class VoiceEqCurve : public juce::Component, public juce::SettableTooltipClient
{
public:
    static constexpr int numPoints = 97;

    struct ToneBand
    {
        double frequencyHz = 1200.0;
        double q = 0.9;
        double gainDb = 0.0;
        bool operator== (const ToneBand&) const = default;
    };

    struct Inputs
    {
        std::array<ToneBand, 4> bands {};
        double sampleRate = 48000.0; // clamped to 8000..192000 by the owner
        float rangeDb = 24.0f; // half the vertical span
        int lowCutHz = 0; // 0: no low cut
        bool effectsOn = true; // Built-in + returns
        bool eqEnabled = true; // the tone bands are active
        bool operator== (const Inputs&) const = default;
    };

    VoiceEqCurve();

    /** Stores the inputs and rebuilds the curve only when one differs; true when it did. */
    bool setInputs (const Inputs& inputs);
    const Inputs& getInputs() const { return inputs; }
    /** The owner's palette (kept by pointer); null uses the look-and-feel's. */
    void setPalette (const Palette* palette);

    /** Recomputes the curve from the inputs and the size, then repaints. */
    void rebuildCurve();

    const juce::Path& getCurve() const { return curve; }
    /** The clamped level of each curve point, dB. */
    const std::array<double, numPoints>& getLevelsDb() const { return levelsDb; }
    double topFrequency() const { return std::min (0.45 * inputs.sampleRate, 20000.0); }
    juce::String getTitleText() const;
    juce::String getTopLabel() const;

    void paint (juce::Graphics&) override;
    void resized() override { rebuildCurve(); }

private:
    const Palette& colours() const;

    Inputs inputs;
    const Palette* palette = nullptr;
    juce::Path curve;
    std::array<double, numPoints> levelsDb {};
};
} // namespace rvl
