#pragma once

#include "dsp/HostedChain.h"
#include "engine/GateWord.h"
#include "plugins/ChainSnapshot.h"
#include "plugins/PluginCallProfiler.h"
#include "plugins/StagedLoad.h"
#include "plugins/VstChain.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace rvl
{
/** The engine's plug-in host: the ten VST3 insert chains, the gates that let the audio
    thread run them without locks, and the message-thread operations that change them.
    Every user-visible operation returns a juce::Result whose failure text is shown as is. */
class VstHost
{
public:
    class Node;
    using NodeList = std::vector<std::unique_ptr<Node>>;
    using Operation = std::function<juce::Result()>;
    using FaultCallback = void (*) (std::uint64_t context) noexcept;

    /** How long a plug-in preparation off the message thread waits for it to yield. */
    static constexpr int messageThreadWaitMs = 1000;

    /** dataFolder: the plug-in data folder; empty gives an isolated temporary one. */
    explicit VstHost (const juce::String& dataFolder);
    ~VstHost();

    // Snapshots and tokens ---------------------------------------------------------------
    /** False (output untouched) when the chain mutex is busy. [message thread] */
    bool getChainSnapshot (int chain, ChainSnapshot& out);
    ChainToken getChainToken (int chain) const;
    EffectSnapshot describeEffect (const Node&) const;
    /** The chain's nodes, no copy. [audio thread inside the chain's gate, or chain mutex held] */
    NodeList& getChainNodes (int chain) noexcept { return chains[(size_t)chain]; }
    /** The chain's published latency in samples. [any thread] */
    std::int32_t getChainWord (int chain) const noexcept;
    void setHeadphoneNoiseReduction (int amount) noexcept;

    // Change protocol --------------------------------------------------------------------
    juce::Result runChainChange (Operation, bool bumpGeneration, std::uint32_t laneMask,
                                 const ChainToken* chainToken = nullptr, const EffectToken* effectToken = nullptr);
    bool isEffectTokenCurrent (const EffectToken&) const;
    bool isEditorOpening() const;

    // Chain operations -------------------------------------------------------------------
    juce::Result addEffect (int chain, const juce::PluginDescription&, const juce::String& classUid,
                            const ChainToken* token = nullptr, EffectSnapshot* added = nullptr);
    juce::Result removeEffect (int chain, int index, const EffectToken* token = nullptr);
    juce::Result moveEffectBy (int chain, int index, int delta, const EffectToken* token = nullptr);
    juce::Result moveEffect (int chain, int from, int to, const EffectToken* token = nullptr);
    juce::Result setEffectBypassed (int chain, int index, bool bypassed, const EffectToken* token = nullptr);
    juce::Result setEffectStreamOnly (int index, bool streamOnly, const EffectToken* token = nullptr);
    juce::Result retryUnavailableEffects (int chain, const ChainToken* token = nullptr);
    juce::Result clearChain (int chain);
    juce::Result callWithEffect (int chain, int index, const std::function<void (juce::AudioPluginInstance&)>&);

    // Instantiation ----------------------------------------------------------------------
    /** Loads, restores and prepares the node's plug-in under the crash marker. [message thread] */
    bool instantiateEffect (Node&);
    /** Whether the crash marker of an interrupted load is present. [any thread] */
    bool isRecoveryModeActive() const;
    juce::File getDataFolder() const { return dataFolder; }
    juce::File getLoadingMarkerFile() const { return dataFolder.getChildFile ("loading-plugin.txt"); }

    // Staged project load --------------------------------------------------------------
    /** Takes a project's effects for loading ahead of time; nothing in recovery mode. [message thread] */
    void startModulePreopen (std::vector<StagedEffect> effects);
    StagedLoadProgress getStagedLoadProgress() const;
    /** Loads the next staged effect; true when one was instantiated and kept. [message thread, one per tick] */
    bool loadNextStagedEffect();
    void cancelStagedLoad();
    /** Moves a matching preloaded instance into the node; true when one was adopted. */
    bool adoptPreloadedInstance (Node&);
    const NodeList& getPreloadedNodes() const noexcept { return preloaded; }

    // Rendering and preparation ----------------------------------------------------------
    bool prepareToPlay (double sampleRate, int deviceBlockSize);
    void setVoiceHold (bool hold) noexcept;
    static void renderVocalChainCallback (void* context, float* left, float* right, int count, bool held) noexcept;
    void processChain (int chain, float* left, float* right, int frames) noexcept;
    bool processAppInsertChain (int lane, float* left, float* right, int frames) noexcept;
    bool renderChain (int chain, float* left, float* right, int frames) noexcept;
    void prepareEffect (Node&);
    void reprepareAfterRestart();
    void publishChainLatencies();
    void registerProfilerInstances (bool force);
    void resetProfiler (double sampleRate);
    bool setProfilerEnabled (bool on);
    PluginCallProfiler& getProfiler() noexcept { return profiler; }
    MonitorAlternative& getHeadphoneView() noexcept { return headphoneView; }

    /** The engine's fault hook, called on the audio thread while a Voice effect is faulted. */
    void setFaultCallback (FaultCallback callback, std::uint64_t context) noexcept;

    // Readouts for the engine, reports and tests ------------------------------------------
    std::uint64_t getGeneration() const noexcept { return generation.load(); }
    int getPrepareState() const noexcept { return prepareState.load(); }
    bool isVoiceFaulted() const noexcept { return voiceFaulted.load(); }
    bool isPaused() const noexcept { return paused.load(); }
    int getHeavyMode() const noexcept { return heavyMode.load(); }
    int getHeavyBlocks() const noexcept { return heavyBlocks.load(); }
    int getHeadphoneNoiseAmount() const noexcept { return headphoneNoiseAmount.load(); }
    int getVoiceEffectCount() const noexcept { return voiceEffectCount.load(); }
    double getSampleRate() const noexcept { return sampleRate; }
    int getDeviceBlockSize() const noexcept { return deviceBlockSize; }
    std::int64_t getSpinBudgetNs() const noexcept { return spinBudgetNs; }
    bool arePluginsEnabled() const noexcept { return pluginsEnabled.load(); }
    juce::String getStatusText() const;
    std::uint32_t getLaneGateWord (int lane) const noexcept { return laneGate[(size_t)lane].load(); }
    std::mutex& getChainMutex() noexcept { return chainMutex; }
    /** Sets an app lane's owner identity; the lane's owner generation moves. [chain mutex held] */
    void setAppLaneIdentity (int lane, const juce::String& executablePath, const juce::String& name);
    /** Marks an app lane as waiting for re-preparation (a captured stream restarted). */
    void setLaneNeedsReprepare (int lane, bool needed) noexcept { laneNeedsReprepare[(size_t)lane].store (needed); }

    VstHost (const VstHost&) = delete;
    VstHost& operator= (const VstHost&) = delete;

private:
    friend class Node;

    void setStatusText (const juce::String&);
    juce::Result failIfStale() const;
    bool audioSideBusy (std::uint32_t laneMask, bool globalPause) const noexcept;
    void closeLanes (std::uint32_t laneMask) noexcept;
    void openLanes (std::uint32_t laneMask) noexcept;
    void recomputeVoiceFaulted() noexcept;
    std::int32_t activeLatency (const NodeList&) const noexcept;
    bool canChainRun (int chain, const NodeList&) const noexcept;
    void leaveChain (int chain) noexcept;
    void noteVoiceFault() noexcept;
    bool prepareUnderMessageLock (double rate, int block);
    bool loadInstance (Node&);
    bool instantiate (Node&, bool mayAdoptPreloaded);

    /** The headphone-only voice of the current block; the vocal processor reads it as the
        host's leading fields, so it stays the first data member. [audio thread] */
    MonitorAlternative headphoneView;
    std::atomic<bool> headphonePathEnabled { false };
    juce::AudioPluginFormatManager formatManager;
    std::atomic<std::uint64_t> generation { 0 };
    juce::File dataFolder;
    PluginCallProfiler profiler;
    GateWord headphoneGate { gateClosedBit };
    std::atomic<int> headphoneNoiseAmount { 0 };
    std::atomic<std::int32_t> headphoneLatency { 0 };
    std::atomic<int> heavyMode { 1 };
    std::atomic<int> heavyBlocks { 2 };
    int deviceBlockSize = 256;
    std::int64_t spinBudgetNs = 0;
    std::array<NodeList, numVstChains> chains;
    std::array<juce::String, numAppLanes> appLaneIdentity, appLaneName;
    std::array<std::atomic<std::int32_t>, numVstChains> chainLatency {};
    std::array<std::atomic<std::int32_t>, numAppLanes> appActiveCount {};
    std::array<std::atomic<bool>, numAppLanes> laneNeedsReprepare {};
    std::array<GateWord, numAppLanes> laneGate { gateClosedBit, gateClosedBit, gateClosedBit, gateClosedBit };
    std::atomic<bool> pluginsEnabled { true };
    mutable std::mutex chainMutex;
    std::array<std::uint64_t, numVstChains> revision {};
    std::array<std::uint64_t, numAppLanes> appOwnerGeneration {};
    mutable std::mutex statusMutex;
    juce::String statusText;
    std::atomic<bool> paused { false };
    std::atomic<std::int32_t> activeRenders { 0 };
    GateWord voiceGate { gateClosedBit };
    std::atomic<std::uint32_t> holdEpoch { 0 };
    std::atomic<std::uint32_t> preparedEpoch { 0 };
    std::atomic<int> prepareState { 0 };
    std::atomic<std::int32_t> voiceEffectCount { 0 };
    std::atomic<bool> voiceFaulted { false };
    std::atomic<std::uint64_t> faultContext { 0 };
    std::atomic<FaultCallback> faultCallback { nullptr };
    std::atomic<bool> voiceHeld { true };
    double sampleRate = 48000.0;
    std::vector<StagedEffect> stagedQueue;
    std::uint64_t nextStagedIndex = 0;
    double stagedRate = 48000.0;
    NodeList preloaded;
};
} // namespace rvl
