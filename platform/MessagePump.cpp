#include "platform/MessagePump.h"

#include <juce_events/juce_events.h>

// The framework's own dispatch step (juce_MessageManager.cpp), the one its dispatch loop
// repeats: one pass over what is pending on the message thread's queue and the display
// connection, false when nothing was.
namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace rvl::platform
{
void runMessagePumpRound (int maxMessages, int sleepMs, bool dueTimers)
{
    for (int i = 0; i < maxMessages; ++i)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            break;
    if (dueTimers)
        juce::Timer::callPendingTimersSynchronously();
    juce::Thread::sleep (juce::jmax (0, sleepMs));
}
} // namespace rvl::platform
