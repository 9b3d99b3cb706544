/*
 * Sends constant signals through the host's chains and checks the samples, the number of plug-in
 * calls and the reported state. A test adds fixture effects, prepares the host and then renders
 * blocks of at most 256 frames, reading late samples because a newly prepared effect first fades
 * in over 5 ms. Returns, app lanes and the voice chain have their own entry points, which differ
 * in whether an idle chain leaves dry input or silence. Constant input makes each expected value
 * simple arithmetic: the gain fixture halves its input by default and doubles it with its
 * parameter at 1.
 */
#include "dsp/RealtimeThread.h"
#include "plugins/tests/HostTestSupport.h"
#include "tests/support/AllocationCounter.h"

#include <cmath>
#include <limits>

using namespace rvl;

namespace
{
class ChainRender : public rvl::test::HostTest
{
protected:
    // Renders `frames` of constant input through a chain in 256-frame blocks.
    rvl::test::StereoSignal render (int chain, int frames, float l, float r)
    {
        auto signal = rvl::test::StereoSignal::constant (frames, l, r);
        // The last block carries the remainder: 300 frames would go out as 256 and 44.
        for (int pos = 0; pos < frames; pos += 256)
            host->processChain (chain, signal.left.data() + pos, signal.right.data() + pos, std::min (256, frames - pos));
        return signal;
    }

    // The first sample index from which the signal stays within 1e-6 of `target`.
    static int settleIndex (const std::vector<float>& x, float target)
    {
        // Starting at the size means that a signal whose last sample is off target yields the
        // size, a value no settled signal can give.
        int index = (int)x.size();
        // Walks back from the end, so a signal that merely crosses the target early on does not
        // count as settled.
        for (int i = (int)x.size(); --i >= 0;)
        {
            if (std::abs (x[(size_t)i] - target) > 1.0e-6f)
                break;
            index = i;
        }
        return index;
    }

    // Changes a parameter through callWithEffect, which pauses the host for the length of the
    // call. The assertion leaves only this helper on failure, not the test that called it.
    void setParameter (int chain, int index, int parameter, float normalised)
    {
        const auto result = host->callWithEffect (chain, index, [&] (juce::AudioPluginInstance& p)
                                                  {
                                                      p.getParameters()[parameter]->setValueNotifyingHost (normalised);
                                                  });
        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    }
};
} // namespace

TEST_F (ChainRender, aGainEffectIsHeardAfterAFiveMillisecondFadeIn)
{
    for (double rate : { 48000.0, 44100.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        // A chain emptied and filled again gives each rate a new effect with its own fade.
        ASSERT_TRUE (host->clearChain (streamChain).wasOk());
        add (streamChain, "RvlGain");
        prepareAndRelease (rate);
        const auto out = render (streamChain, 2048, 1.0f, -1.0f);
        // This is 240 samples at 48 kHz, 220.5 at 44.1 kHz and 480 at 96 kHz.
        const auto fadeSamples = 0.005 * rate;
        // A fade of 240 samples reaches its target on the 240th, which has index 239. The
        // tolerance of one absorbs the half sample at 44.1 kHz.
        EXPECT_NEAR (settleIndex (out.left, 0.5f), std::ceil (fadeSamples) - 1, 1.0);
        EXPECT_NEAR (settleIndex (out.right, -0.5f), std::ceil (fadeSamples) - 1, 1.0);
        // Halfway through the fade the output is halfway between dry and wet.
        EXPECT_NEAR (out.left[(size_t)(fadeSamples / 2) - 1], 0.75f, 0.01f);
    }
}

TEST_F (ChainRender, bypassCrossfadesToDryOver240SamplesAndThenStopsCallingThePlugin)
{
    add (streamChain, "RvlGain");
    prepareAndRelease();
    // Plays the fade-in to its end, so that the next render holds the bypass fade alone.
    render (streamChain, 1024, 1.0f, 1.0f);
    ASSERT_TRUE (host->setEffectBypassed (streamChain, 0, true).wasOk());
    // Read between the bypass and the next block, so the difference counts only calls made while
    // fading out.
    const auto calls = node (streamChain, 0).processCount.load();
    const auto out = render (streamChain, 1024, 1.0f, 1.0f);
    // The 240 samples of the fade fit in the first 256-frame block, so the three blocks after it
    // are dry and need no plug-in call.
    EXPECT_EQ (settleIndex (out.left, 1.0f), 239);
    // Halfway from wet 0.5 to dry 1.0.
    EXPECT_NEAR (out.left[119], 0.75f, 0.005f);
    EXPECT_EQ (node (streamChain, 0).processCount.load(), calls + 1); // only the block of the fade
    render (streamChain, 1024, 1.0f, 1.0f);
    EXPECT_EQ (node (streamChain, 0).processCount.load(), calls + 1);
}

TEST_F (ChainRender, monoEffectsGetTheSumOfBothSidesAndAMonoOutputFeedsBoth)
{
    add (streamChain, "RvlMono");
    add (sharedReturn1, "RvlMonoToStereo");
    EXPECT_EQ (node (streamChain, 0).numInputs, 1);
    EXPECT_EQ (node (streamChain, 0).numOutputs, 1);
    EXPECT_EQ (node (sharedReturn1, 0).numInputs, 1);
    EXPECT_EQ (node (sharedReturn1, 0).numOutputs, 2);
    prepareAndRelease();

    // The mono input is half the sum of the sides: (1 + 0) / 2 = 0.5, written back to both.
    const auto mono = render (streamChain, 1024, 1.0f, 0.0f);
    EXPECT_NEAR (mono.left.back(), 0.5f, 1.0e-6f);
    EXPECT_NEAR (mono.right.back(), 0.5f, 1.0e-6f);

    auto l = std::vector<float> (256, 0.6f), r = std::vector<float> (256, 0.2f);
    // One block is enough to see the settled value, because the fade ends at index 239 and the
    // checks read index 255.
    EXPECT_TRUE (host->renderChain (sharedReturn1, l.data(), r.data(), 256));
    // The mono input is (0.6 + 0.2) / 2 = 0.4.
    EXPECT_NEAR (l.back(), 0.4f, 1.0e-6f); // the plug-in's left is its mono input
    EXPECT_NEAR (r.back(), -0.4f, 1.0e-6f); // and its right the inverted input
}

TEST_F (ChainRender, outputIsSanitisedToFiniteSamplesWithin16)
{
    add (streamChain, "RvlGain");
    setParameter (streamChain, 0, 0, 1.0f); // gain 2
    prepareAndRelease();
    render (streamChain, 512, 0.0f, 0.0f); // past the fade
    // Doubling turns 10 into 20, which is held at 16.
    auto out = render (streamChain, 256, 10.0f, 3.0e38f);
    EXPECT_EQ (out.left.back(), 16.0f);
    EXPECT_EQ (out.right.back(), 0.0f); // 6e38 overflows to +inf in the plug-in
}

// Whatever an effect gives out, the chain passes on finite samples: not-a-number and both
// infinities become silence, other values beyond 16 are held at 16. The gain effect doubles
// its input, so each input below makes it give out the value named.
TEST_F (ChainRender, everyValueBeyondTheRangeAnEffectGivesOutIsCaughtOnBothSides)
{
    add (streamChain, "RvlGain");
    setParameter (streamChain, 0, 0, 1.0f); // gain 2
    // A mono effect after it hears the sum of both sides, read where the gain left them.
    add (sharedReturn1, "RvlGain");
    add (sharedReturn1, "RvlMono");
    setParameter (sharedReturn1, 0, 0, 1.0f);
    prepareAndRelease();
    render (streamChain, 512, 0.0f, 0.0f); // past the fade
    {
        std::vector<float> l (512, 0.0f), r (512, 0.0f);
        // Two calls, since renderChain takes no more than 256 frames at a time.
        ASSERT_TRUE (host->renderChain (sharedReturn1, l.data(), r.data(), 256));
        ASSERT_TRUE (host->renderChain (sharedReturn1, l.data() + 256, r.data() + 256, 256));
    }

    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each row pairs an input with what the chain must pass on once the gain has doubled it. The
    // row for 16 sits exactly on the limit and must come through unchanged.
    const struct
    {
        const char* gives;
        float input, heard;
    } cases[] = {
        { "not a number", nan, 0.0f },
        { "+infinity", 3.0e38f, 0.0f },
        { "-infinity", -3.0e38f, 0.0f },
        { "17", 8.5f, 16.0f },
        { "-17", -8.5f, -16.0f },
        { "16", 8.0f, 16.0f },
        { "-1e30", -5.0e29f, -16.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.gives);
        // The other side carries 0.25, which becomes 0.5, to show that catching a value on one
        // side leaves its neighbour alone. Exact comparison works because these factors are powers
        // of two.
        const auto left = render (streamChain, 256, c.input, 0.25f);
        EXPECT_EQ (left.left.back(), c.heard);
        EXPECT_EQ (left.right.back(), 0.5f);
        const auto right = render (streamChain, 256, 0.25f, c.input);
        EXPECT_EQ (right.right.back(), c.heard);
        EXPECT_EQ (right.left.back(), 0.5f);

        // Built anew for each case, because rendering writes over its input.
        std::vector<float> l (256, c.input), r (256, 0.25f);
        ASSERT_TRUE (host->renderChain (sharedReturn1, l.data(), r.data(), 256));
        // For the input 8.5 the gain gives 17, held at 16, and the mono effect hears (16 + 0.5) /
        // 2 = 8.25. A not-a-number that was caught only after the mono effect would have spoilt
        // both sides.
        EXPECT_EQ (l.back(), (c.heard + 0.5f) / 2.0f) << "the mono effect hears the caught value";
        EXPECT_EQ (r.back(), (c.heard + 0.5f) / 2.0f);
    }
}

TEST_F (ChainRender, everyEffectsOutputIsSanitisedBeforeTheNextEffectHearsIt)
{
    add (streamChain, "RvlGain");
    add (streamChain, "RvlGain"); // 0.5
    add (sharedReturn1, "RvlGain");
    add (sharedReturn1, "RvlMono");
    setParameter (streamChain, 0, 0, 1.0f); // gain 2
    setParameter (sharedReturn1, 0, 0, 1.0f);
    prepareAndRelease();
    render (streamChain, 512, 0.0f, 0.0f);
    // Left goes 10, 20, 16, 8. Clamping only at the end of the chain would give 10 instead.
    const auto out = render (streamChain, 256, 10.0f, -10.0f);
    EXPECT_EQ (out.left.back(), 8.0f) << "20 is clamped to 16 before the second effect halves it";
    EXPECT_EQ (out.right.back(), -8.0f);

    std::vector<float> l (256, 10.0f), r (256, 0.0f);
    // Again 20 is held at 16 first; unclamped, the mono effect would hear (20 + 0) / 2 = 10.
    ASSERT_TRUE (host->renderChain (sharedReturn1, l.data(), r.data(), 256));
    EXPECT_EQ (l.back(), 8.0f) << "the mono effect hears (16 + 0) / 2";
    EXPECT_EQ (r.back(), 8.0f);
}

TEST_F (ChainRender, renderCallsOutsideOneTo256FramesChangeNothing)
{
    add (streamChain, "RvlGain");
    prepareAndRelease();
    // Longer than the largest request, so a call that did go ahead would stay within the buffers.
    std::vector<float> l (300, 1.0f), r (300, 1.0f);
    EXPECT_FALSE (host->renderChain (streamChain, l.data(), r.data(), 0));
    EXPECT_FALSE (host->renderChain (streamChain, l.data(), r.data(), 257));
    EXPECT_FALSE (host->processAppInsertChain (0, l.data(), r.data(), 257));
    // A refused length leaves the input as it was; it is not replaced by silence.
    for (auto x : l)
        ASSERT_EQ (x, 1.0f);
    EXPECT_EQ (node (streamChain, 0).processCount.load(), 0u);
}

TEST_F (ChainRender, theVoiceChainIsSilentWhileHeldAndUntilItIsPreparedAgain)
{
    add (voiceChain, "RvlGain");
    prepareAndRelease();
    std::vector<float> l (256, 1.0f), r (256, 1.0f);
    // The last argument holds the chain silent when true.
    VstHost::renderVocalChainCallback (host.get(), l.data(), r.data(), 256, false);
    EXPECT_NEAR (l[255], 0.5f, 1.0e-6f) << "plays once prepared";

    l.assign (256, 1.0f);
    VstHost::renderVocalChainCallback (host.get(), l.data(), r.data(), 256, true);
    // The first sample is already zero: holding cuts the voice at once, without a fade.
    EXPECT_EQ (l[0], 0.0f);
    EXPECT_EQ (l[255], 0.0f);

    l.assign (256, 1.0f);
    // Letting go is not enough. After a hold the chain stays silent until reprepareAfterRestart
    // has run.
    VstHost::renderVocalChainCallback (host.get(), l.data(), r.data(), 256, false);
    EXPECT_EQ (l[255], 0.0f) << "released, but not prepared again yet";

    host->reprepareAfterRestart();
    std::vector<float> out;
    for (int block = 0; block < 2; ++block)
    {
        l.assign (256, 1.0f);
        r.assign (256, 1.0f);
        VstHost::renderVocalChainCallback (host.get(), l.data(), r.data(), 256, false);
        // Joins both blocks, so that settleIndex can confirm the signal stays at its target past
        // the first block.
        out.insert (out.end(), l.begin(), l.end());
    }
    EXPECT_EQ (settleIndex (out, 0.5f), 239) << "fades in over 5 ms at 48 kHz";
    EXPECT_EQ (host->getStatusText(), "Ready");
}

TEST_F (ChainRender, whilePausedTheStreamChainPassesItsInputAndReportsThatItDidNotRun)
{
    add (streamChain, "RvlGain");
    prepareAndRelease();
    // Starts as true, so that the final check proves the render returned false and did not simply
    // never happen.
    bool ran = true;
    std::vector<float> l (256, 1.0f), r (256, 1.0f);
    // Rendering from inside the callback lets a single thread see how the chain behaves during the
    // pause that callWithEffect makes.
    const auto result = host->callWithEffect (streamChain, 0, [&] (juce::AudioPluginInstance&)
                                              {
                                                  EXPECT_TRUE (host->isPaused());
                                                  ran = host->renderChain (streamChain, l.data(), r.data(), 256);
                                              });
    EXPECT_TRUE (result.wasOk());
    EXPECT_FALSE (ran);
    // A paused stream chain hands on its dry input, whereas a held voice chain goes silent.
    EXPECT_EQ (l[255], 1.0f);
    EXPECT_FALSE (host->isPaused());
}

TEST_F (ChainRender, aThrowingVoiceEffectIsFaultedSkippedAndReportedOnEveryBlock)
{
    // Static because a lambda without captures cannot reach an ordinary local.
    static std::atomic<int> faults { 0 };
    faults = 0;
    host->setFaultCallback ([] (std::uint64_t context) noexcept
                            {
                                // The context is the 1 registered below, so the sum equals the
                                // number of reports.
                                faults += (int)context;
                            },
                            1);
    add (voiceChain, "RvlThrowing");
    add (voiceChain, "RvlGain");
    prepareAndRelease();

    std::vector<float> out;
    // The first block raises the fault; the other three show what happens once the effect is
    // marked.
    for (int block = 0; block < 4; ++block)
    {
        std::vector<float> l (256, 1.0f), r (256, 1.0f);
        VstHost::renderVocalChainCallback (host.get(), l.data(), r.data(), 256, false);
        out.insert (out.end(), l.begin(), l.end());
    }
    EXPECT_TRUE (node (voiceChain, 0).faulted.load());
    EXPECT_EQ (node (voiceChain, 0).processCount.load(), 1u) << "never called again";
    EXPECT_TRUE (host->isVoiceFaulted());
    // A report comes with every block, not just the one that threw: four blocks with a context of
    // 1 make 4.
    EXPECT_EQ (faults.load(), 4);
    EXPECT_NEAR (out.back(), 0.5f, 1.0e-6f) << "the rest of the chain goes on, without the x100 the fault left";
    EXPECT_TRUE (snapshot (voiceChain).effects[0].faulted);
}

TEST_F (ChainRender, aThrowingReturnEffectAbandonsTheReturnFromThenOn)
{
    add (sharedReturn1, "RvlThrowing");
    prepareAndRelease();
    std::vector<float> l (256, 1.0f), r (256, 1.0f);
    EXPECT_FALSE (host->renderChain (sharedReturn1, l.data(), r.data(), 256));
    // The second call fails without reaching the plug-in, as the process count of 1 below shows. A
    // voice chain would skip the effect and play on.
    EXPECT_FALSE (host->renderChain (sharedReturn1, l.data(), r.data(), 256));
    EXPECT_EQ (node (sharedReturn1, 0).processCount.load(), 1u);
    // Bypassing the faulted effect does not bring the Return back, since nothing active is left in
    // it.
    ASSERT_TRUE (host->setEffectBypassed (sharedReturn1, 0, true).wasOk());
    EXPECT_FALSE (host->renderChain (sharedReturn1, l.data(), r.data(), 256)) << "a Return without an active effect";
}

TEST_F (ChainRender, anAppChainWithLatencyNeverRunsAndIsSilent)
{
    add (appInsert1, "RvlLatency");
    prepareAndRelease();
    EXPECT_EQ (node (appInsert1, 0).latency.load(), 64);
    // For this chain the word equals the latency of its only effect.
    EXPECT_EQ (host->getChainWord (appInsert1), 64);
    std::vector<float> l (256, 1.0f), r (256, 1.0f);
    EXPECT_FALSE (host->processAppInsertChain (0, l.data(), r.data(), 256));
    // The lane is silenced from the first sample to the last, not passed through dry.
    EXPECT_EQ (l[0], 0.0f);
    EXPECT_EQ (r[255], 0.0f);
    EXPECT_EQ (node (appInsert1, 0).processCount.load(), 0u);
}

TEST_F (ChainRender, bypassedOnlyChainsDifferBetweenReturnsAndAppLanes)
{
    add (sharedReturn1 + 1, "RvlGain");
    add (appInsert1 + 2, "RvlGain");
    ASSERT_TRUE (host->setEffectBypassed (sharedReturn1 + 1, 0, true).wasOk());
    ASSERT_TRUE (host->setEffectBypassed (appInsert1 + 2, 0, true).wasOk());
    prepareAndRelease();
    std::vector<float> l (256, 1.0f), r (256, 1.0f);
    EXPECT_FALSE (host->renderChain (sharedReturn1 + 1, l.data(), r.data(), 256));
    // The lane number counts from appInsert1, so lane 2 is the chain filled above. With its only
    // effect bypassed it still counts as having run.
    EXPECT_TRUE (host->processAppInsertChain (2, l.data(), r.data(), 256));
    // The same buffer went through both calls, so the Return left it untouched and the lane passed
    // it on dry.
    EXPECT_EQ (l[255], 1.0f);
}

TEST_F (ChainRender, devicePreparationClampsRateAndBlockButPreparesPluginsFor256Frames)
{
    add (streamChain, "RvlGain");
    struct Case
    {
        double rate;
        int block;
        double hostRate;
        int hostBlock;
    };
    // The limits are 8000 to 192000 Hz and 16 to 2048 frames. Two inputs take a default instead: a
    // rate that is not a number becomes 48000, and a block of 0 becomes 256, while 8 is raised to
    // 16.
    const Case cases[] = { { 0.0, 0, 8000.0, 256 },
                           { std::numeric_limits<double>::quiet_NaN(), 8, 48000.0, 16 },
                           { 384000.0, 4096, 192000.0, 2048 },
                           { 44100.0, 128, 44100.0, 128 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        ASSERT_TRUE (host->prepareToPlay (c.rate, c.block));
        EXPECT_EQ (host->getSampleRate(), c.hostRate);
        EXPECT_EQ (host->getDeviceBlockSize(), c.hostBlock);
        EXPECT_EQ (node (streamChain, 0).instance->getSampleRate(), c.hostRate);
        // The plug-ins are prepared for 256 frames whatever the device uses, which matches the
        // longest block renderChain accepts.
        EXPECT_EQ (node (streamChain, 0).instance->getBlockSize(), 256);
        EXPECT_EQ (host->getPrepareState(), 0);
    }
}

TEST_F (ChainRender, theHeavyWaitBudgetIs45PercentOfOneChunk)
{
    ASSERT_TRUE (host->prepareToPlay (48000.0, 128));
    // 128 / 48000 s is 2.667 ms, and 45 percent of that is 1.2 ms.
    EXPECT_EQ (host->getSpinBudgetNs(), 1200000);
    ASSERT_TRUE (host->prepareToPlay (48000.0, 512));
    // A chunk is at most 256 frames, so the 512-frame device gets 45 percent of 5.333 ms, which is
    // 2.4 ms and not 4.8 ms.
    EXPECT_EQ (host->getSpinBudgetNs(), 2400000);
}

TEST_F (ChainRender, theHostAddsNoAllocationToWhatTwelveRealPluginsDoThemselves)
{
    for (int i = 0; i < maxEffectsPerChain; ++i)
        add (streamChain, "RvlGain");
    prepareAndRelease();
    // Switched on so that the cost of profiling is part of the host's share.
    ASSERT_TRUE (host->setProfilerEnabled (true));
    std::vector<float> l (256, 1.0f), r (256, 1.0f);
    host->renderChain (streamChain, l.data(), r.data(), 256); // the plug-ins' own first-call work

    // JUCE's plug-in side may allocate inside its own process call; that is the plug-in's
    // business. The host's share is the difference to calling the plug-ins directly.
    std::uint64_t direct = 0;
    {
        rvl::test::AllocationScope scope;
        for (int block = 0; block < 100; ++block)
            for (auto& n : host->getChainNodes (streamChain))
                n->instance->processBlock (n->buffer, n->midi);
        direct = scope.allocations();
    }
    std::uint64_t hosted = 0;
    {
        rvl::test::AllocationScope scope;
        for (int block = 0; block < 100; ++block)
        {
            // Each block is framed by a reset before and a recordCallback after it. The reset does
            // not clear the totals that the report reads.
            host->getProfiler().reset();
            host->renderChain (streamChain, l.data(), r.data(), 256);
            // The time advances by 5333333 per block, the nanoseconds that 256 frames last at 48
            // kHz.
            host->getProfiler().recordCallback ((std::uint64_t) (block + 1) * 5333333, 100000, 256);
        }
        hosted = scope.allocations();
    }
    EXPECT_EQ (hosted, direct);

    const auto report = host->getProfiler().writeJson();
    // Twelve effects times 100 blocks; the warm-up block is not among them.
    EXPECT_EQ ((int)report["attributedCalls"], 1200);
    const auto* instances = report["instances"].getArray();
    ASSERT_EQ (instances->size(), 12);
    EXPECT_EQ ((*instances)[0]["name"].toString(), "RvlGain");
    EXPECT_EQ ((int)(*instances)[3]["initialRow"], 3);
    EXPECT_EQ ((int)(*instances)[3]["processBlock"]["count"], 100);
}

TEST_F (ChainRender, chainsWithoutARunningPluginAllocateNothing)
{
    add (streamChain, "RvlGain");
    add (sharedReturn1, "RvlLatency");
    add (voiceChain, "RvlGain");
    prepareAndRelease();
    ASSERT_TRUE (host->setEffectBypassed (streamChain, 0, true).wasOk());
    std::vector<float> l (256, 1.0f), r (256, 1.0f);
    // Four blocks are 1024 frames, well past the 240-sample fade during which the plug-in is still
    // called.
    for (int i = 0; i < 4; ++i)
        host->renderChain (streamChain, l.data(), r.data(), 256); // let the bypass fade end
    // Opened after the vectors and the fade, so that neither falls inside the measured stretch.
    rvl::test::AllocationScope scope;
    for (int i = 0; i < 50; ++i)
    {
        host->renderChain (streamChain, l.data(), r.data(), 256);
        host->renderChain (sharedReturn1, l.data(), r.data(), 256);
        host->processAppInsertChain (0, l.data(), r.data(), 256);
        // Held, so the voice chain produces silence without running its gain effect.
        VstHost::renderVocalChainCallback (host.get(), l.data(), r.data(), 256, true);
    }
    EXPECT_EQ (scope.realtimeFaults(), 0u);
}

TEST_F (ChainRender, anAppLaneWaitingForRepreparationIsSilentNotUnprocessed)
{
    add (appInsert1 + 3, "RvlGain");
    prepareAndRelease();
    // Marks lane 3 by hand, although its chain has just been prepared.
    host->setLaneNeedsReprepare (3, true);
    std::vector<float> l (256, 1.0f), r (256, 1.0f);
    EXPECT_FALSE (host->processAppInsertChain (3, l.data(), r.data(), 256));
    // The input was 1, so dry sound leaking through the waiting lane would show here.
    EXPECT_EQ (l[100], 0.0f);
    EXPECT_EQ (node (appInsert1 + 3, 0).processCount.load(), 0u);
    ASSERT_TRUE (host->prepareToPlay (48000.0, 256));
    l.assign (256, 1.0f);
    EXPECT_TRUE (host->processAppInsertChain (3, l.data(), r.data(), 256)) << "a device preparation clears the flag";
}

TEST (NodeLifetime, aNodeDestroyedOnTheAudioThreadIsCounted)
{
    // The counter is shared by the whole process, so only its growth is compared.
    const auto before = rvl::realtimeFreeCount.load();
    {
        // Goes out of scope on an ordinary thread and must not be counted.
        VstHost::Node elsewhere;
    }
    EXPECT_EQ (rvl::realtimeFreeCount.load(), before);
    {
        auto node = std::make_unique<VstHost::Node>();
        // Opened after the node is built, so that only the destruction falls inside it.
        rvl::AudioThreadScope audio;
        // The explicit reset is needed: locals are destroyed in reverse order, so the scope would
        // otherwise end before the node did.
        node.reset();
    }
    EXPECT_EQ (rvl::realtimeFreeCount.load(), before + 1);
}
