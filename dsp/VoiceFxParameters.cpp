/*
 * Packs and unpacks the studio EQ and compressor words, builds the default block and decides
 * whether a block of 27 words is acceptable. The studio encoders clamp in real units before
 * scaling, so a field cannot spill into its neighbour. The decoders do not clamp, which is why
 * isValid range-checks what they return. Most extended groups are judged by decoding and
 * re-encoding them through their own codecs and demanding identical bits; the voice colour word
 * has hand-written rules instead. usesCustomFx and voiceFxVersion read only the first word of a
 * group, which is enough for a canonical block.
 */
#include "dsp/VoiceFxParameters.h"

#include "dsp/PackedFields.h"
#include "dsp/VoiceFxCodecs.h"

#include <cstdlib>

namespace rvl
{
namespace
{
using namespace packed;
using P = VoiceFxParameters;

std::uint64_t studioField (double clamped, double scale) noexcept
{
    // Rounding matters because the product can land just under the intended step: 4.35 * 100 is
    // slightly below 435 in a double, and truncation would store 434.
    const auto r = roundHalfAway (clamped * scale);
    return r < 0 ? 0 : (std::uint64_t)r;
}

bool inRange (double x, double lo, double hi) noexcept
{
    return x >= lo && x <= hi;
}

bool voiceColorIsCanonical (std::uint64_t w) noexcept
{
    using namespace voiceFxBits;
    // Bits 53 to 62 must be zero and curve style 3 is refused. Bit 63 is not tested, so either
    // value passes.
    if ((w & (mask (10) << 53)) != 0 || field (w, curveStyleShift, 2) == 3)
        return false;

    const auto c = flag (w, curveSetCBit);
    const auto d = flag (w, curveSetDBit);
    // Set C and set D exclude each other, and neither may be on while point B is in use.
    if (flag (w, usePointBBit) ? (c || d) : (c && d))
        return false;

    const auto a = unpackVoiceColorPointA (w);
    const auto b = unpackVoiceColorPointB (w);
    for (const auto v : { a.x, a.y, b.x, b.y })
        if (std::abs (v) > 1000)
            return false;
    return true;
}

template <std::size_t count, typename Decode, typename Encode>
bool groupIsCanonical (const P& block, std::size_t first, Decode decode, Encode encode) noexcept
{
    const auto words = block.group<count> (first);
    bool any = false;
    for (const auto w : words)
        any = any || w != 0;
    if (! any)
        return true;

    // A group that is not all zero needs the present bit in its first word, so a stray value
    // behind a zero header fails. The round trip then rejects any bit the encoder would not write.
    return flag (words[0], voiceFxBits::presentBit) && encode (decode (words)) == words;
}

template <typename Decode, typename Encode>
bool wordIsCanonical (const P& block, std::size_t index, Decode decode, Encode encode) noexcept
{
    return groupIsCanonical<1> (
        block, index,
        [&] (const std::array<std::uint64_t, 1>& w)
        {
            return decode (w[0]);
        },
        [&] (const auto& record)
        {
            return std::array<std::uint64_t, 1> { encode (record) };
        });
}
} // namespace

std::uint64_t encodeEqBandWord (const StudioEqBand& band) noexcept
{
    // Gain is shifted by 18 to make it non-negative: -3.5 dB is stored as 145, and the top value,
    // 360, fits nine bits. A NaN gain stores 0 and therefore reads back as -18 dB.
    return place (studioField (clampPassingNaN (band.frequencyHz, 20.0, 20000.0), 1.0), 0, 16)
           | place (studioField (clampPassingNaN (band.q, 0.1, 8.0), 100.0), 16, 10)
           | place (studioField (clampPassingNaN (band.gainDb, -18.0, 18.0) + 18.0, 10.0), 26, 9);
}

StudioEqBand decodeEqBandWord (std::uint64_t w) noexcept
{
    return { (double)field (w, 0, 16), (double)field (w, 16, 10) / 100.0,
             (double)field (w, 26, 9) / 10.0 - 18.0 };
}

std::uint64_t encodeStudioCompressorWord (const StudioCompressorSettings& s) noexcept
{
    // The threshold is stored negated in tenths, so -18 dB becomes 180. The largest values, 600,
    // 200, 1000 and 1000, fit their 10, 8, 10 and 10 bits.
    return place (studioField (-clampPassingNaN (s.thresholdDb, -60.0, 0.0), 10.0), 0, 10)
           | place (studioField (clampPassingNaN (s.ratio, 1.0, 20.0), 10.0), 10, 8)
           | place (studioField (clampPassingNaN (s.attackMs, 1.0, 100.0), 10.0), 18, 10)
           | place (studioField (clampPassingNaN (s.releaseMs, 5.0, 1000.0), 1.0), 28, 10);
}

StudioCompressorSettings decodeStudioCompressorWord (std::uint64_t w) noexcept
{
    return { -(double)field (w, 0, 10) / 10.0, (double)field (w, 10, 8) / 10.0,
             (double)field (w, 18, 10) / 10.0, (double)field (w, 28, 10) };
}

VoiceFxParameters makeDefaultVoiceFx() noexcept
{
    return {};
}

// The other 22 words keep the zeros of their member initialiser, which mark their effects as
// absent.
VoiceFxParameters::VoiceFxParameters() noexcept
{
    words[studioEq + 0] = encodeEqBandWord ({ 180.0, 0.71, 0.0 });
    words[studioEq + 1] = encodeEqBandWord ({ 1200.0, 0.9, 0.0 });
    words[studioEq + 2] = encodeEqBandWord ({ 4500.0, 0.8, 0.0 });
    words[studioEq + 3] = encodeEqBandWord ({ 12000.0, 0.71, 0.0 });
    words[studioCompressor] = encodeStudioCompressorWord ({ -18.0, 3.0, 10.0, 100.0 });
}

bool VoiceFxParameters::usesCustomFx() const noexcept
{
    for (const auto i : { voiceColor, voiceNoise, voiceEq, voiceComp, voiceDeEss, voiceDenoise,
                          voiceWarmth, voiceAir, voiceReverb, voiceDelay })
        if (words[i] != 0)
            return true;
    return false;
}

// Levels are tested from the highest down, so the first hit decides: a block with both reverb and
// the extended EQ gives 11. The voice noise word is not consulted, so on its own it leaves the
// level at 1.
int VoiceFxParameters::voiceFxVersion() const noexcept
{
    if (words[voiceDelay] != 0)
        return 12;
    if (words[voiceReverb] != 0)
        return 11;
    if (words[voiceWarmth] != 0 || words[voiceAir] != 0)
        return 10;
    if (words[voiceDenoise] != 0)
        return 9;
    if (words[voiceDeEss] != 0)
        return 8;
    if (words[voiceComp] != 0)
        return 7;
    if (words[voiceEq] != 0)
        return 6;

    const auto c = words[voiceColor];
    if (flag (c, voiceFxBits::curveSetDBit))
        return 5;
    if (flag (c, voiceFxBits::curveSetCBit))
        return 4;
    if (field (c, 26, 25) != 0)
        return 3;
    if (field (c, voiceFxBits::curveStyleShift, 2) != 0)
        return 2;
    return 1;
}

bool VoiceFxParameters::isCanonical() const noexcept
{
    if (! voiceColorIsCanonical (words[voiceColor]))
        return false;

    // Bit 63 is masked out of the stored word before the comparison, so it may be set without
    // failing the round trip.
    if (const auto noise = words[voiceNoise]; noise != 0
                                              && encodeVoiceNoiseWord (decodeVoiceNoiseWord (noise)) != (noise & ~bit (63)))
        return false;

    return groupIsCanonical<7> (*this, voiceEq, decodeEqWords, encodeEqWords)
           && groupIsCanonical<2> (*this, voiceComp, decodeCompWords, encodeCompWords)
           && wordIsCanonical (*this, voiceDeEss, decodeDeEssWord, encodeDeEssWord)
           && groupIsCanonical<4> (*this, voiceDenoise, decodeDenoiseWords, encodeDenoiseWords)
           && wordIsCanonical (*this, voiceWarmth, decodeWarmthWord, encodeWarmthWord)
           && wordIsCanonical (*this, voiceAir, decodeAirWord, encodeAirWord)
           && groupIsCanonical<2> (*this, voiceReverb, decodeReverbWords, encodeReverbWords)
           && groupIsCanonical<2> (*this, voiceDelay, decodeDelayWords, encodeDelayWords);
}

bool VoiceFxParameters::isValid() const noexcept
{
    for (std::size_t i = 0; i < 4; ++i)
    {
        const auto w = words[studioEq + i];
        // Bits 35 to 62 lie above the three fields and must be zero. Bit 63 is allowed in band 0
        // only, where it is the studio tone switch.
        const auto reserved = mask (28) << 35 | (i == 0 ? 0 : bit (63));
        const auto band = decodeEqBandWord (w);
        // The fields can hold more than the legal range, for example a q of 10.23 from 1023. An
        // all-zero band fails too, since 0 Hz is below 20.
        if ((w & reserved) != 0 || ! inRange (band.frequencyHz, 20.0, 20000.0)
            || ! inRange (band.q, 0.1, 8.0) || ! inRange (band.gainDb, -18.0, 18.0))
            return false;
    }

    if (! isCanonical())
        return false;

    const auto w = words[studioCompressor];
    const auto c = decodeStudioCompressorWord (w);
    // Bits 38 to 62 are reserved; bit 63 is left out of the mask because it is the on switch.
    return (w & (mask (25) << 38)) == 0 && inRange (c.thresholdDb, -60.0, 0.0)
           && inRange (c.ratio, 1.0, 20.0) && inRange (c.attackMs, 1.0, 100.0)
           && inRange (c.releaseMs, 5.0, 1000.0);
}
} // namespace rvl
