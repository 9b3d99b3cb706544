#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace rvl
{
/** A fixed-rate tick taken from the display's frames, so a refresh that runs a few times a
    second wakes the message thread no more often than the frames already do. Each tick is
    due one period after the last was due, not after it ran: ticks keep their rate on any
    frame rate, each landing on the first frame that is at most a few milliseconds short of
    its time. After a stall (no frames for longer than a period) the next frame ticks once
    and the count starts again from it, with no burst to catch up. [message thread] */
class FrameTick
{
public:
    explicit FrameTick (double ratePerSecond) noexcept;

    /** One display frame at that time (seconds); true when a tick is due on it. */
    bool onFrame (double nowSeconds) noexcept;

    /** Whether a frame at that time would tick, without taking it. */
    bool isDue (double nowSeconds) const noexcept;

    /** Forget the schedule: the next frame ticks. */
    void restart() noexcept { started = false; }

private:
    double period, due = 0.0;
    bool started = false;
};

/** A repeating refresh at a fixed interval that rides its component's display frames
    (through a FrameTick) while the component's window is on the screen, and runs on a timer
    of its own while there are none: not on the desktop yet, or removed. While the frames
    drive it, the timer only stands in for them, at a long interval, pushed back as ticks
    come; when it fires, the frames have stopped and the timer ticks at the interval again.
    The rate is the same either way. While its window is minimised or fully covered it does
    not tick and its timer rests; the first frame back on the screen ticks. [message thread] */
class FrameTimer : private juce::Timer
{
public:
    FrameTimer (juce::Component& owner, std::function<void()> onTick);
    ~FrameTimer() override;

    void start (int intervalMs);
    void stop();
    bool isRunning() const noexcept { return intervalMs > 0; }
    /** The timer's own interval now: the tick's while there are no frames, the stand-in's
        while frames drive it. */
    int getOwnTimerInterval() const noexcept { return getTimerInterval(); }

    static constexpr int standInMs = 250;

private:
    void timerCallback() override;
    void onFrame (double nowSeconds);

    bool isOutOfSight() const;

    juce::Component& owner;
    std::function<void()> onTick;
    FrameTick frameTick { 1.0 };
    int intervalMs = 0;
    double lastFrameTickAt = -1.0e9, lastPushedAt = -1.0e9;
    bool resting = false;
    std::unique_ptr<juce::VBlankAttachment> frames;
};
} // namespace rvl
