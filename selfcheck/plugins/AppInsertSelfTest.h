#pragma once

#include <juce_core/juce_core.h>

namespace rvl
{
/** "--app-insert-selftest --plugin MODULE --report-dir FOLDER": the four application insert
    lanes on the production callback, with two fixture applications on capture lanes 0 and
    1 and the module in their chains: separate processing, control barriers, gains, mute,
    bypass, order, the owner bank across an unselect and a restart, placeholders, faults,
    latency, unsafe routes and a Return send; then the owner bank in both project families,
    the refusals of an older file and the transactional restore. Writes
    "app-insert-results.json" on one line. Returns 2 for an unusable report folder (nothing
    written), 0 when every check passed and the file was written, else 1. [message thread] */
int runAppInsertSelfTest (const juce::StringArray& args);
} // namespace rvl
