#pragma once

#include "plugins/HeavyPluginWorker.h"
#include "plugins/VstHost.h"

namespace rvl
{
/** One effect slot of a chain: the plug-in as indexed, its saved state, the running
    instance (none = unavailable row), its scratch buffers and the flags the audio thread
    reads. It hears its instance's parameter and state changes. */
class VstHost::Node : public juce::AudioProcessorListener
{
public:
    static constexpr int maxFrames = 256;

    /** An empty, unavailable slot with a fresh row id and serial. [any thread] */
    Node();
    ~Node() override;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int parameterIndex, float newValue) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override;

    /** Directs parameter mirroring to a headphone twin, waiting for callbacks inside. */
    void setMirrorTarget (juce::AudioProcessor* target);

    /** Drops the instance: unregisters from it first, then releases it. */
    void releaseInstance();

    /** Whether an editor lease of this node lives or its instance shows an editor.
        [message thread, or chain mutex held] */
    bool hasOpenEditor() const;

    /** The serial of the next node to be constructed, for tests. */
    static std::uint64_t peekNextSerial() noexcept;

    juce::PluginDescription description;
    juce::MemoryBlock state;
    std::shared_ptr<juce::AudioPluginInstance> instance;
    std::weak_ptr<RackEditorLease> editorLease;
    juce::String statusText;
    double createMs = 0.0, restoreMs = 0.0, prepareMs = 0.0;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    std::atomic<bool> faulted { false };
    std::atomic<bool> needsReprepare { false };
    std::atomic<std::int32_t> latency { 0 };
    std::atomic<std::uint64_t> processCount { 0 };
    std::atomic<std::uint64_t> parameterChangeCount { 0 };
    juce::String rowId;
    juce::String classUid;
    // Read by the instance's parameter callbacks, which may run on the message thread
    // while a worker that built the node is still linking it into its chain.
    std::atomic<std::atomic<std::uint64_t>*> generationLink { nullptr };
    bool bypassed = false;
    bool streamOnly = false;
    bool heldAfterCrash = false; // off and unloaded: loading its module killed an earlier run
    juce::AudioProcessor* mirrorTarget = nullptr;
    GateWord mirrorGate { gateClosedBit };
    std::atomic<std::uint64_t> stateChangeCount { 0 };
    int numInputs = 2, numOutputs = 2;
    float fade = 0.0f;
    const std::uint64_t serial;

    // Offload to a heavy-plug-in worker: the worker's own plug-in buffers, the delayed dry
    // signal it returns, and what its callbacks need. The worker is declared last so that
    // it stops before anything it uses goes.
    juce::AudioBuffer<float> workerBuffer;
    juce::MidiBuffer workerMidi;
    std::array<float, maxFrames> dryLeft {}, dryRight {};
    VstHost* heavyHost = nullptr;
    bool voiceSide = false;
    std::unique_ptr<HeavyPluginWorker> heavyWorker;

    Node (const Node&) = delete;
    Node& operator= (const Node&) = delete;
};

/** Writes the node's wet output over the dry signal in left/right with its bypass
    crossfade. [audio thread] */
void writeNodeOutput (VstHost::Node& node, float* left, float* right, int frames, double rate) noexcept;
} // namespace rvl
