#pragma once

#include "storage/VocalProcessingPayload.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace rvl
{
/** One vocal preset: identity, metadata, store revision and the voice itself. Revision 0
    is a draft never stored; the store sets 1 on creation and adds one at every save. The
    id never changes, also across renames. A value: copies are deep. */
struct UnifiedVocalPreset
{
    static constexpr int originFactory = 0;
    static constexpr int originUser = 1;

    juce::String name { "New Vocal Preset" };
    juce::String description;
    juce::StringArray tags;
    int origin = originUser;
    int schema = 1;
    int mapping = 1;
    std::uint64_t revision = 0;
    VocalProcessingPayload payload;
    juce::String id; // lower-case dashed UUID text

    /** Draws a fresh random id. */
    UnifiedVocalPreset();

    /** 0 different ids, 1 same revision, 2 this one older, 3 this one newer. */
    int compareRevision (const UnifiedVocalPreset& other) const noexcept;
};

/** "Dry Voice", "Normal", "Ballad", "Karaoke" and "Talk": read-only built-in presets with
    the fixed ids 10000000-0000-4000-8000-00000000000N, revision 1, origin factory. */
std::vector<UnifiedVocalPreset> makeFactoryPresets();
} // namespace rvl
