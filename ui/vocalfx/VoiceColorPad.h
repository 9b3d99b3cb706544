#pragma once

#include "dsp/VoiceFxCodecs.h"
#include "ui/look/Palette.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

namespace rvl
{
/** The pad point in thousandths, -1000..1000 on each axis: x > 0 Bright, x < 0 Warm,
    y > 0 Clear / Presence, y < 0 Soft; (0, 0) is Neutral. */
using VoiceColor = VoiceColorPoint;

/** The two-axis Voice Color control: it keeps one point, draws it and reports each change;
    the owner turns the point into the voiceColor word. [message thread] */
class VoiceColorPad : public juce::Component, public juce::SettableTooltipClient
{
public:
    /** The owner's palette is read at every paint and must outlive the pad. */
    explicit VoiceColorPad (const Palette& ownerPalette);

    /** The only entry for the pad's own changes: clamps, then stores, repaints and reports
        a point that differs from the current one. */
    void setPoint (VoiceColor point);
    /** The owner's refresh from the stored word: no report. */
    void showPoint (VoiceColor point);
    VoiceColor getPoint() const noexcept { return point; }

    void setPalette (const Palette& ownerPalette);

    std::function<void (VoiceColor)> onChange;

    /** The framed pad and its live area (the pad inset by 9 px), local pixels. */
    juce::Rectangle<int> padBounds() const;
    juce::Rectangle<int> liveArea() const;
    /** The point a left click at this local position sets, before clamping; nothing when the
        live area is empty. */
    std::optional<VoiceColor> pointAt (juce::Point<float> position) const;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void focusGained (FocusChangeType) override { repaint(); }
    void focusLost (FocusChangeType) override { repaint(); }

private:
    void followMouse (const juce::MouseEvent&);

    const Palette* palette;
    VoiceColor point;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VoiceColorPad)
};
} // namespace rvl
