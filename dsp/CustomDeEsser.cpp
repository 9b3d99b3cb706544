#include "dsp/CustomDeEsser.h"

#include "dsp/CpuDispatch.h"

#include "dsp/EnvelopeCoefficients.h"
#include "dsp/SvfPair.h"
#include "dsp/VectorMath.h"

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

[[gnu::always_inline]] inline void CustomDeEsser::targetReductions (float* bands, float* fulls, int count, float* targets) noexcept
{
    // The logarithms eight at a time, within a few units in the last place of log10f; a
    // level within a hundredth of a dB of the knee's foot takes targetReduction itself, so
    // whether the de-esser starts to reduce is decided exactly as there.
    constexpr float dbPerNeper = 8.68588963806503655f; // 20 log10 (x) = dbPerNeper ln x
    const float offset = 0.2f * (float)settings.sensitivityPercent, amount = (float)settings.amountDb;
    for (int i = count; i < ((count + 7) & ~7); ++i)
        bands[i] = fulls[i] = 1.0f;
    for (int i = 0; i < count; i += 8)
    {
        Float8 band, full;
        loadFloat8 (band, bands + i);
        loadFloat8 (full, fulls + i);
        Float8 q = band / (full < 0.000001f ? 0.000001f - Float8 {} : full);
        logFloat8 (q);
        storeFloat8 (targets + i, dbPerNeper * q + offset);
    }
    for (int i = 0; i < count; ++i)
    {
        const float r = targets[i];
        if (bands[i] <= 0.001f)
            targets[i] = 0.0f;
        else if (std::abs (r + 2.5f) < 0.01f)
            targets[i] = targetReduction (bands[i], fulls[i]);
        else
            targets[i] = std::min (1.4f * (r <= -2.5f ? 0.0f : (r < 2.5f ? (r + 2.5f) * (r + 2.5f) / 10.0f : r)), amount);
    }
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
        // Lanes 2 and 3 repeat 0 and 1 and are never read.
        const Float4 attacks { bandAttack, fullAttack, bandAttack, fullAttack }, releases { bandRelease, fullRelease, bandRelease, fullRelease };
        const Float4 attackRests = 1.0f - attacks, releaseRests = 1.0f - releases;
        Float4 levels { bandEnvelope, fullEnvelope, bandEnvelope, fullEnvelope };

        // The envelopes and gain updates over [k, stop), the detector's output there done:
        // the envelopes first, noting their levels at each update, then the updates' targets
        // eight at a time, then the updates in turn.
        auto follow = [&](int k, int stop) __attribute__ ((always_inline))
        {
            constexpr int mostUpdates = 16; // a chunk of 32 samples has at most 8
            alignas (32) float bands[mostUpdates], fulls[mostUpdates], targets[mostUpdates];
            int ats[mostUpdates];
            bool heldBefore[mostUpdates];
            int updateCount = 0;
            bool heldAfter = false;
            while (k < stop)
            {
                const bool updates = gainCountdown < stop - k;
                const int end = updates ? k + gainCountdown + 1 : stop;
                gainCountdown = updates ? 3 : gainCountdown - (stop - k);
                for (int n = k; n < end; ++n)
                {
                    // Both envelopes in one register, each lane as followEnvelope computes it,
                    // attacking and releasing both worked out while the compare runs.
                    const Float4 input { (float)std::abs (detected[n]), std::abs (samples[n]), 0.0f, 0.0f };
                    const Float4 attacked = attackRests * input + attacks * levels;
                    const Float4 released = releaseRests * input + releases * levels;
                    levels = levels < input ? attacked : released;
                }
                if (updates)
                {
                    bands[updateCount] = levels[0];
                    fulls[updateCount] = levels[1];
                    ats[updateCount] = end - 1;
                    heldBefore[updateCount++] = end - 1 > k;
                }
                else
                {
                    heldAfter = true;
                }
                k = end;
            }
            targetReductions (bands, fulls, updateCount, targets);
            for (int u = 0; u < updateCount; ++u)
            {
                // The readout takes the reduction held on samples before the update, then its own.
                if (heldBefore[u])
                    largest = std::max (largest, reductionDb);
                if (moveReduction (targets[u]))
                    designs[designCount++] = { ats[u], shelfTarget, bellTarget };
                largest = std::max (largest, reductionDb);
            }
            if (heldAfter)
                largest = std::max (largest, reductionDb);
        };

        // The detector's sections in series, side by side in one register, the second `lag`
        // samples behind the first: step j takes sample j into the first and the first's
        // output of sample j - lag into the second, so within a step neither waits on the
        // other. Each section computes what its own process would.
        constexpr int lag = 4;
        double carried[lag];
        for (int j = 0; j < std::min (count, lag); ++j)
            carried[j] = detector1.process ((double)samples[j]);
        SvfPair pair (detector1, detector2);
        auto detect = [&] (int j)
        {
            double& slot = carried[j & (lag - 1)];
            const Double2 y = pair.process (Double2 { (double)samples[j], slot });
            detected[j - lag] = y[1];
            slot = y[0];
        };
        bool finished = false;
        auto finishDetector = [&]
        {
            pair.storeTo (detector1, detector2);
            for (int n = std::max (0, count - lag); n < count; ++n)
                detected[n] = detector2.process (carried[n & (lag - 1)]);
            finished = true;
        };
        // The steps that give the outputs up to `end`; the last lag outputs need the finish.
        int step = lag;
        auto detectThrough = [&] (int end)
        {
            for (const int last = std::min (end + lag, count); step < last; ++step)
                detect (step);
            if (end + lag > count && ! finished)
                finishDetector();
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
        detectThrough (first);
        follow (0, first);

        for (int a = 0; a < count; a += chunk)
        {
            const int b = std::min (a + chunk, count);
            // The next chunk's outputs [b, c), their steps in the loop of this chunk's shapes.
            const int c = std::min (b + chunk, count);
            const int lastStep = std::min (c + lag, count);
            int n = a;
            for (; n < b && step < lastStep; ++n, ++step)
            {
                detect (step);
                shapeAt (n);
            }
            for (; n < b; ++n)
                shapeAt (n);
            if (b < count)
            {
                detectThrough (c);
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
