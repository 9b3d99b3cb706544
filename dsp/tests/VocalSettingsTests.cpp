/*
 * Pins down how two settings structs are packed into 64-bit words. Known presets and default words
 * fix the bit layout, and tables of edge values check that encoder and decoder both limit each
 * field to its range. Random words then check the rule that ties the two together: decoding and
 * encoding gives back the same word exactly when its fields are in range. Such a word is called
 * canonical here.
 */
#include "dsp/VocalSettings.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <string>

namespace
{
using namespace rvl;

// Shifts the field down to bit 0 and masks it: shift 35 and width 3 read bits 35 to 37. The width
// must stay below 64, as a shift by the full word size is undefined.
constexpr std::uint64_t fieldOf (std::uint64_t w, int shift, int width) { return (w >> shift) & ((std::uint64_t { 1 } << width) - 1); }

TEST (VocalSettings, builtInPresetsEncodeToTheirPublishedWords)
{
    struct Case
    {
        int index;
        const char* name;
        std::uint64_t word;
    };
    // The literal words fix the layout, so moving a field fails here even if encoder and decoder
    // still agree with each other. In the Dry Voice word the low seven bits are 0x32, a tone of
    // 50, and bits 51 to 59 hold 180, the echo time in ms.
    constexpr Case cases[] = {
        { 0, "Dry Voice", 0xa5a3400000000032ull },
        { 1, "Normal", 0xa5a37fc8a0028cb2ull },
        { 2, "Ballad", 0xb8c37fd181c611b7ull },
        { 3, "Karaoke", 0xc5a37fd9228496baull },
        { 4, "Talk", 0xa5a3bfe000001bb0ull },
    };
    for (const auto& c : cases)
    {
        const auto preset = getBuiltInVoicePreset (c.index);
        EXPECT_EQ (encodeVocalSettings (preset), c.word) << c.name;
        EXPECT_EQ (decodeVocalSettings (c.word), preset) << c.name;
        EXPECT_EQ (preset.voicePreset, c.index) << c.name;
        EXPECT_EQ (std::string (getBuiltInVoicePresetName (c.index)), c.name);
    }
    // The default word, the Normal preset and a default-constructed struct must stay equal:
    // changing one means changing all three.
    EXPECT_EQ (defaultVocalSettingsWord, encodeVocalSettings (getBuiltInVoicePreset (1)));
    EXPECT_EQ (encodeVocalSettings (VocalSettings {}), defaultVocalSettingsWord);

    const auto dry = getBuiltInVoicePreset (0);
    EXPECT_EQ (dry.tone, 50);
    EXPECT_EQ (dry.echoTimeMs, 180);
    EXPECT_EQ (dry.echoFeedbackStep, 2);
    EXPECT_TRUE (dry.reverbSendsLinked);
}

TEST (VocalSettings, presetIndexOutsideTheTableGivesNormalAndClampsOnEncoding)
{
    for (const int index : { 9, -1, 5, INT_MAX })
    {
        auto preset = getBuiltInVoicePreset (index);
        EXPECT_EQ (preset.voicePreset, index);
        // An index outside the table is kept in the struct while the other fields come from
        // Normal. Setting it to 1 lets the whole struct be compared.
        preset.voicePreset = 1;
        EXPECT_EQ (preset, getBuiltInVoicePreset (1)) << index;
    }
    // Encoding limits the index to 0 to 4, so 9 is stored as 4 and -1 as 0, although the other
    // fields still hold Normal's values. Preset names clamp in the same way and do not fall back
    // to Normal.
    EXPECT_EQ (decodeVocalSettings (encodeVocalSettings (getBuiltInVoicePreset (9))).voicePreset, 4);
    EXPECT_EQ (decodeVocalSettings (encodeVocalSettings (getBuiltInVoicePreset (-1))).voicePreset, 0);
    EXPECT_EQ (std::string (getBuiltInVoicePresetName (-3)), "Dry Voice");
    EXPECT_EQ (std::string (getBuiltInVoicePresetName (12)), "Talk");
}

TEST (VocalSettings, zeroWordDecodesToTheLowestValuesAndIsNotCanonical)
{
    const auto s = decodeVocalSettings (0);
    EXPECT_EQ (s.tone + s.compression + s.reverbSendA + s.echoLevel + s.reverbSendB, 0);
    EXPECT_EQ (s.voicePreset, 0);
    EXPECT_FALSE (s.effectsOn);
    EXPECT_EQ (s.stageMask, 0);
    EXPECT_EQ (s.noiseFloorDb, -80);
    EXPECT_EQ (s.echoTimeMs, 5);
    EXPECT_EQ (s.echoFeedbackStep, 0);
    EXPECT_FALSE (s.reverbSendsLinked);
    // An echo time field of 0 is below the minimum and decodes to 5 ms. Encoding stores that as 5
    // << 51, which is this word, so zero does not survive the round trip.
    EXPECT_EQ (encodeVocalSettings (s), 0x28000000000000ull);
}

TEST (VocalSettings, encoderClampsEachField)
{
    struct Case
    {
        const char* name;
        int noiseFloorDb, echoTimeMs, echoFeedbackStep, tone, preset, stageMask;
        std::uint64_t noiseField, echoField, feedbackField, toneField, presetField, stageField;
    };
    // The noise floor is stored in steps of 2 dB above -80: -55 gives 25 / 2, rounded down to 12,
    // and -18 gives 31, the most five bits hold. The INT_MIN and INT_MAX rows need the limit to
    // come before the offset, since INT_MAX + 80 overflows an int.
    constexpr Case cases[] = {
        { "odd noise floor rounds towards -80", -55, 180, 2, 50, 1, 127, 12, 180, 2, 50, 1, 127 },
        { "noise floor -80", -80, 180, 2, 50, 1, 127, 0, 180, 2, 50, 1, 127 },
        { "noise floor -81", -81, 180, 2, 50, 1, 127, 0, 180, 2, 50, 1, 127 },
        { "noise floor -100", -100, 180, 2, 50, 1, 127, 0, 180, 2, 50, 1, 127 },
        { "noise floor -18", -18, 180, 2, 50, 1, 127, 31, 180, 2, 50, 1, 127 },
        { "noise floor -17", -17, 180, 2, 50, 1, 127, 31, 180, 2, 50, 1, 127 },
        { "noise floor far below", INT_MIN, 180, 2, 50, 1, 127, 0, 180, 2, 50, 1, 127 },
        { "noise floor far above", INT_MAX, 180, 2, 50, 1, 127, 31, 180, 2, 50, 1, 127 },
        { "echo time 0", -54, 0, 2, 50, 1, 127, 13, 5, 2, 50, 1, 127 },
        { "echo time 600", -54, 600, 2, 50, 1, 127, 13, 500, 2, 50, 1, 127 },
        { "feedback 9", -54, 180, 9, 50, 1, 127, 13, 180, 7, 50, 1, 127 },
        { "feedback -1", -54, 180, -1, 50, 1, 127, 13, 180, 0, 50, 1, 127 },
        { "tone 150", -54, 180, 2, 150, 1, 127, 13, 180, 2, 100, 1, 127 },
        { "tone -5", -54, 180, 2, -5, 1, 127, 13, 180, 2, 0, 1, 127 },
        { "preset 7", -54, 180, 2, 50, 7, 127, 13, 180, 2, 50, 4, 127 },
        { "stage mask keeps seven bits", -54, 180, 2, 50, 1, 0x1ff, 13, 180, 2, 50, 1, 127 },
        { "negative stage mask", -54, 180, 2, 50, 1, -1, 13, 180, 2, 50, 1, 127 },
    };
    for (const auto& c : cases)
    {
        VocalSettings s;
        s.noiseFloorDb = c.noiseFloorDb;
        s.echoTimeMs = c.echoTimeMs;
        s.echoFeedbackStep = c.echoFeedbackStep;
        s.tone = c.tone;
        s.voicePreset = c.preset;
        s.stageMask = c.stageMask;
        const auto w = encodeVocalSettings (s);
        EXPECT_EQ (fieldOf (w, 46, 5), c.noiseField) << c.name;
        EXPECT_EQ (fieldOf (w, 51, 9), c.echoField) << c.name;
        EXPECT_EQ (fieldOf (w, 60, 3), c.feedbackField) << c.name;
        EXPECT_EQ (fieldOf (w, 0, 7), c.toneField) << c.name;
        EXPECT_EQ (fieldOf (w, 35, 3), c.presetField) << c.name;
        EXPECT_EQ (fieldOf (w, 39, 7), c.stageField) << c.name;
        // 25 is the default of the field next to tone. A tone of 150 needs eight bits, so without
        // clamping its top bit would spill into this field, and -5 would set all the bits above.
        EXPECT_EQ (fieldOf (w, 7, 7), 25u) << c.name << ": the neighbour of tone is untouched";
    }
    VocalSettings odd;
    odd.noiseFloorDb = -55;
    // Field 12 decodes to -80 + 24 = -56, so an odd value loses 1 dB in the round trip.
    EXPECT_EQ (decodeVocalSettings (encodeVocalSettings (odd)).noiseFloorDb, -56);
}

TEST (VocalSettings, decoderKeepsEveryFieldInRange)
{
    struct Case
    {
        const char* name;
        std::uint64_t word;
        int tone, preset, echoTimeMs;
    };
    // Each word sets a single field, to a value its bits can hold but its range does not allow.
    // The other fields are zero and decode to their lowest values.
    constexpr Case cases[] = {
        { "level field 127", 127ull, 100, 0, 5 },
        { "preset field 7", 7ull << 35, 0, 4, 5 },
        { "preset field 5", 5ull << 35, 0, 4, 5 },
        { "echo time field 4", 4ull << 51, 0, 0, 5 },
        { "echo time field 511", 511ull << 51, 0, 0, 500 },
    };
    for (const auto& c : cases)
    {
        const auto s = decodeVocalSettings (c.word);
        EXPECT_EQ (s.tone, c.tone) << c.name;
        EXPECT_EQ (s.voicePreset, c.preset) << c.name;
        EXPECT_EQ (s.echoTimeMs, c.echoTimeMs) << c.name;
        // The encoder writes the limited value back, so the word must change: a level field of 127
        // comes back as 100.
        EXPECT_NE (encodeVocalSettings (s), c.word) << c.name << " is not canonical";
    }
}

TEST (VocalSettings, canonicalWordsAreExactlyThoseWithFieldsInRange)
{
    // The fixed seed gives the same words on every run, so a failure can be repeated.
    std::mt19937_64 rng (7);
    int canonicalSeen = 0;
    for (int i = 0; i < 200000; ++i)
    {
        // Bias the fields into range often enough that both outcomes occur.
        auto w = rng();
        if (i % 2 == 0)
            for (const int shift : { 0, 7, 14, 21, 28 })
                w = (w & ~(0x7full << shift)) | ((rng() % 101) << shift);
        if (i % 3 == 0)
            w = (w & ~(0x7ull << 35)) | ((rng() % 5) << 35);
        // 5 + rng() % 496 covers 5 to 500, the full echo time range. When i is a multiple of 6 all
        // three adjustments apply, so at least 33334 of the words are in range.
        if (i % 4 != 3)
            w = (w & ~(0x1ffull << 51)) | ((5 + rng() % 496) << 51);

        // Only these seven fields can be out of range. The remaining ones accept every bit pattern
        // and so have no part in the expectation.
        bool expected = fieldOf (w, 35, 3) <= 4 && fieldOf (w, 51, 9) >= 5 && fieldOf (w, 51, 9) <= 500;
        for (const int shift : { 0, 7, 14, 21, 28 })
            expected = expected && fieldOf (w, shift, 7) <= 100;

        const auto canonical = encodeVocalSettings (decodeVocalSettings (w)) == w;
        ASSERT_EQ (canonical, expected) << std::hex << w;
        canonicalSeen += canonical ? 1 : 0;

        // Holds for out-of-range words too: one round trip brings a word into canonical form, and
        // a second must not change it again.
        const auto stable = encodeVocalSettings (decodeVocalSettings (w));
        ASSERT_EQ (encodeVocalSettings (decodeVocalSettings (stable)), stable) << std::hex << w;
    }
    // Guards the test itself. If hardly any word were canonical, the comparison above would say
    // little about the accepting side.
    EXPECT_GT (canonicalSeen, 1000);
}

TEST (VocalDetailSettings, defaultWordAndCodec)
{
    const auto d = decodeVocalDetailSettings (defaultVocalDetailSettingsWord);
    EXPECT_EQ (d, VocalDetailSettings {});
    EXPECT_EQ (d.lowCutHz, 90);
    EXPECT_EQ (d.toneBandHalfDb, (std::array<int, 4> { 0, 0, 0, 0 }));
    EXPECT_EQ (d.compression, 25);
    EXPECT_EQ (d.deEss, 16);
    EXPECT_EQ (d.echoMix, 8);
    EXPECT_TRUE (d.echoOn);
    EXPECT_EQ (d.overrides, 0);
    EXPECT_EQ (encodeVocalDetailSettings (VocalDetailSettings {}), defaultVocalDetailSettingsWord);

    // Uses the ends of most ranges, a negative odd band value and all six override bits, so a
    // field that is too narrow or loses its sign shows up.
    VocalDetailSettings all { 240, { -24, 24, 10, -3 }, 100, 0, 55, false, 0x3f };
    EXPECT_EQ (decodeVocalDetailSettings (encodeVocalDetailSettings (all)), all);
}

TEST (VocalDetailSettings, encoderClampsAndDecoderStaysInRange)
{
    // Every number here is out of range. Bands are stored as half decibels plus 24, so -30 is
    // limited to -24 and stored as 0, and 30 is limited to 24 and stored as 48. The override mask
    // keeps its low six bits.
    VocalDetailSettings d { 10, { -30, 30, 0, 0 }, 150, -1, 101, true, 0xff };
    const auto w = encodeVocalDetailSettings (d);
    EXPECT_EQ (fieldOf (w, 0, 8), 0u);
    EXPECT_EQ (fieldOf (w, 8, 6), 0u) << "-30 stores -24 (-12 dB)";
    EXPECT_EQ (fieldOf (w, 14, 6), 48u);
    EXPECT_EQ (fieldOf (w, 32, 7), 100u);
    EXPECT_EQ (fieldOf (w, 39, 7), 0u);
    EXPECT_EQ (fieldOf (w, 46, 7), 100u);
    EXPECT_EQ (fieldOf (w, 54, 6), 0x3fu);
    EXPECT_EQ (w >> 60, 0u);
    EXPECT_EQ (decodeVocalDetailSettings (encodeVocalDetailSettings ({ 300 })).lowCutHz, 240);

    struct Case
    {
        const char* name;
        std::uint64_t word;
        int lowCutHz, band0;
    };
    // The low-cut field runs from 0 for 40 Hz to 200 for 240 Hz, so both 200 and 250 decode to
    // 240. A band field of 0 means -24, which is why the rows that leave it empty expect that
    // value.
    constexpr Case cases[] = {
        { "low-cut field 250", 250ull, 240, -24 },
        { "low-cut field 200", 200ull, 240, -24 },
        { "band field 60", 60ull << 8, 40, 24 },
        { "reserved bits are ignored", 0xfull << 60, 40, -24 },
    };
    for (const auto& c : cases)
    {
        const auto decoded = decodeVocalDetailSettings (c.word);
        EXPECT_EQ (decoded.lowCutHz, c.lowCutHz) << c.name;
        EXPECT_EQ (decoded.toneBandHalfDb[0], c.band0) << c.name;
    }
}

TEST (VocalDetailSettings, canonicalWordsAreExactlyThoseWithFieldsInRange)
{
    std::mt19937_64 rng (11);
    int canonicalSeen = 0;
    for (int i = 0; i < 200000; ++i)
    {
        auto w = rng();
        // Every second word has all its fields forced into range and its top four bits cleared, so
        // at least 100000 words are canonical. Purely random words would rarely be, as the four
        // top bits alone are zero in just one of 16.
        if (i % 2 == 0)
        {
            w &= ~(0xfull << 60);
            w = (w & ~0xffull) | (rng() % 201);
            for (int k = 0; k < 4; ++k)
                w = (w & ~(0x3full << (8 + 6 * k))) | ((rng() % 49) << (8 + 6 * k));
            for (const int shift : { 32, 39, 46 })
                w = (w & ~(0x7full << shift)) | ((rng() % 101) << shift);
        }

        // The decoder ignores the top four bits and the encoder writes them as zero, so a word
        // with one of them set cannot be canonical. Bits 53 to 59 may hold anything.
        bool expected = fieldOf (w, 0, 8) <= 200 && (w >> 60) == 0;
        for (int k = 0; k < 4; ++k)
            expected = expected && fieldOf (w, 8 + 6 * k, 6) <= 48;
        for (const int shift : { 32, 39, 46 })
            expected = expected && fieldOf (w, shift, 7) <= 100;

        const auto canonical = encodeVocalDetailSettings (decodeVocalDetailSettings (w)) == w;
        ASSERT_EQ (canonical, expected) << std::hex << w;
        canonicalSeen += canonical ? 1 : 0;
    }
    EXPECT_GT (canonicalSeen, 1000);
}
} // namespace
