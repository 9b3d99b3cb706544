#pragma once

#include <juce_core/juce_core.h>

namespace rvl
{
/** "--update-selftest --report-dir FOLDER": the once-a-day update check held to its rules on
    fixture texts and files in the report folder, without touching the network: the update
    site's address, version parsing and order, the release JSON and the links it may offer,
    broken replies, the schedule, the state file and the update service's notices. Writes
    "update-check.xml", "service.xml" and "update-results.json" ("passed" and "checks").
    Returns 2 for a report folder that is missing or not empty (an earlier run of this suite
    included; nothing written), 1 when a check failed or the results could not be written,
    else 0. [message thread] */
int runUpdateSelfTest (const juce::StringArray& tokens);
} // namespace rvl
