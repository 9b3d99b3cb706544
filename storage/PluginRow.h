#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace rvl
{
/** One hosted effect of a VST3 payload. A value: copies are deep. */
struct PluginRow
{
    /** Identity of the row within its chain, lower-case dashed UUID text. */
    juce::String rowId;

    /** The VST3 class identifier as 32 hexadecimal digits (upper case after reading), or
        empty when the description carries a numeric identity. */
    juce::String classUid;

    juce::PluginDescription description;

    /** The plug-in's saved state, at most maxPluginStateBytes. */
    juce::MemoryBlock state;

    bool bypassed = false;

    /** The headphones skip this effect; it runs on the Stream path only. */
    bool streamOnly = false;

    /** Draws a fresh random row id. */
    PluginRow();

    static constexpr size_t maxPluginStateBytes = 1048576;
};
} // namespace rvl
