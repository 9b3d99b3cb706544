#pragma once

#include <juce_core/juce_core.h>

namespace rvl
{
/** "--monitor-lane-selftest --report-dir FOLDER [--vendor-project PROJECT]": the headphone
    lane of the Voice chain on a suite engine with in-process lane fixture effects: the
    Stream-only flag in payloads and projects, headphone twins that follow their effects
    sample for sample, headphone noise reduction, failing, single-copy, opaque and heavy
    effects, restarts and mode switches, the Stream offset and Auto latency, a Shared FX
    Return's timing, then the rack's lane buttons and the latency panel, and with a project
    (run only when everything passed) what twins of its real plug-ins cost. Writes
    "monitor-lane-results.json". Returns 2 for a report folder that is missing or not empty
    (nothing written), 0 when every check passed, else 1. [message thread] */
int runMonitorLaneSelfTest (const juce::StringArray& tokens);
} // namespace rvl
