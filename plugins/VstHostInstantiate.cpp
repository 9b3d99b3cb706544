#include "plugins/VstHost.h"

#include "platform/LocalPathText.h"
#include "platform/MessageThreadWait.h"
#include "plugins/CrashMarker.h"
#include "plugins/EffectLayout.h"
#include "plugins/MessageThreadLock.h"
#include "plugins/ModuleFingerprint.h"
#include "plugins/ModulePreopenWorker.h"
#include "plugins/PluginLoadTimeStore.h"
#include "plugins/Vst3ModuleBinary.h"
#include "plugins/VstHostNode.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

/*  Implementation notes

    The one place where plug-in code is loaded into this process for use. Before the load
    the crash marker "loading-plugin.txt" (the module path) is written into the data
    folder and it is removed once the load returns, whatever its outcome; a marker that
    survives into the next start means the load killed the process, and the chain loaders
    then keep effects unloaded until an explicit instantiation returns again.

    A marker met outside a load names a module whose load killed the process. That module
    is held off (unloaded, bypassed) wherever a chain is built, and it stays in the marker,
    moved to the lines after the first, when other modules load: otherwise the first
    other load would clear it and the next start would load it, and crash, again. Only a
    load of that module itself (the user turning it on) ends its hold. A marker that holds
    modules but names no interrupted load is no recovery mode: the rest loads as usual.

    Off the message thread JUCE creates a plug-in by posting the creation to the message
    thread and waiting for it without a limit; with the message-manager lock held that
    wait never ends, as the lock parks the message thread. A load on another thread (an
    application's remembered chain rebuilt on the device worker) therefore posts the
    creation itself, gives up when the message thread has not taken it up in time, and
    takes the lock only for the state and preparation calls after it.
*/

namespace rvl
{
namespace
{
double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

// The same path rule as the chain readers: "//x" is refused here too.
bool moduleExists (const juce::String& path)
{
    return isAbsoluteLocalPath (path) && juce::File (path).exists();
}

const char* const hostBusyText = "Plugin host is busy; the plugin was not loaded. Retry manually.";

/** One creation handed to the message thread; abandoned when it was not taken up in time. */
struct PendingCreation
{
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false, finished = false, abandoned = false;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::String error;
};

/** Creates the plug-in on the message thread and waits for it; false when the message
    thread did not start the creation within timeoutMs (nothing is created then).
    [any thread but the message thread] */
bool createOnMessageThread (juce::AudioPluginFormatManager& formats, const juce::PluginDescription& description, double rate,
                            int block, int timeoutMs, std::unique_ptr<juce::AudioPluginInstance>& out, juce::String& error)
{
    auto job = std::make_shared<PendingCreation>();
    const bool posted = juce::MessageManager::callAsync ([job, &formats, description, rate, block]
                                                         {
                                                             {
                                                                 const std::lock_guard<std::mutex> guard (job->mutex);
                                                                 if (job->abandoned)
                                                                     return; // the caller and perhaps the host are gone
                                                                 job->started = true;
                                                             }
                                                             job->changed.notify_all();
                                                             juce::String e;
                                                             std::unique_ptr<juce::AudioPluginInstance> created;
                                                             try
                                                             {
                                                                 created = formats.createPluginInstance (description, rate, block, e);
                                                             }
                                                             catch (...)
                                                             {
                                                                 created.reset();
                                                                 e = juce::String::fromUTF8 ("Plugin failed while loading \xe2\x80\x94 state retained");
                                                             }
                                                             {
                                                                 const std::lock_guard<std::mutex> guard (job->mutex);
                                                                 job->instance = std::move (created);
                                                                 job->error = e;
                                                                 job->finished = true;
                                                             }
                                                             job->changed.notify_all();
                                                         });
    if (! posted)
        return false;
    // A message thread that says it is blocked waiting (perhaps for this very thread) will
    // not take the job up: give up at once, as the message lock does, rather than hold it
    // for the whole limit once per plug-in.
    std::unique_lock<std::mutex> guard (job->mutex);
    const auto giveUpAt = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    while (! job->changed.wait_for (guard, std::chrono::milliseconds (5), [&job]
                                    {
                                        return job->started;
                                    }))
    {
        if (platform::isMessageThreadWaiting() || std::chrono::steady_clock::now() >= giveUpAt)
        {
            job->abandoned = true;
            return false;
        }
    }
    // The message thread runs the creation now; it ends without waiting for this thread.
    job->changed.wait (guard, [&job]
                       {
                           return job->finished;
                       });
    out = std::move (job->instance);
    error = job->error;
    return true;
}

/** A plug-in made off the message thread and not used goes there to be destroyed. */
void destroyOnMessageThread (std::unique_ptr<juce::AudioPluginInstance> instance)
{
    std::shared_ptr<juce::AudioPluginInstance> held (std::move (instance));
    if (held != nullptr && ! juce::MessageManager::callAsync ([held] {}))
        held.reset();
}
} // namespace

bool VstHost::isRecoveryModeActive() const
{
    return readCrashMarkerState (getLoadingMarkerFile()).isInterrupted();
}

juce::StringArray VstHost::crashedModules() const
{
    return readCrashMarkerState (getLoadingMarkerFile()).crashedModules();
}

bool VstHost::instantiateEffect (Node& node)
{
    return instantiate (node, true);
}

bool VstHost::instantiate (Node& node, bool mayAdoptPreloaded)
{
    notePluginOperation();

    const auto modulePath = node.description.fileOrIdentifier;
    if (! moduleExists (modulePath))
    {
        node.statusText = juce::String::fromUTF8 ("Missing plugin \xe2\x80\x94 state retained");
        return false;
    }
    // The library's rule for links: code reached through a link someone else can redirect
    // is not the code that was validated.
    const auto links = resolveModuleLinks (juce::File (modulePath));
    if (links.refusedLink.isNotEmpty())
    {
        node.statusText = "Plugin module holds a symbolic link; not loaded";
        return false;
    }

    if (mayAdoptPreloaded && adoptPreloadedInstance (node))
        return true;

    // A module half-opened by the pre-open thread must not be entered twice at once.
    if (isPreopenRunning())
        preopenWorker->stop();

    const auto marker = getLoadingMarkerFile();
    auto held = crashedModules();
    held.removeString (modulePath);
    if (! writeCrashMarker (marker, makeCrashMarkerText (modulePath, held)))
    {
        node.statusText = "Cannot write plugin recovery state in " + dataFolder.getFullPathName();
        return false;
    }

    const bool loaded = loadInstance (node, links.real.getFullPathName());
    // Should this rewrite fail, the marker still names this module too: held off once more
    // is safe, losing the others' hold is not.
    if (held.isEmpty())
        marker.deleteFile();
    else
        writeCrashMarker (marker, makeCrashMarkerText ({}, held));
    node.heldAfterCrash = false;
    if (loaded)
        noteSlowLoad (node);
    return loaded;
}

bool VstHost::holdIfCrashed (Node& node, const juce::StringArray& crashed)
{
    const auto& path = node.description.fileOrIdentifier;
    if (path.isEmpty() || ! crashed.contains (path))
        return false;
    node.heldAfterCrash = true;
    node.bypassed = true;
    node.statusText = heldAfterCrashText;
    return true;
}

std::optional<VstHost::CrashHeldEffect> VstHost::findCrashHeldEffect() const
{
    std::unique_lock<std::mutex> lock (chainMutex, std::try_to_lock);
    if (! lock.owns_lock())
        return std::nullopt;
    for (int chain = 0; chain < numVstChains; ++chain)
        for (const auto& node : chains[(size_t)chain])
            if (node->heldAfterCrash)
                return CrashHeldEffect { chain, node->description.name };
    return std::nullopt;
}

void VstHost::noteSlowLoad (const Node& node)
{
    if (! (node.createMs >= PluginLoadTimeStore::slowLoadMs))
        return;

    // Only a module the pre-open thread could open on its own is worth recording.
    const auto& path = node.description.fileOrIdentifier;
    platform::LoadedModule resident;
    if (! resident.openResident (findVst3ModuleBinary (path)) || ! isPlainVst3Module (resident))
        return;
    getLoadTimeStore().recordLoadTime (path, node.createMs);
}

bool VstHost::loadInstance (Node& node, const juce::String& realModulePath)
{
    node.releaseInstance();
    // The module is opened at its real path, however the chain names it: one module
    // reached two ways is loaded once.
    auto description = node.description;
    if (realModulePath.isNotEmpty())
        description.fileOrIdentifier = realModulePath;
    node.createMs = node.restoreMs = node.prepareMs = 0.0;

    const bool onMessageThread = juce::MessageManager::existsAndIsCurrentThread();
    const auto t0 = nowMs();
    juce::String error;
    // A suite's in-process format answers for its own identifiers before the VST3 format.
    bool fixture = false;
    for (auto* format : fixtureFormats.getFormats())
        fixture = fixture || (format->getName() == node.description.pluginFormatName && format->fileMightContainThisPluginType (node.description.fileOrIdentifier));
    auto& formats = fixture ? fixtureFormats : formatManager;
    std::unique_ptr<juce::AudioPluginInstance> created;
    if (! onMessageThread && ! createOnMessageThread (formats, description, sampleRate, Node::maxFrames, messageThreadWaitMs, created, error))
    {
        node.statusText = hostBusyText;
        return false;
    }

    // JUCE's VST3 host expects the message thread for creation, state and preparation.
    BoundedMessageLock messageLock (messageThreadWaitMs);
    if (! messageLock.isLocked())
    {
        destroyOnMessageThread (std::move (created));
        node.statusText = hostBusyText;
        return false;
    }

    try
    {
        if (onMessageThread)
            created = formats.createPluginInstance (description, sampleRate, Node::maxFrames, error);
        node.instance = std::shared_ptr<juce::AudioPluginInstance> (std::move (created));
        const auto t1 = nowMs();
        node.createMs = t1 - t0;
        if (node.instance == nullptr)
        {
            node.statusText = error;
            return false;
        }

        const auto layout = chooseEffectLayout (*node.instance, node.description.numInputChannels);
        if (! layout.ok || node.description.isInstrument)
        {
            node.releaseInstance();
            node.statusText = "Only mono/stereo audio effects are supported";
            return false;
        }
        node.numInputs = layout.numInputs;
        node.numOutputs = layout.numOutputs;
        if (node.state.getSize() > 0)
            node.instance->setStateInformation (node.state.getData(), (int)node.state.getSize());
        const auto t2 = nowMs();
        node.restoreMs = t2 - t1;

        prepareEffect (node);
        node.prepareMs = nowMs() - t2;
        node.generationLink = &generation;
        node.instance->addListener (&node);
        node.statusText = {};
        node.faulted.store (false);
        return true;
    }
    catch (...)
    {
        // A plug-in that throws while it loads is treated like one that refused to load.
        node.releaseInstance();
        node.statusText = juce::String::fromUTF8 ("Plugin failed while loading \xe2\x80\x94 state retained");
        return false;
    }
}
} // namespace rvl
