#pragma once

#include <juce_core/juce_core.h>

namespace rvl
{
/** "--checkpoint7-selftest --fixture MODULE --clear MODULE --report-dir FOLDER": one VST3
    class's full class ID from the program's own scanner through the library, the chain
    host, the chain file writer and readers, the vocal payload codec, missing-module
    placeholders, recovery and retry, all ten chain owners, a saved project and an engine
    restore, and the "--clear" module's factory class ID. Every check carries "observed"
    and goes to "progress.jsonl" at once; a failed required check or a failed identity scan
    ends the scenarios with its text as "error". Writes "checkpoint7-results.json". Returns
    2 for an unusable report folder (nothing written), else 0 or 1. [message thread] */
int runCheckpoint7SelfTest (const juce::StringArray& tokens);
} // namespace rvl
