#pragma once

#include <juce_core/juce_core.h>

namespace rvl
{
/** "--voice-eq-selftest --report-dir FOLDER": the New voice effects of the built-in chain.
    Every New bank through the payload XML (damaged copies refused), the Classic factory
    presets upgraded once, a Classic user preset picked into a session and a legacy project
    carrying every bank; then a real main component over an engine with no device, whose
    effects editor is walked page by page (Tone / EQ, compressor, de-esser, noise, Warmth,
    Air, reverb, delay) through presets, knobs, undo, A/B, before/after, listen and Reset,
    saved into projects and reopened, with text-fit and layout checks in English and
    Vietnamese, PNG pictures of every page and timed paints; last an old project aged and
    saved over twice. Writes "voice-eq-results.json". Returns 2 for a report folder that is
    missing or holds anything but an earlier run of this suite (nothing written), 0 when
    every check passed and the results were written, else 1 (a second run into one folder
    fails at its first session project). [message thread] */
int runVoiceEqSelfTest (const juce::StringArray& tokens);
} // namespace rvl
