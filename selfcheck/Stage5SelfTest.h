#pragma once

#include <juce_core/juce_core.h>

namespace rvl
{
namespace selftest
{
class SuiteRun;
}

/** "--stage5-selftest --report-dir FOLDER [--plugin EFFECT]": codec round trips of WAV,
    AIFF, FLAC and Ogg, missing media and its recovery, the media panels, Save As and the
    recent projects, numeric entry reaching the voice words, the main window's layout in both
    themes and at three scales ("main-*.png"), damaged chain files, the generic editor
    fallback, the plug-in library's bounded scan of the effect and the rack's editor window.
    Writes "stage5-results.json". Returns 2 for a report folder that is missing or not empty
    (nothing written) or a results file that could not be written, else 0 when every check
    passed and 1 when one failed (also without the effect). [message thread] */
int runStage5SelfTest (const juce::StringArray& tokens);

/** The stage 5 results and its plug-in check's: the checks and the fixed fields that say
    what did not run, written to the run's result file; the exit code. [message thread] */
int finishStage5Results (selftest::SuiteRun& run);
} // namespace rvl
