#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace rvl
{
/** The mixer's fader: a slider drawn upright with dB marks by the look-and-feel, whose Home
    key returns it to its double-click reset value. A percent fader runs 0 to 100 and holds a
    percent of linear gain (100 = 0 dB). [message thread] */
class MixerFader : public juce::Slider
{
public:
    MixerFader() = default;

    bool keyPressed (const juce::KeyPress& key) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MixerFader)
};

/** Double-click (and Home) resets the slider to value; the tooltip says so. */
void setFaderResetValue (juce::Slider& slider, double value);

/** A percent fader's value as dB text: "−∞" for 0, else 20·log10(percent / 100). */
juce::String faderValueToText (double percent, bool withUnit, int decimals);

/** A typed fader entry ("50%", "-6 dB", "-inf", "+3") as a percent; nothing when unreadable. */
std::optional<double> parseFaderText (const juce::String& text);

/** Installs faderValueToText and parseFaderText as the slider's text-box conversions; text
    that cannot be read keeps the slider's value. */
void usePercentFaderText (juce::Slider& slider, bool withUnit, int decimals);

/** "-inf" for a peak of 0 or less, else the peak in dB with one decimal. */
juce::String peakDecibelText (float linearPeak);

/** peakDecibelText's characters written into out (without allocating, for a display frame);
    returns how many, 0 when they do not fit. */
size_t writePeakDecibels (float linearPeak, char* out, size_t size) noexcept;

/** Sets the button's "primary" property and toggle state to on (no notification), and its
    text when one is given. */
void setPrimaryToggle (juce::Button& button, bool on, const juce::String& text);

/** Marks the component's text as compact (3 px side inset). */
void setCompactText (juce::Component& component);
} // namespace rvl
