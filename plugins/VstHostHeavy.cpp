#include "plugins/VstHost.h"

#include "plugins/SampleConditioning.h"
#include "plugins/VstHostNode.h"

/*  Implementation notes

    A heavy effect of the Voice or Stream chain runs on its own worker thread. The worker
    enters the chains through the same counters and gates as the audio thread, so every
    change, pause and preparation waits for a worker call exactly as for a callback, and a
    worker call that finds the host paused does nothing.
*/

namespace rvl
{
int VstHost::getHeavyWorkerLatency() const noexcept
{
    return juce::jlimit (1, HeavyPluginWorker::maxLatency, heavyBlocks.load() * deviceBlockSize);
}

bool VstHost::isOffloadWanted (const Node& node) const noexcept
{
    const auto mode = heavyMode.load();
    const auto latency = node.latency.load();
    return mode != 0 && node.instance != nullptr && ! node.faulted.load() && ! node.bypassed
           && (mode == 2 ? latency > 0 : latency >= 512);
}

void VstHost::updateHeavyPluginOffload (int chain, bool force)
{
    if (chain != voiceChain && chain != streamChain)
        return;

    const auto latency = getHeavyWorkerLatency();
    for (auto& node : chains[(size_t)chain])
    {
        const bool wanted = isOffloadWanted (*node);
        auto* worker = node->heavyWorker.get();
        if (worker != nullptr && worker->isRunning())
        {
            if (wanted && ! force && worker->getLatency() == latency && ! worker->hasFailed())
                continue;
            worker->stop();
        }
        if (! wanted)
            continue;

        if (node->heavyWorker == nullptr)
            node->heavyWorker = std::make_unique<HeavyPluginWorker>();
        node->heavyHost = this;
        node->voiceSide = chain == voiceChain;
        try
        {
            node->heavyWorker->start (latency, node.get(), &VstHost::heavyProcess, &VstHost::heavyEnter, &VstHost::heavyLeave);
        }
        catch (...)
        {
            // No thread: the effect stays in the callback.
            node->heavyWorker->stop();
        }
    }
}

bool VstHost::renderOffloaded (Node& node, float* left, float* right, int frames) noexcept
{
    auto* c0 = node.buffer.getWritePointer (0);
    auto* c1 = node.buffer.getNumChannels() > 1 ? node.buffer.getWritePointer (1) : nullptr;
    node.heavyWorker->process (c0, c1, frames, node.dryLeft.data(), node.dryRight.data(), spinBudgetNs);
    std::copy_n (node.dryLeft.data(), frames, left);
    std::copy_n (node.dryRight.data(), frames, right);
    // A mono-input effect was fed the mono sum; its dry is that sum on both sides.
    if (c1 == nullptr || node.numInputs == 1)
        std::copy_n (node.dryLeft.data(), frames, right);
    return true;
}

bool VstHost::heavyEnter (void* context) noexcept
{
    auto& node = *static_cast<Node*> (context);
    auto& host = *node.heavyHost;
    host.activeRenders.fetch_add (1);
    if (host.paused.load() || node.faulted.load())
    {
        host.activeRenders.fetch_sub (1);
        return false;
    }
    if (node.voiceSide
        && (host.voiceHeld.load() || host.holdEpoch.load() != host.preparedEpoch.load() || ! tryEnterGate (host.voiceGate)))
    {
        host.activeRenders.fetch_sub (1);
        return false;
    }
    return true;
}

void VstHost::heavyLeave (void* context) noexcept
{
    auto& node = *static_cast<Node*> (context);
    if (node.voiceSide)
        leaveGate (node.heavyHost->voiceGate);
    node.heavyHost->activeRenders.fetch_sub (1);
}

void VstHost::heavyProcess (void* context, float* left, float* right, int frames) noexcept
{
    auto& node = *static_cast<Node*> (context);
    if (frames < 1 || frames > Node::maxFrames || node.instance == nullptr)
        return;

    const int channels = juce::jmax (node.numInputs, node.numOutputs);
    auto& buffer = node.workerBuffer;
    if (buffer.getNumChannels() != channels || buffer.getNumSamples() != frames)
        buffer.setSize (channels, frames, false, false, true); // within the 2 x 256 held: no allocation
    std::copy_n (left, frames, buffer.getWritePointer (0));
    if (channels > 1)
        std::copy_n (right, frames, buffer.getWritePointer (1));
    node.workerMidi.clear();

    try
    {
        node.instance->processBlock (buffer, node.workerMidi);
    }
    catch (...)
    {
        node.faulted.store (true);
        node.needsReprepare.store (true);
        return;
    }
    node.processCount.fetch_add (1, std::memory_order_relaxed);

    const auto* out0 = buffer.getReadPointer (0);
    const auto* out1 = node.numOutputs > 1 && channels > 1 ? buffer.getReadPointer (1) : out0;
    for (int i = 0; i < frames; ++i)
    {
        left[i] = sanitizeSample (out0[i]);
        right[i] = sanitizeSample (out1[i]);
    }
}
} // namespace rvl
