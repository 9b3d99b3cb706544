#pragma once

#include <juce_core/juce_core.h>

namespace rvl
{
/** "--stage5-plugincheck --report-dir FOLDER --plugin MODULE": qualifies one VST3 effect of
    another maker. The program's own scanner child examines the module in a process of its
    own (5000 ms at most, then its whole process group is ended); the library must offer
    what it found and keep the verdicts of cached entries; then the module is loaded into
    this process, runs audio, saves and reloads its state, opens an editor and is bypassed.
    Writes "compatibility-results.json". Returns 2 when the folder is missing, not empty or
    the module path does not exist (nothing written) or the results could not be written,
    else 0 when every check passed and 1 when one failed. [message thread] */
int runStage5PluginCheck (const juce::StringArray& tokens);
} // namespace rvl
