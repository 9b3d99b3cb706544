#pragma once

#include <juce_core/juce_core.h>

namespace rvl
{
/** "--plugin-profile-selftest --plugin MODULE --report-dir FOLDER": the plug-in call
    profiler held to its contract on synthetic events, on a bare host with busy fixtures of
    known processing time (also while a producer thread renders and the message thread
    replaces the graph), on engines with a five-node Voice graph of the module (identical
    PCM with and without profiling, bypass, removal and reload, the overhead against one
    percent of the callback budget), and through the realtime diagnostics export. Writes
    "plugin-profile-results.json". Returns 2 for an unusable report folder or a missing
    module (nothing written), 0 when every check passed and the file was written, else 6.
    [message thread] */
int runPluginProfileSelfTest (const juce::StringArray& args);
} // namespace rvl
