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
constexpr float lnTenOverTwenty = 0.11512925464970229f; // 10^(x / 20) = e^(lnTenOverTwenty x)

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

// Lane-wise forms of the scalar helpers, each choosing exactly as its scalar one does. They
// hand lanes back through references (a 32-byte vector passed by value has another ABI with
// AVX); a constant in every lane is written Float8 {} + v.

// 10^(db / 20) per lane; 0 dB is exactly 1. The residual gain takes the same function, so a
// band at the largest gain cancels against it exactly.
[[gnu::always_inline]] inline void dbToBandGains (const Float8& db, Float8& gains) noexcept
{
    Float8 power = db * lnTenOverTwenty;
    expFloat8 (power);
    gains = db == 0.0f ? (Float8 {} + 1.0f) : power;
}
[[gnu::always_inline]] inline void clampLanes (const Float8& v, const Float8& lo, const Float8& hi, Float8& out) noexcept
{
    out = v < lo ? lo : (hi < v ? hi : v);
}
[[gnu::always_inline]] inline void magnitude (const Float8& v, Float8& out) noexcept { out = v < 0.0f ? -v : v; }

[[gnu::always_inline]] inline bool allLanes (const Int8& mask) noexcept
{
    std::uint64_t words[4];
    __builtin_memcpy (words, &mask, sizeof (words));
    return (words[0] & words[1] & words[2] & words[3]) == ~std::uint64_t {};
}

// The largest lane, exactly as a running std::max would find it.
[[gnu::always_inline]] inline float largestLane (const Float8& v) noexcept
{
    const Float4 a = __builtin_shufflevector (v, v, 0, 1, 2, 3), b = __builtin_shufflevector (v, v, 4, 5, 6, 7);
    const Float4 m = a < b ? b : a;
    const float x = m[0] < m[1] ? m[1] : m[0], y = m[2] < m[3] ? m[3] : m[2];
    return x < y ? y : x;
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
        const double a2 = g * a1, a3 = g * g * a1;
        memory11[i] = (float)(2.0 * a1 - 1.0);
        memoryCross[i] = (float)(2.0 * a2);
        memory22[i] = (float)(1.0 - 2.0 * a3);
        memoryInput2[i] = (float)(2.0 * a3);

        speechBandMask[i] = centreHz[i] > 110.0 && centreHz[i] < 10000.0 ? -1 : 0;
        if (speechBandMask[i] != 0)
        {
            firstSpeechBand = std::min (firstSpeechBand, i);
            lastSpeechBand = std::max (lastSpeechBand, i);
        }
    }
    refineWeights();
    for (int i = 0; i < numBands; ++i)
        halfWeight[i] = 0.5f * weight[i];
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

namespace
{
[[gnu::always_inline]] inline void loadBands (const float* p, Float8* v) noexcept
{
    for (int i = 0; i < 3; ++i)
        loadFloat8 (v[i], p + 8 * i);
}

[[gnu::always_inline]] inline void storeBands (float* p, const Float8* v) noexcept
{
    for (int i = 0; i < 3; ++i)
        storeFloat8 (p + 8 * i, v[i]);
}
} // namespace

template <bool active>
[[gnu::always_inline]] inline void NoiseReducer::runBank (float* samples, int begin, int end, float* removed) noexcept
{
    // The bank's state held in vectors of eight bands for the run (the sample stores could
    // alias it in memory). Each new memory is two multiply-adds deep in the old ones, so a
    // sample waits less on the one before; the band output is half the sum of z1's old and
    // new values, and the energy sums four times its square, which the block update scales
    // back exactly. A band's share w (g - r) / 2 steps by its own increment, so the gains
    // themselves are stepped after the run, as many times as the run is long.
    static_assert (numBands == 24);
    Float8 m11[3], cross[3], m22[3], input2[3], s1[3], s2[3], e[3], share[3], shareStep[3];
    loadBands (memory11, m11);
    loadBands (memoryCross, cross);
    loadBands (memory22, m22);
    loadBands (memoryInput2, input2);
    loadBands (state1, s1);
    loadBands (state2, s2);
    loadBands (energy, e);
    float r = residualGain;
    if constexpr (active)
    {
        Float8 w[3], g[3], step[3];
        loadBands (halfWeight, w);
        loadBands (gain, g);
        loadBands (gainStep, step);
        for (int i = 0; i < 3; ++i)
        {
            share[i] = w[i] * (g[i] - r);
            shareStep[i] = w[i] * (step[i] - residualStep);
        }
    }
    float inputSum = blockInputSum;
    for (int n = begin; n < end; ++n)
    {
        const float x = samples[n];
        r += residualStep;
        Float8 contribution[3];
        for (int i = 0; i < 3; ++i)
        {
            const Float8 z1 = m11[i] * s1[i] + cross[i] * (x - s2[i]);
            s2[i] = m22[i] * s2[i] + (cross[i] * s1[i] + input2[i] * x);
            const Float8 twiceBand = s1[i] + z1;
            s1[i] = z1;
            e[i] += twiceBand * twiceBand;
            if constexpr (active)
            {
                share[i] += shareStep[i];
                contribution[i] = twiceBand * share[i];
            }
        }
        float y = x;
        if constexpr (active)
        {
            const Float8 sum = (contribution[0] + contribution[1]) + contribution[2];
            const Float4 p = __builtin_shufflevector (sum, sum, 0, 1, 2, 3) + __builtin_shufflevector (sum, sum, 4, 5, 6, 7);
            y = x * r + ((p[0] + p[1]) + (p[2] + p[3]));
        }
        samples[n] = y;
        if (removed != nullptr)
            removed[n] = x - y;
        inputSum += x;
    }
    storeBands (state1, s1);
    storeBands (state2, s2);
    storeBands (energy, e);
    blockInputSum = inputSum;
    residualGain = r;
    if constexpr (active)
    {
        Float8 g[3], step[3];
        loadBands (gain, g);
        loadBands (gainStep, step);
        for (int n = begin; n < end; ++n)
            for (int i = 0; i < 3; ++i)
                g[i] += step[i];
        storeBands (gain, g);
    }
}

RVL_AUDIO_CLONES void NoiseReducer::process (float* samples, int count, float* removed) noexcept
{
    int n = 0;
    while (n < count)
    {
        const int end = std::min (count, n + blockLength - sampleCounter);
        if (gainsActive)
            runBank<true> (samples, n, end, removed);
        else
            runBank<false> (samples, n, end, removed);
        sampleCounter += end - n;
        n = end;
        if (sampleCounter == blockLength)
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
    static_assert (numBands % 8 == 0);
    alignas (32) float blockEnergy[numBands];
    for (int k = 0; k < numBands; k += 8)
    {
        Float8 en, s;
        loadFloat8 (en, energy + k);
        loadFloat8 (s, smoothedEnergy + k);
        const Float8 e = en * (0.03698225f * 0.25f); // the bank sums four times each energy
        storeFloat8 (energy + k, Float8 {});
        storeFloat8 (blockEnergy + k, e);
        storeFloat8 (smoothedEnergy + k, (s - e) * (e > s ? (Float8 {} + energyAttack) : (Float8 {} + energyRelease)) + e);
    }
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
        for (int k = 0; k < numBands; k += 8)
        {
            Float8 f, level;
            loadFloat8 (f, floorDb + k);
            loadFloat8 (level, levelDb + k);
            Float8 target;
            clampLanes (level, Float8 {} + -78.0f, Float8 {} + -36.0f, target);
            const Float8 risen = f + rise;
            const Float8 raised = target < risen ? target : risen;
            const Float8 fallen = (f - target) * floorFall + target;
            storeFloat8 (floorDb + k, f <= target ? raised : fallen);
        }
    }
    const float* const floors = settings.learnedProfile ? settings.profileDb.data() : floorDb;

    // The energy sum keeps its band order; a maximum is the same in any order, so the
    // speech bands' best margin is taken in lanes.
    float speechSum = 0.0f;
    for (int k = firstSpeechBand; k <= lastSpeechBand; ++k)
        speechSum += blockEnergy[k];
    Float8 bestSnrs = (Float8 {} + -100.0f);
    for (int k = 0; k < numBands; k += 8)
    {
        Float8 level, floor;
        Int8 inSpeech;
        loadFloat8 (level, levelDb + k);
        loadFloat8 (floor, floors + k);
        __builtin_memcpy (&inSpeech, speechBandMask + k, sizeof (inSpeech));
        const Float8 snr = level - floor;
        bestSnrs = (inSpeech != 0) & (bestSnrs < snr) ? snr : bestSnrs;
    }
    const float bestSnr = largestLane (bestSnrs);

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
    Float8 largestGains = (Float8 {} + -200.0f);
    for (int k = 0; k < numBands; k += 8)
    {
        Float8 level, floor, g0;
        loadFloat8 (level, levelDb + k);
        loadFloat8 (floor, floors + k);
        loadFloat8 (g0, gainDb + k);
        Float8 c;
        clampLanes (((level - floor) - offset) / 8.0f, Float8 {} + 0.0f, Float8 {} + 1.0f, c);
        const Float8 target = speech ? (1.0f - c) * depth : (Float8 {} + -amount);
        const Float8 g1 = (g0 - target) * (g0 < target ? (Float8 {} + gainRise) : (Float8 {} + gainFall)) + target;
        Float8 distance;
        magnitude (g1 - target, distance);
        const Float8 g = distance < 0.01f ? target : g1;
        storeFloat8 (gainDb + k, g);
        largestGains = largestGains < g ? g : largestGains;
    }
    const float largestGainDb = largestLane (largestGains);
    // Only the readout takes this sum, so it runs in lanes.
    Float8 speechGains {};
    for (int k = 0; k < numBands; k += 8)
    {
        Float8 g;
        Int8 inSpeech;
        loadFloat8 (g, gainDb + k);
        __builtin_memcpy (&inSpeech, speechBandMask + k, sizeof (inSpeech));
        speechGains += inSpeech != 0 ? g : (Float8 {} + 0.0f);
    }
    const Float4 halves = __builtin_shufflevector (speechGains, speechGains, 0, 1, 2, 3) + __builtin_shufflevector (speechGains, speechGains, 4, 5, 6, 7);
    const float speechGainSum = (halves[0] + halves[1]) + (halves[2] + halves[3]);

    // A group of bands whose gains in dB did not change keeps its linear targets: the power
    // runs only for groups that moved.
    Int8 moving {};
    for (int k = 0; k < numBands; k += 8)
    {
        Float8 db, g, lastDb, target;
        loadFloat8 (db, gainDb + k);
        loadFloat8 (g, gain + k);
        loadFloat8 (lastDb, targetGainDb + k);
        if (allLanes (db == lastDb))
        {
            loadFloat8 (target, targetGain + k);
        }
        else
        {
            dbToBandGains (db, target);
            storeFloat8 (targetGainDb + k, db);
            storeFloat8 (targetGain + k, target);
        }
        Float8 offUnity;
        magnitude (g - 1.0f, offUnity);
        const Int8 settled = (target == 1.0f) & (offUnity < 1e-6f);
        const Float8 step = (target - g) / 16.0f;
        g = settled ? (Float8 {} + 1.0f) : g;
        const Float8 s = settled ? (Float8 {} + 0.0f) : step;
        storeFloat8 (gain + k, g);
        storeFloat8 (gainStep + k, s);
        moving |= (g != 1.0f) | (s != 0.0f);
    }
    const bool active = ! allLanes (moving == 0);

    if (largestGainDb != lastResidualDb)
    {
        lastResidualDb = largestGainDb;
        Float8 residual;
        dbToBandGains ((Float8 {} + largestGainDb), residual);
        lastResidualGain = residual[0];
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

// Lane-wise sums in the scalar order, without fused multiply-adds: the voicing decision
// comes out exactly as one lag at a time would make it.
#pragma GCC push_options
#pragma GCC optimize("fp-contract=off")
RVL_AUDIO_CLONES void NoiseReducer::detectVoicing() noexcept
{
    // Four lags at once, each lane summing its products in the order of m; the tail past
    // the ring is zeros that no lag in use reads.
    constexpr int lanes = 4;
    double x[ringLength + lanes];
    std::fill (x + ringLength, x + ringLength + lanes, 0.0);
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

    // Three groups of lags share a pass over m, so their sums' additions overlap.
    double sums[80 + lanes];
    int lag = 1;
    for (; lag + 2 * lanes < longestLag; lag += 3 * lanes)
    {
        Double4 sum0 {}, sum1 {}, sum2 {};
        for (int m = 0; m < n; ++m)
        {
            Double4 shifted0, shifted1, shifted2;
            __builtin_memcpy (&shifted0, x + m + lag, sizeof (shifted0));
            __builtin_memcpy (&shifted1, x + m + lag + lanes, sizeof (shifted1));
            __builtin_memcpy (&shifted2, x + m + lag + 2 * lanes, sizeof (shifted2));
            sum0 += x[m] * shifted0;
            sum1 += x[m] * shifted1;
            sum2 += x[m] * shifted2;
        }
        __builtin_memcpy (sums + lag, &sum0, sizeof (sum0));
        __builtin_memcpy (sums + lag + lanes, &sum1, sizeof (sum1));
        __builtin_memcpy (sums + lag + 2 * lanes, &sum2, sizeof (sum2));
    }
    for (; lag < longestLag; lag += lanes)
    {
        Double4 sum {};
        for (int m = 0; m < n; ++m)
        {
            Double4 shifted;
            __builtin_memcpy (&shifted, x + m + lag, sizeof (shifted));
            sum += x[m] * shifted;
        }
        __builtin_memcpy (sums + lag, &sum, sizeof (sum));
    }

    bool dipped = false;
    double best = -1.0;
    for (lag = 1; lag < longestLag; ++lag)
    {
        const double r = sums[lag] / std::sqrt (std::max (e, 1e-12) * e0);
        if (r < 0.2)
            dipped = true;
        if (dipped && lag >= shortestLag)
            best = std::max (best, r);
        e += x[lag + n] * x[lag + n] - x[lag] * x[lag];
    }

    if (best > 0.55)
        blocksSinceVoiced = 0;
}
#pragma GCC pop_options
} // namespace rvl
