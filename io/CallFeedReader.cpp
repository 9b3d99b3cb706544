/*
 * Pulls each frame from the ring through the resampler, scales it by a gradually moving gain,
 * limits it and writes it out interleaved. reset must run before render, because the ramp step and
 * the recovery factor both come from the cable's rate. The peak and the counters are stored once
 * per buffer, after the last frame.
 */
#include "io/CallFeedReader.h"

#include <algorithm>
#include <cmath>

namespace rvl
{
void CallFeedReader::reset (double rate, const CallFeedRing& ring) noexcept
{
    resampler.prepare (CaptureResampler::captureRate);
    resampler.restart (ring);
    currentLevel = 0.0f;
    // At 48000 Hz the step is 1/480, so a fade from 0 to 1 takes 480 frames.
    rampStep = (float)(1.0 / (rate * 0.01));
    recovery = (float)std::exp (-1.0 / (rate * 0.08));
    limiterGain = 1.0f;
    lastPeak.store (0.0f);
    underruns.store (0);
    resyncs.store (0);
}

void CallFeedReader::render (CallFeedRing& ring, float* interleaved, int frames) noexcept
{
    resampler.updateDrift (ring);
    const float level = callLevel.load (std::memory_order_relaxed);
    const float target = std::isfinite (level) ? std::max (0.0f, level) : 0.0f;
    float bufferPeak = 0.0f;
    for (int i = 0; i < frames; ++i)
    {
        const auto in = resampler.readFrame (ring);
        currentLevel = currentLevel < target ? std::min (target, currentLevel + rampStep) : std::max (target, currentLevel - rampStep);
        const float l = std::isfinite (in.left) ? in.left * currentLevel : 0.0f;
        const float r = std::isfinite (in.right) ? in.right * currentLevel : 0.0f;
        const float peak = std::max (std::abs (l), std::abs (r));
        const float instant = peak > ceiling ? ceiling / peak : 1.0f;
        // Attack is immediate and only recovery is gradual: a peak of 2.0 gives 0.4455 on that
        // very frame, so the output lands on the ceiling.
        limiterGain = std::min (1.0f - (1.0f - limiterGain) * recovery, instant);
        interleaved[2 * i] = l * limiterGain;
        interleaved[2 * i + 1] = r * limiterGain;
        bufferPeak = std::max (bufferPeak, peak * limiterGain);
    }
    lastPeak.store (frames > 0 ? bufferPeak : 0.0f);
    underruns.store (resampler.getUnderruns());
    resyncs.store (resampler.getResyncs());
}
} // namespace rvl
