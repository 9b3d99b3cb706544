/*
 * Rewords a text in two passes: fixed phrases are swapped first, then error figures are expanded.
 * In that order the system's own error messages are not run through the phrase table.
 */
#include "ui/look/LinuxWording.h"

#include <cstring>

namespace rvl
{
namespace
{
// "HRESULT: 0x<hex>" carries the capture's errno here.
juce::String replaceErrorFigures (const juce::String& text)
{
    static const juce::String key ("HRESULT: 0x");
    juce::String out;
    int from = 0;
    for (int at = text.indexOf (key); at >= 0; at = text.indexOf (from, key))
    {
        auto end = at + key.length();
        while (end < text.length() && juce::CharacterFunctions::getHexDigitValue (text[end]) >= 0)
            ++end;
        // "HRESULT: 0x10" is read as 16 and becomes "error 16: " plus the system's message. A key
        // with no digits after it reads as 0 and so says "no error".
        const auto code = (int)text.substring (at + key.length(), end).getHexValue32();
        out << text.substring (from, at)
            << (code == 0 ? juce::String ("no error") : "error " + juce::String (code) + ": " + juce::String (std::strerror (code)));
        from = end;
    }
    return out + text.substring (from);
}
} // namespace

juce::String shownOnLinux (const juce::String& text)
{
    // Longest first, so that the low-latency name is not read as the plain one.
    static const std::pair<const char*, const char*> words[] = {
        { "Windows Audio (Low Latency Mode)", "ALSA (low latency)" },
        { "Windows Audio", "Sound server (PipeWire / PulseAudio)" },
        { "an ASIO driver", "a JACK server" },
        { "ASIO driver", "JACK server" },
        { "ASIO", "JACK" },
        { "driver panel", "device panel" },
        { " No internal Voicemeeter routing was inferred.", "" },
    };
    auto out = text;
    // Each pair works on the previous result, so a replacement must not contain a later key.
    for (const auto& [from, to] : words)
        out = out.replace (from, to);
    return replaceErrorFigures (out);
}
} // namespace rvl
