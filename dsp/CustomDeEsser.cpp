#include "dsp/CustomDeEsser.h"

#include "dsp/CpuDispatch.h"

#include "dsp/EnvelopeCoefficients.h"
#include "dsp/SvfPair.h"

#include <algorithm>
#include <cmath>

namespace rvl
{
namespace
{
constexpr double pi = 3.141592653589793;
constexpr float designStepDb = 0.01f;

constexpr double SvfCoefficients::*coefficientFields[6] = {
    &SvfCoefficients::a1, &SvfCoefficients::a2, &SvfCoefficients::a3,
    &SvfCoefficients::m0, &SvfCoefficients::m1, &SvfCoefficients::m2
};

constexpr Double2 SvfLanes::*laneFields[6] = { &SvfLanes::a1, &SvfLanes::a2, &SvfLanes::a3, &SvfLanes::m0, &SvfLanes::m1, &SvfLanes::m2 };
} // namespace

void CustomDeEsser::prepare (double fs, const fx2::DeEssState& state) noexcept
{
    sampleRate = fs;
    settings = state;
    frequency = frequencyTarget = state.frequencyHz;
    glide = 1.0 - std::exp (-16.0 / (0.015 * fs));
    bandAttack = onePoleCoefficient (0.0004, fs);
    bandRelease = onePoleCoefficient (0.01, fs);
    fullAttack = onePoleCoefficient (0.002, fs);
    fullRelease = onePoleCoefficient (0.015, fs);
    reductionAttack = (float)std::exp (-4.0 / (0.0007 * fs));
    reductionRelease = (float)std::exp (-4.0 / (0.001 * fs * std::max (state.releaseMs, 1.0)));
    shapeMix = state.focused ? 1.0f : 0.0f;
    designDetector();
    clear();
}

void CustomDeEsser::setState (const fx2::DeEssState& state) noexcept
{
    settings = state;
    frequencyTarget = state.frequencyHz;
    reductionRelease = (float)std::exp (-4.0 / (0.001 * sampleRate * std::max (state.releaseMs, 1.0)));
}

void CustomDeEsser::designDetector() noexcept
{
    const double g = std::tan (pi * std::min (0.45 * sampleRate, 0.8 * frequency) / sampleRate);
    const double k = 1.4142135623730951;
    detector1.c = detector2.c = SvfCoefficients::make (g, k, 1.0, -k, -1.0);
    // The reduction is redesigned every 4 samples; its warps move only with the frequency.
    shelfWarp = std::tan (pi * std::min (0.45 * sampleRate, 0.72 * frequency) / sampleRate);
    bellWarp = std::tan (pi * std::min (0.45 * sampleRate, frequency) / sampleRate);
}

void CustomDeEsser::designReduction (double r, SvfCoefficients& shelfOut, SvfCoefficients& bellOut) const noexcept
{
    // 10^(-r / 40) as e^(-r ln 10 / 40), the cheaper call.
    const double a = std::exp (r * -0.057564627324851142);
    const double gs = shelfWarp * std::sqrt (a);
    shelfOut = SvfCoefficients::make (gs, 1.25, a * a, a / 0.8 - 1.25 * a * a, 1.0 - a * a);
    const double gb = bellWarp;
    const double kb = 1.0 / (1.1 * a);
    bellOut = SvfCoefficients::make (gb, kb, 1.0, a / 1.1 - kb, 0.0);
}

void CustomDeEsser::clear() noexcept
{
    detector1.clearMemories();
    detector2.clearMemories();
    shelf.clearMemories();
    bell.clearMemories();
    bandEnvelope = fullEnvelope = 0.0f;
    reductionDb = lastDesignedDb = 0.0f;
    gainCountdown = glideSamples = 0;
    redesign = false;
    designReduction (0.0, shelfTarget, bellTarget);
    shelf.c = shelfTarget;
    bell.c = bellTarget;
}

RVL_AUDIO_CLONES void CustomDeEsser::process (float* samples, int count, float* removed) noexcept
{
    if (count <= 0)
    {
        readout = 0.0f;
        return;
    }
    float largest = 0.0f;
    const float shapeTarget = settings.focused ? 1.0f : 0.0f;

    // The shelf and the bell take the same input: lane 0 is the shelf, lane 1 the bell,
    // coefficients and their glide steps included.
    SvfLanes reduction (shelf, bell);
    Double2 steps[6];
    for (int i = 0; i < 6; ++i)
        steps[i] = Double2 { shelfStep[i], bellStep[i] };

    // With the frequency settled no update redesigns the detector in this block, so the
    // detector's two sections run first, over the whole block.
    constexpr int mostDetected = 256;
    double detected[mostDetected];
    const bool detectFirst = frequency == frequencyTarget && count <= mostDetected;
    if (detectFirst)
    {
        for (int k = 0; k < count; ++k)
            detected[k] = (double)samples[k];
        runSvfCascade (detector1, detector2, detected, count);
    }

    for (int k = 0; k < count; ++k)
    {
        const double x = samples[k];
        if (updateCountdown-- <= 0)
        {
            updateCountdown = 15;
            if (frequency != frequencyTarget)
            {
                frequency *= std::exp (std::log (frequencyTarget / frequency) * glide);
                if (std::abs (frequency / frequencyTarget - 1.0) < 0.0001)
                    frequency = frequencyTarget;
                designDetector();
                redesign = true;
            }
        }

        const double y = detectFirst ? detected[k] : detector2.process (detector1.process (x));
        bandEnvelope = followEnvelope (bandEnvelope, (float)std::abs (y), bandAttack, bandRelease);
        fullEnvelope = followEnvelope (fullEnvelope, (float)std::abs (x), fullAttack, fullRelease);

        if (gainCountdown-- <= 0)
        {
            gainCountdown = 3;
            float c = 0.0f;
            if (bandEnvelope > 0.001f)
            {
                float r = 20.0f * std::log10 (bandEnvelope / std::max (fullEnvelope, 0.000001f)) + 0.2f * (float)settings.sensitivityPercent;
                if (r <= -2.5f)
                    r = 0.0f;
                else if (r < 2.5f)
                    r = (r + 2.5f) * (r + 2.5f) / 10.0f;
                c = std::min (1.4f * r, (float)settings.amountDb);
            }
            const float rc = c > reductionDb ? reductionAttack : reductionRelease;
            reductionDb = (reductionDb - c) * rc + c;
            if (c == 0.0f && reductionDb < 0.01f)
                reductionDb = 0.0f;
            // A release moves the reduction by a few thousandths of a dB per update: the
            // sections follow in steps of designStepDb, and land exactly on no reduction.
            const float moved = std::abs (reductionDb - lastDesignedDb);
            if (redesign || moved >= designStepDb || (reductionDb == 0.0f && moved > 0.0f))
            {
                lastDesignedDb = reductionDb;
                redesign = false;
                designReduction ((double)reductionDb, shelfTarget, bellTarget);
                for (int i = 0; i < 6; ++i)
                {
                    const auto f = coefficientFields[i];
                    steps[i] = (Double2 { shelfTarget.*f, bellTarget.*f } - reduction.*laneFields[i]) * 0.25;
                }
                glideSamples = 4;
            }
        }

        if (glideSamples > 0)
        {
            if (--glideSamples == 0)
            {
                for (int i = 0; i < 6; ++i)
                {
                    const auto f = coefficientFields[i];
                    reduction.*laneFields[i] = Double2 { shelfTarget.*f, bellTarget.*f };
                }
            }
            else
            {
                for (int i = 0; i < 6; ++i)
                    reduction.*laneFields[i] += steps[i];
            }
        }

        if (shapeMix < shapeTarget)
            shapeMix = std::min (shapeMix + 0.002f, shapeTarget);
        else if (shapeMix > shapeTarget)
            shapeMix = std::max (shapeMix - 0.002f, shapeTarget);

        const Double2 shaped = reduction.process (x);
        const double s = shaped[0], p = shaped[1];
        const double out = shapeMix == 0.0f ? s : (shapeMix == 1.0f ? p : s + (p - s) * (double)shapeMix);
        const auto outF = (float)out;
        if (removed != nullptr)
            removed[k] = samples[k] - outF;
        samples[k] = outF;
        largest = std::max (largest, reductionDb);
    }
    reduction.storeTo (shelf, bell);
    for (int i = 0; i < 6; ++i)
    {
        const auto f = coefficientFields[i];
        shelf.c.*f = (reduction.*laneFields[i])[0];
        bell.c.*f = (reduction.*laneFields[i])[1];
        shelfStep[i] = steps[i][0];
        bellStep[i] = steps[i][1];
    }
    readout = largest;
}
} // namespace rvl
