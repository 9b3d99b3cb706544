/*
 * Evens out a stereo block in place with two gains in series, then a limiter and a soft clipper
 * that blend in with the amount. process picks a mono or stereo run, and run calls update at every
 * 16th sample, counted across blocks by updateCountdown. update reads the envelopes run has
 * gathered so far and sets gain targets, which run then approaches as ramps, so detection acts on
 * the gain one update later. prepare must come first, because the coefficients start at zero.
 */
#include "dsp/SimpleCompressor.h"

#include "dsp/CpuDispatch.h"

#include "dsp/EnvelopeCoefficients.h"
#include "dsp/MonoPair.h"
#include "dsp/VectorMath.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>

namespace rvl
{
namespace
{
constexpr float ceiling = 0.84139514f; // 10^(-0.075), -1.5 dB

// x is the level over the threshold in dB and slope is 1 / ratio - 1, so the result is a gain
// change of 0 dB or less. The parabola spans -6 to +6 dB and meets both straight parts: at x = 6
// it gives 144 / 24 = 6 times the slope. At x = 0 and slope -0.75 it gives -1.125 dB.
float kneeReduction12 (float x, float slope) noexcept
{
    if (2.0f * x <= -12.0f)
        return 0.0f;
    if (2.0f * x < 12.0f)
        return (x + 6.0f) * (x + 6.0f) * slope / 24.0f;
    return x * slope;
}

// The same law with a knee from -4 to +4 dB: at x = 4 the parabola gives 64 * 0.0625 = 4 times the
// slope, where the line takes over.
float kneeReduction8 (float x, float slope) noexcept
{
    if (2.0f * x <= -8.0f)
        return 0.0f;
    if (2.0f * x < 8.0f)
        return (x + 4.0f) * (x + 4.0f) * slope * 0.0625f;
    return x * slope;
}

float softClip (float v) noexcept
{
    const float m = std::abs (v);
    if (m <= 0.85f)
        return v;
    // The curve leaves 0.85 with slope 1, so there is no corner, and it levels off at 1. An input
    // of 1.0 gives 0.85 + 0.15 * tanh (1), about 0.964.
    const float clipped = 0.85f + 0.15f * std::tanh ((m - 0.85f) / 0.15f);
    return v < 0.0f ? -clipped : clipped;
}
} // namespace

void SimpleCompressor::prepare (double fs) noexcept
{
    // update runs fs / 16 times a second, so the coefficient is for that rate: 3000 updates a
    // second at 48 kHz, about 0.9934.
    amountCoefficient = (float)std::exp (-1.0 / (fs / 16.0 * 0.05));
    std::tie (levelerAttack, levelerRelease) = envelopeCoefficients (0.02f, 0.2f, fs);
    std::tie (detectorAttack, detectorRelease) = envelopeCoefficients (0.003f, 0.08f, fs);
    limiterAttack = onePoleCoefficient (0.0003, fs);
    limiterRelease = onePoleCoefficient (0.05, fs);
    clear();
}

void SimpleCompressor::clear() noexcept
{
    amount = amountTarget;
    powerEnvelope = peakEnvelope = limiterEnvelope = 0.0f;
    compressorReductionDb = readout = 0.0f;
    updateCountdown = 0;
    // With empty envelopes this yields the gains for silence, which are the makeup gains and not
    // 1. Taking them over as current below avoids a ramp up from the old gains at the first
    // sample.
    update();
    levelerGain.current = levelerGain.target;
    compressorGain.current = compressorGain.target;
    levelerGain.step = compressorGain.step = 0.0f;
}

RVL_AUDIO_CLONES void SimpleCompressor::update() noexcept
{
    amount = (1.0f - amountCoefficient) * amountTarget + amountCoefficient * amount;
    // The snap lets the amount arrive at exactly 0, which the exact tests on levelerMix,
    // compressorRatio and wet depend on.
    if (std::abs (amount - amountTarget) < 0.000001f)
        amount = amountTarget;
    const float d = std::clamp (amount, 0.0f, 1.0f);
    levelerRatio = 1.0f + 3.0f * d;
    levelerMix = 0.5f * d;
    compressorThreshold = -10.0f - 18.0f * d;
    compressorRatio = 1.0f + 4.0f * d;
    // The limiter and clipper are fully in from amount 0.05 upwards.
    wet = std::min (20.0f * d, 1.0f);

    // Each makeup cancels the reduction at one reference level: -18 dB power for the leveler, -13
    // dB peak for the compressor. At amount 1 they come to 9 dB and 12 dB.
    const float levelerSlope = 1.0f / levelerRatio - 1.0f;
    levelerMakeup = -kneeReduction12 (12.0f, levelerSlope);
    const float compressorSlope = 1.0f / compressorRatio - 1.0f;
    compressorMakeup = -kneeReduction8 (-13.0f - compressorThreshold, compressorSlope);

    // Both levels in one vector logarithm and both gains in one vector exponential, in
    // place of four library calls (10 log10 x = 10 / ln 10 ln x, 10^(x / 20) = e^(x ln 10 / 20)).
    constexpr float dbPerNeper = 4.3429448190325182f, nepersPerDb = 0.11512925464970229f;
    Float8 levels { powerEnvelope, peakEnvelope, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };
    logFloat8 (levels);
    // The logarithm runs on all lanes, even for an envelope of 0; these tests discard such a
    // result and put the -150 dB floor in its place. Power takes 10 log10 and the peak, an
    // amplitude, takes 20 log10, hence the factor 2.
    const float powerDb = powerEnvelope > 1e-15f ? dbPerNeper * levels[0] : -150.0f;
    const float peakDb = peakEnvelope > 0.0f ? std::max (2.0f * dbPerNeper * levels[1], -150.0f) : -150.0f;
    const float k = kneeReduction8 (peakDb - compressorThreshold, compressorSlope);
    Float8 gains { (levelerMakeup + kneeReduction12 (powerDb + 30.0f, levelerSlope)) * nepersPerDb, (k + compressorMakeup) * nepersPerDb,
                   0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f };
    expFloat8 (gains);

    if (levelerMix == 0.0f)
        levelerGain.target = 1.0f;
    else
        levelerGain.target = 1.0f + (gains[0] - 1.0f) * levelerMix;

    if (compressorRatio <= 1.0f)
    {
        compressorGain.target = 1.0f;
        compressorReductionDb = 0.0f;
    }
    else
    {
        // The reported reduction is positive and leaves out the makeup gain.
        compressorReductionDb = -k;
        compressorGain.target = gains[1];
    }

    levelerGain.step = (levelerGain.target - levelerGain.current) * 0.0625f;
    compressorGain.step = (compressorGain.target - compressorGain.current) * 0.0625f;
}

RVL_AUDIO_CLONES float SimpleCompressor::process (float* left, float* right, int count) noexcept
{
    // One signal on both channels: the mean power is l * l, the peaks are |l|, and both
    // channels take the same gains, so the left runs alone and the right is its copy.
    Extremes extremes;
    if (isMonoPair (left, right, count))
    {
        extremes = run<true> (left, right, count);
        std::memcpy (right, left, sizeof (float) * (size_t)count);
    }
    else
    {
        extremes = run<false> (left, right, count);
    }

    const float smallestGain = extremes.smallestGain;
    const float limiterDb = smallestGain > 0.0f ? std::max (20.0f * std::log10 (smallestGain), -120.0f) : -120.0f;
    // Both parts count as positive reduction: 6 dB from the compressor and a limiter gain of -2 dB
    // read as 8.
    readout = extremes.largestReduction - limiterDb;
    return limiterDb;
}

template <bool mono>
[[gnu::always_inline]] inline SimpleCompressor::Extremes SimpleCompressor::run (float* left, float* right, int count) noexcept
{
    Extremes extremes;
    int k = 0;
    while (k < count)
    {
        // The update sample starts a ramp of 16: 15 steps, then the target itself.
        if (updateCountdown == 0)
        {
            update();
            extremes.largestReduction = std::max (extremes.largestReduction, compressorReductionDb);
            updateCountdown = 16;
        }
        const int n = std::min (count - k, updateCountdown);
        // A ramp may be split between blocks. After a first block of 10 samples the countdown is
        // 6, so the next block resumes at ramp position 10.
        const int first = 16 - updateCountdown;
        updateCountdown -= n;

        // The running state in locals: the sample stores could alias the members.
        float power = powerEnvelope, peak = peakEnvelope, limiter = limiterEnvelope;
        float lg = levelerGain.current, cg = compressorGain.current;
        const float ls = levelerGain.step, cs = compressorGain.step;
        const float lt = levelerGain.target, ct = compressorGain.target;
        const float w = wet;
        const float la = levelerAttack, lr = levelerRelease, da = detectorAttack, dr = detectorRelease;
        const float ma = limiterAttack, mr = limiterRelease;
        float smallest = extremes.smallestGain;
        for (int i = first; i < first + n; ++i, ++k)
        {
            // Assigning the target at the last position keeps the rounding of 15 additions out of
            // the next ramp.
            if (i == 15)
            {
                lg = lt;
                cg = ct;
            }
            else
            {
                lg += ls;
                cg += cs;
            }

            const float l = left[k], r = mono ? l : right[k];
            // The leveler listens to the raw input, the compressor to the levelled signal, before
            // its own gain.
            power = followEnvelope (power, mono ? l * l : (l * l + r * r) * 0.5f, la, lr);
            peak = followEnvelope (peak, mono ? std::abs (l * lg) : std::max (std::abs (l * lg), std::abs (r * lg)), da, dr);

            float a = l * lg * cg;
            float b = mono ? a : r * lg * cg;

            if (w > 0.0f)
            {
                limiter = followEnvelope (limiter, mono ? std::abs (a) : std::max (std::abs (a), std::abs (b)), ma, mr);
                // An envelope of 1.0 gives a gain of 0.841. Peaks that outrun the envelope's
                // attack pass above the ceiling and are left to softClip.
                const float g = limiter > ceiling ? ceiling / limiter : 1.0f;
                smallest = std::min (smallest, g);
                const float ca = softClip (g * a);
                a += (ca - a) * w;
                if (! mono)
                {
                    const float cb = softClip (g * b);
                    b += (cb - b) * w;
                }
            }

            left[k] = a;
            if (! mono)
                right[k] = b;
        }
        // The state must be back in the members before the next turn of the loop, since update
        // reads the envelopes and the current gains from there.
        powerEnvelope = power;
        peakEnvelope = peak;
        limiterEnvelope = limiter;
        levelerGain.current = lg;
        compressorGain.current = cg;
        extremes.smallestGain = smallest;
    }
    return extremes;
}
} // namespace rvl
