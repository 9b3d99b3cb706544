/*
 * Runs the host's chain edits against fixture effects: adding, removing, moving, bypassing,
 * stream-only, retrying, clearing and direct calls into an effect. A test fills a chain, makes an
 * edit through the host and then compares the error text, the chain's revision and sometimes the
 * host's generation with values read just before it. Edits may carry a token that records what the
 * caller saw, and a token that no longer fits is answered with the stale message. Revisions belong
 * to one chain, while the generation belongs to the whole host, so the two can move apart.
 */
#include "plugins/tests/HostTestSupport.h"

#include <thread>

using namespace rvl;

namespace
{
const juce::String stale ("Effect chain changed. Review the rack and try again.");

class ChainOperations : public rvl::test::HostTest
{
protected:
    // Takes a new snapshot on each call, so the names come back in the order left by the latest
    // edit.
    juce::StringArray names (int chain)
    {
        juce::StringArray result;
        for (const auto& e : snapshot (chain).effects)
            result.add (e.name);
        return result;
    }
};
} // namespace

TEST_F (ChainOperations, aThirteenthEffectIsRefusedAndTheChainKeepsItsRevision)
{
    for (int i = 0; i < 12; ++i)
        add (sharedReturn1, "RvlGain");
    // Read after the twelfth add, so a change in either counter can only come from the refused
    // thirteenth.
    const auto before = snapshot (sharedReturn1).token.revision;
    const auto g = host->getGeneration();
    EXPECT_EQ (host->addEffect (sharedReturn1, rvl::test::describeFixture ("RvlGain"), {}).getErrorMessage(),
               "Maximum 12 effects per chain");
    EXPECT_EQ (snapshot (sharedReturn1).effects.size(), 12u);
    EXPECT_EQ (snapshot (sharedReturn1).token.revision, before);
    EXPECT_EQ (host->getGeneration(), g);
}

TEST_F (ChainOperations, addingAMissingModuleSucceedsAsAnUnavailableRow)
{
    const auto before = snapshot (voiceChain).token.revision;
    EffectSnapshot added;
    // The null token skips the staleness check, and the class identity mixes upper and lower case
    // so that a change of case on the way into the node would show.
    const auto result = host->addEffect (voiceChain, rvl::test::describeMissingModule (folder), "0123456789abcdef0123456789ABCDEF", nullptr, &added);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    EXPECT_FALSE (added.loaded);
    // The escaped bytes are a UTF-8 dash, which is why the text goes through fromUTF8 and not the
    // plain constructor.
    EXPECT_EQ (added.statusText, juce::String::fromUTF8 ("Missing plugin \xe2\x80\x94 state retained"));
    EXPECT_EQ (added.headphoneState, 0);
    // An unavailable row counts as an edit like any other and raises the revision by one.
    EXPECT_EQ (snapshot (voiceChain).token.revision, before + 1);
    EXPECT_EQ (node (voiceChain, 0).classUid, "0123456789abcdef0123456789ABCDEF");
    EXPECT_FALSE (host->getDataFolder().exists()) << "no marker is written for a missing module";
}

TEST_F (ChainOperations, tokensThatDisagreeWithTheArgumentsFailBeforeLocking)
{
    add (streamChain, "RvlGain");
    add (streamChain, "RvlGain");
    add (streamChain, "RvlGain");
    // The token names the stream chain and row 2; each call below contradicts it in one argument.
    const auto token = effectToken (streamChain, 2);
    const std::lock_guard<std::mutex> lock (host->getChainMutex()); // a locking path would say "busy"
    EXPECT_EQ (host->removeEffect (streamChain, 1, &token).getErrorMessage(), stale);
    EXPECT_EQ (host->removeEffect (voiceChain, 2, &token).getErrorMessage(), stale);
    // This call has no chain argument. It acts on the voice chain, so the row matches and only the
    // token's chain is wrong.
    EXPECT_EQ (host->setEffectStreamOnly (2, true, &token).getErrorMessage(), stale);
    const auto chainToken = ChainToken { voiceChain, 0, 0 };
    // The description is empty as well, yet the answer is the stale message, so the token is
    // judged first.
    EXPECT_EQ (host->addEffect (streamChain, {}, {}, &chainToken).getErrorMessage(), stale);
}

TEST_F (ChainOperations, movesRotateAndRefuseToLeaveTheChain)
{
    add (streamChain, "RvlGain");
    add (streamChain, "RvlParams");
    add (streamChain, "RvlMono");
    EXPECT_EQ (host->moveEffectBy (streamChain, 2, 1).getErrorMessage(), "Cannot move farther");
    EXPECT_EQ (host->moveEffectBy (streamChain, 0, -1).getErrorMessage(), "Cannot move farther");
    // Three effects occupy rows 0 to 2. A target of 3 is refused and does not mean "append".
    EXPECT_EQ (host->moveEffect (streamChain, 0, 3).getErrorMessage(), "Cannot move farther");

    const auto before = snapshot (streamChain).token.revision;
    // A move shifts the rows between: Gain, Params, Mono becomes Params, Mono, Gain. Swapping the
    // two ends would give Mono, Params, Gain.
    ASSERT_TRUE (host->moveEffect (streamChain, 0, 2).wasOk());
    EXPECT_EQ (names (streamChain), juce::StringArray ({ "RvlParams", "RvlMono", "RvlGain" }));
    ASSERT_TRUE (host->moveEffect (streamChain, 2, 0).wasOk());
    EXPECT_EQ (names (streamChain), juce::StringArray ({ "RvlGain", "RvlParams", "RvlMono" }));
    ASSERT_TRUE (host->moveEffectBy (streamChain, 1, 1).wasOk());
    EXPECT_EQ (names (streamChain), juce::StringArray ({ "RvlGain", "RvlMono", "RvlParams" }));
    EXPECT_EQ (snapshot (streamChain).token.revision, before + 3);
    // Moving by zero succeeds but is no edit, so the revision stays at the three real moves.
    ASSERT_TRUE (host->moveEffectBy (streamChain, 1, 0).wasOk());
    EXPECT_EQ (snapshot (streamChain).token.revision, before + 3);
}

TEST_F (ChainOperations, bypassingWhatIsAlreadyBypassedIsStaleOnlyWithAToken)
{
    add (streamChain, "RvlGain");
    ASSERT_TRUE (host->setEffectBypassed (streamChain, 0, true).wasOk());
    // Taken after the bypass, so its revision is current. What makes it stale is that the
    // requested value already holds.
    const auto token = effectToken (streamChain, 0);
    EXPECT_EQ (host->setEffectBypassed (streamChain, 0, true, &token).getErrorMessage(), stale);

    const auto revision = snapshot (streamChain).token.revision;
    const auto g = host->getGeneration();
    EXPECT_TRUE (host->setEffectBypassed (streamChain, 0, true).wasOk());
    // Without a token the repeated request is accepted: the generation still advances, but the
    // chain's revision does not.
    EXPECT_EQ (host->getGeneration(), g + 1);
    EXPECT_EQ (snapshot (streamChain).token.revision, revision);
    EXPECT_EQ (host->setEffectBypassed (streamChain, 5, false).getErrorMessage(), "Choose an effect");
}

TEST_F (ChainOperations, streamOnlyToItsCurrentValueFailsEvenWithoutAToken)
{
    add (voiceChain, "RvlGain");
    // A new effect starts with stream-only off, so asking for off changes nothing and is refused,
    // unlike a repeated bypass without a token.
    EXPECT_EQ (host->setEffectStreamOnly (0, false).getErrorMessage(), stale);
    EXPECT_TRUE (host->setEffectStreamOnly (0, true).wasOk());
    EXPECT_EQ (host->setEffectStreamOnly (0, true).getErrorMessage(), stale);
    EXPECT_EQ (host->setEffectStreamOnly (1, true).getErrorMessage(), "Choose an effect");
}

TEST_F (ChainOperations, retryingTwoUnavailableEffectsRaisesTheRevisionByTwo)
{
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE (host->addEffect (streamChain, rvl::test::describeMissingModule (folder), {}).wasOk());
    add (streamChain, "RvlGain");
    const auto before = snapshot (streamChain).token.revision;
    EXPECT_TRUE (host->retryUnavailableEffects (streamChain).wasOk());
    // Each of the two missing rows adds one although neither loads; the loaded third row adds
    // nothing.
    EXPECT_EQ (snapshot (streamChain).token.revision, before + 2);
    EXPECT_FALSE (snapshot (streamChain).effects[0].loaded);
}

TEST_F (ChainOperations, removeAndClearDestroyTheNodesAndTheirInstances)
{
    add (streamChain, "RvlSingleton");
    // A weak pointer watches the instance without keeping it alive, so it expires only when the
    // last owner lets go.
    std::weak_ptr<juce::AudioPluginInstance> instance = node (streamChain, 0).instance;
    EXPECT_EQ (host->removeEffect (streamChain, 3).getErrorMessage(), "Choose an effect");
    ASSERT_TRUE (host->removeEffect (streamChain, 0).wasOk());
    EXPECT_TRUE (instance.expired());
    add (sharedReturn1, "RvlSingleton"); // loads: the first instance is really gone
    EXPECT_TRUE (snapshot (sharedReturn1).effects[0].loaded);
    ASSERT_TRUE (host->clearChain (sharedReturn1).wasOk());
    EXPECT_TRUE (snapshot (sharedReturn1).effects.empty());
}

TEST_F (ChainOperations, callWithEffectNeedsALoadedEffectAndHandsOverFaultedOnes)
{
    ASSERT_TRUE (host->addEffect (streamChain, rvl::test::describeMissingModule (folder), {}).wasOk());
    add (streamChain, "RvlGain");
    const auto g = host->getGeneration();
    auto noop = [] (juce::AudioPluginInstance&) {};
    EXPECT_EQ (host->callWithEffect (streamChain, 0, noop).getErrorMessage(), "Plugin unavailable");
    // Row 2 does not exist, yet the message is the same as for the unloaded row 0; the edits say
    // "Choose an effect" instead.
    EXPECT_EQ (host->callWithEffect (streamChain, 2, noop).getErrorMessage(), "Plugin unavailable");
    // Set by hand, since a fault blocks rendering but must not block access to the plug-in.
    node (streamChain, 1).faulted = true;
    juce::String name;
    EXPECT_TRUE (host->callWithEffect (streamChain, 1, [&] (juce::AudioPluginInstance& p)
                                       {
                                           name = p.getName();
                                       })
                     .wasOk());
    EXPECT_EQ (name, "RvlGain");
    // Neither the refused calls nor the successful one count as a change to the host.
    EXPECT_EQ (host->getGeneration(), g);
}
