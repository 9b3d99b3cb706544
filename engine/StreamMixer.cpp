/*
 * Mixes voice and music into a monitor bus and a Stream bus, with levels and a preview selector
 * that glide by a small step per frame. refreshTargets, setTarget and setSelectorTarget choose
 * where the glides head, and mixFrame or mixSums advances them, so passing one frame through both
 * would glide twice. mixFrame can finish a frame with master gain, limiter and preview. mixSums
 * stops at the raw sums and writes the selector and master values beside them.
 */
#include "engine/StreamMixer.h"

#include <algorithm>
#include <cmath>

namespace rvl
{
namespace
{
float clampedOrZero (float x) noexcept { return std::isfinite (x) ? std::clamp (x, -1.0f, 1.0f) : 0.0f; }

StereoFrame scaled (StereoFrame f, float g) noexcept { return { f.left * g, f.right * g }; }

/** One frame's glide of the four levels and the selector. */
void glide (float* current, const float* target, float& selector, float selectorTarget, float rampStep) noexcept
{
    for (int i = 0; i < 4; ++i)
        current[i] += std::clamp (target[i] - current[i], -rampStep, rampStep);

    const float old = selector;
    const float distance = selectorTarget - selector;
    // Within one step the selector lands exactly on its target, which the equality tests in
    // mixFrame rely on.
    selector = std::fabs (distance) <= rampStep ? selectorTarget : selector + (distance > 0.0f ? rampStep : -rampStep);
    // A switch between monitor and Stream always passes through one silent frame.
    if ((old < 0.0f && selector > 0.0f) || (old > 0.0f && selector < 0.0f))
        selector = 0.0f;
}
} // namespace

MixLevelControl& StreamMixer::getLevelControl (int index) noexcept
{
    return (index >= 0 && index <= 2) ? levels[index] : levels[masterLevel];
}

void StreamMixer::resetStreamLevels() noexcept
{
    // Starting at index 1 leaves the headphone music level as it is.
    for (int i = streamMusicLevel; i <= masterLevel; ++i)
        levels[i].reset();
}

void StreamMixer::prepare (double rate) noexcept
{
    const double r = (std::isfinite (rate) && rate > 0.0) ? rate : 48000.0;
    const double c = (r >= 8000.0 && r <= 192000.0) ? r : 48000.0;
    limiter.prepare (c);
    // The levels start at 0, so sound fades in after preparation instead of jumping to its
    // targets.
    std::fill (std::begin (current), std::end (current), 0.0f);
    selector = selectorTarget = -1.0f;
    // At 48000 the step is 1/480: a level needs 480 frames from 0 to 1, and the selector about 960
    // from -1 to 1. The inner maximum keeps the step from exceeding 1 at very low rates.
    rampStep = (float)(1.0 / std::max (1.0, r * 0.01));
}

void StreamMixer::refreshTargets (bool phonesMusicAudible) noexcept
{
    for (int i = 0; i < 4; ++i)
        target[i] = levels[i].load().target();
    // This must follow the loop, which would otherwise overwrite the 0. Only the target changes,
    // so the music glides out.
    if (! phonesMusicAudible)
        target[phonesMusicLevel] = 0.0f;
}

void StreamMixer::setTarget (int index, float value) noexcept
{
    // The mask wraps the index into the four entries, so 4 means level 0. The next refreshTargets
    // replaces the value.
    target[index & 3] = std::isfinite (value) ? std::clamp (value, 0.0f, 1.0f) : 0.0f;
}

void StreamMixer::disallowPreview() noexcept
{
    listenToStream.store (0);
    // A selector on the Stream side drops to 0 without a glide, while a negative one keeps its
    // place. The monitor then fades in from there.
    selector = std::min (selector, 0.0f);
    selectorTarget = -1.0f;
}

MixFrame StreamMixer::mixFrame (StereoFrame monitorVoice, StereoFrame streamVoice, StereoFrame streamMusic,
                                bool useLimiter, StereoFrame phonesMusic, bool sumsOnly, bool keepMonitorUnclamped) noexcept
{
    glide (current, target, selector, selectorTarget, rampStep);

    MixFrame out;
    out.phonesMusic = scaled (phonesMusic, current[phonesMusicLevel]);
    out.monitor = { monitorVoice.left + out.phonesMusic.left, monitorVoice.right + out.phonesMusic.right };
    if (! keepMonitorUnclamped)
        out.monitor = { clampedOrZero (out.monitor.left), clampedOrZero (out.monitor.right) };

    out.streamMusic = scaled (streamMusic, current[streamMusicLevel]);
    out.streamVoice = scaled (streamVoice, current[streamVoiceLevel]);
    // With sumsOnly the master gain is not applied, only reported in out.master.
    const float g = sumsOnly ? 1.0f : current[masterLevel];
    out.stream = { g * (out.streamMusic.left + out.streamVoice.left), g * (out.streamMusic.right + out.streamVoice.right) };
    out.selector = selector;
    out.master = current[masterLevel];

    // Leaving here keeps the limiter's delay and gain from advancing, and preview is not filled.
    if (sumsOnly)
        return out;

    // Without the limiter the frame is clamped and leaves undelayed, and the limiter's ring is not
    // fed.
    out.stream = useLimiter ? limiter.processFrame (out.stream)
                            : StereoFrame { clampedOrZero (out.stream.left), clampedOrZero (out.stream.right) };

    // The sign picks the bus and the size is its gain: -0.25 plays the monitor at a quarter, 0.25
    // the Stream at a quarter. The two are not blended.
    if (selector == -1.0f)
        out.preview = out.monitor;
    else if (selector == 1.0f)
        out.preview = out.stream;
    else
        out.preview = scaled (selector > 0.0f ? out.stream : out.monitor, std::fabs (selector));
    return out;
}

void StreamMixer::mixSums (const SumsBlock& b, int n) noexcept
{
    float levelsNow[4] = { current[0], current[1], current[2], current[3] };
    const float levelTargets[4] = { target[0], target[1], target[2], target[3] };
    float selectorNow = selector;
    const float selectorGoal = selectorTarget, step = rampStep;
    // The meters are dereferenced unchecked, so all three must be supplied.
    auto& phonesMusicMeter = *b.phonesMusicMeter;
    auto& streamMusicMeter = *b.streamMusicMeter;
    auto& streamVoiceMeter = *b.streamVoiceMeter;
    for (int i = 0; i < n; ++i)
    {
        glide (levelsNow, levelTargets, selectorNow, selectorGoal, step);
        const auto frameOf = [i] (const float* interleaved)
        {
            return StereoFrame { interleaved[2 * i], interleaved[2 * i + 1] };
        };
        const auto phonesMusic = scaled (frameOf (b.phonesMusic), levelsNow[phonesMusicLevel]);
        const auto monitorVoice = frameOf (b.monitorVoice);
        // Both inputs of this sum have been read by now, so monitor may share a buffer with
        // monitorVoice or phonesMusic, but not with the Stream inputs read below.
        b.monitor[2 * i] = monitorVoice.left + phonesMusic.left;
        b.monitor[2 * i + 1] = monitorVoice.right + phonesMusic.right;
        const auto streamMusic = scaled (frameOf (b.streamMusic), levelsNow[streamMusicLevel]);
        const auto streamVoice = scaled (frameOf (b.streamVoice), levelsNow[streamVoiceLevel]);
        // mixFrame's sums-only gain is 1, which changes no sample.
        b.streamLeft[i] = 1.0f * (streamMusic.left + streamVoice.left);
        b.streamRight[i] = 1.0f * (streamMusic.right + streamVoice.right);
        b.selector[i] = selectorNow;
        b.master[i] = levelsNow[masterLevel];
        phonesMusicMeter.addFrame (phonesMusic.left, phonesMusic.right);
        streamMusicMeter.addFrame (streamMusic.left, streamMusic.right);
        streamVoiceMeter.addFrame (streamVoice.left, streamVoice.right);
    }
    // Written back so that the next chunk glides on from here. The targets did not change in the
    // loop.
    for (int k = 0; k < 4; ++k)
        current[k] = levelsNow[k];
    selector = selectorNow;
}
} // namespace rvl
