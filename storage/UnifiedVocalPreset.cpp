/*
 * Gives each preset its identity, orders two revisions of one preset, and builds the factory
 * presets from the built-in voices.
 */
#include "storage/UnifiedVocalPreset.h"
#include "dsp/VocalSettings.h"
#include "storage/TextTests.h"

namespace rvl
{
UnifiedVocalPreset::UnifiedVocalPreset()
    : id (makeRandomUuidText())
{
}

int UnifiedVocalPreset::compareRevision (const UnifiedVocalPreset& other) const noexcept
{
    // Revisions are counted per preset, so they are comparable only under equal ids.
    if (id != other.id)
        return 0;
    if (revision == other.revision)
        return 1;
    return revision < other.revision ? 2 : 3;
}

std::vector<UnifiedVocalPreset> makeFactoryPresets()
{
    std::vector<UnifiedVocalPreset> presets;
    for (int n = 1; n <= numBuiltInVoicePresets; ++n)
    {
        UnifiedVocalPreset preset;
        // The prefix ends in eleven zeros, so n must stay a single digit to give the twelve that
        // isValidUuidText expects in the last group. The voice tables count from 0, hence n - 1
        // below.
        preset.id = "10000000-0000-4000-8000-00000000000" + juce::String (n);
        preset.name = getBuiltInVoicePresetName (n - 1);
        preset.origin = UnifiedVocalPreset::originFactory;
        preset.revision = 1;
        BuiltInPayload payload;
        payload.settings = encodeVocalSettings (getBuiltInVoicePreset (n - 1));
        preset.payload = std::move (payload);
        presets.push_back (std::move (preset));
    }
    return presets;
}
} // namespace rvl
