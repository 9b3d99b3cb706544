/*
 * Packs the simple voice controls and their detail overrides into one 64-bit word each, and
 * unpacks them again. Encoding clamps values before shifting them into place, and decoding limits
 * them again because a word can hold bit patterns outside the ranges. Positions and widths are
 * written out in both directions, so an encoder and its decoder have to change together. The
 * built-in voice presets start from the record defaults and set only what differs.
 */
#include "dsp/VocalSettings.h"

#include "dsp/PackedFields.h"

#include <algorithm>

namespace rvl
{
namespace
{
using namespace packed;

std::uint64_t level (int x, int shift) noexcept
{
    return place ((std::uint64_t)clampInt (x, 0, 100), shift, 7);
}

// Seven bits can hold up to 127, so patterns 101..127 read as 100.
int decodedLevel (std::uint64_t w, int shift) noexcept
{
    return std::min ((int)field (w, shift, 7), 100);
}
} // namespace

std::uint64_t encodeVocalSettings (const VocalSettings& s) noexcept
{
    // Widened so that extreme inputs cannot overflow before the clamp.
    const auto noiseIndex = std::clamp<std::int64_t> (((std::int64_t)s.noiseFloorDb + 80) / 2, 0, 31);

    // The twelve fields fill all 64 bits without a gap. The noise floor is stored as an index of 2
    // dB steps: -54 gives 26 / 2 = 13, which decodes to 13 * 2 - 80 = -54. An odd -53 also gives
    // 13 and comes back as -54.
    return placeFlag (s.reverbSendsLinked, 63)
           | place ((std::uint64_t)clampInt (s.echoFeedbackStep, 0, 7), 60, 3)
           | place ((std::uint64_t)clampInt (s.echoTimeMs, 5, 500), 51, 9)
           | place ((std::uint64_t)noiseIndex, 46, 5)
           | place ((std::uint64_t) (std::uint32_t)s.stageMask & 0x7f, 39, 7)
           | placeFlag (s.effectsOn, 38)
           | place ((std::uint64_t)clampInt (s.voicePreset, 0, 4), 35, 3)
           | level (s.reverbSendB, 28) | level (s.echoLevel, 21) | level (s.reverbSendA, 14)
           | level (s.compression, 7) | level (s.tone, 0);
}

VocalSettings decodeVocalSettings (std::uint64_t w) noexcept
{
    VocalSettings s;
    s.tone = decodedLevel (w, 0);
    s.compression = decodedLevel (w, 7);
    s.reverbSendA = decodedLevel (w, 14);
    s.echoLevel = decodedLevel (w, 21);
    s.reverbSendB = decodedLevel (w, 28);
    s.voicePreset = std::min ((int)field (w, 35, 3), 4);
    s.effectsOn = flag (w, 38);
    s.stageMask = (int)field (w, 39, 7);
    s.noiseFloorDb = (int)field (w, 46, 5) * 2 - 80;
    // Nine bits span 0..511, so both ends need the clamp.
    s.echoTimeMs = std::clamp ((int)field (w, 51, 9), 5, 500);
    s.echoFeedbackStep = (int)field (w, 60, 3);
    s.reverbSendsLinked = flag (w, 63);
    return s;
}

std::uint64_t encodeVocalDetailSettings (const VocalDetailSettings& d) noexcept
{
    // Offsets make the stored values non-negative: 90 Hz is stored as 50, and a band at -24
    // half-dB steps as 0.
    auto w = place ((std::uint64_t) (clampInt (d.lowCutHz, 40, 240) - 40), 0, 8);
    for (int k = 0; k < 4; ++k)
        w |= place ((std::uint64_t) (clampInt (d.toneBandHalfDb[(size_t)k], -24, 24) + 24), 8 + 6 * k, 6);
    return w | level (d.compression, 32) | level (d.deEss, 39) | level (d.echoMix, 46)
           | placeFlag (d.echoOn, 53) | place ((std::uint64_t) (std::uint32_t)d.overrides & 0x3f, 54, 6);
}

VocalDetailSettings decodeVocalDetailSettings (std::uint64_t w) noexcept
{
    VocalDetailSettings d;
    d.lowCutHz = std::min ((int)field (w, 0, 8) + 40, 240);
    // Six bits reach 63, which would decode to 39 without the upper clamp; the largest value the
    // encoder writes is 48.
    for (int k = 0; k < 4; ++k)
        d.toneBandHalfDb[(size_t)k] = std::clamp ((int)field (w, 8 + 6 * k, 6) - 24, -24, 24);
    d.compression = decodedLevel (w, 32);
    d.deEss = decodedLevel (w, 39);
    d.echoMix = decodedLevel (w, 46);
    d.echoOn = flag (w, 53);
    d.overrides = (int)field (w, 54, 6);
    return d;
}

VocalSettings getBuiltInVoicePreset (int index) noexcept
{
    VocalSettings s; // the base values are the record defaults
    s.voicePreset = index;

    switch (index)
    {
        case 0:
            s.effectsOn = false;
            s.stageMask = 0;
            s.compression = 0;
            s.reverbSendA = 0;
            s.reverbSendB = 0;
            break;
        case 2:
            s.tone = 55;
            s.compression = 35;
            s.reverbSendA = 24;
            s.reverbSendB = 24;
            s.echoLevel = 14;
            s.echoTimeMs = 280;
            s.echoFeedbackStep = 3;
            break;
        case 3:
            s.tone = 58;
            s.compression = 45;
            s.reverbSendA = 18;
            s.reverbSendB = 18;
            s.echoLevel = 20;
            s.echoFeedbackStep = 4;
            break;
        case 4:
            s.tone = 48;
            s.compression = 55;
            s.reverbSendA = 0;
            s.reverbSendB = 0;
            s.noiseFloorDb = -52;
            break;
        // Index 1 and indices outside 0..4 land here and keep the record defaults.
        default:
            break;
    }
    return s;
}

const char* getBuiltInVoicePresetName (int index) noexcept
{
    static constexpr const char* names[] = { "Dry Voice", "Normal", "Ballad", "Karaoke", "Talk" };
    return names[std::clamp (index, 0, numBuiltInVoicePresets - 1)];
}
} // namespace rvl
