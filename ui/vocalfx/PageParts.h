#pragma once

#include "ui/look/Palette.h"
#include "ui/look/Translation.h"
#include "ui/vocalfx/FxWidgets.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace rvl::fxui
{
/** The page texts' language choice. */
inline juce::String pickText (const char* english, const char* vietnamese) { return pickLanguage (english, vietnamese); }

/** A knob cell's value label as every page styles it: accent text (the text colour while
    editing), bold 14 px, numeric. */
void styleValueLabel (KnobCell& cell, const Palette& palette);

/** A plot's meter column (the right min (width, 72) px) and its graph (the rest less a
    6 px gap), both at full height. */
void splitPlotArea (juce::Rectangle<int> bounds, juce::Rectangle<int>& graph, juce::Rectangle<int>& meters);

/** An empty opaque image of the component's size at a pixel scale (at least 1 x 1). */
juce::Image makePlotImage (const juce::Component& plot, float scale);

/** The Wet and Duck meters of the Delay and Reverb plots: the wet level falls 1.6 dB a
    tick and rests at -80 dB; the ducking follows its readout. [message thread] */
struct WetDuckMeters
{
    float wetDb = -80.0f, duckDb = 0.0f;

    /** One tick; true when either moved by 0.2 dB or more (the caller repaints). */
    bool update (double rawWet, double duck);
    /** Tracks, fills and texts in the meter column; the Duck fill hangs from the top and is
        full at duckFullScaleDb. */
    void paint (juce::Graphics& g, juce::Rectangle<int> column, const Palette& palette, float alpha, float duckFullScaleDb) const;

    /** "-" at -60 dB or below, else the whole number. */
    static juce::String wetText (float db);
    /** "0" below 0.05 dB, else a minus sign and the whole number. */
    static juce::String duckText (float db);
};
} // namespace rvl::fxui
