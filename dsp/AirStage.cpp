#include "dsp/AirStage.h"

#include "dsp/CpuDispatch.h"
#include "dsp/EnvelopeCoefficients.h"
#include "dsp/SvfPair.h"
#include "dsp/VectorMath.h"

#include <algorithm>
#include <cmath>

/*  Implementation notes

    Detectors run on the stage input so the S guard sees sibilance before the boosts. Gains
    in dB and the frequencies move only in update(); the shelf and bell coefficients then
    glide linearly over the next 8 samples, so no transcendental function runs per sample.
*/

namespace rvl
{
namespace
{
constexpr double pi = 3.141592653589793;
constexpr double sqrt2 = 1.4142135623730951;
constexpr double boostStepDb = 0.01;

double warp (double hz, double fs) noexcept
{
    return std::tan (pi * std::min (0.45 * fs, hz) / fs);
}

float smoothStep (float o) noexcept
{
    return o * o * (3.0f - 2.0f * o);
}

void toArray (const SvfCoefficients& c, double* p) noexcept
{
    p[0] = c.a1;
    p[1] = c.a2;
    p[2] = c.a3;
    p[3] = c.m0;
    p[4] = c.m1;
    p[5] = c.m2;
}

void addSteps (SvfCoefficients& c, const double* s) noexcept
{
    c.a1 += s[0];
    c.a2 += s[1];
    c.a3 += s[2];
    c.m0 += s[3];
    c.m1 += s[4];
    c.m2 += s[5];
}
} // namespace

double airBoostDb (double midHz, double highHz, double midGainDb, double highGainDb, double hz, double fs) noexcept
{
    const double at = std::tan (pi * std::min (hz, 0.499 * fs) / fs);
    const fx2::EqBand bellBand { fx2::EqBandType::bell, midHz, airBoostQ, midGainDb, true };
    const fx2::EqBand shelfBand { fx2::EqBandType::highShelf, highHz, airBoostQ, highGainDb, true };
    return 10.0 * std::log10 (shelfBand.magnitudeSquared (at / warp (highHz, fs)))
           + 10.0 * std::log10 (bellBand.magnitudeSquared (at / warp (midHz, fs)));
}

void AirStage::prepare (double fs, const fx2::AirState& state) noexcept
{
    sampleRate = fs;
    glide = 1.0 - std::exp (-8.0 / (0.015 * fs));
    bandAttack = onePoleCoefficient (0.0008, fs);
    bandRelease = onePoleCoefficient (0.02, fs);
    fullAttack = onePoleCoefficient (0.003, fs);
    fullRelease = onePoleCoefficient (0.09, fs);
    gainRise = (float)(1.0 - std::exp (-8.0 / (0.018 * fs)));
    gainFall = (float)(1.0 - std::exp (-8.0 / (0.0012 * fs)));
    presenceFall = (float)(1.0 - std::exp (-8.0 / (0.12 * fs)));

    setSettings (state);
    midFrequency = state.midFrequencyHz;
    highFrequency = state.highFrequencyHz;
    sparkleAmount = (float)(state.sparklePercent / 100.0);
    outputGain = (float)std::pow (10.0, state.outputDb / 20.0);
    designExciter();
    designDetectors();
    clear();
}

void AirStage::setSettings (const fx2::AirState& state) noexcept
{
    settings = state;
    outputGainTarget = std::pow (10.0, state.outputDb / 20.0);
}

void AirStage::designExciter() noexcept
{
    const double gBand = warp (4300.0, sampleRate);
    exciterBand1.c = SvfCoefficients::make (gBand, 1.25, 0.0, 1.25, 0.0);
    exciterBand2.c = exciterBand1.c;
    const double gHigh = warp (7200.0, sampleRate);
    exciterHigh1.c = SvfCoefficients::make (gHigh, sqrt2, 1.0, -sqrt2, -1.0);
    exciterHigh2.c = exciterHigh1.c;
}

void AirStage::designDetectors() noexcept
{
    constexpr double k = 1.1111111111111112;
    midDetector.c = SvfCoefficients::make (warp (midFrequency, sampleRate), k, 0.0, k, 0.0);
    highDetector.c = SvfCoefficients::make (warp (0.85 * highFrequency, sampleRate), sqrt2, 1.0, -sqrt2, -1.0);
    // The boosts are redesigned at every update while they move; their warps only with
    // the frequencies.
    midWarp = warp (midFrequency, sampleRate);
    highWarp = warp (highFrequency, sampleRate);
}

void AirStage::designShelves (double midDb, double highDb) noexcept
{
    designedMidDb = midDb;
    designedHighDb = highDb;
    // 10^(dB / 40) as e^(dB ln 10 / 40), the cheaper call.
    constexpr double ln10Over40 = 0.057564627324851142;
    const double a = std::exp (midDb * ln10Over40);
    const double kBell = 1.0 / (airBoostQ * a);
    bellTarget = SvfCoefficients::make (midWarp, kBell, 1.0, a / airBoostQ - kBell, 0.0);

    const double d = std::exp (highDb * ln10Over40);
    constexpr double k = 1.0 / airBoostQ;
    shelfTarget = SvfCoefficients::make (highWarp * std::sqrt (d), k, d * d, d * k - k * d * d, 1.0 - d * d);
}

void AirStage::clear() noexcept
{
    for (auto* s : { &bell, &shelf, &midDetector, &highDetector, &exciterBand1, &exciterBand2, &exciterHigh1, &exciterHigh2 })
        s->clearMemories();
    midEnvelope = highEnvelope = fullEnvelope = exciterEnvelope = 0.0f;
    presence = 0.0f;
    exciterGain = exciterStep = 0.0f;
    midGainDb = highGainDb = 0.0;
    designShelves (0.0, 0.0);
    bell.c = bellTarget;
    shelf.c = shelfTarget;
    updateCountdown = 0;
    glideSamples = 0;
    exciterActive = false;
}

RVL_AUDIO_CLONES void AirStage::update() noexcept
{
    bool frequencyMoved = false;
    auto glideFrequency = [this, &frequencyMoved] (double& f, double target)
    {
        if (f == target)
            return;
        f *= std::exp (std::log (target / f) * glide);
        if (std::abs (f / target - 1.0) < 0.0001)
            f = target;
        frequencyMoved = true;
    };
    glideFrequency (midFrequency, settings.midFrequencyHz);
    glideFrequency (highFrequency, settings.highFrequencyHz);
    if (frequencyMoved)
        designDetectors();

    outputGain += (float)((outputGainTarget - (double)outputGain) * glide);
    if (settings.outputDb == 0.0 && std::abs (outputGain - 1.0f) < 0.00001f)
        outputGain = 1.0f;

    // The three envelope levels in dB through one vector logarithm.
    Float8 levels = { fullEnvelope, highEnvelope, midEnvelope, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };
    levels += 0.0000001f;
    logFloat8 (levels);
    levels *= 8.6858896380650365f; // 20 log10 (x) from ln x
    const float full = levels[0];
    const float open = smoothStep (std::clamp ((full + 62.0f) * 0.0625f, 0.0f, 1.0f));
    presence = open > presence ? open : presence + (open - presence) * presenceFall;

    const float high = smoothStep (std::clamp ((levels[1] - full + 24.0f) / 14.0f, 0.0f, 1.0f));
    const float mid = smoothStep (std::clamp ((levels[2] - full + 20.0f) / 14.0f, 0.0f, 1.0f));
    const auto guard = (float)(1.0 - (double)std::max (high, mid) * settings.sGuardPercent / 100.0);

    // The boosts follow the gains in steps of boostStepDb, and exactly once a gain settles,
    // so that a slow glide does not redesign them at every update.
    bool gainMoved = false;
    auto moveGain = [this, &gainMoved] (double& g, double designed, double target)
    {
        g += (target - g) * (double)(target > g ? gainRise : gainFall);
        if (std::abs (g - target) < 0.004)
            g = target;
        const double moved = std::abs (g - designed);
        gainMoved = gainMoved || moved >= boostStepDb || (g == target && moved > 0.0);
    };
    moveGain (midGainDb, designedMidDb, settings.midAirPercent * 0.12 * (double)presence * (double)guard);
    moveGain (highGainDb, designedHighDb, settings.highAirPercent * 0.18 * (double)presence * (double)guard);

    const auto sparkleTarget = (float)(settings.sparklePercent / 100.0);
    sparkleAmount += (sparkleTarget - sparkleAmount) * (float)glide;
    if (settings.sparklePercent == 0.0 && sparkleAmount < 0.0001f)
        sparkleAmount = 0.0f;
    const float exciterTarget = sparkleAmount * 3.0f * presence * guard;
    exciterStep = (exciterTarget - exciterGain) * 0.125f;
    if (exciterTarget == 0.0f && std::abs (exciterGain) < 0.0000001f)
        exciterGain = exciterStep = 0.0f;
    exciterActive = exciterTarget != 0.0f || exciterGain != 0.0f;

    if (gainMoved || frequencyMoved)
    {
        designShelves (midGainDb, highGainDb);
        double now[numShelfCoefficients], target[numShelfCoefficients];
        toArray (bell.c, now);
        toArray (shelf.c, now + 6);
        toArray (bellTarget, target);
        toArray (shelfTarget, target + 6);
        for (int i = 0; i < numShelfCoefficients; ++i)
            shelfSteps[i] = (target[i] - now[i]) * 0.125;
        glideSamples = 8;
    }
}

RVL_AUDIO_CLONES void AirStage::followDetectors (const float* samples, int count) noexcept
{
    SvfLanes detectors (midDetector, highDetector);
    float mid = midEnvelope, high = highEnvelope, full = fullEnvelope;
    for (int n = 0; n < count; ++n)
    {
        const Double2 y = detectors.process ((double)samples[n]);
        mid = followEnvelope (mid, (float)std::abs (y[0]), bandAttack, bandRelease);
        high = followEnvelope (high, (float)std::abs (y[1]), bandAttack, bandRelease);
        full = followEnvelope (full, std::abs (samples[n]), fullAttack, fullRelease);
    }
    detectors.storeTo (midDetector, highDetector);
    midEnvelope = mid;
    highEnvelope = high;
    fullEnvelope = full;
}

void AirStage::process (float* samples, int count) noexcept
{
    // Runs of up to 8 samples between control updates, each in three loops (detectors,
    // exciter, boosts) that depend on one another only through the update, so the
    // processor overlaps the samples of each loop.
    int n = 0;
    while (n < count)
    {
        int length = 0;
        if (updateCountdown <= 0)
        {
            followDetectors (samples + n, 1);
            updateCountdown = 7;
            update();
            length = std::min (count - n, 8);
            followDetectors (samples + n + 1, length - 1);
            updateCountdown -= length - 1;
        }
        else
        {
            length = std::min (count - n, updateCountdown);
            followDetectors (samples + n, length);
            updateCountdown -= length;
        }
        processRun (samples + n, length);
        n += length;
    }
}

RVL_AUDIO_CLONES void AirStage::processRun (float* samples, int count) noexcept
{
    double added[8] {};
    float gain = exciterGain;
    if (exciterActive && count > 0)
    {
        double band[8], shaped[8];
        for (int n = 0; n < count; ++n)
            band[n] = (double)samples[n];
        runSvfCascade (exciterBand1, exciterBand2, band, count);
        float envelope = exciterEnvelope;
        for (int n = 0; n < count; ++n)
        {
            const auto b = (float)band[n];
            envelope = followEnvelope (envelope, std::abs (b), bandAttack, bandRelease);
            const float r = b / (1.3f * envelope + 0.0000001f);
            const float u = std::clamp (r, -1.2f, 1.2f);
            shaped[n] = (double)((0.7f * u * u * u + 0.8f * u * u) * envelope);
        }
        exciterEnvelope = envelope;
        runSvfCascade (exciterHigh1, exciterHigh2, shaped, count);
        for (int n = 0; n < count; ++n)
        {
            gain += exciterStep;
            added[n] = shaped[n] * (double)gain;
        }
    }
    else
    {
        for (int n = 0; n < count; ++n)
            gain += exciterStep;
    }
    exciterGain = gain;

    // The boosts in locals for the run, which the sample stores cannot alias, so that
    // their coefficients and glide steps stay in registers.
    const float output = outputGain;
    SvfSection b = bell, h = shelf;
    double steps[numShelfCoefficients];
    std::copy (std::begin (shelfSteps), std::end (shelfSteps), steps);
    int glide = glideSamples;
    const bool excited = exciterActive;
    for (int n = 0; n < count; ++n)
    {
        if (glide > 0)
        {
            if (--glide == 0)
            {
                b.c = bellTarget;
                h.c = shelfTarget;
            }
            else
            {
                addSteps (b.c, steps);
                addSteps (h.c, steps + 6);
            }
        }
        double x = samples[n];
        if (excited)
            x += added[n];
        x = h.process (b.process (x));
        samples[n] = (float)x * output;
    }
    bell = b;
    shelf = h;
    glideSamples = glide;
}
} // namespace rvl
