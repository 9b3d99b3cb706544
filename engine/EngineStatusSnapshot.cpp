/*
 * Answers requests for the engine's state in three forms: a short sentence on music capture, a
 * multi-line routing text that includes it, and a JSON snapshot that embeds the performance
 * report. None of them waits for the engine mutex; when it is taken, the routing text says so and
 * goes on with the capture part, while the snapshot returns almost empty. The snapshot keeps the
 * engine mutex to its end and takes the chain mutex inside it, only for the part that walks the
 * plug-in nodes.
 */
#include "dsp/ThreadRole.h"
#include "engine/AudioEngine.h"

#include "dsp/ThreadPromotion.h"
#include "engine/CaptureLanes.h"
#include "io/ObsBridgeSection.h"
#include "platform/BackgroundQos.h"
#include "plugins/VstHostNode.h"

#include <juce_gui_basics/juce_gui_basics.h>

/*  Implementation notes
    The engine explains itself only on request. The snapshot try-locks the engine mutex
    (a lifecycle operation in progress gives the one-key answer at once) and the chain
    mutex for the per-chain part; the counters are read while the audio thread runs, so
    values of one snapshot need not belong to the same callback. The routing text and the
    music status take no engine lock for the lane part: they read atomics and the capture
    source's status under its own lock. */

namespace rvl
{
namespace
{
const char* const stageTimingSemantics =
    "live nontransactional counters since device epoch; per-stage sums across chunks per callback; maxima need not share a "
    "callback; clock reads included, counter publication excluded (use performance.deadlineMisses for full engine scope); "
    "excludes JUCE/driver work before and after engine callback";
const char* const processQosSemantics =
    "0 Windows default, 1 power throttling and timer coarsening opted out, 2 speed only, 3 refused, 4 default kept by RVL_BACKGROUND_QOS";
// Indexed by the position of a stage in the timer's sums, so the order must match the timer's
// stages, and there must be a name for each sum: the loop in getStatusSnapshot runs over the sums,
// not over this table.
const char* const stageNames[] = { "setup", "input", "vocal", "appsAndMix", "streamVst", "media", "returns", "output", "tail" };

// Called with the chain mutex held, which keeps the node in its chain while it is read. The fault
// flag, latency and call count are atomics, loaded one by one, so they may belong to different
// callbacks.
juce::var describeNode (const VstHost::Node& node)
{
    auto* object = new juce::DynamicObject();
    juce::var value (object);
    object->setProperty ("name", node.description.name);
    object->setProperty ("version", node.description.version);
    object->setProperty ("format", node.description.pluginFormatName);
    // describeHeavyWorker writes the same serial, so a worker's entry can be matched to its node
    // even when two plug-ins share a name.
    object->setProperty ("timingInstanceId", (juce::int64)node.serial);
    object->setProperty ("bypassed", node.bypassed);
    object->setProperty ("loaded", node.instance != nullptr);
    object->setProperty ("failed", node.faulted.load());
    object->setProperty ("reportedLatencySamples", (int)node.latency.load());
    object->setProperty ("processCalls", (juce::int64)node.processCount.load());
    return value;
}

// The node must have a heavy worker, because the pointer is dereferenced without a test; the loop
// over the chain nodes checks it before calling.
juce::var describeHeavyWorker (const VstHost::Node& node)
{
    const auto& worker = *node.heavyWorker;
    const auto counters = worker.getCounters();
    // Read once, so that "running" and the latency below agree: a worker seen as not running is
    // reported with a latency of 0.
    const bool running = worker.isRunning();
    auto* object = new juce::DynamicObject();
    juce::var value (object);
    object->setProperty ("name", node.description.name);
    object->setProperty ("timingInstanceId", (juce::int64)node.serial);
    object->setProperty ("running", running);
    object->setProperty ("faulted", node.faulted.load());
    object->setProperty ("pipelineLatencySamples", running ? worker.getLatency() : 0);
    object->setProperty ("blocks", (juce::int64)counters.audioBlocks);
    object->setProperty ("lateBlocks", (juce::int64)counters.fallbackBlocks);
    object->setProperty ("lateSamples", (juce::int64)counters.fallbackFrames);
    object->setProperty ("waitedBlocks", (juce::int64)counters.spinWaits);
    object->setProperty ("workerChunks", (juce::int64)counters.workerBlocks);
    object->setProperty ("passthroughChunks", (juce::int64)counters.skippedBlocks);
    // Nanoseconds to microseconds, then per block: 6000000 ns over 3 blocks gives 2000. Before the
    // first block the mean is 0 instead of a division by zero.
    object->setProperty ("workerMeanUs", counters.workerBlocks > 0 ? (double)counters.totalNs / 1000.0 / (double)counters.workerBlocks : 0.0);
    object->setProperty ("workerMaxUs", (double)counters.maxNs / 1000.0);
    object->setProperty ("workerLastUs", (double)counters.lastNs / 1000.0);
    return value;
}
} // namespace

// Turns the state of lane 0 into one sentence. A missing application source is answered first, so
// the status codes are only looked at when there is something to capture. A code outside 0 to 6
// gives an empty string.
juce::String AudioEngine::getMusicStatusText() const
{
    if (! hasApplicationSource())
        return "No music application selected.";
    // The lane's view of the route: OBS and a blocked lane are never monitored.
    const auto status = getLaneRouteState (0);
    switch (status.statusCode)
    {
        case 0:
            return "Music selected. Start audio to capture it.";
        case 1:
            return "Connecting to music application...";
        case 2:
            // The order of these tests matters. A usable route wins over everything else, and a
            // held route is named as the user's choice before its class is considered; only a
            // route that matches none of the three is called unverified.
            if (status.usable)
                return "Captured music monitoring on. Stream unchanged.";
            if (status.holdState == routeword::holdMusicHeld)
                return "Direct playback selected. Stream capture stays on.";
            if (status.routeClass == platform::routeDirectPlayback)
                return "Music plays directly. Captured monitor off.";
            return "Music routing could not be verified. Stream capture stays on.";
        case 3:
            return "Waiting for the music application to restart.";
        case 4:
            return "Music application unavailable. Trying to reconnect.";
        case 5:
            return "Application capture needs a running PulseAudio or PipeWire sound server.";
        case 6:
            return "Music capture could not start.";
        default:
            return {};
    }
}

// Builds the text in two parts: the device lines under the engine mutex, then the capture, stream
// and error lines after its release. A busy configuration therefore replaces only the first part.
juce::String AudioEngine::describeRouting() const
{
    juce::String text;
    {
        // The device and the request belong to the configuration worker; while it holds
        // the engine mutex neither can be read, and the text says so instead of waiting.
        RVL_ASSERT_NOT_AUDIO_THREAD();
        std::unique_lock<std::recursive_mutex> lock (engineMutex, std::try_to_lock);
        auto& manager = const_cast<SharedDeviceManager&> (deviceManager);
        if (! lock.owns_lock())
            text << "Audio configuration is busy. Try again.";
        else if (auto* device = manager.getCurrentAudioDevice())
        {
            // The output count is cached, so the channel names are not fetched on each call. The
            // device pointer alone is not a sufficient key: the same device can be prepared again,
            // and a new one can get an old address, so the preparation counter must match too. The
            // cached fields are written here with the engine mutex held.
            if (routingDevice != device || routingPreparation != preparationCounter.load())
            {
                routingDevice = device;
                routingPreparation = preparationCounter.load();
                routingOutputs = device->getOutputChannelNames().size();
            }
            // Channel indexes start at 0 and are shown from 1. With 8 outputs and first = 2 the
            // text reads "Output 3-4"; with only 3 outputs jmin leaves one channel and it reads
            // "Output 3-3".
            const auto outputs = routingOutputs;
            const auto first = currentRequest.outputChannel;
            text << juce::String (device->getCurrentSampleRate(), 0) << " Hz / " << device->getCurrentBufferSizeSamples()
                 << " samples\nReported underruns: " << manager.getXRunCount() << "\n"
                 << device->getName() << " / Input " << (currentRequest.inputChannel + 1) << " / Output " << (first + 1) << "-"
                 << (first + juce::jmin (outputs - first, 2));
        }
        else
            text << backendTypeName (currentRequest.backend) << "\nNo audio stream is open.";
    }

    auto& music = musicLane();
    CaptureStatus status;
    music.source.getStatus (status);
    text << "\nMusic capture: " << getMusicStatusText();
    // The cast to 32 unsigned bits makes a negative result code print as its usual eight hex
    // digits: -1 appears as 0xffffffff.
    text << "\nCapture PID: " << (juce::int64)status.targetProcessId << " / HRESULT: 0x"
         << juce::String::toHexString ((juce::uint32)status.hresult);
    text << "\nMusic FIFO drops: " << (juce::int64) const_cast<AppCaptureLane&> (music).source.getRing().getDropped()
         << " / underruns: " << (juce::int64)captureLanes->underrunTotal.load() << " / resyncs: " << (juce::int64)captureLanes->resyncTotal.load();
    // The correction is a ratio, shown in parts per million with one decimal: 0.00005 gives "50.0
    // ppm".
    text << "\nClock correction: " << juce::String ((double)captureLanes->musicDrift.load() * 1000000.0, 1) << " ppm";
    text << "\nInternal stream: " << (int)sampleRate.load() << " Hz stereo / " << obsBridgeStatusText (getObsStatus());
    text << "\n"
         << music.source.getDiagnosticText();
    const auto error = getLastDeviceError();
    if (error.isNotEmpty())
        text << "\nLast device-open error: " << error;
    return text;
}

// A caller must test snapshotAvailable first: when it is false it is the only key. Otherwise the
// engine mutex is held until the return, so the device cannot be replaced by a lifecycle operation
// between two keys.
juce::var AudioEngine::getStatusSnapshot() const
{
    auto* object = new juce::DynamicObject();
    juce::var snapshot (object);
    RVL_ASSERT_NOT_AUDIO_THREAD();
    std::unique_lock<std::recursive_mutex> lock (engineMutex, std::try_to_lock);
    if (! lock.owns_lock())
    {
        object->setProperty ("snapshotAvailable", false);
        return snapshot;
    }
    auto& host = const_cast<VstHost&> (vstHost);
    auto& manager = const_cast<SharedDeviceManager&> (deviceManager);

    object->setProperty ("snapshotAvailable", true);
    object->setProperty ("deviceEpoch", (juce::int64)preparationCounter.load());
    object->setProperty ("activeDevicePresent", manager.getCurrentAudioDevice() != nullptr);
    // This locks the engine mutex a second time on the same thread, which works only because the
    // mutex is recursive. As it is already held here, the embedded report includes the device and
    // request keys.
    object->setProperty ("performance", getPerformanceReport());
    object->setProperty ("listenToStream", const_cast<StreamMixer&> (streamMixer).getListenToStream());

    // One copy of the timer's figures serves all the stage keys, so the means below are divided by
    // the same callback count that is reported as stageCallbacks.
    const auto timings = stageTimer.snapshot();
    object->setProperty ("stageTimingEnabled", stageTimer.isEnabled());
    object->setProperty ("stageCallbacks", (juce::int64)timings.callbacks);
    object->setProperty ("stageDeadlineMisses", (juce::int64)timings.deadlineMisses);
    object->setProperty ("rejectedCallbacks", (juce::int64)timings.rejectedCallbacks);
    object->setProperty ("faultSilencedCallbacks", (juce::int64)timings.faultSilencedCallbacks);
    object->setProperty ("callbackMinimumFrames", timings.minimumFrames);
    object->setProperty ("callbackMaximumFrames", timings.maximumFrames);
    object->setProperty ("stageTimingSemantics", stageTimingSemantics);
    juce::Array<juce::var> stages;
    for (size_t k = 0; k < timings.sums.size(); ++k)
    {
        auto* stage = new juce::DynamicObject();
        stage->setProperty ("stage", stageNames[k]);
        // The sums are in nanoseconds: 9600000 over 400 callbacks gives 24 microseconds. Without
        // any callback yet the mean is reported as 0.
        stage->setProperty ("meanUs", timings.callbacks > 0 ? (double)timings.sums[k] / ((double)timings.callbacks * 1000.0) : 0.0);
        stage->setProperty ("maxUs", (double)timings.maxima[k] / 1000.0);
        stages.add (juce::var (stage));
    }
    object->setProperty ("stages", stages);

    describeThreadPromotion (*object, "callback", threadRoleCallback);
    describeThreadPromotion (*object, "worker", threadRoleWorker);
    object->setProperty ("processForeground", juce::Process::isForegroundProcess());
    object->setProperty ("processQos", getBackgroundQosResult());
    object->setProperty ("processQosSemantics", processQosSemantics);

    // At least 1, so that the division for streamAutoMs is valid even while the sample rate is
    // still 0. At 48000 Hz a device latency of 480 samples gives 10 ms.
    const auto rate = (double)juce::jmax (1u, sampleRate.load());
    object->setProperty ("streamAlignmentEnabled", alignment.isEnabled());
    object->setProperty ("streamAlignmentSamples", alignment.getAppDelay());
    object->setProperty ("streamAuto", alignment.isAuto());
    object->setProperty ("streamAutoMs", (double)alignment.getDeviceLatencySamples() * 1000.0 / rate);
    object->setProperty ("streamAutoApps", alignment.getAutoApps());
    object->setProperty ("streamOffsetMs", (double)alignment.getOffsetMs());
    object->setProperty ("streamVoiceDelaySamples", alignment.getVoiceDelay());

    const auto mode = vocalProcessor.getModeStatus();
    // The latency starts at 0 and stays there for modes without a figure of their own, including
    // VST3 with its flag set. VST3 otherwise uses the headphone latency, and the combined mode the
    // published word of chain 0.
    int monitorLatency = 0;
    if (mode.mode == (std::int32_t)VocalMode::vst3 && ! mode.flag)
        monitorLatency = (int)host.getHeadphoneLatency();
    else if (mode.mode == (std::int32_t)VocalMode::legacyCombined)
        monitorLatency = (int)host.getChainWord (0);
    object->setProperty ("vocalMonitorLatencySamples", monitorLatency);
    object->setProperty ("heavyPluginPolicy", host.getHeavyMode());
    object->setProperty ("heavyPluginDepthBlocks", host.getHeavyBlocks());

    // The summary try-locks the chain mutex itself, so it comes before the per-chain part.
    const auto summary = host.getFaultSummary();
    auto* headphoneLane = new juce::DynamicObject();
    headphoneLane->setProperty ("wanted", summary.streamOnlyInUse);
    headphoneLane->setProperty ("live", summary.twinsActive);
    headphoneLane->setProperty ("twins", summary.activeTwins);
    headphoneLane->setProperty ("skipped", summary.skippedEffects);
    headphoneLane->setProperty ("noiseDb", host.getHeadphoneNoiseAmount());
    object->setProperty ("headphoneLane", juce::var (headphoneLane));

    // Taken after the engine mutex and only tried, so a chain being edited cannot hold up the
    // snapshot or cause a deadlock through the lock order. Unlike the engine mutex this one is not
    // recursive: a call that locks it itself must stay outside the block below.
    std::unique_lock<std::mutex> chainLock (host.getChainMutex(), std::try_to_lock);
    const bool chainsLocked = chainLock.owns_lock();
    // When this is false, "chains" and "pluginTiming" are absent, while the keys before and after
    // them are still written.
    object->setProperty ("pluginSnapshotAvailable", chainsLocked);
    if (chainsLocked)
    {
        juce::Array<juce::var> chains;
        for (int chain = 0; chain < numVstChains; ++chain)
        {
            auto* entry = new juce::DynamicObject();
            juce::Array<juce::var> nodes, workers;
            for (const auto& node : host.getChainNodes (chain))
            {
                nodes.add (describeNode (*node));
                // Nodes without a worker appear only in "nodes", so the worker list can be shorter
                // and its positions do not match; timingInstanceId links the two.
                if (node->heavyWorker != nullptr)
                    workers.add (describeHeavyWorker (*node));
            }
            entry->setProperty ("owner", chain);
            entry->setProperty ("nodes", nodes);
            entry->setProperty ("reportedLatencySamples", (int)host.getChainWord (chain));
            entry->setProperty ("heavyPluginWorkers", workers);
            chains.add (juce::var (entry));
        }
        object->setProperty ("chains", chains);
        object->setProperty ("pluginTiming", host.getProfiler().writeJson());
    }
    // Assigning an empty lock releases the chain mutex here instead of at the end of the function.
    // No node may be touched below this line.
    chainLock = {};

    object->setProperty ("wetConfirmationRequired", false);
    juce::Array<juce::var> returnList;
    // One entry per return lane, in array order and including lanes that are not present, so a
    // position in the list is the lane's index.
    for (auto& lane : const_cast<std::array<ReturnLane, 4>&> (returns))
    {
        auto* entry = new juce::DynamicObject();
        // Loaded once, so the mute flag and the level belong to the same stored value. A muted
        // send is reported as 0.0 whatever level it keeps; the two output levels below are
        // reported as stored.
        const auto send = lane.vocalSend.load();
        entry->setProperty ("present", lane.present.load() != 0);
        entry->setProperty ("enabled", lane.enabled.load() != 0);
        entry->setProperty ("vocalSend", send.muted ? 0.0 : (double)send.level);
        entry->setProperty ("headphones", (double)lane.headphonesLevel.load().level);
        entry->setProperty ("stream", (double)lane.streamLevel.load().level);
        entry->setProperty ("routeBlocked", lane.isRouteBlocked());
        returnList.add (juce::var (entry));
    }
    object->setProperty ("returns", returnList);
    return snapshot;
}
} // namespace rvl
