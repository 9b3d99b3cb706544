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

} // namespace rvl
