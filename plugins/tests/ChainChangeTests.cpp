/*
 * Checks how the host carries out one chain change: when it refuses, how long it waits for a
 * render, which lanes it stops and what it leaves behind. The tests go through the host's calls
 * and then read the snapshot, revision, generation, lane gates and status text to see what moved.
 * A change can be turned away by a held chain mutex, a stale token or a render that does not
 * yield. The tests that need a busy render first park a thread in a slow effect through the
 * fixture, which joins that thread at tear-down.
 */
#include "plugins/tests/HostTestSupport.h"
#include "tests/support/HeldElsewhere.h"

#include <chrono>
#include <thread>

using namespace rvl;

namespace
{
// Whole messages are compared, so rewording either one in the host fails these tests.
const juce::String busy ("Audio configuration is busy. Try again.");
const juce::String stale ("Effect chain changed. Review the rack and try again.");

// The steady clock does not jump with the wall clock, which matters for bounds as tight as 20 ms.
double msSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
}

class ChainChange : public rvl::test::HostTest
{
protected:
    // A render thread stuck inside RvlStall's processBlock for stallMs.
    void startStuckRender (int chain, float stallMs)
    {
        add (chain, "RvlStall");
        // The effect just added is the last node, whatever the chain held before.
        const auto index = (int)host->getChainNodes (chain).size() - 1;
        ASSERT_TRUE (host->callWithEffect (chain, index, [=] (juce::AudioPluginInstance& p)
                                           {
                                               // The stall length travels as a normalised
                                               // parameter: 150 ms is set as 0.15, so stallMs has
                                               // to stay within 0 to 1000.
                                               p.getParameters()[0]->setValueNotifyingHost (stallMs / 1000.0f);
                                           })
                         .wasOk());
        prepareAndRelease();
        auto& stalled = node (chain, index);
        // Read before the thread starts. Read later, it could already include the stuck call, and
        // the loop below would wait for a second one that never comes.
        const auto before = stalled.processCount.load();
        renderThread = std::thread ([this, chain]
                                    {
                                        std::vector<float> l (256, 1.0f), r (256, 1.0f);
                                        host->processChain (chain, l.data(), r.data(), 256);
                                    });
        while (stalled.processCount.load() == before)
            std::this_thread::yield();
        // The count only shows that the node was reached; the pause gives the call time to get
        // into the stall. A test's own clock therefore starts about 5 ms into it.
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }

    // The render thread uses the host, so it has to end before the base class tears down, and
    // destroying a thread that is still joinable would terminate the process. Tests that start no
    // render, or whose helper stopped at a failed assertion, have nothing to join.
    void TearDown() override
    {
        if (renderThread.joinable())
            renderThread.join();
        HostTest::TearDown();
    }

    std::thread renderThread;
};
} // namespace

TEST_F (ChainChange, aBusyChainMutexFailsAtOnceAndChangesNothing)
{
    add (streamChain, "RvlGain");
    const auto revision = snapshot (streamChain).token.revision;
    test::HeldElsewhere holder (host->getChainMutex());
    const auto start = std::chrono::steady_clock::now();
    const auto result = host->removeEffect (streamChain, 0);
    const auto waited = msSince (start);
    // Released only after the time is taken, so the call cannot have got through by waiting for
    // the holder.
    holder.release();
    EXPECT_EQ (result.getErrorMessage(), busy);
    EXPECT_LT (waited, 20.0);
    EXPECT_EQ (snapshot (streamChain).effects.size(), 1u);
    EXPECT_EQ (snapshot (streamChain).token.revision, revision);
    EXPECT_EQ (host->getStatusText(), "Ready") << "a refusal leaves the status text";
}

TEST_F (ChainChange, aTokenOneRevisionBehindIsStaleAndAFreshOneSucceeds)
{
    const auto old = snapshot (streamChain).token;
    add (streamChain, "RvlGain");
    EXPECT_EQ (host->retryUnavailableEffects (streamChain, &old).getErrorMessage(), stale);
    const auto fresh = snapshot (streamChain).token;
    // One added effect moves the revision by exactly one, which makes the old token the nearest
    // possible miss.
    EXPECT_EQ (fresh.revision, old.revision + 1);
    EXPECT_TRUE (host->retryUnavailableEffects (streamChain, &fresh).wasOk());
}

TEST_F (ChainChange, anEffectTokenForAReplacedNodeIsStaleEvenAtTheSameIndex)
{
    add (streamChain, "RvlGain");
    auto token = effectToken (streamChain, 0);
    // The token is accepted once unaltered, so the serial changed below is the only reason left
    // for the refusal.
    EXPECT_TRUE (host->setEffectBypassed (streamChain, 0, true, &token).wasOk());
    token.nodeSerial += 1000; // same chain revision and index, other node
    EXPECT_EQ (host->setEffectBypassed (streamChain, 0, false, &token).getErrorMessage(), stale);
    EXPECT_TRUE (node (streamChain, 0).bypassed);
}

TEST_F (ChainChange, aRenderStuckFor150msCancelsTheChangeAndReopensEverything)
{
    startStuckRender (streamChain, 150.0f);
    const auto status = host->getStatusText();
    const auto start = std::chrono::steady_clock::now();
    const auto result = host->setEffectBypassed (streamChain, 0, true);
    const auto waited = msSince (start);
    EXPECT_EQ (result.getErrorMessage(), "An effect did not yield. Change cancelled.");
    // The host gives up after about 100 ms. Some 145 ms of the stall are left when the clock
    // starts (150 less the 5 ms pause), so a result under 140 ms shows that it did not simply wait
    // for the render to end.
    EXPECT_GE (waited, 99.0);
    EXPECT_LT (waited, 140.0);
    EXPECT_FALSE (host->isPaused());
    // Cancelling has to reopen the app lanes' gates as well as clear the pause.
    for (int lane = 0; lane < numAppLanes; ++lane)
        EXPECT_EQ (host->getLaneGateWord (lane), 0u);
    EXPECT_FALSE (node (streamChain, 0).bypassed);
    EXPECT_EQ (host->getStatusText(), status);
}

TEST_F (ChainChange, anAppLaneChangeDoesNotWaitForAStreamRender)
{
    startStuckRender (streamChain, 300.0f);
    const auto start = std::chrono::steady_clock::now();
    const auto result = host->clearChain (appInsert1 + 2);
    EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();
    // About 295 ms of the stall remain at the start, so finishing within 50 ms means the stuck
    // render was not waited for.
    EXPECT_LT (msSince (start), 50.0);
}

TEST_F (ChainChange, aStreamChangeDoesNotWaitForAnAppLaneRender)
{
    startStuckRender (appInsert1, 300.0f);
    const auto start = std::chrono::steady_clock::now();
    const auto result = host->clearChain (streamChain);
    EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();
    EXPECT_LT (msSince (start), 50.0);
}

TEST_F (ChainChange, aThrowingOperationIsReportedAndTheNextSuccessSaysReady)
{
    const auto g = host->getGeneration();
    // The second argument asks for the generation to move, which happens on success only.
    const auto result = host->runChainChange ([]() -> juce::Result
                                              {
                                                  throw std::runtime_error ("x");
                                              },
                                              true, 0);
    // The exception's own text, "x", is replaced by a fixed message, and nothing is thrown on to
    // the caller.
    EXPECT_EQ (result.getErrorMessage(), "Plugin control operation failed.");
    EXPECT_EQ (host->getStatusText(), "Plugin control operation failed.");
    EXPECT_EQ (host->getGeneration(), g);
    EXPECT_FALSE (host->isPaused());
    EXPECT_TRUE (host->runChainChange ([]
                                       {
                                           return juce::Result::ok();
                                       },
                                       true, 0)
                     .wasOk());
    EXPECT_EQ (host->getStatusText(), "Ready");
    EXPECT_EQ (host->getGeneration(), g + 1);
}

TEST_F (ChainChange, theGenerationMovesOnlyForSuccessesThatAskForIt)
{
    const auto g = host->getGeneration();
    EXPECT_TRUE (host->runChainChange ([]
                                       {
                                           return juce::Result::ok();
                                       },
                                       false, 0)
                     .wasOk());
    EXPECT_EQ (host->runChainChange ([]
                                     {
                                         return juce::Result::fail ("No");
                                     },
                                     true, 0)
                   .getErrorMessage(),
               "No");
    // An operation that ran and failed puts its message in the status text, unlike a change
    // refused at the mutex.
    EXPECT_EQ (host->getStatusText(), "No");
    EXPECT_EQ (host->getGeneration(), g);
}

TEST_F (ChainChange, callWithEffectStopsOnlyTheLaneItTouches)
{
    add (appInsert1 + 1, "RvlGain");
    add (streamChain, "RvlGain");
    ASSERT_TRUE (host->callWithEffect (appInsert1 + 1, 0, [&] (juce::AudioPluginInstance&)
                                       {
                                           // Checked inside the callback because the gate is
                                           // closed only while it runs. Chain appInsert1 + 1
                                           // answers to gate 1; the neighbouring gate 0 and the
                                           // stream have to stay open.
                                           EXPECT_TRUE (isGateClosed (host->getLaneGateWord (1)));
                                           EXPECT_FALSE (isGateClosed (host->getLaneGateWord (0)));
                                           EXPECT_FALSE (host->isPaused());
                                       })
                     .wasOk());
    ASSERT_TRUE (host->callWithEffect (streamChain, 0, [&] (juce::AudioPluginInstance&)
                                       {
                                           // The stream chain is stopped through the pause flag
                                           // instead, and the app lane's gate stays open.
                                           EXPECT_TRUE (host->isPaused());
                                           EXPECT_FALSE (isGateClosed (host->getLaneGateWord (1)));
                                       })
                     .wasOk());
    EXPECT_FALSE (isGateClosed (host->getLaneGateWord (1)));
    EXPECT_FALSE (host->isPaused());
}

TEST_F (ChainChange, anAppChainTokenGoesStaleWhenTheLaneGetsAnotherOwner)
{
    const auto before = snapshot (appInsert1 + 2).token;
    {
        // The identity is set under the chain mutex, and the scope ends first so that the calls
        // below do not run with it held.
        const std::lock_guard<std::mutex> lock (host->getChainMutex());
        host->setAppLaneIdentity (2, "/usr/bin/other-player", "Other");
    }
    EXPECT_EQ (host->retryUnavailableEffects (appInsert1 + 2, &before).getErrorMessage(), stale);
    const auto after = snapshot (appInsert1 + 2).token;
    // The owner count is what tells the tokens apart: a token taken for the previous owner must
    // not act on the new owner's effects.
    EXPECT_EQ (after.appOwner, before.appOwner + 1);
    EXPECT_TRUE (host->retryUnavailableEffects (appInsert1 + 2, &after).wasOk());
}
