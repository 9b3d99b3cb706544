/*
 * Supplies the main window's colours, fonts and basic drawing. Two constant palettes hold the
 * colour values, and paletteFor hands out a reference to one of them. The drawing helpers take
 * their colours from the caller, so they keep no state between calls apart from what they set on
 * the Graphics. LookAndFeel holds a pointer to the palette in use and copies its roles into JUCE's
 * colour ids, which is how standard widgets get the same colours as the painted parts.
 */
#include "ui/main/MainLook.h"

namespace rvl::mainlook
{
namespace
{
juce::Colour c (juce::uint32 argb) { return juce::Colour (argb); }

// Values are matched to Palette's members by position alone. All are of one type, so a swapped
// pair or a member inserted in the middle still compiles and shows up only as wrong colours.
const Palette dark { c (0xff15171c), c (0xffe9ebf0), c (0xff20232b), c (0xff7fd1b9), c (0xff0d1a16),
                     c (0xff2b3a38), c (0xff9aa0ad), c (0xff3a3f4b), c (0xff1a1d24), c (0xff2c303a),
                     c (0xff0b0c0f), c (0xffd9534f), c (0xff2a2e37), c (0xffe3a33b) };
const Palette light { c (0xfff3f4f7), c (0xff1d2028), c (0xffffffff), c (0xff1f8a70), c (0xffffffff),
                      c (0xffd9efe8), c (0xff646b78), c (0xffc9cdd6), c (0xffeceef2), c (0xffe2e5eb),
                      c (0xff8a8f99), c (0xffc9302c), c (0xffe6e8ed), c (0xffb7791f) };
} // namespace

const Palette& paletteFor (bool isDark) { return isDark ? dark : light; }

juce::String uiText (const juce::String& english) { return english; }

juce::Font makeFont (float height, bool bold)
{
    return juce::Font (height, bold ? juce::Font::bold : juce::Font::plain);
}

void drawText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, juce::Colour colour,
               float height, bool bold, juce::Justification justification)
{
    g.setColour (colour);
    g.setFont (makeFont (height, bold));
    g.drawText (uiText (text), area, justification, true);
}

void drawTextWrapped (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, juce::Colour colour,
                      float height, bool bold)
{
    g.setColour (colour);
    g.setFont (makeFont (height, bold));
    // Allows 1.25 times the font height per line: 40 px at height 12 gives 2 lines. An area too
    // low for one line still gets one. The final 1.0f keeps the text from being squeezed
    // horizontally.
    const int lines = juce::jmax (1, (int)((float)area.getHeight() / (height * 1.25f)));
    g.drawFittedText (uiText (text), area, juce::Justification::centredLeft, lines, 1.0f);
}

void fillCard (juce::Graphics& g, juce::Rectangle<int> area, const Palette& p)
{
    g.setColour (p.surface);
    g.fillRoundedRectangle (area.toFloat(), 18.0f);
}

void drawTitledCard (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& title, bool selected,
                     const Palette& p)
{
    g.setColour (selected ? p.highlight : p.field);
    g.fillRoundedRectangle (area.toFloat(), 8.0f);
    drawText (g, title, area.withTrimmedLeft (10).withTrimmedRight (6), selected ? p.accent : p.mutedText, 11.5f, true);
}

LookAndFeel::LookAndFeel (bool isDark)
    : palette (&paletteFor (isDark))
{
    applyPalette (isDark);
}

// setColourScheme must come first, because it resets the widget colour ids to values derived from
// the scheme and would undo the setColour calls below. The scheme's nine colours are positional
// too.
void LookAndFeel::applyPalette (bool isDark)
{
    palette = &paletteFor (isDark);
    const auto& p = *palette;
    setColourScheme ({ p.window, p.surface, p.field, p.outline, p.text, p.buttonFill, p.accentText, p.highlight,
                       p.text });
    setColour (juce::ResizableWindow::backgroundColourId, p.window);
    setColour (juce::TextButton::buttonColourId, p.buttonFill);
    setColour (juce::TextButton::buttonOnColourId, p.accent);
    setColour (juce::TextButton::textColourOffId, p.text);
    setColour (juce::TextButton::textColourOnId, p.accentText);
    setColour (juce::ComboBox::backgroundColourId, p.field);
    setColour (juce::ComboBox::outlineColourId, p.outline);
    setColour (juce::ComboBox::textColourId, p.text);
    setColour (juce::Slider::trackColourId, p.outline);
    setColour (juce::Slider::thumbColourId, p.accent);
    setColour (juce::Slider::backgroundColourId, p.field);
    setColour (juce::Slider::textBoxTextColourId, p.text);
    setColour (juce::Slider::textBoxOutlineColourId, p.outline);
    setColour (juce::Slider::textBoxBackgroundColourId, p.field);
    setColour (juce::Label::textColourId, p.mutedText);
    setColour (juce::ScrollBar::thumbColourId, p.mutedText.withAlpha (0.65f));
}
} // namespace rvl::mainlook
