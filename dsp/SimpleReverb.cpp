#include "dsp/SimpleReverb.h"

#include "dsp/CpuDispatch.h"
#include "dsp/FloatLanes.h"
#include "dsp/FloatTranspose.h"
#include "dsp/PairCascade.h"

#include "dsp/FilterDesign.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace rvl
{
namespace
{
constexpr double pi = 3.141592653589793;

// The "Hall" record: times in ms.
constexpr double lineMs[SimpleReverb::numLines] = { 31.1, 37.9, 43.3, 49.7, 56.3, 61.9, 68.9, 75.1 };
constexpr double allPassMs[SimpleReverb::numAllPasses] = { 4.3, 6.7, 9.9, 13.1 };
constexpr double rt60 = 2.8;
constexpr double dampingHz = 6000.0;
constexpr double modulationDepthMs = 0.5;
constexpr double modulationRateHz = 0.35;
constexpr float allPassGain = 0.65f;
constexpr double preDelayMs = 24.0;
constexpr float lateLevel = 1.0f;
constexpr float lateTrim = 0.78f;
constexpr double lowCutHz = 120.0;
constexpr double highCutHz = 9000.0;

int toSamples (double ms, double fs) noexcept
{
    return std::max (1, (int)std::lround (ms * 0.001 * fs));
}
} // namespace

void SimpleReverb::prepare (double fs)
{
    sampleRate = fs;
    preDelay = toSamples (preDelayMs, fs);
    preDelayRing.allocate ((std::uint32_t)preDelay + 6);

    for (int i = 0; i < numAllPasses; ++i)
    {
        allPassDelays[i] = toSamples (allPassMs[i], fs);
        allPassRings[i].allocate ((std::uint32_t)allPassDelays[i] + 6);
    }

    dampingCoefficient = (float)std::exp (-2.0 * pi * dampingHz / fs);
    const double d = dampingCoefficient;
    const double n = (1.0 - d) / std::sqrt (1.0 - 2.0 * d * std::cos (2.0 * pi * 1000.0 / fs) + d * d);
    modulationDepth = (float)(modulationDepthMs * 0.001 * fs);

    int longestLine = 0;
    for (int k = 0; k < numLines; ++k)
    {
        const int delay = toSamples (lineMs[k], fs);
        longestLine = std::max (longestLine, delay);
        lineDelays[k] = (float)delay;
        lineRings[k].allocate ((std::uint32_t)modulationDepth + (std::uint32_t)delay + 8);
        lineGains[k] = (float)(std::pow (10.0, -3.0 * delay / (rt60 * fs)) / n);
    }

    phaseIncrement = modulationRateHz / fs;
    for (int k = 0; k <= maxRun; ++k)
    {
        turnCosines[k] = std::cos (2.0 * pi * phaseIncrement * k);
        turnSines[k] = std::sin (2.0 * pi * phaseIncrement * k);
    }
    for (int c = 0; c < 2; ++c)
    {
        highPass[c].c = designCookbookHighPass (std::clamp (lowCutHz, 1.0, 0.45 * fs), 1.414, fs);
        lowPass[c].c = designCookbookLowPass (std::clamp (highCutHz, 1.0, 0.45 * fs), 1.414, fs);
    }
    longestPath = preDelay + longestLine;
    reset();
}

void SimpleReverb::release() noexcept
{
    preDelayRing.release();
    for (auto& r : allPassRings)
        r.release();
    for (auto& r : lineRings)
        r.release();
}

void SimpleReverb::reset() noexcept
{
    preDelayRing.clear();
    for (auto& r : allPassRings)
        r.clear();
    for (auto& r : lineRings)
        r.clear();
    std::fill (std::begin (damping), std::end (damping), 0.0f);
    for (int c = 0; c < 2; ++c)
    {
        highPass[c].clearMemories();
        lowPass[c].clearMemories();
    }
    phase = 0.0;
    silentSamples = 0;
    idle = true;
}

void SimpleReverb::process (const float* send, float* returnLeft, float* returnRight, int count) noexcept
{
    bool silent = true;
    for (int k = 0; k < count && silent; ++k)
        silent = send[k] == 0.0f;
    if (idle && silent)
        return;

    idle = false;
    float peak = 0.0f;

    // sin and cos of the modulation phase, exact at the block start and rotated by the
    // phase increment per sample, which is the same curve without two calls per sample.
    double u = std::sin (2.0 * pi * phase), c = std::cos (2.0 * pi * phase);
    for (int done = 0; done < count; done += maxRun)
    {
        const int n = std::min (maxRun, count - done);
        render (send + done, returnLeft + done, returnRight + done, n, u, c, peak);
    }

    // As in the echo: a live tail restarts the count.
    if (! silent || peak >= 1e-6f)
    {
        silentSamples = 0;
    }
    else
    {
        silentSamples += count;
        if (silentSamples > count + longestPath)
            idle = true;
    }
}

RVL_AUDIO_CLONES void SimpleReverb::render (const float* send, float* returnLeft, float* returnRight, int count, double& u, double& c,
                                            float& peak) noexcept
{
    const float invSqrt8 = 1.0f / std::sqrt (8.0f);
    const float lateScale = lateLevel * lateTrim / std::sqrt (4.0f);
    const Float8 injectionSign = { 1.0f, -1.0f, 1.0f, -1.0f, 1.0f, -1.0f, 1.0f, -1.0f };

    // Passes over the run, each a loop whose samples the processor can overlap: the
    // pre-delay and all-passes, which the network never feeds back into; the modulation;
    // the lines' reads; the damping, the only recursion of the network; the matrix; the
    // band limit.
    constexpr int most = maxRun;
    alignas (32) float diffused[most] {};
    alignas (32) double sines[most], cosines[most];
    static_assert (most % 8 == 0);
    bool stagesLongerThanRun = preDelay >= count;
    for (int i = 0; i < numAllPasses; ++i)
        stagesLongerThanRun = stagesLongerThanRun && allPassDelays[i] >= count;
    if (stagesLongerThanRun)
    {
        // No stage reads what the run pushes, so each goes across the run at once.
        preDelayRing.readIntegerRun ((std::uint32_t)preDelay, diffused, count);
        preDelayRing.pushRun (send, count);
        for (int i = 0; i < numAllPasses; ++i)
        {
            float d[most], v[most];
            allPassRings[i].readIntegerRun ((std::uint32_t)allPassDelays[i], d, count);
            for (int k = 0; k < count; ++k)
            {
                v[k] = diffused[k] + allPassGain * d[k];
                diffused[k] = d[k] - allPassGain * v[k];
            }
            allPassRings[i].pushRun (v, count);
        }
    }
    else
    {
        for (int k = 0; k < count; ++k)
        {
            preDelayRing.push (send[k]);
            float p = preDelayRing.readInteger ((std::uint32_t)preDelay + 1);
            for (int i = 0; i < numAllPasses; ++i)
            {
                auto& ring = allPassRings[i];
                const float d = ring.readInteger ((std::uint32_t)allPassDelays[i]);
                const float v = p + allPassGain * d;
                ring.push (v);
                p = d - allPassGain * v;
            }
            diffused[k] = p;
        }
    }

    // The modulation's sine and cosine at every sample of the run: the start values turned
    // by k phase increments, from a table of those turns.
    const int blocks = (count + 7) / 8;
    const int lanes = 8 * blocks;
    for (int k = 0; k < count; ++k)
    {
        sines[k] = u * turnCosines[k] + c * turnSines[k];
        cosines[k] = c * turnCosines[k] - u * turnSines[k];
    }
    for (int k = count; k < lanes; ++k)
    {
        sines[k] = sines[count - 1];
        cosines[k] = cosines[count - 1];
    }
    phase += phaseIncrement * count;
    if (phase >= 1.0)
        phase -= 1.0;
    const double nextU = u * turnCosines[count] + c * turnSines[count];
    c = c * turnCosines[count] - u * turnSines[count];
    u = nextU;

    float lefts[most], rights[most];
    Float8 damped, gains, outputs[most], feedbacks[most];
    loadFloat8 (damped, damping);
    loadFloat8 (gains, lineGains);
    float shortestLine = lineDelays[0];
    for (float d : lineDelays)
        shortestLine = std::min (shortestLine, d);
    // The network in chunks that read nothing they write (a line is at least 30 ms long, a
    // whole block at 48 kHz).
    const int chunk = std::max (1, (int)(shortestLine - modulationDepth) - 3);

    if (chunk >= count)
    {
        // One chunk: every line is read in one run of consecutive samples and written in
        // another; only the damping goes sample by sample, every line in one vector,
        // turned to and from sample-major vectors by transposes.
        alignas (32) float runs[numLines][most];
        for (int j = 0; j < numLines; ++j)
        {
            const std::uint32_t write = lineRings[j].writeIndex();
            if (j >= 4)
            {
                lineRings[j].readIntegerRun ((std::uint32_t)lineDelays[j], runs[j], lanes);
                continue;
            }
            // The read position as readCubicAt takes it, split into whole samples and the
            // fraction, for every sample of the run.
            alignas (32) float fractions[most];
            std::int32_t whole[most];
            const double limit = (double)lineRings[j].size() - 4.0, base = (double)lineDelays[j] - 1.0;
            const double* const wave = (j & 1) == 0 ? sines : cosines;
            const float sign = j < 2 ? 1.0f : -1.0f;
            // Where every read lies inside the ring, as it does at the usual rates, the clamp
            // of readCubicAt is left out: it could not change a position.
            const bool inside = base - (double)modulationDepth >= 1.0 && base + (double)modulationDepth <= limit;
            for (int k = 0; k < lanes; k += 4)
            {
                Double4 w;
                __builtin_memcpy (&w, wave + k, sizeof (w));
                const Float4 m = sign * __builtin_convertvector(w, Float4);
                const Double4 x = base + __builtin_convertvector(modulationDepth * m, Double4);
                const Double4 pos = inside ? x : (x < 1.0 ? Double4 {} + 1.0 : (limit < x ? Double4 {} + limit : x));
                const Int4 i = __builtin_convertvector(pos, Int4);
                const Float4 f = __builtin_convertvector(pos - __builtin_convertvector(i, Double4), Float4);
                __builtin_memcpy (whole + k, &i, sizeof (i));
                __builtin_memcpy (fractions + k, &f, sizeof (f));
            }
            // The sine turns within a run, so every sample counts, not just the ends; lanes
            // past the run count as its first sample.
            for (int k = count; k < lanes; ++k)
                whole[k] = whole[0];
            Int4 lows, highs;
            __builtin_memcpy (&lows, whole, sizeof (lows));
            highs = lows;
            for (int k = 4; k < lanes; k += 4)
            {
                Int4 i;
                __builtin_memcpy (&i, whole + k, sizeof (i));
                lows = i < lows ? i : lows;
                highs = i > highs ? i : highs;
            }
            const std::int32_t low = std::min (std::min (lows[0], lows[1]), std::min (lows[2], lows[3]));
            const std::int32_t high = std::max (std::max (highs[0], highs[1]), std::max (highs[2], highs[3]));
            if (high > low + 1)
            {
                for (int k = 0; k < lanes; ++k)
                    runs[j][k] = lineRings[j].readCubicAt (write + (std::uint32_t)k, (double)whole[k] + (double)fractions[k]);
                continue;
            }
            // Sample k at whole delay i reads points k to k + 3 of the run that ends at
            // write - i, oldest first; one sample shorter, the run from one slot later.
            alignas (32) float points[most + 4];
            lineRings[j].readIntegerRun ((std::uint32_t)high + 3, points, lanes + 4);
            for (int k = 0; k < lanes; k += 8)
            {
                Float8 f, value;
                loadFloat8 (f, fractions + k);
                if (high == low)
                {
                    cubicFromRun (points + k, f, value);
                }
                else
                {
                    Float8 p0, p1, p2, p3, p4;
                    loadFloat8 (p0, points + k);
                    loadFloat8 (p1, points + k + 1);
                    loadFloat8 (p2, points + k + 2);
                    loadFloat8 (p3, points + k + 3);
                    loadFloat8 (p4, points + k + 4);
                    Int8 w;
                    __builtin_memcpy (&w, whole + k, sizeof (w));
                    const auto atHigh = w == high;
                    const Float8 q0 = atHigh ? p0 : p1, c1 = atHigh ? p1 : p2, c2 = atHigh ? p2 : p3, c3 = atHigh ? p3 : p4;
                    value = c2 + f * (0.5f * (c1 - c3) + f * ((c3 - 2.5f * c2 + 2.0f * c1 - 0.5f * q0) + f * (0.5f * (q0 - c3) + 1.5f * (c2 - c1))));
                }
                storeFloat8 (runs[j] + k, value);
            }
        }

        // The lines' outputs, then their damped values by the one recursion.
        for (int k = 0; k < lanes; ++k)
        {
            lefts[k] = (runs[0][k] - runs[2][k] + runs[4][k] - runs[6][k]) * lateScale;
            rights[k] = (runs[1][k] - runs[3][k] + runs[5][k] - runs[7][k]) * lateScale;
        }
        for (int b = 0; b < blocks; ++b)
        {
            Float8 rows[numLines];
            for (int j = 0; j < numLines; ++j)
                loadFloat8 (rows[j], runs[j] + 8 * b);
            transposeFloat8 (rows, outputs + 8 * b);
        }
        for (int k = 0; k < count; ++k)
        {
            const Float8 o = outputs[k];
            damped = o + (damped - o) * dampingCoefficient;
            outputs[k] = damped;
        }
        for (int k = count; k < lanes; ++k)
            outputs[k] = Float8 {};
        for (int b = 0; b < blocks; ++b)
        {
            Float8 columns[numLines];
            transposeFloat8 (outputs + 8 * b, columns);
            for (int j = 0; j < numLines; ++j)
                storeFloat8 (runs[j] + 8 * b, columns[j] * gains[j]);
        }

        // The Householder matrix across the run: the sum as a tree, then each line's
        // feedback with its share of the injection.
        alignas (32) float shares[most], injections[most];
        for (int k = 0; k < lanes; ++k)
        {
            const float sum = ((runs[0][k] + runs[1][k]) + (runs[2][k] + runs[3][k])) + ((runs[4][k] + runs[5][k]) + (runs[6][k] + runs[7][k]));
            shares[k] = sum * 2.0f / 8.0f;
            injections[k] = diffused[k] * invSqrt8;
        }
        for (int j = 0; j < numLines; ++j)
        {
            const float sign = injectionSign[j];
            for (int k = 0; k < lanes; ++k)
                runs[j][k] = runs[j][k] - shares[k] + sign * injections[k];
            lineRings[j].pushRun (runs[j], count);
        }
    }
    else
    {
        float* lineData[numLines];
        std::uint32_t lineMask[numLines], lineWrite[numLines];
        for (int j = 0; j < numLines; ++j)
        {
            lineData[j] = lineRings[j].samples();
            lineMask[j] = lineRings[j].getMask();
            lineWrite[j] = lineRings[j].writeIndex();
        }
        for (int from = 0; from < count; from += chunk)
        {
            const int to = std::min (count, from + chunk);
            for (int k = from; k < to; ++k)
            {
                const float m[4] = { (float)sines[k], (float)cosines[k], (float)-sines[k], (float)-cosines[k] };
                // Lanes written in place: a vector assembled on the stack and loaded back at
                // once would wait for its eight stores.
                Float8& o = outputs[k];
                for (int j = 0; j < numLines; ++j)
                {
                    // The write index where this sample's pushes would have left it.
                    const std::uint32_t write = lineWrite[j] + (std::uint32_t) (k - from);
                    if (j < 4)
                    {
                        const double pos = std::clamp ((double)lineDelays[j] - 1.0 + (double)(modulationDepth * m[j]), 1.0, (double)lineRings[j].size() - 4.0);
                        o[j] = lineRings[j].readCubicAt (write, pos);
                    }
                    else
                    {
                        o[j] = lineData[j][(write - (std::uint32_t)lineDelays[j]) & lineMask[j]];
                    }
                }
            }

            for (int k = from; k < to; ++k)
            {
                const Float8 o = outputs[k];
                const float p = diffused[k] * invSqrt8;
                damped = o + (damped - o) * dampingCoefficient;
                const Float8 a = damped * gains;
                // Summed as a tree: the eight lines are independent, and a serial chain of
                // adds would be the longest dependency of the whole loop.
                const float sum = ((a[0] + a[1]) + (a[2] + a[3])) + ((a[4] + a[5]) + (a[6] + a[7]));
                feedbacks[k] = a - sum * 2.0f / 8.0f + injectionSign * p;
                lefts[k] = (o[0] - o[2] + o[4] - o[6]) * lateScale;
                rights[k] = (o[1] - o[3] + o[5] - o[7]) * lateScale;
            }

            for (int k = from; k < to; ++k)
                for (int j = 0; j < numLines; ++j)
                    lineRings[j].push (feedbacks[k][j]);
            for (int j = 0; j < numLines; ++j)
                lineWrite[j] = lineRings[j].writeIndex();
        }
    }
    storeFloat8 (damping, damped);

    // The band limit, both channels and both filters in one register.
    alignas (32) float outLeft[most], outRight[most];
    runBiquadPairCascade (highPass[0], highPass[1], lowPass[0], lowPass[1], lefts, rights, outLeft, outRight, count);
    addStereoRun (outLeft, outRight, count, returnLeft, returnRight, peak);
}
} // namespace rvl
