/*
 * Turns a lane's level words into gains that move by a bounded step per frame, so that a fader or
 * mute change does not jump. prepare sets the step and starts at the targets; afterwards
 * refreshTargets picks up new levels and advance follows them.
 */
#include "engine/CaptureLaneControl.h"

#include <algorithm>
#include <cmath>

namespace rvl
{
namespace
{
float approach (float current, float target, float maxStep) noexcept
{
    return current + std::clamp (target - current, -maxStep, maxStep);
}
} // namespace

void CaptureLaneControl::applySavedLevels (float trimLevel, float stream, float headphones, bool muted) noexcept
{
    trim.setLevel (trimLevel);
    streamLevel.setLevel (stream);
    headphonesLevel.setLevel (headphones);
    trim.setMuted (muted);
}

void CaptureLaneControl::prepare (double rate) noexcept
{
    if (! std::isfinite (rate) || rate <= 0.0)
        rate = 48000.0;
    // At 48000 Hz this is 1/480, so a full change from 0 to 1 takes 480 frames, and a change of
    // 0.5 takes 240.
    step = (float)(1.0 / (rate * 0.01));
    refreshTargets();
    current = target;
    meter.prepare (rate);
    streamMeter.reset (false);
    headphonesMeter.reset (false);
}

void CaptureLaneControl::refreshTargets() noexcept
{
    // One load, so the level and the mute flag come from the same word.
    const auto t = trim.load();
    target.trim = t.target();
    target.mute = t.muted ? 0.0f : 1.0f;
    target.stream = streamLevel.load().level;
    target.headphones = headphonesLevel.load().level;
}

LaneGains CaptureLaneControl::advance() noexcept
{
    current.trim = approach (current.trim, target.trim, step);
    current.stream = approach (current.stream, target.stream, step);
    current.headphones = approach (current.headphones, target.headphones, step);
    current.mute = approach (current.mute, target.mute, step);
    return current;
}
} // namespace rvl
