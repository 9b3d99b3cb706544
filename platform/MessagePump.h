#pragma once

namespace rvl::platform
{
/** One round of a hand message pump on the message thread: up to maxMessages passes of the
    framework's own dispatch step over what is pending (the message queue and the display
    connection; it stops early when nothing is), then, with dueTimers, the framework timers
    that are due, then a sleep of sleepMs. Code that waits for queued work runs it only
    inside such rounds. [message thread] */
void runMessagePumpRound (int maxMessages, int sleepMs, bool dueTimers);
} // namespace rvl::platform
