#include "dsp/ThreadRole.h"
#include "plugins/VstHost.h"

#include "dsp/CpuDispatch.h"
#include "dsp/DrainWait.h"

#include "plugins/HeadphoneTwins.h"
#include "plugins/MessageThreadLock.h"
#include "plugins/SampleConditioning.h"
#include "plugins/VstHostNode.h"

#include <chrono>
#include <cmath>
#include <thread>
#include <type_traits>

/*  Implementation notes

    Audio side: a render counts itself into the gates of the change protocol before it
    reads a chain and out after its last write; it never locks, allocates or waits.

    Device preparation runs on the device worker with the chain mutex held (it is the one
    user that waits for it). JUCE's VST3 host takes the message-manager lock inside
    prepareToPlay, and the message thread may at that moment be waiting for the chain
    mutex (switching the profiler on) or for the engine mutex the worker holds. So the
    worker takes the message-manager lock itself, with a deadline, before it touches any
    plug-in; when the message thread does not yield in time the preparation is refused as
    "did not yield" (prepareState 1) instead of waiting for ever. On the message thread the
    lock is already held and nothing waits.
*/

namespace rvl
{
static_assert (std::is_convertible_v<decltype (&VstHost::renderVocalChainCallback), HostedChainCallback>,
               "the vocal processor calls the Voice chain through this type");

namespace
{
// These checks read every plug-in's output once a block, so each comes in an eight-lane
// version for processors that have one; the loader picks it once, at start-up (never in a
// sanitizer build, see CpuDispatch.h).
#if RVL_TARGET_CLONES
#define RVL_EIGHT_LANES __attribute__ ((target_clones ("avx2", "default")))
#else
#define RVL_EIGHT_LANES
#endif

// Output is nearly always within range: check with a read-only pass and sanitise only
// when something is not.
RVL_EIGHT_LANES void sanitizeInPlace (float* x, int frames) noexcept
{
    int outOfRange = 0;
    for (int i = 0; i < frames; ++i)
        outOfRange |= ! (std::abs (x[i]) <= 16.0f); // also true for NaN and infinities
    if (outOfRange != 0)
        for (int i = 0; i < frames; ++i)
            x[i] = sanitizeSample (x[i]);
}

// Copies and reports whether any sample needs sanitising, in one vectorised pass.
RVL_EIGHT_LANES bool copyChecked (float* out, const float* in, int frames) noexcept
{
    int outOfRange = 0;
    for (int i = 0; i < frames; ++i)
    {
        const float x = in[i];
        out[i] = x;
        outOfRange |= ! (std::abs (x) <= 16.0f);
    }
    return outOfRange != 0;
}

void copySanitized (float* out, const float* in, int frames) noexcept
{
    if (copyChecked (out, in, frames))
        for (int i = 0; i < frames; ++i)
            out[i] = sanitizeSample (out[i]);
}

// The signal between effects. A fully wet stereo effect's output stays in its own buffer,
// not yet sanitised, and is sanitised where it is next read: while the next effect copies
// it in, or when it is copied into the caller's buffers because something needs them (a
// crossfade, a mono output, leaving the chain). That saves a copy and a pass per effect.
class ChainSignal
{
public:
    ChainSignal (float* l, float* r, int n) noexcept
        : left (l)
        , right (r)
        , frames (n)
        , sourceLeft (l)
        , sourceRight (r)
    {
    }

    /** Whether the signal is a plug-in output that has not been sanitised yet. */
    bool isRaw() const noexcept { return sourceLeft != left; }
    const float* currentLeft() const noexcept { return sourceLeft; }
    const float* currentRight() const noexcept { return sourceRight; }

    /** Sanitises a raw signal where it lies (for readers that mix channels). */
    void sanitize() noexcept
    {
        if (! isRaw())
            return;
        sanitizeInPlace (sourceLeft, frames);
        sanitizeInPlace (sourceRight, frames);
    }

    void forwardFrom (float* l, float* r) noexcept
    {
        sourceLeft = l;
        sourceRight = r;
    }

    void flush() noexcept
    {
        if (! isRaw())
            return;
        copySanitized (left, sourceLeft, frames);
        copySanitized (right, sourceRight, frames);
        sourceLeft = left;
        sourceRight = right;
    }

private:
    float* left;
    float* right;
    int frames;
    float* sourceLeft;
    float* sourceRight;
};

bool isFullyWetStereo (const VstHost::Node& node) noexcept
{
    return node.fade == 1.0f && ! node.bypassed && node.numOutputs == 2 && node.buffer.getNumChannels() >= 2;
}

double clampHostRate (double rate) noexcept
{
    if (! std::isfinite (rate))
        return 48000.0;
    return juce::jlimit (8000.0, 192000.0, rate);
}

void loadNodeInput (VstHost::Node& node, ChainSignal& signal, int frames) noexcept
{
    const int channels = juce::jmax (node.numInputs, node.numOutputs);
    if (node.buffer.getNumChannels() != channels || node.buffer.getNumSamples() != frames)
        node.buffer.setSize (channels, frames, false, false, true); // within the 2 x 256 held: no allocation
    auto* c0 = node.buffer.getWritePointer (0);
    auto* c1 = channels > 1 ? node.buffer.getWritePointer (1) : nullptr;
    if (node.numInputs == 1)
    {
        signal.sanitize();
        const auto* left = signal.currentLeft();
        const auto* right = signal.currentRight();
        for (int i = 0; i < frames; ++i)
            c0[i] = (left[i] + right[i]) * 0.5f;
        if (c1 != nullptr)
            juce::FloatVectorOperations::clear (c1, frames);
    }
    else if (signal.isRaw())
    {
        copySanitized (c0, signal.currentLeft(), frames);
        if (c1 != nullptr)
            copySanitized (c1, signal.currentRight(), frames);
    }
    else
    {
        juce::FloatVectorOperations::copy (c0, signal.currentLeft(), frames);
        if (c1 != nullptr)
            juce::FloatVectorOperations::copy (c1, signal.currentRight(), frames);
    }
}

void zero (float* left, float* right, int frames) noexcept
{
    juce::FloatVectorOperations::clear (left, frames);
    juce::FloatVectorOperations::clear (right, frames);
}
} // namespace

// The bypass crossfade: 5 ms for a full swing, from the dry signal in left/right.
void writeNodeOutput (VstHost::Node& node, float* left, float* right, int frames, double rate) noexcept
{
    const float target = node.bypassed ? 0.0f : 1.0f;
    const auto* c0 = node.buffer.getReadPointer (0);
    const auto* c1 = node.numOutputs > 1 && node.buffer.getNumChannels() > 1 ? node.buffer.getReadPointer (1) : c0;

    const float step = (float)(1.0 / (0.005 * rate));
    float fade = node.fade;
    for (int i = 0; i < frames; ++i)
    {
        fade += juce::jlimit (-step, step, target - fade);
        const auto wetLeft = sanitizeSample (c0[i]);
        const auto wetRight = sanitizeSample (c1[i]);
        left[i] = fade >= 1.0f ? wetLeft : left[i] + (wetLeft - left[i]) * fade;
        right[i] = fade >= 1.0f ? wetRight : right[i] + (wetRight - right[i]) * fade;
    }
    node.fade = fade;
}

void VstHost::setVoiceHold (bool hold) noexcept
{
    if (hold && ! voiceHeld.load())
        holdEpoch.fetch_add (1);
    voiceHeld.store (hold);
}

void VstHost::renderVocalChainCallback (void* context, float* left, float* right, int count, bool held) noexcept
{
    auto& host = *static_cast<VstHost*> (context);
    host.headphoneView.active = 0;
    host.setVoiceHold (held);
    host.renderChain (voiceChain, left, right, count);
}

void VstHost::processChain (int chain, float* left, float* right, int frames) noexcept
{
    if (isAppChain (chain))
        processAppInsertChain (chain - appInsert1, left, right, frames);
    else if (isValidChain (chain))
        renderChain (chain, left, right, frames);
}

bool VstHost::processAppInsertChain (int lane, float* left, float* right, int frames) noexcept
{
    if (lane >= 0 && lane < numAppLanes && pluginsEnabled.load() && ! laneNeedsReprepare[(size_t)lane].load()
        && renderChain (appInsert1 + lane, left, right, frames))
        return true;
    if (frames >= 1 && frames <= Node::maxFrames)
        zero (left, right, frames);
    return false;
}

bool VstHost::canChainRun (int chain, const NodeList& nodes) const noexcept
{
    bool anyActive = false;
    for (const auto& node : nodes)
    {
        if (node->bypassed)
            continue;
        if (node->instance == nullptr || node->faulted.load() || node->latency.load() != 0)
            return false;
        anyActive = true;
    }
    return anyActive || ! isReturnChain (chain);
}

void VstHost::leaveChain (int chain) noexcept
{
    if (chain == voiceChain)
        leaveGate (voiceGate);
    if (isAppChain (chain))
        leaveGate (laneGate[(size_t)(chain - appInsert1)]);
    else
        activeRenders.fetch_sub (1);
}

void VstHost::reportVocalFault() noexcept
{
    voiceFaulted.store (true);
    if (auto callback = faultCallback.load())
        callback (faultContext.load());
}

bool VstHost::renderChain (int chain, float* left, float* right, int frames) noexcept
{
    if (frames < 1 || frames > Node::maxFrames || ! isValidChain (chain))
        return false;

    if (chain == voiceChain)
    {
        if (voiceHeld.load() || holdEpoch.load() != preparedEpoch.load() || ! tryEnterGate (voiceGate))
        {
            zero (left, right, frames);
            return false;
        }
        activeRenders.fetch_add (1);
        if (paused.load())
        {
            leaveChain (chain);
            return false;
        }
    }
    else if (isAppChain (chain))
    {
        if (! tryEnterGate (laneGate[(size_t)(chain - appInsert1)]))
            return false;
    }
    else
    {
        activeRenders.fetch_add (1);
        if (paused.load())
        {
            activeRenders.fetch_sub (1);
            return false;
        }
    }

    auto& nodes = chains[(size_t)chain];
    const bool strict = chain >= sharedReturn1;
    if (strict && ! canChainRun (chain, nodes))
    {
        leaveChain (chain);
        return false;
    }

    // The headphone path: its gate is left after the chain's own (the Voice chain has no
    // early way out below).
    HeadphoneTwinSet* twins = nullptr;
    const bool inHeadphonePath = chain == voiceChain && headphonePathEnabled.load() && tryEnterGate (headphoneGate);
    if (inHeadphonePath)
        twins = audioTwinSet.load();
    bool copied = false;

    const bool recording = profiler.isRecording();
    ChainSignal signal (left, right, frames);
    for (size_t position = 0; position < nodes.size(); ++position)
    {
        auto& node = *nodes[position];
        if (twins != nullptr && ! copied && node.serial == twins->firstStreamOnlySerial)
        {
            copySanitized (headphoneLeft.data(), signal.currentLeft(), frames);
            copySanitized (headphoneRight.data(), signal.currentRight(), frames);
            copied = true;
        }
        if (node.faulted.load())
        {
            if (chain == voiceChain)
                reportVocalFault();
            continue;
        }
        if (node.instance == nullptr)
            continue;
        if (node.bypassed && (strict || node.fade == 0.0f))
            continue;

        loadNodeInput (node, signal, frames);
        if (node.heavyWorker != nullptr && node.heavyWorker->isRunning())
        {
            // The worker returns its output in the node's buffer and the equally delayed
            // dry signal, which the bypass fade then mixes against.
            signal.flush();
            renderOffloaded (node, left, right, frames);
            writeNodeOutput (node, left, right, frames, sampleRate);
            continue;
        }
        node.midi.clear();
        // Only the rendering thread writes it; readers only need a recent count.
        node.processCount.store (node.processCount.load (std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        const auto start = recording ? PluginCallProfiler::nowNs() : 0;
        bool threw = false;
        try
        {
            node.instance->processBlock (node.buffer, node.midi);
        }
        catch (...)
        {
            threw = true;
            node.faulted.store (true);
            node.needsReprepare.store (true);
            if (chain == voiceChain)
                reportVocalFault();
        }
        if (recording)
            profiler.recordPluginCall (node.serial, chain, (int)position, frames, PluginCallProfiler::nowNs() - start,
                                       node.bypassed, threw);
        if (strict && (threw || node.latency.load() != 0))
        {
            signal.flush();
            leaveChain (chain);
            return false;
        }
        if (isReturnChain (chain))
            node.fade = 1.0f;
        if (threw)
            continue;
        if (isFullyWetStereo (node))
        {
            // Fully wet: the dry input is not part of the result, so a non-finite dry
            // sample that the effect cleaned up cannot come back as NaN.
            signal.forwardFrom (node.buffer.getWritePointer (0), node.buffer.getWritePointer (1));
        }
        else
        {
            signal.flush();
            writeNodeOutput (node, left, right, frames, sampleRate);
        }
    }
    signal.flush();
    if (copied)
        renderHeadphonePath (*twins, frames, recording);

    if (strict && ! canChainRun (chain, nodes))
    {
        leaveChain (chain);
        return false;
    }
    leaveChain (chain);
    if (inHeadphonePath)
        leaveGate (headphoneGate);
    return true;
}

void VstHost::prepareEffect (Node& node)
{
    if (node.instance == nullptr)
        return;
    auto& instance = *node.instance;
    instance.releaseResources();
    instance.setRateAndBufferSizeDetails (sampleRate, Node::maxFrames);
    instance.prepareToPlay (sampleRate, Node::maxFrames);
    node.latency.store (juce::jmax (0, instance.getLatencySamples()));
    if (node.buffer.getNumChannels() != 2 || node.buffer.getNumSamples() != Node::maxFrames)
        node.buffer.setSize (2, Node::maxFrames);
    node.midi.ensureSize (4096);
    node.fade = 0.0f;
}

bool VstHost::prepareToPlay (double rate, int block)
{
    RVL_ASSERT_NOT_AUDIO_THREAD();
    std::unique_lock<std::mutex> lock (chainMutex);
    if (isEditorOpening())
    {
        prepareState.store (3);
        return false;
    }

    paused.store (true);
    pluginsEnabled.store (false);
    constexpr std::uint32_t allLanes = 0xf;
    closeLanes (allLanes);

    if (! waitUntilDrained ([&]
                            {
                                return ! audioSideBusy (allLanes, true);
                            },
                            100))
    {
        prepareState.store (1);
        openLanes (allLanes);
        return false;
    }

    BoundedMessageLock messageLock (devicePreparationWaitMs);
    if (! messageLock.isLocked())
    {
        prepareState.store (1);
        openLanes (allLanes);
        return false;
    }

    bool prepared = false;
    try
    {
        prepared = prepareUnderMessageLock (rate, block);
    }
    catch (...)
    {
        prepared = false;
    }
    if (! prepared)
    {
        prepareState.store (2);
        openLanes (allLanes);
        return false;
    }
    prepareState.store (0);
    pluginsEnabled.store (true);
    paused.store (false);
    openLanes (allLanes);
    return true;
}

bool VstHost::prepareUnderMessageLock (double rate, int block)
{
    recomputeVoiceFaulted();
    const auto epoch = holdEpoch.load();

    sampleRate = clampHostRate (rate);
    deviceBlockSize = block < 1 ? 256 : juce::jlimit (16, 2048, block);
    spinBudgetNs = (std::int64_t) ((double)juce::jmin (deviceBlockSize, 256) * 450000000.0 / sampleRate);

    for (auto chain : { voiceChain, streamChain })
        for (auto& node : chains[(size_t)chain])
            if (node->instance != nullptr)
                node->instance->reset();
    for (auto& nodes : chains)
        for (auto& node : nodes)
            prepareEffect (*node);
    updateHeavyPluginOffload (voiceChain, true);
    updateHeavyPluginOffload (streamChain, true);
    reprepareHeadphoneTwins (true);
    publishChainLatencies();
    for (int lane = 0; lane < numAppLanes; ++lane)
    {
        for (auto& node : chains[(size_t)(appInsert1 + lane)])
            if (node->instance != nullptr)
                node->instance->reset();
        laneNeedsReprepare[(size_t)lane].store (false);
    }
    preparedEpoch.store (epoch);
    return true;
}

void VstHost::reprepareAfterRestart()
{
    if (preparedEpoch.load() == holdEpoch.load())
        return;
    RVL_ASSERT_NOT_AUDIO_THREAD();
    std::unique_lock<std::mutex> lock (chainMutex, std::try_to_lock);
    if (! lock.owns_lock() || isEditorOpening())
        return;
    const auto epoch = holdEpoch.load();
    if (epoch == preparedEpoch.load())
        return;
    if (isGateClosed (closeGate (voiceGate)))
        return; // another writer holds it
    if (! isGateDrained (voiceGate.load()))
    {
        openGate (voiceGate);
        return;
    }

    try
    {
        for (auto& node : chains[voiceChain])
            if (node->instance != nullptr)
            {
                node->instance->reset();
                prepareEffect (*node);
            }
        updateHeavyPluginOffload (voiceChain, true);
        reprepareHeadphoneTwins (false);
        publishChainLatencies();
        preparedEpoch.store (epoch);
        recomputeVoiceFaulted();
        setStatusText ("Ready");
    }
    catch (...)
    {
        recomputeVoiceFaulted();
        setStatusText ("Plugin control operation failed.");
    }
    openGate (voiceGate);
}

std::int32_t VstHost::activeLatency (const NodeList& nodes) const noexcept
{
    std::int64_t sum = 0;
    for (const auto& node : nodes)
        if (node->instance != nullptr && ! node->bypassed && ! node->faulted.load())
            sum += (std::int64_t)node->latency.load()
                   + (node->heavyWorker != nullptr && node->heavyWorker->isRunning() ? node->heavyWorker->getLatency() : 0);
    return (std::int32_t)juce::jmin<std::int64_t> (sum, std::numeric_limits<std::int32_t>::max());
}

void VstHost::publishChainLatencies()
{
    voiceEffectCount.store ((std::int32_t)chains[voiceChain].size());
    for (int chain = 0; chain < numVstChains; ++chain)
        chainLatency[(size_t)chain].store (activeLatency (chains[(size_t)chain]));
    headphoneLatency.store (headphonePathLatency());
    for (int lane = 0; lane < numAppLanes; ++lane)
    {
        int active = 0;
        for (const auto& node : chains[(size_t)(appInsert1 + lane)])
            active += node->bypassed ? 0 : 1;
        appActiveCount[(size_t)lane].store (active);
    }
    if (profiler.isEnabled())
        registerProfilerInstances (false);
}

void VstHost::registerProfilerInstances (bool force)
{
    if (! force && ! profiler.isEnabled())
        return;
    for (int chain = 0; chain < numVstChains; ++chain)
    {
        const auto& nodes = chains[(size_t)chain];
        for (size_t j = 0; j < nodes.size(); ++j)
            profiler.registerInstance (nodes[j]->serial, nodes[j]->description, chain, (int)j, nodes[j]->rowId);
    }
    if (twinSet != nullptr)
        for (size_t k = 0; k < twinSet->twins.size(); ++k)
        {
            const auto& twin = *twinSet->twins[k].twin;
            profiler.registerInstance (twin.serial, twin.description, voiceChain, 100 + (int)k, twin.rowId + " headphones");
        }
}

void VstHost::resetProfiler (double rate)
{
    RVL_ASSERT_NOT_AUDIO_THREAD();
    const std::lock_guard<std::mutex> lock (chainMutex);
    profiler.prepare (rate);
    registerProfilerInstances (false);
}

bool VstHost::setProfilerEnabled (bool on)
{
    if (! on)
    {
        profiler.setEnabled (false);
        return true;
    }
    RVL_ASSERT_NOT_AUDIO_THREAD();
    const std::lock_guard<std::mutex> lock (chainMutex);
    if (! profiler.allocateBuffers())
        return false;
    registerProfilerInstances (true);
    profiler.setEnabled (true);
    return true;
}
} // namespace rvl
