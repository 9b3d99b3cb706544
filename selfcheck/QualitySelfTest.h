#pragma once

#include <juce_core/juce_core.h>

namespace rvl
{
/** "--quality-selftest --report-dir FOLDER --plugin EFFECT --library-cache CACHE
    [--quality-meter-only | --quality-mic-only]": the main window in an isolated profile
    checked against the engine it drives, with audio stopped and muted throughout: precise dB
    entry and fader travel, meters and their readouts against the diagnostics RMS, the
    performance report's fields, the custom EQ and compressor landing exactly in the voice
    words, headphone protection as a preference, legacy project words, the Voice Effects
    surface with the test effect in the Vocal chain and the plug-in browser over a one-entry
    library, live controls, returns, the compact layout in both themes, Stream Effects and
    the built-in preset's Edited state. "--quality-meter-only" runs the mixer phase alone,
    "--quality-mic-only" only the microphone context checks. Writes "quality-results.json"
    (replaced on a second run) and snapshots. Returns 2 for a report folder that is missing
    or holds anything but an earlier run of this suite (nothing written) or results that
    could not be written, 0 when every check passed, else 1. It catches nothing: an
    exception goes to the dispatcher. [message thread] */
int runQualitySelfTest (const juce::StringArray& tokens);
} // namespace rvl
