/*
 * Filters a mono block through a chain of EQ bands, then applies a ramped output gain. For a band,
 * skipsBlock comes first and either resets an idle band or lets run go ahead. run asks steadyRun
 * how many samples need only filtering and hands them to filterSteady; the others go singly
 * through processSample, which deals with glides, fades and type changes. Both paths share one
 * countdown, so update moves the parameters on a 16-sample grid that carries over block
 * boundaries, and design turns them into coefficients.
 */
#include "dsp/CustomEq.h"

#include "dsp/CpuDispatch.h"

#include "dsp/EqBandDesign.h"

#include <algorithm>
#include <cmath>

namespace rvl
{
namespace
{
constexpr double SvfCoefficients::*coefficientFields[6] = {
    &SvfCoefficients::a1, &SvfCoefficients::a2, &SvfCoefficients::a3,
    &SvfCoefficients::m0, &SvfCoefficients::m1, &SvfCoefficients::m2
};

// 0 dB gives exactly 1, which processBands tests for to leave out its gain loop; 6 dB gives about
// 1.995.
float dbToGain (double db) noexcept { return db == 0.0 ? 1.0f : (float)std::pow (10.0, db / 20.0); }

/** The biquad as one state-variable section with the same response. */
SvfCoefficients toSvf (const BiquadCoefficients& b) noexcept
{
    // d and n are the denominator at z = -1 and z = 1, floored so that the root and divisions stay
    // defined. m0 becomes the gain at Nyquist and m0 + m2 the gain at DC. When numerator and
    // denominator are equal, m0 is 1 and m1 and m2 are 0: a pass-through.
    const double d = std::max (1.0 - b.a1 + b.a2, 1e-18);
    const double n = std::max (1.0 + b.a1 + b.a2, 1e-18);
    const double g = std::sqrt (n / d);
    const double k = 2.0 * (1.0 - b.a2) / (d * g);
    SvfCoefficients c = SvfCoefficients::make (g, k, 0.0, 0.0, 0.0);
    c.m0 = (b.b0 - b.b1 + b.b2) / d;
    c.m1 = 2.0 * (b.b0 - b.b2) / (d * g) - k * c.m0;
    c.m2 = (b.b0 + b.b1 + b.b2) / (d * g * g) - c.m0;
    return c;
}
} // namespace

void CustomEqBand::prepare (double fs, const fx2::EqBand& band) noexcept
{
    sampleRate = fs;
    // The share of the remaining distance covered per update, about 0.022 at 48 kHz.
    glide = 1.0 - std::exp (-16.0 / (0.015 * fs));
    fadeStep = (float)(1.0 / (0.01 * fs));
    fade = band.enabled ? 1.0f : 0.0f;
    target = active = band;
    activeType = band.type;
    clear();
    dirty = true;
}

void CustomEqBand::clear() noexcept
{
    for (auto& s : sections)
        s.clearMemories();
    updateCountdown = 0;
    glideSamples = 0;
    bypassed = true;
    snap = true;
}

void CustomEqBand::design() noexcept
{
    // Works from activeType, not target.type, so the old filter keeps its shape while a type
    // change fades it out.
    SvfCoefficients c[2];
    const double f = active.frequencyHz;
    if (activeType == fx2::EqBandType::lowCut12)
    {
        c[0] = SvfCoefficients::highPass (f, sampleRate);
    }
    else if (activeType == fx2::EqBandType::lowCut24)
    {
        c[0] = SvfCoefficients::highPass (f, sampleRate, 1.8477590650225735);
        c[1] = SvfCoefficients::highPass (f, sampleRate, 0.7653668647301796);
    }
    else
    {
        fx2::EqBand b = active;
        b.type = activeType;
        c[0] = toSvf (designEqBandBiquad (b, sampleRate));
    }

    targetCoeffs[0] = c[0];
    targetCoeffs[1] = c[1];
    // The block forms belong to the previous coefficients; filterSteady rebuilds them once the
    // sections have settled.
    blocksReady = false;
    if (snap)
    {
        snap = false;
        sections[0].c = c[0];
        sections[1].c = c[1];
        glideSamples = 0;
        return;
    }
    // Steps start from where the sections stand now, one sixteenth of the distance each. The glide
    // ends just before the next update is due, so successive glides join up.
    for (int s = 0; s < 2; ++s)
        for (int i = 0; i < 6; ++i)
            coeffSteps[s][i] = (targetCoeffs[s].*coefficientFields[i] - sections[s].c.*coefficientFields[i]) * 0.0625;
    glideSamples = 16;
}

void CustomEqBand::update() noexcept
{
    if (target.type == activeType)
    {
        if (active.frequencyHz != target.frequencyHz)
        {
            // Glides in log frequency, so both values must be above zero: from 1000 towards 2000
            // Hz at 48 kHz, the first update gives about 1015 Hz.
            active.frequencyHz *= std::exp (std::log (target.frequencyHz / active.frequencyHz) * glide);
            // Landing exactly on the target ends the redesigns, which would otherwise go on for
            // inaudible changes and hold off the steady runs.
            if (std::abs (active.frequencyHz / target.frequencyHz - 1.0) < 0.0001)
                active.frequencyHz = target.frequencyHz;
            dirty = true;
        }
        if (active.q != target.q)
        {
            active.q += (target.q - active.q) * glide;
            if (std::abs (active.q - target.q) < 0.0001)
                active.q = target.q;
            dirty = true;
        }
        if (active.gainDb != target.gainDb)
        {
            active.gainDb += (target.gainDb - active.gainDb) * glide;
            if (std::abs (active.gainDb - target.gainDb) < 0.001)
                active.gainDb = target.gainDb;
            dirty = true;
        }
    }
    if (dirty)
    {
        dirty = false;
        design();
    }
}

bool CustomEqBand::skipsBlock() noexcept
{
    const bool gainShaped = fx2::isGainShaped (target.type);
    const bool flat = activeType == target.type && gainShaped && active.gainDb == 0.0 && target.gainDb == 0.0;
    const bool off = fade == 0.0f && ! target.enabled;
    if (flat || off)
    {
        // Once on entering bypass: no old tail may sound when the band returns, and snap spares it
        // a glide from old coefficients.
        if (! bypassed)
        {
            for (auto& s : sections)
                s.clearMemories();
            updateCountdown = 0;
            glideSamples = 0;
            bypassed = true;
            snap = true;
        }
        // Repeated on each skipped block, so the band resumes at the latest settings.
        activeType = target.type;
        active = target;
        dirty = true;
        if (flat)
            fade = target.enabled ? 1.0f : 0.0f;
        return true;
    }
    bypassed = false;
    return false;
}

[[gnu::always_inline]] inline float CustomEqBand::processSample (float input) noexcept
{
    if (updateCountdown-- <= 0)
    {
        updateCountdown = 15;
        update();
    }

    const bool fadeIn = target.enabled && activeType == target.type;
    // The type is swapped only at fade 0, where the output equals the input and wiping the
    // memories cannot click. fadeIn stays false for this sample, so the new filter starts to rise
    // on the next one.
    if (! fadeIn && fade == 0.0f && target.type != activeType)
    {
        activeType = target.type;
        active = target;
        for (auto& s : sections)
            s.clearMemories();
        snap = true;
        dirty = true;
        update();
    }

    if (glideSamples > 0)
    {
        // Fifteen additions, then the sixteenth step copies the targets, so rounding in the sums
        // does not remain.
        if (--glideSamples == 0)
        {
            sections[0].c = targetCoeffs[0];
            sections[1].c = targetCoeffs[1];
        }
        else
        {
            for (int s = 0; s < 2; ++s)
                for (int i = 0; i < 6; ++i)
                    sections[s].c.*coefficientFields[i] += coeffSteps[s][i];
        }
    }

    const double x = input;
    double y = sections[0].process (x);
    if (activeType == fx2::EqBandType::lowCut24)
        y = sections[1].process (y);

    if (fadeIn)
        fade = std::min (fade + fadeStep, 1.0f);
    else
        fade = std::max (fade - fadeStep, 0.0f);

    if (fade != 1.0f)
        y = x + (y - x) * (double)fade;
    return (float)y;
}

[[gnu::always_inline]] inline int CustomEqBand::steadyRun (int limit) noexcept
{
    // 0 sends the sample to processSample, the one place where glides, fades and type swaps
    // advance.
    if (glideSamples != 0 || fade != 1.0f || ! target.enabled || activeType != target.type)
        return 0;
    if (updateCountdown <= 0)
    {
        // The update the sample would start with, taken here: unless it starts a glide, the
        // sample only filters and joins the run.
        updateCountdown = 16;
        update();
        if (glideSamples != 0)
            return 0;
    }
    return std::min (limit, updateCountdown);
}

[[gnu::always_inline]] inline void CustomEqBand::filterSteady (float* samples, int count) noexcept
{
    // Each sample goes through the band's sections in double precision and leaves the band
    // as a float, as processSample gives it; whole blocks of eight take the block form.
    const bool second = activeType == fx2::EqBandType::lowCut24;
    int k = 0;
    if (count >= StateSpaceBlock::length)
    {
        if (! blocksReady)
        {
            blocks[0].design (sections[0].c);
            blocks[1].design (sections[1].c);
            blocksReady = true;
        }
        // The memories are written back after the blocks, so the single samples below and later
        // processSample calls continue from the same state. A run of 15 is one block and seven
        // single samples.
        double a1 = sections[0].z1, a2 = sections[0].z2, b1 = sections[1].z1, b2 = sections[1].z2;
        for (; k + StateSpaceBlock::length <= count; k += StateSpaceBlock::length)
        {
            Float4 in[2];
            __builtin_memcpy (in, samples + k, sizeof (in));
            Double4 low = __builtin_convertvector(in[0], Double4), high = __builtin_convertvector(in[1], Double4);
            blocks[0].step (low, high, a1, a2);
            if (second)
                blocks[1].step (low, high, b1, b2);
            const Float4 out[2] = { __builtin_convertvector(low, Float4), __builtin_convertvector(high, Float4) };
            __builtin_memcpy (samples + k, out, sizeof (out));
        }
        sections[0].z1 = a1;
        sections[0].z2 = a2;
        sections[1].z1 = b1;
        sections[1].z2 = b2;
    }
    for (; k < count; ++k)
    {
        double v = sections[0].process ((double)samples[k]);
        if (second)
            v = sections[1].process (v);
        samples[k] = (float)v;
    }
}

[[gnu::always_inline]] inline void CustomEqBand::run (float* samples, int count) noexcept
{
    int k = 0;
    while (k < count)
    {
        const int steady = steadyRun (count - k);
        if (steady == 0)
        {
            samples[k] = processSample (samples[k]);
            ++k;
            continue;
        }
        filterSteady (samples + k, steady);
        // With 20 samples and an update due, runs of 16 and 4 leave 12 for the next block.
        updateCountdown -= steady;
        k += steady;
    }
}

RVL_AUDIO_CLONES void CustomEqBand::process (float* samples, int count) noexcept
{
    if (! skipsBlock())
        run (samples, count);
}

void CustomEq::prepare (double fs, const std::array<fx2::EqBand, 6>& b, double outputGainDb) noexcept
{
    for (size_t i = 0; i < 6; ++i)
        bands[i].prepare (fs, b[i]);
    outputGain = outputTarget = dbToGain (outputGainDb);
    outputStep = (float)(1.0 / (0.03 * fs));
}

void CustomEq::setTargets (const std::array<fx2::EqBand, 6>& b, double outputGainDb) noexcept
{
    for (size_t i = 0; i < 6; ++i)
        bands[i].setTarget (b[i]);
    outputTarget = dbToGain (outputGainDb);
}

void CustomEq::clear() noexcept
{
    for (auto& b : bands)
        b.clear();
    outputGain = outputTarget;
}

RVL_AUDIO_CLONES void CustomEq::processBands (float* samples, int count) noexcept
{
    // Band after band: each band's output is a float that the next one takes, and a settled
    // band's blocks do not wait on each other sample by sample.
    for (size_t i = 1; i < 6; ++i)
        if (! bands[i].skipsBlock())
            bands[i].run (samples, count);
    if (outputGain == 1.0f && outputTarget == 1.0f)
        return;
    for (int k = 0; k < count; ++k)
    {
        // The clamps land exactly on the target. At 48 kHz a step is 1/1440, so going from 1.0 to
        // 0.5 takes 720 samples.
        if (outputGain < outputTarget)
            outputGain = std::min (outputGain + outputStep, outputTarget);
        else if (outputGain > outputTarget)
            outputGain = std::max (outputGain - outputStep, outputTarget);
        samples[k] *= outputGain;
    }
}
} // namespace rvl
