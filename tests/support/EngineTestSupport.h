#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace rvl::test
{
/** A fresh, empty VST settings folder for one engine, removed afterwards. */
class EngineFolder
{
public:
    EngineFolder()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("rvl-engine-test-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64())))
    {
        folder.createDirectory();
    }
    ~EngineFolder() { folder.deleteRecursively (false); }

    juce::String path() const { return folder.getFullPathName(); }

private:
    juce::File folder;
};

/** Runs the message loop of the calling (message) thread until the predicate holds or
    the time is up; device preparation on a worker needs the message thread answering. */
template <typename Predicate>
bool pumpUntil (Predicate predicate, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    while (std::chrono::steady_clock::now() < deadline)
    {
        if (predicate())
            return true;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return predicate();
}

/** Goes live as the window's button would, asking again while the configuration worker's
    runtime report holds the engine mutex (it takes it for a moment every 100 ms, and a
    go-live never waits for it). */
template <typename Engine>
bool goLiveWhenFree (Engine& engine, int timeoutMs = 2000)
{
    return pumpUntil ([&]
                      {
                          return engine.goLive();
                      },
                      timeoutMs);
}

/** Runs the message loop until every message posted before this call has run, since posted
    messages run in order; false when timeoutMs passed first. */
inline bool pumpPosted (int timeoutMs = 10000)
{
    auto delivered = std::make_shared<std::atomic<bool>> (false);
    juce::MessageManager::callAsync ([delivered]
                                     {
                                         *delivered = true;
                                     });
    return pumpUntil ([delivered]
                      {
                          return delivered->load();
                      },
                      timeoutMs);
}

/** Runs the message loop for a while. */
inline void pumpFor (int milliseconds)
{
    pumpUntil ([]
               {
                   return false;
               },
               milliseconds);
}
} // namespace rvl::test
