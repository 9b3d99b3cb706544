#pragma once

#include <juce_core/juce_core.h>

namespace rvl
{
/** "--realtime-selftest --report-dir FOLDER --plugin EFFECT [--project PROJECT]": the engine's
    stage timer on its own, five instances of the VST3 test effect in the Voice chain driven
    through the production callback in blocks of 1 to 1024 frames with stage timing off and
    on, the bounded realtime diagnostics export, and with a project, that project's effects
    rendered on a thread of their own. Writes "realtime-results.json" and one line per check
    to "progress.jsonl". Returns 2 for a report folder that is missing or holds anything but
    an earlier run of this suite (nothing written), 0 when every check passed and the results
    were written, else 6 (a second run into one folder fails its capture check).
    [message thread] */
int runRealtimeSelfTest (const juce::StringArray& tokens);
} // namespace rvl
