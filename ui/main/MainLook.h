#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace rvl::mainlook
{
/** The fourteen colour roles the main window paints with, dark or light. */
struct Palette
{
    juce::Colour window, text, surface, accent, accentText, highlight, mutedText, outline, field, hover, shade,
        danger, buttonFill, warning;
};

const Palette& paletteFor (bool dark);

/** The UI text of an English text in the current language. */
juce::String uiText (const juce::String& english);

juce::Font makeFont (float height, bool bold);

/** One line, translated, with an ellipsis when it does not fit. */
void drawText (juce::Graphics&, const juce::String& text, juce::Rectangle<int> area, juce::Colour colour,
               float height, bool bold, juce::Justification justification = juce::Justification::centredLeft);
/** Wrapped, translated, cut at the last line that fits. */
void drawTextWrapped (juce::Graphics&, const juce::String& text, juce::Rectangle<int> area, juce::Colour colour,
                      float height, bool bold);

/** An 18 px rounded card in the surface colour. */
void fillCard (juce::Graphics&, juce::Rectangle<int> area, const Palette&);
/** An 8 px titled pill: highlight and accent text when selected, else field and muted text. */
void drawTitledCard (juce::Graphics&, juce::Rectangle<int> area, const juce::String& title, bool selected,
                     const Palette&);

/** The look-and-feel the main window sets on itself; switches palettes in place. */
class LookAndFeel : public juce::LookAndFeel_V4
{
public:
    explicit LookAndFeel (bool dark = true);
    void applyPalette (bool dark);
    const Palette& getPalette() const noexcept { return *palette; }

private:
    const Palette* palette;
};
} // namespace rvl::mainlook
