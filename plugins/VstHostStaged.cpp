/*
 * Prepares plug-in instances ahead of time and hands them over on request. startModulePreopen
 * queues the wanted effects and starts a worker over their module files; once that worker has
 * finished, each loadNextStagedEffect call takes one queue entry and, if it loads, parks it in
 * `preloaded`. adoptPreloadedInstance later moves a matching instance into a node. The queue, its
 * index and `preloaded` belong together, so cancelStagedLoad clears all three.
 */
#include "dsp/ThreadRole.h"
#include "plugins/VstHost.h"

#include "plugins/ModulePreopenWorker.h"
#include "plugins/PluginLoadTimeStore.h"
#include "plugins/VstHostNode.h"
#include "storage/ChainTextChecks.h"

#include <algorithm>

/*  Implementation notes

    The staged load spreads a project's plug-in loads over message-thread ticks, one per
    call, so the window keeps painting; the instances wait in `preloaded` until the
    project's own instantiation adopts them. It only tries the chain mutex: a tick that
    finds it busy (a device preparation holds it and may be waiting for this very message
    thread) takes nothing and the next tick tries again.
*/

namespace rvl
{
// Cancels the previous staged load before the recovery check, so a call in recovery mode still
// leaves the queue empty.
void VstHost::startModulePreopen (std::vector<StagedEffect> effects)
{
    cancelStagedLoad();
    if (isRecoveryModeActive())
        return;
    // What a crash holds off is neither opened nor loaded ahead.
    const auto held = crashedModules();
    effects.erase (std::remove_if (effects.begin(), effects.end(), [&held] (const StagedEffect& e)
                                   {
                                       return held.contains (e.description.fileOrIdentifier);
                                   }),
                   effects.end());
    stagedQueue = std::move (effects);
    stagedRate = sampleRate;

    juce::StringArray modulePaths;
    // The worker gets each module once while the queue keeps every effect: three effects from two
    // module files give two paths but three loads.
    for (const auto& entry : stagedQueue)
        modulePaths.addIfNotAlreadyThere (entry.description.fileOrIdentifier);
    if (preopenWorker == nullptr)
        preopenWorker = std::make_unique<ModulePreopenWorker> (dataFolder.getChildFile ("opening-plugin-module.txt"),
                                                               getLoadTimeStore());
    preopenWorker->start (modulePaths);
}

PluginLoadTimeStore& VstHost::getLoadTimeStore()
{
    if (loadTimeStore == nullptr)
        loadTimeStore = std::make_unique<PluginLoadTimeStore> (dataFolder.getChildFile ("plugin-load-times.xml"));
    return *loadTimeStore;
}

bool VstHost::isPreopenRunning() const noexcept
{
    return preopenWorker != nullptr && preopenWorker->isRunning();
}

StagedLoadProgress VstHost::getStagedLoadProgress() const
{
    StagedLoadProgress progress;
    // Counts entries taken from the queue, failed ones included, because the index moves before
    // the load is tried.
    progress.done = (int)nextStagedIndex;
    progress.total = (int)stagedQueue.size();
    if (nextStagedIndex >= stagedQueue.size())
        return progress;
    progress.currentName = stagedQueue[(size_t)nextStagedIndex].description.name;

    if (! isPreopenRunning())
        return progress;
    progress.preopenRunning = true;
    progress.preopenElapsedMs = juce::Time::getMillisecondCounterHiRes() - preopenWorker->getStartTimeMs();
    const auto& paths = preopenWorker->getModulePaths();
    const auto index = preopenWorker->getCurrentIndex();
    // An index outside the list gives an empty path instead of a read past its end.
    const auto opening = juce::isPositiveAndBelow (index, paths.size()) ? paths[index] : juce::String();
    for (const auto& entry : stagedQueue)
        if (entry.description.fileOrIdentifier == opening)
        {
            progress.currentName = entry.description.name;
            break;
        }
    if (const auto record = loadTimeStore != nullptr ? loadTimeStore->find (opening) : std::nullopt)
        progress.recordedLoadMs = record->ms;
    return progress;
}

// True means one more instance waits in `preloaded`. False covers a finished queue, a running
// worker, a busy mutex and a failed load alike, so it does not by itself mean the end.
bool VstHost::loadNextStagedEffect()
{
    if (nextStagedIndex >= stagedQueue.size() || isPreopenRunning())
        return false;
    RVL_ASSERT_NOT_AUDIO_THREAD();
    std::unique_lock<std::mutex> lock (chainMutex, std::try_to_lock);
    if (! lock.owns_lock())
        return false;

    // Adoption demands an unchanged rate, so instances made at another rate are useless. With
    // three of five loaded at 44100 and the rate now 48000, the index returns to 0 and this same
    // call loads the first entry again.
    if (! (stagedRate == sampleRate))
    {
        preloaded.clear();
        nextStagedIndex = 0;
        stagedRate = sampleRate;
    }

    try
    {
        // Advancing before anything can fail means a broken entry is passed over instead of being
        // tried again at each tick.
        const auto& entry = stagedQueue[(size_t)nextStagedIndex++];
        auto node = std::make_unique<Node>();
        node->description = entry.description;
        node->state = entry.state;
        // A staged load never adopts: two identical effects need two preloaded instances.
        if (! isValidVst3HostState (node->state) || ! instantiate (*node, false))
            return false;
        node->generationLink = nullptr;
        preloaded.push_back (std::move (node));
        return true;
    }
    catch (...)
    {
        return false;
    }
}

void VstHost::cancelStagedLoad()
{
    if (preopenWorker != nullptr)
        preopenWorker->stop();
    preloaded.clear();
    stagedQueue.clear();
    nextStagedIndex = 0;
}

// Compares identity, name and state bytes, so the adopted instance was loaded with exactly the
// state the node wants. On false the node is untouched and the caller must instantiate it itself.
bool VstHost::adoptPreloadedInstance (Node& node)
{
    const auto& wanted = node.description;
    auto match = std::find_if (preloaded.begin(), preloaded.end(), [&] (const std::unique_ptr<Node>& candidate)
                               {
                                   const auto& d = candidate->description;
                                   return d.fileOrIdentifier == wanted.fileOrIdentifier && d.uniqueId == wanted.uniqueId
                                          && d.deprecatedUid == wanted.deprecatedUid && d.name == wanted.name
                                          && candidate->state == node.state;
                               });
    if (match == preloaded.end() || ! (stagedRate == sampleRate))
        return false;

    // Ownership leaves the vector before the erase, which would otherwise destroy the instance.
    // Erasing also keeps a second identical effect from matching the same entry.
    auto source = std::move (*match);
    preloaded.erase (match);
    // The waiting node dies at the end of this method while its instance lives on, so it must stop
    // listening first.
    source->instance->removeListener (source.get());
    node.releaseInstance();
    node.instance = std::move (source->instance);
    node.numInputs = source->numInputs;
    node.numOutputs = source->numOutputs;
    node.createMs = source->createMs;
    node.restoreMs = source->restoreMs;
    node.prepareMs = source->prepareMs;
    node.latency.store (source->latency.load());
    if (node.buffer.getNumChannels() != 2 || node.buffer.getNumSamples() != Node::maxFrames)
        node.buffer.setSize (2, Node::maxFrames);
    node.midi.ensureSize (4096);
    node.fade = 0.0f;
    node.generationLink = &generation;
    node.instance->addListener (&node);
    node.statusText = {};
    node.faulted.store (false);
    return true;
}
} // namespace rvl
