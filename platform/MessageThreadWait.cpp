/*
 * Keeps one process-wide count of the waits marked on the message thread, which any thread can
 * query.
 */
#include "platform/MessageThreadWait.h"

#include <juce_events/juce_events.h>

#include <atomic>

namespace rvl::platform
{
namespace
{
// A count, not a flag, so the end of a nested mark leaves the outer one standing.
std::atomic<int> messageThreadWaits { 0 };
}

MessageThreadWaitMark::MessageThreadWaitMark() noexcept
    : marked (juce::MessageManager::existsAndIsCurrentThread())
{
    if (marked)
        messageThreadWaits.fetch_add (1);
}

MessageThreadWaitMark::~MessageThreadWaitMark()
{
    if (marked)
        messageThreadWaits.fetch_sub (1);
}

bool isMessageThreadWaiting() noexcept
{
    return messageThreadWaits.load() > 0;
}
} // namespace rvl::platform
