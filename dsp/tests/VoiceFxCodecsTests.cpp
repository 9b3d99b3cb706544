/*
 * Tests the functions that pack effect records into 64-bit words and unpack them again. A table
 * per effect names its real-valued fields with their ranges, and two generic checks run over those
 * tables: one for clamping, rounding and non-finite input, one for random records whose words must
 * survive a decode and encode unchanged and be valid in a parameter block. The remaining tests
 * cover what a table can't express, such as flags, type codes, EQ band rules, exact bit positions
 * and filter curves. Rounding is tested with values half-way between two stored steps.
 */
#include "dsp/VoiceFxCodecs.h"
#include "dsp/VoiceFxParameters.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <vector>

namespace
{
using namespace rvl;
using P = VoiceFxParameters;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

constexpr std::uint64_t bit (int i) { return std::uint64_t { 1 } << i; }
// Extracts width bits starting at shift; a width of 10 gives the mask 1023. The width must stay
// below 64, as the shift that builds the mask would otherwise be undefined.
constexpr std::uint64_t fieldOf (std::uint64_t w, int shift, int width) { return (w >> shift) & ((std::uint64_t { 1 } << width) - 1); }

/** One real-valued field of a record with its range from the word layout, and a value
    half-way between two grid points with the grid point it must round to (upwards, as
    every stored integer is >= 0 and rounding is away from zero). */
template <typename Record>
struct Field
{
    const char* name;
    // A pointer to member lets one loop read and write any field of any record type through
    // r.*(f.member).
    double Record::*member;
    double lo, hi, half, halfDecoded;
};

// Bundles an encoder, its decoder and the field table, so that the generic checks can deduce every
// type from one argument.
template <typename Record, std::size_t n, typename Encode, typename Decode>
struct Codec
{
    const char* name;
    Encode encode;
    Decode decode;
    // Position at which the group's words are put into a parameter block for the validity check.
    std::size_t firstWord;
    std::vector<Field<Record>> fields;
};

// Record and n have to be given explicitly, because a braced field list and a word count found in
// no argument can't be deduced. Encode and Decode are deduced, which is what allows the lambdas
// below as well as plain functions.
template <typename Record, std::size_t n, typename Encode, typename Decode>
auto makeCodec (const char* name, Encode e, Decode d, std::size_t first, std::vector<Field<Record>> fields)
{
    return Codec<Record, n, Encode, Decode> { name, e, d, first, std::move (fields) };
}

// Single-word codecs are wrapped to look like one-word groups.
const auto deEssEncode = [] (const fx2::DeEssState& s)
{
    return std::array<std::uint64_t, 1> { encodeDeEssWord (s) };
};
const auto deEssDecode = [] (const std::array<std::uint64_t, 1>& w)
{
    return decodeDeEssWord (w[0]);
};
const auto warmthEncode = [] (const fx2::WarmthState& s)
{
    return std::array<std::uint64_t, 1> { encodeWarmthWord (s) };
};
const auto warmthDecode = [] (const std::array<std::uint64_t, 1>& w)
{
    return decodeWarmthWord (w[0]);
};
const auto airEncode = [] (const fx2::AirState& s)
{
    return std::array<std::uint64_t, 1> { encodeAirWord (s) };
};
const auto airDecode = [] (const std::array<std::uint64_t, 1>& w)
{
    return decodeAirWord (w[0]);
};

using C = fx2::CompState;
using D = fx2::DeEssState;
using N = fx2::DenoiseState;
using W = fx2::WarmthState;
using A = fx2::AirState;
using R = fx2::ReverbState;
using L = fx2::DelayState;

const auto compCodec = makeCodec<C, 2> ("compressor", encodeCompWords, decodeCompWords, P::voiceComp, {
                                                                                                          { "threshold", &C::thresholdDb, -60.0, 0.0, -59.75, -59.7 },
                                                                                                          { "ratio", &C::ratio, 1.0, 20.0, 1.25, 1.3 },
                                                                                                          { "knee", &C::kneeDb, 0.0, 24.0, 1.25, 1.5 },
                                                                                                          { "attack", &C::attackMs, 0.1, 100.0, 0.45, 0.5 },
                                                                                                          { "release", &C::releaseMs, 5.0, 1000.0, 7.5, 8.0 },
                                                                                                          { "leveler", &C::levelerPercent, 0.0, 100.0, 2.5, 3.0 },
                                                                                                          { "detector low cut", &C::detectorLowCutHz, 20.0, 400.0, 22.5, 23.0 },
                                                                                                          { "blend", &C::blendPercent, 0.0, 100.0, 2.5, 3.0 },
                                                                                                          { "makeup", &C::makeupDb, -12.0, 18.0, -11.75, -11.7 },
                                                                                                          { "range", &C::rangeDb, 1.0, 40.0, 3.5, 4.0 },
                                                                                                      });

// Frequency is stored in 10 Hz steps from 2500: 2525 is 2.5 steps and goes up to 2530. The amount
// has half-dB steps, so 1.25 becomes 1.5.
const auto deEssCodec = makeCodec<D, 1> ("de-esser", deEssEncode, deEssDecode, P::voiceDeEss, {
                                                                                                  { "frequency", &D::frequencyHz, 2500.0, 12000.0, 2525.0, 2530.0 },
                                                                                                  { "amount", &D::amountDb, 0.0, 18.0, 1.25, 1.5 },
                                                                                                  { "sensitivity", &D::sensitivityPercent, 0.0, 100.0, 2.5, 3.0 },
                                                                                                  { "release", &D::releaseMs, 10.0, 300.0, 12.5, 13.0 },
                                                                                              });

// The noise profile is left out because it is an array of floats with its own rules, tested in
// noiseProfileBytes.
const auto denoiseCodec = makeCodec<N, 4> ("noise reducer", encodeDenoiseWords, decodeDenoiseWords, P::voiceDenoise, {
                                                                                                                         { "amount", &N::amountDb, 0.0, 40.0, 1.25, 1.5 },
                                                                                                                         { "sensitivity", &N::sensitivityPercent, 0.0, 100.0, 2.5, 3.0 },
                                                                                                                         { "protect", &N::protectPercent, 0.0, 100.0, 2.5, 3.0 },
                                                                                                                         { "under voice", &N::underVoicePercent, 0.0, 100.0, 2.5, 3.0 },
                                                                                                                         { "hold", &N::holdMs, 20.0, 600.0, 22.5, 23.0 },
                                                                                                                         { "release", &N::releaseMs, 20.0, 1000.0, 22.5, 23.0 },
                                                                                                                     });

// The focus has 10 Hz steps and the output 0.1 dB steps, both counted from the lower bound.
const auto warmthCodec = makeCodec<W, 1> ("warmth", warmthEncode, warmthDecode, P::voiceWarmth, {
                                                                                                    { "warmth", &W::warmthPercent, 0.0, 100.0, 2.5, 3.0 },
                                                                                                    { "character", &W::characterPercent, 0.0, 100.0, 2.5, 3.0 },
                                                                                                    { "body", &W::bodyPercent, 0.0, 100.0, 2.5, 3.0 },
                                                                                                    { "focus", &W::focusHz, 1000.0, 6000.0, 1025.0, 1030.0 },
                                                                                                    { "output", &W::outputDb, -12.0, 12.0, -11.75, -11.7 },
                                                                                                });

// The two frequency ranges overlap between 7000 and 8000 Hz but have different lower bounds, so
// the same stored step means a different frequency in each.
const auto airCodec = makeCodec<A, 1> ("air", airEncode, airDecode, P::voiceAir, {
                                                                                     { "mid air", &A::midAirPercent, 0.0, 100.0, 2.5, 3.0 },
                                                                                     { "high air", &A::highAirPercent, 0.0, 100.0, 2.5, 3.0 },
                                                                                     { "sparkle", &A::sparklePercent, 0.0, 100.0, 2.5, 3.0 },
                                                                                     { "s guard", &A::sGuardPercent, 0.0, 100.0, 2.5, 3.0 },
                                                                                     { "mid frequency", &A::midFrequencyHz, 2500.0, 8000.0, 2525.0, 2530.0 },
                                                                                     { "high frequency", &A::highFrequencyHz, 7000.0, 16000.0, 7025.0, 7030.0 },
                                                                                     { "output", &A::outputDb, -12.0, 12.0, -11.75, -11.7 },
                                                                                 });

// Step sizes differ widely here: 0.01 s for the decay, 50 Hz for damping, 5 Hz for the low cut and
// 100 Hz for the high cut. Damping at 1125 is (1125 - 1000) / 50 = 2.5 steps and decodes to 1150.
const auto reverbCodec = makeCodec<R, 2> ("reverb", encodeReverbWords, decodeReverbWords, P::voiceReverb, {
                                                                                                              { "decay", &R::decaySeconds, 0.2, 10.0, 2.345, 2.35 },
                                                                                                              { "size", &R::sizePercent, 50.0, 150.0, 52.5, 53.0 },
                                                                                                              { "pre-delay", &R::preDelayMs, 0.0, 200.0, 2.5, 3.0 },
                                                                                                              { "damping", &R::dampingHz, 1000.0, 16000.0, 1125.0, 1150.0 },
                                                                                                              { "bass", &R::bassPercent, 40.0, 140.0, 42.5, 43.0 },
                                                                                                              { "low cut", &R::lowCutHz, 20.0, 600.0, 32.5, 35.0 },
                                                                                                              { "high cut", &R::highCutHz, 2000.0, 18000.0, 2250.0, 2300.0 },
                                                                                                              { "motion", &R::motionPercent, 0.0, 100.0, 2.5, 3.0 },
                                                                                                              { "width", &R::widthPercent, 0.0, 150.0, 2.5, 3.0 },
                                                                                                              { "clear words", &R::clearWordsPercent, 0.0, 100.0, 2.5, 3.0 },
                                                                                                          });

// Repeats stop at 95 percent, unlike the other percentages in this table. The tempo has 0.1 BPM
// steps from 40, so 40.25 rounds up to 40.3.
const auto delayCodec = makeCodec<L, 2> ("delay", encodeDelayWords, decodeDelayWords, P::voiceDelay, {
                                                                                                         { "time", &L::timeMs, 5.0, 2000.0, 7.5, 8.0 },
                                                                                                         { "repeats", &L::repeatsPercent, 0.0, 95.0, 2.5, 3.0 },
                                                                                                         { "character", &L::characterPercent, 0.0, 100.0, 2.5, 3.0 },
                                                                                                         { "low cut", &L::lowCutHz, 20.0, 1000.0, 32.5, 35.0 },
                                                                                                         { "high cut", &L::highCutHz, 1500.0, 20000.0, 1750.0, 1800.0 },
                                                                                                         { "wobble", &L::wobblePercent, 0.0, 100.0, 2.5, 3.0 },
                                                                                                         { "width", &L::widthPercent, 0.0, 100.0, 2.5, 3.0 },
                                                                                                         { "clear words", &L::clearWordsPercent, 0.0, 100.0, 2.5, 3.0 },
                                                                                                         { "into reverb", &L::intoReverbPercent, 0.0, 100.0, 2.5, 3.0 },
                                                                                                         { "tempo", &L::tempoBpm, 40.0, 240.0, 40.25, 40.3 },
                                                                                                         { "headphones", &L::headphonesPercent, 0.0, 100.0, 2.5, 3.0 },
                                                                                                     });

// Varies one field at a time on an otherwise default, enabled record and compares whole encodings,
// so a side effect elsewhere in the group is noticed too.
template <typename Record, std::size_t n, typename Encode, typename Decode>
void checkFieldRules (const Codec<Record, n, Encode, Decode>& codec)
{
    Record base;
    base.enabled = true;
    const auto withField = [&] (const Field<Record>& f, double v)
    {
        auto r = base;
        r.*(f.member) = v;
        return r;
    };
    const auto roundTrip = [&] (const Record& r)
    {
        return codec.decode (codec.encode (r));
    };

    for (const auto& f : codec.fields)
    {
        const auto where = std::string (codec.name) + " " + f.name;
        const auto atLo = codec.encode (withField (f, f.lo));
        const auto atHi = codec.encode (withField (f, f.hi));
        // Guards the checks below: if the encoder ignored the field, all its encodings would be
        // equal and the clamping comparisons would pass without testing anything.
        EXPECT_NE (atLo, atHi) << where;

        // Bounds are compared exactly, which requires both ends of the range to lie on the stored
        // grid.
        EXPECT_EQ (roundTrip (withField (f, f.lo)).*(f.member), f.lo) << where << " lower bound";
        EXPECT_EQ (roundTrip (withField (f, f.hi)).*(f.member), f.hi) << where << " upper bound";
        EXPECT_EQ (codec.encode (withField (f, f.lo - 1000.0)), atLo) << where << " below range";
        EXPECT_EQ (codec.encode (withField (f, f.hi + 1000.0)), atHi) << where << " above range";
        EXPECT_EQ (codec.encode (withField (f, nan)), atLo) << where << " NaN";
        // Positive infinity must give the lower bound and not the upper one, so non-finite input
        // has to be caught before the ordinary clamp.
        EXPECT_EQ (codec.encode (withField (f, inf)), atLo) << where << " +infinity";
        EXPECT_EQ (codec.encode (withField (f, -inf)), atLo) << where << " -infinity";
        // A small tolerance is used here, since a decoded step such as -60 + 3 x 0.1 need not
        // equal the written decimal bit for bit.
        EXPECT_NEAR (roundTrip (withField (f, f.half)).*(f.member), f.halfDecoded, 1e-9) << where << " half step";

        // Other fields keep their values: no field spills into a neighbour.
        auto others = roundTrip (withField (f, f.hi));
        // Resetting the tested field leaves a record that must equal the base. The upper bound is
        // the largest stored integer, so a field too narrow for it would disturb its neighbour
        // here. The defaults themselves have to lie on the grid for this to hold.
        others.*(f.member) = base.*(f.member);
        EXPECT_EQ (others, base) << where;
    }
}

TEST (VoiceFxCodecs, everyFieldClampsRoundsAndMapsNonFiniteToItsLowerBound)
{
    checkFieldRules (compCodec);
    checkFieldRules (deEssCodec);
    checkFieldRules (denoiseCodec);
    checkFieldRules (warmthCodec);
    checkFieldRules (airCodec);
    checkFieldRules (reverbCodec);
    checkFieldRules (delayCodec);
}

// Feeds random records, many of them out of range, through a codec. The caller's mutate fills in
// the flags, types and arrays that the field table does not cover.
template <typename Record, std::size_t n, typename Encode, typename Decode, typename Mutate>
void checkEncoderOutputIsCanonical (const Codec<Record, n, Encode, Decode>& codec, Mutate mutate)
{
    // A fixed seed makes a failing record index repeatable from run to run.
    std::mt19937 rng (1234);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    const double specials[] = { nan, inf, -inf, -1.0e12, 1.0e12 };

    for (int i = 0; i < 500; ++i)
    {
        Record r;
        for (const auto& f : codec.fields)
        {
            const auto u = unit (rng);
            // About one field in twenty gets a special value: u = 0.034 gives index 3, which is
            // -1.0e12. The rest spread evenly from 10 below the range to 10 above it, so both
            // clamped and ordinary values occur.
            r.*(f.member) = u < 0.05 ? specials[(size_t)(u * 100.0) % 5] : f.lo - 10.0 + (f.hi - f.lo + 20.0) * unit (rng);
        }
        r.enabled = unit (rng) < 0.5;
        mutate (r, rng);

        const auto words = codec.encode (r);
        // The input may be off the grid, so the record itself can't be compared. What must hold is
        // that one encoding settles it: decoding and encoding again reproduces the same words.
        ASSERT_EQ (codec.encode (codec.decode (words)), words) << codec.name << " record " << i;
        // Starting from a valid default block and replacing one group means that a failure of
        // isValid points to this codec's words.
        auto block = makeDefaultVoiceFx();
        block.setGroup (codec.firstWord, words);
        ASSERT_TRUE (block.isValid()) << codec.name << " record " << i;
    }
}

TEST (VoiceFxCodecs, encoderOutputOfAnyRecordIsCanonicalAndStable)
{
    // Generic parameters let the same empty lambda serve both warmth and air, which have no fields
    // beyond the table and the enable flag.
    const auto none = [] (auto&, auto&) {};
    checkEncoderOutputIsCanonical (compCodec, [] (C& r, std::mt19937& g)
                                   {
                                       r.detectorRms = g() & 1;
                                       r.autoRelease = g() & 1;
                                       r.autoLoudness = g() & 1;
                                   });
    checkEncoderOutputIsCanonical (deEssCodec, [] (D& r, std::mt19937& g)
                                   {
                                       r.focused = g() & 1;
                                   });
    checkEncoderOutputIsCanonical (denoiseCodec, [] (N& r, std::mt19937& g)
                                   {
                                       r.learnedProfile = g() & 1;
                                       // Levels run from 0 down to -199, past both ends of the
                                       // stored range of -20 to -120 dB.
                                       for (auto& v : r.profileDb)
                                           v = -(float)(g() % 200);
                                   });
    checkEncoderOutputIsCanonical (warmthCodec, none);
    checkEncoderOutputIsCanonical (airCodec, none);
    checkEncoderOutputIsCanonical (reverbCodec, [] (R& r, std::mt19937& g)
                                   {
                                       r.type = (fx2::ReverbType) (g() % 4);
                                   });
    checkEncoderOutputIsCanonical (delayCodec, [] (L& r, std::mt19937& g)
                                   {
                                       // Gives -2 to 4 around the valid 0 to 2. The cast to int
                                       // comes before the subtraction because the generator's
                                       // result is unsigned and would wrap to a huge number
                                       // instead of going negative.
                                       r.type = (fx2::DelayType) ((int)(g() % 7) - 2);
                                       r.stereo = (int)(g() % 7) - 2;
                                       // Gives -3 to 8, around the valid 0 to 6.
                                       r.note = (int)(g() % 12) - 3;
                                       r.followTempo = g() & 1;
                                       r.levelsLinked = g() & 1;
                                   });

    // The EQ has its own loop because its values sit in nested bands, which a pointer to a member
    // of the record can't reach.
    std::mt19937 rng (99);
    for (int i = 0; i < 500; ++i)
    {
        fx2::EqState eq;
        for (auto& b : eq.bands)
            b = { (fx2::EqBandType) ((int)(rng() % 10) - 1), (double)(rng() % 30000), (double)(rng() % 1200) / 100.0, (double)(rng() % 500) / 10.0 - 25.0, (rng() & 1) != 0 };
        eq.outputDb = (double)(rng() % 400) / 10.0 - 20.0;
        eq.enabled = rng() & 1;
        eq.autoGain = rng() & 1;
        const auto words = encodeEqWords (eq);
        ASSERT_EQ (encodeEqWords (decodeEqWords (words)), words) << i;
        auto block = makeDefaultVoiceFx();
        block.setGroup (P::voiceEq, words);
        ASSERT_TRUE (block.isValid()) << i;
    }
}

// Values that lie on the stored grid must come back equal, without tolerance. Many are one step
// inside a limit, where an error of one step or a missing top bit would show.
TEST (VoiceFxCodecs, recordsOnTheGridRoundTripExactly)
{
    C comp { -33.3, 7.7, 12.5, 45.6, 777.0, 64.0, 321.0, 55.0, 17.9, 39.0, true, false, true, true };
    EXPECT_EQ (decodeCompWords (encodeCompWords (comp)), comp);
    // A default record is disabled, so this also covers a group that is stored while switched off.
    EXPECT_EQ (decodeCompWords (encodeCompWords (C {})), C {});

    D deEss { 11990.0, 17.5, 99.0, 299.0, true, true };
    EXPECT_EQ (decodeDeEssWord (encodeDeEssWord (deEss)), deEss);

    N denoise { 39.5, 1.0, 2.0, 3.0, 599.0, 999.0, true, true, {} };
    for (std::size_t i = 0; i < 24; ++i)
        denoise.profileDb[i] = -20.0f - 4.0f * (float)i;
    EXPECT_EQ (decodeDenoiseWords (encodeDenoiseWords (denoise)), denoise);

    W warmth { 1.0, 99.0, 50.0, 5990.0, -11.9, true };
    EXPECT_EQ (decodeWarmthWord (encodeWarmthWord (warmth)), warmth);

    A air { 1.0, 2.0, 3.0, 4.0, 7990.0, 15990.0, 11.9, true };
    EXPECT_EQ (decodeAirWord (encodeAirWord (air)), air);

    for (int type = 0; type < 4; ++type)
    {
        R reverb { (fx2::ReverbType)type, 9.99, 149.0, 199.0, 15950.0, 139.0, 595.0, 17900.0, 1.0, 149.0, 99.0, true };
        EXPECT_EQ (decodeReverbWords (encodeReverbWords (reverb)), reverb) << type;
    }

    for (int type = 0; type < 3; ++type)
        for (int note = 0; note < 7; ++note)
        {
            // Stereo counts down while the type counts up, giving 2, 1, 0 against 0, 1, 2. Mixing
            // up the two fields would fail for types 0 and 2.
            L delay { (fx2::DelayType)type, 2 - type, 1999.0, 94.0, 99.0, 995.0, 19900.0, 1.0, 2.0, 3.0, 4.0, 239.9, note, true, false, 99.0, true };
            EXPECT_EQ (decodeDelayWords (encodeDelayWords (delay)), delay) << type << " " << note;
        }

    fx2::EqState eq;
    // Band 0 has to be an enabled low cut with Q 0.71 and 0 dB, as the encoder forces those values
    // and anything else would not come back equal. Its 400 Hz is the upper limit of that band,
    // while the other bands reach 20000.
    eq.bands = { { { fx2::EqBandType::lowCut24, 400.0, 0.71, 0.0, true }, { fx2::EqBandType::lowShelf, 20.0, 0.1, -18.0, false }, { fx2::EqBandType::bell, 20000.0, 10.0, 18.0, true }, { fx2::EqBandType::notch, 1234.0, 3.33, -4.4, true }, { fx2::EqBandType::highCut, 777.0, 0.5, 0.1, false }, { fx2::EqBandType::highShelf, 15000.0, 1.0, 5.5, true } } };
    eq.outputDb = -17.9;
    eq.enabled = true;
    eq.autoGain = true;
    EXPECT_EQ (decodeEqWords (encodeEqWords (eq)), eq);

    // The first two records hold the lower and the upper limit of all four settings, so clamping
    // must leave them untouched.
    for (const VoiceNoiseSettings s : { VoiceNoiseSettings { 1, 0, 10, 1 }, VoiceNoiseSettings { 100, 500, 1000, 60 }, VoiceNoiseSettings { 2, 60, 100, 12 } })
        EXPECT_EQ (decodeVoiceNoiseWord (encodeVoiceNoiseWord (s)), s);
}

TEST (VoiceFxCodecs, absentGroupsDecodeToDefaultsWhateverTheOtherBits)
{
    // Every bit is set except 62, which marks a group as present. Bit 63 is on, yet the decoded
    // records are the disabled defaults, so presence has to be tested before the enable flag or
    // any field is read.
    const auto noPresent = ~bit (62);
    EXPECT_EQ (decodeAirWord (noPresent), A {});
    EXPECT_EQ (decodeWarmthWord (noPresent), W {});
    EXPECT_EQ (decodeDeEssWord (noPresent), D {});
    EXPECT_EQ (decodeCompWords ({ noPresent, ~0ull }), C {});
    EXPECT_EQ (decodeDenoiseWords ({ noPresent, ~0ull, ~0ull, ~0ull }), N {});
    EXPECT_EQ (decodeReverbWords ({ noPresent, ~0ull }), R {});
    EXPECT_EQ (decodeDelayWords ({ noPresent, ~0ull }), L {});

    fx2::EqState expected;
    // An absent EQ decodes to the default band layout, which is not what a plain EqState holds:
    // its bands are all bells at 1000 Hz, as checked below.
    expected.bands = fx2::makeDefaultEqBands();
    EXPECT_EQ (decodeEqWords ({ noPresent, ~0ull, ~0ull, ~0ull, ~0ull, ~0ull, ~0ull }), expected);

    const fx2::EqState constructed;
    for (const auto& b : constructed.bands)
        EXPECT_EQ (b, (fx2::EqBand { fx2::EqBandType::bell, 1000.0, 0.71, 0.0, true }));
    EXPECT_FALSE (constructed.enabled);
}

TEST (VoiceFxCodecs, airAndWarmthWordsHoldTheDocumentedFields)
{
    A air;
    air.enabled = true;
    const auto w = encodeAirWord (air);
    // The top two bits are the enable flag (63) and the presence flag (62), both set here.
    EXPECT_EQ (w >> 62, 3u);
    EXPECT_EQ (fieldOf (w, 28, 10), 250u);
    EXPECT_EQ (fieldOf (w, 38, 10), 300u);
    // The output is stored in 0.1 dB steps from -12, so 120 stands for 0 dB.
    EXPECT_EQ (fieldOf (w, 48, 8), 120u);
    // Bits 56 to 61 lie between the last field and the flags and have to stay zero.
    EXPECT_EQ (fieldOf (w, 56, 6), 0u);

    W warmth;
    warmth.focusHz = nan;
    // The focus takes ten bits from bit 21. Field 0 decodes to its lower bound of 1000 Hz.
    EXPECT_EQ (fieldOf (encodeWarmthWord (warmth), 21, 10), 0u);
    warmth.focusHz = inf;
    EXPECT_EQ (fieldOf (encodeWarmthWord (warmth), 21, 10), 0u) << "lower bound, not upper";
    // The record was not enabled, so bit 63 stays clear whatever the focus holds.
    EXPECT_EQ (encodeWarmthWord (warmth) >> 63, 0u);
}

TEST (VoiceFxCodecs, compressorEdgeCases)
{
    C c;
    c.ratio = 25.0;
    c.attackMs = 0.05;
    const auto w = encodeCompWords (c);
    // A ratio of 25 is clamped to 20, which is (20 - 1) / 0.1 = 190 steps.
    EXPECT_EQ (fieldOf (w[0], 10, 8), 190u);
    EXPECT_EQ (fieldOf (w[0], 24, 10), 0u);
    EXPECT_EQ (decodeCompWords (w).ratio, 20.0);
    EXPECT_EQ (decodeCompWords (w).attackMs, 0.1);
    // The second word's fields end below bit 38, and the bits above them must be zero.
    EXPECT_EQ (w[1] >> 38, 0u);
}

// Band 0 follows different rules from the rest: it is kept as an enabled low cut, while a type
// that another band can't use turns into a bell.
TEST (VoiceFxCodecs, eqBandsFollowTheirTypeAndLowCutRules)
{
    struct Case
    {
        const char* name;
        int index;
        fx2::EqBand in;
        fx2::EqBand expected;
    };
    const Case cases[] = {
        { "band 0 is forced to an enabled low cut", 0, { fx2::EqBandType::highShelf, 1000.0, 2.0, 6.0, false }, { fx2::EqBandType::lowCut12, 400.0, 0.71, 0.0, true } },
        { "band 0 keeps a 24 dB slope", 0, { fx2::EqBandType::lowCut24, 60.0, 5.0, -3.0, true }, { fx2::EqBandType::lowCut24, 60.0, 0.71, 0.0, true } },
        { "band 0 +infinity stores 400 Hz", 0, { fx2::EqBandType::lowCut12, inf, 1.0, 0.0, true }, { fx2::EqBandType::lowCut12, 400.0, 0.71, 0.0, true } },
        { "band 0 NaN stores 20 Hz", 0, { fx2::EqBandType::lowCut12, nan, 1.0, 0.0, true }, { fx2::EqBandType::lowCut12, 20.0, 0.71, 0.0, true } },
        { "band 3 of type 7 becomes a bell", 3, { (fx2::EqBandType)7, 1000.0, 1.0, 0.0, true }, { fx2::EqBandType::bell, 1000.0, 1.0, 0.0, true } },
        { "band 3 of type 6 stays a high cut", 3, { fx2::EqBandType::highCut, 1000.0, 1.0, 0.0, true }, { fx2::EqBandType::highCut, 1000.0, 1.0, 0.0, true } },
        { "band 2 of type 1 becomes a bell", 2, { fx2::EqBandType::lowCut24, 1000.0, 1.0, 0.0, true }, { fx2::EqBandType::bell, 1000.0, 1.0, 0.0, true } },
        { "band 1 of type -1 becomes a bell", 1, { (fx2::EqBandType)-1, 1000.0, 1.0, 0.0, true }, { fx2::EqBandType::bell, 1000.0, 1.0, 0.0, true } },
        { "band 5 +infinity stores 20 Hz", 5, { fx2::EqBandType::highShelf, inf, 1.0, 0.0, true }, { fx2::EqBandType::highShelf, 20.0, 1.0, 0.0, true } },
        { "band 4 NaN Q and gain store their lower bounds", 4, { fx2::EqBandType::bell, 1000.0, nan, nan, true }, { fx2::EqBandType::bell, 1000.0, 0.1, -18.0, true } },
        { "band 4 infinite gain stores -18 dB", 4, { fx2::EqBandType::bell, 1000.0, 1.0, inf, true }, { fx2::EqBandType::bell, 1000.0, 1.0, -18.0, true } },
        { "band 4 beyond the ranges", 4, { fx2::EqBandType::bell, 30000.0, 20.0, 30.0, true }, { fx2::EqBandType::bell, 20000.0, 10.0, 18.0, true } },
        { "band 4 -0.05 dB stores 0 dB (179.5 rounds up)", 4, { fx2::EqBandType::bell, 1000.0, 1.0, -0.05, true }, { fx2::EqBandType::bell, 1000.0, 1.0, 0.0, true } },
        { "band 4 +0.05 dB stores 0.1 dB", 4, { fx2::EqBandType::bell, 1000.0, 1.0, 0.05, true }, { fx2::EqBandType::bell, 1000.0, 1.0, 0.1, true } },
    };
    for (const auto& c : cases)
    {
        // The remaining bands stay as constructed; just the band under test is compared.
        fx2::EqState s;
        s.enabled = true;
        s.bands[(size_t)c.index] = c.in;
        const auto decoded = decodeEqWords (encodeEqWords (s)).bands[(size_t)c.index];
        EXPECT_EQ (decoded.type, c.expected.type) << c.name;
        EXPECT_NEAR (decoded.frequencyHz, c.expected.frequencyHz, 1e-9) << c.name;
        EXPECT_NEAR (decoded.q, c.expected.q, 1e-9) << c.name;
        EXPECT_NEAR (decoded.gainDb, c.expected.gainDb, 1e-9) << c.name;
        EXPECT_EQ (decoded.enabled, c.expected.enabled) << c.name;
    }
}

// The output level clamps infinity by its sign, so +infinity gives the top step 360. The per-field
// rule that sends all non-finite input to the lower bound does not apply here, and NaN still ends
// at 0.
TEST (VoiceFxCodecs, eqOutputLevelHasNoNonFiniteRule)
{
    struct Case
    {
        double outputDb;
        std::uint64_t field;
    };
    // Steps of 0.1 dB from -18: 0.25 dB is 182.5 steps and stores 183, and -0.05 dB is 179.5 and
    // stores 180, the same as 0 dB.
    const Case cases[] = { { nan, 0 }, { inf, 360 }, { -inf, 0 }, { 0.0, 180 }, { 18.0, 360 }, { -0.05, 180 }, { 0.25, 183 } };
    for (const auto& c : cases)
    {
        fx2::EqState s;
        s.outputDb = c.outputDb;
        EXPECT_EQ (fieldOf (encodeEqWords (s)[0], 0, 9), c.field) << c.outputDb;
    }
}

TEST (VoiceFxCodecs, reverbAndDelayIntegerFields)
{
    R reverb;
    reverb.decaySeconds = 2.345;
    const auto rw = encodeReverbWords (reverb);
    // (2.345 - 0.2) / 0.01 is 214.5 steps, which rounds up to 215 and decodes to 2.35 s.
    EXPECT_EQ (fieldOf (rw[0], 0, 10), 215u);
    EXPECT_EQ (decodeReverbWords (rw).decaySeconds, 2.35);
    // 6 is 110 in binary, and its low two bits give 2. The reverb type is masked, unlike the delay
    // type below.
    reverb.type = (fx2::ReverbType)6; // only the two bits are kept
    EXPECT_EQ (decodeReverbWords (encodeReverbWords (reverb)).type, fx2::ReverbType::hall);

    struct Case
    {
        const char* name;
        int type, stereo, note;
        int typeOut, stereoOut, noteOut;
    };
    // Notes clamp to the nearer end, so 9 gives 6 and -1 gives 0. Type and stereo fall back to 2
    // on either side: -1 as a type stores 2, not 0.
    const Case cases[] = {
        { "in range", 0, 2, 6, 0, 2, 6 },
        { "note 9 stores 6", 1, 1, 9, 1, 1, 6 },
        { "note -1 stores 0", 1, 1, -1, 1, 1, 0 },
        { "type -1 stores 2", -1, 1, 4, 2, 1, 4 },
        { "stereo -5 stores 2", 1, -5, 4, 1, 2, 4 },
        { "type 3 stores 2", 3, 7, 4, 2, 2, 4 },
    };
    for (const auto& c : cases)
    {
        L delay;
        delay.type = (fx2::DelayType)c.type;
        delay.stereo = c.stereo;
        delay.note = c.note;
        const auto d = decodeDelayWords (encodeDelayWords (delay));
        EXPECT_EQ ((int)d.type, c.typeOut) << c.name;
        EXPECT_EQ (d.stereo, c.stereoOut) << c.name;
        EXPECT_EQ (d.note, c.noteOut) << c.name;
    }
}

TEST (VoiceFxCodecs, noiseProfileBytes)
{
    N s;
    s.profileDb.fill (-50.0f);
    const auto unlearned = encodeDenoiseWords (s);
    // Without the learned flag the profile words stay zero although the record holds -50 dB in all
    // bands.
    EXPECT_EQ (unlearned[1] | unlearned[2] | unlearned[3], 0u);
    // Stored byte 0 would mean -20 dB in a learned profile. With no profile the decoder must leave
    // the levels at 0.0 instead.
    EXPECT_EQ (decodeDenoiseWords (unlearned).profileDb, (std::array<float, 24> {})) << "no -20 dB fill";

    s.learnedProfile = true;
    // Each level is one byte counting half dB down from -20, eight to a word: -150 is limited to
    // -120 dB, or 200 steps, and the untouched -50 gives 60.
    s.profileDb[0] = -150.0f;
    s.profileDb[1] = -10.0f;
    s.profileDb[9] = std::numeric_limits<float>::quiet_NaN();
    s.profileDb[17] = -std::numeric_limits<float>::infinity();
    s.profileDb[23] = -20.25f;
    const auto w = encodeDenoiseWords (s);
    EXPECT_EQ (fieldOf (w[1], 0, 8), 200u);
    EXPECT_EQ (fieldOf (w[1], 8, 8), 0u);
    EXPECT_EQ (fieldOf (w[1], 16, 8), 60u);
    // Band 9 is the second byte of the second profile word. NaN stores 0, which decodes to -20 dB.
    EXPECT_EQ (fieldOf (w[2], 8, 8), 0u);
    // Band 17 held -infinity, which is also stored as 0, at the loud end and not as the 200 that
    // clamping would give.
    EXPECT_EQ (fieldOf (w[3], 8, 8), 0u);
    EXPECT_EQ (fieldOf (w[3], 56, 8), 1u) << "-20.25 dB: 0.5 rounds away from zero";
    const auto d = decodeDenoiseWords (w);
    EXPECT_EQ (d.profileDb[0], -120.0f);
    EXPECT_EQ (d.profileDb[1], -20.0f);
    EXPECT_EQ (d.profileDb[2], -50.0f);
    EXPECT_EQ (d.profileDb[23], -20.5f);
}

// Two kinds of word are told apart: one with nothing in it, or just bit 63, gives the defaults,
// while any other word is read field by field.
TEST (VoiceFxCodecs, expanderWord)
{
    EXPECT_EQ (decodeVoiceNoiseWord (bit (63)), (VoiceNoiseSettings { 2, 80, 160, 12 }));
    EXPECT_EQ (decodeVoiceNoiseWord (0), (VoiceNoiseSettings { 2, 80, 160, 12 }));
    // Bit 40 lies outside the 32 bits the encoder fills, so all four fields read 0, although the
    // encoder itself would not store less than 1, 0, 10 and 1.
    EXPECT_EQ (decodeVoiceNoiseWord (bit (40)), (VoiceNoiseSettings { 0, 0, 0, 0 })) << "read as stored, no clamping";

    struct Case
    {
        VoiceNoiseSettings in, out;
    };
    // Together the rows push each setting past a limit; settings already in range, such as the 160
    // and the 250, must pass through unchanged.
    const Case cases[] = {
        { { 2, 600, 160, 0 }, { 2, 500, 160, 1 } },
        { { 0, -5, 5, 61 }, { 1, 0, 10, 60 } },
        { { 150, 250, 2000, 30 }, { 100, 250, 1000, 30 } },
    };
    for (const auto& c : cases)
    {
        const auto w = encodeVoiceNoiseWord (c.in);
        EXPECT_EQ (w >> 32, 0u);
        EXPECT_EQ (decodeVoiceNoiseWord (w), c.out);
    }
}

TEST (VoiceFxCodecs, voiceColorPointsAreSignExtended)
{
    // The coordinates are 12-bit two's complement numbers at bits 0, 12, 26 and 38: 0xc18 is 3096,
    // and 3096 - 4096 = -1000. Bit 50 sits directly above the last one and is set to show that it
    // does not leak into the result.
    const std::uint64_t w = 0xc18ull | (0x3e8ull << 12) | (0x001ull << 26) | (0xfffull << 38) | bit (50) | bit (63);
    EXPECT_EQ (unpackVoiceColorPointA (w), (VoiceColorPoint { -1000, 1000 }));
    EXPECT_EQ (unpackVoiceColorPointB (w), (VoiceColorPoint { 1, -1 }));

    // Coordinates are limited to -1000 to 1000 before packing.
    EXPECT_EQ (unpackVoiceColorPointA (packVoiceColorPoint (9999, -9999)), (VoiceColorPoint { 1000, -1000 }));
    EXPECT_EQ (packVoiceColorPoint (-1000, 0), 0xc18u);
    EXPECT_EQ (unpackVoiceColorPointB (packVoiceColorPointB (-7, 1001)), (VoiceColorPoint { -7, 1000 }));
    // -1 has all its bits set, so without a 12-bit mask its sign bits would run up into the flags.
    // The result must fit the 24 bits starting at bit 26.
    EXPECT_EQ (packVoiceColorPointB (-1, -1) & ~(0xffffffull << 26), 0u);
}

// Compares squared magnitudes at chosen values of x, where 1 is the corner or centre frequency and
// 2 is an octave above it.
TEST (VoiceFxCodecs, eqBandPrototypeMagnitudes)
{
    // Divides by 10 and not 20 because the expected values are squared magnitudes: 6 dB is about
    // 3.98.
    const auto db = [] (double g)
    {
        return std::pow (10.0, g / 10.0);
    };
    struct Case
    {
        const char* name;
        fx2::EqBand band;
        double x, expected;
    };
    const Case cases[] = {
        { "low cut 12 at the corner", { fx2::EqBandType::lowCut12, 100.0, 0.71, 0.0, true }, 1.0, 0.5 },
        { "low cut 12 at DC", { fx2::EqBandType::lowCut12, 100.0, 0.71, 0.0, true }, 0.0, 0.0 },
        { "low cut 12 an octave up", { fx2::EqBandType::lowCut12, 100.0, 0.71, 0.0, true }, 2.0, 16.0 / 17.0 },
        { "low cut 24 an octave down", { fx2::EqBandType::lowCut24, 100.0, 0.71, 0.0, true }, 0.5, 1.0 / 257.0 },
        { "low shelf +6 dB at DC", { fx2::EqBandType::lowShelf, 100.0, 0.71, 6.0, true }, 0.0, db (6.0) },
        { "low shelf +6 dB far above", { fx2::EqBandType::lowShelf, 100.0, 0.71, 6.0, true }, 1000.0, 1.0 },
        { "low shelf half gain at the corner", { fx2::EqBandType::lowShelf, 100.0, 0.71, 6.0, true }, 1.0, db (3.0) },
        { "bell -9 dB at the centre", { fx2::EqBandType::bell, 100.0, 2.0, -9.0, true }, 1.0, db (-9.0) },
        { "bell far away", { fx2::EqBandType::bell, 100.0, 2.0, -9.0, true }, 1000.0, 1.0 },
        { "high shelf +4 dB far above", { fx2::EqBandType::highShelf, 100.0, 0.71, 4.0, true }, 1000.0, db (4.0) },
        { "high shelf at DC", { fx2::EqBandType::highShelf, 100.0, 0.71, 4.0, true }, 0.0, 1.0 },
        { "notch at the centre", { fx2::EqBandType::notch, 100.0, 4.0, 0.0, true }, 1.0, 0.0 },
        { "second-order low-pass at the corner is Q squared", { fx2::EqBandType::highCut, 100.0, 2.0, 0.0, true }, 1.0, 4.0 },
        { "second-order low-pass at DC", { fx2::EqBandType::highCut, 100.0, 2.0, 0.0, true }, 0.0, 1.0 },
        { "unknown type", { (fx2::EqBandType)9, 100.0, 2.0, 12.0, true }, 1.0, 1.0 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (c.band.magnitudeSquared (c.x), c.expected, 1e-5 * std::max (1.0, c.expected)) << c.name;
}
} // namespace
