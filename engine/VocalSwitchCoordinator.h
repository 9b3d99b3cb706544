#pragma once

#include "dsp/VocalControls.h"
#include "dsp/VocalProcessorState.h"
#include "plugins/VocalCandidate.h"
#include "storage/UnifiedVocalPreset.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace rvl
{
class AudioEngine;

/** States of a vocal switch; the code is what the status and the history carry. */
enum class VocalSwitchState : std::int32_t
{
    idle = 0,
    requested = 1,
    preparing = 2,
    ready = 3,
    fadingOut = 4,
    committing = 5,
    fadingIn = 6,
    completed = 7,
    resuming = 8,
    cancelled = 9,
    failed = 10,
    rejected = 11,
    superseded = 12
};

/** "Idle" .. "Superseded"; any code above 12 gives "Superseded". */
const char* getVocalSwitchStateName (int state) noexcept;

struct VocalSwitchRequest
{
    std::uint64_t id = 0;
    std::uint64_t preparationCounter = 0;
    std::shared_ptr<const UnifiedVocalPreset> target;
};

struct VocalSwitchStatus
{
    std::int32_t state = 0;
    std::uint64_t requestId = 0;
    std::uint64_t activeRequestId = 0;
    std::uint64_t activeRevision = 0;
    juce::String activePresetId;
    juce::String message;
    bool reusedRetainedChain = false;
    std::uint64_t preparedCandidates = 0;
    std::uint64_t discardedCandidates = 0;
    std::uint64_t retiredGraphs = 0;
};

struct VocalSwitchHistoryEntry
{
    std::uint64_t requestId = 0;
    std::int32_t state = 0;
    juce::String message;
};

/** Changes the active vocal preset while audio runs, without a click and without ever
    playing a half-built voice. Requests come from any thread; all work happens on the
    message thread, one step per advance(): the new DSP state and Voice chain are built
    while the old voice plays, the callback fades the voice out and gates it, the candidate
    is swapped in, and the callback fades it back in. While the device is stopped the
    candidate is installed directly. Every step is re-checked against newer requests,
    cancellation, the device lifecycle and open editors; a failure after the fade-out
    fades the old voice back in.

    Locks, in this order: the engine mutex and the host's chain mutex (only ever tried),
    then requestMutex, then statusMutex. None is held across a wait on the audio thread. */
class VocalSwitchCoordinator
{
public:
    static constexpr int historyLimit = 128;
    static constexpr int messageLimit = 512;
    static constexpr std::uint64_t minimumAvailableBytes = 1610612735ull;
    static constexpr double stoppedCommitTimeoutMs = 250.0;
    // How long a preparation that finds the engine mutex taken is tried again: the
    // configuration worker's runtime report holds it for a moment every 100 ms.
    static constexpr double lifecycleBusyRetryMs = 250.0;
    static constexpr double acknowledgementTimeoutMs = 2000.0;

    explicit VocalSwitchCoordinator (AudioEngine& engine);
    ~VocalSwitchCoordinator();

    /** Queues a switch to a copy of target; id is set at once, also on failure. [any thread] */
    juce::Result requestSwitch (const UnifiedVocalPreset& target, std::uint64_t& id);
    /** Marks the newest request cancelled unless its preset is already active. [any thread] */
    void cancelRequest (std::uint64_t id);
    /** One step of the state machine; does nothing off the message thread. */
    void advance();

    VocalSwitchStatus getStatus() const;
    std::vector<VocalSwitchHistoryEntry> getHistory() const;
    std::shared_ptr<const UnifiedVocalPreset> getActivePreset() const;

    /** A preset made active without a switch (activation while stopped, restore): resets
        requests, status and the engine's fade words. [message thread, audio not running the voice] */
    void adoptActivePreset (std::shared_ptr<const UnifiedVocalPreset> preset);
    /** New metadata (name, revision) of the preset already active. [message thread] */
    juce::Result updateActivePresetMetadata (const UnifiedVocalPreset& preset);

    /** A request is pending or active. [any thread, no lock] */
    bool isBusy() const noexcept { return busy.load(); }

    /** Test hooks: a memory check to use instead of the system's, and a call made during
        preparation, after the candidate's DSP state is built, with none of the coordinator's
        or the engine's locks held. Install before requests are made. */
    void setMemoryProbe (std::function<bool()> probe) { memoryProbe = std::move (probe); }
    void setPreparationHook (std::function<void()> hook) { preparationHook = std::move (hook); }
    /** Test hook: the clock, in milliseconds, that the phases' deadlines are measured on (the
        system's high-resolution counter when unset). Install before requests are made. */
    void setClock (std::function<double()> clock) { clockMs = std::move (clock); }

    VocalSwitchCoordinator (const VocalSwitchCoordinator&) = delete;
    VocalSwitchCoordinator& operator= (const VocalSwitchCoordinator&) = delete;

private:
    void setState (int state, const juce::String& message);
    void appendHistory (std::uint64_t id, int state, const juce::String& message);
    void appendHistoryLocked (std::uint64_t id, int state, const juce::String& message);
    void finish (int state, const juce::String& message);
    void resumeOrEnd (const juce::String& message);
    void discardCandidate();
    juce::Result prepareCandidate (bool& lifecycleBusy);
    bool commit (bool whileStopped);
    bool hasMemoryBudget() const;
    bool isEligible();
    bool isEligibleLocked() const;
    bool isActiveCancelled();
    std::uint64_t activeId() const noexcept { return active ? active->id : 0; }
    bool preparationUnchanged() const noexcept;
    double msInPhase() const;
    double nowMs() const;

    AudioEngine& engine;
    mutable std::mutex requestMutex;
    mutable std::mutex statusMutex;
    std::optional<VocalSwitchRequest> pending;
    std::optional<VocalSwitchRequest> active;
    std::atomic<std::uint64_t> nextRequestId { 0 };
    std::uint64_t latestRequestId = 0;
    std::uint64_t cancelledRequestId = 0;
    std::atomic<bool> busy { false };
    VocalSwitchStatus status;
    std::deque<VocalSwitchHistoryEntry> history;
    std::shared_ptr<const UnifiedVocalPreset> activePreset;
    std::shared_ptr<const UnifiedVocalPreset> retainedVst3Preset;
    std::uint64_t retainedRevision = 0;
    std::uint64_t candidateRevision = 0;
    VocalStateOwner candidateState;
    std::unique_ptr<VocalControls> candidateControls;
    VocalCandidate candidate;
    bool reusedRetainedChain = false;
    bool committed = false;
    int phase = 0;
    int resumeState = 9;
    double phaseStartedMs = 0.0;
    std::function<bool()> memoryProbe;
    std::function<void()> preparationHook;
    std::function<double()> clockMs;
};
} // namespace rvl
