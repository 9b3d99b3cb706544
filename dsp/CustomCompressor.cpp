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

    const bool filterDetector = settings.detectorLowCutHz > 20.0;
    const bool rms = settings.detectorRms;
    for (int n = 0; n < count; ++n)
    {
        const double x = samples[n];
        const double s = filterDetector ? detector.process (x) : x;
        const double p = s * s;
        power30 = (power30 - p) * c30 + p;
        peakPower = peakPower < power30 ? power30 : (peakPower - power30) * c250 + power30;
        power10 = (power10 - p) * c10 + p;
        powers30[n] = power30;
        peakLevels[n] = (float)(peakPower + 1e-12);
        detectorLevels[n] = (float)((rms ? power10 : p) + 1e-12);
    }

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
    for (int n = 0; n < count; ++n)
    {
        const double m = compressorcurve::levelerGainDb (dbPerNeper * (double)peakLevels[n] + 3.0103 - levelerReference, levelerSlope);
        const double lc = m > levelerDb ? c80 : (powers30[n] < pauseLevel ? c4s : c500);
        levelerDb = (levelerDb - m) * lc + m;

        const double a = dbPerNeper * (double)detectorLevels[n] + (rms ? 3.0103 : 0.0);
        const double curve = compressorcurve::kneeGainDb (a - levelerDb - threshold, knee, slope);

        if (curve >= reductionDb)
        {
            reductionDb = curve;
            holdCounter = holdSamples;
        }
        else if (holdCounter > 0)
        {
            --holdCounter;
        }
        else
        {
            reductionDb = (reductionDb - curve) * release + curve;
        }

        attackedDb = (attackedDb - reductionDb) * attack + reductionDb;
        double f = attackedDb;
        if (settings.autoRelease)
        {
            const double c = f > autoReleaseDb ? c450 : c700;
            autoReleaseDb = (autoReleaseDb - f) * c + f;
            f = std::max (f, 0.6 * autoReleaseDb);
        }

        const double total = std::min (range, levelerDb + f);
        largest = std::max (largest, total);
        totals[n] = total;
        exponents[n] = (float)(-total * 0.11512925464970229);
    }

    for (int i = 0; i < most; i += 8)
    {
        Float8 v;
        loadFloat8 (v, exponents + i);
        expFloat8 (v);
        storeFloat8 (exponents + i, v);
    }

    for (int n = 0; n < count; ++n)
    {
        makeupGain += makeupStep;
        blend += blendStep;
        double gain = totals[n] == 0.0 ? 1.0 : (double)exponents[n];
        if (blend != 1.0)
            gain = (gain - 1.0) * blend + 1.0;
        samples[n] = (float)(makeupGain * (double)samples[n] * gain);
    }
    return largest;
}
} // namespace rvl
