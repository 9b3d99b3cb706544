#pragma once

#include <array>
#include <cstdint>

namespace rvl
{
/** Stage switches of `VocalSettings::stageMask`. */
constexpr int StageLowCut = 1 << 0;
constexpr int StageNoise = 1 << 1;
constexpr int StageEq = 1 << 2;
constexpr int StageCompressor = 1 << 3;
constexpr int StageDeEsser = 1 << 4;
constexpr int StageReverb = 1 << 5;
constexpr int StageEcho = 1 << 6;
constexpr int allVocalStages = 0x7f;

/** Override bits of `VocalDetailSettings::overrides`: which detail values apply. */
constexpr int OverrideLowCut = 1 << 0;
constexpr int OverrideToneBands = 1 << 1;
constexpr int OverrideCompression = 1 << 2;
constexpr int OverrideDeEss = 1 << 3;
constexpr int OverrideEchoMix = 1 << 4;
constexpr int OverrideEchoOn = 1 << 5;

/** The simple voice controls, decoded from the vocalSettings word. Levels are 0..100. */
struct VocalSettings
{
    int tone = 50; // 50 is neutral
    int compression = 25;
    int reverbSendA = 10; // Stream reverb return
    int echoLevel = 0;
    int reverbSendB = 10; // headphone reverb return
    int voicePreset = 1; // 0..4
    bool effectsOn = true;
    bool reverbSendsLinked = true;
    int stageMask = allVocalStages;
    int noiseFloorDb = -54; // -80..-18, even
    int echoTimeMs = 180; // 5..500
    int echoFeedbackStep = 2; // 0..7, steps of 0.08

    bool operator== (const VocalSettings&) const = default;
};

/** Values that override what the knobs would give, each applying only with its bit. */
struct VocalDetailSettings
{
    int lowCutHz = 90; // 40..240
    std::array<int, 4> toneBandHalfDb {}; // -24..24 half-dB steps
    int compression = 25;
    int deEss = 16;
    int echoMix = 8;
    bool echoOn = true;
    int overrides = 0;

    bool operator== (const VocalDetailSettings&) const = default;
};

/** The default detail word: the values the default knobs give, no override set. */
constexpr std::uint64_t defaultVocalDetailSettingsWord = 0x22081961861832ull;

/** The default vocalSettings word: built-in voice preset 1 "Normal". */
constexpr std::uint64_t defaultVocalSettingsWord = 0xa5a37fc8a0028cb2ull;

/** Clamps every field into its bits; never fails. [any thread] */
std::uint64_t encodeVocalSettings (const VocalSettings&) noexcept;

/** Always yields a record inside the ranges (levels above 100 read as 100). [any thread] */
VocalSettings decodeVocalSettings (std::uint64_t) noexcept;

std::uint64_t encodeVocalDetailSettings (const VocalDetailSettings&) noexcept;
VocalDetailSettings decodeVocalDetailSettings (std::uint64_t) noexcept;

/** The simple controls of built-in voice preset 0 "Dry Voice" .. 4 "Talk"; any other
    index gives the "Normal" values with `voicePreset` left as given. */
VocalSettings getBuiltInVoicePreset (int index) noexcept;

/** "Dry Voice", "Normal", "Ballad", "Karaoke" or "Talk"; below 0 gives the first and
    above 4 the last. Fixed English names, matched against user input. */
const char* getBuiltInVoicePresetName (int index) noexcept;

constexpr int numBuiltInVoicePresets = 5;
} // namespace rvl
