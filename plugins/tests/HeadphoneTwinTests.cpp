/*
 * Exercises the second render path, which feeds the headphones. It is copied from the Voice chain
 * just before the first stream-only effect and goes on through twins, which are further instances
 * of the later effects that are not stream-only. Ticks of serviceDeferredWork build one twin each
 * and then publish them as a set; renderVocalChainCallback runs the set and fills a view with the
 * path and its gain. Most tests build a chain, tick until the set is rendered, play constant input
 * and then disturb one thing. A set must exist before set() or twin() is used.
 */
#include "platform/CurrentProcess.h"
#include "plugins/HeadphoneTwins.h"
#include "plugins/PreparedVstProject.h"
#include "plugins/VocalCandidate.h"
#include "plugins/tests/HostTestSupport.h"
#include "storage/VocalProcessingPayload.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/HeldElsewhere.h"

#include <chrono>
#include <cmath>
#include <thread>

using namespace rvl;

namespace
{
// Compared letter for letter with the host's status text, including the name of the fixture.
const juce::String singletonText ("RvlSingleton cannot run twice. The headphones skip it; Stream is unchanged.");

/** One render of the Voice chain: the Stream output and, per frame, the headphone path
    and its gain (NaN where the view was not valid). */
struct VoiceRender
{
    // The five vectors grow together, so one index means the same frame in each of them.
    std::vector<float> streamLeft, streamRight, pathLeft, pathRight, gain;
};

// Adds to the host fixture what these tests share: the headphone path switched on, and helpers
// that build a chain, tick, render and reach into the twin set.
class HeadphoneTwins : public rvl::test::HostTest
{
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        host->setHeadphonePathEnabled (true);
    }

    /** A Voice chain of fixtures, the given ones stream-only, prepared at 48 kHz. */
    void buildVoice (const std::vector<juce::String>& fixtures, const std::vector<bool>& streamOnly)
    {
        for (const auto& f : fixtures)
            add (voiceChain, f);
        // The stream-only flags are set before the chain is prepared. The list may be shorter than
        // the chain; effects beyond its end keep their default.
        for (size_t i = 0; i < streamOnly.size(); ++i)
        {
            if (streamOnly[i])
            {
                ASSERT_TRUE (host->setEffectStreamOnly ((int)i, true).wasOk());
            }
        }
        prepareAndRelease();
    }

    /** Upkeep ticks until a twin set is rendered; returns how many it took (-1: never). */
    int ticksUntilSet (int limit = 20)
    {
        // Ticks first and looks afterwards, so the smallest answer is 1, even if a set was already
        // rendered before the call.
        for (int tick = 1; tick <= limit; ++tick)
        {
            host->serviceDeferredWork();
            if (host->isHeadphonePathRendered())
                return tick;
        }
        return -1;
    }

    // Plays constant input in blocks of up to 256 frames, the last one shorter if frames is not a
    // multiple. The view is copied after each callback, before the next one can overwrite it.
    VoiceRender render (int frames, float l = 1.0f, float r = 1.0f)
    {
        VoiceRender out;
        std::vector<float> left (256), right (256);
        // Comparisons with NaN fail, so a check on the path cannot pass by accident on a block for
        // which no path was rendered.
        const auto nan = std::numeric_limits<float>::quiet_NaN();
        for (int pos = 0; pos < frames; pos += 256)
        {
            const int n = std::min (256, frames - pos);
            std::fill (left.begin(), left.end(), l);
            std::fill (right.begin(), right.end(), r);
            VstHost::renderVocalChainCallback (host.get(), left.data(), right.data(), n, false);
            const auto& view = host->getHeadphoneView();
            for (int i = 0; i < n; ++i)
            {
                out.streamLeft.push_back (left[(size_t)i]);
                out.streamRight.push_back (right[(size_t)i]);
                out.pathLeft.push_back (view.active != 0 ? view.left[i] : nan);
                out.pathRight.push_back (view.active != 0 ? view.right[i] : nan);
                out.gain.push_back (view.active != 0 ? view.weight[i] : nan);
            }
        }
        return out;
    }

    void setParameter (int chain, int index, int parameter, float normalised)
    {
        const auto result = host->callWithEffect (chain, index, [&] (juce::AudioPluginInstance& p)
                                                  {
                                                      p.getParameters()[parameter]->setValueNotifyingHost (normalised);
                                                  });
        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    }

    // Dereferences the host's pointer without a check, so it is for use after ticksUntilSet has
    // succeeded. A plan change may replace the set: fetch it again rather than keep the reference.
    const HeadphoneTwinSet& set() { return *host->getHeadphoneTwinSet(); }
    // The index counts twins, not effects of the chain. In a chain whose effect 0 is stream-only,
    // twin (0) belongs to effect 1.
    VstHost::Node& twin (int k) { return *host->getHeadphoneTwinSet()->twins.at ((size_t)k).twin; }
    // A parameter the twin lacks ends the test with an exception rather than a null pointer.
    juce::AudioProcessorParameter& twinParameter (int k, int index)
    {
        const auto& parameters = twin (k).instance->getParameters();
        if (index < 0 || index >= parameters.size())
            throw std::out_of_range ("the twin has no such parameter");
        return *parameters.getUnchecked (index);
    }

    // Calls the node's listener directly, as if the plug-in had announced a program change. This
    // raises stateChangeCount, which the upkeep compares with the count stored in the set.
    static void reportProgramChange (VstHost::Node& source)
    {
        source.audioProcessorChanged (source.instance.get(), juce::AudioProcessorListener::ChangeDetails().withProgramChanged (true));
    }
};
} // namespace

TEST_F (HeadphoneTwins, theHeadphonesHearTheChainUpToTheFirstStreamOnlyEffectAndThenOnlyTheTwins)
{
    // All effects are RvlGain (x 0.5); the input is 1 on the left and 0.5 on the right.
    struct Case
    {
        const char* name;
        std::vector<bool> streamOnly;
        int twins;
        float pathLeft, pathRight, stream;
    };
    // In the first case A leaves 0.5 and 0.25 at the copy point, and the twins of C and D halve
    // that twice: 0.125 and 0.0625. The Stream passes through four gains, 1 / 16 = 0.0625. In the
    // last case the path takes A and the twin of C only, so it ends at 0.25.
    const Case cases[] = {
        { "A, B stream-only, C, D", { false, true, false, false }, 2, 0.125f, 0.0625f, 0.0625f },
        { "stream-only first: the right side is the left one", { true, false }, 1, 0.5f, 0.5f, 0.25f },
        { "stream-only last: no twins", { false, true }, 0, 0.5f, 0.25f, 0.25f },
        { "a second stream-only effect gets no twin", { false, true, false, true }, 1, 0.25f, 0.125f, 0.0625f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case gets a new host, so no twin or set of the case before can shorten the tick
        // count.
        host = std::make_unique<VstHost> (folder.getChildFile ("Vst").getFullPathName());
        host->setHeadphonePathEnabled (true);
        buildVoice (std::vector<juce::String> (c.streamOnly.size(), "RvlGain"), c.streamOnly);

        // One twin per tick; the set follows on the tick after the last one.
        EXPECT_EQ (ticksUntilSet(), c.twins + 1);
        ASSERT_EQ ((int)set().twins.size(), c.twins);
        EXPECT_EQ (set().copyPointIsChainStart, c.streamOnly[0]);

        // Long enough for the gain to reach 1: without latency the warm-up is 2400 samples,
        // rounded up to 10 blocks or 2560 samples, and the fade takes 960 more, 3520 in all. The
        // 4096 frames used elsewhere suffice for the same reason.
        const auto out = render (8192, 1.0f, 0.5f);
        EXPECT_NEAR (out.streamLeft.back(), c.stream, 1.0e-6f);
        EXPECT_NEAR (out.streamRight.back(), c.stream * 0.5f, 1.0e-6f);
        EXPECT_NEAR (out.pathLeft.back(), c.pathLeft, 1.0e-6f);
        EXPECT_NEAR (out.pathRight.back(), c.pathRight, 1.0e-6f);
        EXPECT_EQ (out.gain.back(), 1.0f);
        for (int k = 0; k < c.twins; ++k)
            EXPECT_GT (twin (k).processCount.load(), 0u);
    }
}

TEST_F (HeadphoneTwins, twinsStartFromTheSourceStateAndFollowItsParameters)
{
    buildVoice ({ "RvlGain", "RvlParams" }, { true, false });
    setParameter (voiceChain, 1, 0, 0.25f); // gain 0.25, before the twin exists
    // The state tells what the headphones do with the effect: 0 no twin wanted, 1 twin still to
    // come, 2 twin running, 3 skipped.
    EXPECT_EQ (snapshot (voiceChain).effects[1].headphoneState, 1);
    ASSERT_EQ (ticksUntilSet(), 2);
    EXPECT_EQ (snapshot (voiceChain).effects[1].headphoneState, 2);
    EXPECT_EQ (twin (0).rowId, node (voiceChain, 1).rowId);
    EXPECT_NEAR (twinParameter (0, 0).getValue(), 0.25f, 1.0e-6f);
    EXPECT_NEAR (render (4096).pathLeft.back(), 0.25f, 1.0e-6f) << "the path is copied before the stream-only gain";

    // A parameter change of the source is mirrored at once, without re-synchronising.
    setParameter (voiceChain, 1, 1, 0.5f); // cut 0.5
    EXPECT_NEAR (twinParameter (0, 1).getValue(), 0.5f, 1.0e-6f);
    const auto out = render (1024);
    // Gain 0.25 times the cut's 0.5 gives 0.125. The gain of the path is 1 from the first frame,
    // so the change caused no new fade.
    EXPECT_NEAR (out.pathLeft.back(), 0.125f, 1.0e-6f);
    EXPECT_EQ (out.gain.front(), 1.0f);
}

TEST_F (HeadphoneTwins, thePathFadesInOnlyAfterTheTwinsLatencyPlusFiftyMilliseconds)
{
    platform::setEnvironmentVariable ("RVL_HEAVY_PLUGIN_THREAD", "off"); // keep the 1024-sample twin in the callback
    // The host takes the variable over while it is constructed, so it has to be set before this
    // line and can be changed right after it.
    host = std::make_unique<VstHost> (folder.getChildFile ("Vst").getFullPathName());
    platform::setEnvironmentVariable ("RVL_HEAVY_PLUGIN_THREAD", "");
    host->setHeadphonePathEnabled (true);
    buildVoice ({ "RvlGain", "RvlGain", "RvlLatency" }, { true, false, false });
    setParameter (voiceChain, 2, 0, 1024.0f / 8192.0f);
    const auto deadline = juce::Time::getMillisecondCounter() + 5000;
    while (node (voiceChain, 2).latency.load() != 1024 && juce::Time::getMillisecondCounter() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    ASSERT_EQ (node (voiceChain, 2).latency.load(), 1024);

    // Two twins, one tick each, and a third tick for the set. Their latencies of 0 and 1024 add up
    // along the path.
    ASSERT_EQ (ticksUntilSet(), 3);
    EXPECT_EQ (twin (0).latency.load(), 0);
    EXPECT_EQ (twin (1).latency.load(), 1024);
    EXPECT_EQ (host->getHeadphoneLatency(), 1024);

    // Preparing again puts the whole warm-up back on the counter: 1024 samples of latency plus 50
    // ms, which is 2400 samples at 48 kHz.
    ASSERT_TRUE (host->prepareToPlay (48000.0, 256));
    EXPECT_EQ (set().warmupRemaining, 3424);
    const auto out = render (6144);
    // The count runs out 96 samples into the 14th block (13 x 256 = 3328). That block stays silent
    // to its end, so the fade starts at 14 x 256 = 3584.
    for (int i = 0; i < 3584; ++i) // the blocks that cover the first 3424 samples
        ASSERT_EQ (out.gain[(size_t)i], 0.0f) << i;
    // The fade is linear over 20 ms, or 960 samples, and its first sample is already 1 / 960
    // rather than 0.
    for (int i = 0; i < 960; ++i)
        ASSERT_NEAR (out.gain[(size_t)(3584 + i)], (float)(i + 1) / 960.0f, 1.0e-4f) << i;
    EXPECT_EQ (out.gain[3584 + 960], 1.0f);
}

TEST_F (HeadphoneTwins, anEffectThatCannotRunTwiceIsSkippedUntilItIsAddedAgain)
{
    buildVoice ({ "RvlLatency", "RvlSingleton", "RvlGain" }, { true, false, false });
    EXPECT_EQ (host->getHeadphoneLatency(), 64) << "no path yet: the Voice chain's own latency";
    // This tick tries the singleton, whose source instance is alive, so a second one is refused.
    // The serial of the node is remembered, and later ticks neither try it again nor repeat the
    // text.
    host->serviceDeferredWork();
    EXPECT_EQ (host->getStatusText(), singletonText);
    ASSERT_EQ (host->getCannotRunTwice().size(), 1u);
    EXPECT_EQ (host->getCannotRunTwice()[0], node (voiceChain, 1).serial);
    EXPECT_EQ (snapshot (voiceChain).effects[1].headphoneState, 3);

    host->setStatusText ("shown");
    // One tick builds the twin of the gain and the next publishes the set. The refused effect does
    // not hold up the rest of the path.
    ASSERT_EQ (ticksUntilSet(), 2) << "only the healthy effect gets a twin";
    for (int i = 0; i < 5; ++i)
        host->serviceDeferredWork();
    EXPECT_EQ (host->getStatusText(), "shown") << "the text is shown once";
    ASSERT_EQ (set().twins.size(), 1u);
    EXPECT_EQ (set().twins[0].sourceSerial, node (voiceChain, 2).serial);

    const auto summary = host->getFaultSummary();
    EXPECT_TRUE (summary.hostAvailable);
    EXPECT_TRUE (summary.streamOnlyInUse);
    EXPECT_TRUE (summary.twinsActive);
    EXPECT_EQ (summary.activeTwins, 1);
    EXPECT_EQ (summary.skippedEffects, 1);
    EXPECT_EQ (summary.skippedNames, juce::StringArray ("RvlSingleton"));
    EXPECT_EQ (summary.headphoneLatency, 0) << "the stream-only latency effect is not on the path";
    // The Stream side still counts the latency effect's 64 samples, while the headphone path,
    // copied before it, counts 0.
    EXPECT_EQ (host->getChainWord (voiceChain), 64);

    // Removed and added again, it is a new node and is tried again.
    ASSERT_TRUE (host->removeEffect (voiceChain, 1).wasOk());
    add (voiceChain, "RvlSingleton");
    host->serviceDeferredWork(); // takes the old set away
    host->serviceDeferredWork();
    EXPECT_EQ (host->getStatusText(), singletonText);
    ASSERT_EQ (host->getCannotRunTwice().size(), 1u);
    // After the removal the gain has moved to index 1 and the new singleton stands at 2. Its
    // serial is a new one, so the earlier refusal does not apply to it.
    EXPECT_EQ (host->getCannotRunTwice()[0], node (voiceChain, 2).serial);
}

TEST_F (HeadphoneTwins, theCannotRunTwiceTextIsNotHiddenByAnAppLaneRepreparedInTheSameTick)
{
    add (appInsert1, "RvlGain");
    buildVoice ({ "RvlLatency", "RvlSingleton" }, { true, false });
    host->setLaneNeedsReprepare (0, true);
    // One tick does both jobs: it prepares the lane and meets the effect that cannot run twice.
    // The text of the second must be the one that remains.
    host->serviceDeferredWork();
    std::vector<float> l (256, 1.0f), r (256, 1.0f);
    EXPECT_TRUE (host->processAppInsertChain (0, l.data(), r.data(), 256)) << "the lane was prepared in this tick";
    EXPECT_EQ (host->getStatusText(), singletonText);
}

TEST_F (HeadphoneTwins, aPlanChangeReusesTheTwinsStillWantedAndRetiresTheOthers)
{
    buildVoice ({ "RvlGain", "RvlGain", "RvlParams" }, { true, false, false });
    ASSERT_EQ (ticksUntilSet(), 3);
    render (4096);
    // Plain addresses for comparing only. The dropped twin may be destroyed by the tick below, so
    // this pointer must not be dereferenced.
    auto* kept = twin (0).instance.get();
    auto* dropped = twin (1).instance.get();

    // The protocol takes the path away at once; the upkeep then rebuilds around the reused twin.
    ASSERT_TRUE (host->setEffectStreamOnly (2, true).wasOk());
    EXPECT_FALSE (host->isHeadphonePathRendered());
    EXPECT_TRUE (std::isnan (render (256).gain[0])) << "the headphones hear the chain's own output";
    // One tick is enough because no twin has to be created: the one for effect 1 goes from the old
    // set into the new one.
    ASSERT_EQ (ticksUntilSet(), 1);
    ASSERT_EQ (set().twins.size(), 1u);
    EXPECT_EQ (twin (0).instance.get(), kept);
    EXPECT_NE (twin (0).instance.get(), dropped);
    EXPECT_EQ (host->getStagedTwinCount(), 0u);
    EXPECT_TRUE (isGateClosed (node (voiceChain, 2).mirrorGate.load())) << "no mirroring into a destroyed twin";

    // Without a stream-only effect nothing of the path is left.
    ASSERT_TRUE (host->setEffectStreamOnly (0, false).wasOk());
    ASSERT_TRUE (host->setEffectStreamOnly (2, false).wasOk());
    host->serviceDeferredWork();
    // With no stream-only effect left, the headphones can use the chain's own output. One tick
    // removes the set and leaves no twin waiting in staging.
    EXPECT_EQ (host->getHeadphoneTwinSet(), nullptr);
    EXPECT_EQ (host->getStagedTwinCount(), 0u);
    EXPECT_TRUE (isGateClosed (node (voiceChain, 1).mirrorGate.load()));
    EXPECT_EQ (snapshot (voiceChain).effects[1].headphoneState, 0);
}

TEST_F (HeadphoneTwins, aPlanThatIsCurrentAgainBeforeTheUpkeepGetsItsSetPublishedAgain)
{
    buildVoice ({ "RvlGain", "RvlGain", "RvlParams" }, { true, false, false });
    ASSERT_EQ (ticksUntilSet(), 3);
    const auto before = render (4096);
    ASSERT_EQ (before.gain.back(), 1.0f);
    // The addresses of the set and of both twins are the evidence that later tells republishing
    // from rebuilding.
    const auto* published = host->getHeadphoneTwinSet();
    auto* first = twin (0).instance.get();
    auto* second = twin (1).instance.get();

    // Stale and back again with no upkeep tick between: the set itself still fits the plan.
    ASSERT_TRUE (host->setEffectStreamOnly (2, true).wasOk());
    EXPECT_FALSE (host->isHeadphonePathRendered());
    ASSERT_TRUE (host->setEffectStreamOnly (2, false).wasOk());
    // Making the plan fit again does not bring the path back by itself. The set stays in memory,
    // inactive, until a tick publishes it.
    EXPECT_FALSE (host->isHeadphonePathRendered());
    EXPECT_FALSE (set().active.load());
    EXPECT_TRUE (std::isnan (render (256).gain[0]));

    ASSERT_EQ (ticksUntilSet(), 1);
    EXPECT_EQ (host->getHeadphoneTwinSet(), published) << "republished, not rebuilt";
    EXPECT_EQ (twin (0).instance.get(), first);
    EXPECT_EQ (twin (1).instance.get(), second);
    EXPECT_TRUE (set().active.load());
    const auto after = render (4096);
    // Republishing starts the path at gain 0 again, although the twins themselves were kept.
    EXPECT_EQ (after.gain.front(), 0.0f) << "the path fades in again";
    EXPECT_EQ (after.gain.back(), 1.0f);
    EXPECT_NEAR (after.pathLeft.back(), before.pathLeft.back(), 1.0e-6f);
    EXPECT_NEAR (after.pathRight.back(), before.pathRight.back(), 1.0e-6f);
    host->serviceDeferredWork();
    EXPECT_TRUE (host->isHeadphonePathRendered()) << "a later tick leaves it in place";
}

TEST_F (HeadphoneTwins, bypassingASourceBypassesItsTwinWithTheSameFade)
{
    buildVoice ({ "RvlGain", "RvlGain" }, { true, false });
    ASSERT_EQ (ticksUntilSet(), 2);
    EXPECT_NEAR (render (4096).pathLeft.back(), 0.5f, 1.0e-6f);
    ASSERT_TRUE (host->setEffectBypassed (voiceChain, 1, true).wasOk());
    // The change reaches the twin within the call, without a tick. The set stays published because
    // a bypass does not alter which effects need twins.
    EXPECT_TRUE (twin (0).bypassed);
    EXPECT_TRUE (host->isHeadphonePathRendered()) << "a bypass does not change the plan";
    const auto out = render (1024);
    // The fade lasts 240 samples at 48 kHz and index 119 is the 120th of them, so the output is
    // halfway between 0.5 and 1.0.
    EXPECT_NEAR (out.pathLeft[119], 0.75f, 0.005f); // halfway through the 5 ms fade
    EXPECT_NEAR (out.pathLeft.back(), 1.0f, 1.0e-6f);
    ASSERT_TRUE (host->setEffectBypassed (voiceChain, 1, false).wasOk());
    EXPECT_FALSE (twin (0).bypassed);
    EXPECT_EQ (twin (0).fade, 0.0f);
}

TEST_F (HeadphoneTwins, aSourceIsResynchronisedOnlyAfterAQuietSecondAndOnlyWhenTheStatesDiffer)
{
    buildVoice ({ "RvlGain", "RvlParams" }, { true, false });
    ASSERT_EQ (ticksUntilSet(), 2);
    render (4096);
    auto& source = node (voiceChain, 1);

    // A reported program change that left the state as it was: no resync at all.
    reportProgramChange (source);
    host->serviceDeferredWork();
    // Longer than the quiet second, so the tick after it compares the states. It finds them equal
    // and only takes over the change count; the path is not interrupted.
    std::this_thread::sleep_for (std::chrono::milliseconds (1100));
    host->serviceDeferredWork();
    EXPECT_EQ (set().twins[0].sourceChangeCount, source.stateChangeCount.load());
    EXPECT_TRUE (set().active.load());
    EXPECT_EQ (render (256).gain[0], 1.0f);

    // The twin's state drifts (as after a program change the listener cannot mirror).
    twinParameter (0, 1).setValue (0.5f);
    reportProgramChange (source);
    host->serviceDeferredWork();
    std::this_thread::sleep_for (std::chrono::milliseconds (600));
    reportProgramChange (source); // a further change restarts the quiet second
    host->serviceDeferredWork();
    std::this_thread::sleep_for (std::chrono::milliseconds (600));
    // 1200 ms have passed since the first report but only 600 ms since the second, so nothing may
    // happen yet.
    host->serviceDeferredWork();
    EXPECT_TRUE (set().active.load());
    EXPECT_NEAR (twinParameter (0, 1).getValue(), 0.5f, 1.0e-6f);

    // This brings the time since the last report to 1100 ms, past the quiet second.
    std::this_thread::sleep_for (std::chrono::milliseconds (500));
    host->serviceDeferredWork();
    EXPECT_FALSE (set().active.load()) << "the path fades out before its twin changes";
    // The resync needs both sides in turn: rendered blocks finish the fade-out, and ticks then
    // update the twin and publish the set again. The loop gives up after 10 rounds.
    for (int i = 0; i < 10 && ! (set().active.load() && host->isHeadphonePathRendered()); ++i)
    {
        render (256);
        host->serviceDeferredWork();
    }
    EXPECT_TRUE (host->isHeadphonePathRendered());
    EXPECT_NEAR (twinParameter (0, 1).getValue(), 0.0f, 1.0e-6f);
    EXPECT_EQ (set().twins[0].sourceChangeCount, source.stateChangeCount.load());
    EXPECT_FALSE (twin (0).faulted.load());
}

TEST_F (HeadphoneTwins, theNoiseReducersRunAtAmountZeroAndTakeANewAmountInPlace)
{
    buildVoice ({ "RvlGain" }, { true });
    // The stream-only effect is the whole chain, so there is no twin to build and the set is there
    // after one tick.
    ASSERT_EQ (ticksUntilSet(), 1);
    render (256);
    EXPECT_EQ (set().appliedNoiseAmount, 0);
    for (const auto& reducer : set().noiseReducers)
    {
        EXPECT_EQ (reducer.getSettings().amountDb, 0.0);
        EXPECT_TRUE (reducer.getSettings().enabled);
        EXPECT_EQ (reducer.getSettings().releaseMs, 160.0);
    }
    host->setHeadphoneNoiseReduction (30);
    // The setter only leaves the new amount for the audio side; the next rendered block hands it
    // to the reducers, without a new set.
    render (256);
    EXPECT_EQ (set().appliedNoiseAmount, 30);
    for (const auto& reducer : set().noiseReducers)
        EXPECT_EQ (reducer.getSettings().amountDb, 30.0);
}

TEST_F (HeadphoneTwins, aTwinThatThrowsIsSkippedAndShownAsSkipped)
{
    buildVoice ({ "RvlGain", "RvlThrowing" }, { true, false });
    // The source itself throws in the Stream path too; only the twin's fault matters here.
    ASSERT_EQ (ticksUntilSet(), 2);
    render (512);
    // The exception is caught inside the render and marks the twin as faulted. The set stays in
    // use and passes the signal around that twin.
    EXPECT_TRUE (twin (0).faulted.load());
    EXPECT_EQ (snapshot (voiceChain).effects[1].headphoneState, 3);
    const auto summary = host->getFaultSummary();
    EXPECT_EQ (summary.activeTwins, 0);
    EXPECT_EQ (summary.skippedEffects, 1);
    EXPECT_EQ (summary.skippedNames, juce::StringArray ("RvlThrowing"));
    // The path is copied before the stream-only gain and its only twin is skipped, so the input of
    // 1.0 arrives unchanged.
    EXPECT_NEAR (render (4096).pathLeft.back(), 1.0f, 1.0e-6f) << "the path passes on without it";
}

TEST_F (HeadphoneTwins, theTwinPathAllocatesNothingAndTakesNoHostLock)
{
    buildVoice ({ "RvlGain", "RvlGain", "RvlParams" }, { false, true, false });
    ASSERT_EQ (ticksUntilSet(), 2);
    render (4096);

    // The plug-ins' own share, called directly, is what the host may add nothing to.
    std::uint64_t direct = 0;
    {
        // Counts what three source plug-ins and one twin allocate in 50 blocks. The hosted run
        // below processes the same plug-ins for as many blocks, so an equal count means the host
        // added nothing.
        rvl::test::AllocationScope scope;
        for (int block = 0; block < 50; ++block)
        {
            for (auto& n : host->getChainNodes (voiceChain))
                n->instance->processBlock (n->buffer, n->midi);
            twin (0).instance->processBlock (twin (0).buffer, twin (0).midi);
        }
        direct = scope.allocations();
    }

    // The mutex stays occupied for the whole measured run, so a render that waited for it would
    // never get to the end.
    test::HeldElsewhere holder (host->getChainMutex());

    // The buffers are created before the counting scope so that their own allocations are left
    // out.
    std::vector<float> l (256), r (256);
    std::uint64_t hosted = 0;
    const auto calls = twin (0).processCount.load();
    {
        rvl::test::AllocationScope scope;
        for (int block = 0; block < 50; ++block)
        {
            std::fill (l.begin(), l.end(), 1.0f);
            std::fill (r.begin(), r.end(), 1.0f);
            VstHost::renderVocalChainCallback (host.get(), l.data(), r.data(), 256, false);
        }
        hosted = scope.allocations();
    }
    holder.release();
    EXPECT_EQ (hosted, direct);
    // Proves that the twin ran in each of the 50 blocks; otherwise a skipped path would also look
    // free of allocations and locks.
    EXPECT_EQ (twin (0).processCount.load(), calls + 50);
    EXPECT_NE (host->getHeadphoneView().active, 0);
}

TEST_F (HeadphoneTwins, outsideVst3ModeNoSetIsBuiltButAnExistingOneStays)
{
    buildVoice ({ "RvlGain", "RvlGain" }, { true, false });
    host->setHeadphonePathEnabled (false);
    // Three ticks are more than this chain needs with the path enabled, where two suffice, so the
    // missing set comes from the switch.
    for (int i = 0; i < 3; ++i)
        host->serviceDeferredWork();
    EXPECT_EQ (host->getHeadphoneTwinSet(), nullptr);
    EXPECT_EQ (host->getStagedTwinCount(), 0u);
    EXPECT_TRUE (std::isnan (render (256).gain[0])) << "the render does not enter the path either";

    host->setHeadphonePathEnabled (true);
    ASSERT_EQ (ticksUntilSet(), 2);
    // Switching off prevents new sets only. The published one survives the next tick and is still
    // rendered.
    host->setHeadphonePathEnabled (false);
    host->serviceDeferredWork();
    EXPECT_TRUE (host->isHeadphonePathRendered());
}

TEST_F (HeadphoneTwins, theProfilerSeesEachTwinAsAHeadphoneRowOfTheVoiceChain)
{
    buildVoice ({ "RvlGain", "RvlGain", "RvlParams" }, { true, false, false });
    ASSERT_TRUE (host->setProfilerEnabled (true));
    ASSERT_EQ (ticksUntilSet(), 3);
    render (4096);

    host->getProfiler().reset();
    std::vector<float> l (256, 1.0f), r (256, 1.0f);
    for (int block = 0; block < 10; ++block)
    {
        host->getProfiler().reset();
        VstHost::renderVocalChainCallback (host.get(), l.data(), r.data(), 256, false);
        host->getProfiler().recordCallback ((std::uint64_t) (block + 1) * 5333333, 100000, 256);
    }
    const auto report = host->getProfiler().writeJson();
    const auto* instances = report["instances"].getArray();
    ASSERT_NE (instances, nullptr);
    int twinRows = 0;
    for (const auto& entry : *instances)
    {
        // Twin rows are numbered from 100, so row 100 + k is twin k. Effect 0 is stream-only,
        // which makes twin k the twin of chain effect k + 1, as the rowId check expects.
        if ((int)entry["initialRow"] < 100)
            continue;
        ++twinRows;
        const int k = (int)entry["initialRow"] - 100;
        ASSERT_LT (k, 2);
        EXPECT_EQ ((juce::int64)entry["instanceId"], (juce::int64)twin (k).serial);
        EXPECT_EQ ((int)entry["initialOwner"], voiceChain);
        EXPECT_EQ (entry["rowId"].toString(), node (voiceChain, k + 1).rowId + " headphones");
        EXPECT_EQ ((int)entry["processBlock"]["count"], 10);
    }
    EXPECT_EQ (twinRows, 2);
}

TEST_F (HeadphoneTwins, aHeavyTwinRunsOnItsOwnWorkerAndItsLatencyCountsForTheHeadphones)
{
    buildVoice ({ "RvlGain", "RvlLatency" }, { true, false });
    setParameter (voiceChain, 1, 0, 1024.0f / 8192.0f);
    const auto deadline = juce::Time::getMillisecondCounter() + 5000;
    // The latency arrives through the message loop. The twin has to be built after that, so that
    // it starts with the 1024 samples that put it on a worker.
    while (node (voiceChain, 1).latency.load() != 1024 && juce::Time::getMillisecondCounter() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    ASSERT_EQ (ticksUntilSet(), 2);

    ASSERT_NE (twin (0).heavyWorker, nullptr);
    EXPECT_TRUE (twin (0).heavyWorker->isRunning());
    EXPECT_TRUE (twin (0).voiceSide);
    EXPECT_EQ (host->getHeadphoneLatency(), 1024 + 512) << "the twin's latency plus two 256-frame blocks";
    // 1024 of the plug-in, 512 of the worker and 2400 for the 50 ms make 3936 samples of silence
    // before the fade.
    EXPECT_EQ (set().warmupRemaining, 1024 + 512 + 2400);

    // The worker takes part in the Voice gating; the path keeps rendering through it.
    const auto out = render (48000);
    EXPECT_EQ (out.gain.back(), 1.0f);
    // The latency fixture delays the signal without changing its level, so the constant input
    // comes out as 1.0.
    EXPECT_NEAR (out.pathLeft.back(), 1.0f, 1.0e-6f);
    // The render runs faster than real time, so on a loaded machine the worker may not have
    // been scheduled yet: what it was handed it still processes.
    const auto workDeadline = juce::Time::getMillisecondCounter() + 5000;
    while (twin (0).heavyWorker->getCounters().workerBlocks == 0 && juce::Time::getMillisecondCounter() < workDeadline)
        juce::Thread::sleep (5);
    EXPECT_GT (twin (0).heavyWorker->getCounters().workerBlocks, 0u);

    // Bypassing the source bypasses the twin, whose worker then stops.
    ASSERT_TRUE (host->setEffectBypassed (voiceChain, 1, true).wasOk());
    EXPECT_FALSE (twin (0).heavyWorker->isRunning());
}

TEST_F (HeadphoneTwins, aDevicePreparationAndARestartAfterAHoldStartTheWarmUpAgain)
{
    buildVoice ({ "RvlGain", "RvlGain" }, { true, false });
    ASSERT_EQ (ticksUntilSet(), 2);
    host->setHeadphoneNoiseReduction (12);
    render (4096);
    ASSERT_EQ (set().fadeGain, 1.0f);

    // A hold: the Voice chain waits for the upkeep, which re-prepares the twins without
    // redesigning the noise reducers.
    std::vector<float> l (256, 1.0f), r (256, 1.0f);
    // The true at the end requests the hold. No path is rendered from here on until a tick has
    // prepared the chain and its twins.
    VstHost::renderVocalChainCallback (host.get(), l.data(), r.data(), 256, true);
    EXPECT_TRUE (std::isnan (render (256).gain[0])) << "silent until re-prepared";
    host->serviceDeferredWork();
    // These twins have no latency, so only the 50 ms remain. The applied amount still reads 12
    // because the reducers were left as they are.
    EXPECT_EQ (set().warmupRemaining, 2400);
    EXPECT_EQ (set().fadeGain, 0.0f);
    EXPECT_EQ (set().appliedNoiseAmount, 12);
    EXPECT_EQ (render (256).gain.back(), 0.0f);

    // A device preparation at another rate redesigns them and forces the amount again.
    ASSERT_TRUE (host->prepareToPlay (96000.0, 256));
    // 50 ms are 4800 samples at 96 kHz. The amount of -1 marks that the redesigned reducers have
    // none yet, and the next block applies the stored 12.
    EXPECT_EQ (set().warmupRemaining, 4800);
    EXPECT_EQ (set().appliedNoiseAmount, -1);
    render (256);
    EXPECT_EQ (set().appliedNoiseAmount, 12);
    EXPECT_EQ (set().noiseReducers[0].getSettings().amountDb, 12.0);
}

TEST_F (HeadphoneTwins, aCommittedVocalCandidateOrProjectTakesThePathAwayAndGetsTwinsOfItsOwn)
{
    buildVoice ({ "RvlGain", "RvlGain" }, { true, false });
    ASSERT_EQ (ticksUntilSet(), 2);
    render (4096);
    // Held weakly: a new twin may reuse the address of the old one once it is freed.
    const std::weak_ptr<juce::AudioPluginInstance> oldTwin = twin (0).instance;

    Vst3Payload payload;
    for (const bool streamOnly : { false, true, false })
    {
        PluginRow row;
        row.description = rvl::test::describeFixture ("RvlGain");
        row.streamOnly = streamOnly;
        payload.rows.push_back (row);
    }
    // Activating prepares the new chain in the candidate, and committing swaps it in. The
    // candidate can be dropped afterwards, since the host goes on with the chain.
    auto candidate = std::make_unique<VocalCandidate>();
    ASSERT_TRUE (host->activateVocalPayload (payload, *candidate).wasOk());
    host->commitVocalCandidate (*candidate);
    candidate.reset();
    EXPECT_FALSE (host->isHeadphonePathRendered()) << "at once, not after a fade";
    ASSERT_TRUE (node (voiceChain, 1).streamOnly);

    ASSERT_EQ (ticksUntilSet(), 2) << "the old set is retired and the new twin built";
    ASSERT_EQ (set().twins.size(), 1u);
    EXPECT_EQ (set().twins[0].sourceSerial, node (voiceChain, 2).serial);
    EXPECT_TRUE (oldTwin.expired()) << "the old set's twin is retired, not reused";
    // The first gain gives 0.5 at the copy point and the twin of effect 2 halves it to 0.25.
    EXPECT_NEAR (render (4096).pathLeft.back(), 0.25f, 1.0e-6f);

    // Switching back to a retained chain re-prepares its twins as well.
    ASSERT_TRUE (host->switchToRetainedVocalChain().wasOk());
    // The retained chain comes back with its set, so no tick is needed first; the set only has to
    // warm up and fade in again.
    EXPECT_EQ (set().warmupRemaining, 2400);
    EXPECT_EQ (set().fadeGain, 0.0f);

    // A restored project likewise takes the path away at once.
    render (4096);
    ASSERT_TRUE (host->isHeadphonePathRendered());
    {
        PreparedVstProject record;
        ASSERT_TRUE (host->prepareProjectRestore (record, payload, {}, true, {}, {}, {}, {}).wasOk());
        host->commitProjectRestore (record);
    }
    EXPECT_FALSE (host->isHeadphonePathRendered());
    EXPECT_EQ (ticksUntilSet(), 2);
}

TEST_F (HeadphoneTwins, setsComeAndGoWhileTheAudioThreadKeepsRenderingThePath)
{
    buildVoice ({ "RvlGain", "RvlGain", "RvlParams" }, { false, true, false });
    std::atomic<bool> stop { false };
    std::atomic<int> blocksWithPath { 0 };
    std::thread audio ([&]
                       {
                           std::vector<float> l (256), r (256);
                           while (! stop)
                           {
                               std::fill (l.begin(), l.end(), 1.0f);
                               std::fill (r.begin(), r.end(), 1.0f);
                               VstHost::renderVocalChainCallback (host.get(), l.data(), r.data(), 256, false);
                               if (host->getHeadphoneView().active != 0)
                                   blocksWithPath.fetch_add (1);
                               std::this_thread::sleep_for (std::chrono::microseconds (200));
                           }
                       });

    // Each round retires the set (its twin goes back to staging or is destroyed) and builds
    // another, while the audio thread may be inside the path.
    for (int round = 0; round < 6; ++round)
    {
        const bool streamOnlyLast = round % 2 == 0;
        juce::Result changed = juce::Result::fail ("not tried");
        // The callback may be inside the chain at the moment of the change, and the host can then
        // refuse it. A refusal changes nothing here, so it is tried up to 50 times.
        for (int attempt = 0; attempt < 50 && changed.failed(); ++attempt)
            changed = host->setEffectStreamOnly (2, streamOnlyLast);
        ASSERT_TRUE (changed.wasOk()) << changed.getErrorMessage();
        const auto deadline = juce::Time::getMillisecondCounter() + 2000;
        while (! host->isHeadphonePathRendered() && juce::Time::getMillisecondCounter() < deadline)
        {
            host->serviceDeferredWork();
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
        ASSERT_TRUE (host->isHeadphonePathRendered()) << round;
        // In even rounds effect 2 is stream-only, so nothing after effect 1 needs a twin and the
        // set is empty. In odd rounds effect 2 is back on the path with one twin.
        EXPECT_EQ (set().twins.size(), streamOnlyLast ? 0u : 1u);
    }
    // A loaded machine can keep the audio thread off its core for longer than any fixed
    // sleep: wait for its next block on the last set, however late it comes.
    const auto before = blocksWithPath.load();
    const auto rendered = juce::Time::getMillisecondCounter() + 10000;
    while (blocksWithPath.load() <= before && juce::Time::getMillisecondCounter() < rendered)
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    stop = true;
    audio.join();
    EXPECT_GT (blocksWithPath.load(), before) << "the last set is rendered";
}

TEST_F (HeadphoneTwins, bypassNoiseAndResyncChangesMeetAnAudioThreadInsideThePath)
{
    buildVoice ({ "RvlGain", "RvlGain", "RvlParams" }, { false, true, false });
    ASSERT_EQ (ticksUntilSet(), 2);
    std::atomic<bool> stop { false };
    std::thread audio ([&]
                       {
                           std::vector<float> l (256), r (256);
                           while (! stop)
                           {
                               std::fill (l.begin(), l.end(), 1.0f);
                               std::fill (r.begin(), r.end(), 1.0f);
                               VstHost::renderVocalChainCallback (host.get(), l.data(), r.data(), 256, false);
                               std::this_thread::sleep_for (std::chrono::microseconds (200));
                           }
                       });

    // The rounds ask for amounts of 0, 6, 12 and 18 and bypass the effect in the even ones. They
    // end with effect 2 active and 18 as the last amount.
    for (int round = 0; round < 4; ++round)
    {
        host->setHeadphoneNoiseReduction (6 * round);
        juce::Result changed = juce::Result::fail ("not tried");
        for (int attempt = 0; attempt < 50 && changed.failed(); ++attempt)
            changed = host->setEffectBypassed (voiceChain, 2, round % 2 == 0);
        EXPECT_TRUE (changed.wasOk()) << changed.getErrorMessage();
        host->serviceDeferredWork();
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }

    // A program change of the source: after a quiet second its twin is re-synchronised
    // through a detach, while the callback keeps running.
    setParameter (voiceChain, 2, 1, 0.5f);
    reportProgramChange (node (voiceChain, 2));
    const auto deadline = juce::Time::getMillisecondCounter() + 4000;
    // Waits for all three signs of a finished resync: the change counts agree, the set is active
    // again, and it is being rendered. One of them alone can be true halfway through.
    while (juce::Time::getMillisecondCounter() < deadline
           && (set().twins[0].sourceChangeCount != node (voiceChain, 2).stateChangeCount.load() || ! set().active.load()
               || ! host->isHeadphonePathRendered()))
    {
        host->serviceDeferredWork();
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    std::this_thread::sleep_for (std::chrono::milliseconds (50)); // blocks on the republished set
    stop = true;
    audio.join();
    EXPECT_EQ (set().twins[0].sourceChangeCount, node (voiceChain, 2).stateChangeCount.load());
    EXPECT_TRUE (set().active.load());
    EXPECT_TRUE (host->isHeadphonePathRendered());
    // The parameter change was already mirrored before the resync, and the source holds 0.5 as
    // well, so copying its state keeps the value.
    EXPECT_NEAR (twinParameter (0, 1).getValue(), 0.5f, 1.0e-6f);
    EXPECT_EQ (set().appliedNoiseAmount, 18);
}

TEST_F (HeadphoneTwins, withoutAudioToFadeOutTheResyncWaitsAQuarterSecondForThePath)
{
    buildVoice ({ "RvlGain", "RvlParams" }, { true, false });
    ASSERT_EQ (ticksUntilSet(), 2);
    render (4096); // the path is heard: the audio side is not quiet
    // Makes the twin differ from its source, which still has 0.0. With equal states the tick would
    // not detach the path at all.
    twinParameter (0, 1).setValue (0.5f);
    reportProgramChange (node (voiceChain, 1));
    host->serviceDeferredWork();
    std::this_thread::sleep_for (std::chrono::milliseconds (1050));

    // No callback runs to report the fade-out: the detach waits for its 250 ms deadline.
    host->serviceDeferredWork();
    // The fade-out has been requested, but the set is still published. Its twin may not be touched
    // while a callback could be using it.
    EXPECT_FALSE (set().active.load());
    EXPECT_TRUE (host->isHeadphonePathRendered());
    std::this_thread::sleep_for (std::chrono::milliseconds (150));
    host->serviceDeferredWork();
    EXPECT_NEAR (twinParameter (0, 1).getValue(), 0.5f, 1.0e-6f) << "not yet";
    // Together 300 ms have passed since the request, beyond the 250 ms limit. The tick then goes
    // ahead without a report from the audio side and restores the source's 0.0.
    std::this_thread::sleep_for (std::chrono::milliseconds (150));
    host->serviceDeferredWork();
    EXPECT_NEAR (twinParameter (0, 1).getValue(), 0.0f, 1.0e-6f);
    EXPECT_TRUE (host->isHeadphonePathRendered());
    EXPECT_TRUE (set().active.load());
}
