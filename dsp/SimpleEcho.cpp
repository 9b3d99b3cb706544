/*
 * A stereo echo built from two delay lines that feed each other. The summed send enters the left
 * line; its filtered output returns and feeds the right line by the ping-pong amount, and a mix of
 * both outputs feeds back into the left. process chooses among three paths: silence while idle, a
 * block-wise path for a steady delay, and a sample-wise path for moving or short delays. The last
 * two use the same mixing formulas and share the smoothers, filter memories and lines, so a change
 * to one must be made in the other.
 */
#include "dsp/SimpleEcho.h"

#include "dsp/CpuDispatch.h"
#include "dsp/PairCascade.h"

#include "dsp/EnvelopeCoefficients.h"
#include "dsp/FilterDesign.h"

#include <algorithm>
#include <cmath>

namespace rvl
{
void SimpleEcho::prepare (double fs)
{
    sampleRate = fs;
    // Room for 0.6 s of delay plus a few samples around the tap: 28812 samples at 48 kHz.
    const auto minimum = (std::uint32_t) (0.6 * fs) + 12;
    left.allocate (minimum);
    right.allocate (minimum);

    inputGain.coefficient = feedback.coefficient = bandLimit.coefficient = onePoleCoefficient (0.03, fs);
    pingPong.coefficient = onePoleCoefficient (0.05, fs);
    for (auto& ch : channels)
    {
        ch.highPass.c = designCookbookHighPass (std::min (500.0, 0.45 * fs), 1.414, fs);
        ch.lowPass.c = designCookbookLowPass (std::min (2800.0, 0.45 * fs), 1.414, fs);
    }
    // This time constant is 1 / (2 pi * 10 Hz), so the DC blocker's corner is at about 10 Hz.
    dcCoefficient = onePoleCoefficient (0.015915494, fs);
    // A fade takes 50 ms, 2400 samples at 48 kHz; the lower bound of 1 keeps the step from
    // exceeding a whole fade.
    crossfadeStep = (float)(1.0 / std::max (0.05 * fs, 1.0));
    reset();
}

void SimpleEcho::release() noexcept
{
    left.release();
    right.release();
}

// The smoothers and the delay jump to their targets, so the first block after a reset starts
// without glides or a crossfade.
void SimpleEcho::reset() noexcept
{
    inputGain.value = inputGain.target;
    feedback.value = feedback.target;
    bandLimit.value = bandLimit.target;
    pingPong.value = pingPong.target;
    left.clear();
    right.clear();
    for (auto& ch : channels)
    {
        ch.highPass.clearMemories();
        ch.lowPass.clearMemories();
        ch.dcIn = ch.dcOut = 0.0f;
    }
    currentDelay = newDelay = targetDelay;
    crossfading = false;
    crossfadePosition = 0.0f;
    idle = true;
    silentSamples = 0;
}

// Call after prepare: the clamp needs allocated lines for its upper bound to lie above 1. The
// target is held in samples, so a new sample rate calls for setting it again.
void SimpleEcho::setDelaySeconds (double seconds) noexcept
{
    const double samples = seconds * sampleRate;
    targetDelay = (float)std::clamp (samples, 1.0, (double)left.size() - 8.0);
}

[[gnu::always_inline]] inline float SimpleEcho::dcBlockAndLimit (Channel& ch, float x) noexcept
{
    // The blocker keeps its output from before the limiter, so limiting does not disturb its
    // recursion. The limiter then holds what enters the line to about 1, whatever the feedback:
    // 1.0 becomes about 0.976.
    float y = dcCoefficient * ch.dcOut + x - ch.dcIn;
    ch.dcIn = x;
    ch.dcOut = y;
    const float m = std::abs (y);
    if (m > 0.9f)
    {
        const float limited = 0.9f + 0.100000024f * std::tanh ((m - 0.9f) / 0.100000024f);
        y = y < 0.0f ? -limited : limited;
    }
    return y;
}

[[gnu::always_inline]] inline void SimpleEcho::processCrossfading (const float* sendLeft, const float* sendRight, float* returnLeft, float* returnRight, int count,
                                                                   float& peak) noexcept
{
    // Sample by sample: the taps move while a time change crossfades, and a delay shorter
    // than the block reads what the block writes.
    constexpr int mostSteady = 256;
    // Both channels' band limits have the same coefficients (prepare designs them alike),
    // so they run as pairs, the high-pass output rounded to float before the low-pass.
    BiquadPair highPasses (channels[0].highPass, channels[1].highPass), lowPasses (channels[0].lowPass, channels[1].lowPass);
    // The four controls' ramps for the block, in chunks the size of the steady taps.
    float inputGains[mostSteady], feedbacks[mostSteady], bandLimits[mostSteady], pingPongs[mostSteady];
    for (int k = 0; k < count; ++k)
    {
        // A new target waits until a running fade has finished, and then gets a fade of its own.
        // Switching the taps in mid-fade would make a click.
        if (! crossfading && targetDelay != currentDelay)
        {
            newDelay = targetDelay;
            crossfading = true;
            crossfadePosition = 0.0f;
        }
        // The ramps are refilled every 256 samples, so a block of any length fits the fixed
        // arrays.
        if (k % mostSteady == 0)
        {
            const int n = std::min (mostSteady, count - k);
            fillRamp (inputGain, inputGains, n);
            fillRamp (feedback, feedbacks, n);
            fillRamp (bandLimit, bandLimits, n);
            fillRamp (pingPong, pingPongs, n);
        }
        const int at = k % mostSteady;
        const float e = inputGains[at];
        const float h = feedbacks[at];
        const float o = bandLimits[at];
        const float v = pingPongs[at];

        // The taps are read before this sample is pushed, which accounts for the one sample taken
        // off the delay.
        float b = left.readCubic ((double)currentDelay - 1.0);
        float c = right.readCubic ((double)currentDelay - 1.0);
        if (crossfading)
        {
            b += (left.readCubic ((double)newDelay - 1.0) - b) * crossfadePosition;
            c += (right.readCubic ((double)newDelay - 1.0) - c) * crossfadePosition;
        }
        const Double2 high = highPasses.process (Double2 { (double)b, (double)c });
        const Double2 band = lowPasses.process (Double2 { (double)(float)high[0], (double)(float)high[1] });
        // The band limit fades between the raw tap at 0 and the filtered tap at 1; the filters run
        // at either end, so their memories stay current.
        const float f = b + ((float)band[0] - b) * o;
        const float g = c + ((float)band[1] - c) * o;

        if (crossfading)
        {
            // The position moves after its use, so a fade's first sample is still wholly the old
            // tap. At 1 the new delay becomes the current one and a single tap is read again.
            crossfadePosition += crossfadeStep;
            if (crossfadePosition >= 1.0f)
            {
                currentDelay = newDelay;
                crossfading = false;
            }
        }

        // At ping-pong 0 both returns carry the left line and the right line is fed nothing. At 1
        // the right return is the right line alone: with feedback 0.5 and filters and limiter set
        // aside, a repeat of 0.5 on the left is followed by 0.25 on the right, then 0.125 on the
        // left.
        const float r = (1.0f - v) * f + v * g;
        returnLeft[k] = f;
        returnRight[k] = r;

        // The returns for this sample are already written when the sends are read here, so send
        // and return buffers must not overlap.
        const float inLeft = dcBlockAndLimit (channels[0], e * 0.5f * (sendLeft[k] + sendRight[k]) + r * h);
        const float inRight = dcBlockAndLimit (channels[1], v * h * f);
        left.push (inLeft);
        right.push (inRight);
        peak = std::max ({ peak, std::abs (inLeft), std::abs (inRight) });
    }
    highPasses.storeTo (channels[0].highPass, channels[1].highPass);
    lowPasses.storeTo (channels[0].lowPass, channels[1].lowPass);
}

// Takes at most 256 samples, the size of its arrays, and needs taps that do not depend on anything
// this block writes, since the lines are filled only at the end.
[[gnu::always_inline]] inline void SimpleEcho::processSteady (const float* sendLeft, const float* sendRight, const float* tapLeft, const float* tapRight,
                                                              float* returnLeft, float* returnRight, int count, float& peak) noexcept
{
    // The taps were read up front; the band limits, the mix and the feedback each go across
    // the block, and only the DC blockers and limiters step sample by sample.
    constexpr int most = 256;
    float inputGains[most], feedbacks[most], bandLimits[most], pingPongs[most];
    fillRamp (inputGain, inputGains, count);
    fillRamp (feedback, feedbacks, count);
    fillRamp (bandLimit, bandLimits, count);
    fillRamp (pingPong, pingPongs, count);

    alignas (32) float bandLeft[most], bandRight[most], inLeft[most], inRight[most];
    runBiquadPairCascade (channels[0].highPass, channels[1].highPass, channels[0].lowPass, channels[1].lowPass, tapLeft, tapRight, bandLeft, bandRight,
                          count);
    for (int k = 0; k < count; ++k)
    {
        const float b = tapLeft[k], c = tapRight[k];
        const float o = bandLimits[k], v = pingPongs[k], h = feedbacks[k];
        const float f = b + (bandLeft[k] - b) * o;
        const float g = c + (bandRight[k] - c) * o;
        const float r = (1.0f - v) * f + v * g;
        inLeft[k] = inputGains[k] * 0.5f * (sendLeft[k] + sendRight[k]) + r * h;
        inRight[k] = v * h * f;
        returnLeft[k] = f;
        returnRight[k] = r;
    }

    // Each DC blocker output depends on the one before, so this part stays a loop of its own. The
    // copies are taken after the filters have run, and just the two values the loop changes are
    // stored back.
    Channel l = channels[0], r = channels[1];
    for (int k = 0; k < count; ++k)
    {
        inLeft[k] = dcBlockAndLimit (l, inLeft[k]);
        inRight[k] = dcBlockAndLimit (r, inRight[k]);
    }
    channels[0].dcIn = l.dcIn;
    channels[0].dcOut = l.dcOut;
    channels[1].dcIn = r.dcIn;
    channels[1].dcOut = r.dcOut;
    Float8 peaks {};
    int k = 0;
    // The peak of 100 samples takes 12 rounds of eight and 4 single ones; the eight lanes are
    // folded into peak afterwards.
    for (; k + 8 <= count; k += 8)
    {
        Float8 a, b;
        loadFloat8 (a, inLeft + k);
        loadFloat8 (b, inRight + k);
        a = a < 0.0f ? -a : a;
        b = b < 0.0f ? -b : b;
        peaks = a > peaks ? a : peaks;
        peaks = b > peaks ? b : peaks;
    }
    for (; k < count; ++k)
        peak = std::max ({ peak, std::abs (inLeft[k]), std::abs (inRight[k]) });
    for (int i = 0; i < 8; ++i)
        peak = std::max (peak, peaks[i]);
    left.pushRun (inLeft, count);
    right.pushRun (inRight, count);
}

RVL_AUDIO_CLONES void SimpleEcho::process (const float* sendLeft, const float* sendRight, float* returnLeft, float* returnRight, int count) noexcept
{
    // A gain resting at 0 makes the input silent whatever the sends hold, so the scan is skipped.
    // While the gain still glides down, the sends are examined.
    bool silent = inputGain.value == 0.0f && inputGain.target == 0.0f;
    if (! silent)
    {
        silent = true;
        for (int k = 0; k < count && silent; ++k)
            silent = sendLeft[k] == 0.0f && sendRight[k] == 0.0f;
    }

    if (idle && silent)
    {
        for (int k = 0; k < count; ++k)
        {
            // Zeros are still pushed, so the lines keep moving and leftovers too faint to matter
            // are overwritten. With nothing to hear, a new delay is taken over at once without a
            // fade.
            left.push (0.0f);
            right.push (0.0f);
            returnLeft[k] = returnRight[k] = 0.0f;
        }
        currentDelay = newDelay = targetDelay;
        return;
    }

    idle = false;
    float peak = 0.0f;
    // With the delay steady for the block and longer than it, every tap is read up front in
    // one pass over consecutive ring slots.
    constexpr int mostSteady = 256;
    float steadyLeft[mostSteady], steadyRight[mostSteady];
    // The length test must precede the reads, which fill arrays of 256. If either read declines,
    // the block goes through the sample-wise path.
    const bool steady = ! crossfading && targetDelay == currentDelay && count <= mostSteady
                        && left.readCubicRun ((double)currentDelay - 1.0, steadyLeft, count)
                        && right.readCubicRun ((double)currentDelay - 1.0, steadyRight, count);
    if (steady)
        processSteady (sendLeft, sendRight, steadyLeft, steadyRight, returnLeft, returnRight, count, peak);
    else
        processCrossfading (sendLeft, sendRight, returnLeft, returnRight, count, peak);

    // A block that still writes a live tail restarts the count too; otherwise silent gaps
    // between repeats add up and cut the echo off after two or three repeats.
    if (! silent || peak >= 1e-6f)
    {
        silentSamples = 0;
    }
    else
    {
        silentSamples += count;
        // A repeat can sit in the line for a full delay before it comes out, so shorter silence
        // proves nothing. With blocks of 128 and a delay of 24000, the count must pass 24128,
        // which takes 189 silent blocks.
        if (silentSamples > count + (long)currentDelay)
            idle = true;
    }
}
} // namespace rvl
