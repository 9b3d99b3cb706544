#pragma once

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

    /** Forget the schedule: the next frame ticks. */
    void restart() noexcept { started = false; }

private:
    double period, due = 0.0;
    bool started = false;
};
} // namespace rvl
