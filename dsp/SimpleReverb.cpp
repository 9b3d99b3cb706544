#include "dsp/SimpleReverb.h"

#include "dsp/CpuDispatch.h"
#include "dsp/FloatLanes.h"
#include "dsp/FloatTranspose.h"

#include "dsp/FilterDesign.h"

#include <algorithm>
#include <cmath>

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
    rotationCos = std::cos (2.0 * pi * phaseIncrement);
    rotationSin = std::sin (2.0 * pi * phaseIncrement);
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

    // Three passes, each a loop whose samples the processor can overlap: the pre-delay and
    // all-passes with the modulation, which the network never feeds back into; the
    // network; the band limit.
    constexpr int most = maxRun;
    float diffused[most];
    double sines[most], cosines[most];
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
    for (int k = 0; k < count; ++k)
    {
        if (! stagesLongerThanRun)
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

        sines[k] = u;
        cosines[k] = c;
        phase += phaseIncrement;
        if (phase >= 1.0)
            phase -= 1.0;
        const double nextU = u * rotationCos + c * rotationSin;
        c = c * rotationCos - u * rotationSin;
        u = nextU;
    }

    // The network in chunks that read nothing they write (a line is at least 30 ms long, a
    // whole block at 48 kHz): a chunk's reads, arithmetic and writes go in loops of their own.
    float lefts[most], rights[most];
    Float8 damped, gains, outputs[most], feedbacks[most];
    loadFloat8 (damped, damping);
    loadFloat8 (gains, lineGains);
    float shortestLine = lineDelays[0];
    for (float d : lineDelays)
        shortestLine = std::min (shortestLine, d);
    const int chunk = std::max (1, (int)(shortestLine - modulationDepth) - 3);

    float* lineData[numLines];
    std::uint32_t lineMask[numLines], lineWrite[numLines];
    for (int j = 0; j < numLines; ++j)
    {
        lineData[j] = lineRings[j].samples();
        lineMask[j] = lineRings[j].getMask();
        lineWrite[j] = lineRings[j].writeIndex();
    }

    // The network's arithmetic of sample k, for both ways of reading the lines.
    auto networkStep = [&] (int k) noexcept
    {
        const Float8 o = outputs[k];
        const float p = diffused[k] * invSqrt8;
        damped = o + (damped - o) * dampingCoefficient;
        const Float8 a = damped * gains;
        // Summed as a tree: the eight lines are independent, and a serial chain of adds
        // would be the longest dependency of the whole loop.
        const float sum = ((a[0] + a[1]) + (a[2] + a[3])) + ((a[4] + a[5]) + (a[6] + a[7]));
        feedbacks[k] = a - sum * 2.0f / 8.0f + injectionSign * p;
        lefts[k] = (o[0] - o[2] + o[4] - o[6]) * lateScale;
        rights[k] = (o[1] - o[3] + o[5] - o[7]) * lateScale;
    };

    if (chunk >= count)
    {
        // One chunk: every line is read in one run of consecutive samples and written in
        // another, turned to and from sample-major vectors by transposes.
        const int blocks = (count + 7) / 8;
        const int lanes = 8 * blocks;
        for (int k = count; k < lanes; ++k)
        {
            sines[k] = sines[count - 1];
            cosines[k] = cosines[count - 1];
        }
        alignas (32) float runs[numLines][most];
        for (int j = 0; j < numLines; ++j)
        {
            const std::uint32_t write = lineWrite[j];
            if (j >= 4)
            {
                lineRings[j].readIntegerRun ((std::uint32_t)lineDelays[j], runs[j], lanes);
                continue;
            }
            // The read position as readCubicAt takes it, split into whole samples and the
            // fraction, for every sample of the run.
            alignas (32) float fractions[most];
            std::uint32_t whole[most] {};
            const double limit = (double)lineRings[j].size() - 4.0;
            for (int k = 0; k < lanes; ++k)
            {
                const auto m = (float)(j == 0 ? sines[k] : (j == 1 ? cosines[k] : (j == 2 ? -sines[k] : -cosines[k])));
                const double pos = std::clamp ((double)lineDelays[j] - 1.0 + (double)(modulationDepth * m), 1.0, limit);
                whole[k] = (std::uint32_t)pos;
                fractions[k] = (float)(pos - (double)whole[k]);
            }
            // The sine turns within a run, so every sample is checked, not just the ends.
            bool oneDelay = true;
            for (int k = 1; k < count; ++k)
                oneDelay = oneDelay && whole[k] == whole[0];
            if (! oneDelay)
            {
                for (int k = 0; k < lanes; ++k)
                    runs[j][k] = lineRings[j].readCubicAt (write + (std::uint32_t)k, (double)whole[k] + (double)fractions[k]);
                continue;
            }
            // One whole delay throughout: the four points of sample k are points k to
            // k + 3 of one run, oldest first.
            alignas (32) float points[most + 3];
            lineRings[j].readIntegerRun (whole[0] + 3, points, lanes + 3);
            for (int k = 0; k < lanes; k += 8)
            {
                Float8 f, value;
                loadFloat8 (f, fractions + k);
                cubicFromRun (points + k, f, value);
                storeFloat8 (runs[j] + k, value);
            }
        }
        for (int b = 0; b < blocks; ++b)
        {
            Float8 rows[numLines];
            for (int j = 0; j < numLines; ++j)
                loadFloat8 (rows[j], runs[j] + 8 * b);
            transposeFloat8 (rows, outputs + 8 * b);
        }

        for (int k = 0; k < count; ++k)
            networkStep (k);
        for (int k = count; k < lanes; ++k)
            feedbacks[k] = Float8 {};

        for (int b = 0; b < blocks; ++b)
        {
            Float8 columns[numLines];
            transposeFloat8 (feedbacks + 8 * b, columns);
            for (int j = 0; j < numLines; ++j)
                storeFloat8 (runs[j] + 8 * b, columns[j]);
        }
        for (int j = 0; j < numLines; ++j)
            lineRings[j].pushRun (runs[j], count);
    }
    else
    {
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
                networkStep (k);

            for (int k = from; k < to; ++k)
                for (int j = 0; j < numLines; ++j)
                    lineRings[j].push (feedbacks[k][j]);
            for (int j = 0; j < numLines; ++j)
                lineWrite[j] = lineRings[j].writeIndex();
        }
    }
    storeFloat8 (damping, damped);

    for (int k = 0; k < count; ++k)
    {
        const auto hl = (float)highPass[0].process ((double)lefts[k]);
        const auto hr = (float)highPass[1].process ((double)rights[k]);
        const auto yl = (float)lowPass[0].process ((double)hl);
        const auto yr = (float)lowPass[1].process ((double)hr);
        returnLeft[k] += yl;
        returnRight[k] += yr;
        peak = std::max ({ peak, std::abs (yl), std::abs (yr) });
    }
}
} // namespace rvl
