#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace rvl
{
/** The main-bus layout negotiated with a hosted effect. */
struct EffectLayout
{
    int numInputs = 0;
    int numOutputs = 0;
    bool ok = false;
};

/** Keeps only the main buses and asks the plug-in for 1/1 then 2/2 (when the description
    declares one input channel), else 2/2 then 1/1, then 1/2; the first accepted layout
    wins and must leave 1 or 2 channels on each side. [message thread] */
EffectLayout chooseEffectLayout (juce::AudioPluginInstance& instance, int describedInputs);

/** Counts a plug-in state operation started on the audio thread ("rtStateOperations");
    returns whether the calling thread is the audio thread. [any thread] */
bool notePluginOperation() noexcept;
} // namespace rvl
