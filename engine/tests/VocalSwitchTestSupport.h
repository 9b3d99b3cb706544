#pragma once

#include "plugins/tests/FixturePlugins.h"
#include "storage/UnifiedVocalPreset.h"
#include "tests/support/EngineTestSupport.h"

#include <vector>

namespace rvl::test
{
/** A stored user preset (revision 1) with the built-in payload of one built-in voice. */
inline UnifiedVocalPreset builtInPreset (int voicePreset)
{
    auto preset = makeFactoryPresets().at ((size_t)voicePreset);
    preset.id = juce::Uuid().toDashedString().toLowerCase();
    preset.origin = UnifiedVocalPreset::originUser;
    preset.revision = 1;
    return preset;
}

/** A stored user preset whose VST3 payload holds the fixture plug-ins in order; bypassed
    rows are loaded and prepared but never called. */
inline UnifiedVocalPreset vst3Preset (const std::vector<juce::String>& fixtures, bool rowsBypassed = false)
{
    UnifiedVocalPreset preset;
    preset.name = "Fixture chain";
    preset.revision = 1;
    Vst3Payload payload;
    for (const auto& name : fixtures)
    {
        PluginRow row;
        row.description = describeFixture (name);
        row.bypassed = rowsBypassed;
        payload.rows.push_back (std::move (row));
    }
    preset.payload = VocalProcessingPayload (std::move (payload));
    return preset;
}
} // namespace rvl::test
