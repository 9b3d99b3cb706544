/*
 * Keeps one effect's instance, buffers and change counters. Plug-in callbacks bump the counters,
 * flag latency changes for later upkeep and copy automatable parameter changes to a mirror
 * processor. A gate counts the callbacks inside, so swapping the mirror waits for them to leave.
 */
#include "plugins/VstHostNode.h"

#include "dsp/RealtimeDelete.h"

#include <thread>

namespace rvl
{
namespace
{
// Process-wide, starting at 1: a serial is never 0 and never reused.
std::atomic<std::uint64_t> nextNodeSerial { 1 };
} // namespace

std::uint64_t VstHost::Node::peekNextSerial() noexcept { return nextNodeSerial.load(); }

VstHost::Node::Node()
    : buffer (2, maxFrames)
    , rowId (juce::Uuid().toDashedString().toLowerCase())
    , serial (nextNodeSerial.fetch_add (1))
{
    buffer.clear();
    // Full size up front, so heavyProcess can resize it per block without allocating.
    workerBuffer.setSize (2, maxFrames);
    workerBuffer.clear();
    workerMidi.ensureSize (4096);
}

VstHost::Node::~Node()
{
    noteRealtimeFree();
    releaseInstance();
}

void VstHost::Node::releaseInstance()
{
    // The worker calls processBlock on this instance, so it stops before the instance is released.
    if (heavyWorker != nullptr)
        heavyWorker->stop();
    if (instance != nullptr)
        instance->removeListener (this);
    instance.reset();
}

bool VstHost::Node::hasOpenEditor() const
{
    return ! editorLease.expired() || (instance != nullptr && instance->getActiveEditor() != nullptr);
}

void VstHost::Node::audioProcessorParameterChanged (juce::AudioProcessor*, int parameterIndex, float newValue)
{
    parameterChangeCount.fetch_add (1);
    if (auto* link = generationLink.load())
        link->fetch_add (1);

    // Counted even when the gate is closed, so the decrement below balances on both paths.
    const auto previous = mirrorGate.fetch_add (1);
    if (! isGateClosed (previous))
        if (auto* target = mirrorTarget)
        {
            const auto& parameters = target->getParameters();
            if (parameterIndex >= 0 && parameterIndex < parameters.size() && parameters.getUnchecked (parameterIndex)->isAutomatable())
                parameters.getUnchecked (parameterIndex)->setValue (newValue);
        }
    mirrorGate.fetch_sub (1);
}

void VstHost::Node::audioProcessorChanged (juce::AudioProcessor* processor, const ChangeDetails& details)
{
    if (details.programChanged || details.nonParameterStateChanged)
        stateChangeCount.fetch_add (1);
    if (details.latencyChanged && processor != nullptr)
    {
        // A negative report becomes 0; the flag then makes serviceDeferredWork publish the chain
        // latencies again.
        latency.store (std::max (0, processor->getLatencySamples()));
        needsReprepare.store (true);
    }
}

void VstHost::Node::setMirrorTarget (juce::AudioProcessor* target)
{
    closeGate (mirrorGate);
    while (! isGateDrained (mirrorGate.load()))
        std::this_thread::yield();
    mirrorTarget = target;
    // With a null target the gate stays closed and callbacks skip the mirror.
    if (target != nullptr)
        openGate (mirrorGate);
}
} // namespace rvl
