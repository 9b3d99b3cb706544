#include "dsp/ThreadRole.h"
#include "plugins/EditorLease.h"
#include "plugins/HeadphoneTwins.h"
#include "plugins/VstHostNode.h"

/*  Implementation notes

    Editors are built while audio runs and may take long, so a lease is granted under the
    chain mutex and the mutex is released before the caller builds the window. The lease's
    opening phase then keeps every change, preparation and twin step away until the
    caller's opener has returned. The node holds only a weak reference: the window owns
    the lease, and the effect counts as having an open editor for exactly as long.

    The upkeep only tries the chain mutex and never waits; each step does nothing when
    there is nothing to do, so it is safe to call on every timer tick.
*/

namespace rvl
{
namespace
{
const juce::String staleText ("Effect chain changed. Review the rack and try again.");

bool isMessageThread()
{
    auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    return manager != nullptr && manager->isThisTheMessageThread();
}
} // namespace

juce::Result VstHost::openEditorLease (const EffectToken& token, const EditorOpener& opener)
{
    if (! isMessageThread())
        return juce::Result::fail ("Plugin editors must open on the message thread");

    std::shared_ptr<RackEditorLease> lease;
    {
        RVL_ASSERT_NOT_AUDIO_THREAD();
        std::unique_lock<std::mutex> lock (chainMutex, std::try_to_lock);
        if (! lock.owns_lock())
            return juce::Result::fail ("Plugin control is busy. Try again.");
        if (! isEffectTokenCurrent (token))
            return juce::Result::fail (staleText);
        auto& node = *chains[(size_t)token.chain][(size_t)token.index];
        if (node.instance == nullptr || node.faulted.load())
            return juce::Result::fail ("Plugin unavailable");
        if (node.hasOpenEditor())
            return juce::Result::fail ("This plugin already has an editor open");
        lease = std::make_shared<RackEditorLease> (node.instance);
        node.editorLease = lease;
    }

    // Held here until the opener has returned, so the opening phase ends on a living lease.
    const auto held = lease;
    try
    {
        if (opener)
            opener (std::move (lease));
    }
    catch (...)
    {
        // The lease dies with `held` unless the opener kept it; the node's reference expires with it.
        held->opening.store (false);
        return juce::Result::fail ("Plugin editor could not be opened");
    }
    held->opening.store (false);
    return juce::Result::ok();
}

bool VstHost::isEditorOpening() const
{
    for (const auto& nodes : chains)
        for (const auto& node : nodes)
            if (const auto lease = node->editorLease.lock(); lease != nullptr && lease->opening.load())
                return true;
    return false;
}

bool VstHost::anyEditorOpen (const NodeList& nodes)
{
    for (const auto& node : nodes)
        if (node->hasOpenEditor())
            return true;
    return false;
}

void VstHost::serviceDeferredWork()
{
    juce::String refusal;
    switch (prepareState.exchange (0))
    {
        case 0:
            break;
        case 1:
            refusal = "Plugin did not yield; audio remains stopped";
            break;
        case 3:
            refusal = "Plugin editor was opening; audio remains stopped";
            break;
        default:
            refusal = "Plugin preparation failed; audio remains stopped";
            break;
    }
    if (refusal.isNotEmpty())
        setStatusText (refusal);

    {
        RVL_ASSERT_NOT_AUDIO_THREAD();
        std::unique_lock<std::mutex> lock (chainMutex, std::try_to_lock);
        if (lock.owns_lock())
        {
            bool any = false;
            for (auto& nodes : chains)
                for (auto& node : nodes)
                    any = node->needsReprepare.exchange (false) || any;
            if (any)
                publishChainLatencies();
        }
    }

    // A success later in this tick must not hide a message of this tick: that audio
    // remains stopped, or that the headphones skip an effect.
    auto notice = refusal;
    const auto step = [this, &notice] (auto&& work)
    {
        const auto before = getStatusText();
        work();
        if (const auto after = getStatusText(); after != before && after != "Ready")
            notice = after;
    };
    step ([this]
          {
              reprepareAfterRestart();
          });
    step ([this]
          {
              updateHeadphoneTwins();
          });
    reprepareAppLanes();
    if (notice.isNotEmpty() && getStatusText() == "Ready")
        setStatusText (notice);
}

void VstHost::reprepareAppLanes()
{
    for (int lane = 0; lane < numAppLanes; ++lane)
    {
        if (! laneNeedsReprepare[(size_t)lane].load())
            continue;
        const auto chain = appInsert1 + lane;
        runChainChange ([this, lane, chain]
                        {
                            for (auto& node : chains[(size_t)chain])
                                if (node->instance != nullptr)
                                {
                                    node->instance->reset();
                                    prepareEffect (*node);
                                }
                            laneNeedsReprepare[(size_t)lane].store (false);
                            return juce::Result::ok();
                        },
                        false, 1u << lane);
    }
}

VstFaultSummary VstHost::getFaultSummary()
{
    VstFaultSummary summary;
    RVL_ASSERT_NOT_AUDIO_THREAD();
    std::unique_lock<std::mutex> lock (chainMutex, std::try_to_lock);
    if (! lock.owns_lock())
        return summary;

    summary.hostAvailable = true;
    std::vector<std::uint64_t> plan;
    std::uint64_t first = 0;
    bool chainStart = false;
    planHeadphoneTwins (plan, first, chainStart);
    summary.streamOnlyInUse = first != 0;
    summary.twinsActive = isHeadphonePathRendered() && isTwinPlanCurrent();

    if (summary.streamOnlyInUse)
        for (const auto serial : cannotRunTwice)
            if (const auto* node = findVoiceNode (serial))
            {
                ++summary.skippedEffects;
                summary.skippedNames.add (node->description.name);
            }
    if (summary.twinsActive)
        for (const auto& twin : twinSet->twins)
        {
            if (twin.twin->faulted.load())
            {
                ++summary.skippedEffects;
                summary.skippedNames.add (twin.twin->description.name);
            }
            else
            {
                ++summary.activeTwins;
            }
        }
    summary.headphoneLatency = headphoneLatency.load();
    return summary;
}

std::vector<HeavyPluginStats> VstHost::getHeavyPluginStats()
{
    std::vector<HeavyPluginStats> list;
    RVL_ASSERT_NOT_AUDIO_THREAD();
    std::unique_lock<std::mutex> lock (chainMutex, std::try_to_lock);
    if (! lock.owns_lock())
        return list;

    for (const auto chain : { voiceChain, streamChain })
        for (const auto& node : chains[(size_t)chain])
        {
            const auto* worker = node->heavyWorker.get();
            if (worker == nullptr)
                continue;
            const auto counters = worker->getCounters();
            HeavyPluginStats stats;
            stats.chain = chain == voiceChain ? "vocal" : "stream";
            stats.name = node->description.name;
            stats.audioBlocks = counters.audioBlocks;
            stats.fallbackBlocks = counters.fallbackBlocks;
            stats.fallbackFrames = counters.fallbackFrames;
            stats.spinWaits = counters.spinWaits;
            stats.workerBlocks = counters.workerBlocks;
            stats.skippedBlocks = counters.skippedBlocks;
            stats.lastUs = (double)counters.lastNs / 1000.0;
            stats.maxUs = (double)counters.maxNs / 1000.0;
            stats.meanUs = counters.workerBlocks > 0 ? (double)counters.totalNs / 1000.0 / (double)counters.workerBlocks : 0.0;
            stats.running = worker->isRunning();
            stats.latency = stats.running ? worker->getLatency() : 0;
            stats.failed = worker->hasFailed();
            list.push_back (std::move (stats));
        }
    return list;
}
} // namespace rvl
