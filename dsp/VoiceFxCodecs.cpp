/*
 * Packs voice-effect settings into 64-bit words and unpacks them again. An encoder limits a value
 * to its range, shifts the range to start at its offset, scales it to a whole number and ORs it
 * into the word at a fixed bit position. The matching decoder reads the same bits and undoes scale
 * and offset, so a shift, width, offset or scale has to change in both halves together, and words
 * already stored would then read differently. In the groups that carry a present bit, it sits in
 * the first word and decides whether the rest is read at all.
 */
#include "dsp/VoiceFxCodecs.h"

#include "dsp/PackedFields.h"

#include <algorithm>

// Implementation notes: each field is written as (value - offset) x scale with the
// scale exactly as the word layout gives it (x 0.1 rather than / 10), because the two
// round differently at half steps and stored projects depend on the exact integers.
// Decoders apply the inverse formulas literally so decoded doubles match bit for bit.

namespace rvl
{
namespace
{
using namespace packed;
using namespace voiceFxBits;

double get (std::uint64_t word, int shift, int width) noexcept
{
    return (double)field (word, shift, width);
}

// The caller must pick a width that holds (hi - offset) x scale. The compressor threshold, for
// example, tops out at (0 + 60) x 10 = 600, which needs 10 bits; raising hi or scale alone could
// push a code past its field.
std::uint64_t ext (double x, double lo, double hi, double offset, double scale, int shift, int width) noexcept
{
    return place (extendedField (x, lo, hi, offset, scale), shift, width);
}

// Whole percents only: 37.4 is stored as 37, and the top code 100 fits in seven bits.
std::uint64_t percent (double x, int shift) noexcept
{
    return ext (x, 0.0, 100.0, 0.0, 1.0, shift, 7);
}

// The present bit is set even when the effect is off, so a switched-off group keeps its settings
// instead of decoding to the defaults.
std::uint64_t groupFlags (bool enabled) noexcept
{
    return bit (presentBit) | placeFlag (enabled, enableBit);
}

// Has to be tested before any field is read, because a zero code is a real value and not a sign of
// absence: in the compressor word a zero threshold code means -60 dB.
bool isPresent (std::uint64_t firstWord) noexcept
{
    return flag (firstWord, presentBit);
}

std::uint64_t encodeEqBand (const fx2::EqBand& band, int index) noexcept
{
    // Band 0 is always the enabled low cut; only its slope and frequency are free.
    if (index == 0)
    {
        // Any type other than the two low cuts is stored as 0, so a band of the wrong shape can't
        // end up in slot 0.
        const auto type = (band.type == fx2::EqBandType::lowCut12 || band.type == fx2::EqBandType::lowCut24) ? (int)band.type : 0;
        const auto frequency = clampPassingNaN (band.frequencyHz, 20.0, 400.0);
        // The constants 71 and 180 are the codes for q 0.71 and 0 dB, so whatever q and gain the
        // caller passes for band 0 are dropped, as is its enabled flag. The frequency was already
        // held to 20..400 Hz, tighter than the 20..20000 Hz of the shared field.
        return ext (frequency, 20.0, 20000.0, 0.0, 1.0, 0, 16)
               | place (71, 16, 10) | place (180, 26, 9)
               | place ((std::uint64_t)type, 35, 3) | bit (38);
    }

    // Bands 1 to 5 accept types 2 to 6; anything else, the low-cut slot's 0 included, falls back
    // to 3.
    const auto type = ((int)band.type >= 2 && (int)band.type <= 6) ? (int)band.type : 3;
    // The gain is raised by 18 before the range check, so the code runs from 0 to 360: +3 dB
    // becomes (3 + 18) x 10 = 210, and the decoder returns (210 - 180) / 10 = 3.
    return ext (band.frequencyHz, 20.0, 20000.0, 0.0, 1.0, 0, 16)
           | ext (band.q, 0.1, 10.0, 0.0, 100.0, 16, 10)
           | ext (band.gainDb + 18.0, 0.0, 36.0, 0.0, 10.0, 26, 9)
           | place ((std::uint64_t)type, 35, 3)
           | placeFlag (band.enabled, 38);
}

// Serves all six bands, including band 0, because encodeEqBand writes the fixed q and gain of the
// low cut into the ordinary fields.
fx2::EqBand decodeEqBand (std::uint64_t word) noexcept
{
    fx2::EqBand band;
    band.frequencyHz = get (word, 0, 16);
    band.q = get (word, 16, 10) / 100.0;
    band.gainDb = (get (word, 26, 9) - 180.0) / 10.0;
    band.type = (fx2::EqBandType)field (word, 35, 3);
    band.enabled = flag (word, 38);
    return band;
}
} // namespace

std::uint64_t packVoiceColorPoint (int x, int y) noexcept
{
    // The clamp comes before the cast, while the value is still signed. A negative number then
    // keeps its low 12 bits as two's complement: -1000 is stored as 4096 - 1000 = 3096, and
    // signed12 turns that back into -1000.
    return place ((std::uint64_t)std::clamp (x, -1000, 1000), 0, 12)
           | place ((std::uint64_t)std::clamp (y, -1000, 1000), 12, 12);
}

std::uint64_t packVoiceColorPointB (int x, int y) noexcept
{
    // Moves x to bits 26-37 and y to bits 38-49. Bits 24-25 stay free for the curve style and bits
    // 50-52 for the flags, so the result can be ORed with point A and those bits.
    return packVoiceColorPoint (x, y) << 26;
}

VoiceColorPoint unpackVoiceColorPointA (std::uint64_t voiceColor) noexcept
{
    return { signed12 (field (voiceColor, 0, 12)), signed12 (field (voiceColor, 12, 12)) };
}

VoiceColorPoint unpackVoiceColorPointB (std::uint64_t voiceColor) noexcept
{
    return { signed12 (field (voiceColor, 26, 12)), signed12 (field (voiceColor, 38, 12)) };
}

// Fields are plain integers with no offset. Attack, release and range each have a lower limit
// above zero, so an encoded word never has all of its low bits clear, and decodeVoiceNoiseWord
// relies on that.
std::uint64_t encodeVoiceNoiseWord (const VoiceNoiseSettings& s) noexcept
{
    return place ((std::uint64_t)clampInt (s.attackMs, 1, 100), 0, 7)
           | place ((std::uint64_t)clampInt (s.holdMs, 0, 500), 7, 9)
           | place ((std::uint64_t)clampInt (s.releaseMs, 10, 1000), 16, 10)
           | place ((std::uint64_t)clampInt (s.rangeDb, 1, 60), 26, 6);
}

VoiceNoiseSettings decodeVoiceNoiseWord (std::uint64_t word) noexcept
{
    // Bit 63 is left out of the test because it is only the switch: a word with the switch on but
    // no settings yet still gives the defaults.
    if ((word & mask (63)) == 0)
        return {};

    return { (int)field (word, 0, 7), (int)field (word, 7, 9),
             (int)field (word, 16, 10), (int)field (word, 26, 6) };
}

std::array<std::uint64_t, 7> encodeEqWords (const fx2::EqState& s) noexcept
{
    std::array<std::uint64_t, 7> words {};
    // The output level is the one field without the non-finite rule: NaN rounds to 0.
    const auto output = roundHalfAway ((clampPassingNaN (s.outputDb, -18.0, 18.0) + 18.0) * 10.0);
    // The test for a negative output keeps such a value from wrapping into the nine bits as a
    // large code. In the normal case -6 dB becomes (-6 + 18) x 10 = 120, and the decoder gives 120
    // / 10 - 18 = -6.
    words[0] = place ((std::uint64_t) (output < 0 ? 0 : output), 0, 9)
               | placeFlag (s.autoGain, 61) | groupFlags (s.enabled);
    for (int i = 0; i < 6; ++i)
        words[(size_t)i + 1] = encodeEqBand (s.bands[(size_t)i], i);
    return words;
}

fx2::EqState decodeEqWords (const std::array<std::uint64_t, 7>& words) noexcept
{
    fx2::EqState s;
    // Filled in before the presence test so that an absent group still comes back with the default
    // bands.
    s.bands = fx2::makeDefaultEqBands();
    if (! isPresent (words[0]))
        return s;

    s.outputDb = get (words[0], 0, 9) / 10.0 - 18.0;
    s.autoGain = flag (words[0], 61);
    s.enabled = flag (words[0], enableBit);
    for (size_t i = 0; i < 6; ++i)
        s.bands[i] = decodeEqBand (words[i + 1]);
    return s;
}

// Each offset equals the lower bound, so every range starts at code 0. A threshold of -18.5 dB
// becomes (-18.5 + 60) x 10 = 415, and a ratio of 4 becomes (4 - 1) x 10 = 30. The present and
// enable bits go into the first word only.
std::array<std::uint64_t, 2> encodeCompWords (const fx2::CompState& s) noexcept
{
    const auto first = ext (s.thresholdDb, -60.0, 0.0, -60.0, 10.0, 0, 10)
                       | ext (s.ratio, 1.0, 20.0, 1.0, 10.0, 10, 8)
                       | ext (s.kneeDb, 0.0, 24.0, 0.0, 2.0, 18, 6)
                       | ext (s.attackMs, 0.1, 100.0, 0.1, 10.0, 24, 10)
                       | ext (s.releaseMs, 5.0, 1000.0, 5.0, 1.0, 34, 10)
                       | placeFlag (s.detectorRms, 44) | placeFlag (s.autoRelease, 45)
                       | placeFlag (s.autoLoudness, 46) | groupFlags (s.enabled);
    const auto second = percent (s.levelerPercent, 0)
                        | ext (s.detectorLowCutHz, 20.0, 400.0, 20.0, 1.0, 7, 9)
                        | percent (s.blendPercent, 16)
                        | ext (s.makeupDb, -12.0, 18.0, -12.0, 10.0, 23, 9)
                        | ext (s.rangeDb, 1.0, 40.0, 1.0, 1.0, 32, 6);
    return { first, second };
}

fx2::CompState decodeCompWords (const std::array<std::uint64_t, 2>& words) noexcept
{
    fx2::CompState s;
    if (! isPresent (words[0]))
        return s;

    const auto w = words[0];
    s.thresholdDb = get (w, 0, 10) / 10.0 - 60.0;
    s.ratio = get (w, 10, 8) / 10.0 + 1.0;
    s.kneeDb = get (w, 18, 6) * 0.5;
    s.attackMs = get (w, 24, 10) / 10.0 + 0.1;
    s.releaseMs = get (w, 34, 10) + 5.0;
    s.detectorRms = flag (w, 44);
    s.autoRelease = flag (w, 45);
    s.autoLoudness = flag (w, 46);
    s.enabled = flag (w, enableBit);

    // The second word has no present bit of its own; it is trusted to belong with the first, so
    // the pair must be stored and passed on together.
    const auto v = words[1];
    s.levelerPercent = get (v, 0, 7);
    s.detectorLowCutHz = get (v, 7, 9) + 20.0;
    s.blendPercent = get (v, 16, 7);
    s.makeupDb = get (v, 23, 9) / 10.0 - 12.0;
    s.rangeDb = get (v, 32, 6) + 1.0;
    return s;
}

std::uint64_t encodeDeEssWord (const fx2::DeEssState& s) noexcept
{
    // A scale of 0.1 gives 10 Hz steps: 7004 Hz becomes 450.4, is stored as 450 and returns as
    // 7000. The amount moves in steps of half a dB.
    return ext (s.frequencyHz, 2500.0, 12000.0, 2500.0, 0.1, 0, 10)
           | ext (s.amountDb, 0.0, 18.0, 0.0, 2.0, 10, 6)
           | percent (s.sensitivityPercent, 16)
           | ext (s.releaseMs, 10.0, 300.0, 10.0, 1.0, 23, 9)
           | placeFlag (s.focused, 32) | groupFlags (s.enabled);
}

fx2::DeEssState decodeDeEssWord (std::uint64_t w) noexcept
{
    fx2::DeEssState s;
    if (! isPresent (w))
        return s;

    s.frequencyHz = get (w, 0, 10) * 10.0 + 2500.0;
    s.amountDb = get (w, 10, 6) * 0.5;
    s.sensitivityPercent = get (w, 16, 7);
    s.releaseMs = get (w, 23, 9) + 10.0;
    s.focused = flag (w, 32);
    s.enabled = flag (w, enableBit);
    return s;
}

std::array<std::uint64_t, 4> encodeDenoiseWords (const fx2::DenoiseState& s) noexcept
{
    std::array<std::uint64_t, 4> words {};
    words[0] = ext (s.amountDb, 0.0, 40.0, 0.0, 2.0, 0, 7)
               | percent (s.sensitivityPercent, 7)
               | percent (s.protectPercent, 14)
               | percent (s.underVoicePercent, 21)
               | ext (s.holdMs, 20.0, 600.0, 20.0, 1.0, 28, 10)
               | ext (s.releaseMs, 20.0, 1000.0, 20.0, 1.0, 38, 10)
               | placeFlag (s.learnedProfile, 61) | groupFlags (s.enabled);

    if (s.learnedProfile)
    {
        // The 24 levels take eight bits each, eight to a word. Level 10 goes to word 1 + 10 / 8 =
        // 2 at bit 16. The sign is flipped first, so -63.5 dB becomes (63.5 - 20) x 2 = 87.
        // Without a learned profile these three words stay zero.
        for (size_t i = 0; i < 24; ++i)
        {
            // A non-finite level becomes the lower bound of -level, that is -20 dB.
            const auto level = -(double)s.profileDb[i];
            words[1 + i / 8] |= ext (level, 20.0, 120.0, 20.0, 2.0, (int)(i % 8) * 8, 8);
        }
    }
    return words;
}

fx2::DenoiseState decodeDenoiseWords (const std::array<std::uint64_t, 4>& words) noexcept
{
    fx2::DenoiseState s;
    if (! isPresent (words[0]))
        return s;

    const auto w = words[0];
    s.amountDb = get (w, 0, 7) * 0.5;
    s.sensitivityPercent = get (w, 7, 7);
    s.protectPercent = get (w, 14, 7);
    s.underVoicePercent = get (w, 21, 7);
    s.holdMs = get (w, 28, 10) + 20.0;
    s.releaseMs = get (w, 38, 10) + 20.0;
    s.learnedProfile = flag (w, 61);
    s.enabled = flag (w, enableBit);

    // Zero profile words would read as -20 dB in every band, so they are decoded only when the
    // flag says a profile was stored; otherwise profileDb keeps its defaults.
    if (s.learnedProfile)
        for (size_t i = 0; i < 24; ++i)
            s.profileDb[i] = (float)-(get (words[1 + i / 8], (int)(i % 8) * 8, 8) * 0.5 + 20.0);
    return s;
}

std::uint64_t encodeWarmthWord (const fx2::WarmthState& s) noexcept
{
    return percent (s.warmthPercent, 0) | percent (s.characterPercent, 7) | percent (s.bodyPercent, 14)
           | ext (s.focusHz, 1000.0, 6000.0, 1000.0, 0.1, 21, 10)
           | ext (s.outputDb, -12.0, 12.0, -12.0, 10.0, 31, 8)
           | groupFlags (s.enabled);
}

fx2::WarmthState decodeWarmthWord (std::uint64_t w) noexcept
{
    fx2::WarmthState s;
    if (! isPresent (w))
        return s;

    s.warmthPercent = get (w, 0, 7);
    s.characterPercent = get (w, 7, 7);
    s.bodyPercent = get (w, 14, 7);
    s.focusHz = get (w, 21, 10) * 10.0 + 1000.0;
    // Code 120 is 0 dB, so 90 gives -3 dB. Subtracting before dividing is not the same as dividing
    // and then subtracting 12: the last bits of the double can differ, so keep the order.
    s.outputDb = (get (w, 31, 8) - 120.0) / 10.0;
    s.enabled = flag (w, enableBit);
    return s;
}

std::uint64_t encodeAirWord (const fx2::AirState& s) noexcept
{
    // The two frequency ranges overlap but have different offsets: 7500 Hz is code 500 in the mid
    // field and code 50 in the high field.
    return percent (s.midAirPercent, 0) | percent (s.highAirPercent, 7)
           | percent (s.sparklePercent, 14) | percent (s.sGuardPercent, 21)
           | ext (s.midFrequencyHz, 2500.0, 8000.0, 2500.0, 0.1, 28, 10)
           | ext (s.highFrequencyHz, 7000.0, 16000.0, 7000.0, 0.1, 38, 10)
           | ext (s.outputDb, -12.0, 12.0, -12.0, 10.0, 48, 8)
           | groupFlags (s.enabled);
}

fx2::AirState decodeAirWord (std::uint64_t w) noexcept
{
    fx2::AirState s;
    if (! isPresent (w))
        return s;

    s.midAirPercent = get (w, 0, 7);
    s.highAirPercent = get (w, 7, 7);
    s.sparklePercent = get (w, 14, 7);
    s.sGuardPercent = get (w, 21, 7);
    s.midFrequencyHz = get (w, 28, 10) * 10.0 + 2500.0;
    s.highFrequencyHz = get (w, 38, 10) * 10.0 + 7000.0;
    s.outputDb = (get (w, 48, 8) - 120.0) / 10.0;
    s.enabled = flag (w, enableBit);
    return s;
}

std::array<std::uint64_t, 2> encodeReverbWords (const fx2::ReverbState& s) noexcept
{
    // The type is not clamped: callers pass 0..3 and only its two bits are kept.
    const auto first = ext (s.decaySeconds, 0.2, 10.0, 0.2, 100.0, 0, 10)
                       | ext (s.sizePercent, 50.0, 150.0, 50.0, 1.0, 10, 7)
                       | ext (s.preDelayMs, 0.0, 200.0, 0.0, 1.0, 17, 8)
                       | ext (s.dampingHz, 1000.0, 16000.0, 1000.0, 0.02, 25, 9)
                       | ext (s.bassPercent, 40.0, 140.0, 40.0, 1.0, 34, 7)
                       | ext (s.lowCutHz, 20.0, 600.0, 20.0, 0.2, 41, 7)
                       | place ((std::uint64_t) (std::uint32_t)s.type, 48, 2)
                       | groupFlags (s.enabled);
    const auto second = ext (s.highCutHz, 2000.0, 18000.0, 2000.0, 0.01, 0, 8)
                        | percent (s.motionPercent, 8)
                        | ext (s.widthPercent, 0.0, 150.0, 0.0, 1.0, 15, 8)
                        | percent (s.clearWordsPercent, 23);
    return { first, second };
}

fx2::ReverbState decodeReverbWords (const std::array<std::uint64_t, 2>& words) noexcept
{
    fx2::ReverbState s;
    if (! isPresent (words[0]))
        return s;

    const auto w = words[0];
    // Dividing and adding 0.2 can leave a tiny binary error, so the sum is rounded to whole
    // hundredths again. Code 260 gives about 2.8, which becomes 280 and then exactly the double
    // for 2.8.
    s.decaySeconds = (double)roundHalfAway ((get (w, 0, 10) / 100.0 + 0.2) * 100.0) / 100.0;
    s.sizePercent = get (w, 10, 7) + 50.0;
    s.preDelayMs = get (w, 17, 8);
    // Undoes the scale of 0.02 with 50 Hz steps, so code 100 is 6000 Hz. The low cut below works
    // the same way in 5 Hz steps.
    s.dampingHz = get (w, 25, 9) * 50.0 + 1000.0;
    s.bassPercent = get (w, 34, 7) + 40.0;
    s.lowCutHz = get (w, 41, 7) * 5.0 + 20.0;
    s.type = (fx2::ReverbType)field (w, 48, 2);
    s.enabled = flag (w, enableBit);

    const auto v = words[1];
    s.highCutHz = get (v, 0, 8) * 100.0 + 2000.0;
    s.motionPercent = get (v, 8, 7);
    s.widthPercent = get (v, 15, 8);
    s.clearWordsPercent = get (v, 23, 7);
    return s;
}

std::array<std::uint64_t, 2> encodeDelayWords (const fx2::DelayState& s) noexcept
{
    // Type and stereo are taken as unsigned, so a negative value stores 2.
    const auto type = std::min<std::uint32_t> ((std::uint32_t)s.type, 2u);
    const auto stereo = std::min<std::uint32_t> ((std::uint32_t)s.stereo, 2u);
    const auto first = ext (s.timeMs, 5.0, 2000.0, 5.0, 1.0, 0, 11)
                       | ext (s.repeatsPercent, 0.0, 95.0, 0.0, 1.0, 11, 7)
                       | percent (s.characterPercent, 18)
                       | ext (s.lowCutHz, 20.0, 1000.0, 20.0, 0.2, 25, 8)
                       | ext (s.highCutHz, 1500.0, 20000.0, 1500.0, 0.01, 33, 8)
                       | percent (s.wobblePercent, 41)
                       | percent (s.widthPercent, 48)
                       | place (type, 55, 2) | place (stereo, 57, 2)
                       | groupFlags (s.enabled);
    // The note index is limited to 0..6 although its three bits could hold 7. The tempo is kept in
    // tenths above 40 bpm, so 120 bpm is code 800.
    const auto second = percent (s.clearWordsPercent, 0)
                        | percent (s.intoReverbPercent, 7)
                        | ext (s.tempoBpm, 40.0, 240.0, 40.0, 10.0, 14, 11)
                        | place ((std::uint64_t)clampInt (s.note, 0, 6), 25, 3)
                        | placeFlag (s.followTempo, 28) | placeFlag (s.levelsLinked, 29)
                        | percent (s.headphonesPercent, 30);
    return { first, second };
}

fx2::DelayState decodeDelayWords (const std::array<std::uint64_t, 2>& words) noexcept
{
    fx2::DelayState s;
    if (! isPresent (words[0]))
        return s;

    const auto w = words[0];
    s.timeMs = get (w, 0, 11) + 5.0;
    s.repeatsPercent = get (w, 11, 7);
    s.characterPercent = get (w, 18, 7);
    s.lowCutHz = get (w, 25, 8) * 5.0 + 20.0;
    s.highCutHz = get (w, 33, 8) * 100.0 + 1500.0;
    s.wobblePercent = get (w, 41, 7);
    s.widthPercent = get (w, 48, 7);
    s.type = (fx2::DelayType)field (w, 55, 2);
    s.stereo = (int)field (w, 57, 2);
    s.enabled = flag (w, enableBit);

    const auto v = words[1];
    s.clearWordsPercent = get (v, 0, 7);
    s.intoReverbPercent = get (v, 7, 7);
    // Adding the 400 tenths first leaves a single rounding in the division: code 605 gives 1005 /
    // 10 = 100.5.
    s.tempoBpm = (get (v, 14, 11) + 400.0) / 10.0;
    s.note = (int)field (v, 25, 3);
    s.followTempo = flag (v, 28);
    s.levelsLinked = flag (v, 29);
    s.headphonesPercent = get (v, 30, 7);
    return s;
}
} // namespace rvl
