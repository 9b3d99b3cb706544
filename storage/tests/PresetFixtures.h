/*
 * Builds repeatable preset values for tests, from single hosted rows up to a complete user preset.
 * Chains are made row by row through makeRow, and either kind of payload can be handed to
 * makeUserPreset, which moves it into the preset. The state bytes stay the same from run to run,
 * because they come from a generator seeded by an argument.
 */
#pragma once

#include "dsp/VoiceFxCodecs.h"
#include "storage/UnifiedVocalPreset.h"

namespace rvl::test
{
/** A hosted row that passes validation: a VST3 effect bundle with a numeric identity. */
inline PluginRow makeRow (const juce::String& name, size_t stateBytes, int seed = 1)
{
    PluginRow row;
    row.classUid = "0123456789ABCDEF0123456789abcdef";
    row.description.name = name;
    row.description.descriptiveName = name;
    row.description.pluginFormatName = "VST3";
    row.description.category = "Fx";
    row.description.manufacturerName = "Fixture Audio";
    row.description.version = "1.0.0";
    row.description.fileOrIdentifier = "/usr/lib/vst3/" + name + ".vst3";
    // The identity moves with the seed, so seed 3 gives 0x1237, while classUid is the same for
    // every row made here.
    row.description.uniqueId = 0x1234 + seed;
    row.description.numInputChannels = 2;
    row.description.numOutputChannels = 2;
    row.state.setSize (stateBytes);
    juce::Random random (seed);
    for (size_t i = 0; i < stateBytes; ++i)
        static_cast<juce::uint8*> (row.state.getData())[i] = (juce::uint8)random.nextInt (256);
    return row;
}

inline Vst3Payload makeChain (int numRows, size_t stateBytes = 64)
{
    Vst3Payload chain;
    // Seeds count from 1, so a chain of three has Effect0 to Effect2 with seeds 1 to 3 and
    // differing identities.
    for (int i = 0; i < numRows; ++i)
        chain.rows.push_back (makeRow ("Effect" + juce::String (i), stateBytes, i + 1));
    return chain;
}

/** A built-in payload with Voice Color, expander, custom EQ and delay configured. */
inline BuiltInPayload makeCustomBuiltIn()
{
    BuiltInPayload p;
    p.fx.words[VoiceFxParameters::voiceColor] = packVoiceColorPoint (-1000, 500);
    p.fx.words[VoiceFxParameters::voiceNoise] = encodeVoiceNoiseWord (VoiceNoiseSettings {});
    p.fx.setGroup (VoiceFxParameters::voiceEq, encodeEqWords (fx2::EqState {}));
    p.fx.setGroup (VoiceFxParameters::voiceDelay, encodeDelayWords (fx2::DelayState {}));
    return p;
}

inline UnifiedVocalPreset makeUserPreset (const juce::String& name, VocalProcessingPayload payload = {})
{
    UnifiedVocalPreset preset;
    preset.name = name;
    preset.description = "A voice for the evening stream";
    preset.tags = { "warm", "talk" };
    preset.payload = std::move (payload);
    return preset;
}
} // namespace rvl::test
