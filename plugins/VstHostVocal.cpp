#include "dsp/ThreadRole.h"
#include "plugins/VstHost.h"

#include "plugins/VocalCandidate.h"
#include "plugins/VstHostNode.h"
#include "storage/ChainTextChecks.h"
#include "storage/PayloadCodec.h"
#include "storage/TextTests.h"

#include <limits>

/*  Implementation notes

    A vocal payload becomes a live Voice chain in two steps: a candidate is built beside
    the live chain (every plug-in instantiated and prepared while the old voice plays),
    then committed by one swap of the node list. The commit takes no lock and does not
    wait: its callers guarantee that no callback is inside the Voice chain (device stopped,
    or the engine's vocal gate closed and drained) and that no other change runs. The old
    nodes go back into the candidate and die with it on the message thread.
*/

namespace rvl
{
namespace
{
const juce::String inactiveBusyText ("Inactive Vocal state capture busy; close editors and retry");
const juce::String inactiveFailedText (
    "Inactive Vocal state capture failed; instances retained. Retry before restoring VST3 or saving project.");
const juce::String messageThreadText ("VST snapshot activation requires the message thread");
const juce::String renderBusyText ("Plugin control/render is busy");
const juce::String editorOpenText ("Close Vocal plugin editors before controlled activation");
const juce::String cancelledText ("Vocal candidate cancelled or resource budget unavailable");
const juce::String invalidStateText ("Invalid JUCE VST3 host-state container; snapshot not activated");
const juce::String notActivatedText ("Vocal snapshot not activated: ");
const juce::String controlBusyText ("Plugin control busy");
const juce::String switchEditorText ("Close Vocal plugin editors before switching");
const juce::String retainedUnavailableText ("Retained Vocal chain unavailable");

// JUCE's MemoryBlock assignment passes a null pointer to memcpy for an empty block.
void copyState (juce::MemoryBlock& target, const juce::MemoryBlock& source)
{
    if (source.isEmpty())
        target.reset();
    else
        target = source;
}

PluginRow describeRow (const VstHost::Node& node)
{
    PluginRow row;
    row.rowId = node.rowId.isNotEmpty() ? node.rowId : makeRandomUuidText();
    row.classUid = node.classUid;
    row.description = node.description;
    row.bypassed = node.bypassed;
    row.streamOnly = node.streamOnly;
    return row;
}

/** Validates the captured rows as a payload; on success hands them to out. */
juce::Result validateAndHandOver (Vst3Payload&& captured, int headphoneAmount, Vst3Payload& out)
{
    captured.bypassed = false;
    captured.headphoneNoise = headphoneAmount;
    VocalProcessingPayload wrapped (std::move (captured));
    if (auto r = validateProcessingPayload (wrapped); r.failed())
        return r;
    auto& rows = wrapped.vst3();
    out.rows = std::move (rows.rows);
    out.bypassed = false;
    out.headphoneNoise = headphoneAmount;
    return juce::Result::ok();
}
} // namespace

bool VstHost::isVocalEditorOpen() const { return anyEditorOpen (chains[voiceChain]); }

juce::Result VstHost::captureVocalPayload (Vst3Payload& out)
{
    Vst3Payload captured;
    const auto result = runChainChange ([this, &captured]
                                        {
                                            for (auto& node : chains[voiceChain])
                                            {
                                                auto row = describeRow (*node);
                                                if (node->instance != nullptr)
                                                    node->instance->getStateInformation (node->state);
                                                copyState (row.state, node->state);
                                                captured.rows.push_back (std::move (row));
                                            }
                                            return juce::Result::ok();
                                        },
                                        false, 0);
    if (result.failed())
        return result;
    return validateAndHandOver (std::move (captured), headphoneNoiseAmount.load(), out);
}

juce::Result VstHost::captureInactiveVocalState (Vst3Payload& out)
{
    RVL_ASSERT_NOT_AUDIO_THREAD();
    std::unique_lock<std::mutex> lock (chainMutex, std::try_to_lock);
    if (! lock.owns_lock() || isVocalEditorOpen())
        return juce::Result::fail (inactiveBusyText);

    try
    {
        auto& nodes = chains[voiceChain];
        Vst3Payload captured;
        for (auto& node : nodes)
        {
            auto row = describeRow (*node);
            if (node->instance != nullptr)
                node->instance->getStateInformation (row.state);
            else
                copyState (row.state, node->state);
            captured.rows.push_back (std::move (row));
        }

        VocalProcessingPayload wrapped (std::move (captured));
        if (auto r = validateProcessingPayload (wrapped); r.failed())
            return r;

        // Copies first, so that a failed allocation leaves every node as it was.
        auto& rows = wrapped.vst3().rows;
        std::vector<juce::MemoryBlock> states;
        states.reserve (rows.size());
        for (const auto& row : rows)
            states.push_back (row.state);
        for (size_t i = 0; i < nodes.size(); ++i)
            nodes[i]->state.swapWith (states[i]);

        out.rows = std::move (rows);
        out.bypassed = false;
        out.headphoneNoise = headphoneNoiseAmount.load();
        return juce::Result::ok();
    }
    catch (...)
    {
        return juce::Result::fail (inactiveFailedText);
    }
}

juce::Result VstHost::buildVocalCandidate (const Vst3Payload& payload, VocalCandidate& candidate, bool running,
                                           const CancelCheck& cancelled)
{
    if (! juce::MessageManager::existsAndIsCurrentThread())
        return juce::Result::fail (messageThreadText);

    // The candidate's own earlier lock is on this same mutex: let it go before trying.
    if (candidate.lock.owns_lock())
        candidate.lock.unlock();
    RVL_ASSERT_NOT_AUDIO_THREAD();
    std::unique_lock<std::mutex> lock (chainMutex, std::try_to_lock);
    if (! lock.owns_lock() || (! running && activeRenders.load() != 0))
        return juce::Result::fail (renderBusyText);
    candidate.lock = std::move (lock);

    candidate.latencyTotal = 0;
    candidate.headphoneNoise = payload.headphoneNoise;

    if (isVocalEditorOpen())
        return juce::Result::fail (editorOpenText);
    if (auto r = validateProcessingPayload (VocalProcessingPayload (payload)); r.failed())
        return r;

    for (const auto& row : payload.rows)
    {
        if (cancelled && cancelled())
            return juce::Result::fail (cancelledText);
        if (! isValidVst3HostState (row.state))
            return juce::Result::fail (invalidStateText);

        auto node = std::make_unique<Node>();
        node->description = row.description;
        copyState (node->state, row.state);
        node->bypassed = row.bypassed;
        node->streamOnly = row.streamOnly;
        node->rowId = row.rowId;
        node->classUid = row.classUid;
        if (! instantiateEffect (*node))
            return juce::Result::fail (notActivatedText + node->statusText);

        if (running)
        {
            // Parameter changes of a chain not yet live must not move the host's generation,
            // and the new voice starts at its final wet/dry mix.
            node->generationLink = nullptr;
            node->fade = node->bypassed ? 0.0f : 1.0f;
        }
        if (! node->bypassed)
            candidate.latencyTotal += node->latency.load();
        candidate.nodes.push_back (std::move (node));
    }
    return juce::Result::ok();
}

juce::Result VstHost::activateVocalPayload (const Vst3Payload& payload, VocalCandidate& candidate)
{
    auto result = buildVocalCandidate (payload, candidate, false, {});
    // Only a built candidate keeps the chain mutex; a failed one must not block the host.
    if (result.failed() && candidate.lock.owns_lock())
        candidate.lock.unlock();
    return result;
}

juce::Result VstHost::prepareVocalCandidate (const Vst3Payload& payload, VocalCandidate& candidate,
                                             const CancelCheck& cancelled)
{
    auto result = buildVocalCandidate (payload, candidate, true, cancelled);
    if (candidate.lock.owns_lock())
        candidate.lock.unlock();
    return result;
}

void VstHost::commitVocalCandidate (VocalCandidate& candidate)
{
    registerProfilerInstances (false);
    takeHeadphonePathAway(); // the upkeep rebuilds the twins for the new chain

    headphoneNoiseAmount.store (juce::jlimit (0, Vst3Payload::maxHeadphoneNoise, (int)candidate.headphoneNoise));

    for (auto& node : candidate.nodes)
        node->generationLink = &generation;

    std::swap (chains[voiceChain], candidate.nodes);

    auto& nodes = chains[voiceChain];
    ++revision[voiceChain];
    recomputeVoiceFaulted();
    voiceEffectCount.store ((std::int32_t)nodes.size());

    updateHeavyPluginOffload (voiceChain, false);

    std::int64_t latency = candidate.latencyTotal;
    for (const auto& node : nodes)
        if (! node->bypassed && node->heavyWorker != nullptr && node->heavyWorker->isRunning())
            latency += node->heavyWorker->getLatency();
    const auto published = (std::int32_t)juce::jmin<std::int64_t> (latency, std::numeric_limits<std::int32_t>::max());
    chainLatency[voiceChain].store (published);
    headphoneLatency.store (published);

    generation.fetch_add (1);
    registerProfilerInstances (false);
}

juce::Result VstHost::switchToRetainedVocalChain()
{
    RVL_ASSERT_NOT_AUDIO_THREAD();
    std::unique_lock<std::mutex> lock (chainMutex, std::try_to_lock);
    if (! lock.owns_lock())
        return juce::Result::fail (controlBusyText);
    if (isVocalEditorOpen())
        return juce::Result::fail (switchEditorText);

    auto result = juce::Result::ok();
    for (auto& node : chains[voiceChain])
    {
        if (node->instance == nullptr || node->faulted.load())
        {
            result = juce::Result::fail (retainedUnavailableText);
            break;
        }
        // A worker must not run the plug-in while it is prepared again.
        if (node->heavyWorker != nullptr && node->heavyWorker->isRunning())
            node->heavyWorker->stop();
        node->instance->reset();
        prepareEffect (*node);
        node->fade = node->bypassed ? 0.0f : 1.0f;
    }

    // Also after a failure: the effects already prepared get their workers back.
    updateHeavyPluginOffload (voiceChain, false);
    reprepareHeadphoneTwins (false);
    publishChainLatencies();
    return result;
}
} // namespace rvl
