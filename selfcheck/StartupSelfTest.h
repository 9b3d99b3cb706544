#pragma once

#include <juce_core/juce_core.h>

namespace rvl
{
/** "--startup-selftest --report-dir FOLDER": real main components started again and again
    over an injected fixture device host and a suite engine: an isolated profile, the first
    launch with the Settings flows, a normal restart, saved device mappings, four start-up
    failures and their recovery, saved projects restored before the only audio open, and
    damaged or relative inputs. With "--restart-only --profile FILE" it runs only the
    fresh-process restart from a settings file an earlier run saved beside the report
    folder. Writes "startup-results.json" on one line and one line per check to
    "progress.jsonl". Returns 2 for a report folder that is missing or not empty (nothing
    written), 0 when every check passed, else 1. [message thread] */
int runStartupSelfTest (const juce::StringArray& tokens);
} // namespace rvl
