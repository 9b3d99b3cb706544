/*
 * Checks the preset records in memory: default values, copy and move behaviour, the factory set
 * and revision comparison. A payload holds either built-in settings or a plugin chain, and the
 * tests look at which one is present before they read it.
 */
#include "dsp/VocalSettings.h"
#include "storage/TextTests.h"
#include "storage/UnifiedVocalPreset.h"
#include "storage/tests/PresetFixtures.h"

#include <gtest/gtest.h>

namespace
{
using namespace rvl;

TEST (VocalPresetRecords, defaultPresetsDifferOnlyInTheirFreshIds)
{
    UnifiedVocalPreset a, b;
    EXPECT_NE (a.id, b.id);
    EXPECT_TRUE (isValidUuidText (a.id));
    EXPECT_TRUE (isValidUuidText (b.id));
    EXPECT_EQ (a.name, "New Vocal Preset");
    EXPECT_EQ (a.origin, UnifiedVocalPreset::originUser);
    EXPECT_EQ (a.revision, 0u);
    ASSERT_EQ (a.payload.index(), 0);
    EXPECT_EQ (a.payload.builtIn().fx, makeDefaultVoiceFx());
    // Voice 1 is the one the factory list calls "Normal", so a new preset starts with its
    // settings.
    EXPECT_EQ (a.payload.builtIn().settings, encodeVocalSettings (getBuiltInVoicePreset (1)));
    EXPECT_EQ (a.payload.builtIn().details, 0x22081961861832ull);

    PluginRow row;
    EXPECT_TRUE (isValidUuidText (row.rowId));
    EXPECT_TRUE (row.classUid.isEmpty());
    EXPECT_EQ (row.state.getSize(), 0u);
    EXPECT_FALSE (row.bypassed || row.streamOnly);
}

TEST (VocalPresetRecords, copiesAreDeepAndAssignmentSwitchesAlternatives)
{
    auto preset = test::makeUserPreset ("Chain", test::makeChain (12, 16));
    auto copy = preset;
    // XOR with a non-zero value is certain to change the byte, so the two states can only stay
    // equal if the copy shares memory with the original.
    static_cast<char*> (copy.payload.vst3().rows[5].state.getData())[0] ^= 0x55;
    copy.payload.vst3().rows.pop_back();
    EXPECT_NE (copy.payload.vst3().rows[5].state, preset.payload.vst3().rows[5].state);
    EXPECT_EQ (preset.payload.vst3().rows.size(), 12u);

    preset.payload = BuiltInPayload {};
    EXPECT_EQ (preset.payload.index(), 0);

    VocalProcessingPayload moved { test::makeChain (3) };
    VocalProcessingPayload target { std::move (moved) };
    EXPECT_EQ (target.vst3().rows.size(), 3u);
    // A moved-from payload stays a plugin chain and only loses its rows, so calling vst3() on it
    // still works.
    EXPECT_TRUE (moved.vst3().rows.empty());
}

TEST (VocalPresetRecords, factoryPresetsAreTheFiveBuiltInVoices)
{
    const auto factory = makeFactoryPresets();
    ASSERT_EQ (factory.size(), 5u);
    const char* names[] = { "Dry Voice", "Normal", "Ballad", "Karaoke", "Talk" };
    for (int i = 0; i < 5; ++i)
    {
        const auto& p = factory[(size_t)i];
        EXPECT_EQ (p.name, names[i]);
        // Factory ids are fixed: index 0 ends in 1 and index 4 in 5. The same index also selects
        // the built-in voice compared below.
        EXPECT_EQ (p.id, "10000000-0000-4000-8000-00000000000" + juce::String (i + 1));
        EXPECT_TRUE (isValidUuidText (p.id));
        EXPECT_EQ (p.origin, UnifiedVocalPreset::originFactory);
        EXPECT_EQ (p.revision, 1u);
        EXPECT_TRUE (p.description.isEmpty() && p.tags.isEmpty());
        ASSERT_TRUE (p.payload.isBuiltIn());
        EXPECT_EQ (decodeVocalSettings (p.payload.builtIn().settings), getBuiltInVoicePreset (i));
        EXPECT_EQ (p.payload.builtIn().fx, makeDefaultVoiceFx());
    }
}

// The result is 0 for different ids, 1 for equal revisions, 2 when the object called is older (3
// against 4) and 3 when it is newer.
TEST (VocalPresetRecords, compareRevisionTellsOlderFromNewer)
{
    UnifiedVocalPreset a, b;
    EXPECT_EQ (a.compareRevision (b), 0);
    b.id = a.id;
    a.revision = b.revision = 4;
    EXPECT_EQ (a.compareRevision (b), 1);
    a.revision = 3;
    EXPECT_EQ (a.compareRevision (b), 2);
    a.revision = 9223372036854775807ull;
    EXPECT_EQ (a.compareRevision (b), 3);
}
} // namespace
