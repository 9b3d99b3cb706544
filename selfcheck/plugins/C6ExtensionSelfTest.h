#pragma once

#include <juce_core/juce_core.h>

namespace rvl
{
/** "--c6-extension-selftest --clear MODULE --vst2 MODULE --fixture MODULE --report-dir
    FOLDER [--host-only]": scans a user starts by hand on the "Clear" module wait for its
    scanner child to complete and warn after 5 s instead of timing out; the "Add Effect"
    browser's rescan starts such a scan at once; Skip ends only the current module (the
    worker and every process it started) and goes on with the next candidate, Cancel ends
    the whole run and its process tree; meanwhile the message loop and an independent chain
    on the fixture module keep running. Background indexing keeps its 5-second bound, a
    native crash is recorded as one and start-up indexing returns at once. With
    "--host-only" nothing of this runs. Each check goes to "progress.jsonl" at once; writes
    "extension-results.json". Returns 2 for an unusable report folder (nothing written), 0
    when every check passed and the result was written, else 1. [message thread] */
int runC6ExtensionSelfTest (const juce::StringArray& tokens);
} // namespace rvl
