#include "dsp/AirStage.h"

#include "dsp/CpuDispatch.h"
#include "dsp/EnvelopeCoefficients.h"
#include "dsp/SvfPair.h"
#include "dsp/VectorMath.h"

#include <algorithm>
#include <cmath>

/*  Implementation notes

    Detectors run on the stage input so the S guard sees sibilance before the boosts. Gains
    in dB and the frequencies move only in update(); the shelf and bell coefficients then
    glide linearly over the next 8 samples, so no transcendental function runs per sample.
*/

namespace rvl
{
namespace
{
constexpr double pi = 3.141592653589793;
constexpr double sqrt2 = 1.4142135623730951;
constexpr double boostStepDb = 0.01;

double warp (double hz, double fs) noexcept
{
    return std::tan (pi * std::min (0.45 * fs, hz) / fs);
}

float smoothStep (float o) noexcept
{
    return o * o * (3.0f - 2.0f * o);
}

/** Envelope levels in dB, 20 log10 (x + 1e-7), lane by lane. */
[[gnu::always_inline]] inline void toDecibels (Float8& levels) noexcept
{
    levels += 0.0000001f;
    logFloat8 (levels);
    levels *= 8.6858896380650365f; // 20 log10 (x) from ln x
}

void toArray (const SvfCoefficients& c, double* p) noexcept
{
    p[0] = c.a1;
    p[1] = c.a2;
    p[2] = c.a3;
    p[3] = c.m0;
    p[4] = c.m1;
    p[5] = c.m2;
}

void addSteps (SvfCoefficients& c, const double* s) noexcept
{
    c.a1 += s[0];
    c.a2 += s[1];
    c.a3 += s[2];
    c.m0 += s[3];
    c.m1 += s[4];
    c.m2 += s[5];
}

void loadMemories (Float4& m, const SvfSection& first, const SvfSection& second) noexcept
{
    m = Float4 { (float)first.z1, (float)first.z2, (float)second.z1, (float)second.z2 };
}

void storeMemories (const Float4& m, SvfSection& first, SvfSection& second) noexcept
{
    first.z1 = m[0];
    first.z2 = m[1];
    second.z1 = m[2];
    second.z2 = m[3];
}

/** Two sections as a block recursion of their memories: in series with one output (the
    second's), or side by side on the same input with one output each. */
template <int outputs>
void designPair (BlockRecursion8<outputs>& block, const SvfCoefficients& a, const SvfCoefficients& b) noexcept
{
    SvfSection first { a }, second { b };
    block.design ([&] (double* m, double x, double* y)
                  {
                      first.z1 = m[0];
                      first.z2 = m[1];
                      second.z1 = m[2];
                      second.z2 = m[3];
                      if constexpr (outputs == 1)
                          y[0] = second.process (first.process (x));
                      else
                      {
                          y[0] = first.process (x);
                          y[1] = second.process (x);
                      }
                      m[0] = first.z1;
                      m[1] = first.z2;
                      m[2] = second.z1;
                      m[3] = second.z2;
                  });
}

/** y = second (first (x)) over count samples: whole blocks through the block recursion,
    the rest sample by sample. */
[[gnu::always_inline]] inline void runCascade (const BlockRecursion8<1>& block, SvfSection& first, SvfSection& second, const float* x,
                                               float* y, int count) noexcept
{
    const int blocks = count / BlockRecursion8<1>::length;
    if (blocks > 0)
    {
        Float4 m;
        loadMemories (m, first, second);
        float* const out[1] = { y };
        block.run (m, x, out, blocks);
        storeMemories (m, first, second);
    }
    for (int n = blocks * BlockRecursion8<1>::length; n < count; ++n)
        y[n] = (float)second.process (first.process ((double)x[n]));
}
} // namespace

double airBoostDb (double midHz, double highHz, double midGainDb, double highGainDb, double hz, double fs) noexcept
{
    const double at = std::tan (pi * std::min (hz, 0.499 * fs) / fs);
    const fx2::EqBand bellBand { fx2::EqBandType::bell, midHz, airBoostQ, midGainDb, true };
    const fx2::EqBand shelfBand { fx2::EqBandType::highShelf, highHz, airBoostQ, highGainDb, true };
    return 10.0 * std::log10 (shelfBand.magnitudeSquared (at / warp (highHz, fs)))
           + 10.0 * std::log10 (bellBand.magnitudeSquared (at / warp (midHz, fs)));
}

void AirStage::prepare (double fs, const fx2::AirState& state) noexcept
{
    sampleRate = fs;
    glide = 1.0 - std::exp (-(double)controlInterval / (0.015 * fs));
    bandAttack = onePoleCoefficient (0.0008, fs);
    bandRelease = onePoleCoefficient (0.02, fs);
    fullAttack = onePoleCoefficient (0.003, fs);
    fullRelease = onePoleCoefficient (0.09, fs);
    gainRise = (float)(1.0 - std::exp (-8.0 / (0.018 * fs)));
    gainFall = (float)(1.0 - std::exp (-8.0 / (0.0012 * fs)));
    presenceFall = (float)(1.0 - std::exp (-8.0 / (0.12 * fs)));

    setSettings (state);
    midFrequency = state.midFrequencyHz;
    highFrequency = state.highFrequencyHz;
    sparkleAmount = (float)(state.sparklePercent / 100.0);
    outputGain = (float)std::pow (10.0, state.outputDb / 20.0);
    designExciter();
    designDetectors();
    clear();
}

void AirStage::setSettings (const fx2::AirState& state) noexcept
{
    settings = state;
    outputGainTarget = std::pow (10.0, state.outputDb / 20.0);
}

void AirStage::designExciter() noexcept
{
    const double gBand = warp (4300.0, sampleRate);
    exciterBand1.c = SvfCoefficients::make (gBand, 1.25, 0.0, 1.25, 0.0);
    exciterBand2.c = exciterBand1.c;
    const double gHigh = warp (7200.0, sampleRate);
    exciterHigh1.c = SvfCoefficients::make (gHigh, sqrt2, 1.0, -sqrt2, -1.0);
    exciterHigh2.c = exciterHigh1.c;
    designPair (exciterBandBlock, exciterBand1.c, exciterBand2.c);
    designPair (exciterHighBlock, exciterHigh1.c, exciterHigh2.c);
}

void AirStage::designDetectors() noexcept
{
    constexpr double k = 1.1111111111111112;
    midDetector.c = SvfCoefficients::make (warp (midFrequency, sampleRate), k, 0.0, k, 0.0);
    highDetector.c = SvfCoefficients::make (warp (0.85 * highFrequency, sampleRate), sqrt2, 1.0, -sqrt2, -1.0);
    // The boosts are redesigned at every update while they move; their warps only with
    // the frequencies.
    midWarp = warp (midFrequency, sampleRate);
    highWarp = warp (highFrequency, sampleRate);
    detectorBlockStale = true;
}

namespace
{
void designBoosts (double midWarp, double highWarp, double midDb, double highDb, SvfCoefficients& bell, SvfCoefficients& shelf) noexcept
{
    // 10^(dB / 40) as e^(dB ln 10 / 40), the cheaper call.
    constexpr double ln10Over40 = 0.057564627324851142;
    const double a = std::exp (midDb * ln10Over40);
    const double kBell = 1.0 / (airBoostQ * a);
    bell = SvfCoefficients::make (midWarp, kBell, 1.0, a / airBoostQ - kBell, 0.0);

    const double d = std::exp (highDb * ln10Over40);
    constexpr double k = 1.0 / airBoostQ;
    shelf = SvfCoefficients::make (highWarp * std::sqrt (d), k, d * d, d * k - k * d * d, 1.0 - d * d);
}
} // namespace

void AirStage::designShelves (double midDb, double highDb) noexcept
{
    designedMidDb = midDb;
    designedHighDb = highDb;
    designBoosts (midWarp, highWarp, midDb, highDb, bellTarget, shelfTarget);
}

void AirStage::clear() noexcept
{
    for (auto* s : { &bell, &shelf, &midDetector, &highDetector, &exciterBand1, &exciterBand2, &exciterHigh1, &exciterHigh2 })
        s->clearMemories();
    midEnvelope = highEnvelope = fullEnvelope = exciterEnvelope = 0.0f;
    presence = 0.0f;
    exciterGain = exciterStep = 0.0f;
    midGainDb = highGainDb = 0.0;
    designShelves (0.0, 0.0);
    bell.c = controlBell = bellTarget;
    shelf.c = controlShelf = shelfTarget;
    updateCountdown = 0;
    glideSamples = controlGlide = 0;
    designedNow = false;
    exciterActive = false;
}

RVL_AUDIO_CLONES void AirStage::update() noexcept
{
    bool frequencyMoved = false;
    auto glideFrequency = [this, &frequencyMoved] (double& f, double target)
    {
        if (f == target)
            return;
        f *= std::exp (std::log (target / f) * glide);
        if (std::abs (f / target - 1.0) < 0.0001)
            f = target;
        frequencyMoved = true;
    };
    glideFrequency (midFrequency, settings.midFrequencyHz);
    glideFrequency (highFrequency, settings.highFrequencyHz);
    if (frequencyMoved)
        designDetectors();

    // The three envelope levels in dB through one vector logarithm.
    Float8 levels = { fullEnvelope, highEnvelope, midEnvelope, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };
    toDecibels (levels);
    updateFrom (levels[0], levels[1], levels[2], frequencyMoved);
}

RVL_AUDIO_CLONES void AirStage::updateFrom (float full, float highDb, float midDb, bool frequencyMoved) noexcept
{
    outputGain += (float)((outputGainTarget - (double)outputGain) * glide);
    if (settings.outputDb == 0.0 && std::abs (outputGain - 1.0f) < 0.00001f)
        outputGain = 1.0f;

    const float open = smoothStep (std::clamp ((full + 62.0f) * 0.0625f, 0.0f, 1.0f));
    presence = open > presence ? open : presence + (open - presence) * presenceFall;

    // Divisions by constants as products: the update is a chain of short steps, and a
    // division is the longest of them.
    constexpr float perWidth = 1.0f / 14.0f;
    const float high = smoothStep (std::clamp ((highDb - full + 24.0f) * perWidth, 0.0f, 1.0f));
    const float mid = smoothStep (std::clamp ((midDb - full + 20.0f) * perWidth, 0.0f, 1.0f));
    const auto guard = (float)(1.0 - (double)std::max (high, mid) * (settings.sGuardPercent * 0.01));

    // The boosts follow the gains in steps of boostStepDb, and exactly once a gain settles,
    // so that a slow glide does not redesign them at every update.
    bool gainMoved = false;
    auto moveGain = [this, &gainMoved] (double& g, double designed, double target)
    {
        g += (target - g) * (double)(target > g ? gainRise : gainFall);
        if (std::abs (g - target) < 0.004)
            g = target;
        const double moved = std::abs (g - designed);
        gainMoved = gainMoved || moved >= boostStepDb || (g == target && moved > 0.0);
    };
    moveGain (midGainDb, designedMidDb, settings.midAirPercent * 0.12 * (double)presence * (double)guard);
    moveGain (highGainDb, designedHighDb, settings.highAirPercent * 0.18 * (double)presence * (double)guard);

    const auto sparkleTarget = (float)(settings.sparklePercent * 0.01);
    sparkleAmount += (sparkleTarget - sparkleAmount) * (float)glide;
    if (settings.sparklePercent == 0.0 && sparkleAmount < 0.0001f)
        sparkleAmount = 0.0f;
    const float exciterTarget = sparkleAmount * 3.0f * presence * guard;
    exciterStep = (exciterTarget - exciterGain) * 0.125f;
    if (exciterTarget == 0.0f && std::abs (exciterGain) < 0.0000001f)
        exciterGain = exciterStep = 0.0f;
    exciterActive = exciterTarget != 0.0f || exciterGain != 0.0f;

    // The design itself waits for the end of the chunk's updates (designPending), where
    // the chunk's designs run side by side instead of each on the updates' chain.
    designedNow = gainMoved || frequencyMoved;
    if (designedNow)
    {
        designedMidDb = midGainDb;
        designedHighDb = highGainDb;
    }
}

void AirStage::startGlide() noexcept
{
    double now[numShelfCoefficients], target[numShelfCoefficients];
    toArray (controlBell, now);
    toArray (controlShelf, now + 6);
    toArray (bellTarget, target);
    toArray (shelfTarget, target + 6);
    for (int i = 0; i < numShelfCoefficients; ++i)
        shelfSteps[i] = (target[i] - now[i]) * (1.0 / controlInterval);
    controlGlide = controlInterval;
}

void AirStage::advanceControl (int length) noexcept
{
    // Where the boosts' coefficients will be at the next update, as the boost pass steps them.
    if (controlGlide > 0 && length >= controlGlide)
    {
        controlBell = bellTarget;
        controlShelf = shelfTarget;
        controlGlide = 0;
    }
    for (int k = 0; k < length && controlGlide > 0; ++k)
    {
        --controlGlide;
        addSteps (controlBell, shelfSteps);
        addSteps (controlShelf, shelfSteps + 6);
    }
}

namespace
{
/** The detectors and their three envelopes in one register, each lane as followEnvelope
    computes it. */
struct DetectorPipe
{
    SvfLanes detectors;
    Float4 attacks, releases, levels;

    [[gnu::always_inline]] void step (float x) noexcept
    {
        using Long2 = long long __attribute__ ((vector_size (16)));
        const Double2 y = detectors.process ((double)x);
        const Double2 size = (Double2)((Long2)y & 0x7fffffffffffffffLL);
        const Float4 input { (float)size[0], (float)size[1], std::abs (x), 0.0f };
        const Float4 c = levels < input ? attacks : releases;
        levels = (1.0f - c) * input + c * levels;
    }
};

/** A section's coefficients as its state-space step uses them: z1' = c11 z1 + (c12 z2 + d1 x)
    and z2' = c22 z2 + (d1 z1 + d2 x), with the band and low outputs the means of the old
    and new memories, weighted h1 = m1 / 2 and h2 = m2 / 2. They are linear in the section's
    own, so a linear glide of those is a linear glide of these. */
struct ShortCoefficients
{
    double c11, c12, d1, c22, d2, m0, h1, h2;

    static ShortCoefficients of (const SvfCoefficients& c) noexcept
    {
        return { 2.0 * c.a1 - 1.0, -2.0 * c.a2, 2.0 * c.a2, 1.0 - 2.0 * c.a3, 2.0 * c.a3, c.m0, 0.5 * c.m1, 0.5 * c.m2 };
    }

    /** The steps of a glide whose section steps are s (a1, a2, a3, m0, m1, m2). */
    static ShortCoefficients stepsOf (const double* s) noexcept
    {
        return { 2.0 * s[0], -2.0 * s[1], 2.0 * s[1], -2.0 * s[2], 2.0 * s[2], s[3], 0.5 * s[4], 0.5 * s[5] };
    }

    SvfCoefficients toSection() const noexcept
    {
        SvfCoefficients c;
        c.a1 = 0.5 * (c11 + 1.0);
        c.a2 = 0.5 * d1;
        c.a3 = 0.5 * d2;
        c.m0 = m0;
        c.m1 = 2.0 * h1;
        c.m2 = 2.0 * h2;
        return c;
    }

    void add (const ShortCoefficients& s) noexcept
    {
        c11 += s.c11;
        c12 += s.c12;
        d1 += s.d1;
        c22 += s.c22;
        d2 += s.d2;
        m0 += s.m0;
        h1 += s.h1;
        h2 += s.h2;
    }
};

/** SvfSection in state-space form: each new memory waits on two multiply-adds of the old
    ones instead of four steps; the same filter to rounding. With h1 and h2 at 0 it passes
    its input exactly. */
struct ShortSection
{
    ShortCoefficients c;
    double z1, z2;

    [[gnu::always_inline]] double step (double x) noexcept
    {
        double inFirst = c.d1 * x, inSecond = c.d2 * x;
        // Opaque, so that the compiler fuses each memory's multiply-adds on the memories and
        // not on the input.
        __asm__(""
                : "+x"(inFirst), "+x"(inSecond));
        const double next1 = c.c11 * z1 + (c.c12 * z2 + inFirst);
        const double next2 = c.c22 * z2 + (c.d1 * z1 + inSecond);
        const double y = c.m0 * x + c.h1 * (z1 + next1) + c.h2 * (z2 + next2);
        z1 = next1;
        z2 = next2;
        return y;
    }
};

[[gnu::always_inline]] inline void loadMagnitudes (Float8& v, const float* p) noexcept
{
    loadFloat8 (v, p);
    v = v < 0.0f ? -v : v;
}
} // namespace

RVL_AUDIO_CLONES void AirStage::followDetectors (const float* samples, int count) noexcept
{
    DetectorPipe d { { midDetector, highDetector },
                     { bandAttack, bandAttack, fullAttack, 0.0f },
                     { bandRelease, bandRelease, fullRelease, 0.0f },
                     { midEnvelope, highEnvelope, fullEnvelope, 0.0f } };
    for (int n = 0; n < count; ++n)
        d.step (samples[n]);
    d.detectors.storeTo (midDetector, highDetector);
    midEnvelope = d.levels[0];
    highEnvelope = d.levels[1];
    fullEnvelope = d.levels[2];
}

RVL_AUDIO_CLONES void AirStage::followLevels (const float* samples, float* band, int count, float* levelsAfter,
                                              float* envelopes) noexcept
{
    if (detectorBlockStale)
    {
        designPair (detectorBlock, midDetector.c, highDetector.c);
        detectorBlockStale = false;
    }

    // Block by block: the detectors (and the exciter's band) for eight samples, their
    // magnitudes turned to one four-lane envelope input a sample, then the envelopes' eight
    // steps, which wait on one another while the next block's filters go on beside them.
    // followEnvelope in four lanes, with both candidates worked out before the comparison
    // picks one, so that a step waits on one multiply-add and a blend.
    const Float4 attacks { bandAttack, bandAttack, fullAttack, bandAttack };
    const Float4 releases { bandRelease, bandRelease, fullRelease, bandRelease };
    const Float4 attacksLeft = 1.0f - attacks, releasesLeft = 1.0f - releases;
    Float4 levels { midEnvelope, highEnvelope, fullEnvelope, exciterEnvelope };
    auto follow = [&] (int n)
    {
        Float4 input;
        __builtin_memcpy (&input, levelsAfter + 4 * n, sizeof (input));
        const Float4 drawnUp = attacksLeft * input, drawnDown = releasesLeft * input;
        const Float4 rising = drawnUp + attacks * levels, falling = drawnDown + releases * levels;
        levels = levels < input ? rising : falling;
        __builtin_memcpy (levelsAfter + 4 * n, &levels, sizeof (levels));
        if (envelopes != nullptr)
            envelopes[n] = levels[3];
    };

    constexpr int length = BlockRecursion8<2>::length;
    const int whole = count / length * length;
    Float4 detectors, exciter;
    loadMemories (detectors, midDetector, highDetector);
    loadMemories (exciter, exciterBand1, exciterBand2);
    for (int g = 0; g < whole; g += length)
    {
        alignas (32) float mid[length], high[length];
        float* const detected[2] = { mid, high };
        detectorBlock.run (detectors, samples + g, detected, 1);
        Float8 r0, r1, r2, r3 {};
        if (band != nullptr)
        {
            float* const banded[1] = { band + g };
            exciterBandBlock.run (exciter, samples + g, banded, 1);
            loadMagnitudes (r3, band + g);
        }
        loadMagnitudes (r0, mid);
        loadMagnitudes (r1, high);
        loadMagnitudes (r2, samples + g);
        const Float8 t0 = __builtin_shufflevector (r0, r1, 0, 8, 1, 9, 4, 12, 5, 13);
        const Float8 t1 = __builtin_shufflevector (r0, r1, 2, 10, 3, 11, 6, 14, 7, 15);
        const Float8 t2 = __builtin_shufflevector (r2, r3, 0, 8, 1, 9, 4, 12, 5, 13);
        const Float8 t3 = __builtin_shufflevector (r2, r3, 2, 10, 3, 11, 6, 14, 7, 15);
        const Float8 u[4] = { __builtin_shufflevector (t0, t2, 0, 1, 8, 9, 4, 5, 12, 13), // samples 0 and 4
                              __builtin_shufflevector (t0, t2, 2, 3, 10, 11, 6, 7, 14, 15),
                              __builtin_shufflevector (t1, t3, 0, 1, 8, 9, 4, 5, 12, 13),
                              __builtin_shufflevector (t1, t3, 2, 3, 10, 11, 6, 7, 14, 15) };
        for (int i = 0; i < 4; ++i)
        {
            __builtin_memcpy (levelsAfter + 4 * (g + i), &u[i], 4 * sizeof (float));
            __builtin_memcpy (levelsAfter + 4 * (g + i + 4), reinterpret_cast<const float*> (&u[i]) + 4, 4 * sizeof (float));
        }
        for (int i = 0; i < length; ++i)
            follow (g + i);
    }
    storeMemories (detectors, midDetector, highDetector);
    if (band != nullptr)
        storeMemories (exciter, exciterBand1, exciterBand2);
    for (int n = whole; n < count; ++n)
    {
        const auto x = (double)samples[n];
        const auto mid = (float)midDetector.process (x), high = (float)highDetector.process (x);
        float in[4] = { std::abs (mid), std::abs (high), std::abs (samples[n]), 0.0f };
        if (band != nullptr)
        {
            band[n] = (float)exciterBand2.process (exciterBand1.process (x));
            in[3] = std::abs (band[n]);
        }
        std::copy (in, in + 4, levelsAfter + 4 * n);
        follow (n);
    }
    midEnvelope = levels[0];
    highEnvelope = levels[1];
    fullEnvelope = levels[2];
    if (band != nullptr)
        exciterEnvelope = levels[3];
}

RVL_AUDIO_CLONES void AirStage::shapeAndFilter (float* band, float* envelopes, float* added, int count) noexcept
{
    // Lanes past the run shape zeros, which stay zeros.
    const int padded = (count + 7) & ~7;
    std::fill (band + count, band + padded, 0.0f);
    std::fill (envelopes + count, envelopes + padded, 0.0f);
    for (int g = 0; g < count; g += 8)
    {
        Float8 b, e;
        loadFloat8 (b, band + g);
        loadFloat8 (e, envelopes + g);
        Float8 u = b / (1.3f * e + 0.0000001f);
        u = u < 1.2f ? u : 1.2f;
        u = u > -1.2f ? u : -1.2f;
        storeFloat8 (band + g, (0.7f * u * u * u + 0.8f * u * u) * e);
    }
    runCascade (exciterHighBlock, exciterHigh1, exciterHigh2, band, added, count);
}

RVL_AUDIO_CLONES void AirStage::followAndExcite (const float* samples, int count, float* levelsAfter, float* excited) noexcept
{
    // The exciter's band and its envelope ride along with the detectors' (its envelope in
    // their spare lane), then its shaping and high-pass run over the whole run.
    alignas (32) float band[chunkSize], envelopes[chunkSize];
    followLevels (samples, band, count, levelsAfter, envelopes);
    shapeAndFilter (band, envelopes, excited, count);
}

RVL_AUDIO_CLONES void AirStage::runExciter (const float* x, const float* gains, float* added, int count) noexcept
{
    alignas (32) float band[chunkSize], envelopes[chunkSize];
    runCascade (exciterBandBlock, exciterBand1, exciterBand2, x, band, count);
    float e = exciterEnvelope;
    for (int n = 0; n < count; ++n)
        envelopes[n] = e = followEnvelope (e, std::abs (band[n]), bandAttack, bandRelease);
    exciterEnvelope = e;
    shapeAndFilter (band, envelopes, added, count);
    for (int n = 0; n < count; ++n)
        added[n] *= gains[n];
}

void AirStage::process (float* samples, int count) noexcept
{
    for (int start = 0; start < count; start += chunkSize)
        processChunk (samples + start, std::min (chunkSize, count - start));
}

RVL_AUDIO_CLONES void AirStage::processChunk (float* samples, int count) noexcept
{
    // Three passes: the detectors and the control updates, in runs of up to 8 samples
    // between updates, noting what each run needs; the exciter over each stretch of runs
    // where it is on; then the boosts. The detectors read the stage input, so nothing they
    // decide depends on the passes after them.
    struct Run
    {
        int start, length;
        float output;
        bool excited;
        int design; // into designs, or -1
    };
    struct Design
    {
        SvfCoefficients bell, shelf;
        double steps[numShelfCoefficients];
        double midDb, highDb, midWarp, highWarp;
    };
    constexpr int mostRuns = chunkSize / 8 + 3; // and the end of the last
    Run runs[mostRuns];
    Design designs[mostRuns];
    float gains[chunkSize];
    int runCount = 0, designCount = 0;
    // A glide from the last chunk finishes on the targets it started for.
    const SvfCoefficients glidingBell = bellTarget, glidingShelf = shelfTarget;

    // With the frequencies settled no update redesigns the detectors in this chunk, so they
    // run over it first, keeping the levels each update reads.
    const bool settled = midFrequency == settings.midFrequencyHz && highFrequency == settings.highFrequencyHz;
    float levelsAfter[4 * chunkSize];
    // An exciter that is on stays on through nearly every chunk, so it runs beside the
    // detectors on the guess that it does; a chunk where it turns off runs it again from
    // where it stood.
    alignas (32) float added[chunkSize];
    const bool guessExcited = settled && exciterActive;
    const SvfSection exciterBefore[4] = { exciterBand1, exciterBand2, exciterHigh1, exciterHigh2 };
    const float exciterEnvelopeBefore = exciterEnvelope;
    if (guessExcited)
        followAndExcite (samples, count, levelsAfter, added);
    else if (settled)
        followLevels (samples, nullptr, count, levelsAfter, nullptr);
    auto follow = [&] (int from, int length)
    {
        if (! settled)
            followDetectors (samples + from, length);
        else if (length > 0)
        {
            midEnvelope = levelsAfter[4 * (from + length - 1)];
            highEnvelope = levelsAfter[4 * (from + length - 1) + 1];
            fullEnvelope = levelsAfter[4 * (from + length - 1) + 2];
        }
    };

    // With the levels known ahead, the logarithms of every update in the chunk go through
    // the vector logarithm eight updates at a time, off the updates' own chain.
    constexpr int mostUpdates = chunkSize / 8 + 1;
    float decibels[3][mostUpdates + 7];
    if (settled)
    {
        const int first = std::max (0, updateCountdown);
        for (int k = 0; first + 8 * k < count; k += 8)
        {
            Float8 lanes[3];
            for (int i = 0; i < 8; ++i)
            {
                const int at = std::min (first + 8 * (k + i), count - 1);
                for (int j = 0; j < 3; ++j)
                    lanes[j][i] = levelsAfter[4 * at + 2 - j]; // full, high, mid
            }
            for (int j = 0; j < 3; ++j)
            {
                toDecibels (lanes[j]);
                storeFloat8 (decibels[j] + k, lanes[j]);
            }
        }
    }
    int updates = 0;

    int n = 0;
    while (n < count)
    {
        int length = 0;
        designedNow = false;
        if (updateCountdown <= 0)
        {
            follow (n, 1);
            updateCountdown = controlInterval - 1;
            if (settled)
            {
                // update() on the levels it would read, with the frequencies where they are.
                updateFrom (decibels[0][updates], decibels[1][updates], decibels[2][updates], false);
                ++updates;
            }
            else
                update();
            length = std::min (count - n, 8);
            follow (n + 1, length - 1);
            updateCountdown -= length - 1;
        }
        else
        {
            length = std::min (count - n, updateCountdown);
            follow (n, length);
            updateCountdown -= length;
        }
        Run& run = runs[runCount++];
        run = { n, length, outputGain, exciterActive, -1 };
        if (designedNow)
        {
            designs[designCount] = { {}, {}, {}, midGainDb, highGainDb, midWarp, highWarp };
            run.design = designCount++;
        }
        // The exciter's gain ramp from its start, not sample after sample, so that no
        // sample waits on the one before.
        const float from = exciterGain, step = exciterStep;
        for (int k = 0; k < length; ++k)
            gains[n + k] = from + (float)(k + 1) * step;
        exciterGain = gains[n + length - 1];
        n += length;
    }

    for (int d = 0; d < designCount; ++d)
        designBoosts (designs[d].midWarp, designs[d].highWarp, designs[d].midDb, designs[d].highDb, designs[d].bell, designs[d].shelf);
    for (int r = 0; r < runCount; ++r)
    {
        if (runs[r].design >= 0)
        {
            Design& d = designs[runs[r].design];
            bellTarget = d.bell;
            shelfTarget = d.shelf;
            startGlide();
            std::copy (std::begin (shelfSteps), std::end (shelfSteps), d.steps);
        }
        advanceControl (runs[r].length);
    }

    bool allExcited = true;
    for (int r = 0; r < runCount; ++r)
        allExcited = allExcited && runs[r].excited;
    if (guessExcited && allExcited)
    {
        for (int k = 0; k < count; ++k)
            added[k] *= gains[k];
    }
    else if (guessExcited)
    {
        exciterBand1 = exciterBefore[0];
        exciterBand2 = exciterBefore[1];
        exciterHigh1 = exciterBefore[2];
        exciterHigh2 = exciterBefore[3];
        exciterEnvelope = exciterEnvelopeBefore;
    }
    for (int r = 0; r < runCount && ! (guessExcited && allExcited);)
    {
        if (! runs[r].excited || runs[r].length == 0)
        {
            ++r;
            continue;
        }
        int last = r;
        while (last + 1 < runCount && runs[last + 1].excited)
            ++last;
        const int from = runs[r].start, to = runs[last].start + runs[last].length;
        runExciter (samples + from, gains + from, added + from, to - from);
        r = last + 1;
    }

    // The boosts, stepped in state-space form, as two lanes of one loop: the shelf takes
    // the bell's output of lag samples before, so that neither waits on the other within a
    // step. Each lane starts the chunk's runs and glides on its own samples. In locals for
    // the chunk, which the sample stores cannot alias.
    struct BoostLane
    {
        ShortSection s;
        SvfCoefficients end; // where the glide ends
        ShortCoefficients towards, glide;
        int glideLeft, run;
        float output;
        const float* extra;
    };
    BoostLane lanes[2] = { { { ShortCoefficients::of (bell.c), bell.z1, bell.z2 }, glidingBell, {}, {}, glideSamples, 0, 1.0f, nullptr },
                           { { ShortCoefficients::of (shelf.c), shelf.z1, shelf.z2 }, glidingShelf, {}, {}, glideSamples, 0, 1.0f, nullptr } };
    double steps[numShelfCoefficients];
    std::copy (std::begin (stepsInFlight), std::end (stepsInFlight), steps);
    for (int i = 0; i < 2; ++i)
    {
        lanes[i].towards = ShortCoefficients::of (lanes[i].end);
        lanes[i].glide = ShortCoefficients::stepsOf (steps + 6 * i);
    }
    runs[runCount].start = count; // no run starts within the chunk after the last
    // The lane's step for sample n, its run and glide moved on first.
    auto enter = [&] (BoostLane& lane, int i, int at)
    {
        if (at == runs[lane.run].start)
        {
            const Run& run = runs[lane.run++];
            if (run.design >= 0)
            {
                const Design& d = designs[run.design];
                lane.end = i == 0 ? d.bell : d.shelf;
                lane.towards = ShortCoefficients::of (lane.end);
                lane.glide = ShortCoefficients::stepsOf (d.steps + 6 * i);
                lane.glideLeft = controlInterval;
            }
            lane.output = run.output;
            lane.extra = run.excited ? added : nullptr;
        }
        if (lane.glideLeft > 0)
        {
            if (--lane.glideLeft == 0)
                lane.s.c = lane.towards;
            else
                lane.s.c.add (lane.glide);
        }
    };
    constexpr int lag = 4;
    double carried[lag];
    BoostLane b = lanes[0], h = lanes[1];
    auto stepBell = [&] (int at)
    {
        enter (b, 0, at);
        double v = samples[at];
        if (b.extra != nullptr)
            v += (double)b.extra[at];
        carried[at & (lag - 1)] = b.s.step (v);
    };
    auto stepShelf = [&] (int at)
    {
        enter (h, 1, at);
        samples[at] = (float)h.s.step (carried[at & (lag - 1)]) * h.output;
    };
    const int head = std::min (count, lag);
    for (int k = 0; k < head; ++k)
        stepBell (k);
    for (int k = lag; k < count; ++k)
    {
        stepShelf (k - lag); // before the bell takes its slot
        stepBell (k);
    }
    for (int k = std::max (0, count - lag); k < count; ++k)
        stepShelf (k);

    // A settled glide leaves the targets exactly; one in flight goes on from where it stands.
    bell = { b.glideLeft > 0 ? b.s.c.toSection() : b.end, b.s.z1, b.s.z2 };
    shelf = { h.glideLeft > 0 ? h.s.c.toSection() : h.end, h.s.z1, h.s.z2 };
    glideSamples = h.glideLeft;
    if (runCount > 0 && designCount > 0)
        for (int r = runCount - 1; r >= 0; --r)
            if (runs[r].design >= 0)
            {
                std::copy (std::begin (designs[runs[r].design].steps), std::end (designs[runs[r].design].steps), stepsInFlight);
                break;
            }
}

} // namespace rvl
