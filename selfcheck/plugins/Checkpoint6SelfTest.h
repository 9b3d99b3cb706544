#pragma once

#include <juce_core/juce_core.h>

namespace rvl
{
/** "--checkpoint6-selftest --plugin MODULE --report-dir FOLDER [--policy-only]": with
    "--policy-only" the scan allowance journey (the extended allowance, Retry of a timed-out
    module in the "Add Effect" browser), else the journey of the "Clear" module: scans with
    the default and extended allowance, a warm reopen, an offline host with finite
    processing, its editor in a desktop window captured from the X server, the Vocal
    snapshot, an exclusive project saved, read and restored into a stopped engine, and the
    legacy chain file with bypass and reload. A failed required check ends the journey (its
    name in "failure"). Each check goes to "progress.jsonl" at once; writes
    "checkpoint6-results.json". Returns 2 for an unusable folder or a missing module
    (nothing written), 0 when every check passed, else 1. [message thread] */
int runCheckpoint6SelfTest (const juce::StringArray& tokens);
} // namespace rvl
