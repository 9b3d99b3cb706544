#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace rvl
{
/** A negotiated main-bus layout. */
struct EffectLayoutChoice
{
    int inputs = 0;
    int outputs = 0;
    bool ok = false;
};

/** Asks an instance for a mono or stereo layout on its main buses only (extra buses are
    disabled): (1, 1) then (2, 2) for a described mono input, else (2, 2) then (1, 1); then
    (1, 2). The accepted layout must leave 1 or 2 channels in each direction.
    [message thread] */
EffectLayoutChoice negotiateEffectLayout (juce::AudioPluginInstance& instance, int describedInputs);
} // namespace rvl
