#pragma once

#include "dsp/VoiceFxParameters.h"
#include "dsp/VoiceFxRecords.h"

#include <array>
#include <cstdint>

namespace rvl
{
struct VocalControls;

/** The simple tone filter's four gains in dB for a tone knob 0..100 (50 is flat): low
    shelf 180 Hz, peaks at 1200 and 4500 Hz, high shelf 12000 Hz. Pure. [any thread] */
std::array<double, 4> simpleToneGainsDb (int tone) noexcept;

/** The default block with its four studio EQ words replaced by the colour curve of a
    voiceColor word (band 0's tone switch clear). Only those four words matter. Pure. [any thread] */
VoiceFxParameters designVoiceColorEq (std::uint64_t voiceColor) noexcept;

/** The custom compressor that matches the simple compression setting, or the studio
    compressor when that is on; enabled. [message thread] */
fx2::CompState deriveSimpleCompressor (const VocalControls&) noexcept;

/** The custom EQ that matches the active tone source (Voice Color, studio tone, saved
    band gains or the tone knob) and the simple low cut; enabled. [message thread] */
fx2::EqState deriveCustomEq (const VocalControls&) noexcept;

/** The custom de-esser, noise reducer, reverb and delay that continue from the simple
    controls; each enabled. [message thread] */
fx2::DeEssState deriveSimpleDeEsser (const VocalControls&) noexcept;
fx2::DenoiseState deriveSimpleDenoise (const VocalControls&) noexcept;
fx2::ReverbState deriveSimpleReverb() noexcept;
fx2::DelayState deriveSimpleDelay (const VocalControls&) noexcept;
} // namespace rvl
