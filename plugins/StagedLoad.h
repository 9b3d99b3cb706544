#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace rvl
{
/** One effect of a project about to be applied: the plug-in and its saved state. */
struct StagedEffect
{
    juce::PluginDescription description;
    juce::MemoryBlock state;
};

/** What the project-load driver shows while effects load ahead of time. */
struct StagedLoadProgress
{
    int done = 0;
    int total = 0;
    bool preopenRunning = false;
    juce::String currentName;
    double preopenElapsedMs = 0.0;
    double recordedLoadMs = 0.0;
};

/** Whether plug-in state bytes are empty or JUCE's VST3 host-state container: "VC2!", a
    32-bit little-endian length, UTF-8 XML with the root "VST3PluginState", NUL. */
bool isValidVst3HostState (const juce::MemoryBlock& state);
} // namespace rvl
