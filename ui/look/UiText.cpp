/*
 * Draws and measures interface text, with optional capture of what was drawn and what did not fit.
 * Numeric readouts are split into a bold value and a small unit, and measuring and drawing share
 * layoutNumericText so that both agree on the width. Plain text goes from drawUiText through tr to
 * drawUiName, while wrapped text is translated and laid out over several lines. The capture
 * pointers and the digit cache are plain shared state without locks, so all of this belongs on one
 * thread.
 */
#include "ui/look/UiText.h"

#include "ui/look/Translation.h"
#include "ui/look/UiFonts.h"

#include <charconv>
#include <cmath>
#include <map>

namespace rvl
{
// Null turns a capture off. The vectors are not owned here, so a pointer must be reset before its
// vector is destroyed.
std::vector<TextFitIssue>* textFitCapture = nullptr;
std::vector<DrawnText>* drawnTextCapture = nullptr;
std::vector<juce::String>* paintedTextCapture = nullptr;

namespace
{
bool isDigit (juce::juce_wchar c) { return c >= '0' && c <= '9'; }

constexpr juce::juce_wchar infinitySign = 0x221e;

// Widest digit at each snapped height in the bold face; measured once, never cleared.
float digitAdvanceFor (float height, const juce::Font& valueFont)
{
    // The key is the height alone, so every caller has to pass the same font for a given height.
    // Snapped heights keep the map to a handful of entries.
    static std::map<float, float> digitAdvanceCache;
    if (const auto found = digitAdvanceCache.find (height); found != digitAdvanceCache.end())
        return found->second;
    float widest = 0.0f;
    for (char d = '0'; d <= '9'; ++d)
        widest = juce::jmax (widest, valueFont.getStringWidthFloat (juce::String::charToString (d)));
    digitAdvanceCache.emplace (height, widest);
    return widest;
}

float charWidth (const juce::Font& font, juce::juce_wchar c)
{
    return font.getStringWidthFloat (juce::String::charToString (c));
}
} // namespace

void recordTextFit (const juce::String& text, float needed, float available)
{
    // A quarter of a pixel is tolerated, so rounding in the width measurement is not reported as
    // an overflow.
    if (textFitCapture != nullptr && needed > available + 0.25f)
        textFitCapture->push_back ({ text, needed, available });
}

void recordDrawnText (const juce::String& text, float width, float height, juce::Rectangle<int> area,
                      juce::Justification justification)
{
    if (drawnTextCapture == nullptr || text.trim().isEmpty() || area.isEmpty())
        return;
    const auto box = area.toFloat();
    // The recorded line is cut to the box, so the captured rectangle does not claim space outside
    // the area.
    const juce::Rectangle<float> line (juce::jmin (width, box.getWidth()), juce::jmin (height, box.getHeight()));
    drawnTextCapture->push_back ({ text, justification.appliedToRectangle (line, box) });
}

NumericTextLayout layoutNumericText (const juce::String& text, float height)
{
    NumericTextLayout layout;
    // Text with a digit is shown as given; only words standing in for a value go through tr.
    const bool hasDigit = text.containsAnyOf ("0123456789");
    const auto shown = hasDigit ? text : tr (text);

    int last = -1;
    // Searching from the end finds where the number stops. In "-12.5 dB" last is 4, so the value
    // is "-12.5" and the unit "dB". With no digit or infinity sign, the whole text is the value
    // and there is no unit.
    for (int i = shown.length(); --i >= 0;)
        if (isDigit (shown[i]) || shown[i] == infinitySign)
        {
            last = i;
            break;
        }

    layout.valueText = last >= 0 ? shown.substring (0, last + 1) : shown;
    layout.unitText = last >= 0 ? shown.substring (last + 1).trim() : juce::String();
    layout.valueFont = makeUiFont (height, true);
    layout.unitFont = makeUiFont (10.5f, false);
    layout.gap = layout.unitText.isNotEmpty() ? 3.0f : 0.0f;

    if (last >= 0)
    {
        layout.digitAdvance = digitAdvanceFor (height, layout.valueFont);
        // Every digit counts as wide as the widest one, so "11.1" and "88.8" take the same width
        // and a live readout does not jitter.
        for (auto p = layout.valueText.getCharPointer(); ! p.isEmpty(); ++p)
            layout.valueWidth += isDigit (*p) ? layout.digitAdvance : charWidth (layout.valueFont, *p);
    }
    else
    {
        layout.valueWidth = layout.valueFont.getStringWidthFloat (layout.valueText);
    }
    layout.unitWidth = layout.unitText.isNotEmpty() ? layout.unitFont.getStringWidthFloat (layout.unitText) : 0.0f;
    return layout;
}

float numericTextWidth (const juce::String& text, float height)
{
    // Snaps just as drawNumericText does; otherwise the measured width would not match the drawn
    // one.
    return layoutNumericText (text, snapFontHeight (height)).totalWidth();
}

void drawNumericText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, float height,
                      juce::Colour valueColour, juce::Colour unitColour, juce::Justification justification)
{
    if (text.isEmpty() || area.getWidth() <= 0 || area.getHeight() <= 0)
        return;

    const auto layout = layoutNumericText (text, snapFontHeight (height));
    const float total = layout.totalWidth();
    recordTextFit (text, total, (float)area.getWidth());
    recordDrawnText (text, total, layout.valueFont.getAscent(), area, justification);

    // For an area at x 10 with width 100 and a total of 40, right alignment starts at 70 and
    // centring at 40. Anything else starts at the left edge.
    float x = (float)area.getX();
    if (justification.testFlags (juce::Justification::right))
        x = (float)area.getRight() - total;
    else if (justification.testFlags (juce::Justification::horizontallyCentred))
        x = (float)area.getX() + ((float)area.getWidth() - total) / 2.0f;

    const auto& font = layout.valueFont;
    // Centres the line on the area's middle, whatever the vertical justification: y 0, height 20,
    // ascent 11 and descent 3 give 10 + 4 = 14.
    const float baseline = (float)(area.getY() + area.getHeight() / 2) + (font.getAscent() - font.getDescent()) / 2.0f;

    juce::GlyphArrangement value;
    // A positive digitAdvance marks a text holding a number, which is placed character by
    // character; other text is laid out as one line.
    if (layout.digitAdvance > 0.0f)
    {
        float cell = x;
        for (auto p = layout.valueText.getCharPointer(); ! p.isEmpty(); ++p)
        {
            const float own = charWidth (font, *p);
            const float width = isDigit (*p) ? layout.digitAdvance : own;
            // A narrow digit is centred in its cell: 5 wide in a cell of 8, it moves right by 1.5.
            // The cells add up to layout.valueWidth, which is where the unit's position is counted
            // from.
            value.addLineOfText (font, juce::String::charToString (*p), cell + (width - own) / 2.0f, baseline);
            cell += width;
        }
    }
    else
    {
        value.addLineOfText (font, layout.valueText, x, baseline);
    }
    g.setColour (valueColour);
    value.draw (g);

    if (layout.unitText.isNotEmpty())
    {
        juce::GlyphArrangement unit;
        unit.addLineOfText (layout.unitFont, layout.unitText, x + layout.valueWidth + layout.gap, baseline);
        g.setColour (unitColour);
        unit.draw (g);
    }
}

float measureTextWidth (const juce::String& text, const juce::Font& font) { return font.getStringWidthFloat (text); }

void drawUiText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, float height,
                 juce::Colour colour, bool bold, juce::Justification justification)
{
    // Translation happens only here; text that must appear exactly as given goes straight to
    // drawUiName.
    drawUiName (g, tr (text), area, height, colour, bold, justification);
}

void drawUiName (juce::Graphics& g, const juce::String& shown, juce::Rectangle<int> area, float height,
                 juce::Colour colour, bool bold, juce::Justification justification)
{
    const auto font = makeUiFont (height, bold);
    // The text is measured only while a capture is on, which spares normal painting the cost.
    if (textFitCapture != nullptr)
        recordTextFit (shown, measureTextWidth (shown, font), (float)area.getWidth());
    if (drawnTextCapture != nullptr)
        recordDrawnText (shown, measureTextWidth (shown, font), font.getAscent(), area, justification);
    if (paintedTextCapture != nullptr && shown.isNotEmpty())
        paintedTextCapture->push_back (shown);
    g.setFont (font);
    g.setColour (colour);
    // The last argument lets text that is too long end in an ellipsis.
    g.drawText (shown, area, justification, true);
}

void drawUiTextWrapped (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, float height,
                        juce::Colour colour, juce::Justification justification)
{
    const auto shown = tr (text);
    if (shown.isEmpty() || area.isEmpty())
        return;
    if (paintedTextCapture != nullptr)
        paintedTextCapture->push_back (shown);
    const auto font = makeUiFont (height, false);
    // The added pixel forgives an area that is slightly too low: at a font height of 14.5, an area
    // of 28 gives 29 / 14.5 = 2 lines instead of 1.
    const int lines = juce::jmax (1, (int)(((float)area.getHeight() + 1.0f) / font.getHeight()));
    if (textFitCapture != nullptr)
    {
        juce::GlyphArrangement layout;
        layout.addJustifiedText (font, shown, 0.0f, 0.0f, (float)area.getWidth(), juce::Justification::left);
        int needed = 0;
        float lastBaseline = -1.0e9f;
        // Counts lines by their baselines: a glyph more than half a pixel below the last counted
        // baseline opens a new line. The very low starting value makes the first glyph count.
        for (int i = 0; i < layout.getNumGlyphs(); ++i)
            if (const float y = layout.getGlyph (i).getBaselineY(); y > lastBaseline + 0.5f)
            {
                lastBaseline = y;
                ++needed;
            }
        // The overflow is recorded as heights, not widths: three lines of 14.5 need 43.5 against
        // the area's height.
        if (needed > lines)
            recordTextFit (shown, font.getHeight() * (float)needed, (float)area.getHeight());
    }
    g.setFont (font);
    g.setColour (colour);
    // A minimum scale of 1 forbids squeezing the glyphs horizontally to make them fit.
    g.drawFittedText (shown, area, justification, lines, 1.0f);
}

void fillSectionCard (juce::Graphics& g, juce::Rectangle<int> area, const Palette& palette)
{
    g.setColour (palette.surface);
    g.fillRoundedRectangle (area.toFloat(), 18.0f);
}

void drawSectionCard (juce::Graphics& g, const juce::String& title, juce::Rectangle<int> area,
                      const Palette& palette, bool selected)
{
    g.setColour (selected ? palette.highlight : palette.field);
    g.fillRoundedRectangle (area.toFloat(), 8.0f);
    drawUiText (g, title, area.reduced (10, 0), 11.5f, selected ? palette.accent : palette.mutedText, true,
                juce::Justification::centredLeft);
}

juce::String oneDecimalText (double value)
{
    char buffer[400]; // the longest double in fixed notation
    // to_chars ignores the locale, so the decimal separator is a point. It writes no terminating
    // null, hence the explicit length. A small negative value keeps its sign: -0.04 gives "-0.0".
    // Infinity and NaN take the fallback below.
    if (std::isfinite (value))
        if (const auto written = std::to_chars (buffer, buffer + sizeof (buffer), value, std::chars_format::fixed, 1); written.ec == std::errc())
            return juce::String (buffer, (size_t)(written.ptr - buffer));
    return juce::String (value, 1);
}
} // namespace rvl
