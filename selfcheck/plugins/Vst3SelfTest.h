#pragma once

#include "selfcheck/SelfTestHarness.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace rvl
{
/** "--vst3-selftest --plugin MODULE --report-dir FOLDER": the production VST3 chain host on
    a real module: discovery in the process and through the program's own scanner child,
    the plug-in list as a cache, the Voice and Stream chains (parameters by name, bypass,
    order, chain files, editors, the microphone hold, mono), the Stream master mute and
    limiter around the Stream insert, missing modules, invalid chain files, recovery and
    retry, a flagged fault, other rates and short blocks, reported latency, and last the
    latency journey. Writes "stage3-results.json" (no progress file). Returns 2 for an
    unusable report folder or a "--plugin" path that does not exist, 3 when the module lists
    no class, 4 when the first effect loads without an instance, 5 when "Gain" or
    "Operation" is missing (nothing written with 2 to 5), else 0 or 1. [message thread] */
int runVst3SelfTest (const juce::StringArray& tokens);

/** The latency journey: a second host on "latency-host" with the description in its Voice
    and Stream chains, six impulse measurements through the voice, captured-music and media
    paths, each appended to measurements with its check. [message thread] */
void runVst3LatencyJourney (const juce::PluginDescription& description, const juce::File& reportFolder,
                            juce::Array<juce::var>& measurements, selftest::CheckLog& log);
} // namespace rvl
