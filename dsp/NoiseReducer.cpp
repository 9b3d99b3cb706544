#include "dsp/NoiseReducer.h"

#include "dsp/CpuDispatch.h"
#include "dsp/VectorMath.h"

#include <algorithm>
#include <cmath>
#include <complex>

/*  Implementation notes

    The bank is 24 trapezoidal state-variable band-passes (damping 1/1.3) spaced evenly on
    the prewarped frequency scale from 40 Hz to 16 kHz. Their band outputs, weighted, sum to
    the input (the weights are refined at prepare so the bank is flat at every centre), so
    output = x r + sum band_k w_k (g_k - r) is the input scaled by band gains g_k around a
    residual gain r, which also covers what lies outside the bank. When every gain is 1 the
    sum is skipped and the input passes bit for bit.

    Everything that needs a logarithm or a power runs in the block update, every 16 samples;
    gains then ramp linearly over exactly 16 samples.
*/

namespace rvl
{
namespace
{
constexpr double pi = 3.141592653589793;
constexpr double bandDamping = 1.0 / 1.3;
constexpr int blockLength = 16;
constexpr std::int32_t blocksSinceVoicedLimit = 16777216;
constexpr float tenOverLn10 = 4.3429448190325182f; // 10 log10 (x) = tenOverLn10 ln x

double blockCoefficient (double seconds, double fs) noexcept
{
    return std::exp (-16.0 / (seconds * fs));
}

// Scaled complex division, so tiny or huge parts do not overflow.
std::complex<double> smithDivide (std::complex<double> a, std::complex<double> b) noexcept
{
    const double c = b.real(), d = b.imag();
    if (std::abs (c) >= std::abs (d))
    {
        const double r = d / c, den = c + d * r;
        return { (a.real() + a.imag() * r) / den, (a.imag() - a.real() * r) / den };
    }
    const double r = c / d, den = c * r + d;
    return { (a.real() * r + a.imag()) / den, (a.imag() * r - a.real()) / den };
}

float dbToBandGain (float db) noexcept
{
    return db == 0.0f ? 1.0f : std::pow (10.0f, db / 20.0f);
}
} // namespace

NoiseReducer::NoiseReducer() noexcept
{
    std::fill (std::begin (gain), std::end (gain), 1.0f);
}

void NoiseReducer::prepare (double fs, const fx2::DenoiseState& newSettings) noexcept
{
    sampleRate = fs;
    settings = newSettings;
    designBank();

    energyAttack = (float)blockCoefficient (0.004, fs);
    energyRelease = (float)blockCoefficient (0.03, fs);
    gainRise = (float)blockCoefficient (0.0025, fs);
    floorFall = (float)blockCoefficient (0.25, fs);
    peakDecay = (float)blockCoefficient (0.05, fs);
    riseQuiet = (float)(128.0 / fs);
    riseVoiced = (float)(1.6 / fs);
    riseUnvoiced = (float)(192.0 / fs);
    riseFastLearn = (float)(1280.0 / fs);

    decimation = std::max (1, (int)std::lround (fs / 16.0 / 3000.0));
    ringRate = fs / 16.0 / decimation;
    shortestLag = std::max (3, (int)(ringRate / 500.0));
    longestLag = std::min (80, (int)(ringRate / 70.0));

    deriveSettingCoefficients();

    for (int k = 0; k < numBands; ++k)
        floorDb[k] = settings.learnedProfile ? settings.profileDb[(size_t)k] : -60.0f;

    reset();
    fastLearnCounter = (int)(fs * 0.6 / 16.0);
}

double NoiseReducer::bandWarp (int band, double fs) noexcept
{
    const double gLow = std::tan (pi * 40.0 / fs);
    const double gHigh = std::tan (pi * std::min (16000.0 / fs, 0.45));
    return gLow * std::pow (gHigh / gLow, band / 23.0);
}

double NoiseReducer::bandCentreHz (int band, double fs) noexcept { return std::atan (bandWarp (band, fs)) * fs / pi; }

void NoiseReducer::designBank() noexcept
{
    firstSpeechBand = 24;
    lastSpeechBand = 0;
    for (int i = 0; i < numBands; ++i)
    {
        const double g = bandWarp (i, sampleRate);
        warped[i] = g;
        centreHz[i] = bandCentreHz (i, sampleRate);
        const double a1 = 1.0 / (1.0 + g * (g + bandDamping));
        coeffA1[i] = (float)a1;
        coeffA2[i] = (float)(g * a1);
        coeffA3[i] = (float)(g * g * a1);

        if (centreHz[i] > 110.0 && centreHz[i] < 10000.0)
        {
            firstSpeechBand = std::min (firstSpeechBand, i);
            lastSpeechBand = std::max (lastSpeechBand, i);
        }
    }
    refineWeights();
}

void NoiseReducer::refineWeights() noexcept
{
    std::fill (std::begin (weight), std::end (weight), (float)(1.0 / 1.3));

    for (int pass = 0; pass < 40; ++pass)
    {
        for (int j = 0; j < numBands; ++j)
        {
            const double omega = std::tan (pi * std::min (0.499 * sampleRate, centreHz[j]) / sampleRate);
            double sum = 0.0;
            for (int k = 0; k < numBands; ++k)
            {
                const std::complex<double> s (0.0, omega / warped[k]);
                const auto h = smithDivide ((double)weight[k] * s, s * s + s / 1.3 + 1.0);
                sum += h.real();
            }
            weight[j] = std::clamp ((float)((double)weight[j] / std::max (sum, 0.05)), 0.05f, 2.0f);
        }
    }
}

void NoiseReducer::deriveSettingCoefficients() noexcept
{
    gainFall = (float)std::exp (-16.0 / (std::max (settings.releaseMs, 10.0) * sampleRate * 0.0005));
    maximumHold = (int)(sampleRate * 0.001 * settings.holdMs / 16.0);
}

void NoiseReducer::updateSettings (const fx2::DenoiseState& newSettings) noexcept
{
    if (settings.learnedProfile && ! newSettings.learnedProfile)
        for (int k = 0; k < numBands; ++k)
            floorDb[k] = settings.profileDb[(size_t)k];

    settings = newSettings;
    deriveSettingCoefficients();
}

void NoiseReducer::reset() noexcept
{
    for (int k = 0; k < numBands; ++k)
    {
        state1[k] = state2[k] = 0.0f;
        energy[k] = 0.0f;
        gainStep[k] = 0.0f;
        gainDb[k] = 0.0f;
        lastTargetDb[k] = 0.0f;
        lastTargetGain[k] = 1.0f;
        gain[k] = 1.0f;
        smoothedEnergy[k] = 1e-12f;
        levelDb[k] = -120.0f;
    }
    std::fill (std::begin (ring), std::end (ring), 0.0f);
    ringWrite = 0;
    decimationCounter = 0;
    residualGain = 1.0f;
    residualStep = 0.0f;
    lastResidualDb = 0.0f;
    lastResidualGain = 1.0f;
    peakTracker = 0.0f;
    blockInputSum = 0.0f;
    averageReductionDb = 0.0f;
    sampleCounter = 0;
    holdCounter = 0;
    loudCount = 0;
    fastLearnCounter = 0;
    blocksSinceVoiced = 0;
    speech = false;
    gainsActive = false;
}

float NoiseReducer::getBandFloorDb (int band) const noexcept
{
    return settings.learnedProfile ? settings.profileDb[(size_t)band] : floorDb[band];
}

RVL_AUDIO_CLONES void NoiseReducer::process (float* samples, int count, float* removed) noexcept
{
    for (int n = 0; n < count; ++n)
    {
        const float x = samples[n];
        residualGain += residualStep;
        float y = x;

        if (gainsActive)
        {
            alignas (16) float contribution[numBands];
            for (int k = 0; k < numBands; ++k)
            {
                const float d = x - state2[k];
                const float band = coeffA1[k] * state1[k] + coeffA2[k] * d;
                const float low = state2[k] + coeffA2[k] * state1[k] + coeffA3[k] * d;
                state1[k] = 2.0f * band - state1[k];
                state2[k] = 2.0f * low - state2[k];
                energy[k] += band * band;
                gain[k] += gainStep[k];
                contribution[k] = band * weight[k] * (gain[k] - residualGain);
            }
            float p0 = 0, p1 = 0, p2 = 0, p3 = 0;
            for (int k = 0; k < numBands; k += 4)
            {
                p0 += contribution[k];
                p1 += contribution[k + 1];
                p2 += contribution[k + 2];
                p3 += contribution[k + 3];
            }
            y = x * residualGain + ((p0 + p1) + (p2 + p3));
        }
        else
        {
            // Every gain is 1 and no step runs: only the analysis moves.
            for (int k = 0; k < numBands; ++k)
            {
                const float d = x - state2[k];
                const float band = coeffA1[k] * state1[k] + coeffA2[k] * d;
                const float low = state2[k] + coeffA2[k] * state1[k] + coeffA3[k] * d;
                state1[k] = 2.0f * band - state1[k];
                state2[k] = 2.0f * low - state2[k];
                energy[k] += band * band;
            }
        }

        samples[n] = y;
        if (removed != nullptr)
            removed[n] = x - y;

        blockInputSum += x;
        if (++sampleCounter == blockLength)
        {
            sampleCounter = 0;
            updateBlock();
        }
    }
}

// The speech and voicing decisions come from here: no fused multiply-adds, so that the
// wide build decides exactly as the baseline one does.
#pragma GCC push_options
#pragma GCC optimize("fp-contract=off")
RVL_AUDIO_CLONES void NoiseReducer::updateBlock() noexcept
{
    ring[ringWrite] += blockInputSum;
    blockInputSum = 0.0f;
    if (++decimationCounter >= decimation)
    {
        decimationCounter = 0;
        ringWrite = (ringWrite + 1) % ringLength;
        if (ringWrite % 40 == 0 && speech && ! settings.learnedProfile)
            detectVoicing();
        ring[ringWrite] = 0.0f;
    }

    blocksSinceVoiced = std::min (blocksSinceVoiced + 1, blocksSinceVoicedLimit);

    // Each band's arithmetic is the scalar one, in loops of their own across the bands so
    // that they run in vector lanes; sums keep their band order, so results are unchanged.
    alignas (32) float blockEnergy[numBands];
    for (int k = 0; k < numBands; ++k)
    {
        const float e = energy[k] * 0.03698225f;
        energy[k] = 0.0f;
        blockEnergy[k] = e;
        const float s = smoothedEnergy[k];
        smoothedEnergy[k] = (s - e) * (e > s ? energyAttack : energyRelease) + e;
    }
    static_assert (numBands % 8 == 0);
    for (int k = 0; k < numBands; k += 8)
    {
        Float8 s;
        loadFloat8 (s, smoothedEnergy + k);
        s += 1e-12f;
        logFloat8 (s);
        storeFloat8 (levelDb + k, s * tenOverLn10);
    }

    if (! settings.learnedProfile)
    {
        float rise = riseVoiced;
        if (fastLearnCounter >= 1)
            rise = riseFastLearn;
        else if (! speech)
            rise = riseQuiet;
        else if ((double)blocksSinceVoiced * 16.0 > 1.2 * sampleRate)
            rise = riseUnvoiced;
        for (int k = 0; k < numBands; ++k)
        {
            const float f = floorDb[k];
            const float target = std::clamp (levelDb[k], -78.0f, -36.0f);
            const float raised = std::min (f + rise, target);
            const float fallen = (f - target) * floorFall + target;
            floorDb[k] = f <= target ? raised : fallen;
        }
    }
    const float* const floors = settings.learnedProfile ? settings.profileDb.data() : floorDb;

    float speechSum = 0.0f;
    float bestSnr = -100.0f;
    for (int k = firstSpeechBand; k <= lastSpeechBand; ++k)
    {
        speechSum += blockEnergy[k];
        bestSnr = std::max (bestSnr, levelDb[k] - floors[k]);
    }

    if (fastLearnCounter > 0)
        --fastLearnCounter;
    peakTracker = std::max (peakTracker * peakDecay, speechSum);

    const auto onThreshold = (float)(18.0 - 0.12 * settings.sensitivityPercent);
    const auto offThreshold = (float)((double)onThreshold - 3.0 - 0.05 * settings.protectPercent);
    if (bestSnr > onThreshold)
    {
        if (! speech)
        {
            blocksSinceVoiced = 0;
            loudCount = 0;
        }
        speech = true;
        if (speechSum > 0.1f * peakTracker)
            ++loudCount;
        holdCounter = std::min (4 * loudCount, maximumHold);
    }
    else if (bestSnr < offThreshold)
    {
        if (holdCounter > 0)
            --holdCounter;
        else
            speech = false;
    }

    const auto amount = (float)settings.amountDb;
    const auto depth = (float)(settings.underVoicePercent / 100.0 * -settings.amountDb);
    const auto offset = (float)(4.0 - 0.03 * settings.protectPercent);
    float largestGainDb = -200.0f;
    for (int k = 0; k < numBands; ++k)
    {
        const float c = std::clamp (((levelDb[k] - floors[k]) - offset) / 8.0f, 0.0f, 1.0f);
        const float target = speech ? (1.0f - c) * depth : -amount;
        const float g0 = gainDb[k];
        const float g1 = (g0 - target) * (g0 < target ? gainRise : gainFall) + target;
        const float g = std::abs (g1 - target) < 0.01f ? target : g1;
        gainDb[k] = g;
        largestGainDb = std::max (largestGainDb, g);
    }
    float speechGainSum = 0.0f;
    for (int k = firstSpeechBand; k <= lastSpeechBand; ++k)
        speechGainSum += gainDb[k];

    for (int k = 0; k < numBands; ++k)
    {
        if (gainDb[k] != lastTargetDb[k])
        {
            lastTargetDb[k] = gainDb[k];
            lastTargetGain[k] = dbToBandGain (gainDb[k]);
        }
    }
    bool active = false;
    for (int k = 0; k < numBands; ++k)
    {
        const float target = lastTargetGain[k];
        const bool settled = target == 1.0f && std::abs (gain[k] - 1.0f) < 1e-6f;
        const float step = (target - gain[k]) / 16.0f;
        gain[k] = settled ? 1.0f : gain[k];
        gainStep[k] = settled ? 0.0f : step;
        active = active || gain[k] != 1.0f || gainStep[k] != 0.0f;
    }

    if (largestGainDb != lastResidualDb)
    {
        lastResidualDb = largestGainDb;
        lastResidualGain = dbToBandGain (largestGainDb);
    }
    const float residualTarget = lastResidualGain;
    residualStep = (residualTarget - residualGain) / 16.0f;
    if (residualTarget == 1.0f && std::abs (residualGain - 1.0f) < 1e-6f)
    {
        residualGain = 1.0f;
        residualStep = 0.0f;
    }
    gainsActive = active || residualGain != 1.0f || residualStep != 0.0f;

    averageReductionDb = -speechGainSum / (float)(lastSpeechBand - firstSpeechBand + 1);
}

#pragma GCC pop_options

void NoiseReducer::detectVoicing() noexcept
{
    double x[ringLength];
    double mean = 0.0;
    for (float v : ring)
        mean += (double)v;
    mean /= ringLength;
    for (int i = 0; i < ringLength; ++i)
        x[i] = (double)ring[(ringWrite + i) % ringLength] - mean;

    const int n = ringLength - longestLag;
    double e0 = 1e-12, e = 1e-12;
    for (int m = 0; m < n; ++m)
    {
        e0 += x[m] * x[m];
        e += x[m + 1] * x[m + 1];
    }

    bool dipped = false;
    double best = -1.0;
    for (int lag = 1; lag < longestLag; ++lag)
    {
        double sum = 0.0;
        for (int m = 0; m < n; ++m)
            sum += x[m] * x[m + lag];
        const double r = sum / std::sqrt (std::max (e, 1e-12) * e0);
        if (r < 0.2)
            dipped = true;
        if (dipped && lag >= shortestLag)
            best = std::max (best, r);
        e += x[lag + n] * x[lag + n] - x[lag] * x[lag];
    }

    if (best > 0.55)
        blocksSinceVoiced = 0;
}
} // namespace rvl
