/*
 * Exercises replacing the voice chain as a whole. A payload of plug-in rows is built into a
 * VocalCandidate beside the live chain, either by prepareVocalCandidate, which lets audio keep
 * running, or by activateVocalPayload, which returns with the chain mutex held in the candidate.
 * commitVocalCandidate then swaps the nodes, leaving the old ones in the candidate until it is
 * destroyed. The capture calls go the other way, from live nodes to a payload. Much of the rest
 * pins the refusals: which message comes back, and that the live chain, the caller's payload and
 * the mutex are left as they were.
 */
#include "plugins/VocalCandidate.h"
#include "plugins/tests/ChainFixtures.h"
#include "plugins/tests/HostTestSupport.h"
#include "storage/ChainTextChecks.h"
#include "storage/VocalProcessingPayload.h"
#include "tests/support/HeldElsewhere.h"

#include <atomic>
#include <thread>

using namespace rvl;

namespace
{
class VocalCandidateTest : public rvl::test::HostTest
{
protected:
    // Sets no saved state. A row with an empty state is accepted, as the row-state test shows, so
    // the helper is enough wherever the state doesn't matter.
    PluginRow fixtureRow (const juce::String& fixture, bool bypassed = false)
    {
        PluginRow row;
        row.description = test::describeFixture (fixture);
        row.bypassed = bypassed;
        return row;
    }

    Vst3Payload payloadOf (std::vector<PluginRow> rows, int noise = 0)
    {
        Vst3Payload p;
        p.rows = std::move (rows);
        p.headphoneNoise = noise;
        return p;
    }

    /** Whether another thread can take the chain mutex right now. */
    bool chainMutexFree()
    {
        // A plain bool is enough because the thread is joined before it is read. The try needs a
        // thread of its own: calling try_lock on a std::mutex the caller already holds is
        // undefined behaviour. The lock is dropped when the lambda ends, so asking doesn't keep
        // the mutex.
        bool taken = false;
        std::thread ([&]
                     {
                         std::unique_lock<std::mutex> lock (host->getChainMutex(), std::try_to_lock);
                         taken = lock.owns_lock();
                     })
            .join();
        return taken;
    }

    // Serials tell nodes apart even when they hold the same plug-in, so equal lists before and
    // after a call mean the same nodes in the same order.
    std::vector<std::uint64_t> voiceSerials()
    {
        std::vector<std::uint64_t> serials;
        for (const auto& n : host->getChainNodes (voiceChain))
            serials.push_back (n->serial);
        return serials;
    }
};
} // namespace

TEST_F (VocalCandidateTest, captureGivesEveryNodeARowAndANodeWithoutRowIdANewOneEachTime)
{
    add (voiceChain, "RvlGain");
    add (voiceChain, "RvlParams");
    ASSERT_TRUE (host->setEffectBypassed (voiceChain, 1, true).wasOk());
    host->setHeadphoneNoiseReduction (12);
    // Stands for a node that never got a row id; the first node keeps its own for comparison.
    node (voiceChain, 1).rowId = {};

    Vst3Payload first, second;
    // Set to the wrong value on purpose, so the check below proves that the capture overwrites it.
    first.bypassed = true;
    ASSERT_TRUE (host->captureVocalPayload (first).wasOk());
    ASSERT_TRUE (host->captureVocalPayload (second).wasOk());

    ASSERT_EQ (first.rows.size(), 2u);
    EXPECT_FALSE (first.bypassed);
    EXPECT_EQ (first.headphoneNoise, 12);
    EXPECT_EQ (first.rows[0].rowId, node (voiceChain, 0).rowId);
    EXPECT_EQ (second.rows[0].rowId, first.rows[0].rowId);
    EXPECT_TRUE (first.rows[1].rowId.isNotEmpty());
    EXPECT_NE (second.rows[1].rowId, first.rows[1].rowId) << "a node without a row id gets a fresh one each capture";
    EXPECT_TRUE (node (voiceChain, 1).rowId.isEmpty()) << "the node keeps none";
    EXPECT_TRUE (first.rows[1].bypassed);
    for (const auto& row : first.rows)
    {
        EXPECT_GT (row.state.getSize(), 0u);
        EXPECT_TRUE (isValidVst3HostState (row.state));
    }
    EXPECT_EQ (first.rows[0].state, node (voiceChain, 0).state) << "the node's saved state was refreshed";
}

TEST_F (VocalCandidateTest, aCaptureThatFailsValidationLeavesTheCallersPayloadAsItWas)
{
    add (voiceChain, "RvlGain");
    // An unloaded effect whose saved state is over the payload's limit.
    auto big = std::make_unique<VstHost::Node>();
    big->description = test::makeFixtureDescription();
    // One byte over the limit, to pin the boundary itself.
    big->state.setSize (PluginRow::maxPluginStateBytes + 1, true);
    host->getChainNodes (voiceChain).push_back (std::move (big));

    // Filled beforehand so that clearing or partly overwriting it would show. The good effect
    // comes first in the chain, so the failure is met only after a row that could be captured.
    Vst3Payload out;
    out.headphoneNoise = 7;
    out.rows.push_back (fixtureRow ("RvlGain"));
    const auto keptRow = out.rows[0].rowId;
    for (int inactive = 0; inactive < 2; ++inactive)
    {
        SCOPED_TRACE (inactive ? "inactive" : "live");
        const auto r = inactive ? host->captureInactiveVocalState (out) : host->captureVocalPayload (out);
        EXPECT_EQ (r.getErrorMessage(), "Plugin state exceeds 1 MiB; no data truncated");
        ASSERT_EQ (out.rows.size(), 1u);
        EXPECT_EQ (out.rows[0].rowId, keptRow);
        EXPECT_EQ (out.headphoneNoise, 7);
    }
}

TEST_F (VocalCandidateTest, inactiveCaptureRefusesABusyHostAndStoresStatesOnlyOnSuccess)
{
    add (voiceChain, "RvlGain");
    Vst3Payload earlier;
    ASSERT_TRUE (host->captureVocalPayload (earlier).wasOk()); // the node's saved state is now set
    // Changed after the capture, so the live instance and the node's saved state now differ. The
    // later checks can then tell which of the two was read.
    ASSERT_TRUE (host->callWithEffect (voiceChain, 0, [] (juce::AudioPluginInstance& p)
                                       {
                                           p.getParameters()[0]->setValueNotifyingHost (0.9f);
                                       })
                     .wasOk());
    const auto before = node (voiceChain, 0).state;
    ASSERT_GT (before.getSize(), 0u);

    // Makes the mutex unavailable, so the capture has to refuse instead of wait. It is released
    // before the retry below, which needs it.
    test::HeldElsewhere holder (host->getChainMutex());
    Vst3Payload out;
    const auto busy = host->captureInactiveVocalState (out);
    holder.release();
    EXPECT_EQ (busy.getErrorMessage(), "Inactive Vocal state capture busy; close editors and retry");
    EXPECT_TRUE (out.rows.empty());
    // The refused call didn't refresh the saved state either, although the instance has newer
    // values.
    EXPECT_EQ (node (voiceChain, 0).state, before);

    ASSERT_TRUE (host->captureInactiveVocalState (out).wasOk());
    ASSERT_EQ (out.rows.size(), 1u);
    EXPECT_NE (out.rows[0].state, before) << "asked from the instance";
    EXPECT_EQ (node (voiceChain, 0).state, out.rows[0].state) << "stored back once valid";
}

TEST_F (VocalCandidateTest, rowStatesOutsideTheHostContainerFailAndAnEmptyStatePasses)
{
    // The size is given explicitly because the literal contains zero bytes.
    juce::MemoryBlock shortContainer ("VC2!\x01\0\0\0", 8);
    juce::MemoryBlock noNul = test::makeValidHostState();
    // Drops only the last byte, so this row differs from the accepted container by its terminator
    // alone.
    noNul.setSize (noNul.getSize() - 1);
    const struct
    {
        const char* name;
        juce::MemoryBlock state;
        bool ok;
    } cases[] = {
        { "empty", {}, true },
        { "host container", test::makeValidHostState(), true },
        { "8 bytes beginning VC2!", shortContainer, false },
        { "plain bytes", juce::MemoryBlock ("garbage!", 8), false },
        { "container without its NUL", noNul, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto row = fixtureRow ("RvlGain");
        if (! c.state.isEmpty()) // an empty block's assignment is a null memcpy in JUCE
            row.state = c.state;
        // A fresh candidate for each case keeps the node count below from including earlier
        // builds.
        VocalCandidate candidate;
        // The empty last argument means there is no cancel check.
        const auto r = host->prepareVocalCandidate (payloadOf ({ row }), candidate, {});
        if (c.ok)
            EXPECT_TRUE (r.wasOk()) << r.getErrorMessage();
        else
            EXPECT_EQ (r.getErrorMessage(), "Invalid JUCE VST3 host-state container; snapshot not activated");
        // A refused state leaves no node behind, so the check doesn't end with a half-restored
        // plug-in in the candidate.
        EXPECT_EQ (candidate.nodes.size(), c.ok ? 1u : 0u);
    }
}

TEST_F (VocalCandidateTest, aMissingSecondPluginFailsWithItsStatusAndLeavesTheLiveChain)
{
    add (voiceChain, "RvlParams");
    const auto live = voiceSerials();
    const auto generation = host->getGeneration();

    PluginRow missing;
    // The missing module goes second, so the build fails with one node already made.
    missing.description = test::describeMissingModule (folder);
    VocalCandidate candidate;
    const auto r = host->activateVocalPayload (payloadOf ({ fixtureRow ("RvlGain"), missing }), candidate);
    // The message is a fixed prefix followed by the plug-in's status. The status has bytes outside
    // ASCII, hence fromUTF8.
    EXPECT_EQ (r.getErrorMessage(),
               "Vocal snapshot not activated: " + juce::String::fromUTF8 ("Missing plugin \xe2\x80\x94 state retained"));
    ASSERT_EQ (candidate.nodes.size(), 1u) << "the first node stays in the candidate";
    EXPECT_NE (candidate.nodes[0]->instance, nullptr);
    EXPECT_FALSE (candidate.lock.owns_lock()) << "a failed build does not keep the host locked";
    EXPECT_TRUE (chainMutexFree());
    EXPECT_EQ (voiceSerials(), live);
    EXPECT_EQ (host->getGeneration(), generation);

    // A weak pointer watches the plug-in without keeping it alive, so its expiry shows that the
    // candidate held the last reference.
    std::weak_ptr<juce::AudioPluginInstance> first = candidate.nodes[0]->instance;
    candidate.clear();
    EXPECT_TRUE (first.expired()) << "it goes with the candidate";
}

TEST_F (VocalCandidateTest, aCancelBeforeTheFirstRowInstantiatesNothing)
{
    // Peeking doesn't use up a serial. An unchanged value therefore rules out even a node that was
    // made and thrown away, which an empty list alone would not.
    const auto serial = VstHost::Node::peekNextSerial();
    int asked = 0;
    VocalCandidate candidate;
    const auto r = host->prepareVocalCandidate (payloadOf ({ fixtureRow ("RvlGain"), fixtureRow ("RvlGain") }), candidate,
                                                [&]
                                                {
                                                    ++asked;
                                                    return true;
                                                });
    EXPECT_EQ (r.getErrorMessage(), "Vocal candidate cancelled or resource budget unavailable");
    // The question is asked before a row is built, and one yes ends the build without asking again
    // for the second row.
    EXPECT_EQ (asked, 1);
    EXPECT_TRUE (candidate.nodes.empty());
    EXPECT_EQ (VstHost::Node::peekNextSerial(), serial) << "no node was even made";
    EXPECT_TRUE (chainMutexFree()) << "a running-audio build releases the mutex";

    // A cancel between rows keeps the nodes already made.
    VocalCandidate second;
    asked = 0;
    const auto r2 = host->prepareVocalCandidate (payloadOf ({ fixtureRow ("RvlGain"), fixtureRow ("RvlGain") }), second,
                                                 [&]
                                                 {
                                                     // The first call compares 1 > 1 and lets row one be
                                                     // built; the second compares 2 > 1 and cancels
                                                     // before row two.
                                                     return ++asked > 1;
                                                 });
    EXPECT_EQ (r2.getErrorMessage(), "Vocal candidate cancelled or resource budget unavailable");
    EXPECT_EQ (second.nodes.size(), 1u);
}

TEST_F (VocalCandidateTest, aStoppedActivationRefusesWhileACallbackIsInsideAChainRender)
{
    // The stalling effect sits on streamChain, not on the chain being replaced, so the refusal
    // covers a render of another chain too.
    add (streamChain, "RvlStall");
    ASSERT_TRUE (host->callWithEffect (streamChain, 0, [] (juce::AudioPluginInstance& p)
                                       {
                                           p.getParameters()[0]->setValueNotifyingHost (0.3f);
                                       })
                     .wasOk());
    prepareAndRelease();
    auto& stalled = node (streamChain, 0);
    // Read before the thread starts; read later, it could already include the new call and the
    // wait below would never end.
    const auto before = stalled.processCount.load();
    std::thread render ([this]
                        {
                            std::vector<float> l (256, 1.0f), r (256, 1.0f);
                            host->processChain (streamChain, l.data(), r.data(), 256);
                        });
    // Once the count moves, the callback has entered the effect. Both calls below have to be made
    // while it is still stalled there.
    while (stalled.processCount.load() == before)
        std::this_thread::yield();

    VocalCandidate stopped, running;
    const auto refused = host->activateVocalPayload (payloadOf ({ fixtureRow ("RvlGain") }), stopped);
    const auto accepted = host->prepareVocalCandidate (payloadOf ({ fixtureRow ("RvlGain") }), running, {});
    // Joined before any check, because destroying a std::thread that is still joinable ends the
    // whole process.
    render.join();
    EXPECT_EQ (refused.getErrorMessage(), "Plugin control/render is busy");
    EXPECT_TRUE (stopped.nodes.empty());
    EXPECT_TRUE (accepted.wasOk()) << "running audio renders by design: " << accepted.getErrorMessage();
}

TEST_F (VocalCandidateTest, buildingOffTheMessageThreadIsRefused)
{
    VocalCandidate candidate;
    // Starts as ok, so the expected message can only come from the call on the other thread. The
    // join makes it safe to read here.
    juce::Result r = juce::Result::ok();
    std::thread ([&]
                 {
                     r = host->prepareVocalCandidate (payloadOf ({ fixtureRow ("RvlGain") }), candidate, {});
                 })
        .join();
    EXPECT_EQ (r.getErrorMessage(), "VST snapshot activation requires the message thread");
    EXPECT_TRUE (candidate.nodes.empty());
}

TEST_F (VocalCandidateTest, aCommitSwapsTheChainAndTheOldPluginsLiveUntilTheCandidateGoes)
{
    add (voiceChain, "RvlParams");
    prepareAndRelease();
    std::weak_ptr<juce::AudioPluginInstance> old = node (voiceChain, 0).instance;
    const auto generation = host->getGeneration();
    const auto revision = host->getChainToken (voiceChain).revision;

    // Held by pointer so the test can choose when the candidate, and with it the old chain, is
    // destroyed.
    auto candidate = std::make_unique<VocalCandidate>();
    // One row that reports latency, one bypassed and one active, so a single commit covers the
    // latency total, the effect count and the parameter link.
    const auto payload = payloadOf ({ fixtureRow ("RvlLatency"), fixtureRow ("RvlGain", true), fixtureRow ("RvlGain") }, 9);
    ASSERT_TRUE (host->activateVocalPayload (payload, *candidate).wasOk());
    EXPECT_TRUE (candidate->lock.owns_lock());
    EXPECT_FALSE (chainMutexFree()) << "a stopped activation keeps the mutex until commit or destruction";
    // Copied before the commit, because the swap changes what the candidate holds.
    const auto latency = candidate->latencyTotal;
    EXPECT_GT (latency, 0) << "RvlLatency reports a latency";
    const auto built = candidate->nodes[0]->serial;

    host->commitVocalCandidate (*candidate);
    EXPECT_EQ (host->getChainNodes (voiceChain).size(), 3u);
    EXPECT_EQ (host->getChainNodes (voiceChain)[0]->serial, built);
    // The bypassed row counts as well, so this is the number of effects in the chain, not of those
    // heard.
    EXPECT_EQ (host->getVoiceEffectCount(), 3);
    EXPECT_EQ (host->getHeadphoneNoiseAmount(), 9);
    EXPECT_GT (host->getGeneration(), generation);
    // The revision moves by exactly one for the whole swap, not once per node. The generation is
    // only required to grow.
    EXPECT_EQ (host->getChainToken (voiceChain).revision, revision + 1);
    const auto& first = *host->getChainNodes (voiceChain)[0];
    // The first node may have been handed to a worker, which adds its own latency to the chain's
    // figure but not to the candidate's total. The expected sum allows for both outcomes.
    const bool offloaded = first.heavyWorker != nullptr && first.heavyWorker->isRunning();
    EXPECT_EQ (host->getChainWord (voiceChain), latency + (offloaded ? host->getHeavyWorkerLatency() : 0));
    for (const auto& n : host->getChainNodes (voiceChain))
        EXPECT_NE (n->generationLink.load(), nullptr);
    // The count drops from three to one: the candidate now holds the single node that was live
    // before.
    ASSERT_EQ (candidate->nodes.size(), 1u);
    EXPECT_FALSE (old.expired()) << "the old chain lives in the candidate";

    // A parameter change of the new chain now moves the host's generation.
    const auto afterCommit = host->getGeneration();
    host->getChainNodes (voiceChain)[2]->instance->getParameters()[0]->setValueNotifyingHost (0.1f);
    EXPECT_GT (host->getGeneration(), afterCommit);

    // The old plug-in is destroyed here, at a moment the owner picks, and not inside the commit.
    // Afterwards the mutex must be free again.
    candidate.reset();
    EXPECT_TRUE (old.expired());
    EXPECT_TRUE (chainMutexFree());
}

TEST_F (VocalCandidateTest, aRunningCandidateStaysUnlinkedAndStartsAtItsFinalMix)
{
    VocalCandidate candidate;
    ASSERT_TRUE (host->prepareVocalCandidate (payloadOf ({ fixtureRow ("RvlGain"), fixtureRow ("RvlGain", true) }),
                                              candidate, {})
                     .wasOk());
    // An active row starts at 1 and a bypassed one at 0, so neither has to ramp when the chain
    // goes live.
    EXPECT_EQ (candidate.nodes[0]->fade, 1.0f);
    EXPECT_EQ (candidate.nodes[1]->fade, 0.0f);
    const auto generation = host->getGeneration();
    // The same kind of change moves the generation once a chain is committed; before that, its
    // nodes are not linked to the host.
    candidate.nodes[0]->instance->getParameters()[0]->setValueNotifyingHost (0.2f);
    EXPECT_EQ (host->getGeneration(), generation) << "a candidate not yet live does not move the generation";
}

TEST_F (VocalCandidateTest, switchingBackPreparesTheRetainedChainOrRefusesAFaultedOne)
{
    add (voiceChain, "RvlGain");
    add (voiceChain, "RvlGain");
    ASSERT_TRUE (host->setEffectBypassed (voiceChain, 1, true).wasOk());
    prepareAndRelease();
    // Stands for a fade caught part-way. The switch must set it straight to 1, not carry on from
    // 0.25.
    node (voiceChain, 0).fade = 0.25f;
    ASSERT_TRUE (host->switchToRetainedVocalChain().wasOk());
    EXPECT_EQ (node (voiceChain, 0).fade, 1.0f);
    EXPECT_EQ (node (voiceChain, 1).fade, 0.0f);

    // The fault is on the second node so that the first is reached before the refusal. Its fade
    // goes back to 0.25 to show whether it was prepared again.
    node (voiceChain, 1).faulted.store (true);
    node (voiceChain, 0).fade = 0.25f;
    EXPECT_EQ (host->switchToRetainedVocalChain().getErrorMessage(), "Retained Vocal chain unavailable");
    EXPECT_EQ (node (voiceChain, 0).fade, 1.0f) << "nodes before the faulted one stay re-prepared";

    test::HeldElsewhere holder (host->getChainMutex());
    // The second node is still faulted, so getting the busy message shows that the mutex is tried
    // before the nodes are looked at.
    const auto busy = host->switchToRetainedVocalChain();
    holder.release();
    EXPECT_EQ (busy.getErrorMessage(), "Plugin control busy");
}

TEST_F (VocalCandidateTest, anOpenVoiceEditorRefusesActivationInactiveCaptureAndSwitchingBack)
{
    add (voiceChain, "RvlWithEditor");
    prepareAndRelease();
    // Creating the editor is enough to count as open; no window is shown. The pointer owns it, and
    // it must be deleted before its plug-in.
    std::unique_ptr<juce::AudioProcessorEditor> editor (node (voiceChain, 0).instance->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    EXPECT_TRUE (host->isVocalEditorOpen());

    const auto live = voiceSerials();
    // Separate candidates for the stopped and the running route, which must both refuse with the
    // same message.
    VocalCandidate stopped, running;
    EXPECT_EQ (host->activateVocalPayload (payloadOf ({ fixtureRow ("RvlGain") }), stopped).getErrorMessage(),
               "Close Vocal plugin editors before controlled activation");
    EXPECT_EQ (host->prepareVocalCandidate (payloadOf ({ fixtureRow ("RvlGain") }), running, {}).getErrorMessage(),
               "Close Vocal plugin editors before controlled activation");
    EXPECT_TRUE (stopped.nodes.empty());
    // The refused activation must not leave the mutex locked, even though its candidate still
    // exists.
    EXPECT_TRUE (chainMutexFree());
    Vst3Payload out;
    // The text is the same as for a held mutex, so a caller can't tell the two causes apart.
    EXPECT_EQ (host->captureInactiveVocalState (out).getErrorMessage(),
               "Inactive Vocal state capture busy; close editors and retry");
    EXPECT_EQ (host->switchToRetainedVocalChain().getErrorMessage(), "Close Vocal plugin editors before switching");
    EXPECT_EQ (voiceSerials(), live);

    editor.reset();
    EXPECT_FALSE (host->isVocalEditorOpen());
    // Nothing but the editor has changed, so these successes show that it alone caused the
    // refusals.
    EXPECT_TRUE (host->switchToRetainedVocalChain().wasOk());
    EXPECT_TRUE (host->captureInactiveVocalState (out).wasOk());
}
