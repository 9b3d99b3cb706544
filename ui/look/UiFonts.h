#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace rvl
{
/** The three embedded Be Vietnam Pro faces. */
enum class UiTypefaceKind
{
    regular = 0,
    medium = 1,
    semiBold = 2
};

/** The stored font file of a face (TrueType bytes, embedded at build time). [any thread] */
juce::MemoryBlock getUiFontData (UiTypefaceKind kind);

/** The face as a typeface, built once per process on first use. [any thread] */
juce::Typeface::Ptr getUiTypeface (UiTypefaceKind kind);

/** Signs the interface shows that the faces lack (the infinity sign of "−∞ dB" readouts and
    the arrow of "A→B"); each face gets a drawn outline for them, in its own stroke weight. */
const std::vector<juce::juce_wchar>& uiDrawnSigns();

/** One of the interface's font heights: 10.5, 11.5, 12.5, 14, 14.5 or 19 px. */
float snapFontHeight (float height);

/** The interface font at the snapped pixel height: semiBold when bold, medium for small
    plain text (11.5 px and below), regular otherwise. */
juce::Font makeUiFont (float height, bool bold);
} // namespace rvl
