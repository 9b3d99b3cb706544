#pragma once

#include <juce_graphics/juce_graphics.h>

namespace rvl
{
/** The fourteen colours of one theme, by role. Widgets keep their own copy by value; their
    owners hand them the other set on a theme switch. */
struct Palette
{
    juce::Colour window; // window background; text on a danger button
    juce::Colour text; // normal text, detail outlines, focus ring of primary and danger buttons
    juce::Colour surface; // menus, tooltips, alert boxes, section cards, slider thumbs
    juce::Colour accent; // primary fill, focus rings, ticked toggles, slider values
    juce::Colour accentText; // text on a primary button, toggle tick
    juce::Colour highlight; // highlighted menu item, selected tab and card
    juce::Colour mutedText; // arrows, units of numeric texts, scale labels
    juce::Colour outline; // outlines, slider tracks, scale ticks
    juce::Colour field; // combo-box and editor background, knob disc
    juce::Colour hover; // hovered plain button and toggle box
    juce::Colour shade; // darkest tone: the confirmation dialog's dimming overlay
    juce::Colour danger; // danger button fill
    juce::Colour buttonFill; // plain button fill, unticked toggle box
    juce::Colour warning; // amber warning accents of panels

    bool operator== (const Palette&) const = default;
};

const Palette& darkPalette();
const Palette& lightPalette();
inline const Palette& paletteFor (bool dark) { return dark ? darkPalette() : lightPalette(); }
} // namespace rvl
