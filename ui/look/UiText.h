#pragma once

#include "ui/look/Palette.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace rvl
{
/** A text that did not fit where it was drawn: what it needed and what it had, in pixels. */
struct TextFitIssue
{
    juce::String text;
    float needed = 0.0f;
    float available = 0.0f;
};

/** The list that drawing reports texts that do not fit into; null in normal runs, installed
    only by the presentation self-test. [message thread] */
extern std::vector<TextFitIssue>* textFitCapture;

/** A text as drawing placed it: the line's box in the drawing's own coordinates. */
struct DrawnText
{
    juce::String text;
    juce::Rectangle<float> area;
};

/** The list that drawing adds every text it draws to; null in normal runs, installed only by
    the layout tests that look for texts running into each other. [message thread] */
extern std::vector<DrawnText>* drawnTextCapture;

/** The list that drawUiText, drawUiTextWrapped and the questions add every text they show
    to, as shown; null in normal runs, installed only by the tests that read what a screen says.
    [message thread] */
extern std::vector<juce::String>* paintedTextCapture;

/** Appends the box of a one-line text of the given width and height, justified in the area. */
void recordDrawnText (const juce::String& text, float width, float height, juce::Rectangle<int> area,
                      juce::Justification justification);

/** Appends a record when needed exceeds available by more than 0.25 px and a list is installed. */
void recordTextFit (const juce::String& text, float needed, float available);

/** A numeric text split into its value (up to the last digit or infinity sign) and its unit,
    with the digit cell width that keeps a readout's digits in place. */
struct NumericTextLayout
{
    juce::String valueText, unitText;
    juce::Font valueFont, unitFont;
    float digitAdvance = 0.0f; // 0 when the text holds no digit
    float valueWidth = 0.0f, unitWidth = 0.0f, gap = 0.0f;

    float totalWidth() const { return valueWidth + gap + unitWidth; }
};

/** Lays a numeric text out at the given (already snapped) height; a text without a digit is
    translated first. [message thread] */
NumericTextLayout layoutNumericText (const juce::String& text, float height);

/** The value with one decimal place: the text juce::String (value, 1) makes, without the
    stream that writes it, which costs more than the rest of a refresh that runs many times
    a second. */
juce::String oneDecimalText (double value);

/** The width in pixels of a text laid out in one line in the font, as drawing measures
    it to decide whether the text fits. [message thread] */
float measureTextWidth (const juce::String& text, const juce::Font& font);

/** One translated line in the area, an ellipsis replacing what does not fit. */
void drawUiText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, float height,
                 juce::Colour colour, bool bold, juce::Justification justification);

/** drawUiText for a name (a plug-in's, a file's), drawn as it is in either language. */
void drawUiName (juce::Graphics& g, const juce::String& name, juce::Rectangle<int> area, float height,
                 juce::Colour colour, bool bold, juce::Justification justification);

/** Translated text wrapped into the area in the regular weight, never squeezed sideways. */
void drawUiTextWrapped (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, float height,
                        juce::Colour colour, juce::Justification justification);

/** A number in bold digit cells followed by its unit in small regular text. */
void drawNumericText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, float height,
                      juce::Colour valueColour, juce::Colour unitColour, juce::Justification justification);

/** The width drawNumericText needs for the text at the (snapped) height. */
float numericTextWidth (const juce::String& text, float height);

/** A section's background card (corner 18, surface). */
void fillSectionCard (juce::Graphics& g, juce::Rectangle<int> area, const Palette& palette);

/** A titled card (corner 8), highlighted when selected. */
void drawSectionCard (juce::Graphics& g, const juce::String& title, juce::Rectangle<int> area,
                      const Palette& palette, bool selected);
} // namespace rvl
