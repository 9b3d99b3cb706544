#pragma once

#include <juce_core/juce_core.h>

namespace rvl
{
/** "--stage4-selftest --report-dir FOLDER [--plugin EFFECT]": the media engine on its own
    and inside an engine on the offline fixture device, the Stream mixer and limiter, the
    project codecs and their refusals, the shortcut table, the Voice and Stream chains of a
    project with the effect (its "Gain" at 1.0 doubles the signal), the main window's project
    controller and the control socket driven as a client in a private folder below the report
    folder. Writes "stage4-results.json". Returns 2 for a report folder that is missing or
    not empty (nothing written), else 0 when every check passed and 1 when one failed; a
    results file that cannot be written does not change the code. [message thread] */
int runStage4SelfTest (const juce::StringArray& tokens);
} // namespace rvl
