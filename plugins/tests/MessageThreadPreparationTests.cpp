#include "platform/MessageThreadWait.h"
#include "plugins/MessageThreadLock.h"
#include "plugins/tests/HostTestSupport.h"

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <thread>

using namespace rvl;

// Device preparation, and the plug-ins of an application's remembered chain, run on the
// device worker while JUCE's VST3 host needs the message thread; neither may end up waiting
// for the other.
namespace
{
const juce::String appA ("/usr/bin/player-a"), appB ("/usr/bin/player-b");

class WorkerPreparation : public rvl::test::HostTest
{
};
} // namespace

TEST_F (WorkerPreparation, aWorkerPreparesRealPluginsWhileTheMessageLoopRuns)
{
    add (streamChain, "RvlGain");
    add (voiceChain, "RvlParams");
    std::atomic<bool> done { false };
    bool prepared = false;
    std::thread worker ([&]
                        {
                            host->setVoiceHold (true);
                            prepared = host->prepareToPlay (44100.0, 128);
                            done = true;
                        });
    const auto deadline = juce::Time::getMillisecondCounter() + 5000;
    while (! done && juce::Time::getMillisecondCounter() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    worker.join();
    EXPECT_TRUE (prepared);
    EXPECT_EQ (host->getPrepareState(), 0);
    EXPECT_EQ (node (streamChain, 0).instance->getSampleRate(), 44100.0);
    EXPECT_EQ (node (voiceChain, 0).instance->getSampleRate(), 44100.0);
    EXPECT_TRUE (host->arePluginsEnabled());
}

TEST_F (WorkerPreparation, aMessageThreadThatDoesNotYieldMakesPreparationGiveUp)
{
    add (streamChain, "RvlGain");
    // The message thread blocks on the worker: once saying so (as a message thread waiting
    // for the device lock does), once in a wait nobody marked. The worker must give up
    // rather than wait for it: at once, or after the device start's limit, five seconds by
    // the clock whatever the host's constant says.
    constexpr double limitMs = 5000.0;
    for (const bool marked : { true, false })
    {
        SCOPED_TRACE (marked ? "a marked wait" : "a wait nobody marked");
        const auto start = std::chrono::steady_clock::now();
        auto outcome = std::async (std::launch::async, [&]
                                   {
                                       return host->prepareToPlay (44100.0, 256);
                                   });
        bool finished = false;
        {
            std::optional<platform::MessageThreadWaitMark> mark;
            if (marked)
                mark.emplace();
            finished = outcome.wait_for (std::chrono::seconds (20)) == std::future_status::ready;
        }
        ASSERT_TRUE (finished) << "deadlock";
        const auto waitedMs = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
        EXPECT_FALSE (outcome.get());
        EXPECT_EQ (host->getPrepareState(), 1);
        if (marked)
            EXPECT_LT (waitedMs, limitMs - 1000.0) << "waited for a message thread that said it was blocked";
        else
            EXPECT_GE (waitedMs, limitMs - 5.0);
        EXPECT_TRUE (host->isPaused()) << "chains stay stopped after a refused preparation";
        EXPECT_FALSE (host->arePluginsEnabled());
        EXPECT_EQ (node (streamChain, 0).instance->getSampleRate(), 48000.0) << "no plug-in was touched";
    }

    // Once the loop runs again, the next preparation goes through.
    std::atomic<bool> done { false };
    bool prepared = false;
    std::thread worker ([&]
                        {
                            prepared = host->prepareToPlay (44100.0, 256);
                            done = true;
                        });
    while (! done)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    worker.join();
    EXPECT_TRUE (prepared);
    EXPECT_FALSE (host->isPaused());
}

TEST_F (WorkerPreparation, aMessageThreadThatDoesNotYieldMakesAWorkersPluginLoadGiveUp)
{
    // Player A's remembered chain holds a plug-in with a changed setting; the lane plays
    // Player B when the device worker selects Player A again.
    const int lane = 1, chain = appInsert1 + lane;
    add (streamChain, "RvlGain");
    ASSERT_TRUE (host->setAppInsertOwner (lane, appA, "Player A").wasOk());
    add (chain, "RvlParams");
    ASSERT_TRUE (host->callWithEffect (chain, 0, [] (juce::AudioPluginInstance& p)
                                       {
                                           p.getParameters()[0]->setValueNotifyingHost (0.25f);
                                       })
                     .wasOk());
    ASSERT_TRUE (host->setAppInsertOwner (lane, appB, "Player B").wasOk());
    const auto streamBefore = snapshot (streamChain);
    const auto* streamInstance = node (streamChain, 0).instance.get();

    // The message thread blocks on the worker and runs nothing meanwhile; the load waits one
    // second by the clock, whatever the host's constant says.
    constexpr double limitMs = 1000.0;
    const auto start = std::chrono::steady_clock::now();
    auto outcome = std::async (std::launch::async, [&]
                               {
                                   return host->setAppInsertOwner (lane, appA, "Player A");
                               });
    const bool finished = outcome.wait_for (std::chrono::seconds (20)) == std::future_status::ready;
    ASSERT_TRUE (finished) << "deadlock";
    const auto waitedMs = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
    const auto selected = outcome.get();
    ASSERT_TRUE (selected.wasOk()) << selected.getErrorMessage();
    EXPECT_GE (waitedMs, limitMs - 5.0);

    // The lane follows its application; its effect stays unloaded and says why.
    const auto refused = snapshot (chain);
    EXPECT_EQ (refused.appIdentity, appA);
    ASSERT_EQ (refused.effects.size(), 1u);
    EXPECT_FALSE (refused.effects[0].loaded);
    EXPECT_EQ (refused.effects[0].statusText, "Plugin host is busy; the plugin was not loaded. Retry manually.");
    EXPECT_FALSE (host->isRecoveryModeActive()) << "a refused load is no interrupted one";
    const auto streamAfter = snapshot (streamChain);
    EXPECT_EQ (streamAfter.token.revision, streamBefore.token.revision);
    EXPECT_EQ (node (streamChain, 0).instance.get(), streamInstance) << "another chain was touched";

    // With the loop running again (the creation given up on reaches it first and is
    // dropped), the retry loads the effect on the worker with its setting.
    std::atomic<bool> done { false };
    juce::Result retried = juce::Result::fail ("not run");
    std::thread worker ([&]
                        {
                            retried = host->retryUnavailableEffects (chain);
                            done = true;
                        });
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 20000.0;
    while (! done && juce::Time::getMillisecondCounterHiRes() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    ASSERT_TRUE (done.load()) << "the retry never ended";
    worker.join();
    ASSERT_TRUE (retried.wasOk()) << retried.getErrorMessage();
    const auto loaded = snapshot (chain);
    ASSERT_EQ (loaded.effects.size(), 1u);
    EXPECT_TRUE (loaded.effects[0].loaded) << loaded.effects[0].statusText;
    EXPECT_FLOAT_EQ (node (chain, 0).instance->getParameters()[0]->getValue(), 0.25f) << "the setting was kept";
}

TEST_F (WorkerPreparation, aMessageThreadThatSaysItIsBlockedMakesAWorkersPluginLoadsGiveUpAtOnce)
{
    // Player A's remembered chain holds two plug-ins; the device worker selects Player A
    // again while the message thread waits on a lock the worker holds, and says so. Each
    // load would wait the host's limit (a second) for a message thread that cannot come:
    // two seconds of a frozen window.
    const int lane = 1, chain = appInsert1 + lane;
    ASSERT_TRUE (host->setAppInsertOwner (lane, appA, "Player A").wasOk());
    add (chain, "RvlParams");
    add (chain, "RvlGain");
    ASSERT_TRUE (host->setAppInsertOwner (lane, appB, "Player B").wasOk());

    const auto start = std::chrono::steady_clock::now();
    auto outcome = std::async (std::launch::async, [&]
                               {
                                   return host->setAppInsertOwner (lane, appA, "Player A");
                               });
    bool finished = false;
    {
        const platform::MessageThreadWaitMark mark;
        finished = outcome.wait_for (std::chrono::seconds (20)) == std::future_status::ready;
    }
    ASSERT_TRUE (finished) << "deadlock";
    const auto waitedMs = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
    const auto selected = outcome.get();
    ASSERT_TRUE (selected.wasOk()) << selected.getErrorMessage();
    EXPECT_LT (waitedMs, 1000.0) << "waited for a message thread that said it was blocked";
    const auto refused = snapshot (chain);
    ASSERT_EQ (refused.effects.size(), 2u);
    for (const auto& effect : refused.effects)
    {
        EXPECT_FALSE (effect.loaded);
        EXPECT_EQ (effect.statusText, "Plugin host is busy; the plugin was not loaded. Retry manually.");
    }
}

TEST_F (WorkerPreparation, aMessageThreadBusyForSecondsIsWaitedFor)
{
    // The window's first paint on a loaded machine can hold the message thread for seconds;
    // a device start refused then would leave audio stopped until the user reconnects.
    add (streamChain, "RvlGain");
    std::atomic<bool> done { false };
    bool prepared = false;
    std::thread worker ([&]
                        {
                            prepared = host->prepareToPlay (44100.0, 256);
                            done = true;
                        });
    juce::Thread::sleep (2000); // busy: the worker's request waits in the queue
    while (! done)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    worker.join();
    EXPECT_TRUE (prepared);
    EXPECT_EQ (host->getPrepareState(), 0);
    EXPECT_EQ (node (streamChain, 0).instance->getSampleRate(), 44100.0);
}

TEST_F (WorkerPreparation, onTheMessageThreadTheLockIsHeldWithoutWaiting)
{
    const auto start = std::chrono::steady_clock::now();
    BoundedMessageLock lock (1000);
    EXPECT_TRUE (lock.isLocked());
    const auto waitedMs = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
    EXPECT_LT (waitedMs, 5.0);
}

TEST_F (WorkerPreparation, aRenderThatStaysInsideMakesPreparationReportDidNotYield)
{
    add (streamChain, "RvlStall");
    ASSERT_TRUE (host->callWithEffect (streamChain, 0, [] (juce::AudioPluginInstance& p)
                                       {
                                           p.getParameters()[0]->setValueNotifyingHost (0.3f);
                                       })
                     .wasOk());
    prepareAndRelease();
    std::thread render ([&]
                        {
                            std::vector<float> l (256, 0.0f), r (256, 0.0f);
                            host->renderChain (streamChain, l.data(), r.data(), 256);
                        });
    while (node (streamChain, 0).processCount.load() == 0)
        std::this_thread::yield();
    EXPECT_FALSE (host->prepareToPlay (48000.0, 256));
    EXPECT_EQ (host->getPrepareState(), 1);
    EXPECT_FALSE (host->arePluginsEnabled());
    for (int lane = 0; lane < numAppLanes; ++lane)
        EXPECT_FALSE (isGateClosed (host->getLaneGateWord (lane)));
    render.join();
}
