/*
 * Runs one update check at a time on a detached thread and brings the result back to the message
 * thread. checkNow marks the check as running, saves its start time and starts the thread;
 * deliverResult later stores the outcome and calls the callback. The thread and the Service share
 * a Shared object whose alive flag tells a late delivery whether the Service still exists.
 */
#include "ui/settings/UpdateService.h"

#include "dsp/ThreadRole.h"
#include "platform/ThreadName.h"

#include <juce_events/juce_events.h>

#include <thread>

namespace rvl::update
{
namespace
{
std::atomic<int> startedThreads { 0 };
}

// Members initialise in declaration order, so stateFile must be declared before state, which is
// read from it.
Service::Service (juce::File file, juce::String url, Fetcher f)
    : stateFile (std::move (file))
    , releaseUrl (std::move (url))
    , state (readCheckState (stateFile))
    , fetcher (std::move (f))
{
}

Service::~Service()
{
    // The thread may still be fetching and is not waited for. Clearing the flag makes its later
    // delivery return before it touches this object.
    if (alive != nullptr)
        alive->store (false);
    alive = nullptr;
    shared.reset();
}

int Service::threadsStarted() noexcept { return startedThreads.load(); }

void Service::checkNow (bool manual, ResultCallback onResult)
{
    RVL_ASSERT_MESSAGE_THREAD();
    // A call during a running check is dropped, and its callback never runs.
    if (result.status == 1)
        return;
    result = Result {};
    result.status = 1;
    // Saved at the start, so a check that fails also counts towards the daily interval.
    state.lastCheck = juce::Time::currentTimeMillis();
    writeCheckState (state, stateFile);

    shared = std::make_shared<Shared>();
    alive = &shared->alive;

    // The thread works on copies and does not use self; the pointer is only passed on to
    // deliverResult, which tests the flag first.
    auto owner = shared;
    auto url = releaseUrl;
    auto fetch = fetcher;
    auto* self = this;
    try
    {
        std::thread ([owner, url, fetch, self, manual, onResult]() mutable
                     {
                         platform::nameCurrentThread ("rvl-update");
                         auto fetched = fetch (url);
                         juce::MessageManager::callAsync ([owner, self, fetched, manual, onResult]() mutable
                                                          {
                                                              deliverResult (owner, self, fetched, manual, onResult);
                                                          });
                     })
            .detach();
        startedThreads.fetch_add (1);
    }
    catch (const std::system_error&)
    {
        // No thread: the check ends at once as a failure the user can see and retry.
        alive = nullptr;
        shared.reset();
        result.status = 4;
        result.message = "Could not start the update check.";
        if (onResult)
            onResult (result, manual);
    }
}

void Service::deliverResult (std::shared_ptr<Shared> owner, Service* service, Result fetched, bool manual, ResultCallback onResult)
{
    if (owner == nullptr || ! owner->alive.load())
        return;
    service->result = fetched;
    // alive points into the Shared object, so it is cleared along with the service's reference;
    // owner keeps that object valid until this call ends.
    service->alive = nullptr;
    service->shared.reset();
    if (onResult)
        onResult (service->result, manual);
}
} // namespace rvl::update
