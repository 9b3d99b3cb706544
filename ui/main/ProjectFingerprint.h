// Project session: the fingerprint that tells unsaved changes.

#pragma once

#include "storage/AudioConfigurationRequest.h"
#include "storage/ProjectDocument.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>

namespace rvl
{
/** The live state that decides whether a project has unsaved changes, copied as plain
    values so that two snapshots compare without building any text. */
struct FingerprintSnapshot
{
    std::uint64_t vocalSettings = 0;
    std::uint64_t vocalDetailSettings = 0;
    std::uint64_t chainGeneration = 0;
    std::uint64_t mediaRevision = 0;
    std::uint64_t editCount = 0;
    std::array<std::uint64_t, VoiceFxParameters::numWords> voiceWords {};
    float micGainDb = 0.0f;
    std::array<MixerLevel, ProjectDocument::numLevels> levels {};

    bool hasPreset = false;
    bool presetEdited = false;
    std::uint64_t presetRevision = 0;
    juce::String presetId;

    bool hasDevice = false;
    AudioConfigurationRequest device;

    /** Field by field; floats bit for bit, texts exactly, the 1 ms timer flag included. */
    bool sameAs (const FingerprintSnapshot& other) const noexcept;
};

/** The fingerprint text of a snapshot: a colon between all parts. */
juce::String formatFingerprint (const FingerprintSnapshot& snapshot);

/** A value with exactly `decimals` decimals, rounded half up on the magnitude; never "-0". */
juce::String formatFixed (double value, int decimals);

/** Builds the text only when the snapshot differs from the last one. [message thread] */
class FingerprintCache
{
public:
    const juce::String& textFor (const FingerprintSnapshot& snapshot);

private:
    bool valid = false;
    FingerprintSnapshot last;
    juce::String text;
};
} // namespace rvl
