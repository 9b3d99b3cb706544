#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>

namespace rvl
{
/** "--send-layout-selftest": the Send knobs and Shared FX Returns of a real main window, the
    sends project round trip, the mixer layout over Return counts, applications, themes and
    sizes, and offline PCM through Returns holding the test effect. The exit code: 0, 6 for
    a failed check or an unwritten result file, 2 for an unusable report folder. The
    inline-voice suite runs it as a sub-step with its own report folder's child. */
int runSendLayoutSelfTest (const juce::StringArray& tokens);

/** Replaces the route class (bits 0-1) of a route word and counts one change (+16), keeping
    every other bit; returns the word seen before. [any thread] */
std::uint64_t forceRouteClass (std::atomic<std::uint64_t>& routeWord, int routeClass) noexcept;
} // namespace rvl
