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
    return std::abs (target - value) < 0.0001 ? target : value;
}

double dbToGain (double db) noexcept { return db == 0.0 ? 1.0 : std::pow (10.0, db / 20.0); }
} // namespace

double compressorAutoMakeupDb (const fx2::CompState& s) noexcept
{
    using namespace compressorcurve;
    const double leveler = levelerGainDb (-17.0 - (s.thresholdDb - 6.0), levelerSlope (s.levelerPercent));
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
    glide = 1.0 - std::exp (-16.0 / (0.015 * fs));
    holdSamples = (int)(fs * 0.008);
    settings = state;
    threshold = settings.thresholdDb;
    slope = 1.0 - 1.0 / std::max (settings.ratio, 1.0);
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
    const double f = std::min (0.45 * sampleRate, std::max (settings.detectorLowCutHz, 20.0));
    const double g = std::tan (3.141592653589793 * f / sampleRate);
    detector.c = SvfCoefficients::make (g, 1.4142135623730951, 1.0, -1.4142135623730951, -1.0);
}

void CustomCompressor::derive() noexcept
{
    derivedThreshold = threshold;
    derivedLevelerAmount = levelerAmount;
    levelerReference = threshold - 6.0;
    levelerSlope = compressorcurve::levelerSlope (levelerAmount);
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
    derive();
    makeupGain = dbToGain (oldMakeup);
    makeupStep = (dbToGain (makeupDb) - makeupGain) * 0.0625;
    blend = oldBlend;
    blendStep = (blendValue - oldBlend) * 0.0625;
}

float CustomCompressor::process (float* samples, int count) noexcept
{
    // Runs between control updates, each in passes: the detector powers, their levels in dB
    // eight at a time, the gain computer, and the gains eight at a time.
    double largest = 0.0;
    int k = 0;
    while (k < count)
    {
        if (updateCountdown <= 0)
        {
            updateCountdown = 16;
            update();
        }
        const int n = std::min (count - k, updateCountdown);
        updateCountdown -= n;
        largest = std::max (largest, processRun (samples + k, n));
        k += n;
    }
    readout = (float)largest;
    return readout;
}

RVL_AUDIO_CLONES double CustomCompressor::processRun (float* samples, int count) noexcept
{
    constexpr int most = 16;
    // Lanes past the run hold 1, a harmless input to the logarithm.
    alignas (32) float peakLevels[most], detectorLevels[most];
    std::fill (std::begin (peakLevels), std::end (peakLevels), 1.0f);
    std::fill (std::begin (detectorLevels), std::end (detectorLevels), 1.0f);
    double powers30[most];

    // The running state sits in locals for the loops, and each one-pole is written as
    // c y + (1 - c) x: one multiply-add on the path from one sample to the next.
    const bool filterDetector = settings.detectorLowCutHz > 20.0;
    const bool rms = settings.detectorRms;
    SvfSection d = detector;
    double p30 = power30, p10 = power10, peak = peakPower;
    const double k30 = c30, k10 = c10, k250 = c250;
    const double r30 = 1.0 - c30, r10 = 1.0 - c10, r250 = 1.0 - c250;
    for (int n = 0; n < count; ++n)
    {
        const double x = samples[n];
        const double s = filterDetector ? d.process (x) : x;
        const double p = s * s;
        p30 = k30 * p30 + r30 * p;
        peak = peak < p30 ? p30 : k250 * peak + r250 * p30;
        p10 = k10 * p10 + r10 * p;
        powers30[n] = p30;
        peakLevels[n] = (float)(peak + 1e-12);
        detectorLevels[n] = (float)((rms ? p10 : p) + 1e-12);
    }
    detector = d;
    power30 = p30;
    power10 = p10;
    peakPower = peak;

    for (int i = 0; i < most; i += 8)
    {
        Float8 v;
        loadFloat8 (v, peakLevels + i);
        logFloat8 (v);
        storeFloat8 (peakLevels + i, v);
        loadFloat8 (v, detectorLevels + i);
        logFloat8 (v);
        storeFloat8 (detectorLevels + i, v);
    }

    constexpr double dbPerNeper = 4.3429448190325182; // 10 log10 (x) = dbPerNeper ln x
    alignas (32) float exponents[most] {};
    double totals[most];
    double largest = 0.0;
    double leveler = levelerDb, reduction = reductionDb, attacked = attackedDb, slow = autoReleaseDb;
    int hold = holdCounter;
    const double reference = levelerReference, levelerCurve = levelerSlope, pause = pauseLevel;
    const double thresholdNow = threshold, slopeNow = slope, rangeNow = range, kneeNow = knee;
    const double detectorOffset = rms ? 3.0103 : 0.0;
    const double attackNow = attack, releaseNow = release;
    const double attackRest = 1.0 - attack, releaseRest = 1.0 - release;
    const bool autoRelease = settings.autoRelease;
    const double r80 = 1.0 - c80, r4s = 1.0 - c4s, r500 = 1.0 - c500, r450 = 1.0 - c450, r700 = 1.0 - c700;
    // The leveler's curve and the detector's level in dB need no state: four at a time.
    alignas (32) double levelerTargets[most], detectorDb[most];
    for (int i = 0; i < most; i += 4)
    {
        const Double4 peakDb = dbPerNeper * Double4 { peakLevels[i], peakLevels[i + 1], peakLevels[i + 2], peakLevels[i + 3] } + 3.0103;
        const Double4 m = compressorcurve::levelerGainDb (peakDb - reference, levelerCurve);
        const Double4 a = dbPerNeper * Double4 { detectorLevels[i], detectorLevels[i + 1], detectorLevels[i + 2], detectorLevels[i + 3] } + detectorOffset;
        __builtin_memcpy (levelerTargets + i, &m, sizeof (m));
        __builtin_memcpy (detectorDb + i, &a, sizeof (a));
    }

    for (int n = 0; n < count; ++n)
    {
        const double m = levelerTargets[n];
        const bool rising = m > leveler, paused = powers30[n] < pause;
        const double lc = rising ? c80 : (paused ? c4s : c500);
        const double lr = rising ? r80 : (paused ? r4s : r500);
        leveler = lc * leveler + lr * m;

        const double curve = compressorcurve::kneeGainDb (detectorDb[n] - leveler - thresholdNow, kneeNow, slopeNow);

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

        attacked = attackNow * attacked + attackRest * reduction;
        double f = attacked;
        if (autoRelease)
        {
            const bool up = f > slow;
            slow = (up ? c450 : c700) * slow + (up ? r450 : r700) * f;
            f = std::max (f, 0.6 * slow);
        }

        const double total = std::min (rangeNow, leveler + f);
        largest = std::max (largest, total);
        totals[n] = total;
        exponents[n] = (float)(-total * 0.11512925464970229);
    }
    levelerDb = leveler;
    reductionDb = reduction;
    attackedDb = attacked;
    autoReleaseDb = slow;
    holdCounter = hold;

    for (int i = 0; i < most; i += 8)
    {
        Float8 v;
        loadFloat8 (v, exponents + i);
        expFloat8 (v);
        storeFloat8 (exponents + i, v);
    }

    double makeup = makeupGain, blendNow = blend;
    if (makeupStep == 0.0 && blendStep == 0.0 && blendNow == 1.0)
    {
        // Settled makeup and full blend: the ramps would add nothing.
        for (int n = 0; n < count; ++n)
        {
            const double gain = totals[n] == 0.0 ? 1.0 : (double)exponents[n];
            samples[n] = (float)(makeup * (double)samples[n] * gain);
        }
        return largest;
    }
    for (int n = 0; n < count; ++n)
    {
        makeup += makeupStep;
        blendNow += blendStep;
        double gain = totals[n] == 0.0 ? 1.0 : (double)exponents[n];
        if (blendNow != 1.0)
            gain = (gain - 1.0) * blendNow + 1.0;
        samples[n] = (float)(makeup * (double)samples[n] * gain);
    }
    makeupGain = makeup;
    blend = blendNow;
    return largest;
}
} // namespace rvl
