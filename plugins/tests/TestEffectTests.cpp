/*
 * Each test works on one plug-in instance, at index 0 of streamChain, and reaches it through the
 * host's own calls. The fixture adds the effect and prepares the chain. A test then writes
 * parameters by display name, pushes a known signal through processChain block by block and
 * compares the same buffers afterwards. Parameter values persist between the cases of a test, so
 * the loops put back what they depend on before each case. The state test adds a second instance
 * on sharedReturn1 to receive the first one's bytes.
 */
#include "plugins/tests/HostTestSupport.h"

#include <cmath>

/*  The self-test suites' test effect, loaded through our own host as they load it: each
    parameter's effect on the audio, the neutral defaults, the latency and the delay
    switches, and its state. */

using namespace rvl;

namespace
{
// The name both locates the plug-in's bundle and module and is the name its description must
// report, so renaming the plug-in means changing it here too.
const juce::String testEffect = "Ravelinthorpe Test Effect";

class TestEffect : public rvl::test::HostTest
{
protected:
    void SetUp() override
    {
        // The order matters: the base fixture is set up before the effect is added, and the chain
        // is prepared last so that the preparation covers the new effect.
        HostTest::SetUp();
        add (streamChain, testEffect);
        prepareAndRelease();
    }

    // Matches the display name exactly, reading up to 128 characters of it. An unknown name
    // records a failure without stopping the test and returns null, so callers check the pointer
    // before using it.
    juce::AudioProcessorParameter* find (juce::AudioPluginInstance& p, const juce::String& name)
    {
        for (auto* parameter : p.getParameters())
            if (parameter->getName (128) == name)
                return parameter;
        ADD_FAILURE() << "no parameter " << name;
        return nullptr;
    }

    /** Sets parameters by name (normalised values) on the effect at chain index 0. */
    void set (int chain, std::initializer_list<std::pair<const char*, float>> values)
    {
        // Values are applied in list order within one host call. An unknown name is reported and
        // skipped, and the remaining ones are still set. The ASSERT below leaves only this helper,
        // so the calling test carries on after a failure.
        const auto result = host->callWithEffect (chain, 0, [&] (juce::AudioPluginInstance& p)
                                                  {
                                                      for (const auto& [name, value] : values)
                                                          if (auto* parameter = find (p, name))
                                                              parameter->setValueNotifyingHost (value);
                                                  });
        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    }

    float get (int chain, const char* name)
    {
        // Normalised values lie between 0 and 1, so -1 can't be mistaken for a reading when the
        // call or the name lookup fails.
        float value = -1.0f;
        EXPECT_TRUE (host->callWithEffect (chain, 0, [&] (juce::AudioPluginInstance& p)
                                           {
                                               if (auto* parameter = find (p, name))
                                                   value = parameter->getValue();
                                           })
                         .wasOk());
        return value;
    }

    juce::MemoryBlock state (int chain)
    {
        // Stays empty if the host call fails, which the size check on the neutral state would also
        // show.
        juce::MemoryBlock bytes;
        EXPECT_TRUE (host->callWithEffect (chain, 0, [&] (juce::AudioPluginInstance& p)
                                           {
                                               p.getStateInformation (bytes);
                                           })
                         .wasOk());
        return bytes;
    }

    /** Renders the signal through the chain in 256-frame blocks, in place. */
    void render (int chain, test::StereoSignal& signal)
    {
        // The left channel's length drives the loop, so the right one must be at least as long. A
        // last partial block is passed at its true size: 300 frames would go as 256 and then 44.
        for (size_t pos = 0; pos < signal.left.size(); pos += 256)
            host->processChain (chain, signal.left.data() + pos, signal.right.data() + pos, (int)std::min<size_t> (256, signal.left.size() - pos));
    }

    /** Lets the plug-in's latency report reach the node and the next tick publish it. */
    void settleLatency (int latency)
    {
        auto& n = node (streamChain, 0);
        const auto deadline = juce::Time::getMillisecondCounter() + 5000;
        // The report arrives through the message loop, so the wait has to pump it in 10 ms steps
        // instead of sleeping. After five seconds the loop gives up and the checks below report
        // the mismatch.
        while (n.latency.load() != latency && juce::Time::getMillisecondCounter() < deadline)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        host->serviceDeferredWork();
        EXPECT_EQ (n.latency.load(), latency);
        // The effect is alone on this chain, so the chain's figure must equal the effect's own
        // latency.
        EXPECT_EQ (host->getChainWord (streamChain), latency);
    }
};
} // namespace

TEST_F (TestEffect, isAStereoEffectWithItsFiveParametersAtNeutralDefaultsAndAnEditorOfItsOwn)
{
    const auto description = test::describeFixture (testEffect);
    EXPECT_EQ (description.name, testEffect);
    EXPECT_FALSE (description.isInstrument);
    EXPECT_EQ (description.numInputChannels, 2);
    EXPECT_EQ (description.numOutputChannels, 2);
    // Expects the VST3 bundle layout for 64-bit x86 Linux, so this check is tied to that platform.
    EXPECT_TRUE (test::fixtureBundle (testEffect).getChildFile ("Contents/x86_64-linux/" + testEffect + ".so").existsAsFile());

    // Spelling out the first std::pair lets the compiler deduce the list's element type; the
    // remaining braces convert to it.
    for (const auto& [name, neutral] : { std::pair { "Gain", 0.5f }, { "Operation", 0.0f }, { "Offset", 0.6f }, { "Report 8 samples", 0.0f }, { "Delay PCM 8 samples", 0.0f } })
        EXPECT_FLOAT_EQ (get (streamChain, name), neutral) << name;
    EXPECT_TRUE (host->callWithEffect (streamChain, 0, [] (juce::AudioPluginInstance& p)
                                       {
                                           EXPECT_TRUE (p.hasEditor());
                                           EXPECT_EQ (p.getLatencySamples(), 0);
                                       })
                     .wasOk());
}

TEST_F (TestEffect, eachParameterChangesAConstantInputAsTheSuitesExpect)
{
    struct Case
    {
        const char* name;
        // These lists point at arrays that live as long as the cases array, so a Case copied into
        // something that outlives it would be left dangling.
        std::initializer_list<std::pair<const char*, float>> values;
        float left, right; // expected output of the input 0.3, -0.2
    };
    // The gain factor is twice the normalised value, and operation 1 then adds Offset - 0.5. With
    // Gain 0.25 and Offset 0.2, the left side gives 0.3 * 0.5 - 0.3 = -0.15. Adding the offset
    // before the gain would give 0 instead, so that row also pins the order.
    const Case cases[] = {
        { "neutral defaults pass unchanged", {}, 0.3f, -0.2f },
        { "Gain 0.25 gives 0.5", { { "Gain", 0.25f } }, 0.15f, -0.1f },
        { "Gain 0.75 gives 1.5", { { "Gain", 0.75f } }, 0.45f, -0.3f },
        { "Gain 1 gives 2", { { "Gain", 1.0f } }, 0.6f, -0.4f },
        { "Gain 0 silences", { { "Gain", 0.0f } }, 0.0f, 0.0f },
        { "Operation 1 adds Offset 0.8 - 0.5", { { "Operation", 0.5f }, { "Offset", 0.8f } }, 0.6f, 0.1f },
        { "Operation 1 after the gain", { { "Operation", 0.5f }, { "Offset", 0.2f }, { "Gain", 0.25f } }, -0.15f, -0.4f },
        { "Operation 0 ignores the offset", { { "Offset", 0.9f } }, 0.3f, -0.2f },
        { "Report 8 samples leaves the audio alone", { { "Report 8 samples", 1.0f } }, 0.3f, -0.2f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Undoes the previous case first, since a case lists only the values it changes.
        set (streamChain, { { "Gain", 0.5f }, { "Operation", 0.0f }, { "Offset", 0.6f }, { "Report 8 samples", 0.0f } });
        set (streamChain, c.values);
        auto signal = test::StereoSignal::constant (4096, 0.3f, -0.2f);
        render (streamChain, signal);
        // Past the host's 5 ms fade-in every frame is exact.
        for (size_t i = 1024; i < signal.left.size(); ++i)
        {
            // Stops at the first wrong frame, so one bad case doesn't print thousands of failures.
            ASSERT_NEAR (signal.left[i], c.left, 1.0e-6f) << i;
            ASSERT_NEAR (signal.right[i], c.right, 1.0e-6f) << i;
        }
    }
}

TEST_F (TestEffect, operationTwoLeavesATailThatOutlivesTheInputByFourBlocksAndIsGoneAfter28)
{
    struct Case
    {
        // Normalised: 1.0 selects operation 2, as 0.5 selects operation 1 in the test above.
        float operation;
        bool tail;
    };
    for (const auto& c : { Case { 1.0f, true }, Case { 0.0f, false } })
    {
        SCOPED_TRACE (c.operation);
        set (streamChain, { { "Gain", 0.25f }, { "Operation", c.operation } });
        // 24 blocks of input followed by 32 of silence, so the furthest point read, 28 blocks
        // after the input, is still inside the buffer.
        auto signal = test::StereoSignal::constant (24 * 256, 0.1f, 0.1f);
        signal.left.resize (signal.left.size() + 32 * 256, 0.0f);
        signal.right.resize (signal.right.size() + 32 * 256, 0.0f);
        render (streamChain, signal);
        // Reads the last left frame of the given silent block: for 4 that is (24 + 4) * 256 - 1 =
        // 7167.
        const auto afterBlocks = [&] (int blocks)
        {
            return std::abs (signal.left[(size_t)((24 + blocks) * 256 - 1)]);
        };
        if (c.tail)
        {
            EXPECT_GT (afterBlocks (4), 0.00001f);
            EXPECT_LT (afterBlocks (28), 1.0e-6f);
        }
        else
        {
            // Silence times a gain is exactly zero, so no tolerance is needed. This case runs
            // second on the same instance, so it also shows that nothing of the earlier tail
            // reaches the output.
            EXPECT_EQ (afterBlocks (1), 0.0f) << "no tail without operation 2";
        }
        // The tail only decays: nothing grows after the input stops.
        for (size_t i = 24 * 256 + 1; i < signal.left.size(); ++i)
            ASSERT_LE (std::abs (signal.left[i]), std::abs (signal.left[i - 1]) + 1.0e-9f) << i;
    }
}

TEST_F (TestEffect, report8SamplesReportsEightWithoutDelayAndDelayPcm8DelaysExactlyEightWithoutReporting)
{
    struct Case
    {
        const char* name;
        const char* parameter;
        int latency, delay;
    };
    for (const auto& c : { Case { "neutral", nullptr, 0, 0 }, Case { "Report 8 samples", "Report 8 samples", 8, 0 },
                           Case { "Delay PCM 8 samples", "Delay PCM 8 samples", 0, 8 } })
    {
        SCOPED_TRACE (c.name);
        set (streamChain, { { "Report 8 samples", 0.0f }, { "Delay PCM 8 samples", 0.0f } });
        if (c.parameter != nullptr)
            set (streamChain, { { c.parameter, 1.0f } });
        // Needed before rendering, above all in the last case, where the node may still hold the 8
        // reported by the case before.
        settleLatency (c.latency);

        // Past the fade-in, one impulse in the middle of a block, on both sides.
        auto signal = test::StereoSignal::constant (8 * 256, 0.0f, 0.0f);
        // Frame 1380. With the delay on, the impulse must appear at 1388. The two sides differ in
        // size and sign, so swapped or mixed channels would fail.
        signal.left[5 * 256 + 100] = 1.0f;
        signal.right[5 * 256 + 100] = -0.5f;
        render (streamChain, signal);
        // Starting at frame 1024 also covers the silence ahead of the impulse, so output that
        // comes too early is caught.
        for (size_t i = 4 * 256; i < signal.left.size(); ++i)
        {
            const bool at = i == (size_t)(5 * 256 + 100 + c.delay);
            ASSERT_NEAR (signal.left[i], at ? 1.0f : 0.0f, 1.0e-6f) << i;
            ASSERT_NEAR (signal.right[i], at ? -0.5f : 0.0f, 1.0e-6f) << i;
        }
    }
}

TEST_F (TestEffect, itsStateBytesRoundTripAndRestoreItsParametersInAnotherInstance)
{
    const auto neutral = state (streamChain);
    EXPECT_GT (neutral.getSize(), 0u);

    set (streamChain, { { "Gain", 0.75f }, { "Operation", 0.5f }, { "Offset", 0.3f }, { "Report 8 samples", 1.0f } });
    const auto edited = state (streamChain);
    // Without this difference, the restore checks below could pass without anything having been
    // restored.
    EXPECT_NE (edited, neutral);

    add (sharedReturn1, testEffect);
    EXPECT_EQ (state (sharedReturn1), neutral) << "a fresh instance saves the neutral state";
    ASSERT_TRUE (host->callWithEffect (sharedReturn1, 0, [&] (juce::AudioPluginInstance& p)
                                       {
                                           p.setStateInformation (edited.getData(), (int)edited.getSize());
                                       })
                     .wasOk());
    EXPECT_EQ (state (sharedReturn1), edited);
    // Compared exactly, not within a tolerance. The delay switch was never edited and must still
    // read 0 after the restore.
    for (const auto& [name, value] : { std::pair { "Gain", 0.75f }, { "Operation", 0.5f }, { "Offset", 0.3f }, { "Report 8 samples", 1.0f }, { "Delay PCM 8 samples", 0.0f } })
        EXPECT_EQ (get (sharedReturn1, name), value) << name;

    // And back: the neutral bytes give the neutral effect again.
    ASSERT_TRUE (host->callWithEffect (streamChain, 0, [&] (juce::AudioPluginInstance& p)
                                       {
                                           p.setStateInformation (neutral.getData(), (int)neutral.getSize());
                                       })
                     .wasOk());
    EXPECT_EQ (state (streamChain), neutral);
    // The edited state had the latency report switched on, so the restored neutral state must
    // bring both node and chain back to 0.
    settleLatency (0);
    auto signal = test::StereoSignal::constant (2048, 0.3f, -0.2f);
    render (streamChain, signal);
    // Had the edited values stayed, the last left frame would be 0.3 * 1.5 - 0.2 = 0.25, well
    // outside the tolerance.
    EXPECT_NEAR (signal.left.back(), 0.3f, 1.0e-6f);
    EXPECT_NEAR (signal.right.back(), -0.2f, 1.0e-6f);
}
