#pragma once

#include "ui/look/Palette.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace rvl
{
/** A held peak's number as the readout shows it, one decimal place: the same text as
    juce::String (db, 1), without the stream that formats it, which cost more than the rest
    of a meter's update at the display's rate. Empty at -60 dBFS and below. */
juce::String peakReadoutText (float db);

/** Whether text is peakReadoutText (db), without building a string. */
bool isPeakReadoutText (const juce::String& text, float db);

/** The small held-peak number above a fader, red while it shows an overload. Opaque; takes
    no clicks. The meter update sets its value, text and clip state. [message thread] */
class PeakReadout : public juce::Component
{
public:
    PeakReadout();

    void applyPalette (bool dark);
    const Palette& getPalette() const { return palette; }
    void paint (juce::Graphics&) override;

    juce::String text; // the text shown (empty at -60 dBFS and below)
    float valueDb = -60.0f; // the held peak, dBFS
    double holdUntil = 0.0; // seconds at which the hold ends
    bool clip = false;
    // Held values strictly between these show the same text as now, so the meter update
    // skips formatting the number on most frames; empty (low above high) when unsure.
    float sameTextAbove = 1.0f, sameTextBelow = -1.0f;

private:
    Palette palette;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PeakReadout)
};
} // namespace rvl
