/*
 * Loads a project in two steps that share one record. Preparation checks the input, builds new
 * nodes into the record and parks the chain mutex and the stopped app lanes there; the commit
 * exchanges the record's contents with the live chains, owners and names. The record keeps the
 * mutex and the lane stop until it is reset or destroyed, whether preparation failed, succeeded or
 * was committed. So the caller must let go of it before the app lanes can render again.
 */
#include "dsp/ThreadRole.h"
#include "plugins/PreparedVstProject.h"

#include "plugins/CrashMarker.h"
#include "plugins/VstHostNode.h"
#include "storage/AppInsertChecks.h"
#include "storage/ChainTextChecks.h"
#include "storage/ProjectVstChain.h"
#include "storage/VocalProcessingPayload.h"

/*  Implementation notes

    A project replaces all ten chains at once. Preparation builds every node beside the
    live chains while it holds the chain mutex and keeps the app lanes stopped, so nothing
    can change between the build and the swap; the live host is not touched until the
    commit, which only swaps lists and republishes. The prepared record then holds the
    previous chains and destroys them off the audio thread.
*/

namespace rvl
{
namespace
{
// One bit per app lane: bits 0 to 3 stand for lanes 0 to 3.
constexpr std::uint32_t allLanes = 0xf;

const juce::String returnRecoveryText ("Recovery mode: Retry unavailable to load this effect.");

// Returns the first match or null. The pointer leads into the bank, so it does not survive a
// push_back on it.
const AppInsertOwner* findOwner (const AppInsertOwnerBank& bank, const juce::String& identity)
{
    for (const auto& owner : bank)
        if (isSameAppInsertIdentity (owner.path, identity))
            return &owner;
    return nullptr;
}

void linkNodes (VstHost::NodeList& nodes, std::atomic<std::uint64_t>* link)
{
    for (auto& node : nodes)
        node->generationLink = link;
}
} // namespace

// Closes the gates of the lanes in the mask, so mask 0x5 stops lanes 0 and 2. It does not wait for
// a render already inside; the caller has to check for that.
void LaneStop::stop (std::array<GateWord, numAppLanes>& laneGates, std::uint32_t laneMask) noexcept
{
    // Reopens what an earlier stop closed; overwriting gates and mask first would leave those
    // lanes shut.
    release();
    gates = &laneGates;
    mask = laneMask;
    for (int lane = 0; lane < numAppLanes; ++lane)
        if ((mask & (1u << lane)) != 0)
            closeGate ((*gates)[(size_t)lane]);
}

void LaneStop::release() noexcept
{
    // A null pointer means nothing is stopped, which makes a second release harmless.
    if (gates == nullptr)
        return;
    for (int lane = 0; lane < numAppLanes; ++lane)
        if ((mask & (1u << lane)) != 0)
            openGate ((*gates)[(size_t)lane]);
    gates = nullptr;
    mask = 0;
}

PreparedVstProject::PreparedVstProject() = default;

PreparedVstProject::~PreparedVstProject() { reset(); }

// Also runs after a commit, when the lists hold the previous chains. A std::mutex must be unlocked
// by the thread that locked it, so this belongs on the thread that prepared the record.
void PreparedVstProject::reset() noexcept
{
    // The nodes go first, while the lanes are still stopped and the mutex still held.
    voice.clear();
    stream.clear();
    for (auto& nodes : returns)
        nodes.clear();
    for (auto& nodes : apps)
        nodes.clear();
    bank.clear();
    laneIdentities = {};
    laneNames = {};
    headphoneNoise = 0;
    // The gates open before the mutex is given up; otherwise its next holder could close the lanes
    // and have them opened again from here.
    laneStop.release();
    if (lock.owns_lock())
        lock.unlock();
    lock = {};
}

juce::Result VstHost::prepareProjectRestore (PreparedVstProject& prepared, const Vst3Payload& voice, const Vst3Payload& stream,
                                             bool exclusive, const ReturnChainTexts& returnChains,
                                             const AppInsertOwnerBank& bank, const LaneTexts& laneIdentities,
                                             const LaneTexts& laneNames)
{
    // The record may still own the chain mutex from an earlier preparation, and a thread must not
    // try to lock a std::mutex it already holds.
    prepared.reset();

    RVL_ASSERT_NOT_AUDIO_THREAD();
    std::unique_lock<std::mutex> lock (chainMutex, std::try_to_lock);
    if (! lock.owns_lock())
        return juce::Result::fail ("Plugin lifecycle busy; project unchanged");
    // From here each return, failures included, leaves the mutex with the record.
    prepared.lock = std::move (lock);

    // Closing comes before checking, so no lane render can start in between. renderChain counts
    // app lanes in their gates and the other chains in activeRenders, hence the two tests; a
    // render in progress is refused, not waited for.
    prepared.laneStop.stop (laneGate, allLanes);
    if (activeRenders.load() != 0 || audioSideBusy (allLanes, false))
        return juce::Result::fail ("Plugin rendering active; project unchanged");

    for (const auto& nodes : chains)
        if (anyEditorOpen (nodes))
            return juce::Result::fail ("Close plugin editors before opening a project");

    if (const auto checked = validateAppInsertBank (bank); checked.failed())
        return checked;

    // The lane owners become bank identities, so they follow the same rules.
    for (int lane = 0; lane < numAppLanes; ++lane)
    {
        const auto& identity = laneIdentities[(size_t)lane];
        if (identity.isEmpty())
            continue;
        if (! isValidAppInsertIdentity (identity) || ! isValidAppInsertName (laneNames[(size_t)lane]))
            return juce::Result::fail ("Invalid app insert owner");
        // Comparing with earlier lanes only tests each pair once: lane 3 against 0, 1 and 2.
        for (int other = 0; other < lane; ++other)
            if (isSameAppInsertIdentity (laneIdentities[(size_t)other], identity))
                return juce::Result::fail ("Application already owns another capture slot");
    }

    prepared.bank = bank;
    prepared.laneIdentities = laneIdentities;
    prepared.laneNames = laneNames;

    const bool recovery = isRecoveryModeActive();
    const auto crashed = crashedModules();

    for (int lane = 0; lane < numAppLanes; ++lane)
    {
        const auto& identity = laneIdentities[(size_t)lane];
        if (identity.isEmpty())
            continue;

        if (const auto* owner = findOwner (prepared.bank, identity))
        {
            // A lane with a saved owner gets its chain from the bank text, not from the lane
            // arguments.
            const auto chainText = owner->chainXml;
            if (const auto built = buildAppLaneNodes (chainText, prepared.apps[(size_t)lane], recovery); built.failed())
                return built;
            continue;
        }

        // An owner missing from the bank is added with an empty chain. With 31 entries it becomes
        // the 32nd; with 32 the project is refused.
        if (prepared.bank.size() >= 32)
            return juce::Result::fail ("App owner bank full; project unchanged");
        prepared.bank.push_back ({ identity, laneNames[(size_t)lane], writeVstChainXml (Vst3Payload {}) });
    }

    prepared.headphoneNoise = voice.headphoneNoise;

    for (const bool isVoice : { true, false })
    {
        auto& nodes = isVoice ? prepared.voice : prepared.stream;
        for (const auto& row : (isVoice ? voice : stream).rows)
        {
            // Only an exclusive load refuses a bad state here; the return rows below are checked
            // regardless.
            if (exclusive && ! isValidVst3HostState (row.state))
                return juce::Result::fail ("Invalid VST3 host state; project unchanged");

            auto node = std::make_unique<Node>();
            node->description = row.description;
            // A row saved without an id keeps the fresh one its node was constructed with.
            if (row.rowId.isNotEmpty())
                node->rowId = row.rowId;
            node->classUid = row.classUid;
            node->bypassed = row.bypassed;
            node->state = row.state;
            node->streamOnly = isVoice && row.streamOnly;
            // Both project families: a legacy project's chains would crash every start too.
            if (! holdIfCrashed (*node, crashed))
                instantiateEffect (*node);
            // Not part of a live chain yet; the commit sets the link.
            node->generationLink = nullptr;
            nodes.push_back (std::move (node));
        }
    }

    // A load above may have been interrupted and left its marker.
    const bool returnRecovery = isRecoveryModeActive();
    const auto returnCrashed = crashedModules();
    for (size_t index = 0; index < returnChains.size(); ++index)
    {
        const auto& text = returnChains[index];
        // The prepared list stays empty, so the commit clears that return chain.
        if (text.isEmpty())
            continue;

        Vst3Payload chain;
        if (const auto parsed = parseVstChainText (text, &chain); parsed.failed())
            return parsed;

        for (const auto& row : chain.rows)
        {
            if (! isValidVst3HostState (row.state))
                return juce::Result::fail ("Invalid Return VST3 state");

            auto node = std::make_unique<Node>();
            node->description = row.description;
            node->classUid = row.classUid;
            node->bypassed = row.bypassed;
            node->state = row.state;
            // A crash hold takes precedence over the recovery text. Either way the row is kept,
            // but canChainRun refuses a return chain while a row without an instance is not
            // bypassed.
            const bool held = holdIfCrashed (*node, returnCrashed);
            if (! held && returnRecovery)
                node->statusText = returnRecoveryText;
            else if (! held)
                instantiateEffect (*node);
            node->generationLink = nullptr;
            prepared.returns[index].push_back (std::move (node));
        }
    }

    return juce::Result::ok();
}

// Expects a record whose preparation succeeded and does not check it.
void VstHost::commitProjectRestore (PreparedVstProject& prepared)
{
    // Covers the outgoing chains and twins while they are still in place; publishChainLatencies
    // registers the new ones.
    registerProfilerInstances (false);

    // The twins mirror the old Voice chain; upkeep builds new ones for the new chain.
    takeHeadphonePathAway();
    headphoneNoiseAmount.store (juce::jlimit (0, Vst3Payload::maxHeadphoneNoise, prepared.headphoneNoise));

    linkNodes (prepared.voice, &generation);
    linkNodes (prepared.stream, &generation);

    // Only the lists change hands: nodes keep their addresses and none is destroyed here.
    std::swap (chains[voiceChain], prepared.voice);
    std::swap (chains[streamChain], prepared.stream);
    for (size_t index = 0; index < prepared.returns.size(); ++index)
        std::swap (chains[(size_t)sharedReturn1 + index], prepared.returns[index]);
    for (size_t lane = 0; lane < (size_t)numAppLanes; ++lane)
        std::swap (chains[(size_t)appInsert1 + lane], prepared.apps[lane]);
    std::swap (appInsertBank, prepared.bank);
    std::swap (appLaneIdentity, prepared.laneIdentities);
    std::swap (appLaneName, prepared.laneNames);

    for (int lane = 0; lane < numAppLanes; ++lane)
    {
        ++appOwnerGeneration[(size_t)lane];
        // A flag left from the old nodes would make processAppInsertChain silence the lane.
        laneNeedsReprepare[(size_t)lane].store (false);
    }
    for (auto& chainRevision : revision)
        ++chainRevision;

    for (int chain = sharedReturn1; chain < numVstChains; ++chain)
        linkNodes (chains[(size_t)chain], &generation);

    // Must precede publishing, since activeLatency adds the delay of a running worker.
    updateHeavyPluginOffload (voiceChain, false);
    updateHeavyPluginOffload (streamChain, false);
    recomputeVoiceFaulted();
    publishChainLatencies();

    // Comes last, so the count moves only after the chains and their published values are in
    // place.
    generation.fetch_add (1);
}
} // namespace rvl
