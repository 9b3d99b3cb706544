// The reverb's tank in runs: the settled kernel that reads and writes each ring run by run.
#include "dsp/ReverbStage.h"

#include "dsp/CpuDispatch.h"
#include "dsp/FloatLanes.h"
#include "dsp/FloatTranspose.h"
#include "dsp/ReverbTankShared.h"
#include "dsp/SvfLaggedCascade.h"

#include <algorithm>
#include <cmath>

namespace rvl
{
using namespace reverbtank;

namespace
{
/** n slots of a ring from index start on: the ring itself where they do not cross its end,
    else a copy in scratch. */
inline const float* readSpan (const float* ring, std::uint32_t mask, std::uint32_t start, int n, float* scratch) noexcept
{
    start &= mask;
    if (start + (std::uint32_t)n <= mask + 1)
        return ring + start;
    for (int i = 0; i < n; ++i)
        scratch[i] = ring[(start + (std::uint32_t)i) & mask];
    return scratch;
}

/** n floats copied eight at a time, inline: a call to memcpy costs more than the copy. */
[[gnu::always_inline]] inline void copyRun (const float* from, int n, float* to) noexcept
{
    int i = 0;
    for (; i + 8 <= n; i += 8)
    {
        Float8 x;
        loadFloat8 (x, from + i);
        storeFloat8 (to + i, x);
    }
    for (; i < n; ++i)
        to[i] = from[i];
}

inline void writeRun (float* ring, std::uint32_t mask, std::uint32_t start, const float* in, int n) noexcept
{
    start &= mask;
    if (start + (std::uint32_t)n <= mask + 1)
        copyRun (in, n, ring + start);
    else
        for (int i = 0; i < n; ++i)
            ring[(start + (std::uint32_t)i) & mask] = in[i];
}

/** Where a run of n slots from index start can be written at once: the ring itself where
    they do not cross its end, else the caller's own array, which writeRun then copies in. */
inline float* runTarget (float* ring, std::uint32_t mask, std::uint32_t start, int n, float* own) noexcept
{
    start &= mask;
    return start + (std::uint32_t)n <= mask + 1 ? ring + start : own;
}

/** Sample-major vectors to line-major runs of 8 blocks samples, and back. The eight rows
    are spelled out: as a loop the compiler copies them through the stack. */
inline void toRuns (const Float8* samples, float* runs, int stride, int blocks) noexcept
{
    for (int b = 0; b < blocks; ++b)
    {
        Float8 c[8];
        transposeFloat8 (samples + 8 * b, c);
        float* const at = runs + 8 * b;
        storeFloat8 (at, c[0]);
        storeFloat8 (at + stride, c[1]);
        storeFloat8 (at + 2 * stride, c[2]);
        storeFloat8 (at + 3 * stride, c[3]);
        storeFloat8 (at + 4 * stride, c[4]);
        storeFloat8 (at + 5 * stride, c[5]);
        storeFloat8 (at + 6 * stride, c[6]);
        storeFloat8 (at + 7 * stride, c[7]);
    }
}

inline void fromRuns (const float* runs, int stride, Float8* samples, int blocks) noexcept
{
    for (int b = 0; b < blocks; ++b)
    {
        const float* const at = runs + 8 * b;
        Float8 r[8];
        loadFloat8 (r[0], at);
        loadFloat8 (r[1], at + stride);
        loadFloat8 (r[2], at + 2 * stride);
        loadFloat8 (r[3], at + 3 * stride);
        loadFloat8 (r[4], at + 4 * stride);
        loadFloat8 (r[5], at + 5 * stride);
        loadFloat8 (r[6], at + 6 * stride);
        loadFloat8 (r[7], at + 7 * stride);
        transposeFloat8 (r, samples + 8 * b);
    }
}
} // namespace

int ReverbStage::longestRun() const noexcept
{
    // A crossfade that starts in this step still moves its position here, so that step
    // takes the plain path. Every ring read of the segment must reach back further than
    // the segment is long, so that all reads can go before all writes.
    if (crossfading)
        return 0;
    int longest = longRun;
    for (int k = 0; k < numLines; ++k)
        longest = std::min ({ longest, (int)current.lines[k] - 1, current.loopAllPasses[k] });
    for (int i = 0; i < numDiffusers; ++i)
        longest = std::min (longest, current.diffusers[i]);
    return longest;
}

bool ReverbStage::isSettled() const noexcept
{
    // Then a control step only moves the lines and the ducking target.
    return ! crossfading && ! geometryChanged && ! crossfadeRanLastStep && std::equal (std::begin (values), std::end (values), std::begin (targets));
}

RVL_AUDIO_CLONES int ReverbStage::runInRuns (const float* send, const float* key, float* returnLeft, float* returnRight, int length, float& peak) noexcept
{
    // The arithmetic of runSegment, sample for sample, with every ring read and written in
    // runs of consecutive samples. Within a segment nothing couples the lines but the
    // damping recursions, so everything else goes line by line across the segment's
    // samples; only those recursions run sample by sample, all lines in one vector. Control
    // steps inside the segment (when settled) move the lines and the ducking target at the
    // samples where updateControl would have.
    constexpr int most = longRun + 8;
    constexpr int runStride = longRun + 24; // room for a last piece's 16 positions
    const int blocks = (length + 7) / 8, lanes = 8 * blocks;
    const std::uint32_t w0 = writeIndex;
    const Geometry& now = current;
    const float early = values[earlyLevel], g = values[diffuserGain], g2 = values[loopAllPassGain];
    const float late = values[lateLevel] * lateNormalisation, spread = values[width], level = values[outputLevel];
    const float dc = dampingCoefficient, bc = bassCoefficient;
    const int firstStep = stepCounter;
    alignas (32) float scratch[most + 4], loopScratch[most];

    // The control steps inside the segment: pieces of it that end where one begins.
    int ends[longRun / 16 + 2], pieces = 0;
    for (int end = firstStep; end < length; end += 16)
        ends[pieces++] = end;
    ends[pieces++] = length;

    // The input side: the pre-delay is written first, since a reflection may read back a
    // single sample; the diffusers' delays are all longer than the segment.
    float* const pre = preDelayRing.samples();
    const std::uint32_t preMask = preDelayRing.getMask();
    writeRun (pre, preMask, w0 + 1, send, length);

    alignas (32) float earlyLefts[most], earlyRights[most], p[most], earlyScratch[numEarly][most];
    if (early == 0.0f)
    {
        std::fill_n (earlyLefts, lanes, 0.0f);
        std::fill_n (earlyRights, lanes, 0.0f);
    }
    else
    {
        const float* runs[numEarly];
        for (int i = 0; i < numEarly; ++i)
            runs[i] = readSpan (pre, preMask, w0 + 1 - (std::uint32_t)now.early[i], lanes, earlyScratch[i]);
        for (int n = 0; n < lanes; n += 8)
        {
            Float8 l {}, r {};
            for (int i = 0; i < numEarly; ++i)
            {
                Float8 x;
                loadFloat8 (x, runs[i] + n);
                l += x * reflections[i].left;
                r += x * reflections[i].right;
            }
            storeFloat8 (earlyLefts + n, l);
            storeFloat8 (earlyRights + n, r);
        }
    }
    const float* diffused = readSpan (pre, preMask, w0 + 1 - (std::uint32_t)now.preDelay, length, scratch);
    for (int i = 0; i < numDiffusers; ++i)
    {
        float* const ring = diffuserRings[i].samples();
        const std::uint32_t mask = diffuserRings[i].getMask();
        const float* run = readSpan (ring, mask, w0 + 1 - (std::uint32_t)now.diffusers[i], length, loopScratch);
        alignas (32) float v[most];
        float* const into = runTarget (ring, mask, w0 + 1, length, v);
        for (int n = 0; n < length; ++n)
        {
            const float x = diffused[n] + g * run[n];
            into[n] = x;
            p[n] = run[n] - g * x;
        }
        if (into == v)
            writeRun (ring, mask, w0 + 1, v, length);
        diffused = p;
    }

    // Read positions of every line at every sample, as runSegment gives them, line by line
    // in place of its taps, and their extremes over the segment.
    Float8 nowLines, bases[longRun / 16 + 2], steps[longRun / 16 + 2];
    loadFloat8 (nowLines, now.lines);
    loadFloat8 (bases[0], modulation);
    loadFloat8 (steps[0], modulationStep);
    const auto firstMotion = (float)(16 - firstStep);
    Float8 lowest, highest;
    motionAt (bases[0], steps[0], firstMotion, lowest);
    lowest += nowLines;
    highest = lowest;
    for (int piece = 0, from = 0; piece < pieces; from = ends[piece++])
    {
        if (piece > 0)
        {
            Float8 offsets;
            advanceMotion (motionPhasors, (double)values[motion], sampleRate, offsets);
            bases[piece] = bases[piece - 1];
            steps[piece] = steps[piece - 1];
            startMotionStep (bases[piece], steps[piece], offsets);
        }
        // Within a piece a line moves one way only, so its extremes are at the ends.
        const float j0 = piece == 0 ? firstMotion : 0.0f;
        Float8 first, last;
        motionAt (bases[piece], steps[piece], j0, first);
        motionAt (bases[piece], steps[piece], j0 + (float)(ends[piece] - 1 - from), last);
        first += nowLines;
        last += nowLines;
        lowest = first < lowest ? first : lowest;
        lowest = last < lowest ? last : lowest;
        highest = first > highest ? first : highest;
        highest = last > highest ? last : highest;
    }
    storeFloat8 (modulation, bases[pieces - 1]);
    storeFloat8 (modulationStep, steps[pieces - 1]);

    // Each piece writes 16 positions, the next piece's first ones over its own last ones.
    alignas (32) float runs[numLines][runStride];
    const Float8 iota = { 0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f };
    for (int k = 0; k < numLines; ++k)
    {
        float* const run = runs[k];
        const Float8 at = Float8 {} + nowLines[k];
        for (int piece = 0, from = 0; piece < pieces; from = ends[piece++])
        {
            const Float8 base = Float8 {} + bases[piece][k], step = Float8 {} + steps[piece][k];
            const Float8 j = iota + (piece == 0 ? firstMotion : 0.0f);
            Float8 low, high;
            motionAt (base, step, j, low);
            motionAt (base, step, j + 8.0f, high);
            storeFloat8 (run + from, at + low);
            storeFloat8 (run + from + 8, at + high);
        }
        for (int n = length; n < lanes; ++n)
            run[n] = run[length - 1];
    }
    for (int k = 0; k < numLines; ++k)
    {
        // The line's taps, in place of its positions.
        float* const run = runs[k];
        const float* const ring = lineRings[k].samples();
        const std::uint32_t mask = lineRings[k].getMask();
        const auto low = (std::uint32_t)lowest[k], high = (std::uint32_t)highest[k];
        float* const loop = loopAllPassRings[k].samples();
        const std::uint32_t loopMask = loopAllPassRings[k].getMask();
        const float* d = readSpan (loop, loopMask, w0 + 1 - (std::uint32_t)now.loopAllPasses[k], lanes, loopScratch);
        alignas (32) float v[most];
        float* const loopTarget = runTarget (loop, loopMask, w0 + 1, length, v);
        if (high <= low + 1)
        {
            // Sample n at whole delay i reads points n to n + 3 of the run that starts at
            // w0 - 1 - i, oldest first; one sample shorter, the run from one slot later.
            // The loop all-pass follows at once, into the line's all-pass output in place
            // of its positions.
            const float* points = readSpan (ring, mask, w0 - 1 - high, lanes + 4, scratch);
            const Float8 highAt = Float8 {} + (float)high, lowAt = Float8 {} + (float)low;
            // Sample n's tap and all-pass, eight samples from n on.
            auto block = [&] (int n, auto twoDelays, Float8& loopIn) noexcept
            {
                Float8 position, p0, p1, p2, p3;
                loadFloat8 (position, run + n);
                loadFloat8 (p0, points + n);
                loadFloat8 (p1, points + n + 1);
                loadFloat8 (p2, points + n + 2);
                loadFloat8 (p3, points + n + 3);
                if constexpr (decltype (twoDelays)::value)
                {
                    Float8 p4;
                    loadFloat8 (p4, points + n + 4);
                    const auto atHigh = position >= highAt;
                    const Float8 q0 = atHigh ? p0 : p1, q1 = atHigh ? p1 : p2, q2 = atHigh ? p2 : p3, q3 = atHigh ? p3 : p4;
                    p0 = q0, p1 = q1, p2 = q2, p3 = q3;
                    position -= atHigh ? highAt : lowAt;
                }
                else
                {
                    position -= highAt;
                }
                const Float8& f = position;
                // At a fraction of 0 this is p2 itself, as the plain path's check gives.
                const Float8 tap = p2 + f * (0.5f * (p1 - p3) + f * ((p3 - 2.5f * p2 + 2.0f * p1 - 0.5f * p0) + f * (0.5f * (p0 - p3) + 1.5f * (p2 - p1))));
                Float8 delayed;
                loadFloat8 (delayed, d + n);
                loopIn = tap + g2 * delayed;
                storeFloat8 (run + n, delayed - g2 * loopIn);
            };
            auto taps = [&] (auto twoDelays) noexcept
            {
                const int whole = length & ~7;
                for (int n = 0; n < whole; n += 8)
                {
                    Float8 loopIn;
                    block (n, twoDelays, loopIn);
                    storeFloat8 (loopTarget + n, loopIn);
                }
                if (whole < length)
                {
                    Float8 loopIn;
                    block (whole, twoDelays, loopIn);
                    for (int i = 0; whole + i < length; ++i)
                        loopTarget[whole + i] = loopIn[i];
                }
            };
            if (high == low)
                taps (std::false_type {});
            else
                taps (std::true_type {});
        }
        else
        {
            for (int n = 0; n < lanes; ++n)
            {
                const float position = run[n];
                const auto at = (std::uint32_t)position;
                const float frac = position - (float)at;
                const std::uint32_t w = w0 + (std::uint32_t)n + 1;
                const float y0 = ring[(w - at) & mask];
                const float yp = ring[(w - at + 1) & mask], y1 = ring[(w - at - 1) & mask], y2 = ring[(w - at - 2) & mask];
                const float c = y0 + frac * (0.5f * (y1 - yp) + frac * ((yp - 2.5f * y0 + 2.0f * y1 - 0.5f * y2) + frac * (0.5f * (y2 - yp) + 1.5f * (y0 - y1))));
                const float tap = frac == 0.0f ? y0 : c;
                const float x = tap + g2 * d[n];
                if (n < length)
                    loopTarget[n] = x;
                run[n] = d[n] - g2 * x;
            }
        }
        if (loopTarget == v)
            writeRun (loop, loopMask, w0 + 1, v, length);
    }

    // The damping and bass filters, every line at once, two samples a step: the state after
    // the second straight from the one before the first, so that each recursion waits one
    // multiply-add per two samples.
    Float8 lineSamples[most];
    fromRuns (runs[0], runStride, lineSamples, blocks);
    Float8 d1, d2, bf, lg;
    loadFloat8 (d1, damping1);
    loadFloat8 (d2, damping2);
    loadFloat8 (bf, bassFactor);
    loadFloat8 (lg, loopGain);
    {
        const float dcTwice = dc * dc, dcIn = dc * (1.0f - dc), dcNew = 1.0f - dc;
        const float bcTwice = bc * bc, bcIn = bc * (1.0f - bc), bcNew = 1.0f - bc;
        int n = 0;
        for (; n + 1 < length; n += 2)
        {
            const Float8 y0 = lineSamples[n], y1 = lineSamples[n + 1];
            const Float8 first1 = y0 + (d1 - y0) * dc;
            const Float8 first2 = first1 + (d2 - first1) * bc;
            d1 = dcTwice * d1 + (dcIn * y0 + dcNew * y1);
            d2 = bcTwice * d2 + (bcIn * first1 + bcNew * d1);
            lineSamples[n] = (first1 - bf * first2) * lg;
            lineSamples[n + 1] = (d1 - bf * d2) * lg;
        }
        if (n < length)
        {
            const Float8 y = lineSamples[n];
            d1 = y + (d1 - y) * dc;
            d2 = d1 + (d2 - d1) * bc;
            lineSamples[n] = (d1 - bf * d2) * lg;
        }
    }
    for (int n = length; n < lanes; ++n)
        lineSamples[n] = Float8 {};
    storeFloat8 (damping1, d1);
    storeFloat8 (damping2, d2);
    toRuns (lineSamples, runs[0], runStride, blocks);

    // The Householder matrix and the outputs across the samples: the lines' sum and their
    // even and odd alternating sums folded in halves, pairs (k, k + 4), then (k, k + 2).
    alignas (32) float means[most], injections[most], lefts[most], rights[most];
    for (int n = 0; n < length; ++n)
    {
        const float f0 = runs[0][n] + runs[4][n], f1 = runs[1][n] + runs[5][n];
        const float f2 = runs[2][n] + runs[6][n], f3 = runs[3][n] + runs[7][n];
        means[n] = ((f0 + f2) + (f1 + f3)) * 0.25f;
        injections[n] = p[n] * 0.35355338f;
        const float even = f0 - f2, odd = f1 - f3;
        const float left = (even + 0.55f * odd) * late + early * earlyLefts[n];
        const float right = (odd - 0.55f * even) * late + early * earlyRights[n];
        const float mid = (left + right) * 0.5f;
        const float side = (left - right) * spread * 0.5f;
        lefts[n] = mid + side;
        rights[n] = mid - side;
    }
    for (int k = 0; k < numLines; ++k)
    {
        float* const run = runs[k];
        const float sign = (k & 1) == 0 ? 1.0f : -1.0f;
        float* const ring = lineRings[k].samples();
        const std::uint32_t mask = lineRings[k].getMask();
        float* const into = runTarget (ring, mask, w0 + 1, length, run);
        for (int n = 0; n < length; ++n)
            into[n] = run[n] - means[n] + sign * injections[n];
        if (into == run)
            writeRun (ring, mask, w0 + 1, run, length);
    }

    // The output filters, both channels and both filters in one register; beside them the
    // ducking's follower, a recursion of its own that the processor overlaps with theirs.
    // Then ducking and level.
    alignas (32) float gains[most];
    SendDucker duck = ducker;
    int nextStep = firstStep;
    const float clear = values[clearWords];
    auto outputs = [&] (int n, double& l, double& r) noexcept
    {
        l = (double)lefts[n];
        r = (double)rights[n];
        gains[n] = duck.runSample (n, key[n], nextStep, clear, 14.0f);
    };
    runSvfStereoCascadeLaggedFrom (lowCutFilters[0], lowCutFilters[1], highCutFilters[0], highCutFilters[1], outputs, lefts, rights, length);
    ducker = duck;
    Float8 peaks {};
    for (int n = length; n < lanes; ++n)
        lefts[n] = rights[n] = 0.0f;
    for (int n = 0; n < lanes; n += 8)
    {
        Float8 l, r;
        loadFloat8 (l, lefts + n);
        loadFloat8 (r, rights + n);
        const Float8 al = l < 0.0f ? -l : l, ar = r < 0.0f ? -r : r;
        peaks = al > peaks ? al : peaks;
        peaks = ar > peaks ? ar : peaks;
    }
    for (int n = 0; n < length; ++n)
    {
        const float out = gains[n] * level;
        returnLeft[n] += lefts[n] * out;
        returnRight[n] += rights[n] * out;
    }
    for (int k = 0; k < 8; ++k)
        peak = std::max (peak, peaks[k]);

    writeIndex = w0 + (std::uint32_t)length;
    written = std::min (written + (std::uint32_t)length, writtenLimit);
    return length;
}
} // namespace rvl
