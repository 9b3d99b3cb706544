#pragma once

#include "storage/UnifiedVocalPreset.h"
#include "storage/UserDataLocations.h"

#include <juce_core/juce_core.h>

namespace rvl
{
/** Size limit of a vocal preset document (".rvlvp"), in bytes of UTF-8. */
constexpr std::int64_t maxVocalPresetBytes = 8388608;

/** Identity, metadata, tags and payload checks every preset passes before it is written
    and after it is read. */
juce::Result validateVocalPreset (const UnifiedVocalPreset& preset);

/** The preset document text; text is written only on success. Nothing touches the disk. */
juce::Result writeVocalPresetXml (const UnifiedVocalPreset& preset, juce::String& text);

/** Reads a preset document; preset is written only on success. */
juce::Result readVocalPresetXml (const juce::String& text, UnifiedVocalPreset& preset);

/** Bounded strict read of a preset file, then readVocalPresetXml. */
juce::Result readVocalPresetFile (const juce::File& file, UnifiedVocalPreset& preset);

/** "VocalPresets/User" inside the data root. */
juce::File getUserPresetFolder (const juce::File& dataRoot);
juce::File getUserPresetFolder (const UserDataLocations& locations);
} // namespace rvl
