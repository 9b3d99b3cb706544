#pragma once

#include <juce_events/juce_events.h>

namespace rvl
{
/** Holds JUCE's message-manager lock for a scope, or gives up after a time limit.

    JUCE's VST3 host takes the message-manager lock itself for preparation and state
    calls; a thread that does this while the message thread waits for something the
    caller holds would deadlock. Taking the lock here first, with a deadline, turns that
    wait into a refusal the caller can report. A message thread that says it is blocked
    waiting for another thread (platform::MessageThreadWaitMark) runs nothing meanwhile and
    is given up on at once; a busy one is waited for up to the limit. On the message thread
    it is always held. [any thread; may wait up to the limit] */
class BoundedMessageLock
{
public:
    explicit BoundedMessageLock (int timeoutMs);
    ~BoundedMessageLock();

    /** True when the calling thread may use the message thread's objects. */
    bool isLocked() const noexcept { return locked; }

    BoundedMessageLock (const BoundedMessageLock&) = delete;
    BoundedMessageLock& operator= (const BoundedMessageLock&) = delete;

private:
    juce::MessageManager::Lock lock;
    bool locked = false;
    bool ownsLock = false;
};
} // namespace rvl
