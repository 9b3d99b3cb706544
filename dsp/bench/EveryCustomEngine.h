/*
 * Builds one block of voice effect words from the defaults, overwrites the words of each custom
 * engine with an enabled state, and publishes the block to the controls in a single call. The
 * vocal settings are edited after that, so the engine words are already published when the
 * effects, stages and sends go on.
 */
#pragma once

#include "dsp/VocalProcessor.h"
#include "dsp/VoiceFxCodecs.h"

#include <algorithm>

namespace rvl::bench
{
/** Every built-in stage on with its custom engine at its default settings (the simple low
    cut has none), both sends and the echo up. */
inline void enableEveryCustomEngine (VocalControls& c)
{
    auto fx = makeDefaultVoiceFx();
    using P = VoiceFxParameters;
    // Copies a group of encoded words into the block from word offset `at`. The group must end
    // within the block, as nothing here checks it. The de-esser, warmth and air fit in one word
    // each and are assigned directly instead.
    auto put = [&fx] (std::size_t at, const auto& words)
    {
        std::copy (words.begin(), words.end(), fx.words.begin() + (std::ptrdiff_t)at);
    };

    fx2::EqState eq;
    eq.bands = fx2::makeDefaultEqBands();
    eq.bands[2].gainDb = -2.0;
    eq.bands[3].gainDb = 3.0;
    eq.enabled = true;
    put (P::voiceEq, encodeEqWords (eq));
    fx2::CompState comp;
    comp.enabled = true;
    put (P::voiceComp, encodeCompWords (comp));
    fx2::DeEssState deEss;
    deEss.enabled = true;
    fx.words[P::voiceDeEss] = encodeDeEssWord (deEss);
    fx2::DenoiseState denoise;
    denoise.enabled = true;
    put (P::voiceDenoise, encodeDenoiseWords (denoise));
    fx2::WarmthState warmth;
    warmth.enabled = true;
    fx.words[P::voiceWarmth] = encodeWarmthWord (warmth);
    fx2::AirState air;
    air.enabled = true;
    fx.words[P::voiceAir] = encodeAirWord (air);
    fx2::ReverbState reverb;
    reverb.enabled = true;
    put (P::voiceReverb, encodeReverbWords (reverb));
    fx2::DelayState delay;
    delay.enabled = true;
    put (P::voiceDelay, encodeDelayWords (delay));
    publishVoiceFx (c.published, fx);

    c.editVocalSettings ([] (VocalSettings& s)
                         {
                             // Both sends and the echo level are set to 30, so those paths carry
                             // signal.
                             s.effectsOn = true;
                             s.stageMask = allVocalStages;
                             s.reverbSendA = s.reverbSendB = 30;
                             s.echoLevel = 30;
                         });
}
} // namespace rvl::bench
