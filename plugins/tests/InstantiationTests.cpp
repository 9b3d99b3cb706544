/*
 * Loads fixture plug-ins into host chains and checks what each outcome leaves behind: a live
 * instance, or a row without one that carries a status text. Success from addEffect means only
 * that the row exists, so the tests also read the loaded flag in a snapshot or the instance
 * pointer in the node. A marker file exists while a load runs, and one left over from earlier puts
 * the host in recovery mode. The later tests change parameters through callWithEffect and follow
 * the effect on counters, latency and a mirrored twin.
 */
#include "dsp/RealtimeThread.h"
#include "plugins/EffectLayout.h"
#include "plugins/tests/HostTestSupport.h"

#include <thread>

using namespace rvl;

namespace
{
// The escaped bytes are a dash in UTF-8. The plain char constructor of juce::String expects ASCII,
// hence fromUTF8.
const juce::String missingText = juce::String::fromUTF8 ("Missing plugin \xe2\x80\x94 state retained");

class Instantiation : public rvl::test::HostTest
{
protected:
    // Uses EXPECT because the ASSERT macros cannot be used in a function that returns a value.
    // When the call fails, the caller gets an empty block.
    juce::MemoryBlock stateOf (int chain, int index)
    {
        juce::MemoryBlock state;
        EXPECT_TRUE (host->callWithEffect (chain, index, [&] (juce::AudioPluginInstance& p)
                                           {
                                               p.getStateInformation (state);
                                           })
                         .wasOk());
        return state;
    }

    // The value runs from 0 to 1 and the parameter index must exist, since the looked-up pointer
    // is used unchecked. Listeners are notified, which the change counting and mirroring tests
    // depend on. A failed ASSERT leaves only this helper, not the calling test.
    void setNormalised (int chain, int index, int parameter, float value)
    {
        ASSERT_TRUE (host->callWithEffect (chain, index, [&] (juce::AudioPluginInstance& p)
                                           {
                                               p.getParameters()[parameter]->setValueNotifyingHost (value);
                                           })
                         .wasOk());
    }
};
} // namespace

TEST_F (Instantiation, theCrashMarkerHoldsTheModulePathWhileTheLoadRunsAndGoesAfterwards)
{
    const auto description = rvl::test::describeFixture ("RvlSlowStart");
    const auto marker = host->getLoadingMarkerFile();
    std::atomic<bool> stop { false };
    juce::String seen;
    // Polls from a second thread because addEffect keeps this one busy until the marker is gone
    // again. The string needs no lock: only the watcher touches it until join returns.
    std::thread watcher ([&]
                         {
                             while (! stop && seen.isEmpty())
                                 if (marker.existsAsFile())
                                     seen = marker.loadFileAsString();
                         });
    const auto result = host->addEffect (streamChain, description, {});
    stop = true;
    // Joined before the next ASSERT, which may leave the test; destroying a thread that is still
    // joinable would terminate the process.
    watcher.join();
    ASSERT_TRUE (result.wasOk());
    EXPECT_EQ (seen, description.fileOrIdentifier) << "written whole, no line end added";
    EXPECT_FALSE (marker.exists());
    EXPECT_FALSE (host->isRecoveryModeActive());
    const auto& n = node (streamChain, 0);
    EXPECT_GE (n.createMs, 380.0) << "the fixture's constructor sleeps 400 ms";
    EXPECT_GE (n.restoreMs, 0.0);
    EXPECT_GE (n.prepareMs, 0.0);
    EXPECT_TRUE (n.statusText.isEmpty());
    // This test never calls prepareToPlay, so the rate and block size were set by the load itself.
    EXPECT_EQ (n.instance->getSampleRate(), 48000.0);
    EXPECT_EQ (n.instance->getBlockSize(), 256);
}

TEST_F (Instantiation, layoutsAreNegotiatedAndInstrumentsRefused)
{
    struct Case
    {
        const char* fixture;
        bool loaded;
        int inputs, outputs;
    };
    // The refused row has no instance but still reports 2 inputs and 2 outputs.
    constexpr Case cases[] = { { "RvlGain", true, 2, 2 }, { "RvlMono", true, 1, 1 }, { "RvlMonoToStereo", true, 1, 2 }, { "RvlSynth", false, 2, 2 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fixture);
        ASSERT_TRUE (host->clearChain (sharedReturn1).wasOk());
        add (sharedReturn1, c.fixture);
        const auto& n = node (sharedReturn1, 0);
        EXPECT_EQ (n.instance != nullptr, c.loaded);
        EXPECT_EQ (n.numInputs, c.inputs);
        EXPECT_EQ (n.numOutputs, c.outputs);
        if (! c.loaded)
        {
            EXPECT_EQ (n.statusText, "Only mono/stereo audio effects are supported");
        }
    }
    EXPECT_FALSE (host->isRecoveryModeActive()) << "a refused layout removes the marker too";
}

TEST_F (Instantiation, aDescriptionThatDeclaresAnInstrumentIsRefusedWhateverItsBuses)
{
    auto description = rvl::test::describeFixture ("RvlGain");
    // RvlGain loads as a 2 in, 2 out effect otherwise, so this flag alone causes the refusal.
    description.isInstrument = true;
    ASSERT_TRUE (host->addEffect (streamChain, description, {}).wasOk());
    EXPECT_EQ (snapshot (streamChain).effects[0].statusText, "Only mono/stereo audio effects are supported");
    EXPECT_FALSE (snapshot (streamChain).effects[0].loaded);
}

TEST_F (Instantiation, aPluginThatRefusesASecondInstanceStaysAsAnUnavailableRow)
{
    const auto description = rvl::test::describeFixture ("RvlSingleton"); // describing makes an instance too
    ASSERT_TRUE (host->addEffect (streamChain, description, {}).wasOk());
    ASSERT_TRUE (host->addEffect (streamChain, description, {}).wasOk());
    const auto s = snapshot (streamChain);
    EXPECT_TRUE (s.effects[0].loaded);
    EXPECT_FALSE (s.effects[1].loaded);
    EXPECT_EQ (s.effects[1].statusText, juce::String::fromUTF8 ("Plugin failed while loading \xe2\x80\x94 state retained"));
    EXPECT_FALSE (host->isRecoveryModeActive());
    // Removing the first row frees the only instance allowed and moves the failed row to index 0.
    // Without this step the retry would be refused again.
    ASSERT_TRUE (host->removeEffect (streamChain, 0).wasOk());
    ASSERT_TRUE (host->retryUnavailableEffects (streamChain).wasOk());
    EXPECT_TRUE (snapshot (streamChain).effects[0].loaded);
}

TEST_F (Instantiation, aMissingModuleKeepsItsStateAndLoadsItAgainWhenTheModuleReturns)
{
    // A private copy of the fixture that can be taken away and brought back.
    const auto modules = folder.getChildFile ("modules");
    ASSERT_TRUE (modules.createDirectory().wasOk());
    const auto bundle = modules.getChildFile ("RvlParams.vst3");
    ASSERT_TRUE (rvl::test::fixtureBundle ("RvlParams").copyDirectoryTo (bundle));
    auto description = rvl::test::describeFixture ("RvlParams");
    description.fileOrIdentifier = bundle.getFullPathName();

    ASSERT_TRUE (host->addEffect (streamChain, description, {}).wasOk());
    setNormalised (streamChain, 0, 1, 0.75f); // "cut"
    const auto saved = stateOf (streamChain, 0);
    ASSERT_GT (saved.getSize(), 0u);

    const auto away = modules.getChildFile ("away.vst3");
    ASSERT_TRUE (bundle.moveFileTo (away));
    // The state was read while the instance was alive. Releasing the instance and putting the
    // state back by hand gives a row that knows its settings but has no plug-in, which is what the
    // retry works on.
    node (streamChain, 0).releaseInstance();
    node (streamChain, 0).state = saved;
    ASSERT_TRUE (host->retryUnavailableEffects (streamChain).wasOk());
    auto s = snapshot (streamChain);
    EXPECT_FALSE (s.effects[0].loaded);
    EXPECT_EQ (s.effects[0].statusText, missingText);
    EXPECT_EQ (node (streamChain, 0).state, saved);
    EXPECT_EQ (node (streamChain, 0).description.fileOrIdentifier, bundle.getFullPathName());

    ASSERT_TRUE (away.moveFileTo (bundle));
    ASSERT_TRUE (host->retryUnavailableEffects (streamChain).wasOk());
    s = snapshot (streamChain);
    EXPECT_TRUE (s.effects[0].loaded);
    EXPECT_TRUE (s.effects[0].statusText.isEmpty());
    float cut = 0.0f;
    ASSERT_TRUE (host->callWithEffect (streamChain, 0, [&] (juce::AudioPluginInstance& p)
                                       {
                                           if (p.getParameters().size() > 1)
                                               cut = p.getParameters().getUnchecked (1)->getValue();
                                       })
                     .wasOk());
    EXPECT_NEAR (cut, 0.75f, 1.0e-6f);

    prepareAndRelease();
    std::vector<float> l (256, 1.0f), r (256, 1.0f);
    host->renderChain (streamChain, l.data(), r.data(), 256);
    // With cut at 0.75, an input of 1 comes out as 1 - 0.75 = 0.25; a plug-in reloaded without its
    // state would miss this value.
    EXPECT_NEAR (l[255], 0.25f, 1.0e-6f) << "the restored state is what plays";
}

TEST_F (Instantiation, aModulePathWithANetworkPrefixIsNeverLoaded)
{
    // "//x" names the same file as "/x" on Linux, but the chain readers refuse it.
    auto description = rvl::test::describeFixture ("RvlGain");
    // An absolute path /a/b becomes //a/b.
    description.fileOrIdentifier = "/" + description.fileOrIdentifier;
    ASSERT_TRUE (host->addEffect (streamChain, description, {}).wasOk());
    const auto s = snapshot (streamChain);
    ASSERT_EQ (s.effects.size(), 1u);
    EXPECT_FALSE (s.effects[0].loaded);
    EXPECT_EQ (s.effects[0].statusText, missingText);
    EXPECT_FALSE (host->getLoadingMarkerFile().exists()) << "nothing was about to be loaded";
}

TEST_F (Instantiation, aMarkerThatCannotBeWrittenLoadsNothing)
{
    // A regular file stands where a parent folder is needed, so creating the data folder fails
    // even for root, whom permissions would not stop.
    const auto blocker = folder.getChildFile ("not-a-folder");
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    VstHost blocked (blocker.getChildFile ("Vst").getFullPathName());
    const auto description = rvl::test::describeFixture ("RvlSingleton");
    ASSERT_TRUE (blocked.addEffect (streamChain, description, {}).wasOk());
    ChainSnapshot s;
    ASSERT_TRUE (blocked.getChainSnapshot (streamChain, s));
    EXPECT_FALSE (s.effects[0].loaded);
    EXPECT_EQ (s.effects[0].statusText, "Cannot write plugin recovery state in " + blocker.getChildFile ("Vst").getFullPathName());
    // The blocked host is still alive here, so an instance held by it would make this
    // single-instance plug-in refuse to load.
    add (streamChain, "RvlSingleton"); // nothing of the plug-in was created by the blocked host
    EXPECT_TRUE (snapshot (streamChain).effects[0].loaded);
}

TEST_F (Instantiation, aLeftoverMarkerMeansRecoveryModeUntilAnExplicitLoadReturns)
{
    host.reset();
    const auto vst = folder.getChildFile ("Vst");
    ASSERT_TRUE (vst.createDirectory().wasOk());
    // Written while no host exists, as if the previous one had ended in the middle of a load. The
    // path it names differs from the plug-in loaded below, which ends recovery mode all the same.
    ASSERT_TRUE (vst.getChildFile ("loading-plugin.txt").replaceWithText ("/somewhere/Crashed.vst3"));
    host = std::make_unique<VstHost> (vst.getFullPathName());
    EXPECT_TRUE (host->isRecoveryModeActive()) << "nothing deletes a leftover marker at start";
    add (streamChain, "RvlGain");
    EXPECT_FALSE (host->isRecoveryModeActive());
}

TEST_F (Instantiation, parameterChangesOfAnInstanceMoveTheHostGeneration)
{
    add (streamChain, "RvlParams");
    const auto g = host->getGeneration();
    const auto& n = node (streamChain, 0);
    // Both counts are read after the load, so just the one change below is measured.
    const auto changes = n.parameterChangeCount.load();
    setNormalised (streamChain, 0, 0, 0.5f);
    EXPECT_EQ (n.parameterChangeCount.load(), changes + 1);
    EXPECT_EQ (host->getGeneration(), g + 1) << "callWithEffect itself does not move it";
}

TEST_F (Instantiation, aLatencyChangeReportedByThePluginReachesTheNode)
{
    add (streamChain, "RvlLatency");
    auto& n = node (streamChain, 0);
    EXPECT_EQ (n.latency.load(), 64);
    // The fraction is about 0.122 and stands for 1000 on a scale of 8192; dividing by a power of
    // two loses no precision in a float.
    setNormalised (streamChain, 0, 0, 1000.0f / 8192.0f);
    // The plug-in reports the change through the VST3 restart path on the message thread.
    const auto deadline = juce::Time::getMillisecondCounter() + 2000;
    // The report arrives as a message for this very thread, so sleeping would never deliver it.
    // The queue runs in slices of 10 ms until the value arrives or 2 seconds pass, and the check
    // below reports a timeout.
    while (n.latency.load() != 1000 && juce::Time::getMillisecondCounter() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    EXPECT_EQ (n.latency.load(), 1000);
    EXPECT_TRUE (n.needsReprepare.load());
}

TEST_F (Instantiation, parameterMirroringFollowsTheTargetAndStopsWhenCleared)
{
    add (streamChain, "RvlParams");
    add (sharedReturn1, "RvlParams");
    auto& source = node (streamChain, 0);
    auto* twin = node (sharedReturn1, 0).instance.get();
    ASSERT_TRUE (twin != nullptr && twin->getParameters().size() > 1);
    // The node gets a bare pointer to an instance owned by the other chain, so that instance has
    // to outlive the mirroring. Once the target is null, the change to 0.5 stays with the source
    // and the twin keeps 0.25.
    source.setMirrorTarget (twin);
    setNormalised (streamChain, 0, 1, 0.25f);
    EXPECT_NEAR (twin->getParameters().getUnchecked (1)->getValue(), 0.25f, 1.0e-6f);
    source.setMirrorTarget (nullptr);
    setNormalised (streamChain, 0, 1, 0.5f);
    EXPECT_NEAR (twin->getParameters().getUnchecked (1)->getValue(), 0.25f, 1.0e-6f);
    EXPECT_TRUE (isGateClosed (source.mirrorGate.load()));
}

TEST (RealtimeStateOperations, anInstantiationStartedOnTheAudioThreadIsCounted)
{
    // The counter is global and may already be above zero, so the checks compare with its value at
    // the start.
    const auto before = rvl::realtimeAllocationCount.load();
    EXPECT_FALSE (rvl::notePluginOperation());
    EXPECT_EQ (rvl::realtimeAllocationCount.load(), before);
    {
        // Marks the current thread as an audio thread while it lives, so no real audio thread is
        // needed. Only the call inside this scope returns true and adds 1.
        rvl::AudioThreadScope audio;
        EXPECT_TRUE (rvl::notePluginOperation());
    }
    EXPECT_EQ (rvl::realtimeAllocationCount.load(), before + 1);
}
