#pragma once

#include <juce_core/juce_core.h>

namespace rvl
{
/** "--defaults-isolation-selftest --report-dir DIR [--plugin VST3]": the Legacy default chain
    files "vocal.xml" and "stream.xml" keep every byte while real engines, main windows and
    racks go through start-up, the whole vocal-preset workflow, failures and shutdown, and
    the Legacy workflow still saves them. DIR must exist (none is made), else 2 with
    nothing written. Writes "progress.jsonl" and "defaults-isolation-results.json"; 2 when
    the results cannot be written, 1 when a check failed, else 0. [message thread] */
int runDefaultsIsolationSelfTest (const juce::StringArray& tokens);
} // namespace rvl
