#pragma once

#include <juce_core/juce_core.h>

namespace rvl
{
/** "--vst-editor-selftest --plugin MODULE --report-dir FOLDER": the rack's native and
    generic editor windows opened, closed with their X, reopened and destroyed on the very
    processors of the Voice and Stream chains while a thread of the suite runs the
    production audio callback every 5.333 ms, each action's callbacks checked for exact
    voice and Stream samples and for calls into both chains; then the stop hold with an
    editor window still owned, the chains' state after the editors, and Remove closing the
    editor first. Writes "vst-editor-results.json" (no progress file). Returns 2 for an
    unusable report folder or a missing "--plugin" module (nothing written) and for a
    result file that cannot be written, else 0 or 1. [message thread] */
int runVstEditorSelfTest (const juce::StringArray& args);
} // namespace rvl
