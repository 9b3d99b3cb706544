// The reverb's tank and its modulation: the control step, the per-sample kernel, the block entry.
#include "dsp/ReverbStage.h"

#include "dsp/CpuDispatch.h"
#include "dsp/FloatLanes.h"
#include "dsp/ReverbTankShared.h"
#include "dsp/SvfPair.h"

#include <algorithm>
#include <cmath>

/*  Implementation notes

    All rings share one write index; reads older than the samples written since the last
    clear return 0, so clear() never wipes the rings. After 0.36 s of writing no read can
    reach stale content and the checks are dropped.
*/

namespace rvl
{
using namespace reverbtank;

RVL_AUDIO_CLONES void ReverbStage::updateControl() noexcept
{
    // The geometry depends on the record alone, so it is recomputed only when that moved.
    if (! crossfading && geometryChanged)
    {
        geometryChanged = false;
        const auto g = computeGeometry();
        if (! (g == current))
        {
            target = g;
            crossfading = true;
            crossfadePosition = 0.0f;
        }
    }

    bool loopMoved = false, filtersMoved = false;
    for (int i = 0; i < numParameters; ++i)
    {
        auto& v = values[i];
        const float t = targets[i];
        if (v == t)
            continue;
        v += (t - v) * smoothing;
        if (std::abs (v - t) <= 0.0001f * std::abs (t) + 1e-6f)
            v = t;
        loopMoved = loopMoved || i == decay || i == damping || i == bass || i == decayScale;
        filtersMoved = filtersMoved || i == lowCut || i == highCut;
    }
    if (loopMoved || crossfading || crossfadeRanLastStep)
        designLoop();
    crossfadeRanLastStep = crossfading;
    if (filtersMoved)
        designFilters();

    Float8 offsets, base, step;
    advanceMotion (motionPhasors, (double)values[motion], sampleRate, offsets);
    loadFloat8 (base, modulation);
    loadFloat8 (step, modulationStep);
    startMotionStep (base, step, offsets);
    if (written == 0)
    {
        base = offsets;
        step = Float8 {};
    }
    storeFloat8 (modulation, base);
    storeFloat8 (modulationStep, step);

    ducker.updateTarget (values[clearWords], 14.0f);
}

template <bool checkAge, bool blending>
void ReverbStage::run (const float* send, const float* key, float* returnLeft, float* returnRight, int count, float& peak) noexcept
{
    int n = 0;
    while (n < count)
    {
        if (stepCounter == 0)
        {
            updateControl();
            stepCounter = 16;
        }
        int done = 0;
        if constexpr (! checkAge && ! blending)
        {
            // Settled, a run may go on across control steps; otherwise it ends with the step.
            // A small space's short delays cut the run where its reads would reach its writes.
            const int length = std::min ({ count - n, isSettled() ? longRun : stepCounter, longestRun() });
            if (length > 0)
                done = runInRuns (send + n, key + n, returnLeft + n, returnRight + n, length, peak);
        }
        if (done == 0)
            done = runSegment<checkAge, blending> (send + n, key + n, returnLeft + n, returnRight + n, std::min (count - n, stepCounter), peak);
        // The control steps the run went through, and how far the next one is.
        int next = stepCounter;
        while (next < done)
            next += 16;
        stepCounter = next - done;
        n += done;
    }
}

namespace
{
/** The feedback network's arithmetic of one sample, shared by both kernels: the state and
    the controls of one segment, held in locals; inline in each build of the kernels. */
struct NetworkStep
{
    Float8 d1, d2, bf, lg;
    float g2, dc, bc, late, early, spread;

    [[gnu::always_inline]] void run (const Float8& tap, const Float8& loopTap, float injection, float earlyLeft, float earlyRight,
                                     Float8& loopInput, Float8& feedback, float& outLeft, float& outRight) noexcept
    {
        const Float8 injectionSign = { 1.0f, -1.0f, 1.0f, -1.0f, 1.0f, -1.0f, 1.0f, -1.0f };
        const Float8 d = loopTap;
        const Float8 v = tap + g2 * d;
        const Float8 y = d - g2 * v;
        d1 = y + (d1 - y) * dc;
        d2 = d1 + (d2 - d1) * bc;
        const Float8 a = (d1 - bf * d2) * lg;
        // The lines' sum and their even and odd alternating sums from one fold in halves:
        // pairs (k, k + 4), then (k, k + 2).
        using Float2 = float __attribute__ ((vector_size (8)));
        const Float4 fours = __builtin_shufflevector (a, a, 0, 1, 2, 3) + __builtin_shufflevector (a, a, 4, 5, 6, 7);
        const Float2 low = __builtin_shufflevector (fours, fours, 0, 1), high = __builtin_shufflevector (fours, fours, 2, 3);
        const Float2 sums = low + high, differences = low - high;
        const float m = (sums[0] + sums[1]) * 0.25f;
        loopInput = v;
        feedback = a - m + injectionSign * injection;

        const float even = differences[0];
        const float odd = differences[1];
        const float left = (even + 0.55f * odd) * late + early * earlyLeft;
        const float right = (odd - 0.55f * even) * late + early * earlyRight;
        const float mid = (left + right) * 0.5f;
        const float side = (left - right) * spread * 0.5f;
        outLeft = mid + side;
        outRight = mid - side;
    }
};

/** The output filters, ducking and level of a segment, added into the returns. */
[[gnu::always_inline]] inline void addReturns (SvfPair& lowPair, SvfPair& highPair, const float* lefts, const float* rights, const float* gains,
                                               float level, int length, float* returnLeft, float* returnRight, float& peak) noexcept
{
    for (int n = 0; n < length; ++n)
    {
        const Double2 filtered = highPair.process (lowPair.process (Double2 { (double)lefts[n], (double)rights[n] }));
        const auto outLeft = (float)filtered[0];
        const auto outRight = (float)filtered[1];
        const float out = gains[n] * level;
        returnLeft[n] += outLeft * out;
        returnRight[n] += outRight * out;
        peak = std::max (peak, std::max (std::abs (outLeft), std::abs (outRight)));
    }
}
} // namespace

template <bool checkAge, bool blending>
RVL_AUDIO_CLONES int ReverbStage::runSegment (const float* send, const float* key, float* returnLeft, float* returnRight, int count, float& peak) noexcept
{
    // Every value that the ring writes could alias as far as the compiler knows is held in
    // locals for the segment, so the per-line state stays in registers.
    std::uint32_t w = writeIndex, age = written;
    float* const pre = preDelayRing.samples();
    const std::uint32_t preMask = preDelayRing.getMask();
    float* diffuser[numDiffusers];
    std::uint32_t diffuserMask[numDiffusers];
    for (int i = 0; i < numDiffusers; ++i)
    {
        diffuser[i] = diffuserRings[i].samples();
        diffuserMask[i] = diffuserRings[i].getMask();
    }
    float* line[numLines];
    float* loop[numLines];
    std::uint32_t lineMask[numLines], loopMask[numLines];
    for (int k = 0; k < numLines; ++k)
    {
        line[k] = lineRings[k].samples();
        lineMask[k] = lineRings[k].getMask();
        loop[k] = loopAllPassRings[k].samples();
        loopMask[k] = loopAllPassRings[k].getMask();
    }
    Float8 modBase, modStep, nowLines;
    loadFloat8 (modBase, modulation);
    loadFloat8 (modStep, modulationStep);
    const float firstMotion = (float)(16 - stepCounter); // samples since the control step
    const Geometry now = current, next = target;
    loadFloat8 (nowLines, now.lines);
    float position = crossfadePosition;
    const float early = values[earlyLevel], g = values[diffuserGain], g2 = values[loopAllPassGain];
    const float late = values[lateLevel] * lateNormalisation, spread = values[width], level = values[outputLevel];
    const float dc = dampingCoefficient, bc = bassCoefficient;
    NetworkStep network { {}, {}, {}, {}, g2, dc, bc, late, early, spread };
    loadFloat8 (network.d1, damping1);
    loadFloat8 (network.d2, damping2);
    loadFloat8 (network.bf, bassFactor);
    loadFloat8 (network.lg, loopGain);
    SendDucker duck = ducker;
    // Both channels' filters always share their coefficients (designFilters).
    SvfPair lowPair (lowCutFilters[0], lowCutFilters[1]), highPair (highCutFilters[0], highCutFilters[1]);

    auto read = [&] (const float* ring, std::uint32_t mask, std::uint32_t delay) noexcept
    {
        if (checkAge && delay >= age)
            return 0.0f;
        return ring[(w - delay) & mask];
    };
    auto blended = [&] (const float* ring, std::uint32_t mask, int a, int b) noexcept
    {
        const float x = read (ring, mask, (std::uint32_t)a);
        if (! blending || a == b)
            return x;
        return x + (read (ring, mask, (std::uint32_t)b) - x) * position;
    };
    auto cubic = [&] (const float* ring, std::uint32_t mask, float d) noexcept
    {
        const auto i = (std::uint32_t)d;
        const float f = d - (float)i;
        const float y0 = read (ring, mask, i);
        if (f == 0.0f)
            return y0;
        const float yp = read (ring, mask, i - 1), y1 = read (ring, mask, i + 1), y2 = read (ring, mask, i + 2);
        return y0 + f * (0.5f * (y1 - yp) + f * ((yp - 2.5f * y0 + 2.0f * y1 - 0.5f * y2) + f * (0.5f * (y2 - yp) + 1.5f * (y0 - y1))));
    };

    // Three passes over the segment, each a loop whose samples the processor can overlap:
    // the input side (ducking, pre-delay, reflections, diffusers), which the network never
    // feeds back into; the feedback network; and the output filters. First, how far the
    // segment runs: a crossfade that completes ends it.
    constexpr int most = 16;
    count = std::min (count, most);
    float positions[most];
    int length = 0;
    while (length < count)
    {
        positions[length++] = position;
        if (crossfading)
        {
            position += crossfadeStep;
            if (position >= 1.0f)
            {
                current = target;
                crossfading = false; // the next segment reads the new geometry alone
                break;
            }
        }
    }
    const float endPosition = position;
    const std::uint32_t w0 = w, age0 = age;
    auto moveTo = [&] (int n) noexcept
    {
        w = w0 + (std::uint32_t)n + 1;
        age = std::min (age0 + (std::uint32_t)n + 1, writtenLimit);
        position = positions[n];
    };

    float injections[most], earlyLefts[most], earlyRights[most], gains[most];
    for (int n = 0; n < length; ++n)
    {
        moveTo (n);
        duck.follow (key[n]);
        duck.advance();
        gains[n] = duck.gain;

        pre[w & preMask] = send[n];

        float earlyLeft = 0.0f, earlyRight = 0.0f;
        if (early > 0.0f)
        {
            for (int i = 0; i < numEarly; ++i)
            {
                const float v = blended (pre, preMask, now.early[i], next.early[i]);
                earlyLeft += v * reflections[i].left;
                earlyRight += v * reflections[i].right;
            }
        }
        earlyLefts[n] = earlyLeft;
        earlyRights[n] = earlyRight;

        float p = blended (pre, preMask, now.preDelay, next.preDelay);
        for (int i = 0; i < numDiffusers; ++i)
        {
            const float d = blended (diffuser[i], diffuserMask[i], now.diffusers[i], next.diffusers[i]);
            const float v = p + g * d;
            diffuser[i][w & diffuserMask[i]] = v;
            p = d - g * v;
        }
        injections[n] = p * 0.35355338f;
    }

    // The network in chunks that read nothing they write: every read of a line or of its
    // all-pass reaches further back than the chunk is long (at least 65 samples at 48 kHz),
    // so a chunk's reads, arithmetic and writes go in three loops of their own.
    std::uint32_t shortest = most;
    for (int k = 0; k < numLines; ++k)
    {
        const auto lineAge = (std::uint32_t)std::min (now.lines[k], next.lines[k]);
        shortest = std::min ({ shortest, lineAge > 1 ? lineAge - 1 : 1u, (std::uint32_t)std::max (1, std::min (now.loopAllPasses[k], next.loopAllPasses[k])) });
    }
    const int chunk = (int)shortest;

    float lefts[most], rights[most];
    Float8 taps[most], loopTaps[most], loopInputs[most], feedbacks[most];
    Float8 mods[most], fracs[most], y0s[most], yps[most], y1s[most], y2s[most];
    for (int from = 0; from < length; from += chunk)
    {
        const int to = std::min (length, from + chunk);
        // Scalar reads into lanes in place (a vector assembled on the stack and loaded back
        // at once would wait for its stores), then the arithmetic of all eight lines at once.
        for (int n = from; n < to; ++n)
        {
            moveTo (n);
            Float8 mod;
            motionAt (modBase, modStep, firstMotion + (float)n, mod);
            const Float8 position8 = nowLines + mod;
            mods[n] = mod;
            for (int k = 0; k < numLines; ++k)
            {
                const auto i = (std::uint32_t)position8[k];
                fracs[n][k] = position8[k] - (float)i;
                y0s[n][k] = read (line[k], lineMask[k], i);
                yps[n][k] = read (line[k], lineMask[k], i - 1);
                y1s[n][k] = read (line[k], lineMask[k], i + 1);
                y2s[n][k] = read (line[k], lineMask[k], i + 2);
                loopTaps[n][k] = blended (loop[k], loopMask[k], now.loopAllPasses[k], next.loopAllPasses[k]);
            }
        }
        for (int n = from; n < to; ++n)
        {
            const Float8 frac = fracs[n], y0 = y0s[n], yp = yps[n], y1 = y1s[n], y2 = y2s[n];
            const Float8 c = y0 + frac * (0.5f * (y1 - yp) + frac * ((yp - 2.5f * y0 + 2.0f * y1 - 0.5f * y2) + frac * (0.5f * (y2 - yp) + 1.5f * (y0 - y1))));
            taps[n] = frac == 0.0f ? y0 : c;
            if (blending)
            {
                moveTo (n);
                for (int k = 0; k < numLines; ++k)
                    if (now.lines[k] != next.lines[k])
                        taps[n][k] += (cubic (line[k], lineMask[k], next.lines[k] + mods[n][k]) - taps[n][k]) * position;
            }
        }

        for (int n = from; n < to; ++n)
            network.run (taps[n], loopTaps[n], injections[n], earlyLefts[n], earlyRights[n], loopInputs[n], feedbacks[n], lefts[n], rights[n]);

        for (int n = from; n < to; ++n)
        {
            const std::uint32_t at = w0 + (std::uint32_t)n + 1;
            for (int k = 0; k < numLines; ++k)
            {
                loop[k][at & loopMask[k]] = loopInputs[n][k];
                line[k][at & lineMask[k]] = feedbacks[n][k];
            }
        }
    }

    addReturns (lowPair, highPair, lefts, rights, gains, level, length, returnLeft, returnRight, peak);
    const int n = length;
    crossfadePosition = endPosition;
    if (length > 0)
        moveTo (length - 1);

    writeIndex = w;
    written = age;
    storeFloat8 (damping1, network.d1);
    storeFloat8 (damping2, network.d2);
    ducker = duck;
    lowPair.storeTo (lowCutFilters[0], lowCutFilters[1]);
    highPair.storeTo (highCutFilters[0], highCutFilters[1]);
    return n;
}

void ReverbStage::process (const float* send, const float* key, float* returnLeft, float* returnRight, int count) noexcept
{
    if (count <= 0)
        return;

    bool silent = true;
    for (int k = 0; k < count && silent; ++k)
        silent = send[k] == 0.0f;
    if (idle && silent)
    {
        // Nothing to redesign unless the record moved while idle.
        if (geometryChanged || ! std::equal (std::begin (values), std::end (values), std::begin (targets)))
        {
            current = target = computeGeometry();
            geometryChanged = false;
            crossfading = false;
            std::copy (std::begin (targets), std::end (targets), std::begin (values));
            designLoop();
            designFilters();
        }
        return;
    }

    idle = false;
    float peak = 0.0f;
    // A geometry crossfade can start only in a control step (blending from position 0), so
    // the cheaper kernel without blended reads runs up to and including that step.
    int done = 0;
    while (done < count)
    {
        const bool blending = crossfading;
        const int n = blending || ! geometryChanged ? count - done : std::min (count - done, stepCounter + 1);
        const bool fresh = written <= freshLimit;
        auto* l = returnLeft + done;
        auto* r = returnRight + done;
        if (blending)
            fresh ? run<true, true> (send + done, key + done, l, r, n, peak) : run<false, true> (send + done, key + done, l, r, n, peak);
        else
            fresh ? run<true, false> (send + done, key + done, l, r, n, peak) : run<false, false> (send + done, key + done, l, r, n, peak);
        done += n;
    }

    if (! silent || peak >= 1e-6f)
    {
        silentSamples = 0;
    }
    else
    {
        silentSamples += count;
        if (silentSamples > (int)(0.4 * sampleRate))
            clear();
    }
}
} // namespace rvl
