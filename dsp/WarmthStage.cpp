#include "dsp/WarmthStage.h"

#include "dsp/CpuDispatch.h"
#include "dsp/FloatLanes.h"

#include "dsp/EnvelopeCoefficients.h"

#include <algorithm>
#include <cmath>

/*  Implementation notes

    The saturator works on a level-normalised copy of the band below the focus frequency and
    only its added harmonics (curve minus input) are put back, scaled back to the signal's
    level, so the dry path stays untouched. s(u) = u (u^2 + 27) / (9 u^2 + 27) is a rational
    soft clip with s(3) = 1 and slope 1 at 0: no transcendental function runs per sample.
*/

namespace rvl
{
namespace
{
constexpr double pi = 3.141592653589793;
constexpr double sqrt2 = 1.4142135623730951;

inline float softClip (float u) noexcept
{
    return u * (u * u + 27.0f) / (9.0f * u * u + 27.0f);
}

/** SvfSection::process with the memories' recursion rearranged so that each new memory is
    two multiply-adds from the old ones rather than four dependent steps: the same filter to
    rounding, and half the wait from one sample to the next, which is what bounds these
    short runs. */
[[gnu::always_inline]] inline double stepShort (SvfSection& s, double x) noexcept
{
    const SvfCoefficients& c = s.c;
    const double z1 = s.z1, z2 = s.z2;
    const double next1 = (2.0 * c.a1 - 1.0) * z1 + 2.0 * c.a2 * (x - z2);
    const double next2 = 2.0 * c.a2 * z1 + ((1.0 - 2.0 * c.a3) * z2 + 2.0 * c.a3 * x);
    s.z1 = next1;
    s.z2 = next2;
    // The band and low outputs are the means of the old and new memories.
    return c.m0 * x + 0.5 * c.m1 * (z1 + next1) + 0.5 * c.m2 * (z2 + next2);
}

/** One section as a block recursion of memories z1, z2. */
void designSection (BlockRecursion8<1>& block, const SvfCoefficients& c) noexcept
{
    SvfSection s { c };
    block.design ([&] (double* m, double x, double* y)
                  {
                      s.z1 = m[0];
                      s.z2 = m[1];
                      y[0] = s.process (x);
                      m[0] = s.z1;
                      m[1] = s.z2;
                  });
}

/** The whole blocks of count samples through a section's block recursion; returns how many
    samples it ran. */
[[gnu::always_inline]] inline int runSectionBlocks (const BlockRecursion8<1>& block, SvfSection& s, const float* x, float* y, int count) noexcept
{
    float m[4] = { (float)s.z1, (float)s.z2, 0.0f, 0.0f };
    float* const out[1] = { y };
    const int done = block.runWhole<2> (m, x, out, count);
    s.z1 = m[0];
    s.z2 = m[1];
    return done;
}

inline void setCoefficient (SvfCoefficients& c, int i, double v) noexcept
{
    double* p[] = { &c.a1, &c.a2, &c.a3, &c.m0, &c.m1, &c.m2 };
    *p[i] = v;
}

inline double getCoefficient (const SvfCoefficients& c, int i) noexcept
{
    const double p[] = { c.a1, c.a2, c.a3, c.m0, c.m1, c.m2 };
    return p[i];
}
} // namespace

void WarmthStage::prepare (double fs, const fx2::WarmthState& state) noexcept
{
    sampleRate = fs;
    glide = (float)(1.0 - std::exp (-16.0 / (0.015 * fs)));
    envelopeAttack = onePoleCoefficient (0.006, fs);
    envelopeRelease = onePoleCoefficient (0.4, fs);
    dcCoefficient = (float)std::exp (-2.0 * pi * 35.0 / fs);
    harmonicsCoefficient = (float)std::exp (-2.0 * pi * 6500.0 / fs);
    powerSmoothing = (float)(1.0 - std::exp (-16.0 / (0.5 * fs)));
    compensationRate = (float)(16.0 / (1.2 * fs));

    setTargets (state);
    drive = driveTarget;
    character = characterTarget;
    wet = wetTarget;
    bodyGainDb = bodyGainTarget;
    focusHz = focusTarget;
    outputGain = outputGainTarget;

    bodyTarget = designBodyShelf (bodyGainDb);
    body.c = bodyTarget;
    designFocus();
    // The DC blocker then the harmonics low-pass, memories: the blocker's last input and
    // output, the low-pass's state.
    const float dc = dcCoefficient, hc = harmonicsCoefficient, rest = 1.0f - harmonicsCoefficient;
    harmonicsBlock.design ([dc, hc, rest] (double* m, double x, double* y)
                           {
                               const double blocked = x - m[0] + (double)dc * m[1];
                               m[0] = x;
                               m[1] = blocked;
                               m[2] = (double)hc * m[2] + (double)rest * blocked;
                               y[0] = m[2];
                           });
    clear();
}

void WarmthStage::setTargets (const fx2::WarmthState& s) noexcept
{
    driveTarget = (float)(1.0 + 6.5 * std::pow (s.warmthPercent / 100.0, 1.25));
    characterTarget = (float)(s.characterPercent / 100.0);
    wetTarget = (float)std::min (6.0 * s.warmthPercent / 100.0, 1.0);
    bodyGainTarget = (float)(s.bodyPercent * 0.05);
    focusTarget = (float)s.focusHz;
    outputGainTarget = (float)std::pow (10.0, s.outputDb / 20.0);
}

void WarmthStage::clear() noexcept
{
    body.clearMemories();
    body.c = bodyTarget;
    bodyBlockStale = true;
    focus.clearMemories();
    inputSum = outputSum = 0.0f;
    dcPreviousIn = dcPreviousOut = 0.0f;
    harmonicsState = 0.0f;
    envelope = 0.05f;
    smoothedInput = smoothedOutput = 0.002f;
    compensation = 0.0f;
    updateCountdown = 0;
    glideSamples = 0;
    peakDisplay = 0.0f;
}

SvfCoefficients WarmthStage::designBodyShelf (double gainDb) const noexcept
{
    const double a = std::pow (10.0, gainDb / 40.0);
    const double g = std::tan (pi * std::min (0.45 * sampleRate, 210.0) / sampleRate) / std::sqrt (a);
    return SvfCoefficients::make (g, 1.6666666666666667, 1.0, a / 0.6 - 1.6666666666666667, a * a - 1.0);
}

void WarmthStage::designFocus() noexcept
{
    const double g = std::tan (pi * std::min (0.45 * sampleRate, (double)focusHz) / sampleRate);
    focus.c = SvfCoefficients::make (g, sqrt2, 0.0, 0.0, 1.0);
    focusBlockStale = true;
}

RVL_AUDIO_CLONES void WarmthStage::update() noexcept
{
    auto glideTo = [this] (float& v, float target, float snap)
    {
        v += (target - v) * glide;
        if (std::abs (v - target) < snap)
            v = target;
    };
    glideTo (drive, driveTarget, 0.0001f);
    glideTo (character, characterTarget, 0.0001f);
    glideTo (wet, wetTarget, 0.00001f);
    glideTo (outputGain, outputGainTarget, 0.00001f);

    if (focusHz != focusTarget)
    {
        glideTo (focusHz, focusTarget, 0.5f);
        designFocus();
    }

    if (bodyGainDb != bodyGainTarget)
    {
        glideTo (bodyGainDb, bodyGainTarget, 0.001f);
        bodyTarget = designBodyShelf (bodyGainDb);
        bodyBlockStale = true;
        for (int i = 0; i < 6; ++i)
            bodyStep[i] = (getCoefficient (bodyTarget, i) - getCoefficient (body.c, i)) * 0.0625;
        glideSamples = 16;
    }

    // Quiet passages hold the match where it was rather than drifting on noise.
    if (inputSum > 0.0016f)
    {
        smoothedInput += (inputSum - smoothedInput) * powerSmoothing;
        smoothedOutput += (outputSum - smoothedOutput) * powerSmoothing;
        compensation = std::clamp (compensation + (smoothedInput / smoothedOutput - 1.0f) * compensationRate, -0.35f, 0.6f);
    }
    inputSum = outputSum = 0.0f;

    // (0.3 / level)^0.75 as its square root times its fourth root: two square roots cost
    // less than a power.
    const float root = std::sqrt (0.3f / std::clamp (envelope, 0.02f, 1.0f));
    const float normaliserTarget = root * std::sqrt (root);
    normaliser += (normaliserTarget - normaliser) * std::min (glide, 1.0f);
}

void WarmthStage::process (float* samples, int count) noexcept
{
    if (count <= 0)
    {
        peakDisplay = 0.0f;
        return;
    }

    float peak = 0.0f;
    int n = 0;
    while (n < count)
    {
        if (updateCountdown <= 0)
        {
            update();
            updateCountdown = 16;
        }
        const int length = std::min (count - n, updateCountdown);
        processRun (samples + n, length, peak);
        updateCountdown -= length;
        n += length;
    }
    peakDisplay = peak;
}

RVL_AUDIO_CLONES void WarmthStage::processRun (float* samples, int count, float& peak) noexcept
{
    // Between two updates the saturator's controls stand still, so the run goes in passes:
    // the envelope, the focus band, the saturator on all samples at once, the harmonics
    // filters, and the body shelf with the output. The filters whose coefficients hold run
    // eight samples at a time. Running values sit in locals: the sample stores could alias
    // the members.
    constexpr int most = 16;
    alignas (32) float w[most] {}; // lanes past the run stay 0, which leave the peak alone
    alignas (32) float added[most];

    // followEnvelope with both candidates worked out before the comparison picks one, so
    // that a step waits on one multiply-add and a select.
    float env = envelope;
    const float attack = envelopeAttack, release = envelopeRelease;
    const float attackLeft = 1.0f - attack, releaseLeft = 1.0f - release;
    for (int k = 0; k < count; ++k)
    {
        const float input = std::abs (samples[k]);
        const float drawnUp = attackLeft * input, drawnDown = releaseLeft * input;
        const float rising = drawnUp + attack * env, falling = drawnDown + release * env;
        env = env < input ? rising : falling;
    }
    envelope = env;

    SvfSection f = focus;
    int k = 0;
    if (focusHz == focusTarget)
    {
        if (focusBlockStale)
        {
            designSection (focusBlock, f.c);
            focusBlockStale = false;
        }
        k = runSectionBlocks (focusBlock, f, samples, w, count);
    }
    for (; k < count; ++k)
        w[k] = (float)stepShort (f, (double)samples[k]);
    focus = f;

    // Clamped to +-3, then the soft clip. Lanes come back through a reference: a 32-byte
    // vector passed by value has another ABI with AVX.
    auto clampedClip = [] (const Float8& v, Float8& out) noexcept
    {
        const Float8 u = v < -3.0f ? -3.0f : (v > 3.0f ? 3.0f : v);
        out = u * (u * u + 27.0f) / (9.0f * u * u + 27.0f);
    };
    // The run's scalar divisors as reciprocals, once per run: divisions are what the
    // saturator waits on.
    const float perDrive = 1.0f / drive, perNormaliser = 1.0f / normaliser;
    Float8 peaks {};
    for (int start = 0; start < count; start += 8)
    {
        Float8 band;
        loadFloat8 (band, w + start);
        const Float8 a = band * normaliser;
        const Float8 da = drive * a;
        Float8 clippedSymmetric, clippedAsymmetric;
        clampedClip (da, clippedSymmetric);
        clampedClip (da + 0.55f, clippedAsymmetric);
        const Float8 symmetric = clippedSymmetric * perDrive;
        const Float8 asymmetric = (clippedAsymmetric - 0.5052191f) * 1.2975922f * perDrive;
        const Float8 curve = asymmetric + (symmetric - asymmetric) * character;
        const Float8 h = (curve - a) * wet * perNormaliser;
        const Float8 magnitude = a < 0.0f ? -a : a;
        peaks = peaks < magnitude ? magnitude : peaks;
        storeFloat8 (added + start, h);
    }
    for (int i = 0; i < 8; ++i)
        peak = std::max (peak, peaks[i]);

    {
        float m[4] = { dcPreviousIn, dcPreviousOut, harmonicsState, 0.0f };
        float* const out[1] = { added };
        k = harmonicsBlock.runWhole<3> (m, added, out, count);
        float dcIn = m[0], dcOut = m[1], harmonics = m[2];
        const float dc = dcCoefficient, hc = harmonicsCoefficient, rest = 1.0f - harmonicsCoefficient;
        for (; k < count; ++k)
        {
            const float h = added[k];
            const float y = h - dcIn + dc * dcOut;
            dcIn = h;
            dcOut = y;
            harmonics = hc * harmonics + rest * y;
            added[k] = harmonics;
        }
        dcPreviousIn = dcIn;
        dcPreviousOut = dcOut;
        harmonicsState = harmonics;
    }

    // What goes into the body shelf, then the shelf into added.
    const float trim = compensation, gain = outputGain;
    alignas (32) float shelved[most];
    for (k = 0; k < count; ++k)
        shelved[k] = w[k] * trim + added[k] + samples[k];
    SvfSection shelf = body;
    k = 0;
    if (glideSamples == 0)
    {
        if (bodyBlockStale)
        {
            designSection (bodyBlock, shelf.c);
            bodyBlockStale = false;
        }
        k = runSectionBlocks (bodyBlock, shelf, shelved, added, count);
    }
    // The shelf's coefficients glide first, then the run goes on without the check.
    for (; k < count && glideSamples > 0; ++k)
    {
        if (--glideSamples == 0)
            shelf.c = bodyTarget;
        else
            for (int i = 0; i < 6; ++i)
                setCoefficient (shelf.c, i, getCoefficient (shelf.c, i) + bodyStep[i]);
        added[k] = (float)stepShort (shelf, (double)shelved[k]);
    }
    for (; k < count; ++k)
        added[k] = (float)stepShort (shelf, (double)shelved[k]);
    body = shelf;

    float in = inputSum, out = outputSum;
    for (k = 0; k < count; ++k)
    {
        const float x = samples[k], u = added[k];
        in += x * x;
        out += u * u;
        samples[k] = u * gain;
    }
    inputSum = in;
    outputSum = out;
}
} // namespace rvl
