/*
 * Holds one process-wide atomic handler for broken thread rules and decides whether the caller
 * counts as being on the message thread.
 */
#include "dsp/ThreadRole.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace rvl
{
namespace
{
void abortOnBreach (const char* rule, const char* function)
{
    std::fprintf (stderr, "Thread rule broken: %s is %s\n", function, rule);
    std::abort();
}

std::atomic<ThreadRoleHandler> handler { abortOnBreach };
} // namespace

// Null restores the aborting default, so the stored pointer can be called without a check.
void setThreadRoleHandler (ThreadRoleHandler h) noexcept { handler.store (h != nullptr ? h : abortOnBreach); }

void reportThreadRoleBreach (const char* rule, const char* function) { handler.load() (rule, function); }

bool isMessageThreadOrNoneExists() noexcept
{
    auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    return manager == nullptr || manager->isThisTheMessageThread();
}
} // namespace rvl
