/*
 * Runs one effect bus through a callback in fixed steps: isActive takes the controls as targets,
 * addSends writes each input frame, renderInput adds music and pads, the effect chain works on the
 * input block in place, and mixOutput adds the result to the buses. The order matters because
 * addSends overwrites the block and records the enable ramp that renderInput reuses. Ramps and
 * sticky flags are plain members used by the audio side, while the message thread speaks to it
 * through atomics. A removed lane keeps running until its gains reach zero, then marks itself
 * idle.
 */
#include "engine/ReturnLane.h"

#include <algorithm>
#include <cmath>

namespace rvl
{
namespace
{
// Moves by at most maxStep and lands on a target nearer than that, so a ramp down to zero ends at
// exactly 0, which the idle test in mixOutput relies on.
float approach (float current, float target, float maxStep) noexcept
{
    return current + std::clamp (target - current, -maxStep, maxStep);
}
} // namespace

bool ReturnLane::tryAdd (bool audioStopped) noexcept
{
    if (present.load() != 0 || (idle.load() == 0 && ! audioStopped))
        return false;
    enabled.store (0);
    streamLevel.setLevel (1.0f);
    headphonesLevel.setLevel (1.0f);
    returnLevel.setLevel (1.0f);
    for (auto* c : { &vocalSend, &musicSend, &padsSend, &appSend[0], &appSend[1], &appSend[2], &appSend[3] })
    {
        c->reset();
        c->setMuted (false);
    }
    streamLevel.setMuted (false);
    headphonesLevel.setMuted (false);
    idle.store (0);
    present.store (1);
    return true;
}

void ReturnLane::prepare (double rate) noexcept
{
    if (! std::isfinite (rate) || rate <= 0.0)
        rate = 48000.0;
    // At 48000 Hz this is 1/960, so a gain going from 0 to 1 takes 960 frames and a change of 0.5
    // takes 480, or 10 ms.
    step = (float)(1.0 / (0.02 * rate));
    sendEnable = currentStream = currentHeadphones = targetStream = targetHeadphones = 0.0f;
    currentVocal = currentMusic = currentPads = targetVocal = targetMusic = targetPads = 0.0f;
    currentApp.fill (0.0f);
    targetApp.fill (0.0f);
    appAudible.fill (false);
    sendEnableTarget = wetActive = removed = unsafeSend = hasInput = false;
    routeBlocked.store (0);
    lastLeft = lastRight = 0.0f;
    // Starts at its level, as the stream and headphones gains rise from zero and already fade the
    // output in.
    currentReturn = targetReturn = returnLevel.load().level;
    streamMeter.reset (false);
    headphonesMeter.reset (false);
    idle.store (present.load() != 0 ? 0 : 1);
    publishGains();
}

void ReturnLane::publishGains() noexcept
{
    shownSendEnable.store (sendEnable, std::memory_order_relaxed);
    shownStream.store (currentStream, std::memory_order_relaxed);
    shownHeadphones.store (currentHeadphones, std::memory_order_relaxed);
}

bool ReturnLane::isActive() noexcept
{
    const bool isPresent = present.load() != 0;
    if (! isPresent && idle.load() != 0)
        return false;

    const bool isSuspended = suspended.load() != 0;
    // Switching a Return off stops its sends but lets the wet tail play out.
    wetActive = isPresent && ! isSuspended;
    sendEnableTarget = wetActive && enabled.load() != 0;

    targetVocal = vocalSend.load().target();
    for (int i = 0; i < numApps; ++i)
        targetApp[(size_t)i] = appSend[(size_t)i].load().target();
    targetMusic = musicSend.load().target();
    targetPads = padsSend.load().target();

    targetReturn = returnLevel.load().level;
    // Removed and suspended lanes both aim at zero here; only a removed one may then go idle.
    targetStream = wetActive ? streamLevel.load().level : 0.0f;
    targetHeadphones = wetActive ? headphonesLevel.load().level : 0.0f;
    removed = ! isPresent;

    if (snapRequested.exchange (0, std::memory_order_acq_rel) != 0)
    {
        sendEnable = sendEnableTarget ? 1.0f : 0.0f;
        currentVocal = targetVocal;
        currentApp = targetApp;
        currentMusic = targetMusic;
        currentPads = targetPads;
        currentReturn = targetReturn;
        currentStream = targetStream;
        currentHeadphones = targetHeadphones;
        streamMeter.reset (false);
        headphonesMeter.reset (false);
        publishGains();
    }
    return true;
}

void ReturnLane::addSends (int index, StereoFrame voice, const std::array<StereoFrame, numApps>& apps, const SafeFlags& safe) noexcept
{
    if (index < 0 || index >= maxFrames)
        return;
    sendEnable = approach (sendEnable, sendEnableTarget ? 1.0f : 0.0f, step);
    // Kept per frame so that renderInput, which runs later, applies the same ramp to music and
    // pads.
    frameEnable[index] = sendEnable;
    currentVocal = approach (currentVocal, targetVocal, step);

    float l = currentVocal * voice.left;
    float r = currentVocal * voice.right;
    for (size_t i = 0; i < (size_t)numApps; ++i)
    {
        currentApp[i] = approach (currentApp[i], targetApp[i], step);
        // Both flags are sticky: they stay set after the send goes down, because the effect tail
        // can still carry the application's sound. They clear in prepare or when the lane goes
        // idle.
        if (sendEnable * currentApp[i] > 0.0f && (apps[i].left != 0.0f || apps[i].right != 0.0f))
        {
            appAudible[i] = true;
            if (! safe[i])
                unsafeSend = true;
        }
        l += currentApp[i] * apps[i].left;
        r += currentApp[i] * apps[i].right;
    }
    inputLeft[index] = sendEnable * l;
    inputRight[index] = sendEnable * r;
    hasInput = hasInput || inputLeft[index] != 0.0f || inputRight[index] != 0.0f;
}

void ReturnLane::renderInput (int numFrames, const float* musicTap, const float* padsTap) noexcept
{
    numFrames = std::clamp (numFrames, 0, maxFrames);
    for (int i = 0; i < numFrames; ++i)
    {
        // The ramps advance even when a tap is null, which counts as silence.
        currentMusic = approach (currentMusic, targetMusic, step);
        currentPads = approach (currentPads, targetPads, step);
        const float ml = musicTap != nullptr ? musicTap[2 * i] : 0.0f;
        const float mr = musicTap != nullptr ? musicTap[2 * i + 1] : 0.0f;
        const float pl = padsTap != nullptr ? padsTap[2 * i] : 0.0f;
        const float pr = padsTap != nullptr ? padsTap[2 * i + 1] : 0.0f;
        const float addL = frameEnable[i] * (currentMusic * ml + currentPads * pl);
        const float addR = frameEnable[i] * (currentMusic * mr + currentPads * pr);
        inputLeft[i] += addL;
        inputRight[i] += addR;
        hasInput = hasInput || addL != 0.0f || addR != 0.0f;
    }
}

void ReturnLane::mixOutput (int numFrames, bool processed, const SafeFlags& safe, float* monitorBus,
                            float* streamLeft, float* streamRight) noexcept
{
    numFrames = std::clamp (numFrames, 0, maxFrames);

    bool blocked = unsafeSend;
    // An application whose flag is false blocks the headphones if its send is up or if it was
    // audible earlier, so lowering the send does not reopen them while its tail may play.
    for (size_t i = 0; i < (size_t)numApps; ++i)
        blocked = blocked || (! safe[i] && (targetApp[i] > 0.0f || appAudible[i]));
    const bool wasBlocked = routeBlocked.load (std::memory_order_relaxed) != 0;
    routeBlocked.store (blocked ? 1 : 0, std::memory_order_relaxed);
    // Cuts to zero at once instead of gliding. Including the previous block's state makes the
    // first open block start from zero as well, then rise over the ramp.
    if (blocked || wasBlocked)
        currentHeadphones = 0.0f;

    // At 48000 Hz a last value of 1.0 fades out in about 60 frames, or 1.25 ms.
    const float tailStep = 16.0f * step;
    for (int i = 0; i < numFrames; ++i)
    {
        if (processed)
        {
            lastLeft = inputLeft[i];
            lastRight = inputRight[i];
        }
        else
        {
            // A short linear fade of the last wet value; raw sends are never passed on.
            lastLeft = approach (lastLeft, 0.0f, tailStep);
            lastRight = approach (lastRight, 0.0f, tailStep);
        }

        currentStream = approach (currentStream, targetStream, step);
        currentHeadphones = approach (currentHeadphones, blocked ? 0.0f : targetHeadphones, step);
        currentReturn = approach (currentReturn, targetReturn, step);

        const float wetL = currentReturn * lastLeft;
        const float wetR = currentReturn * lastRight;
        if (monitorBus != nullptr)
        {
            monitorBus[2 * i] += currentHeadphones * wetL;
            monitorBus[2 * i + 1] += currentHeadphones * wetR;
        }
        if (streamLeft != nullptr)
            streamLeft[i] += currentStream * wetL;
        if (streamRight != nullptr)
            streamRight[i] += currentStream * wetR;

        streamMeter.addFrame (currentStream * wetL, currentStream * wetR);
        headphonesMeter.addFrame (currentHeadphones * wetL, currentHeadphones * wetR);
    }

    // Outside a snap, sendEnable moves only in addSends, so a removed lane must still receive
    // those calls to reach idle.
    if (removed && sendEnable == 0.0f && currentStream == 0.0f && currentHeadphones == 0.0f)
    {
        appAudible.fill (false);
        lastLeft = lastRight = 0.0f;
        unsafeSend = hasInput = false;
        streamMeter.reset (false);
        headphonesMeter.reset (false);
        idle.store (1);
    }
    else
    {
        streamMeter.publish();
        headphonesMeter.publish();
    }
    publishGains();
}

void ReturnLane::zeroAppSend (int k) noexcept
{
    if (k < 0 || k >= numApps)
        return;
    // Both are cleared, since a target left up would glide the gain back within this block. The
    // next isActive loads the control again and the gain rises from zero. appAudible is kept, so
    // the tail still counts for the route guard.
    currentApp[(size_t)k] = 0.0f;
    targetApp[(size_t)k] = 0.0f;
}
} // namespace rvl
