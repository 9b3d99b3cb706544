#pragma once

#include "dsp/VoiceFxRecords.h"

#include <array>
#include <cstdint>

/** Encoders and decoders of the extended voice-effect words (document words 5 to 26).
    Encoders clamp every field (NaN and infinities become the field's lower bound), set
    the group's present bit 62 and its enable bit 63, and write reserved bits as zero;
    decoders never clamp and return the record defaults for an absent group. Multi-word
    groups travel first word first. All pure and allocation-free. [any thread] */
namespace rvl
{
namespace voiceFxBits
{
constexpr int presentBit = 62;
constexpr int enableBit = 63;

// voiceColor flags
constexpr int usePointBBit = 50;
constexpr int curveSetCBit = 51;
constexpr int curveSetDBit = 52;
constexpr int curveStyleShift = 24;
} // namespace voiceFxBits

/** A Voice Color pad point in thousandths, -1000..1000 on each axis. */
struct VoiceColorPoint
{
    int x = 0;
    int y = 0;

    bool operator== (const VoiceColorPoint&) const = default;
};

/** A point clamped to -1000..1000 as the 12-bit fields of point A (bits 0-23) or point B
    (bits 26-49); every other bit zero. */
std::uint64_t packVoiceColorPoint (int x, int y) noexcept;
std::uint64_t packVoiceColorPointB (int x, int y) noexcept;

/** The sign-extended point A (bits 0-23) and point B (bits 26-49) of a voiceColor word. */
VoiceColorPoint unpackVoiceColorPointA (std::uint64_t voiceColor) noexcept;
VoiceColorPoint unpackVoiceColorPointB (std::uint64_t voiceColor) noexcept;

/** The expander word carries no present bit and the encoder leaves bit 63 (the
    expander's switch) to whoever stores it. */
std::uint64_t encodeVoiceNoiseWord (const VoiceNoiseSettings&) noexcept;
VoiceNoiseSettings decodeVoiceNoiseWord (std::uint64_t) noexcept;

std::array<std::uint64_t, 7> encodeEqWords (const fx2::EqState&) noexcept;
fx2::EqState decodeEqWords (const std::array<std::uint64_t, 7>&) noexcept;

std::array<std::uint64_t, 2> encodeCompWords (const fx2::CompState&) noexcept;
fx2::CompState decodeCompWords (const std::array<std::uint64_t, 2>&) noexcept;

std::uint64_t encodeDeEssWord (const fx2::DeEssState&) noexcept;
fx2::DeEssState decodeDeEssWord (std::uint64_t) noexcept;

std::array<std::uint64_t, 4> encodeDenoiseWords (const fx2::DenoiseState&) noexcept;
fx2::DenoiseState decodeDenoiseWords (const std::array<std::uint64_t, 4>&) noexcept;

std::uint64_t encodeWarmthWord (const fx2::WarmthState&) noexcept;
fx2::WarmthState decodeWarmthWord (std::uint64_t) noexcept;

std::uint64_t encodeAirWord (const fx2::AirState&) noexcept;
fx2::AirState decodeAirWord (std::uint64_t) noexcept;

std::array<std::uint64_t, 2> encodeReverbWords (const fx2::ReverbState&) noexcept;
fx2::ReverbState decodeReverbWords (const std::array<std::uint64_t, 2>&) noexcept;

std::array<std::uint64_t, 2> encodeDelayWords (const fx2::DelayState&) noexcept;
fx2::DelayState decodeDelayWords (const std::array<std::uint64_t, 2>&) noexcept;
} // namespace rvl
