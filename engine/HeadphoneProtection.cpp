/*
 * Mixes monitor and media frames for the headphones and keeps the result within -1..1, by a
 * peak-following gain or by hard clipping. Both results are computed for every frame and mode
 * blends them, so a switch is gradual. A callback runs beginCallback, then processFrame or
 * processBlock, then publish; both processing methods go through step. The running figures are
 * plain members for the audio side, and other threads read the atomics that publish fills.
 */
#include "engine/HeadphoneProtection.h"

#include <algorithm>
#include <cmath>

namespace rvl
{
namespace
{
float finiteOrZero (float x) noexcept { return std::isfinite (x) ? x : 0.0f; }
float clampUnit (float x) noexcept { return std::clamp (x, -1.0f, 1.0f); }
} // namespace

void HeadphoneProtection::prepare (double rate) noexcept
{
    const double r = (std::isfinite (rate) && rate >= 8000.0 && rate <= 192000.0) ? rate : 48000.0;
    // One-pole recovery: each frame closes this share of the distance to 1, about 0.000347 at
    // 48000, so after 60 ms some 63 % of a reduction is gone.
    release = (float)(1.0 - std::exp (-1.0 / (0.06 * r)));
    modeStep = (float)(1.0 / (0.005 * r));
    gain = 1.0f;
    modeTarget = mode = isEnabled() ? 1.0f : 0.0f;
    stagePeak = sumPeak = outputPeak = 0.0f;
    legacyClipBits = 0;
    overloaded = false;
    overloadFrames = legacyWouldClipFrames = hardClipFrames = hardClippedChannelSamples = 0;
    publish();
}

void HeadphoneProtection::beginCallback() noexcept
{
    // Read once per callback, so a change of the setting in mid-block waits for the next one. Only
    // the peaks restart here; the counters run on until prepare.
    modeTarget = isEnabled() ? 1.0f : 0.0f;
    stagePeak = sumPeak = outputPeak = 0.0f;
}

template <class State>
StereoFrame HeadphoneProtection::step (State& s, StereoFrame a, StereoFrame b, float modeTarget, float release, float modeStep) noexcept
{
    a = { finiteOrZero (a.left), finiteOrZero (a.right) };
    b = { finiteOrZero (b.left), finiteOrZero (b.right) };
    // Two finite floats can still add up to infinity, so the sum is checked again.
    const StereoFrame sum { finiteOrZero (a.left + b.left), finiteOrZero (a.right + b.right) };

    // The legacy path clips the monitor before adding media and then clips the total: monitor 1.5
    // with media -0.25 gives 0.75, where the plain sum is 1.25.
    const float rawLeft = b.left + clampUnit (a.left);
    const float rawRight = b.right + clampUnit (a.right);
    const StereoFrame legacy { clampUnit (rawLeft), clampUnit (rawRight) };

    s.stagePeak = std::max ({ s.stagePeak, std::fabs (a.left), std::fabs (a.right) });
    s.sumPeak = std::max ({ s.sumPeak, std::fabs (sum.left), std::fabs (sum.right) });

    const bool clipsLeft = std::fabs (a.left) > 1.0f || std::fabs (rawLeft) > 1.0f;
    const bool clipsRight = std::fabs (a.right) > 1.0f || std::fabs (rawRight) > 1.0f;
    if (clipsLeft || clipsRight)
        ++s.legacyWouldClipFrames;

    const float m = std::max (std::fabs (sum.left), std::fabs (sum.right));
    s.overloaded = m > ceiling;
    float target = 1.0f;
    if (s.overloaded)
    {
        ++s.overloadFrames;
        // A peak of 1.96 gives 0.98 / 1.96 = 0.5. m is above the ceiling here, so it cannot be
        // zero.
        target = ceiling / m;
    }
    // A lower target takes over in the same frame, while a rise goes only as fast as the release.
    // One gain serves both channels, which keeps the stereo balance.
    s.gain = std::min (s.gain + (1.0f - s.gain) * release, target);
    // The last step is cut to the remaining distance, so mode lands exactly on 1 and the test
    // below can tell a finished fade.
    s.mode += std::clamp (modeTarget - s.mode, -modeStep, modeStep);

    if (s.mode < 1.0f)
    {
        s.legacyClipBits = (clipsRight ? 2u : 0u) + (clipsLeft ? 1u : 0u);
        if (s.legacyClipBits != 0)
        {
            ++s.hardClipFrames;
            s.hardClippedChannelSamples += (clipsLeft ? 1u : 0u) + (clipsRight ? 1u : 0u);
        }
    }
    else
    {
        s.legacyClipBits = 0;
    }

    // At mode 0.5 a legacy 1.0 and a limited 0.98 give 0.99.
    const StereoFrame out { clampUnit (legacy.left + s.mode * (s.gain * sum.left - legacy.left)),
                            clampUnit (legacy.right + s.mode * (s.gain * sum.right - legacy.right)) };
    s.outputPeak = std::max ({ s.outputPeak, std::fabs (out.left), std::fabs (out.right) });
    return out;
}

StereoFrame HeadphoneProtection::processFrame (StereoFrame a, StereoFrame b) noexcept
{
    return step (*this, a, b, modeTarget, release, modeStep);
}

void HeadphoneProtection::processBlock (const float* monitor, const float* media, float* out, bool* overloadedFrames, int n) noexcept
{
    // The running figures as locals, so that the loop keeps them in registers.
    struct
    {
        float gain, mode, stagePeak, sumPeak, outputPeak;
        std::uint32_t legacyClipBits;
        bool overloaded;
        std::uint64_t overloadFrames, legacyWouldClipFrames, hardClipFrames, hardClippedChannelSamples;
    } s { gain, mode, stagePeak, sumPeak, outputPeak, legacyClipBits, overloaded,
          overloadFrames, legacyWouldClipFrames, hardClipFrames, hardClippedChannelSamples };
    for (int i = 0; i < n; ++i)
    {
        const auto frame = step (s, { monitor[2 * i], monitor[2 * i + 1] }, { media[2 * i], media[2 * i + 1] }, modeTarget, release, modeStep);
        out[2 * i] = frame.left;
        out[2 * i + 1] = frame.right;
        overloadedFrames[i] = s.overloaded;
    }
    // Written back so that the next block, the getters and publish continue from the last frame.
    gain = s.gain;
    mode = s.mode;
    stagePeak = s.stagePeak;
    sumPeak = s.sumPeak;
    outputPeak = s.outputPeak;
    legacyClipBits = s.legacyClipBits;
    overloaded = s.overloaded;
    overloadFrames = s.overloadFrames;
    legacyWouldClipFrames = s.legacyWouldClipFrames;
    hardClipFrames = s.hardClipFrames;
    hardClippedChannelSamples = s.hardClippedChannelSamples;
}

void HeadphoneProtection::publish() noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    published.stagePeak.store (stagePeak, relaxed);
    published.sumPeak.store (sumPeak, relaxed);
    published.outputPeak.store (outputPeak, relaxed);
    // The gain as blended in: gain 0.5 at mode 0.5 shows 0.75, and at mode 0 it shows 1.
    published.effectiveGain.store (1.0f + (gain - 1.0f) * mode, relaxed);
    published.mode.store (mode, relaxed);
    published.overloadFrames.store (overloadFrames, relaxed);
    published.legacyWouldClipFrames.store (legacyWouldClipFrames, relaxed);
    published.hardClipFrames.store (hardClipFrames, relaxed);
    published.hardClippedChannelSamples.store (hardClippedChannelSamples, relaxed);
}

HeadphoneProtectionFigures HeadphoneProtection::getPublished() const noexcept
{
    // The loads are independent, so figures read during a publish can mix two callbacks. enabled
    // is the current setting, which mode may still be moving towards.
    constexpr auto relaxed = std::memory_order_relaxed;
    HeadphoneProtectionFigures f;
    f.enabled = isEnabled();
    f.stagePeak = published.stagePeak.load (relaxed);
    f.sumPeak = published.sumPeak.load (relaxed);
    f.outputPeak = published.outputPeak.load (relaxed);
    f.effectiveGain = published.effectiveGain.load (relaxed);
    f.mode = published.mode.load (relaxed);
    f.overloadFrames = published.overloadFrames.load (relaxed);
    f.legacyWouldClipFrames = published.legacyWouldClipFrames.load (relaxed);
    f.hardClipFrames = published.hardClipFrames.load (relaxed);
    f.hardClippedChannelSamples = published.hardClippedChannelSamples.load (relaxed);
    return f;
}
} // namespace rvl
