#pragma once

#include <juce_core/juce_core.h>

namespace rvl
{
/** "--preset-integration-selftest --report-dir FOLDER --plugin EFFECT [--ui-journeys
    --library-cache CACHE]": the two vocal workflows side by side on a real engine and main
    window: a new launch stays Legacy Combined, a new vocal-preset project runs Built-in
    with the microphone held, projects of both families are saved, refused, reopened and
    restored in their own mode, a VST3 preset brings back its plug-in (a missing one as a
    named row) and a half-validated project is never applied. Writes
    "preset-integration-results.json" into FOLDER, which must exist and is never made.
    Returns 2 for an unusable folder or results that could not be written, 0 when every
    check passed, else 1. [message thread] */
int runPresetIntegrationSelfTest (const juce::StringArray& tokens);
} // namespace rvl
