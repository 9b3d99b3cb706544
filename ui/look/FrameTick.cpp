#include "ui/look/FrameTick.h"

#include "ui/look/WindowVisibility.h"

namespace rvl
{
namespace
{
// A frame this close to a tick's time takes it: waiting for the next one would make that
// tick a whole frame late.
constexpr double earlySeconds = 0.005;

double nowSeconds() { return juce::Time::getMillisecondCounterHiRes() / 1000.0; }
} // namespace

FrameTick::FrameTick (double ratePerSecond) noexcept
    : period (1.0 / ratePerSecond)
{
}

bool FrameTick::isDue (double nowSeconds) const noexcept { return ! started || nowSeconds + earlySeconds >= due; }

bool FrameTick::onFrame (double nowSeconds) noexcept
{
    if (! isDue (nowSeconds))
        return false;
    due = (! started || nowSeconds - due >= period) ? nowSeconds + period : due + period;
    started = true;
    return true;
}

FrameTimer::FrameTimer (juce::Component& o, std::function<void()> tick)
    : owner (o)
    , onTick (std::move (tick))
    , frames (std::make_unique<juce::VBlankAttachment> (&o, [this]
                                                        {
                                                            onFrame (nowSeconds());
                                                        }))
{
}

FrameTimer::~FrameTimer()
{
    frames.reset();
    stopTimer();
}

void FrameTimer::start (int newIntervalMs)
{
    intervalMs = juce::jmax (1, newIntervalMs);
    frameTick = FrameTick (1000.0 / intervalMs);
    lastFrameTickAt = lastPushedAt = -1.0e9;
    startTimer (intervalMs);
}

void FrameTimer::stop()
{
    intervalMs = 0;
    resting = false;
    stopTimer();
}

bool FrameTimer::isOutOfSight() const
{
    auto* peer = owner.getPeer();
    return peer != nullptr && isWindowOutOfSight (*peer);
}

void FrameTimer::onFrame (double now)
{
    // Between ticks a frame has nothing to do, so the window's sight is looked up only on
    // the frames that tick and, while resting, on each frame: the first one back ticks.
    if (! isRunning() || (! resting && ! frameTick.isDue (now)))
        return;
    // The frames go on behind a minimised or covered window: nothing to draw, and the
    // timer need not stand in for them meanwhile.
    if (isOutOfSight())
    {
        if (! resting)
        {
            resting = true;
            stopTimer();
        }
        return;
    }
    if (resting)
    {
        resting = false;
        frameTick.restart();
        lastPushedAt = -1.0e9;
    }
    if (! frameTick.onFrame (now))
        return;
    lastFrameTickAt = now;
    // Restarting a timer wakes the framework's timer thread, so the stand-in is pushed back
    // only when half its time has gone.
    if (getTimerInterval() != standInMs || now - lastPushedAt >= 0.5 * standInMs / 1000.0)
    {
        startTimer (standInMs);
        lastPushedAt = now;
    }
    onTick();
}

void FrameTimer::timerCallback()
{
    if (getTimerInterval() == standInMs && intervalMs != standInMs)
    {
        if (nowSeconds() - lastFrameTickAt < 0.9 * standInMs / 1000.0)
            return; // frames still come; the next one pushes the stand-in back
        // The stand-in fired: no frames, so the timer ticks at the interval until they come back.
        startTimer (intervalMs);
        frameTick.restart();
    }
    onTick();
}
} // namespace rvl
