#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace rvl
{
/** The headphone path and Voice faults as the user interface and diagnostics show them.
    Everything but hostAvailable is meaningful only when the chain mutex was free. */
struct VstFaultSummary
{
    bool hostAvailable = false;
    bool streamOnlyInUse = false; // the Voice chain holds a stream-only effect
    bool twinsActive = false; // a current twin set is rendered
    std::int32_t activeTwins = 0;
    std::int32_t skippedEffects = 0; // cannot run twice, or their twin faulted
    std::int32_t headphoneLatency = 0;
    juce::StringArray skippedNames;
};

/** One offloaded Voice or Stream effect's worker figures, for the Performance page. */
struct HeavyPluginStats
{
    juce::String chain; // "vocal" or "stream"
    juce::String name;
    std::uint64_t audioBlocks = 0, fallbackBlocks = 0, fallbackFrames = 0, spinWaits = 0;
    std::uint64_t workerBlocks = 0, skippedBlocks = 0;
    double lastUs = 0.0, maxUs = 0.0, meanUs = 0.0;
    std::int32_t latency = 0; // worker latency in samples while it runs
    bool running = false, failed = false;
};
} // namespace rvl
