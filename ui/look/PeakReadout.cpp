#include "ui/look/PeakReadout.h"

#include "ui/look/UiText.h"

#include <algorithm>
#include <charconv>

namespace rvl
{
namespace
{
/** The digits into buffer; their length (0 for no number). Fixed notation is correctly
    rounded, as the stream's is, and never depends on a locale. */
size_t writeReadoutDigits (float db, char (&buffer)[48])
{
    if (! (db > -60.0f))
        return 0;
    const auto written = std::to_chars (buffer, buffer + sizeof (buffer), (double)db, std::chars_format::fixed, 1);
    return written.ec == std::errc() ? (size_t)(written.ptr - buffer) : 0;
}
} // namespace

juce::String peakReadoutText (float db) { return db > -60.0f ? oneDecimalText ((double)db) : juce::String(); }

bool isPeakReadoutText (const juce::String& text, float db)
{
    char buffer[48];
    const auto length = writeReadoutDigits (db, buffer);
    return text.getNumBytesAsUTF8() == length && std::equal (buffer, buffer + length, text.toRawUTF8());
}

PeakReadout::PeakReadout()
    : palette (darkPalette())
{
    setOpaque (true);
    setInterceptsMouseClicks (false, false);
}

void PeakReadout::applyPalette (bool dark)
{
    palette = paletteFor (dark);
    repaint();
}

void PeakReadout::paint (juce::Graphics& g)
{
    g.fillAll (palette.surface);
    drawNumericText (g, text, getLocalBounds(), 10.5f, clip ? palette.danger : palette.mutedText, palette.mutedText,
                     juce::Justification::centredRight);
}
} // namespace rvl
