#pragma once

#include "dsp/GateWord.h"
#include "dsp/HostedChain.h"
#include "plugins/ChainSnapshot.h"
#include "plugins/HostSummaries.h"
#include "plugins/PluginCallProfiler.h"
#include "plugins/StagedLoad.h"
#include "plugins/VstChain.h"
#include "storage/AppInsertOwner.h"
#include "storage/PluginRow.h"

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
class ModulePreopenWorker;
class PluginLoadTimeStore;
struct HeadphoneTwin;
struct HeadphoneTwinSet;
struct PreparedVstProject;
struct VocalCandidate;
struct Vst3Payload;

/** The headphone-only voice of one block as the vocal processor reads it. */
using HeadphoneVoiceView = MonitorAlternative;

/** The engine's plug-in host: the ten VST3 insert chains, the gates that let the audio
    thread run them without locks, and the message-thread operations that change them.
    Every user-visible operation returns a juce::Result whose failure text is shown as is. */
class VstHost
{
public:
    class Node;
    class RackEditorLease;
    using NodeList = std::vector<std::unique_ptr<Node>>;
    using Operation = std::function<juce::Result()>;
    using FaultCallback = void (*) (std::uint64_t context) noexcept;

    /** How long a plug-in load off the message thread waits for it to yield. */
    static constexpr int messageThreadWaitMs = 1000;
    /** How long a device start's preparation waits for a busy message thread: the window's
        first paint on a loaded machine may hold it for seconds, and a start refused then is
        not tried again. One that says it is blocked waiting is not waited for. */
    static constexpr int devicePreparationWaitMs = 5000;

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
    /** Marks every headphone copy for a fresh settings copy and forgets the effects skipped
        in the headphones; false when the chain mutex is busy. [message thread] */
    bool requestHeadphoneResync();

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

    // Chain files --------------------------------------------------------------------------
    using CommitCheck = std::function<juce::Result()>;
    /** The chain text of the live chain; asks every plug-in for its state, so only inside
        a change. [message thread, chain mutex held] */
    juce::Result serialiseChain (int chain, juce::String& text);
    juce::Result exportChainXml (int chain, juce::String& text);
    juce::Result saveChainToFile (int chain, const juce::File& file, const ChainToken* token = nullptr);
    juce::Result loadChainFromFile (int chain, const juce::File& file, bool recovery, const ChainToken* token = nullptr);
    juce::Result loadVoiceAndStreamChains (const juce::String& voiceText, const juce::String& streamText,
                                           const CommitCheck& commitCheck);
    /** Nodes of a remembered application chain, not yet linked to the change generation. */
    juce::Result buildAppLaneNodes (const juce::String& chainText, NodeList& nodes, bool recovery);
    juce::Result saveLegacyDefaultChains();
    /** False when a load failed or an interrupted load left the host in recovery mode. */
    bool loadLegacyDefaultChains();
    void setLegacyDefaultsEnabled (bool enabled);

    // Vocal payloads and candidates --------------------------------------------------------
    /** Answers true when the build should stop before the next row. */
    using CancelCheck = std::function<bool()>;
    /** The live Voice chain as a payload, under the change protocol. [message thread] */
    juce::Result captureVocalPayload (Vst3Payload& out);
    /** The same while the Voice chain is not the active mode, without pausing audio. */
    juce::Result captureInactiveVocalState (Vst3Payload& out);
    /** A candidate for a stopped device; on success it keeps the chain mutex locked. */
    juce::Result activateVocalPayload (const Vst3Payload& payload, VocalCandidate& candidate);
    /** A candidate while audio runs; the chain mutex is released before it returns. */
    juce::Result prepareVocalCandidate (const Vst3Payload& payload, VocalCandidate& candidate, const CancelCheck& cancelled);
    juce::Result buildVocalCandidate (const Vst3Payload& payload, VocalCandidate& candidate, bool running,
                                      const CancelCheck& cancelled);
    /** Swaps the candidate's nodes in as the Voice chain; the old ones go to the candidate.
        Only while no callback can be inside the Voice chain and no other change can run. */
    void commitVocalCandidate (VocalCandidate& candidate);
    /** Makes the Voice chain kept loaded during the built-in mode ready to play again. */
    juce::Result switchToRetainedVocalChain();
    /** Whether an editor of a Voice effect is showing; no lock. [message thread] */
    bool isVocalEditorOpen() const;

    // Instantiation ----------------------------------------------------------------------
    /** Loads, restores and prepares the node's plug-in under the crash marker. [message thread] */
    bool instantiateEffect (Node&);
    /** Whether the crash marker of an interrupted load is present: it names the module on
        its first line (or cannot be read). A marker naming only modules held off after an
        earlier crash holds those back and nothing else. [any thread] */
    bool isRecoveryModeActive() const;

    /** An effect this run keeps unloaded and off because loading its module killed an
        earlier run; turning it on (or a retry) loads it and ends the hold. */
    struct CrashHeldEffect
    {
        int chain = 0;
        juce::String name;
    };
    /** The first such effect in chain order; none when there is none or the chain mutex is
        busy. [message thread] */
    std::optional<CrashHeldEffect> findCrashHeldEffect() const;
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
    /** The slow-load record "plugin-load-times.xml", read on first use. [message thread] */
    PluginLoadTimeStore& getLoadTimeStore();
    bool isPreopenRunning() const noexcept;

    // Rendering and preparation ----------------------------------------------------------
    bool prepareToPlay (double sampleRate, int deviceBlockSize);
    void setVoiceHold (bool hold) noexcept;
    static void renderVocalChainCallback (void* context, float* left, float* right, int count, bool held) noexcept;
    void processChain (int chain, float* left, float* right, int frames) noexcept;
    bool processAppInsertChain (int lane, float* left, float* right, int frames) noexcept;
    bool renderChain (int chain, float* left, float* right, int frames) noexcept;
    void prepareEffect (Node&);
    /** Starts and stops the heavy-plug-in workers of the Voice (0) or Stream (1) chain;
        force restarts every running one. [chain mutex held] */
    void updateHeavyPluginOffload (int chain, bool force);
    /** Worker latency in frames: blocks x device block size, within 1..4096. */
    int getHeavyWorkerLatency() const noexcept;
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
    /** A Voice effect has failed; reads a flag the audio thread sets. [any thread, no lock] */
    bool hasFaultedVocalEffect() const noexcept { return voiceFaulted.load(); }
    bool isVoiceFaulted() const noexcept { return hasFaultedVocalEffect(); }
    /** The Voice chain's hold periods, and the period it was last prepared in; equal once
        the chain has been reset and prepared since its last hold. [any thread, no lock] */
    std::uint32_t getHoldEpoch() const noexcept { return holdEpoch.load(); }
    std::uint32_t getPreparedEpoch() const noexcept { return preparedEpoch.load(); }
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
    /** The Voice chain's render gate; bit 31 closed, the low bits the renders inside. */
    std::uint32_t getVoiceGateWord() const noexcept { return voiceGate.load(); }
    /** Whether the host has taken the engine's mute: the Voice chain is held. [any thread, no lock] */
    bool isVoiceHeld() const noexcept { return voiceHeld.load(); }
    /** Renders of the Voice, Stream and Return chains in flight. [any thread, no lock] */
    std::int32_t getActiveRenderCount() const noexcept { return activeRenders.load(); }
    std::mutex& getChainMutex() noexcept { return chainMutex; }
    /** Sets an app lane's owner identity; the lane's owner generation moves. [chain mutex held] */
    void setAppLaneIdentity (int lane, const juce::String& executablePath, const juce::String& name);
    /** Marks an app lane as waiting for re-preparation (a captured stream restarted). */
    void setLaneNeedsReprepare (int lane, bool needed) noexcept { laneNeedsReprepare[(size_t)lane].store (needed); }
    /** Effects of an app lane's chain that are not bypassed, as last published. [any thread] */
    int getAppEffectCount (int lane) const noexcept { return appActiveCount[(size_t)(lane & 3)].load(); }
    /** The headphone path's published latency in samples. [any thread] */
    std::int32_t getHeadphoneLatency() const noexcept { return headphoneLatency.load(); }

    // Editor leases, upkeep and summaries ----------------------------------------------
    using EditorOpener = std::function<void (std::shared_ptr<RackEditorLease>)>;
    /** Grants the lease and calls opener with it, without the chain mutex held; the
        opener builds the editor window and keeps the lease while it lives. [message thread] */
    juce::Result openEditorLease (const EffectToken&, const EditorOpener& opener);
    static bool anyEditorOpen (const NodeList&);
    /** Turns the audio side's flags into work and messages; every timer tick. [message thread] */
    void serviceDeferredWork();
    void setStatusText (const juce::String&);
    /** Empty (hostAvailable false) when the chain mutex is busy. [message thread] */
    VstFaultSummary getFaultSummary();
    /** Offloaded Voice effects, then Stream effects; empty when the mutex is busy. [message thread] */
    std::vector<HeavyPluginStats> getHeavyPluginStats();

    // Headphone twins ---------------------------------------------------------------------
    /** The engine's word, every block: the vocal processor's requested mode is VST3. */
    void setHeadphonePathEnabled (bool enabled) noexcept { headphonePathEnabled.store (enabled); }
    /** One step of building, re-synchronising or retiring twins. [message thread] */
    void updateHeadphoneTwins();
    void renderHeadphonePath (HeadphoneTwinSet&, int frames, bool profiling) noexcept;
    void prepareHeadphoneTwins (HeadphoneTwinSet&, bool full);
    /** Resets and re-prepares every twin, set and staged; a throw leaves the path off. [chain mutex held] */
    void reprepareHeadphoneTwins (bool full);
    void updateTwinOffload (Node& twin);
    /** True once the audio thread cannot be using the twin set. [chain mutex held] */
    bool tryDetachHeadphonePath();
    void planHeadphoneTwins (std::vector<std::uint64_t>& serials, std::uint64_t& firstSerial, bool& chainStart) const;
    bool isTwinPlanCurrent() const;
    bool syncTwinFromSource (HeadphoneTwin&, Node& source);
    /** The message thread's twin set, for readouts and tests. [chain mutex held or message thread] */
    const HeadphoneTwinSet* getHeadphoneTwinSet() const noexcept { return twinSet.get(); }
    bool isHeadphonePathRendered() const noexcept { return twinSet != nullptr && audioTwinSet.load() == twinSet.get(); }
    const std::vector<std::uint64_t>& getCannotRunTwice() const noexcept { return cannotRunTwice; }
    std::size_t getStagedTwinCount() const noexcept;

    // Project restore and application owners ------------------------------------------
    using ReturnChainTexts = std::array<juce::String, 4>;
    using LaneTexts = std::array<juce::String, numAppLanes>;
    /** Builds every chain of a project beside the live ones; on success the record holds
        the chain mutex and keeps the app lanes stopped until it is destroyed. Any failure
        leaves the live host as it was. [message thread] */
    juce::Result prepareProjectRestore (PreparedVstProject& prepared, const Vst3Payload& voice, const Vst3Payload& stream,
                                        bool exclusive, const ReturnChainTexts& returnChains, const AppInsertOwnerBank& bank,
                                        const LaneTexts& laneIdentities, const LaneTexts& laneNames);
    /** Swaps a prepared project in; the record then holds the previous chains. Only while
        no callback can be inside a chain. [message thread] */
    void commitProjectRestore (PreparedVstProject& prepared);
    /** The owner bank to save with a project, with the live lane chains stored in it and
        empty chains left out; the host's own bank is not changed. [message thread] */
    juce::Result captureAppInsertBank (AppInsertOwnerBank& out);
    /** Gives an app lane to another application (empty: none), keeping the old owner's
        chain in the bank and bringing back the new one's. [message thread] */
    juce::Result setAppInsertOwner (int lane, const juce::String& identity, const juce::String& displayName);
    /** Writes the lane's live chain into bank under the lane's owner. [chain mutex held] */
    juce::Result storeLaneInBank (int lane, AppInsertOwnerBank& bank);
    /** Copies of the bank and a lane's owner; false when the chain mutex is busy. [message thread] */
    bool copyAppInsertBank (AppInsertOwnerBank& out) const;
    bool getAppLaneOwner (int lane, juce::String& identity, juce::String& displayName) const;

    VstHost (const VstHost&) = delete;
    VstHost& operator= (const VstHost&) = delete;

private:
    friend class Node;
    friend class EngineFixtureAccess; // adds a suite's in-process plug-in format

    juce::Result failIfStale() const;
    bool audioSideBusy (std::uint32_t laneMask, bool globalPause) const noexcept;
    void closeLanes (std::uint32_t laneMask) noexcept;
    void openLanes (std::uint32_t laneMask) noexcept;
    void recomputeVoiceFaulted() noexcept;
    std::int32_t activeLatency (const NodeList&) const noexcept;
    bool canChainRun (int chain, const NodeList&) const noexcept;
    void leaveChain (int chain) noexcept;
    void reportVocalFault() noexcept;
    bool prepareUnderMessageLock (double rate, int block);
    bool loadInstance (Node&, const juce::String& realModulePath);
    bool instantiate (Node&, bool mayAdoptPreloaded);
    void noteSlowLoad (const Node&);
    /** The modules the crash marker holds off: an interrupted load's and the held ones. */
    juce::StringArray crashedModules() const;
    /** Holds the node off, unloaded, when its module is one of crashed; true then. */
    bool holdIfCrashed (Node&, const juce::StringArray& crashed);
    bool isOffloadWanted (const Node&) const noexcept;
    bool renderOffloaded (Node&, float* left, float* right, int frames) noexcept;
    static bool heavyEnter (void* node) noexcept;
    static void heavyProcess (void* node, float* left, float* right, int frames) noexcept;
    static void heavyLeave (void* node) noexcept;
    std::unique_ptr<Node> makeRowNode (const PluginRow&, bool keepStreamOnly, bool recovery);
    juce::Result buildChainNodes (int chain, const juce::String& text, NodeList& nodes, bool recovery);
    bool isLegacyDefaultFile (const juce::File&) const;
    Node* findVoiceNode (std::uint64_t serial) const noexcept;
    bool makeHeadphoneTwin (Node& source);
    void retireTwin (HeadphoneTwin&);
    void takeHeadphonePathAway() noexcept;
    void applyTwinBypass (const Node& source);
    std::int32_t headphonePathLatency() const noexcept;
    void reprepareAppLanes();
    void stepHeadphoneTwins();

    /** The headphone-only voice of the current block; the vocal processor reads it as the
        host's leading fields, so it stays the first data member. [audio thread] */
    MonitorAlternative headphoneView;
    std::atomic<bool> headphonePathEnabled { false };
    juce::AudioPluginFormatManager formatManager;
    juce::AudioPluginFormatManager fixtureFormats; // a suite's in-process formats, asked first
    std::atomic<std::uint64_t> generation { 0 };
    juce::File ownDataRoot; // the private folder made for a host without one; removed with it
    juce::File dataFolder;
    PluginCallProfiler profiler;
    std::unique_ptr<HeadphoneTwinSet> twinSet;
    std::vector<HeadphoneTwin> stagedTwins;
    std::vector<std::uint64_t> cannotRunTwice;
    double detachDeadline = 0.0, resyncSince = 0.0;
    std::uint64_t resyncCounterSum = 0;
    std::atomic<HeadphoneTwinSet*> audioTwinSet { nullptr };
    GateWord headphoneGate { gateClosedBit };
    std::array<float, 256> headphoneLeft {}, headphoneRight {}, headphoneGain {};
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
    AppInsertOwnerBank appInsertBank;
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
    std::unique_ptr<PluginLoadTimeStore> loadTimeStore;
    std::unique_ptr<ModulePreopenWorker> preopenWorker;
    std::mutex legacyMutex;
    bool legacyDefaultsEnabled = true;
};
} // namespace rvl
