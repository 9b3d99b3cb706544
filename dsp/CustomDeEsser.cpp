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

/** One sample of the two shapes: shape 0 the shelf, 1 the bell, 2 between by mix, and -1
    whichever mix asks for. removed (may be null) takes input minus output. */
template <int shape>
[[gnu::always_inline]] inline void shapeSample (SvfLanes& r, float* samples, float* removed, int k, float mix) noexcept
{
    const float in = samples[k];
    const Double2 shaped = r.process ((double)in);
    const double s = shaped[0], p = shaped[1];
    double out = s + (p - s) * (double)mix;
    if (shape == 0 || (shape < 0 && mix == 0.0f))
        out = s;
    else if (shape == 1 || (shape < 0 && mix == 1.0f))
        out = p;
    const auto outF = (float)out;
    if (removed != nullptr)
        removed[k] = in - outF;
    samples[k] = outF;
}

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

[[gnu::always_inline]] inline float CustomDeEsser::targetReduction (float band, float full) noexcept
{
    if (band <= 0.001f)
        return 0.0f;
    const float level = std::max (full, 0.000001f);
    // Below the knee's foot by a safe margin no logarithm is needed: the result is the same.
    if (settings.sensitivityPercent != footSensitivity)
    {
        footSensitivity = settings.sensitivityPercent;
        footRatio = (float)(std::pow (10.0, (-2.5 - 0.2 * (double)(float)footSensitivity) / 20.0) * 0.9999);
    }
    float r = 0.0f;
    if (band >= level * footRatio)
    {
        r = 20.0f * std::log10 (band / level) + 0.2f * (float)settings.sensitivityPercent;
        if (r <= -2.5f)
            r = 0.0f;
        else if (r < 2.5f)
            r = (r + 2.5f) * (r + 2.5f) / 10.0f;
    }
    return std::min (1.4f * r, (float)settings.amountDb);
}

[[gnu::always_inline]] inline bool CustomDeEsser::moveReduction (float c) noexcept
{
    const float rc = c > reductionDb ? reductionAttack : reductionRelease;
    reductionDb = (reductionDb - c) * rc + c;
    if (c == 0.0f && reductionDb < 0.01f)
        reductionDb = 0.0f;
    // A release moves the reduction by a few thousandths of a dB per update: the sections
    // follow in steps of designStepDb, and land exactly on no reduction.
    const float moved = std::abs (reductionDb - lastDesignedDb);
    if (! (redesign || moved >= designStepDb || (reductionDb == 0.0f && moved > 0.0f)))
        return false;
    lastDesignedDb = reductionDb;
    redesign = false;
    designReduction ((double)reductionDb, shelfTarget, bellTarget);
    return true;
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
    int glideLeft = glideSamples;
    float mix = shapeMix;
    // What the sections glide towards: the design of the update the shapes have reached.
    SvfCoefficients glideShelf = shelfTarget, glideBell = bellTarget;

    // The sections glide towards the design just made, over 4 samples.
    auto startGlide = [&]
    {
        for (int i = 0; i < 6; ++i)
        {
            const auto f = coefficientFields[i];
            steps[i] = (Double2 { glideShelf.*f, glideBell.*f } - reduction.*laneFields[i]) * 0.25;
        }
        glideLeft = 4;
    };

    // One glide step and one sample of the two shapes.
    auto shape = [&] (int k)
    {
        if (glideLeft > 0)
        {
            if (--glideLeft == 0)
            {
                for (int i = 0; i < 6; ++i)
                {
                    const auto f = coefficientFields[i];
                    reduction.*laneFields[i] = Double2 { glideShelf.*f, glideBell.*f };
                }
            }
            else
            {
                for (int i = 0; i < 6; ++i)
                    reduction.*laneFields[i] += steps[i];
            }
        }

        if (mix < shapeTarget)
            mix = std::min (mix + 0.002f, shapeTarget);
        else if (mix > shapeTarget)
            mix = std::max (mix - 0.002f, shapeTarget);

        shapeSample<-1> (reduction, samples, removed, k, mix);
    };

    constexpr int mostDetected = 256;
    if (frequency == frequencyTarget && count <= mostDetected)
    {
        // With the frequency settled no update redesigns the detector in this block. The
        // block goes in chunks: the detector's two sections run over a chunk, then the
        // envelopes and the gain updates note each design, and the shapes of that chunk
        // run in one loop with the detector of the next, two recursions that overlap. A
        // glide lasts 4 samples, as long as an update's interval, so each design starts
        // from the one before.
        double detected[mostDetected];
        // The frequency update's countdown runs in steps of 16 and finds nothing to do.
        updateCountdown = (((updateCountdown - count) % 16) + 16) % 16;

        struct Design
        {
            int at;
            SvfCoefficients shelf, bell;
        };
        Design designs[mostDetected / 4 + 1];
        int designCount = 0;
        const Float4 attacks { bandAttack, fullAttack, 0.0f, 0.0f }, releases { bandRelease, fullRelease, 0.0f, 0.0f };
        Float4 levels { bandEnvelope, fullEnvelope, 0.0f, 0.0f };

        // The envelopes and gain updates over [k, stop), the detector's output there done.
        auto follow = [&] (int k, int stop)
        {
            while (k < stop)
            {
                const bool updates = gainCountdown < stop - k;
                const int end = updates ? k + gainCountdown + 1 : stop;
                gainCountdown = updates ? 3 : gainCountdown - (stop - k);
                for (int n = k; n < end; ++n)
                {
                    // Both envelopes in one register, each lane as followEnvelope computes it.
                    const Float4 input { (float)std::abs (detected[n]), std::abs (samples[n]), 0.0f, 0.0f };
                    const Float4 c = levels < input ? attacks : releases;
                    levels = (1.0f - c) * input + c * levels;
                }
                if (! updates || end - 1 > k)
                    largest = std::max (largest, reductionDb);
                if (updates)
                {
                    if (moveReduction (targetReduction (levels[0], levels[1])))
                        designs[designCount++] = { end - 1, shelfTarget, bellTarget };
                    largest = std::max (largest, reductionDb);
                }
                k = end;
            }
        };

        // The detector's sections in series, the second a sample behind the first, as
        // runSvfCascade runs them: step j takes sample j and gives the output of j - 1.
        double carried = detector1.process ((double)samples[0]);
        SvfPair pair (detector1, detector2);
        auto detect = [&] (int j)
        {
            const Double2 y = pair.process (Double2 { (double)samples[j], carried });
            detected[j - 1] = y[1];
            carried = y[0];
        };
        auto finishDetector = [&]
        {
            pair.storeTo (detector1, detector2);
            detected[count - 1] = detector2.process (carried);
        };

        constexpr int chunk = 32;
        int next = 0;
        // The shapes of sample n, taking up the design made there.
        auto shapeAt = [&] (int n)
        {
            if (next < designCount && designs[next].at == n)
            {
                glideShelf = designs[next].shelf;
                glideBell = designs[next].bell;
                ++next;
                startGlide();
            }
            shape (n);
        };

        const int first = std::min (count, chunk);
        for (int j = 1; j < first; ++j)
            detect (j);
        if (first < count)
            detect (first);
        else
            finishDetector();
        follow (0, first);

        for (int a = 0; a < count; a += chunk)
        {
            const int b = std::min (a + chunk, count);
            // The next chunk's outputs [b, c) need steps b + 1 .. c, the last one the finish.
            const int c = std::min (b + chunk, count);
            const int lastStep = std::min (c, count - 1);
            int j = b + 1;
            int n = a;
            for (; n < b && j <= lastStep; ++n, ++j)
            {
                detect (j);
                shapeAt (n);
            }
            for (; n < b; ++n)
                shapeAt (n);
            for (; j <= lastStep; ++j)
                detect (j);
            if (b < count)
            {
                if (c == count)
                    finishDetector();
                follow (b, c);
            }
        }
        bandEnvelope = levels[0];
        fullEnvelope = levels[1];
    }
    else
    {
        for (int k = 0; k < count; ++k)
        {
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

            const double x = samples[k];
            const double y = detector2.process (detector1.process (x));
            bandEnvelope = followEnvelope (bandEnvelope, (float)std::abs (y), bandAttack, bandRelease);
            fullEnvelope = followEnvelope (fullEnvelope, (float)std::abs (x), fullAttack, fullRelease);
            if (gainCountdown-- <= 0)
            {
                gainCountdown = 3;
                if (moveReduction (targetReduction (bandEnvelope, fullEnvelope)))
                {
                    glideShelf = shelfTarget;
                    glideBell = bellTarget;
                    startGlide();
                }
            }
            shape (k);
            largest = std::max (largest, reductionDb);
        }
    }

    glideSamples = glideLeft;
    shapeMix = mix;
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
