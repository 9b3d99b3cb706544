/*
 * Gives sliders a keyboard reset and converts between percent of linear gain, dB text and typed
 * entries. The text functions hold no state; usePercentFaderText hooks them into a slider, which
 * then calls them whenever it shows or reads its text. Peak formatting works on a caller's buffer,
 * with a string version on top, and the last helpers set the style properties that drawing reads.
 */
#include "ui/look/MixerFader.h"

#include "ui/look/StyleProperties.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace rvl
{
bool MixerFader::keyPressed (const juce::KeyPress& key)
{
    // Home resets only when pressed alone on an enabled slider that has a reset value; any other
    // key goes on to the base slider.
    if (key.getKeyCode() == juce::KeyPress::homeKey && ! key.getModifiers().isAnyModifierKeyDown() && isEnabled()
        && isDoubleClickReturnEnabled())
    {
        setValue (getDoubleClickReturnValue(), juce::sendNotificationSync);
        return true;
    }
    return juce::Slider::keyPressed (key);
}

void setFaderResetValue (juce::Slider& slider, double value)
{
    // The empty modifier set leaves double-click as the only mouse reset, with no modified single
    // click.
    slider.setDoubleClickReturnValue (true, value, juce::ModifierKeys());
    slider.setWantsKeyboardFocus (true);
    const auto reset = juce::String::fromUTF8 ("Double-click to reset \xc2\xb7 Home to reset");
    const auto existing = slider.getTooltip();
    // The hint is added to the tooltip already present, so set the slider's own tooltip first; a
    // later setTooltip would drop the hint.
    slider.setTooltip (existing.isEmpty() ? reset : existing + juce::String::fromUTF8 (" \xc2\xb7 ") + reset);
}

juce::String faderValueToText (double percent, bool withUnit, int decimals)
{
    const juce::String unit = withUnit ? " dB" : "";
    if (percent <= 0.0)
        return juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x92\xe2\x88\x9e")) + unit;
    auto text = juce::String (20.0 * std::log10 (percent / 100.0), decimals);
    // A tiny negative result can print as "-0.0": 99.9 % is -0.009 dB, which one decimal would
    // show with a minus sign. It is rewritten as plain zero.
    if (text.getDoubleValue() == 0.0)
        text = juce::String (0.0, decimals);
    return text + unit;
}

std::optional<double> parseFaderText (const juce::String& input)
{
    auto text = input.trimCharactersAtStart (" \t").trimCharactersAtEnd (" \t");
    const bool percent = text.endsWithChar ('%');
    if (percent)
        text = text.dropLastCharacters (1);
    else if (text.endsWithIgnoreCase ("dB"))
        text = text.dropLastCharacters (2);
    // Trimmed again because removing the unit can leave a space, as in "-6 dB".
    text = text.trimCharactersAtStart (" \t").trimCharactersAtEnd (" \t");

    if (! percent && (text == "-inf" || text == "-INF" || text == juce::CharPointer_UTF8 ("\xe2\x88\x92\xe2\x88\x9e") || text == juce::CharPointer_UTF8 ("-\xe2\x88\x9e")))
        return 0.0;

    const bool plus = text.startsWithChar ('+');
    const auto bytes = (plus ? text.substring (1) : text).toStdString();
    // The plus was removed by hand, so a second sign, as in "+-3", has to be refused here.
    if (bytes.empty() || (plus && (bytes.front() == '+' || bytes.front() == '-')))
        return std::nullopt;
    // Only plain decimal numbers: no hexadecimal, no "inf" or "nan" words.
    if (bytes.find_first_not_of ("0123456789+-.eE") != std::string::npos)
        return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod (bytes.c_str(), &end);
    // The number must use up the whole text, so "3-2" is refused, and so is "1e999", which
    // overflows to infinity.
    if (end != bytes.c_str() + bytes.size() || ! std::isfinite (value))
        return std::nullopt;

    if (percent)
        return juce::jlimit (0.0, 100.0, value);
    // 0 dB is the top of the fader, so "+3" gives 100 rather than an error.
    if (value >= 0.0)
        return 100.0;
    // "-20" gives 100 * 10^-1 = 10 percent.
    return juce::jlimit (0.0, 100.0, 100.0 * std::pow (10.0, value / 20.0));
}

void usePercentFaderText (juce::Slider& slider, bool withUnit, int decimals)
{
    slider.textFromValueFunction = [withUnit, decimals] (double v)
    {
        return faderValueToText (v, withUnit, decimals);
    };
    // The stored function holds a weak pointer, so a copy that outlives the slider returns 0
    // instead of reaching a deleted object.
    juce::Component::SafePointer<juce::Slider> safe (&slider);
    slider.valueFromTextFunction = [safe] (const juce::String& text)
    {
        if (const auto value = parseFaderText (text))
            return *value;
        return safe != nullptr ? safe->getValue() : 0.0;
    };
}

size_t writePeakDecibels (float linearPeak, char* out, size_t size) noexcept
{
    // Written as a negated comparison so that NaN also ends up as "-inf".
    if (! (linearPeak > 0.0f))
    {
        if (size < 4)
            return 0;
        // No terminating zero is written here or below; callers must use the returned length.
        std::memcpy (out, "-inf", 4);
        return 4;
    }
    const auto written = std::to_chars (out, out + size, 20.0 * std::log10 ((double)linearPeak), std::chars_format::fixed, 1);
    return written.ec == std::errc() ? (size_t)(written.ptr - out) : 0;
}

juce::String peakDecibelText (float linearPeak)
{
    char digits[32];
    const auto length = writePeakDecibels (linearPeak, digits, sizeof (digits));
    return juce::String (digits, length);
}

void setPrimaryToggle (juce::Button& button, bool on, const juce::String& text)
{
    // Changing the property does not redraw the button, so a repaint is requested, but only on a
    // real change.
    if (style::has (button, style::primary) != on)
    {
        style::set (button, style::primary, on);
        button.repaint();
    }
    button.setToggleState (on, juce::dontSendNotification);
    if (text.isNotEmpty())
        button.setButtonText (text);
}

void setCompactText (juce::Component& component)
{
    style::set (component, style::compactText, true);
}
} // namespace rvl
