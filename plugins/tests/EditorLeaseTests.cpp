/*
 * Checks how the host hands out editor leases and how its deferred work reports refused
 * preparations, latency changes and heavy workers. A lease goes to an opener callback that runs
 * before openEditorLease returns, and an effect counts as having an open editor for as long as
 * somebody holds that lease. A refused prepareToPlay leaves a state number behind, which the next
 * serviceDeferredWork turns into one status text and sets back to 0. The tests therefore call
 * serviceDeferredWork by hand, as the tick, and look at the host before and after it.
 */
#include "platform/CurrentProcess.h"
#include "plugins/EditorLease.h"
#include "plugins/tests/HostTestSupport.h"
#include "tests/support/HeldElsewhere.h"

#include <chrono>
#include <stdexcept>
#include <thread>

using namespace rvl;

namespace
{
using Lease = std::shared_ptr<VstHost::RackEditorLease>;

class EditorLeases : public rvl::test::HostTest
{
protected:
    void TearDown() override
    {
        // Tests that start no thread, or have joined it already, leave it not joinable. The join
        // comes before the base teardown because the thread works on host.
        if (renderThread.joinable())
            renderThread.join();
        HostTest::TearDown();
    }

    // With keep null the lease dies at the end of the callback, so the call can succeed and still
    // leave no editor open.
    juce::Result open (int chain, int index, Lease* keep = nullptr)
    {
        return host->openEditorLease (effectToken (chain, index), [keep] (Lease lease)
                                      {
                                          if (keep != nullptr)
                                              *keep = std::move (lease);
                                      });
    }

    // The value is normalised to 0..1, for example 300 / 8192 for a latency of 300 samples. A
    // failed assertion here leaves this helper only; the calling test goes on.
    void setParameter (int chain, int index, int parameter, float normalised)
    {
        const auto result = host->callWithEffect (chain, index, [&] (juce::AudioPluginInstance& p)
                                                  {
                                                      p.getParameters()[parameter]->setValueNotifyingHost (normalised);
                                                  });
        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    }

    // Runs the message loop in slices of 10 ms, for up to 5 s, so that the change notification can
    // be delivered to the node. Sleeping instead would keep the message thread from handling it.
    void waitForLatency (VstHost::Node& n, int latency)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + 5000;
        while (n.latency.load() != latency && juce::Time::getMillisecondCounter() < deadline)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        ASSERT_EQ (n.latency.load(), latency);
    }

    // A member rather than a local, so that TearDown can still join it after a failed ASSERT has
    // left the test early.
    std::thread renderThread;
};
} // namespace

TEST_F (EditorLeases, aLeaseIsGrantedOnlyOnTheMessageThreadForALoadedEffectWithoutAnEditor)
{
    add (voiceChain, "RvlGain");
    ASSERT_TRUE (host->addEffect (voiceChain, rvl::test::describeMissingModule (folder), {}).wasOk());

    // An ok result has no error message, so the comparison below passes only if the worker really
    // wrote a refusal. The join before it makes the read free of a race.
    juce::Result fromWorker = juce::Result::ok();
    const auto token = effectToken (voiceChain, 0);
    std::thread worker ([&]
                        {
                            fromWorker = host->openEditorLease (token, [] (Lease) {});
                        });
    worker.join();
    EXPECT_EQ (fromWorker.getErrorMessage(), "Plugin editors must open on the message thread");
    EXPECT_FALSE (node (voiceChain, 0).hasOpenEditor());

    // Entry 1 was added from a description whose module does not exist. The chain accepts such an
    // entry, but there is no plug-in to open an editor for.
    EXPECT_EQ (open (voiceChain, 1).getErrorMessage(), "Plugin unavailable");
    {
        // The token is taken before the mutex is occupied, so the busy refusal comes from
        // openEditorLease itself.
        const auto fresh = effectToken (voiceChain, 0);
        test::HeldElsewhere holder (host->getChainMutex());
        EXPECT_EQ (host->openEditorLease (fresh, [] (Lease) {}).getErrorMessage(), "Plugin control is busy. Try again.");
        holder.release();
    }
    auto stale = effectToken (voiceChain, 0);
    // A token with another revision than the chain's is refused even though chain and index still
    // fit, which protects against acting on an effect that has moved.
    stale.revision += 1;
    EXPECT_EQ (host->openEditorLease (stale, [] (Lease) {}).getErrorMessage(),
               "Effect chain changed. Review the rack and try again.");

    Lease window;
    ASSERT_TRUE (open (voiceChain, 0, &window).wasOk());
    // The opening flag is up only while the opener runs; once openEditorLease has returned, the
    // lease stands for an open editor. It blocks a second editor and the removal of the effect.
    EXPECT_FALSE (window->opening.load());
    EXPECT_EQ (window->instance, node (voiceChain, 0).instance);
    EXPECT_TRUE (host->isVocalEditorOpen());
    EXPECT_EQ (open (voiceChain, 0).getErrorMessage(), "This plugin already has an editor open");
    EXPECT_EQ (host->removeEffect (voiceChain, 0).getErrorMessage(), "Close the plugin editor before removing this effect");

    window.reset(); // the window closes
    EXPECT_FALSE (host->isVocalEditorOpen());
    EXPECT_TRUE (open (voiceChain, 0).wasOk());
    EXPECT_FALSE (host->isVocalEditorOpen()) << "an opener that keeps nothing leaves no lease";
}

TEST_F (EditorLeases, whileAnEditorOpensChangesAndDevicePreparationWait)
{
    add (streamChain, "RvlGain");
    add (sharedReturn1, "RvlGain");
    add (voiceChain, "RvlGain");
    add (voiceChain, "RvlGain");
    // Voice effect 0 becomes stream-only, so effect 1 needs a headphone twin. That gives the
    // upkeep something to build, and something to hold back while the editor opens.
    ASSERT_TRUE (host->setEffectStreamOnly (0, true).wasOk());
    host->setHeadphonePathEnabled (true);
    Lease window;
    // These start with the opposite of what is expected (ok, true, -1, 1), so a callback that
    // never ran would fail the checks below.
    juce::Result changeWhileOpening = juce::Result::ok();
    bool preparedWhileOpening = true;
    int stateWhileOpening = -1;
    std::size_t twinsWhileOpening = 1;
    const auto result = host->openEditorLease (effectToken (streamChain, 0), [&] (Lease lease)
                                               {
                                                   EXPECT_TRUE (lease->opening.load());
                                                   // The change goes to another chain than the one
                                                   // whose editor is opening: the refusal covers the
                                                   // host, not just that chain.
                                                   changeWhileOpening = host->setEffectBypassed (sharedReturn1, 0, true);
                                                   preparedWhileOpening = host->prepareToPlay (48000.0, 256);
                                                   stateWhileOpening = host->getPrepareState();
                                                   host->updateHeadphoneTwins();
                                                   twinsWhileOpening = host->getStagedTwinCount();
                                                   window = std::move (lease);
                                               });
    ASSERT_TRUE (result.wasOk());
    EXPECT_EQ (changeWhileOpening.getErrorMessage(), "Plugin editor is opening. Try again.");
    EXPECT_FALSE (preparedWhileOpening);
    // The state tells why preparation was refused: 1 when a plug-in did not yield, 2 when
    // preparing failed, 3 when an editor was opening, and 0 once reported.
    EXPECT_EQ (stateWhileOpening, 3);
    EXPECT_EQ (twinsWhileOpening, 0u) << "the twin upkeep waits too";

    // The upkeep reports the refusal once.
    host->serviceDeferredWork();
    EXPECT_EQ (host->getStatusText(), "Plugin editor was opening; audio remains stopped");
    host->setStatusText ("marker");
    host->serviceDeferredWork();
    EXPECT_EQ (host->getStatusText(), "marker");

    EXPECT_TRUE (host->setEffectBypassed (sharedReturn1, 0, true).wasOk());
    EXPECT_TRUE (host->prepareToPlay (48000.0, 256));
    // The two ticks above are just enough: the first builds the single twin, the second puts the
    // set in place.
    EXPECT_TRUE (host->isHeadphonePathRendered()) << "built by the ticks after the opener returned";
    EXPECT_TRUE (window != nullptr && window->instance != nullptr);
}

TEST_F (EditorLeases, anOpenerThatThrowsLeavesNoLeaseUnlessItKeptOne)
{
    add (streamChain, "RvlGain");
    // The exception does not reach the caller but becomes a failed result. The lease was a
    // by-value parameter, so unwinding destroys the last reference and the effect is free again.
    const auto failed = host->openEditorLease (effectToken (streamChain, 0), [] (Lease)
                                               {
                                                   throw std::runtime_error ("no window");
                                               });
    EXPECT_EQ (failed.getErrorMessage(), "Plugin editor could not be opened");
    EXPECT_FALSE (node (streamChain, 0).hasOpenEditor());
    EXPECT_TRUE (host->setEffectBypassed (streamChain, 0, true).wasOk()) << "nothing is left opening";

    Lease kept;
    const auto keptFailed = host->openEditorLease (effectToken (streamChain, 0), [&] (Lease lease)
                                                   {
                                                       // Copying the shared pointer before the throw keeps
                                                       // the lease alive. The call still fails, yet the
                                                       // editor counts as open until kept is released, and
                                                       // the opening flag is cleared in both cases.
                                                       kept = lease;
                                                       throw std::runtime_error ("half a window");
                                                   });
    EXPECT_EQ (keptFailed.getErrorMessage(), "Plugin editor could not be opened");
    EXPECT_TRUE (node (streamChain, 0).hasOpenEditor());
    EXPECT_FALSE (kept->opening.load());
}

TEST_F (EditorLeases, aRefusedPreparationIsReportedOnceByTheNextTick)
{
    add (streamChain, "RvlStall");
    setParameter (streamChain, 0, 0, 0.3f); // 300 ms inside processBlock
    prepareAndRelease();
    auto& stalled = node (streamChain, 0);
    const auto before = stalled.processCount.load();
    renderThread = std::thread ([this]
                                {
                                    std::vector<float> l (256, 1.0f), r (256, 1.0f);
                                    host->processChain (streamChain, l.data(), r.data(), 256);
                                });
    // The changed count is the sign that the render thread has entered the plug-in. Without this
    // wait prepareToPlay could find the chain idle and succeed.
    while (stalled.processCount.load() == before)
        std::this_thread::yield();

    EXPECT_FALSE (host->prepareToPlay (48000.0, 256));
    EXPECT_EQ (host->getPrepareState(), 1);
    host->setStatusText ("Ready");
    host->serviceDeferredWork();
    EXPECT_EQ (host->getStatusText(), "Plugin did not yield; audio remains stopped");
    // Reporting resets the state to 0, which is why the second tick leaves the status text alone.
    EXPECT_EQ (host->getPrepareState(), 0);
    host->setStatusText ("Ready");
    host->serviceDeferredWork();
    EXPECT_EQ (host->getStatusText(), "Ready");
}

TEST_F (EditorLeases, aRefusedPreparationStaysReportedWhenTheSameTickPreparesTheHeldVoiceAgain)
{
    add (voiceChain, "RvlGain");
    add (streamChain, "RvlStall");
    setParameter (streamChain, 0, 0, 0.3f);
    prepareAndRelease();
    std::vector<float> l (256, 1.0f), r (256, 1.0f);
    // The last argument, true, makes the Voice chain wait until a tick prepares it again. That
    // successful work then falls into the same tick as the failure report.
    VstHost::renderVocalChainCallback (host.get(), l.data(), r.data(), 256, true); // the device change holds the voice

    auto& stalled = node (streamChain, 0);
    const auto before = stalled.processCount.load();
    renderThread = std::thread ([this]
                                {
                                    std::vector<float> sl (256, 1.0f), sr (256, 1.0f);
                                    host->processChain (streamChain, sl.data(), sr.data(), 256);
                                });
    while (stalled.processCount.load() == before)
        std::this_thread::yield();
    EXPECT_FALSE (host->prepareToPlay (48000.0, 256));
    // Joined before the tick, so the stalled block is over and the tick meets no plug-in that is
    // still busy.
    renderThread.join();

    host->serviceDeferredWork();
    EXPECT_EQ (host->getStatusText(), "Plugin did not yield; audio remains stopped") << "not hidden behind a success of the same tick";
}

TEST_F (EditorLeases, aReportedLatencyChangeIsPublishedByTheNextTickOnly)
{
    add (streamChain, "RvlLatency");
    // The published word holds the chain's latency, here the fixture's initial 64 samples. The
    // node's own latency can move on before the word does.
    EXPECT_EQ (host->getChainWord (streamChain), 64);
    setParameter (streamChain, 0, 0, 300.0f / 8192.0f);
    auto& n = node (streamChain, 0);
    waitForLatency (n, 300);
    EXPECT_EQ (host->getChainWord (streamChain), 64) << "nothing publishes between ticks";

    host->serviceDeferredWork();
    EXPECT_EQ (host->getChainWord (streamChain), 300);
    EXPECT_FALSE (n.needsReprepare.load());

    // Writing the number directly does not raise needsReprepare, and the tick acts on that flag.
    // The word therefore stays at 300 instead of becoming 5.
    n.latency.store (5); // not reported: the next tick has nothing to publish
    host->serviceDeferredWork();
    EXPECT_EQ (host->getChainWord (streamChain), 300);
}

TEST_F (EditorLeases, anAppLaneWaitingForRepreparationPlaysAgainAfterTheNextTick)
{
    add (appInsert1 + 2, "RvlGain");
    prepareAndRelease();
    const auto generation = host->getGeneration();
    const auto revision = snapshot (appInsert1 + 2).token.revision;
    host->setLaneNeedsReprepare (2, true);
    std::vector<float> l (256, 1.0f), r (256, 1.0f);
    // While the flag is up the lane refuses to process and returns false; the tick prepares it and
    // the same call returns true.
    EXPECT_FALSE (host->processAppInsertChain (2, l.data(), r.data(), 256));

    host->serviceDeferredWork();
    EXPECT_TRUE (host->processAppInsertChain (2, l.data(), r.data(), 256));
    // Generation and revision stay as they were, so effect tokens taken before the tick remain
    // valid. A repreparation is not an edit of the chain.
    EXPECT_EQ (host->getGeneration(), generation);
    EXPECT_EQ (snapshot (appInsert1 + 2).token.revision, revision);
    EXPECT_EQ (host->getStatusText(), "Ready");
}

TEST_F (EditorLeases, heavyStatisticsListVoiceWorkersBeforeStreamWorkersAndNothingWhenBusy)
{
    add (streamChain, "RvlLatency");
    add (voiceChain, "RvlGain");
    add (voiceChain, "RvlLatency");
    // The Stream effect is added first and the Voice effect second, so the order of the list below
    // cannot come from the order of adding.
    setParameter (streamChain, 0, 0, 600.0f / 8192.0f);
    setParameter (voiceChain, 1, 0, 700.0f / 8192.0f);
    waitForLatency (node (streamChain, 0), 600);
    waitForLatency (node (voiceChain, 1), 700);
    host->serviceDeferredWork();
    ASSERT_TRUE (host->setEffectBypassed (voiceChain, 0, true).wasOk()); // a change starts the workers

    const auto stats = host->getHeavyPluginStats();
    ASSERT_EQ (stats.size(), 2u);
    EXPECT_EQ (stats[0].chain, "vocal");
    EXPECT_EQ (stats[0].name, "RvlLatency");
    EXPECT_EQ (stats[1].chain, "stream");
    for (const auto& s : stats)
    {
        EXPECT_TRUE (s.running);
        EXPECT_FALSE (s.failed);
        // This is the delay the worker adds, not the plug-in's own 600 or 700 samples.
        EXPECT_EQ (s.latency, 512); // two blocks of 256
        EXPECT_EQ (s.meanUs, 0.0) << "no worker block yet";
    }

    // With the chain mutex taken both queries answer at once with an empty or unavailable result
    // instead of waiting. The summary is read before the release and checked after it.
    test::HeldElsewhere holder (host->getChainMutex());
    EXPECT_TRUE (host->getHeavyPluginStats().empty());
    const auto summary = host->getFaultSummary();
    holder.release();
    EXPECT_FALSE (summary.hostAvailable);
    EXPECT_FALSE (summary.streamOnlyInUse);
    EXPECT_TRUE (host->getFaultSummary().hostAvailable);
}
