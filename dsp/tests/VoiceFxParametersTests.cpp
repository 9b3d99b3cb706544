/*
 * Checks how voice effect settings are packed into 64-bit words and how a block of those words is
 * judged. The encoders turn physical values such as hertz and decibels into integer bit fields,
 * and the block then reports whether it is valid, whether it is canonical and which format version
 * it needs. Most tests run a table of cases: they take the default block, replace one word or one
 * group with raw bits, and compare the answers. Planting raw bits matters because the encoders
 * clamp their input and so cannot produce most of the refused words.
 */
#include "dsp/VoiceFxCodecs.h"
#include "dsp/VoiceFxParameters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <set>

namespace
{
using namespace rvl;
using P = VoiceFxParameters;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

constexpr std::uint64_t bit (int i) { return std::uint64_t { 1 } << i; }
// The mask is built by shifting a 64-bit one, so width must stay below 64. For the gain field,
// shift 26 and width 9 give the mask 0x1ff.
constexpr std::uint64_t fieldOf (std::uint64_t w, int shift, int width) { return (w >> shift) & ((std::uint64_t { 1 } << width) - 1); }

// The word goes in as given, with no encoding or check, so a test can plant bits that an encoder
// would refuse to write. The other words keep their default values, so a changed verdict comes
// from this word alone.
P withWord (std::size_t index, std::uint64_t word)
{
    auto block = makeDefaultVoiceFx();
    block.words[index] = word;
    return block;
}

// Packs a point as two 12-bit two's complement numbers, y directly above x. Masking with 0xfff
// keeps the sign: -300 becomes 0xed4 and -1001 becomes 0xc17. Point A uses shift 0 and point B
// shift 26, which leaves bits 24 and 25 between them for the curve style.
std::uint64_t colorPoint (int x, int y, int shift)
{
    return ((std::uint64_t) (x & 0xfff) << shift) | ((std::uint64_t) (y & 0xfff) << (shift + 12));
}

// Frequency is stored in whole hertz, Q in hundredths, and gain in tenths of a decibel counted up
// from -18 dB.
TEST (VoiceFxParameters, studioBandEncoderClampsAndRoundsHalfAwayFromZero)
{
    struct Case
    {
        const char* name;
        double hz, q, db;
        std::uint64_t hzField, qField, dbField;
    };
    // Gain shows the offset at work: 12.5 dB gives (12.5 + 18) * 10 = 305, and -0.05 dB gives
    // 179.5, which rounds to 180, the code for 0 dB. Infinities clamp like other large values, but
    // NaN stores a plain 0 field. For gain that reads as -18 dB; for frequency and Q it lies below
    // the clamped minimum of 20 and 10.
    const Case cases[] = {
        { "default low band", 180.0, 0.71, 0.0, 180, 71, 180 },
        { "below 20 Hz", 19.6, 1.0, 0.0, 20, 100, 180 },
        { "just above 20 kHz", 20000.4, 1.0, 0.0, 20000, 100, 180 },
        { "half a hertz rounds up", 100.5, 1.0, 0.0, 101, 100, 180 },
        { "12.5 dB", 1000.0, 1.0, 12.5, 1000, 100, 305 },
        { "-0.05 dB rounds to 0 dB", 1000.0, 1.0, -0.05, 1000, 100, 180 },
        { "Q above 8 clamps", 1000.0, 9.0, 0.0, 1000, 800, 180 },
        { "Q below 0.1 clamps", 1000.0, 0.01, 0.0, 1000, 10, 180 },
        { "gain beyond +18 clamps", 1000.0, 1.0, 40.0, 1000, 100, 360 },
        { "NaN frequency stores 0", nan, 1.0, 0.0, 0, 100, 180 },
        { "NaN Q stores 0", 1000.0, nan, 0.0, 1000, 0, 180 },
        { "NaN gain stores -18 dB", 1000.0, 1.0, nan, 1000, 100, 0 },
        { "infinite frequency clamps to the top", inf, 1.0, 0.0, 20000, 100, 180 },
        { "minus infinite gain clamps to the bottom", 1000.0, 1.0, -inf, 1000, 100, 0 },
    };
    for (const auto& c : cases)
    {
        const auto w = encodeEqBandWord ({ c.hz, c.q, c.db });
        EXPECT_EQ (fieldOf (w, 0, 16), c.hzField) << c.name;
        EXPECT_EQ (fieldOf (w, 16, 10), c.qField) << c.name;
        EXPECT_EQ (fieldOf (w, 26, 9), c.dbField) << c.name;
        // Everything from bit 35 up must come out clear, including bit 63, so a caller can OR the
        // tone switch in afterwards.
        EXPECT_EQ (w >> 35, 0u) << c.name;
    }

    // These values fall exactly on the encoder's steps (180 Hz, 71 hundredths, 0 dB), so the round
    // trip has nothing to round away.
    const auto band = decodeEqBandWord (encodeEqBandWord ({ 180.0, 0.71, 0.0 }));
    EXPECT_EQ (band, (StudioEqBand { 180.0, 0.71, 0.0 }));
}

TEST (VoiceFxParameters, studioCompressorEncoderClampsAndLeavesTheSwitchClear)
{
    struct Case
    {
        const char* name;
        StudioCompressorSettings in;
        std::uint64_t threshold, ratio, attack, release;
    };
    // Threshold is stored as tenths of a decibel below zero, so the field grows as the level
    // falls: -18 dB is 180, and -90 dB stops at 600, which is -60 dB. Ratio and attack are also in
    // tenths, while release is in whole milliseconds, so 10.5 ms becomes 11 but a 1.25 ms attack
    // becomes 13.
    const Case cases[] = {
        { "default", { -18.0, 3.0, 10.0, 100.0 }, 180, 30, 100, 100 },
        { "lower bounds", { -90.0, 0.5, 0.0, 1.0 }, 600, 10, 10, 5 },
        { "upper bounds", { 6.0, 50.0, 500.0, 5000.0 }, 0, 200, 1000, 1000 },
        { "half steps round away from zero", { -10.25, 2.25, 1.25, 10.5 }, 103, 23, 13, 11 },
        { "NaN threshold stores 0 dB", { nan, 3.0, 10.0, 100.0 }, 0, 30, 100, 100 },
        { "NaN ratio, attack and release store 0", { -18.0, nan, nan, nan }, 180, 0, 0, 0 },
        { "infinities clamp", { -inf, inf, -inf, inf }, 600, 200, 10, 1000 },
    };
    for (const auto& c : cases)
    {
        const auto w = encodeStudioCompressorWord (c.in);
        EXPECT_EQ (fieldOf (w, 0, 10), c.threshold) << c.name;
        EXPECT_EQ (fieldOf (w, 10, 8), c.ratio) << c.name;
        EXPECT_EQ (fieldOf (w, 18, 10), c.attack) << c.name;
        EXPECT_EQ (fieldOf (w, 28, 10), c.release) << c.name;
        EXPECT_EQ (w >> 38, 0u) << c.name;
    }

    const StudioCompressorSettings s { -18.0, 3.0, 10.0, 100.0 };
    // Bit 63 is the compressor's switch, not part of its settings, so decoding has to ignore it.
    EXPECT_EQ (decodeStudioCompressorWord (encodeStudioCompressorWord (s) | bit (63)), s);
}

TEST (VoiceFxParameters, defaultBlockIsValidVersionOneAndHasTheDocumentedFields)
{
    const auto block = makeDefaultVoiceFx();
    EXPECT_TRUE (block.isValid());
    EXPECT_TRUE (block.isCanonical());
    EXPECT_EQ (block.voiceFxVersion(), 1);
    EXPECT_FALSE (block.usesCustomFx());
    // A value-initialized block already equals the default one, so the all-zero block further down
    // has to be cleared explicitly.
    EXPECT_EQ (block, P {});

    EXPECT_EQ (decodeEqBandWord (block.words[0]), (StudioEqBand { 180.0, 0.71, 0.0 }));
    EXPECT_EQ (decodeEqBandWord (block.words[1]), (StudioEqBand { 1200.0, 0.9, 0.0 }));
    EXPECT_EQ (decodeEqBandWord (block.words[2]), (StudioEqBand { 4500.0, 0.8, 0.0 }));
    EXPECT_EQ (decodeEqBandWord (block.words[3]), (StudioEqBand { 12000.0, 0.71, 0.0 }));
    EXPECT_EQ (decodeStudioCompressorWord (block.words[4]), (StudioCompressorSettings { -18.0, 3.0, 10.0, 100.0 }));
    EXPECT_EQ (block.words[0] >> 63, 0u);
    EXPECT_EQ (block.words[4] >> 63, 0u);
    // Past the four bands and the compressor, a zero word means the feature is absent, which is
    // why the default block stays at version 1.
    for (std::size_t i = 5; i < P::numWords; ++i)
        EXPECT_EQ (block.words[i], 0u) << i;

    // Zero is the resting state for the later words but not for the studio bands, whose frequency
    // field may not go below 20.
    P zero;
    zero.words = {};
    EXPECT_FALSE (zero.isValid()) << "0 Hz studio bands";
}

TEST (VoiceFxParameters, validityRefusesStudioWordsOutOfRangeOrWithReservedBits)
{
    const auto d = makeDefaultVoiceFx();
    // The three builders after this one work the same way: clear one field of a good word and OR
    // in the raw number, bypassing the encoder's clamping. The number must fit its field or it
    // would spill into the next one; 20001 fits 16 bits, and 801 and 1001 fit 10 bits.
    const auto bandWithFrequency = [] (std::uint64_t hz)
    {
        return (encodeEqBandWord ({ 4500.0, 0.8, 0.0 }) & ~0xffffull) | hz;
    };
    const auto bandWithQField = [] (std::uint64_t q)
    {
        return (encodeEqBandWord ({ 4500.0, 0.8, 0.0 }) & ~(0x3ffull << 16)) | (q << 16);
    };
    const auto compWithAttack = [&] (std::uint64_t a)
    {
        return (d.words[4] & ~(0x3ffull << 18)) | (a << 18);
    };
    const auto compWithThreshold = [&] (std::uint64_t t)
    {
        return (d.words[4] & ~0x3ffull) | t;
    };

    struct Case
    {
        const char* name;
        std::size_t index;
        std::uint64_t word;
        bool valid;
    };
    // The cases sit on both sides of each limit where possible, for example Q fields 800 and 801.
    // Gain field 361 would mean 18.1 dB, one step past the top. Bit 63 is accepted on band 0,
    // where it switches the studio tone, and on the compressor, but on band 1 it counts as a
    // reserved bit.
    const Case cases[] = {
        { "band 2 at 10 Hz", 2, bandWithFrequency (10), false },
        { "band 2 at 20 kHz + 1", 2, bandWithFrequency (20001), false },
        { "band 2 at exactly 20 Hz", 2, bandWithFrequency (20), true },
        { "Q field 801", 2, bandWithQField (801), false },
        { "Q field 800", 2, bandWithQField (800), true },
        { "Q field 9", 2, bandWithQField (9), false },
        { "gain field 361", 2, (d.words[2] & ~(0x1ffull << 26)) | (361ull << 26), false },
        { "band 0 with the tone switch", 0, d.words[0] | bit (63), true },
        { "band 1 with bit 63", 1, d.words[1] | bit (63), false },
        { "band 3 with reserved bit 35", 3, d.words[3] | bit (35), false },
        { "band 0 with reserved bit 62", 0, d.words[0] | bit (62), false },
        { "compressor with its switch", 4, d.words[4] | bit (63), true },
        { "compressor with reserved bit 40", 4, d.words[4] | bit (40), false },
        { "compressor attack field 9", 4, compWithAttack (9), false },
        { "compressor attack field 1001", 4, compWithAttack (1001), false },
        { "compressor threshold field 601", 4, compWithThreshold (601), false },
        { "compressor ratio field 201", 4, (d.words[4] & ~(0xffull << 10)) | (201ull << 10), false },
        { "compressor release field 4", 4, (d.words[4] & ~(0x3ffull << 28)) | (4ull << 28), false },
    };
    for (const auto& c : cases)
    {
        const auto block = withWord (c.index, c.word);
        EXPECT_EQ (block.isValid(), c.valid) << c.name;
        // Validity and canonical form are separate answers: a bad studio word makes the block
        // invalid while it stays canonical.
        EXPECT_TRUE (block.isCanonical()) << c.name << ": studio words are not part of the canonical test";
    }
}

TEST (VoiceFxParameters, voiceColorCanonicalFormAndVersion)
{
    struct Case
    {
        const char* name;
        std::uint64_t word;
        bool canonical;
        int version;
    };
    // The version follows the newest feature whose bits are in use: 2 for a curve style, 3 for
    // point B, 4 for set C and 5 for set D. It is worked out even for refused words, so bits 50
    // and 52 together are not canonical yet report 5. Reserved bits do not raise it. Coordinates
    // may run from -1000 to 1000, and point B excludes sets C and D, which also exclude each
    // other.
    const Case cases[] = {
        { "zero", 0, true, 1 },
        { "enable only", bit (63), true, 1 },
        { "point A only", colorPoint (400, -300, 0), true, 1 },
        { "x of -1000 (0xc18)", 0xc18, true, 1 },
        { "x of -1001", colorPoint (-1001, 0, 0), false, 1 },
        { "y of 1001", colorPoint (0, 1001, 0), false, 1 },
        { "point B x of -1001", colorPoint (-1001, 0, 26), false, 3 },
        { "point B y of 1000", colorPoint (0, 1000, 26), true, 3 },
        { "curve style 1", 1ull << 24, true, 2 },
        { "curve style 2", 2ull << 24, true, 2 },
        { "curve style 3", 3ull << 24, false, 2 },
        { "use point B", bit (50), true, 3 },
        { "use point B with set C", bit (50) | bit (51), false, 4 },
        { "use point B with set D", bit (50) | bit (52), false, 5 },
        { "sets C and D together", bit (51) | bit (52), false, 5 },
        { "set C", bit (51), true, 4 },
        { "set D", bit (52), true, 5 },
        { "reserved bit 53", bit (53), false, 1 },
        { "reserved bit 62", bit (62), false, 1 },
    };
    for (const auto& c : cases)
    {
        const auto block = withWord (P::voiceColor, c.word);
        EXPECT_EQ (block.isCanonical(), c.canonical) << c.name;
        // The studio words are still the defaults here, so validity depends on the color word
        // alone and must match the canonical answer.
        EXPECT_EQ (block.isValid(), c.canonical) << c.name;
        EXPECT_EQ (block.voiceFxVersion(), c.version) << c.name;
    }
}

TEST (VoiceFxParameters, expanderWordIsCanonicalOnlyAsItsEncoderWritesIt)
{
    const auto encoded = encodeVoiceNoiseWord ({ 2, 60, 100, 12 });
    struct Case
    {
        const char* name;
        std::uint64_t word;
        bool canonical;
    };
    // The switch by itself is refused because the fields under it would be zero, and an attack
    // field of 0 is out of range. Bit 62, which marks the extended groups as present, is refused
    // in this word.
    const Case cases[] = {
        { "encoded", encoded, true },
        { "encoded with the switch", encoded | bit (63), true },
        { "switch only", bit (63), false },
        { "present bit set", encoded | bit (62), false },
        { "reserved bit 40", encoded | bit (40), false },
        { "attack field 0", encoded & ~0x7full, false },
        { "range field 61", (encoded & ~(0x3full << 26)) | (61ull << 26), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (withWord (P::voiceNoise, c.word).isCanonical(), c.canonical) << c.name;

    // The expander counts as a custom effect but does not raise the version, so the two answers
    // must not be derived from each other.
    const auto onlyNoise = withWord (P::voiceNoise, encoded | bit (63));
    EXPECT_TRUE (onlyNoise.usesCustomFx());
    EXPECT_EQ (onlyNoise.voiceFxVersion(), 1);
}

// Writes consecutive words starting at first. There is no bounds check, so the list must fit
// between first and the end of the block.
P withGroup (std::size_t first, std::initializer_list<std::uint64_t> words)
{
    auto block = makeDefaultVoiceFx();
    std::size_t i = first;
    for (const auto w : words)
        block.words[i++] = w;
    return block;
}

// An extended group spans one or more words, led by a word that carries the present bit 62. The
// encoded form must be accepted, and changes that encoding would not reproduce must be refused.
TEST (VoiceFxParameters, extendedGroupsMustBePresentAndSurviveReencoding)
{
    fx2::EqState eq;
    eq.bands = fx2::makeDefaultEqBands();
    eq.enabled = true;
    const auto eqWords = encodeEqWords (eq);
    const auto comp = encodeCompWords (fx2::CompState {});
    const auto deEss = encodeDeEssWord (fx2::DeEssState {});
    // The profile fills the three words after the denoise header and is accepted only when the
    // header says a profile was learned, so both kinds of header are needed for the cases below.
    fx2::DenoiseState learned;
    learned.learnedProfile = true;
    learned.profileDb.fill (-60.0f);
    const auto denoise = encodeDenoiseWords (learned);
    const auto unlearned = encodeDenoiseWords (fx2::DenoiseState {});
    const auto warmth = encodeWarmthWord (fx2::WarmthState {});
    const auto air = encodeAirWord (fx2::AirState {});
    const auto reverb = encodeReverbWords (fx2::ReverbState {});
    const auto delay = encodeDelayWords (fx2::DelayState {});

    // Starts from a complete, good EQ group and then replaces one word, so a refusal is due to
    // that word. Offset 0 is the header and band n sits at offset n + 1.
    auto eqWith = [&] (std::size_t i, std::uint64_t w)
    {
        auto b = makeDefaultVoiceFx();
        b.setGroup (P::voiceEq, eqWords);
        b.words[P::voiceEq + i] = w;
        return b;
    };

    struct Case
    {
        const char* name;
        P block;
        bool canonical;
        int version;
    };
    // The version depends on the group's first word being non-zero, not on the group being well
    // formed. A de-esser word without its present bit still gives 8, while a compressor or reverb
    // whose first word is zero leaves the version at 1, although the leftover second word makes
    // the block non-canonical.
    const Case cases[] = {
        { "encoded EQ", eqWith (0, eqWords[0]), true, 6 },
        { "EQ header zero, band 2 set", withGroup (P::voiceEq + 3, { eqWords[3] }), false, 1 },
        { "EQ band with reserved bit 39", eqWith (2, eqWords[2] | bit (39)), false, 6 },
        { "EQ band 0 not at Q 0.71", eqWith (1, eqWords[1] + (1ull << 16)), false, 6 },
        { "EQ band 1 of type 7", eqWith (2, eqWords[2] | (7ull << 35)), false, 6 },
        { "EQ band Q field 1001", eqWith (2, (eqWords[2] & ~(0x3ffull << 16)) | (1001ull << 16)), false, 6 },
        { "encoded compressor", withGroup (P::voiceComp, { comp[0], comp[1] }), true, 7 },
        { "compressor second word with bit 62", withGroup (P::voiceComp, { comp[0], comp[1] | bit (62) }), false, 7 },
        { "compressor first word zero", withGroup (P::voiceComp, { 0, comp[1] }), false, 1 },
        { "compressor reserved bit 50", withGroup (P::voiceComp, { comp[0] | bit (50), comp[1] }), false, 7 },
        { "compressor ratio field 200", withGroup (P::voiceComp, { comp[0] | (0xffull << 10), comp[1] }), false, 7 },
        { "encoded de-esser", withGroup (P::voiceDeEss, { deEss }), true, 8 },
        { "de-esser amount field 40", withGroup (P::voiceDeEss, { (deEss & ~(0x3full << 10)) | (40ull << 10) }), false, 8 },
        { "de-esser without present bit", withGroup (P::voiceDeEss, { deEss & ~bit (62) }), false, 8 },
        { "encoded learned noise profile", withGroup (P::voiceDenoise, { denoise[0], denoise[1], denoise[2], denoise[3] }), true, 9 },
        { "profile words without a learned profile", withGroup (P::voiceDenoise, { unlearned[0], denoise[1], 0, 0 }), false, 9 },
        { "profile byte 201", withGroup (P::voiceDenoise, { denoise[0], denoise[1], (denoise[2] & ~0xffull) | 201, denoise[3] }), false, 9 },
        { "encoded warmth", withGroup (P::voiceWarmth, { warmth }), true, 10 },
        { "warmth reserved bit 40", withGroup (P::voiceWarmth, { warmth | bit (40) }), false, 10 },
        { "encoded air", withGroup (P::voiceAir, { air }), true, 10 },
        { "air output field 241", withGroup (P::voiceAir, { (air & ~(0xffull << 48)) | (241ull << 48) }), false, 10 },
        { "encoded reverb", withGroup (P::voiceReverb, { reverb[0], reverb[1] }), true, 11 },
        { "reverb decay field 981", withGroup (P::voiceReverb, { (reverb[0] & ~0x3ffull) | 981, reverb[1] }), false, 11 },
        { "reverb second word only", withGroup (P::voiceReverb, { 0, reverb[1] }), false, 1 },
        { "encoded delay", withGroup (P::voiceDelay, { delay[0], delay[1] }), true, 12 },
        { "delay type 3", withGroup (P::voiceDelay, { delay[0] | (3ull << 55), delay[1] }), false, 12 },
        { "delay note 7", withGroup (P::voiceDelay, { delay[0], delay[1] | (7ull << 25) }), false, 12 },
        { "delay second word reserved bit 40", withGroup (P::voiceDelay, { delay[0], delay[1] | bit (40) }), false, 12 },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (c.block.isCanonical(), c.canonical) << c.name;
        EXPECT_EQ (c.block.isValid(), c.canonical) << c.name;
        EXPECT_EQ (c.block.voiceFxVersion(), c.version) << c.name;
    }
}

// Peels features off from the newest down. The lone present bits are not well-formed groups, which
// is fine because the version does not depend on canonical form.
TEST (VoiceFxParameters, versionTakesTheNewestFeatureFirst)
{
    auto block = makeDefaultVoiceFx();
    block.words[P::voiceColor] = bit (52);
    block.words[P::voiceEq] = bit (62);
    block.words[P::voiceDelay] = bit (62);
    block.words[P::voiceReverb] = bit (62);
    EXPECT_EQ (block.voiceFxVersion(), 12);
    block.words[P::voiceDelay] = 0;
    EXPECT_EQ (block.voiceFxVersion(), 11);
    block.words[P::voiceReverb] = 0;
    block.words[P::voiceAir] = bit (62);
    EXPECT_EQ (block.voiceFxVersion(), 10);
    block.words[P::voiceAir] = 0;
    // Had this word counted, the answer would be 9 for denoise; instead it falls through to the
    // EQ's 6, and to set D's 5 once the EQ is cleared.
    block.words[P::voiceDenoise + 1] = 1; // only a group's first word counts
    EXPECT_EQ (block.voiceFxVersion(), 6);
    block.words[P::voiceEq] = 0;
    EXPECT_EQ (block.voiceFxVersion(), 5);
}

TEST (VoiceFxParameters, customFxLooksOnlyAtFirstWordsOfGroups)
{
    // The planted value is 1, with neither the switch nor the present bit, so a non-zero first
    // word is enough and the effect need not be enabled.
    for (const auto first : { P::voiceColor, P::voiceNoise, P::voiceEq, P::voiceComp, P::voiceDeEss,
                              P::voiceDenoise, P::voiceWarmth, P::voiceAir, P::voiceReverb, P::voiceDelay })
        EXPECT_TRUE (withWord (first, 1).usesCustomFx()) << first;
    // These positions lie inside groups, after their first words, so data there must not count as
    // a custom effect.
    for (const std::size_t other : { 8, 13, 15, 18, 20, 24, 26 })
        EXPECT_FALSE (withWord (other, 1).usesCustomFx()) << other;
    // The studio tone switch belongs to the built-in chain and must not count either.
    EXPECT_FALSE (withWord (0, makeDefaultVoiceFx().words[0] | bit (63)).usesCustomFx());
}

TEST (VoiceFxParameters, equalityComparesEveryBit)
{
    const auto a = makeDefaultVoiceFx();
    const auto b = withWord (0, a.words[0] | bit (63));
    EXPECT_TRUE (a != b);
    EXPECT_FALSE (a == b);
    EXPECT_TRUE (a == makeDefaultVoiceFx());
    // Flipping the lowest bit of one word at a time shows that no word is left out of the
    // comparison.
    for (std::size_t i = 0; i < P::numWords; ++i)
        EXPECT_NE (a, withWord (i, a.words[i] ^ 1)) << i;
}

TEST (VoiceFxParameters, engineOrderIsThePermutationOfTheLayout)
{
    // As many distinct values as there are words, with the largest being the last index, leaves no
    // gap: each document position appears in the table.
    std::set<std::size_t> seen (engineToDocument.begin(), engineToDocument.end());
    EXPECT_EQ (seen.size(), P::numWords);
    EXPECT_EQ (*seen.rbegin(), P::numWords - 1);
    // These pins fix where groups land in engine order. Multi-word groups stay contiguous, so
    // reverb takes 16 and 17 before delay starts at 18, and denoise runs from 23 to 26.
    EXPECT_EQ (engineToDocument[16], P::voiceReverb);
    EXPECT_EQ (engineToDocument[18], P::voiceDelay);
    EXPECT_EQ (engineToDocument[20], P::voiceDeEss);
    EXPECT_EQ (engineToDocument[21], P::voiceWarmth);
    EXPECT_EQ (engineToDocument[22], P::voiceAir);
    EXPECT_EQ (engineToDocument[23], P::voiceDenoise);
    EXPECT_EQ (engineToDocument[26], P::voiceDenoise + 3);
}
} // namespace
