#pragma once

#include "ui/look/Palette.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace rvl
{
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

private:
    Palette palette;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PeakReadout)
};
} // namespace rvl
