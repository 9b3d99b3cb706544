#pragma once

#include "ui/look/MeterBallistics.h"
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

    /** One display frame from an engine meter record: snapshot, ballistics, readout and a
        repaint of what changed; a hidden meter is skipped and starts over when seen again.
        True when it asked for a repaint. [message thread] */
    bool setLevels (PeakMeter& record, bool running, bool stereoWanted, double nowSeconds);

    /** The area to repaint when the drawn state goes from `before` to the current one. */
    juce::Rectangle<int> repaintArea (const int oldFill[2], const int oldPeak[2], const bool oldClip[2],
                                      const juce::String& oldText, bool oldStereo) const;

    /** When the last snapshot carried a clip flag, in seconds (-1000 before any). */
    double getLastClipTime() const noexcept { return lastClipTime; }
    const MeterChannelState& getChannelState (int channel) const noexcept { return channels[(size_t)(channel & 1)]; }

    // The last snapshot, filled by the meter update.
    float levelL = 0.0f, levelR = 0.0f;
    std::uint32_t clipFlags = 0; // bit 0 left, bit 1 right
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
    /** Visible with all its parents, partly inside each of them, on a window in sight. */
    bool isShownAndScrolledIntoView() const;
    /** Nothing to draw differently from here on: silent, every bar, peak and clip mark at
        its floor and already drawn so. */
    bool isAtRest (const MeterSnapshot& snapshot, bool stereoShown) const;
    void resetChannels();
    void updateReadout (bool running, double now);

    const PeakMeter* lastRecord = nullptr;
    double lastTime = 0.0, lastClipTime = -1000.0;
    std::uint64_t ballisticsSequence = 0;
    bool initialised = false, lastRunning = false;
    std::array<MeterChannelState, 2> channels;

    // What a text meter's text says: offline (0), CLIP (1) or the level's digits (2), and
    // the name it was built with.
    int shownTextState = -1;
    char textDigits[24] {};
    size_t textDigitsLength = 0;
    juce::String textName;

    const bool textMeter;
    Palette palette;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FaderMeterView)
};
} // namespace rvl
