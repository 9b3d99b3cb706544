/*
 * Compresses a mono signal in place: a detector measures the level, two gain curves turn it into a
 * reduction in dB, and the resulting gain is applied with blend and makeup. processChunk runs the
 * detector over a whole chunk before any of its samples is overwritten, then alternates update,
 * which glides the settings, with processRun, which computes and applies the gains. The countdown
 * between updates carries across calls, so their spacing does not depend on the block size.
 * prepare must come first, since it sets the rate-dependent coefficients.
 */
#include "dsp/CustomCompressor.h"

#include "dsp/CpuDispatch.h"
#include "dsp/VectorMath.h"

#include <algorithm>
#include <cmath>

namespace rvl
{
namespace
{
double timeCoefficient (double seconds, double fs) noexcept { return std::exp (-1.0 / (fs * seconds)); }

double glideTowards (double value, double target, double glide) noexcept
{
    value += (target - value) * glide;
    // An exponential glide would only creep up on its target; landing on it exactly is what lets
    // update's equality test succeed.
    return std::abs (target - value) < 0.0001 ? target : value;
}

double dbToGain (double db) noexcept { return db == 0.0 ? 1.0 : std::pow (10.0, db / 20.0); }
} // namespace

double compressorAutoMakeupDb (const fx2::CompState& s) noexcept
{
    using namespace compressorcurve;
    const double leveler = levelerGainDb (-17.0 - (s.thresholdDb - 6.0), levelerSlope (s.levelerPercent));
    // With threshold -24, ratio 4, knee 8, no leveler, full blend and ample range, speech at -13
    // is 11 dB over: 11 * 0.75 = 8.25 dB, weighted by 0.8 to a makeup of 6.6 dB.
    const double fast = kneeGainDb (-13.0 - leveler - s.thresholdDb, s.kneeDb, 1.0 - 1.0 / std::max (s.ratio, 1.0));
    const double total = std::min (0.8 * fast + leveler, s.rangeDb);
    const double m = s.blendPercent / 100.0;
    return std::clamp (-20.0 * std::log10 (std::pow (10.0, -total / 20.0) * m + (1.0 - m)), 0.0, 18.0);
}

double compressorTransferDb (const fx2::CompState& s, double in) noexcept
{
    using namespace compressorcurve;
    const double leveler = levelerGainDb (in - (s.thresholdDb - 6.0), levelerSlope (s.levelerPercent));
    const double fast = kneeGainDb (in - leveler - s.thresholdDb, s.kneeDb, 1.0 - 1.0 / std::max (s.ratio, 1.0));
    const double total = std::min (fast + leveler, s.rangeDb);
    const double m = s.blendPercent / 100.0;
    // The floor of 0.000001 bounds the gain at -120 dB and keeps the logarithm finite when full
    // blend meets a very deep reduction.
    return in + s.makeupDb + 20.0 * std::log10 (std::max (std::pow (10.0, -total / 20.0) * m + (1.0 - m), 0.000001));
}

void CustomCompressor::prepare (double fs, const fx2::CompState& state) noexcept
{
    sampleRate = fs;
    c10 = timeCoefficient (0.01, fs);
    c30 = timeCoefficient (0.03, fs);
    c250 = timeCoefficient (0.25, fs);
    c80 = timeCoefficient (0.08, fs);
    c500 = timeCoefficient (0.5, fs);
    c4s = timeCoefficient (4.0, fs);
    c450 = timeCoefficient (0.45, fs);
    c700 = timeCoefficient (0.7, fs);
    // One step per 16-sample update: at 48 kHz, 16 / 720 gives 0.022, so each update covers 2.2 %
    // of the remaining distance.
    glide = 1.0 - std::exp (-16.0 / (0.015 * fs));
    holdSamples = (int)(fs * 0.008);
    settings = state;
    threshold = settings.thresholdDb;
    slope = 1.0 - 1.0 / std::max (settings.ratio, 1.0);
    // The floor keeps kneeGainDb's division by the knee finite; update compares against the same
    // floored value, so the two must match.
    knee = std::max (settings.kneeDb, 0.01);
    levelerAmount = settings.levelerPercent;
    makeupDb = settings.makeupDb;
    blendValue = settings.blendPercent / 100.0;
    range = settings.rangeDb;
    derive();
    setTimes();
    clear();
}

void CustomCompressor::setState (const fx2::CompState& state) noexcept
{
    settings = state;
    setTimes();
}

void CustomCompressor::setTimes() noexcept
{
    attack = std::exp (-1.0 / (0.001 * sampleRate * std::max (settings.attackMs, 0.001)));
    release = std::exp (-1.0 / (0.001 * sampleRate * std::max (settings.releaseMs, 0.001)));
    // Kept under half the sample rate, where the tangent below has its pole.
    const double f = std::min (0.45 * sampleRate, std::max (settings.detectorLowCutHz, 20.0));
    const double g = std::tan (3.141592653589793 * f / sampleRate);
    // Input minus sqrt 2 times the band-pass minus the low-pass leaves a Butterworth high-pass.
    // Only the coefficients change, so the filter's memories carry on.
    detector.c = SvfCoefficients::make (g, 1.4142135623730951, 1.0, -1.4142135623730951, -1.0);
}

void CustomCompressor::derive() noexcept
{
    derivedThreshold = threshold;
    derivedLevelerAmount = levelerAmount;
    levelerReference = threshold - 6.0;
    levelerSlope = compressorcurve::levelerSlope (levelerAmount);
    // A mean-square power 18 dB under the threshold; the half is the mean square of a sine with
    // peak 1. A threshold of -24 gives 10^-4.2 * 0.5 = 3.15e-5.
    pauseLevel = std::pow (10.0, (threshold - 18.0) / 10.0) * 0.5;
}

void CustomCompressor::clear() noexcept
{
    detector.clearMemories();
    power10 = power30 = peakPower = 0.0;
    reductionDb = attackedDb = autoReleaseDb = levelerDb = 0.0;
    holdCounter = 0;
    updateCountdown = 0;
    readout = 0.0f;
    makeupGain = dbToGain (settings.makeupDb);
    makeupStep = 0.0;
    blend = settings.blendPercent / 100.0;
    blendStep = 0.0;
}

RVL_AUDIO_CLONES void CustomCompressor::update() noexcept
{
    // Every smoothed value on its target: the glide, the derived values and the makeup
    // ramp would come out as they are, so nothing is recomputed.
    const double settledSlope = 1.0 - 1.0 / std::max (settings.ratio, 1.0);
    // Both steps must be zero too: after the last value lands, one more update is needed to end
    // the ramps and put makeupGain and blend exactly on target.
    if (threshold == settings.thresholdDb && slope == settledSlope && knee == std::max (settings.kneeDb, 0.01)
        && levelerAmount == settings.levelerPercent && makeupDb == settings.makeupDb && blendValue == settings.blendPercent / 100.0
        && range == settings.rangeDb && makeupStep == 0.0 && blendStep == 0.0 && derivedThreshold == threshold
        && derivedLevelerAmount == levelerAmount)
        return;

    const double oldMakeup = makeupDb;
    const double oldBlend = blendValue;
    threshold = glideTowards (threshold, settings.thresholdDb, glide);
    slope = glideTowards (slope, 1.0 - 1.0 / std::max (settings.ratio, 1.0), glide);
    knee = glideTowards (knee, std::max (settings.kneeDb, 0.01), glide);
    levelerAmount = glideTowards (levelerAmount, settings.levelerPercent, glide);
    makeupDb = glideTowards (makeupDb, settings.makeupDb, glide);
    blendValue = glideTowards (blendValue, settings.blendPercent / 100.0, glide);
    range = glideTowards (range, settings.rangeDb, glide);
    // Must follow the glides of threshold and levelerAmount, which it reads.
    derive();
    // Restarting from the exact old gain, rather than the ramp's accumulated sum, stops rounding
    // errors from building up.
    makeupGain = dbToGain (oldMakeup);
    // A sixteenth per sample, matching the 16 samples until the next update.
    makeupStep = (dbToGain (makeupDb) - makeupGain) * 0.0625;
    blend = oldBlend;
    blendStep = (blendValue - oldBlend) * 0.0625;
}

namespace
{
/** The detector's low cut and its three power followers over a chunk, the running state in
    members the loops keep in registers. Each one-pole is written as c y + (1 - c) x, one
    multiply-add on the path from one sample to the next, and the low cut's memories step
    two samples at a time in state-space form, so its recursion waits two multiply-adds per
    pair of samples. [audio thread] */
struct CompressorDetector
{
    float *peakLevels, *detectorLevels;
    double* powers30;
    bool rms;
    // k is the share of the old value kept per sample and r the rest, 1 - k, for 30, 10 and 250
    // ms.
    double k30, k10, k250, r30, r10, r250;
    double p30, p10, peak;

    [[gnu::always_inline]] void follow (int n, double s) noexcept
    {
        const double p = s * s;
        p30 = k30 * p30 + r30 * p;
        // Jumps up with the 30 ms power and falls back towards it over 250 ms, so it holds on to
        // recent loud passages.
        peak = peak < p30 ? p30 : k250 * peak + r250 * p30;
        p10 = k10 * p10 + r10 * p;
        powers30[n] = p30;
        // The 1e-12 keeps the logarithm taken later finite on digital silence, at about -120 dB.
        peakLevels[n] = (float)(peak + 1e-12);
        detectorLevels[n] = (float)((rms ? p10 : p) + 1e-12);
    }

    [[gnu::always_inline]] void run (const float* samples, int count, SvfSection* lowCut) noexcept
    {
        if (lowCut == nullptr)
        {
            for (int n = 0; n < count; ++n)
                follow (n, samples[n]);
            return;
        }
        const SvfCoefficients c = lowCut->c;
        // z' = A z + B x and y = C z + D x, the filter's bp and lp multiplied out; two steps
        // at once: z'' = A^2 z + A B x + B x', y' = C A z + C B x + D x'.
        const double c11 = 2.0 * c.a1 - 1.0, c12 = -2.0 * c.a2, c21 = 2.0 * c.a2, c22 = 1.0 - 2.0 * c.a3;
        const double b1 = 2.0 * c.a2, b2 = 2.0 * c.a3;
        const double o1 = c.m1 * c.a1 + c.m2 * c.a2, o2 = c.m2 - c.m1 * c.a2 - c.m2 * c.a3, od = c.m0 + c.m1 * c.a2 + c.m2 * c.a3;
        // e is A^2, f is A B, g is C A and gx is C B; o1 and o2 are C, od is D.
        const double e11 = c11 * c11 + c12 * c21, e12 = c11 * c12 + c12 * c22;
        const double e21 = c21 * c11 + c22 * c21, e22 = c21 * c12 + c22 * c22;
        const double f1 = c11 * b1 + c12 * b2, f2 = c21 * b1 + c22 * b2;
        const double g1 = o1 * c11 + o2 * c21, g2 = o1 * c12 + o2 * c22, gx = o1 * b1 + o2 * b2;
        double z1 = lowCut->z1, z2 = lowCut->z2;
        int n = 0;
        for (; n + 1 < count; n += 2)
        {
            const double x0 = samples[n], x1 = samples[n + 1];
            const double y0 = od * x0 + (o1 * z1 + o2 * z2);
            const double y1 = od * x1 + (gx * x0 + (g1 * z1 + g2 * z2));
            const double z1Next = e11 * z1 + (e12 * z2 + (f1 * x0 + b1 * x1));
            z2 = e22 * z2 + (e21 * z1 + (f2 * x0 + b2 * x1));
            z1 = z1Next;
            follow (n, y0);
            follow (n + 1, y1);
        }
        if (n < count)
        {
            const double x = samples[n];
            const double y = od * x + (o1 * z1 + o2 * z2);
            const double z1Next = c11 * z1 + (c12 * z2 + b1 * x);
            z2 = c22 * z2 + (c21 * z1 + b2 * x);
            z1 = z1Next;
            follow (n, y);
        }
        lowCut->z1 = z1;
        lowCut->z2 = z2;
    }
};
} // namespace

float CustomCompressor::process (float* samples, int count) noexcept
{
    double largest = 0.0;
    for (int k = 0; k < count; k += chunkMost)
        largest = std::max (largest, processChunk (samples + k, std::min (count - k, chunkMost)));
    readout = (float)largest;
    return readout;
}

[[gnu::always_inline]] inline double CustomCompressor::processRun (float* samples, int count, const float* peakLogs, const double* detectorDb,
                                                                   const double* powers30) noexcept
{
    constexpr int most = 16;
    constexpr double dbPerNeper = 4.3429448190325182;
    // count is at most 16, the update interval. The zeros fill the lanes past count, which the
    // loop over eights also reads.
    alignas (32) float gains[most] {};
    double largest = 0.0;
    double leveler = levelerDb, reduction = reductionDb, attacked = attackedDb, slow = autoReleaseDb;
    int hold = holdCounter;
    const double reference = levelerReference, levelerCurve = levelerSlope, pause = pauseLevel;
    const double thresholdNow = threshold, slopeNow = slope, rangeNow = range, kneeNow = knee;
    const double attackNow = attack, releaseNow = release;
    const double attackRest = 1.0 - attack, releaseRest = 1.0 - release;
    const bool autoRelease = settings.autoRelease;
    const double r80 = 1.0 - c80, r4s = 1.0 - c4s, r500 = 1.0 - c500, r450 = 1.0 - c450, r700 = 1.0 - c700;
    // The leveler's curve and the detector's level over the threshold need no state: four
    // at a time.
    alignas (32) double levelerTargets[most], overThreshold[most];
    for (int i = 0; i < count; i += 4)
    {
        // A full-scale sine has a mean power of 0.5, or -3.01 dB; the offset makes it read 0 dB.
        const Double4 peakDb = dbPerNeper * Double4 { peakLogs[i], peakLogs[i + 1], peakLogs[i + 2], peakLogs[i + 3] } + 3.0103;
        const Double4 aboveReference = peakDb - reference;
        Double4 m;
        compressorcurve::levelerGainDb (aboveReference, levelerCurve, m);
        __builtin_memcpy (levelerTargets + i, &m, sizeof (m));
        Double4 over;
        __builtin_memcpy (&over, detectorDb + i, sizeof (over));
        over -= thresholdNow;
        __builtin_memcpy (overThreshold + i, &over, sizeof (over));
    }

    for (int n = 0; n < count; ++n)
    {
        const double m = levelerTargets[n];
        // Reduction builds over 80 ms and recedes over 500 ms, but over 4 s once the power drops
        // below the pause level, so gaps in speech barely undo the leveling.
        const bool rising = m > leveler, paused = powers30[n] < pause;
        const double lc = rising ? c80 : (paused ? c4s : c500);
        const double lr = rising ? r80 : (paused ? r4s : r500);
        leveler = lc * leveler + lr * m;

        // The leveler works ahead of the fast stage, which sees the level already reduced.
        const double curve = compressorcurve::kneeGainDb (overThreshold[n] - leveler, kneeNow, slopeNow);

        // A deeper curve is taken at once and rearms the hold; only after the hold has run out
        // does the release begin.
        if (curve >= reduction)
        {
            reduction = curve;
            hold = holdSamples;
        }
        else if (hold > 0)
        {
            --hold;
        }
        else
        {
            reduction = releaseNow * reduction + releaseRest * curve;
        }

        // Smoothing the held value rather than the curve keeps attack and release apart: a peak
        // shorter than the attack still holds its target for 8 ms.
        attacked = attackNow * attacked + attackRest * reduction;
        double f = attacked;
        if (autoRelease)
        {
            const bool up = f > slow;
            slow = (up ? c450 : c700) * slow + (up ? r450 : r700) * f;
            // After a long 10 dB reduction the quick release takes f down to about 6 dB, and the
            // rest recedes with the 700 ms follower. attacked itself is untouched.
            f = std::max (f, 0.6 * slow);
        }

        const double total = std::min (rangeNow, leveler + f);
        largest = std::max (largest, total);
        gains[n] = (float)total;
    }
    levelerDb = leveler;
    reductionDb = reduction;
    attackedDb = attacked;
    autoReleaseDb = slow;
    holdCounter = hold;

    // The gains eight at a time; no reduction is exactly 1.
    for (int i = 0; i < count; i += 8)
    {
        Float8 total, v;
        loadFloat8 (total, gains + i);
        v = total * -0.115129255f; // ln 10 / 20
        expFloat8 (v);
        storeFloat8 (gains + i, total == 0.0f ? 1.0f - Float8 {} : v);
    }

    double makeup = makeupGain, blendNow = blend;
    if (makeupStep == 0.0 && blendStep == 0.0 && blendNow == 1.0)
    {
        // Settled makeup and full blend: the ramps would add nothing.
        for (int n = 0; n < count; ++n)
        {
            samples[n] = (float)(makeup * (double)samples[n] * (double)gains[n]);
        }
        return largest;
    }
    for (int n = 0; n < count; ++n)
    {
        makeup += makeupStep;
        blendNow += blendStep;
        double gain = gains[n];
        // Equal to mixing dry and wet: gain 0.5 at blend 0.5 becomes 0.75. Makeup then scales both
        // parts.
        if (blendNow != 1.0)
            gain = (gain - 1.0) * blendNow + 1.0;
        samples[n] = (float)(makeup * (double)samples[n] * gain);
    }
    makeupGain = makeup;
    blend = blendNow;
    return largest;
}
RVL_AUDIO_CLONES double CustomCompressor::processChunk (float* samples, int count) noexcept
{
    // The detector needs nothing the control updates change, so it runs over the whole chunk
    // first, its levels in dB eight at a time; then the gain computer runs between the
    // updates. Lanes past the chunk hold 1, a harmless input to the logarithm.
    alignas (32) float peakLevels[chunkMost + 8], detectorLevels[chunkMost + 8];
    alignas (32) double detectorDb[chunkMost + 8];
    double powers30[chunkMost];
    // Past the chunk to a whole lane, and far enough for a run's leveler four at a time.
    const int padded = (count + 3 + 7) & ~7;
    // 256 samples are padded to 264, 250 to 256: the last run's groups of four may read up to
    // three levels past count.
    std::fill (peakLevels + count, peakLevels + padded, 1.0f);
    std::fill (detectorLevels + count, detectorLevels + padded, 1.0f);

    // The initialisers go by member order; the doubles are interchangeable to the compiler, so a
    // reordered member would mix them up silently.
    CompressorDetector d { peakLevels, detectorLevels, powers30, settings.detectorRms, c30, c10, c250, 1.0 - c30, 1.0 - c10, 1.0 - c250,
                           power30, power10, peakPower };
    // Reads the samples before processRun overwrites them. At 20 Hz or below the low cut is
    // bypassed.
    d.run (samples, count, settings.detectorLowCutHz > 20.0 ? &detector : nullptr);
    power30 = d.p30;
    power10 = d.p10;
    peakPower = d.peak;

    constexpr double dbPerNeper = 4.3429448190325182; // 10 log10 (x) = dbPerNeper ln x
    // Mean square reads a sine 3.01 dB under its crest; the instantaneous power needs no
    // correction.
    const double detectorOffset = settings.detectorRms ? 3.0103 : 0.0;
    for (int i = 0; i < padded; i += 8)
    {
        Float8 v;
        loadFloat8 (v, peakLevels + i);
        logFloat8 (v);
        // From here peakLevels holds natural logarithms, which processRun converts to dB; the
        // detector's levels are converted here.
        storeFloat8 (peakLevels + i, v);
        loadFloat8 (v, detectorLevels + i);
        logFloat8 (v);
        for (int j = 0; j < 8; j += 4)
        {
            const Double4 a = dbPerNeper * Double4 { v[j], v[j + 1], v[j + 2], v[j + 3] } + detectorOffset;
            __builtin_memcpy (detectorDb + i + j, &a, sizeof (a));
        }
    }

    double largest = 0.0;
    int k = 0;
    while (k < count)
    {
        if (updateCountdown <= 0)
        {
            updateCountdown = 16;
            update();
        }
        // A run ends at the next update: 40 samples with a countdown of 5 go as 5, 16, 16 and 3,
        // leaving 13.
        const int n = std::min (count - k, updateCountdown);
        updateCountdown -= n;
        largest = std::max (largest, processRun (samples + k, n, peakLevels + k, detectorDb + k, powers30 + k));
        k += n;
    }
    return largest;
}

} // namespace rvl
