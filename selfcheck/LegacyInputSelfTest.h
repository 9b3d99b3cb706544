#pragma once

#include <juce_core/juce_core.h>

namespace rvl
{
/** "--legacy-input-selftest --report-dir FOLDER": the readers of untrusted input held to
    their limits and to leaving their previous output untouched on every refusal: the
    strict XML gate, the legacy state block, legacy chain texts with the VST3 host state
    inside them, legacy projects through the production dispatch, manual chain files on a
    real plug-in host (no module is loaded: the one named does not exist) and the vocal
    preset's Base64 state. Makes a missing report folder, works in a new
    "legacy-input-<uuid>" folder in it and writes "legacy-input-results.json" new ("passed"
    is the number of passed checks): a second run into the same folder cannot write it.
    Returns 2 without "--report-dir", when the report or work folder cannot be made or the
    results cannot be written, 1 when a check failed, else 0. [message thread] */
int runLegacyInputSelfTest (const juce::StringArray& tokens);
} // namespace rvl
