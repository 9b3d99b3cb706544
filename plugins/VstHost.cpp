/*
 * Sets up and tears down the plug-in host and reports the state of its chains. Effect lists are
 * copied into snapshots under chainMutex, while chain latency is an atomic read without a lock and
 * the status text has its own mutex. Teardown closes the gates before it frees the nodes behind
 * them.
 */
#include "plugins/VstHost.h"
#include "dsp/ThreadRole.h"

#include "platform/NoFollowFiles.h"
#include "plugins/HeadphoneTwins.h"
#include "plugins/HeavyPluginSettings.h"
#include "plugins/ModulePreopenWorker.h"
#include "plugins/PluginLoadTimeStore.h"
#include "plugins/VstHostNode.h"
#include "storage/UserDataLocations.h"

#include <algorithm>
#include <thread>

namespace rvl
{
namespace
{
// A host without a folder gets a private one of its own, which goes with the host; where
// none could be made it keeps an unguessable path that a later write may still create.
juce::File chooseDataFolder (const juce::String& folder, juce::File& ownRoot)
{
    if (folder.isNotEmpty() && juce::File::isAbsolutePath (folder))
        return juce::File (folder);
    juce::File vst;
    if (createDiagnosticsVstFolder (platform::systemUserFolders(), vst).wasOk())
        ownRoot = vst.getParentDirectory();
    return vst;
}
} // namespace

// ownDataRoot must stay declared ahead of dataFolder: the initialiser of dataFolder writes to it,
// and constructing it later would wipe that value, so the private folder would not be removed.
VstHost::VstHost (const juce::String& folder)
    : dataFolder (chooseDataFolder (folder, ownDataRoot))
{
    formatManager.addFormat (new juce::VST3PluginFormat());

    openGate (headphoneGate);
    openGate (voiceGate);
    for (auto& gate : laneGate)
        openGate (gate);

    heavyMode.store (parseHeavyPluginMode (juce::SystemStats::getEnvironmentVariable ("RVL_HEAVY_PLUGIN_THREAD", "auto")));
    heavyBlocks.store (parseHeavyPluginBlocks (juce::SystemStats::getEnvironmentVariable ("RVL_HEAVY_PLUGIN_BLOCKS", "2")));
}

VstHost::~VstHost()
{
    cancelStagedLoad();
    paused.store (true);
    closeGate (voiceGate);
    closeGate (headphoneGate);
    // Clears the audio side's pointer while twinSet still owns the object, which is freed further
    // down.
    audioTwinSet.store (nullptr);
    for (auto& node : chains[voiceChain])
        node->setMirrorTarget (nullptr);
    for (auto& gate : laneGate)
        closeGate (gate);

    for (int chain = numVstChains; --chain >= 0;)
        chains[(size_t)chain].clear();
    stagedTwins.clear();
    twinSet.reset();

    // A throw-away folder of this host's own leaves nothing behind in the temporary folder.
    preopenWorker.reset();
    loadTimeStore.reset();
    if (ownDataRoot != juce::File())
        platform::removeTreeNoFollow (ownDataRoot);
}

// A busy mutex gives false instead of a wait, as does an invalid chain. std::mutex is not
// recursive, so the caller must not already hold chainMutex.
bool VstHost::getChainSnapshot (int chain, ChainSnapshot& out)
{
    if (! isValidChain (chain))
        return false;
    RVL_ASSERT_NOT_AUDIO_THREAD();
    std::unique_lock<std::mutex> lock (chainMutex, std::try_to_lock);
    if (! lock.owns_lock())
        return false;

    ChainSnapshot snapshot;
    snapshot.token = getChainToken (chain);
    if (isAppChain (chain))
        snapshot.appIdentity = appLaneIdentity[(size_t)(chain - appInsert1)];
    snapshot.latency = getChainWord (chain);
    for (const auto& node : chains[(size_t)chain])
        snapshot.effects.push_back (describeEffect (*node));
    out = std::move (snapshot);
    return true;
}

ChainToken VstHost::getChainToken (int chain) const
{
    ChainToken token;
    token.chain = chain;
    // Chain 7, for example, is app lane 1 and takes appOwnerGeneration[1] with revision[7]; other
    // chains have owner 0.
    token.appOwner = isAppChain (chain) ? (std::int64_t)appOwnerGeneration[(size_t)(chain - appInsert1)] : 0;
    token.revision = isValidChain (chain) ? revision[(size_t)chain] : 0;
    return token;
}

EffectSnapshot VstHost::describeEffect (const Node& node) const
{
    EffectSnapshot e;
    e.nodeSerial = node.serial;
    e.rowId = node.rowId;
    e.name = node.description.name;
    e.formatName = node.description.pluginFormatName;
    e.category = node.description.category;
    e.manufacturer = node.description.manufacturerName;
    e.file = node.description.fileOrIdentifier;
    e.statusText = node.statusText;
    e.latency = node.latency.load();
    e.loaded = node.instance != nullptr;
    e.faulted = node.faulted.load();
    e.bypassed = node.bypassed;
    e.streamOnly = node.streamOnly;
    e.heldAfterCrash = node.heldAfterCrash;

    if (node.streamOnly)
        return e;
    // Only loaded Voice effects behind the first stream-only one can be candidates: with A, B
    // (stream-only), C, the walk sets split at B, so C qualifies and A does not.
    bool split = false, candidate = false;
    for (const auto& other : chains[voiceChain])
    {
        if (other->streamOnly)
            split = true;
        else if (split && other.get() == &node && other->instance != nullptr
                 && std::find (cannotRunTwice.begin(), cannotRunTwice.end(), node.serial) == cannotRunTwice.end())
            candidate = true;
    }
    // A serial in cannotRunTwice gives 3 outright. A candidate starts at 1 and becomes 2 with a
    // twin in the rendered set, or 3 if that twin has faulted.
    if (std::find (cannotRunTwice.begin(), cannotRunTwice.end(), node.serial) != cannotRunTwice.end())
        e.headphoneState = 3;
    else if (candidate)
    {
        e.headphoneState = 1;
        // isHeadphonePathRendered has to come first: it rules out a null twinSet before the loop
        // dereferences it.
        if (isHeadphonePathRendered() && isTwinPlanCurrent())
            for (const auto& twin : twinSet->twins)
                if (twin.sourceSerial == node.serial)
                    e.headphoneState = twin.twin->faulted.load() ? 3 : 2;
    }
    return e;
}

std::int32_t VstHost::getChainWord (int chain) const noexcept
{
    return isValidChain (chain) ? chainLatency[(size_t)chain].load() : 0;
}

void VstHost::setHeadphoneNoiseReduction (int amount) noexcept
{
    const auto clamped = juce::jlimit (0, 30, amount);
    // exchange returns the old amount, so generation moves only on a real change: 45 clamps to 30
    // and changes nothing if 30 is already stored.
    if (headphoneNoiseAmount.exchange (clamped) != clamped)
        generation.fetch_add (1);
}

// lane must be 0 to 3. Both counters move even for an unchanged owner, which outdates earlier
// tokens: lane 2 moves appOwnerGeneration[2] and revision[8].
void VstHost::setAppLaneIdentity (int lane, const juce::String& executablePath, const juce::String& name)
{
    appLaneIdentity[(size_t)lane] = executablePath;
    appLaneName[(size_t)lane] = name;
    ++appOwnerGeneration[(size_t)lane];
    ++revision[(size_t)(appInsert1 + lane)];
}

void VstHost::setFaultCallback (FaultCallback callback, std::uint64_t context) noexcept
{
    // Stored ahead of the callback, so a thread that loads the new callback and then the context
    // does not get the older context.
    faultContext.store (context);
    faultCallback.store (callback);
}

juce::String VstHost::getStatusText() const
{
    const std::lock_guard<std::mutex> lock (statusMutex);
    return statusText;
}

void VstHost::setStatusText (const juce::String& text)
{
    const std::lock_guard<std::mutex> lock (statusMutex);
    statusText = text;
}
} // namespace rvl
