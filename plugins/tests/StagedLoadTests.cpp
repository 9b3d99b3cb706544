/*
 * Drives the host's staged load by hand, one loadNextStagedEffect call per tick, and checks what
 * later restores take from it. startModulePreopen sets the list, a tick turns the next effect into
 * a preloaded node or skips it, and a node with the same description and state then takes over the
 * waiting instance. A cancel, a new sample rate and the loading marker file each change what is
 * staged or kept.
 */
#include "plugins/tests/HostTestSupport.h"
#include "storage/ChainTextChecks.h"

using namespace rvl;

namespace
{
class StagedLoad : public rvl::test::HostTest
{
protected:
    // A saved RvlParams state with "cut" at the given value, taken from a real instance.
    juce::MemoryBlock paramsState (float cut)
    {
        juce::VST3PluginFormat format;
        juce::String error;
        auto instance = format.createInstanceFromDescription (rvl::test::describeFixture ("RvlParams"), 48000.0, 256, error);
        EXPECT_NE (instance, nullptr) << error;
        juce::MemoryBlock state;
        if (instance != nullptr)
        {
            // The parameter is addressed by position, here and in the adoption test that reads it
            // back, so both depend on the fixture's parameter order.
            instance->getParameters()[1]->setValueNotifyingHost (cut);
            instance->getStateInformation (state);
        }
        // Without an instance the state stays empty; the failed expectation above has already
        // marked the test.
        return state;
    }

    std::vector<StagedEffect> project()
    {
        const auto params = rvl::test::describeFixture ("RvlParams");
        // Both RvlParams entries share this one state, so they are byte-identical and only their
        // order tells their instances apart.
        const auto state = paramsState (0.5f);
        return { { params, state }, { rvl::test::describeFixture ("RvlGain"), {} }, { params, state } };
    }

    std::unique_ptr<VstHost::Node> restoredNode (const StagedEffect& effect)
    {
        // The node has a description and a state but no instance yet, which is what
        // instantiateEffect has to supply.
        auto node = std::make_unique<VstHost::Node>();
        node->description = effect.description;
        node->state = effect.state;
        return node;
    }
};
} // namespace

TEST_F (StagedLoad, loadsOneEffectPerTickAndReportsItsProgress)
{
    host->startModulePreopen (project());
    auto progress = host->getStagedLoadProgress();
    EXPECT_EQ (progress.done, 0);
    EXPECT_EQ (progress.total, 3);
    EXPECT_EQ (progress.currentName, "RvlParams");
    EXPECT_FALSE (progress.preopenRunning);

    EXPECT_TRUE (host->loadNextStagedEffect());
    EXPECT_EQ (host->getStagedLoadProgress().currentName, "RvlGain");
    EXPECT_TRUE (host->loadNextStagedEffect());
    EXPECT_TRUE (host->loadNextStagedEffect());
    // Three effects were staged, so the fourth call finds nothing left.
    EXPECT_FALSE (host->loadNextStagedEffect()) << "drained";
    progress = host->getStagedLoadProgress();
    EXPECT_EQ (progress.done, 3);
    EXPECT_TRUE (progress.currentName.isEmpty());
    ASSERT_EQ (host->getPreloadedNodes().size(), 3u);
    // A waiting node has no generation link; the adoption test sees the generation move once an
    // instance has been taken over.
    EXPECT_EQ (host->getPreloadedNodes()[0]->generationLink.load(), nullptr);
    EXPECT_FALSE (host->isRecoveryModeActive());
}

TEST_F (StagedLoad, identicalEffectsAdoptThePreloadedInstancesInOrderWithoutLoadingAgain)
{
    const auto effects = project();
    host->startModulePreopen (effects);
    while (host->loadNextStagedEffect())
    {
    }
    ASSERT_EQ (host->getPreloadedNodes().size(), 3u);
    // The addresses are noted now because adopted nodes leave the list. Indices 0 and 2 are the
    // two RvlParams, index 1 is RvlGain.
    auto* firstPreloaded = host->getPreloadedNodes()[0]->instance.get();
    auto* secondPreloaded = host->getPreloadedNodes()[2]->instance.get();

    auto first = restoredNode (effects[0]);
    auto second = restoredNode (effects[2]);
    EXPECT_TRUE (host->instantiateEffect (*first));
    EXPECT_TRUE (host->instantiateEffect (*second));
    EXPECT_EQ (first->instance.get(), firstPreloaded);
    EXPECT_EQ (second->instance.get(), secondPreloaded);
    // Three preloaded less two adopted leaves RvlGain.
    EXPECT_EQ (host->getPreloadedNodes().size(), 1u);
    EXPECT_NEAR (first->instance->getParameters()[1]->getValue(), 0.5f, 1.0e-6f);

    // The adopted node hears its instance from now on.
    const auto g = host->getGeneration();
    first->instance->getParameters()[0]->setValueNotifyingHost (0.1f);
    EXPECT_EQ (host->getGeneration(), g + 1);

    auto otherState = restoredNode (effects[0]);
    // Same description, but "cut" is 0.25 instead of 0.5, so the state bytes differ.
    otherState->state = paramsState (0.25f);
    EXPECT_FALSE (host->adoptPreloadedInstance (*otherState)) << "states must be byte-identical";
    host->cancelStagedLoad();
    EXPECT_TRUE (host->getPreloadedNodes().empty());
}

TEST_F (StagedLoad, aRateChangeRestartsTheStagedLoadAndBlocksAdoption)
{
    const auto effects = project();
    host->startModulePreopen (effects);
    EXPECT_TRUE (host->loadNextStagedEffect());
    EXPECT_TRUE (host->loadNextStagedEffect());
    ASSERT_TRUE (host->prepareToPlay (44100.0, 256));

    // The second tick had loaded RvlGain with this description and state, so before the rate
    // change there was an instance to match this node.
    auto node = restoredNode (effects[1]);
    EXPECT_FALSE (host->adoptPreloadedInstance (*node)) << "prepared at another rate";

    EXPECT_TRUE (host->loadNextStagedEffect());
    // Continuing after the two earlier ticks would have given 3; a count of 1 shows the restart.
    EXPECT_EQ (host->getStagedLoadProgress().done, 1) << "started again at the first effect";
    ASSERT_EQ (host->getPreloadedNodes().size(), 1u);
    EXPECT_EQ (host->getPreloadedNodes()[0]->instance->getSampleRate(), 44100.0);
}

TEST_F (StagedLoad, invalidStagedStatesAreSkippedAndRecoveryModeStagesNothing)
{
    auto effects = project();
    // 11 is the length of the text without its terminator.
    effects[0].state = juce::MemoryBlock ("not a state", 11);
    host->startModulePreopen (effects);
    EXPECT_FALSE (host->loadNextStagedEffect());
    // A skipped effect returns false yet counts as done, so false alone does not mean the list is
    // drained: the next call still loads RvlGain.
    EXPECT_EQ (host->getStagedLoadProgress().done, 1);
    EXPECT_TRUE (host->loadNextStagedEffect());

    ASSERT_TRUE (host->getDataFolder().createDirectory().wasOk());
    // A path on the marker's first line stands for a load that never finished, which puts the host
    // in recovery mode, and nothing is staged.
    ASSERT_TRUE (host->getLoadingMarkerFile().replaceWithText ("/gone/Crashed.vst3"));
    host->startModulePreopen (project());
    EXPECT_EQ (host->getStagedLoadProgress().total, 0);
    EXPECT_TRUE (host->getPreloadedNodes().empty());
    EXPECT_FALSE (host->loadNextStagedEffect());

    // No load interrupted, one module held off after an earlier crash: only the others stage.
    const auto params = rvl::test::describeFixture ("RvlParams").fileOrIdentifier;
    // The first line is empty, so no load was interrupted; the module on the second line is held
    // off. That drops both RvlParams entries and leaves one of three.
    ASSERT_TRUE (host->getLoadingMarkerFile().replaceWithText ("\n" + params));
    host->startModulePreopen (project());
    EXPECT_EQ (host->getStagedLoadProgress().total, 1);
    while (host->isPreopenRunning())
        juce::Thread::sleep (1);
    EXPECT_TRUE (host->loadNextStagedEffect());
    ASSERT_EQ (host->getPreloadedNodes().size(), 1u);
    EXPECT_EQ (host->getPreloadedNodes()[0]->description.name, "RvlGain");
    EXPECT_EQ (host->getLoadingMarkerFile().loadFileAsString(), "\n" + params) << "still held after the other loaded";
}
