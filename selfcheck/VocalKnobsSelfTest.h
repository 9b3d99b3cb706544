#pragma once

#include <juce_core/juce_core.h>

namespace rvl
{
/** "--vocal-knobs-selftest --report-dir FOLDER --plugin EFFECT": the six amount knobs of the
    Built-in vocal chain (Tone, Noise, Compression, De-Esser, Reverb, Delay) edited through
    the production knob operations on one control block, each edit rendered as one second
    of a fixture signal through a fresh `VocalProcessor`, and the Stream and headphone
    outputs compared. Writes "vocal-knobs-results.json" with 14 measurements into FOLDER,
    which must exist and is never made. Returns 2 for an unusable folder or results that
    could not be written, 0 when every check passed, else 1. [message thread] */
int runVocalKnobsSelfTest (const juce::StringArray& tokens);
} // namespace rvl
