/*
 * Changes the effect chains while audio may be running. Each public editing method checks its
 * arguments, then passes a small operation to runChainChange, which owns the locking, the token
 * checks, the stopping and the reopening. Operations edit the node list directly and advance the
 * chain's revision when its effects or their order change, which makes older tokens stale. A lane
 * mask selects what is stopped: set bits close app lane gates, and zero pauses chains 0-5.
 */
#include "dsp/ThreadRole.h"
#include "plugins/VstHost.h"

#include "dsp/DrainWait.h"

#include "plugins/VstHostNode.h"

#include <algorithm>
#include <chrono>
#include <thread>

/*  Implementation notes

    Every change of a chain runs through runChainChange: it only tries the chain mutex
    (a busy host answers at once), checks the caller's tokens, stops exactly the audio the
    change touches (the app lane's gate, or the global pause of chains 0-5), waits at most
    100 ms in 1 ms sleeps for renders to leave, runs the change, republishes and reopens.
    The audio side never waits: it counts itself in and out of the gates.
*/

namespace rvl
{
namespace
{
const juce::String busyText ("Audio configuration is busy. Try again.");
const juce::String staleText ("Effect chain changed. Review the rack and try again.");
const juce::String editorOpeningText ("Plugin editor is opening. Try again.");
const juce::String notYieldedText ("An effect did not yield. Change cancelled.");
const juce::String operationFailedText ("Plugin control operation failed.");

// Reopens the masked lane gates on every way out, including a throw.
class LaneGateGuard
{
public:
    LaneGateGuard (std::array<GateWord, numAppLanes>& g, std::uint32_t m) noexcept
        : gates (g)
        , mask (m)
    {
    }
    ~LaneGateGuard()
    {
        for (int lane = 0; lane < numAppLanes; ++lane)
            if ((mask & (1u << lane)) != 0)
                openGate (gates[(size_t)lane]);
    }

    LaneGateGuard (const LaneGateGuard&) = delete;
    LaneGateGuard& operator= (const LaneGateGuard&) = delete;

private:
    std::array<GateWord, numAppLanes>& gates;
    std::uint32_t mask;
};

// Compares as int, so a negative index is refused instead of turning into a huge unsigned number.
bool isInside (const VstHost::NodeList& nodes, int index) noexcept
{
    return index >= 0 && index < (int)nodes.size();
}
} // namespace

// Only the lanes in the mask count, so a render in another app lane does not hold up a change.
// With mask 4 only the gate of lane 2 is looked at, and the global render count matters only for a
// global pause.
bool VstHost::audioSideBusy (std::uint32_t laneMask, bool globalPause) const noexcept
{
    if (globalPause && activeRenders.load() != 0)
        return true;
    for (int lane = 0; lane < numAppLanes; ++lane)
        if ((laneMask & (1u << lane)) != 0 && ! isGateDrained (laneGate[(size_t)lane].load()))
            return true;
    return false;
}

void VstHost::closeLanes (std::uint32_t laneMask) noexcept
{
    for (int lane = 0; lane < numAppLanes; ++lane)
        if ((laneMask & (1u << lane)) != 0)
            closeGate (laneGate[(size_t)lane]);
}

void VstHost::openLanes (std::uint32_t laneMask) noexcept
{
    for (int lane = 0; lane < numAppLanes; ++lane)
        if ((laneMask & (1u << lane)) != 0)
            openGate (laneGate[(size_t)lane]);
}

// The flag covers the whole voice chain, so it is rebuilt from the nodes: removing the only
// faulted effect clears it, while removing one of two leaves it set.
void VstHost::recomputeVoiceFaulted() noexcept
{
    bool any = false;
    for (const auto& node : chains[voiceChain])
        any = any || node->faulted.load();
    voiceFaulted.store (any);
}

// Call this with the chain mutex held, because it reads the node list. The serial is compared as
// well as the revision, so the token must name the same node and not just a valid position. The
// index is tested before it is used.
bool VstHost::isEffectTokenCurrent (const EffectToken& token) const
{
    if (! isValidChain (token.chain))
        return false;
    const auto current = getChainToken (token.chain);
    if (token.appOwner != current.appOwner || token.revision != current.revision)
        return false;
    const auto& nodes = chains[(size_t)token.chain];
    return isInside (nodes, token.index) && nodes[(size_t)token.index]->serial == token.nodeSerial;
}

// The operation runs on the calling thread with the chain mutex held. It must not call a method
// that enters runChainChange again, since the mutex is not recursive. A refusal before the
// operation runs leaves the status text as it was; after the operation has run, the status shows
// its outcome.
juce::Result VstHost::runChainChange (Operation operation, bool bumpGeneration, std::uint32_t laneMask,
                                      const ChainToken* chainToken, const EffectToken* effectToken)
{
    RVL_ASSERT_NOT_AUDIO_THREAD();
    std::unique_lock<std::mutex> lock (chainMutex, std::try_to_lock);
    if (! lock.owns_lock())
        return juce::Result::fail (busyText);

    // Tokens are compared only under the mutex, so no other change can slip in between the check
    // and the operation.
    if (chainToken != nullptr)
    {
        if (! isValidChain (chainToken->chain))
            return juce::Result::fail (staleText);
        const auto current = getChainToken (chainToken->chain);
        if (current.appOwner != chainToken->appOwner || current.revision != chainToken->revision)
            return juce::Result::fail (staleText);
    }
    if (effectToken != nullptr && ! isEffectTokenCurrent (*effectToken))
        return juce::Result::fail (staleText);
    if (isEditorOpening())
        return juce::Result::fail (editorOpeningText);

    // The guard follows at once and reopens these gates on every return below. It is declared
    // after the lock, so it is destroyed first: the gates open while the mutex is still held.
    closeLanes (laneMask);
    LaneGateGuard reopen (laneGate, laneMask);
    // A zero mask stands for the global pause. A change to app lane 1 comes with mask 2, closes
    // that one gate and leaves this flag alone, so chains 0-5 keep playing.
    if (laneMask == 0)
        paused.store (true);

    if (! waitUntilDrained ([&]
                            {
                                return ! audioSideBusy (laneMask, laneMask == 0);
                            },
                            100))
    {
        // No guard covers the global pause, so a return added after the pause is set has to clear
        // it by hand, as here. Otherwise chains 0-5 would stay silent.
        if (laneMask == 0)
            paused.store (false);
        return juce::Result::fail (notYieldedText);
    }

    auto result = juce::Result::ok();
    bool threw = false;
    // Plugin code can throw from inside the operation. Catching it here turns that into a failed
    // result, so the steps below still run and lift the pause.
    try
    {
        result = operation();
    }
    catch (...)
    {
        result = juce::Result::fail (operationFailedText);
        threw = true;
    }

    // The offload is reviewed only after a successful change of chains 0-5, and before rendering
    // resumes.
    if (! threw && laneMask == 0 && result.wasOk())
    {
        updateHeavyPluginOffload (voiceChain, false);
        updateHeavyPluginOffload (streamChain, false);
    }
    // Nothing renders the headphone path while chains 0-5 are paused.
    if (! threw && laneMask == 0 && ! isTwinPlanCurrent())
        takeHeadphonePathAway();
    // Done after a failed operation too, because one can fail after it has touched a node, as when
    // a held effect is asked to load and does not.
    if (! threw)
        publishChainLatencies();
    if (laneMask == 0)
        recomputeVoiceFaulted();
    // Advanced before the pause is lifted or the gates reopen, so the first render after the
    // change already meets the new number. Reading calls such as exportChainXml pass false and
    // leave it alone.
    if (bumpGeneration && result.wasOk())
        generation.fetch_add (1);
    if (laneMask == 0)
        paused.store (false);
    setStatusText (result.wasOk() ? juce::String ("Ready") : result.getErrorMessage());
    return result;
}

// A plugin that fails to load is still added, so the user sees it in the rack and
// retryUnavailableEffects can try it again. The call fails only for a bad chain, a stale token, a
// full chain or a change that could not run.
juce::Result VstHost::addEffect (int chain, const juce::PluginDescription& description, const juce::String& classUid,
                                 const ChainToken* token, EffectSnapshot* added)
{
    if (! isValidChain (chain) || (token != nullptr && token->chain != chain))
        return juce::Result::fail (staleText);

    return runChainChange ([this, chain, description, classUid, added]
                           {
                               auto& nodes = chains[(size_t)chain];
                               if ((int)nodes.size() >= maxEffectsPerChain)
                                   return juce::Result::fail ("Maximum 12 effects per chain");
                               auto node = std::make_unique<Node>();
                               node->description = description;
                               node->classUid = classUid;
                               instantiateEffect (*node);
                               // Described before the move below, which leaves node empty.
                               if (added != nullptr)
                                   *added = describeEffect (*node);
                               nodes.push_back (std::move (node));
                               ++revision[(size_t)chain];
                               return juce::Result::ok();
                           },
                           true, laneMaskForChain (chain), token);
}

juce::Result VstHost::removeEffect (int chain, int index, const EffectToken* token)
{
    // The token has to name the same chain and index as the arguments. runChainChange checks only
    // the effect in the token, while the operation acts on the index passed here.
    if (! isValidChain (chain) || (token != nullptr && (token->chain != chain || token->index != index)))
        return juce::Result::fail (staleText);

    return runChainChange ([this, chain, index]
                           {
                               auto& nodes = chains[(size_t)chain];
                               if (! isInside (nodes, index))
                                   return juce::Result::fail ("Choose an effect");
                               // An open editor still uses the plugin instance that erasing the
                               // node would destroy.
                               if (nodes[(size_t)index]->hasOpenEditor())
                                   return juce::Result::fail ("Close the plugin editor before removing this effect");
                               nodes.erase (nodes.begin() + index);
                               ++revision[(size_t)chain];
                               return juce::Result::ok();
                           },
                           true, laneMaskForChain (chain), nullptr, token);
}

// Swaps two effects and leaves those between them in place: in A B C D, index 0 with delta 2 gives
// C B A D. moveEffect shifts the effects between instead.
juce::Result VstHost::moveEffectBy (int chain, int index, int delta, const EffectToken* token)
{
    if (! isValidChain (chain) || (token != nullptr && (token->chain != chain || token->index != index)))
        return juce::Result::fail (staleText);

    return runChainChange ([this, chain, index, delta]
                           {
                               auto& nodes = chains[(size_t)chain];
                               if (! isInside (nodes, index) || ! isInside (nodes, index + delta))
                                   return juce::Result::fail ("Cannot move farther");
                               // A delta of zero succeeds without a new revision, so existing
                               // tokens stay usable.
                               if (delta != 0)
                               {
                                   std::swap (nodes[(size_t)index], nodes[(size_t)(index + delta)]);
                                   ++revision[(size_t)chain];
                               }
                               return juce::Result::ok();
                           },
                           true, laneMaskForChain (chain), nullptr, token);
}

juce::Result VstHost::moveEffect (int chain, int from, int to, const EffectToken* token)
{
    if (! isValidChain (chain) || (token != nullptr && (token->chain != chain || token->index != from)))
        return juce::Result::fail (staleText);

    return runChainChange ([this, chain, from, to]
                           {
                               auto& nodes = chains[(size_t)chain];
                               if (! isInside (nodes, from) || ! isInside (nodes, to))
                                   return juce::Result::fail ("Cannot move farther");
                               // The rotation takes one effect out and closes the gap. In A B C D,
                               // moving 0 to 2 rotates the first three and gives B C A D; moving 3
                               // to 1 rotates the last three and gives A D B C. The end position
                               // is one past the last effect involved, hence the + 1.
                               if (from < to)
                                   std::rotate (nodes.begin() + from, nodes.begin() + from + 1, nodes.begin() + to + 1);
                               else if (to < from)
                                   std::rotate (nodes.begin() + to, nodes.begin() + from, nodes.begin() + from + 1);
                               if (to != from)
                                   ++revision[(size_t)chain];
                               return juce::Result::ok();
                           },
                           true, laneMaskForChain (chain), nullptr, token);
}

// An ordinary toggle does not advance the revision, so a token stays current after it. That is why
// a caller with a token is also refused when the effect already has the wanted state. Without a
// token, setting the same state again is accepted.
juce::Result VstHost::setEffectBypassed (int chain, int index, bool bypassed, const EffectToken* token)
{
    if (! isValidChain (chain) || (token != nullptr && (token->chain != chain || token->index != index)))
        return juce::Result::fail (staleText);

    const bool withToken = token != nullptr;
    return runChainChange ([this, chain, index, bypassed, withToken]
                           {
                               auto& nodes = chains[(size_t)chain];
                               if (! isInside (nodes, index))
                                   return juce::Result::fail ("Choose an effect");
                               auto& node = *nodes[(size_t)index];
                               // The caller toggled a state it did not see.
                               if (withToken && node.bypassed == bypassed)
                                   return juce::Result::fail (staleText);
                               // Turning on an effect held off after a crash is the user's
                               // go-ahead to load it; one that does not load stays off.
                               if (! bypassed && node.heldAfterCrash)
                               {
                                   // Advanced before the attempt, so tokens turn stale even when
                                   // loading fails, as the node may have changed either way.
                                   ++revision[(size_t)chain];
                                   if (! instantiateEffect (node))
                                       return juce::Result::fail (node.statusText.isNotEmpty() ? node.statusText
                                                                                               : juce::String ("Plugin unavailable"));
                               }
                               node.bypassed = bypassed;
                               // Clears what the plugin held from before it was bypassed, such as
                               // old tails, and starts its fade from zero.
                               if (! bypassed && node.instance != nullptr)
                               {
                                   node.instance->reset();
                                   node.fade = 0.0f;
                               }
                               // Only the voice chain passes its bypass state on to the twin.
                               if (chain == voiceChain)
                                   applyTwinBypass (node);
                               return juce::Result::ok();
                           },
                           true, laneMaskForChain (chain), nullptr, token);
}

// Works on the voice chain alone and therefore always uses the global pause. Asking for the value
// already set is refused as stale, even without a token. The revision is left alone, while the
// generation still advances.
juce::Result VstHost::setEffectStreamOnly (int index, bool streamOnly, const EffectToken* token)
{
    if (token != nullptr && (token->chain != voiceChain || token->index != index))
        return juce::Result::fail (staleText);

    return runChainChange ([this, index, streamOnly]
                           {
                               auto& nodes = chains[voiceChain];
                               if (! isInside (nodes, index))
                                   return juce::Result::fail ("Choose an effect");
                               auto& node = *nodes[(size_t)index];
                               if (node.streamOnly == streamOnly)
                                   return juce::Result::fail (staleText);
                               node.streamOnly = streamOnly;
                               return juce::Result::ok();
                           },
                           true, 0, nullptr, token);
}

juce::Result VstHost::retryUnavailableEffects (int chain, const ChainToken* token)
{
    if (! isValidChain (chain) || (token != nullptr && token->chain != chain))
        return juce::Result::fail (staleText);

    return runChainChange ([this, chain]
                           {
                               for (auto& node : chains[(size_t)chain])
                               {
                                   // One held off after a crash loads only when turned on.
                                   if (node->instance != nullptr || node->heldAfterCrash)
                                       continue;
                                   // Advances once for each attempt, whether or not the plugin
                                   // loads: three unavailable effects raise it by three. The call
                                   // succeeds even if some stay unavailable, so callers must look
                                   // at the nodes to learn the outcome.
                                   ++revision[(size_t)chain];
                                   instantiateEffect (*node);
                               }
                               return juce::Result::ok();
                           },
                           true, laneMaskForChain (chain), token);
}

juce::Result VstHost::clearChain (int chain)
{
    if (! isValidChain (chain))
        return juce::Result::fail ("Choose an effect");

    return runChainChange ([this, chain]
                           {
                               auto& nodes = chains[(size_t)chain];
                               // All nodes are checked before any is removed, so one open editor
                               // leaves the whole chain in place.
                               for (const auto& node : nodes)
                                   if (node->hasOpenEditor())
                                       return juce::Result::fail ("Close the Return editor first");
                               nodes.clear();
                               ++revision[(size_t)chain];
                               return juce::Result::ok();
                           },
                           true, laneMaskForChain (chain));
}

// Lets the caller work on a live plugin while its chain is stopped. The reference is good only
// during the call: a later change may destroy the instance. Neither revision nor generation
// advances, and an exception from the function comes back as a failed result.
juce::Result VstHost::callWithEffect (int chain, int index, const std::function<void (juce::AudioPluginInstance&)>& function)
{
    if (! isValidChain (chain))
        return juce::Result::fail ("Plugin unavailable");

    return runChainChange ([this, chain, index, &function]
                           {
                               auto& nodes = chains[(size_t)chain];
                               if (! isInside (nodes, index) || nodes[(size_t)index]->instance == nullptr)
                                   return juce::Result::fail ("Plugin unavailable");
                               function (*nodes[(size_t)index]->instance);
                               return juce::Result::ok();
                           },
                           false, laneMaskForChain (chain));
}
} // namespace rvl
