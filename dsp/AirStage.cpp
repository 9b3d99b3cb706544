#include "dsp/AirStage.h"

#include "dsp/CpuDispatch.h"
#include "dsp/EnvelopeCoefficients.h"
#include "dsp/SvfStereoCascade.h"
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
    bell.c = controlBell = bellTarget;
    shelf.c = controlShelf = shelfTarget;
    updateCountdown = 0;
    glideSamples = controlGlide = 0;
    designedNow = false;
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

    designedNow = gainMoved || frequencyMoved;
    if (designedNow)
    {
        designShelves (midGainDb, highGainDb);
        double now[numShelfCoefficients], target[numShelfCoefficients];
        toArray (controlBell, now);
        toArray (controlShelf, now + 6);
        toArray (bellTarget, target);
        toArray (shelfTarget, target + 6);
        for (int i = 0; i < numShelfCoefficients; ++i)
            shelfSteps[i] = (target[i] - now[i]) * 0.125;
        controlGlide = 8;
    }
}

RVL_AUDIO_CLONES void AirStage::followDetectors (const float* samples, int count, float* levelsAfter) noexcept
{
    // The three envelopes in one register, each lane as followEnvelope computes it.
    using Long2 = long long __attribute__ ((vector_size (16)));
    SvfLanes detectors (midDetector, highDetector);
    const Float4 attacks { bandAttack, bandAttack, fullAttack, 0.0f }, releases { bandRelease, bandRelease, fullRelease, 0.0f };
    Float4 levels { midEnvelope, highEnvelope, fullEnvelope, 0.0f };
    for (int n = 0; n < count; ++n)
    {
        const Double2 y = detectors.process ((double)samples[n]);
        const Double2 size = (Double2)((Long2)y & 0x7fffffffffffffffLL);
        const Float4 input { (float)size[0], (float)size[1], std::abs (samples[n]), 0.0f };
        const Float4 c = levels < input ? attacks : releases;
        levels = (1.0f - c) * input + c * levels;
        if (levelsAfter != nullptr)
            __builtin_memcpy (levelsAfter + 4 * n, &levels, sizeof (levels));
    }
    detectors.storeTo (midDetector, highDetector);
    midEnvelope = levels[0];
    highEnvelope = levels[1];
    fullEnvelope = levels[2];
}

void AirStage::process (float* samples, int count) noexcept
{
    for (int start = 0; start < count; start += chunkSize)
        processChunk (samples + start, std::min (chunkSize, count - start));
}

RVL_AUDIO_CLONES void AirStage::processChunk (float* samples, int count) noexcept
{
    // Three passes: the detectors and the control updates, in runs of up to 8 samples
    // between updates, noting what each run needs; the exciter over each stretch of runs
    // where it is on; then the boosts. The detectors read the stage input, so nothing they
    // decide depends on the passes after them.
    struct Run
    {
        int start, length;
        float output;
        bool excited;
        int design; // into designs, or -1
    };
    struct Design
    {
        SvfCoefficients bell, shelf;
        double steps[numShelfCoefficients];
    };
    constexpr int mostRuns = chunkSize / 8 + 2;
    Run runs[mostRuns];
    Design designs[mostRuns];
    float gains[chunkSize];
    int runCount = 0, designCount = 0;
    // A glide from the last chunk finishes on the targets it started for.
    const SvfCoefficients glidingBell = bellTarget, glidingShelf = shelfTarget;

    // With the frequencies settled no update redesigns the detectors in this chunk, so they
    // run over it first, keeping the levels each update reads.
    const bool settled = midFrequency == settings.midFrequencyHz && highFrequency == settings.highFrequencyHz;
    float levelsAfter[4 * chunkSize];
    if (settled)
        followDetectors (samples, count, levelsAfter);
    auto follow = [&] (int from, int length)
    {
        if (! settled)
            followDetectors (samples + from, length, nullptr);
        else if (length > 0)
        {
            midEnvelope = levelsAfter[4 * (from + length - 1)];
            highEnvelope = levelsAfter[4 * (from + length - 1) + 1];
            fullEnvelope = levelsAfter[4 * (from + length - 1) + 2];
        }
    };

    int n = 0;
    while (n < count)
    {
        int length = 0;
        designedNow = false;
        if (updateCountdown <= 0)
        {
            follow (n, 1);
            updateCountdown = 7;
            update();
            length = std::min (count - n, 8);
            follow (n + 1, length - 1);
            updateCountdown -= length - 1;
        }
        else
        {
            length = std::min (count - n, updateCountdown);
            follow (n, length);
            updateCountdown -= length;
        }
        Run& run = runs[runCount++];
        run = { n, length, outputGain, exciterActive, -1 };
        if (designedNow)
        {
            Design& d = designs[designCount];
            d.bell = bellTarget;
            d.shelf = shelfTarget;
            std::copy (std::begin (shelfSteps), std::end (shelfSteps), d.steps);
            run.design = designCount++;
        }
        float gain = exciterGain;
        for (int k = 0; k < length; ++k)
        {
            gain += exciterStep;
            gains[n + k] = gain;
        }
        exciterGain = gain;

        // Where the boosts' coefficients will be at the next update, as the boost pass
        // steps them.
        if (controlGlide > 0 && length >= controlGlide)
        {
            controlBell = bellTarget;
            controlShelf = shelfTarget;
            controlGlide = 0;
        }
        for (int k = 0; k < length && controlGlide > 0; ++k)
        {
            --controlGlide;
            addSteps (controlBell, shelfSteps);
            addSteps (controlShelf, shelfSteps + 6);
        }
        n += length;
    }

    double added[chunkSize];
    for (int r = 0; r < runCount;)
    {
        if (! runs[r].excited || runs[r].length == 0)
        {
            ++r;
            continue;
        }
        int last = r;
        while (last + 1 < runCount && runs[last + 1].excited)
            ++last;
        const int from = runs[r].start, to = runs[last].start + runs[last].length;
        runExciter (samples + from, gains + from, added + from, to - from);
        r = last + 1;
    }

    // The boosts in locals for the chunk, which the sample stores cannot alias, so that
    // their coefficients and glide steps stay in registers.
    SvfSection b = bell, h = shelf;
    SvfCoefficients towardsBell = glidingBell, towardsShelf = glidingShelf;
    double steps[numShelfCoefficients];
    std::copy (std::begin (stepsInFlight), std::end (stepsInFlight), steps);
    int glide = glideSamples;
    for (int r = 0; r < runCount; ++r)
    {
        const Run& run = runs[r];
        if (run.design >= 0)
        {
            const Design& d = designs[run.design];
            towardsBell = d.bell;
            towardsShelf = d.shelf;
            std::copy (std::begin (d.steps), std::end (d.steps), steps);
            glide = 8;
        }
        const float output = run.output;
        float* const x = samples + run.start;
        const double* const extra = added + run.start;
        const bool excited = run.excited;
        for (int k = 0; k < run.length; ++k)
        {
            if (glide > 0)
            {
                if (--glide == 0)
                {
                    b.c = towardsBell;
                    h.c = towardsShelf;
                }
                else
                {
                    addSteps (b.c, steps);
                    addSteps (h.c, steps + 6);
                }
            }
            double v = x[k];
            if (excited)
                v += extra[k];
            v = h.process (b.process (v));
            x[k] = (float)v * output;
        }
    }
    bell = b;
    shelf = h;
    glideSamples = glide;
    std::copy (steps, steps + numShelfCoefficients, stepsInFlight);
}

RVL_AUDIO_CLONES void AirStage::runExciter (const float* x, const float* gains, double* added, int count) noexcept
{
    // The exciter's four sections side by side: lane 0 the first band-pass on sample n,
    // lane 1 the second on n - 1, lane 2 the first high-pass on n - 3, lane 3 the second on
    // n - 4, so that the shaping of sample n - 3 has a sample's time before its high-pass
    // takes it. Lanes outside the run keep their memories while the pipe fills and drains.
    SvfQuad quad (exciterBand1, exciterBand2, exciterHigh1, exciterHigh2);
    double band[chunkSize];
    double firstBand = 0.0, firstHigh = 0.0;
    float envelope = exciterEnvelope;
    for (int n = 0; n < count + 4; ++n)
    {
        double shaped = 0.0;
        const int m = n - 3;
        if (m >= 0 && m < count)
        {
            const auto b = (float)band[m];
            envelope = followEnvelope (envelope, std::abs (b), bandAttack, bandRelease);
            const float r = b / (1.3f * envelope + 0.0000001f);
            const float u = std::max (-1.2f, std::min (r, 1.2f)); // clamp, without branches
            shaped = (double)((0.7f * u * u * u + 0.8f * u * u) * envelope);
        }
        const Double4 in { n < count ? (double)x[n] : 0.0, firstBand, shaped, firstHigh };
        Double4 y;
        if (n >= 4 && n < count)
        {
            quad.process (in, y);
        }
        else
        {
            const Long4 keep { n < count ? 1 : 0, n >= 1 && n <= count ? 1 : 0, n >= 3 && n <= count + 2 ? 1 : 0, n >= 4 ? 1 : 0 };
            quad.processMasked (in, y, keep);
        }
        firstBand = y[0];
        if (n >= 1 && n <= count)
            band[n - 1] = y[1];
        firstHigh = y[2];
        if (n >= 4)
            added[n - 4] = y[3] * (double)gains[n - 4];
    }
    quad.storeTo (exciterBand1, exciterBand2, exciterHigh1, exciterHigh2);
    exciterEnvelope = envelope;
}
} // namespace rvl
