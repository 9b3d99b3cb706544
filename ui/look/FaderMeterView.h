#pragma once

#include "ui/look/Palette.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>

namespace rvl
{
class PeakReadout;

/** The sample-peak meter beside a fader (a bar meter, opaque, on the fader's taper) or the
    one-line text meter of the voice view (transparent, linear dB rail). It only stores and
    paints: the meter update fills the levels and the drawn state. [message thread] */
class FaderMeterView : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit FaderMeterView (bool textMeter = false);

    /** Takes the dark or light palette and repaints. */
    void applyPalette (bool dark);
    const Palette& getPalette() const { return palette; }
    bool isTextMeter() const { return textMeter; }

    /** The one or two bar rectangles in local coordinates; the second is empty for one bar. */
    std::array<juce::Rectangle<int>, 2> barBounds (bool twoBars) const;

    /** Bar proportion of a level: the fader taper (10^(dB/40), empty at -60 dBFS) for bar
        meters, a straight -60..0 dB rail for text meters. */
    static float barProportion (float db, bool textMeter);

    juce::String getTooltip() override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    /** Whether a red overload mark is shown (clip for text meters, the latch for bar meters). */
    bool showsOverload() const;

    // The last snapshot, filled by the meter update.
    float levelL = 0.0f, levelR = 0.0f;
    std::uint64_t sequence = 0; // bit 1 marks a mono source

    // What is drawn, in pixels along each bar.
    int fill[2] = { 0, 0 };
    int peak[2] = { 0, 0 };
    bool clip[2] = { false, false };
    juce::String text;
    bool stereo = false;

    bool clipLatch[2] = { false, false };
    PeakReadout* peakReadout = nullptr; // kept in step by the meter update; may be null

private:
    const bool textMeter;
    Palette palette;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FaderMeterView)
};
} // namespace rvl
