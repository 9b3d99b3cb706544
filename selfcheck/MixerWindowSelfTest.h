#pragma once

#include <juce_core/juce_core.h>

namespace rvl
{
/** "--mixer-window-selftest --report-dir FOLDER": the real main window on a synthetic engine
    in a throw-away user-data root below FOLDER, driven through its own Add and Remove Return
    buttons, a manual resize, the width caps, maximise and restore, and a keyboard walk.
    Writes "mixer-window-results.json" and one PNG per named phase. Returns 2 for a report
    folder that is missing or holds anything (nothing written), 0 when every check passed
    and the results were written, else 6. [message thread] */
int runMixerWindowSelfTest (const juce::StringArray& tokens);
} // namespace rvl
