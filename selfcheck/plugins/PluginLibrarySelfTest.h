#pragma once

#include <juce_core/juce_core.h>

namespace rvl
{
/** "--plugin-library-selftest --plugin MODULE --report-dir FOLDER": the plug-in library and
    its "Add Effect" browser on the real rack, engine and scanner children: the isolated
    scan, the legacy cache migrated to the persistent index, search by name, maker and
    category that never scans or loads, favourites and recent use across restarts (in the
    process and in a child process of the program), missing, failed, incompatible and
    duplicate modules, custom folders, the rack's texts, and no device or bridge opened.
    Each check goes to "journey-progress.jsonl" at once; writes
    "plugin-library-results.json". With "--restart-cache FOLDER" it is the restart child on
    that plug-in data folder. Returns 2 for an unusable report folder (nothing written), 3
    when the scan result cannot be read, 4 when "Add Effect" shows no browser, else 0 or 1.
    [message thread] */
int runPluginLibrarySelfTest (const juce::StringArray& tokens);
} // namespace rvl
