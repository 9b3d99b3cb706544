#pragma once

#include <juce_events/juce_events.h>

namespace rvl::platform
{
/** Keeps X events of a window from waiting unseen. JUCE 7.0.5 reads its display connection
    only when the connection becomes readable; an X call of the message thread that waits
    for a reply also reads the events already queued before that reply (a window manager's
    close request among them) into Xlib's own queue, and when nothing arrives after them
    they stay there. A small client message sent to the window from a second connection
    every interval makes JUCE's connection readable again, and JUCE's handler of the
    connection then runs once more, so it takes everything queued even when a paint of the
    framework read the message in first. The framework ignores the message itself. Without
    a display it does nothing.
    [message thread] */
class DisplayQueueWake final : private juce::Timer
{
public:
    DisplayQueueWake (unsigned long window, int intervalMs);
    ~DisplayQueueWake() override;

    DisplayQueueWake (const DisplayQueueWake&) = delete;
    DisplayQueueWake& operator= (const DisplayQueueWake&) = delete;

private:
    void timerCallback() override;

    unsigned long window;
    void* display = nullptr;
    unsigned long atom = 0;
};
} // namespace rvl::platform
