#include "platform/QuitSignals.h"
#include "tests/support/EngineTestSupport.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>
#include <vector>

namespace rvl::platform
{
namespace
{
void (*currentHandler (int number)) (int)
{
    struct sigaction now
    {
    };
    ::sigaction (number, nullptr, &now);
    return now.sa_handler;
}

TEST (QuitSignals, eachEndingSignalBecomesOneCallOnTheMessageThreadAndTheOldHandlersComeBack)
{
    juce::ScopedJuceInitialiser_GUI framework;
    std::vector<void (*) (int)> before;
    for (const int number : { SIGTERM, SIGINT, SIGHUP })
        before.push_back (currentHandler (number));

    std::vector<int> seen;
    {
        QuitSignals signals ([&] (int number)
                             {
                                 EXPECT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
                                 seen.push_back (number);
                             });
        ASSERT_TRUE (signals.isWatching());

        // One from this thread, two from another: the process lives on and each arrives once.
        // The sender stays until all three are seen: a signal that lands on it runs its handler
        // there, and the thread checker defers that handler to the thread's next call, which a
        // thread that ended at once would never make.
        ASSERT_EQ (::raise (SIGTERM), 0);
        std::atomic<bool> allSeen { false };
        std::thread other ([&allSeen]
                           {
                               ::kill (::getpid(), SIGINT);
                               ::kill (::getpid(), SIGHUP);
                               while (! allSeen.load())
                                   std::this_thread::sleep_for (std::chrono::milliseconds (1));
                           });
        EXPECT_TRUE (test::pumpUntil ([&]
                                      {
                                          return seen.size() == 3;
                                      },
                                      2000));
        allSeen.store (true);
        other.join();
        std::sort (seen.begin(), seen.end());
        EXPECT_EQ (seen, (std::vector<int> { SIGHUP, SIGINT, SIGTERM }));
    }

    int i = 0;
    for (const int number : { SIGTERM, SIGINT, SIGHUP })
        EXPECT_EQ (currentHandler (number), before[(size_t)i++]) << ::strsignal (number);
}
} // namespace
} // namespace rvl::platform
