/*
 * Carries one vocal switch at a time from request to installed DSP state. requestSwitch() leaves
 * the newest valid request in pending; advance(), called repeatedly on the message thread, makes
 * it active, prepares a candidate, has the voice faded out, commits and waits for the fade-in, or
 * fades the prior graph back in if the commit does not happen. requestMutex guards the pending,
 * latest and cancelled requests, statusMutex the status, history and active preset. Where both are
 * held, requestMutex is taken first.
 */
#include "engine/VocalSwitchCoordinator.h"
#include "dsp/ThreadRole.h"

#include "dsp/PublishedVoiceFx.h"
#include "engine/AudioEngine.h"
#include "platform/MemoryStatus.h"
#include "storage/PayloadCodec.h"
#include "storage/VocalPresetFile.h"

#include <juce_events/juce_events.h>

/*  Implementation notes

    The audio side of the handshake lives in VocalFade: this class only writes the fade
    command and reads the acknowledgements, so nothing here ever waits for the audio
    thread. Each advance() looks at the words once and either moves on or returns; the
    time-outs are measured from the start of the phase. The engine mutex and the host's
    chain mutex are only tried, so a device change in progress makes a step wait for a
    later tick instead of blocking the message thread.
*/

namespace rvl
{
namespace
{
juce::String clip (const juce::String& text) { return text.substring (0, VocalSwitchCoordinator::messageLimit); }

bool onMessageThread()
{
    // Asking must not create a message manager. Without one the answer is false, and advance()
    // then does nothing.
    auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    return manager != nullptr && manager->isThisTheMessageThread();
}

// The values index the name table below, and VocalPresetSwitch compares status.state with
// VocalSwitchState, so the numbering has to stay the same in all three places.
constexpr int idleState = 0, requestedState = 1, preparingState = 2, readyState = 3, fadingOutState = 4,
              committingState = 5, fadingInState = 6, completedState = 7, resumingState = 8, cancelledState = 9,
              failedState = 10, rejectedState = 11, supersededState = 12;
} // namespace

const char* getVocalSwitchStateName (int state) noexcept
{
    static const char* const names[] = { "Idle", "Requested", "Preparing", "Ready", "Fading Out", "Committing", "Fading In",
                                         "Completed", "Resuming", "Cancelled", "Failed", "Rejected", "Superseded" };
    if (state < 0)
        return "Idle";
    // Values past the table are clamped to its last entry: 15 gives "Superseded".
    return names[state > supersededState ? supersededState : state];
}

VocalSwitchCoordinator::VocalSwitchCoordinator (AudioEngine& e)
    : engine (e)
{
}

VocalSwitchCoordinator::~VocalSwitchCoordinator()
{
    candidate.clear();
    destroyDspState (&candidateState);
    candidateControls.reset();
}

// Requests ------------------------------------------------------------------------------

juce::Result VocalSwitchCoordinator::requestSwitch (const UnifiedVocalPreset& target, std::uint64_t& id)
{
    // The id is drawn before the checks so that a rejection has its own history entry. A refused
    // request therefore uses up a number, and the caller's id is set even when the call fails.
    id = nextRequestId.fetch_add (1) + 1;

    if (! hasMemoryBudget())
    {
        const juce::String text ("Vocal switch rejected: available memory below 1536 MiB/resource probe unavailable");
        appendHistory (id, rejectedState, text);
        return juce::Result::fail (text);
    }
    if (auto r = validateVocalPreset (target); r.failed())
    {
        appendHistory (id, rejectedState, r.getErrorMessage());
        return r;
    }

    auto copy = std::make_shared<const UnifiedVocalPreset> (target);
    // A device preparation between this point and the commit makes the counters differ, and
    // advance() then ends the request as cancelled.
    const auto counter = engine.preparationCounter.load();

    const std::lock_guard<std::mutex> lock (requestMutex);
    // Validation runs without the lock, so calls can overtake each other: if request 8 is stored
    // while 7 is still validating, 7 finds latestRequestId at 8 and gives way.
    if (id < latestRequestId)
    {
        appendHistory (id, supersededState, "Superseded while validating");
        return juce::Result::fail ("Request superseded while validating");
    }
    // A replaced request never became active, so this history entry is the only report of its end.
    if (pending)
        appendHistory (pending->id, supersededState, "Replaced before preparation");
    pending = VocalSwitchRequest { id, counter, std::move (copy) };
    // Raising latestRequestId also makes a request that is already active ineligible. If it is not
    // yet committed, advance() winds it down before it takes up this one.
    latestRequestId = id;
    busy.store (true);
    appendHistory (id, requestedState, {});
    return juce::Result::ok();
}

void VocalSwitchCoordinator::cancelRequest (std::uint64_t id)
{
    const std::lock_guard<std::mutex> lock (requestMutex);
    if (id != latestRequestId)
        return;
    const std::lock_guard<std::mutex> statusLock (statusMutex);
    // Once commit() has recorded the id as active the new graph is installed, so a late cancel is
    // ignored and the fade-in runs to its end.
    if (id != status.activeRequestId)
        cancelledRequestId = id;
}

// State and history ---------------------------------------------------------------------

void VocalSwitchCoordinator::appendHistoryLocked (std::uint64_t id, int state, const juce::String& message)
{
    history.push_back ({ id, state, clip (message) });
    while ((int)history.size() > historyLimit)
        history.pop_front();
}

void VocalSwitchCoordinator::appendHistory (std::uint64_t id, int state, const juce::String& message)
{
    const std::lock_guard<std::mutex> lock (statusMutex);
    appendHistoryLocked (id, state, message);
}

// Enters a phase and restarts its clock, so each time-out counts from the latest call. commit()
// calls this with requestMutex held, so it must not take that mutex; the caller must not hold
// statusMutex.
void VocalSwitchCoordinator::setState (int state, const juce::String& message)
{
    phase = state;
    phaseStartedMs = nowMs();
    const auto id = activeId();
    const std::lock_guard<std::mutex> lock (statusMutex);
    status.state = state;
    status.requestId = id;
    status.message = clip (message);
    status.reusedRetainedChain = reusedRetainedChain;
    appendHistoryLocked (id, state, message);
}

// Ends the active request. The state is recorded while active is still set, so that it is reported
// under the right request. Takes requestMutex and must not be called with it held.
void VocalSwitchCoordinator::finish (int state, const juce::String& message)
{
    discardCandidate();
    setState (state, message);
    active.reset();
    reusedRetainedChain = false;
    committed = false;
    const std::lock_guard<std::mutex> lock (requestMutex);
    // Stays true when a newer request arrived during this one; the next advance() takes it up.
    busy.store (pending.has_value());
}

void VocalSwitchCoordinator::discardCandidate()
{
    // Only candidates with plugin nodes count as discarded. A built-in candidate or a reused chain
    // has none. Callers must not hold statusMutex, which is taken here.
    if (! candidate.nodes.empty())
    {
        const std::lock_guard<std::mutex> lock (statusMutex);
        ++status.discardedCandidates;
    }
    candidate.clear();
    destroyDspState (&candidateState);
    candidateControls.reset();
}

// Leaves a fade-out that will not lead to a commit. The caller sets resumeState first: it is the
// final state, reported after the voice has faded back in, or at once when the device is closed or
// was prepared anew.
void VocalSwitchCoordinator::resumeOrEnd (const juce::String& message)
{
    discardCandidate();
    if (active && preparationUnchanged() && engine.deviceOpen.load())
    {
        // The same request id serves both directions because the command words differ: for id 5
        // the fade-out is 21 and the fade-in 22, so the audio thread sees a new command.
        engine.vocalFade.requestFadeIn (active->id);
        setState (resumingState, message);
        return;
    }
    finish (resumeState, message);
}

VocalSwitchStatus VocalSwitchCoordinator::getStatus() const
{
    const std::lock_guard<std::mutex> lock (statusMutex);
    return status;
}

std::vector<VocalSwitchHistoryEntry> VocalSwitchCoordinator::getHistory() const
{
    const std::lock_guard<std::mutex> lock (statusMutex);
    return { history.begin(), history.end() };
}

std::shared_ptr<const UnifiedVocalPreset> VocalSwitchCoordinator::getActivePreset() const
{
    const std::lock_guard<std::mutex> lock (statusMutex);
    return activePreset;
}

// Checks --------------------------------------------------------------------------------

bool VocalSwitchCoordinator::hasMemoryBudget() const
{
    if (memoryProbe)
        return memoryProbe();
    std::uint64_t available = 0;
    // A failed query counts as too little memory, so no switch goes ahead on an unknown amount.
    return platform::queryAvailablePhysicalMemory (available) && available > minimumAvailableBytes;
}

bool VocalSwitchCoordinator::preparationUnchanged() const noexcept
{
    return active && engine.preparationCounter.load() == active->preparationCounter;
}

// Requires requestMutex. commit() already holds that non-recursive mutex and must use this form,
// since isEligible() would lock it again.
bool VocalSwitchCoordinator::isEligibleLocked() const
{
    return active && active->id == latestRequestId && cancelledRequestId != active->id && preparationUnchanged();
}

bool VocalSwitchCoordinator::isEligible()
{
    const std::lock_guard<std::mutex> lock (requestMutex);
    return isEligibleLocked();
}

// Tells a cancelled request from a superseded one: a cancel leaves latestRequestId alone, while a
// newer request raises it.
bool VocalSwitchCoordinator::isActiveCancelled()
{
    const std::lock_guard<std::mutex> lock (requestMutex);
    return active && cancelledRequestId == active->id;
}

double VocalSwitchCoordinator::nowMs() const { return clockMs ? clockMs() : juce::Time::getMillisecondCounterHiRes(); }

double VocalSwitchCoordinator::msInPhase() const { return nowMs() - phaseStartedMs; }

// The state machine ---------------------------------------------------------------------

void VocalSwitchCoordinator::advance()
{
    if (! onMessageThread())
        return;

    auto& fade = engine.vocalFade;
    if (! active)
    {
        {
            std::unique_lock<std::mutex> lock (requestMutex);
            if (! pending)
            {
                busy.store (false);
                lock.unlock();
                // With no request in flight, a fault is put into the status on every tick, without
                // a history entry and without changing status.requestId.
                if (fade.getFaultWord() != 0)
                {
                    const std::lock_guard<std::mutex> statusLock (statusMutex);
                    status.state = failedState;
                    status.message = "Active Vocal faulted; voice held silent; Stream remains live";
                }
                return;
            }
            active = std::move (pending);
            // A moved-from optional still holds a value. Without the reset, the same request would
            // be taken up again with a null target.
            pending.reset();
        }
        reusedRetainedChain = false;
        committed = false;
        setState (preparingState, {});
    }

    // Checked ahead of every phase, because VocalFade::reset() clears the commands and
    // acknowledgements; after a new preparation a phase could wait for an answer that no longer
    // comes.
    if (! preparationUnchanged())
    {
        finish (cancelledState, committed ? "Device changed after commit; committed graph retained safely"
                                          : "Device epoch changed before commit; prior graph retained");
        return;
    }

    const auto id = active->id;
    switch (phase)
    {
        case preparingState:
        {
            if (! isEligible())
            {
                finish (isActiveCancelled() ? cancelledState : supersededState, "Request cancelled/superseded before preparation");
                return;
            }
            auto result = juce::Result::ok();
            bool lifecycleBusy = false;
            // Plugin code may throw during preparation. An exception becomes a failed result, so
            // the request still ends through finish() and its candidate is released.
            try
            {
                result = prepareCandidate (lifecycleBusy);
            }
            catch (const std::exception& e)
            {
                result = juce::Result::fail (juce::String (e.what()).isNotEmpty() ? juce::String (e.what()) : juce::String ("Vendor preparation failed"));
            }
            catch (...)
            {
                result = juce::Result::fail ("Vendor preparation failed");
            }
            // Eligibility is read again because preparation can take long. For a request that was
            // overtaken or cancelled meanwhile, that outcome is reported rather than the
            // preparation's own result.
            if (isEligible())
            {
                // Returning without setState() keeps both the phase and its clock, so the next
                // advance() prepares again until lifecycleBusyRetryMs has passed. Other failures
                // end the request at once.
                if (result.failed() && lifecycleBusy && msInPhase() <= lifecycleBusyRetryMs)
                    return; // asked again on the next advance; a real device change outlasts this
                if (result.failed())
                    finish (failedState, result.getErrorMessage());
                else
                    setState (readyState, {});
            }
            else
            {
                finish (preparationUnchanged() && ! isActiveCancelled() ? supersededState : cancelledState,
                        "Candidate discarded before publication");
            }
            return;
        }
        default:
            break;
    }

    // Before the commit a fault belongs to the prior graph and must not stop the switch that
    // replaces it. The gate is then already closed, so a fade-out is acknowledged without a ramp.
    if (fade.getFaultWord() != 0 && committed)
    {
        finish (failedState, "Committed Vocal plugin faulted; voice held silent, Stream remains live");
        return;
    }

    auto& host = engine.vstHost;
    switch (phase)
    {
        // With the device open the voice has to fade out first. With it closed no chunk would
        // acknowledge a fade, so the commit is tried directly, again on each tick until
        // stoppedCommitTimeoutMs, and success goes straight to completed.
        case readyState:
            if (host.isVocalEditorOpen())
                finish (rejectedState, "Close Vocal plugin editors before switching; prior graph retained");
            else if (! isEligible() || host.getGeneration() != candidateRevision)
                finish (supersededState, "Request or plugin state changed before fade");
            else if (engine.deviceOpen.load())
            {
                fade.requestFadeOut (id);
                setState (fadingOutState, {});
            }
            else if (commit (true))
                finish (completedState, "Configured while stopped; microphone stays muted");
            else if (msInPhase() > stoppedCommitTimeoutMs)
                finish (rejectedState, "Stopped lifecycle unavailable");
            return;

        case fadingOutState:
        {
            if (host.isVocalEditorOpen())
            {
                resumeState = rejectedState;
                resumeOrEnd ("Vocal editor opened during fade; prior graph retained");
                return;
            }
            // candidateRevision is the host generation seen when preparation began. A different
            // value means the plugin state changed since, and the candidate may no longer fit.
            if (! isEligible() || host.getGeneration() != candidateRevision)
            {
                resumeState = isActiveCancelled() ? cancelledState : supersededState;
                resumeOrEnd ("Request superseded/cancelled before commit");
                return;
            }
            const auto gate = fade.getGate().load();
            // The acknowledgement must carry this id, so one left from an earlier switch does not
            // count. commit() comes last and may return false because a lock is taken; it is then
            // tried again until the time-out below.
            if (fade.getFadeOutAck() == id && isGateClosed (gate) && isGateDrained (gate) && commit (false))
            {
                setState (fadingInState, {});
                return;
            }
            if (msInPhase() > acknowledgementTimeoutMs)
            {
                resumeState = failedState;
                resumeOrEnd ("Voice acknowledgement/control unavailable; old graph not retired");
            }
            return;
        }

        case fadingInState:
            // The new graph is already installed here. A time-out reports failure but does not
            // bring the prior graph back.
            if (fade.getFadeInAck() == id)
                finish (completedState, {});
            else if (msInPhase() > acknowledgementTimeoutMs)
                finish (failedState, "Fade-in acknowledgement unavailable; no success claimed");
            return;

        case resumingState:
            // resumeState, not completed, is reported, so VocalPresetSwitch keeps its session
            // although the fade-in succeeded.
            if (fade.getFadeInAck() == id)
                finish (resumeState, "Prior graph restored after cancelled/superseded fade");
            else if (msInPhase() > acknowledgementTimeoutMs)
                finish (failedState, "Resume acknowledgement unavailable; no graph freed by timeout");
            return;

        default:
            return;
    }
}

// Preparation and commit ----------------------------------------------------------------

juce::Result VocalSwitchCoordinator::prepareCandidate (bool& lifecycleBusy)
{
    RVL_ASSERT_NOT_AUDIO_THREAD();
    std::unique_lock<std::recursive_mutex> engineLock (engine.engineMutex, std::try_to_lock);
    lifecycleBusy = ! engineLock.owns_lock();
    if (lifecycleBusy)
        return juce::Result::fail ("Device lifecycle busy; prior graph retained");
    if (! hasMemoryBudget())
        return juce::Result::fail ("Memory budget rejected; active graph retained");
    auto& host = engine.vstHost;
    if (host.isVocalEditorOpen())
        return juce::Result::fail ("Close Vocal plugin editors before switching; current audio retained");

    candidateRevision = host.getGeneration();
    const auto& target = *active->target;
    auto& running = engine.vocalProcessor.controls;

    // The candidate starts from the running host settings, details and effect parameters. A
    // built-in preset overwrites all three below, while a VST3 preset keeps them.
    candidateControls = std::make_unique<VocalControls>();
    storeHostSettingsWord (*candidateControls, running.vocalSettings.load());
    storeHostDetailsWord (*candidateControls, running.vocalDetailSettings.load());
    VoiceFxParameters fx;
    readPublishedVoiceFx (running.published, fx);
    publishVoiceFx (candidateControls->published, fx);
    if (target.payload.isBuiltIn())
    {
        const auto& builtIn = target.payload.builtIn();
        storeHostSettingsWord (*candidateControls, builtIn.settings);
        storeHostDetailsWord (*candidateControls, builtIn.details);
        publishVoiceFx (candidateControls->published, builtIn.fx);
    }

    destroyDspState (&candidateState);
    candidateState = engine.vocalProcessor.createState ((double)engine.sampleRate.load(), *candidateControls);

    if (preparationHook)
    {
        // The hook may stop or start the device, on this thread or another: no lock of ours
        // may stand in its way. A device change meanwhile shows in the eligibility below.
        engineLock.unlock();
        preparationHook();
        lifecycleBusy = ! engineLock.try_lock();
        if (lifecycleBusy)
            return juce::Result::fail ("Device lifecycle busy; prior graph retained");
    }

    if (! isEligible() || ! hasMemoryBudget())
        return juce::Result::fail ("Candidate superseded, device epoch changed or resource budget rejected");

    if (target.payload.isVst3())
    {
        bool reuse = false;
        // A VST3 chain can only be taken back while the built-in mode runs; from any other mode
        // the chain is built anew.
        if (engine.vocalProcessor.getModeStatus().mode == (std::int32_t)VocalMode::builtIn)
        {
            std::shared_ptr<const UnifiedVocalPreset> retained;
            std::uint64_t retainedAt = 0;
            {
                const std::lock_guard<std::mutex> lock (statusMutex);
                retained = retainedVst3Preset;
                retainedAt = retainedRevision;
            }
            // The chain is reused only if it still stands for exactly this preset. If revision 4
            // was retained at generation 12, then a target at revision 5, or a host now at
            // generation 13, leads to a rebuild.
            reuse = retained != nullptr && retained->id == target.id && retained->revision == target.revision
                    && retainedAt == candidateRevision && ! host.hasFaultedVocalEffect()
                    && payloadsMatch (retained->payload, target.payload);
        }

        if (reuse)
        {
            reusedRetainedChain = true;
            if (auto r = host.switchToRetainedVocalChain(); r.failed())
                return r;
        }
        else
        {
            reusedRetainedChain = false;
            // Lets the host ask during the build whether to give up. It takes requestMutex through
            // isEligible(), so that mutex must not be held around prepareVocalCandidate().
            const auto abandoned = [this]
            {
                return ! isEligible() || ! hasMemoryBudget();
            };
            if (auto r = host.prepareVocalCandidate (target.payload.vst3(), candidate, abandoned); r.failed())
                return r;
            const std::lock_guard<std::mutex> lock (statusMutex);
            ++status.preparedCandidates;
        }
    }

    if (! isEligible() || ! hasMemoryBudget())
        return juce::Result::fail ("Candidate no longer eligible");
    return juce::Result::ok();
}

// Installs the candidate while the audio side is kept out by a closed and drained gate. Each false
// return comes before anything is changed, so the caller can simply try again; from setState() on
// there is no way back. The locks are taken in the order engine, chain, request.
bool VocalSwitchCoordinator::commit (bool whileStopped)
{
    RVL_ASSERT_NOT_AUDIO_THREAD();
    std::unique_lock<std::recursive_mutex> engineLock (engine.engineMutex, std::try_to_lock);
    if (! engineLock.owns_lock())
        return false;
    auto& host = engine.vstHost;
    std::unique_lock<std::mutex> chainLock (host.getChainMutex(), std::try_to_lock);
    if (! chainLock.owns_lock())
        return false;
    // Held to the end, so that no cancel or newer request can slip in between the eligibility
    // check and the installation.
    std::unique_lock<std::mutex> requestLock (requestMutex);

    if (! isEligibleLocked() || host.getGeneration() != candidateRevision || host.isVocalEditorOpen())
        return false;
    if (candidateState == nullptr || candidateControls == nullptr)
        return false;

    const auto id = active->id;
    auto& fade = engine.vocalFade;
    if (whileStopped)
    {
        // Without a fade, the callback gate has to prove that no audio callback is running; the
        // closed device and the stopped status are required as well.
        const auto callbacks = engine.callbackGate.load();
        if (engine.deviceOpen.load() || ! isGateClosed (callbacks) || ! isGateDrained (callbacks)
            || (engine.getStatus() & statusStopped) == 0)
            return false;
    }
    else
    {
        // Read again under the locks, since the device may have closed or stopped after advance()
        // looked.
        const auto gate = fade.getGate().load();
        if (! engine.deviceOpen.load() || engine.stopped.load() || fade.getFadeOutAck() != id || ! isGateClosed (gate)
            || ! isGateDrained (gate))
            return false;
    }

    setState (committingState, {});
    host.setLegacyDefaultsEnabled (false);

    const auto target = active->target;
    const bool vst3 = target->payload.isVst3();
    // A switch to a built-in preset skips this block and leaves the retained preset and its
    // revision as they were, which is what allows the chain to be reused later.
    if (vst3)
    {
        if (! reusedRetainedChain)
        {
            host.commitVocalCandidate (candidate);
            // Nodes found in candidate after the call are counted as a retired graph and destroyed
            // here, while the gate still keeps the audio thread away.
            if (! candidate.nodes.empty())
            {
                {
                    const std::lock_guard<std::mutex> lock (statusMutex);
                    ++status.retiredGraphs;
                }
                candidate.clear();
            }
        }
        engine.vocalBypass.store (target->payload.vst3().bypassed);
        const std::lock_guard<std::mutex> lock (statusMutex);
        retainedVst3Preset = target;
        // Read after the chain was committed, so that a generation change made by the commit
        // itself does not rule out a later reuse.
        retainedRevision = host.getGeneration();
    }

    // The new state picks up the output ramp where the running one stands.
    if (! whileStopped)
        candidateState->outputFade = engine.vocalProcessor.getState().outputFade;

    // Whatever state is left in candidateState after this call is destroyed when finish() discards
    // the candidate.
    engine.vocalProcessor.installState (candidateState, *candidateControls,
                                        (std::uint32_t) (vst3 ? VocalMode::vst3 : VocalMode::builtIn), engine.isVocalBypassed());
    candidateControls.reset();

    committed = true;
    {
        const std::lock_guard<std::mutex> lock (statusMutex);
        activePreset = target;
        status.activeRequestId = id;
        status.activePresetId = target->id;
        status.activeRevision = target->revision;
    }

    // The fault must be cleared before the fade-in is requested. takeOverCommand() accepts a
    // command once and opens the gate only if the fault word is 0, so with the reverse order the
    // gate could stay closed. The committed id is also set first, so that a fault in the new graph
    // is recorded under it.
    fade.clearFault();
    fade.setCommittedRequestId (id);
    if (! whileStopped)
        fade.requestFadeIn (id);
    return true;
}

// Presets made active without a switch ----------------------------------------------------

void VocalSwitchCoordinator::adoptActivePreset (std::shared_ptr<const UnifiedVocalPreset> preset)
{
    const std::lock_guard<std::mutex> lock (requestMutex);
    discardCandidate();
    // Pending and active requests are dropped without a history entry.
    pending.reset();
    active.reset();
    reusedRetainedChain = committed = false;
    busy.store (false);
    cancelledRequestId = 0;
    // The new id is higher than that of any request so far, so VocalPresetSwitch::poll() sees that
    // its own request was overtaken and lets go of it.
    const auto id = nextRequestId.fetch_add (1) + 1;
    latestRequestId = id;
    phase = preset != nullptr ? completedState : idleState;
    phaseStartedMs = nowMs();

    {
        const std::lock_guard<std::mutex> statusLock (statusMutex);
        activePreset = preset;
        status = {};
        status.state = phase;
        status.requestId = id;
        status.activeRequestId = preset != nullptr ? id : 0;
        if (preset != nullptr)
        {
            status.activePresetId = preset->id;
            status.activeRevision = preset->revision;
        }
        // Nothing here builds a chain, so for a VST3 preset the host must already hold the
        // matching one; a later switch may reuse it on the strength of this record.
        retainedVst3Preset = preset != nullptr && preset->payload.isVst3() ? preset : nullptr;
        retainedRevision = engine.vstHost.getGeneration();
    }

    auto& fade = engine.vocalFade;
    fade.reset ((double)engine.sampleRate.load());
    // reset() leaves the committed id alone, so it is set here. With a null preset it becomes 0,
    // and applyFade() then records no fault.
    fade.setCommittedRequestId (preset != nullptr ? id : 0);
}

juce::Result VocalSwitchCoordinator::updateActivePresetMetadata (const UnifiedVocalPreset& preset)
{
    // Tested here to refuse early and again under requestMutex, because another thread can place a
    // request while the preset is being validated.
    if (! onMessageThread() || busy.load())
        return juce::Result::fail ("Preset metadata busy");
    if (auto r = validateVocalPreset (preset); r.failed())
        return r;
    const auto mode = engine.vocalProcessor.getModeStatus().mode;
    const bool builtInMode = mode == (std::int32_t)VocalMode::builtIn;
    // Only the stored preset changes here, not the running graph, so the payload must be of the
    // kind that is already running.
    if (mode == (std::int32_t)VocalMode::legacyCombined || preset.payload.isBuiltIn() != builtInMode)
        return juce::Result::fail ("Preset mode mismatch");

    auto copy = std::make_shared<const UnifiedVocalPreset> (preset);
    const std::lock_guard<std::mutex> lock (requestMutex);
    if (busy.load())
        return juce::Result::fail ("Preset metadata busy");
    const std::lock_guard<std::mutex> statusLock (statusMutex);
    activePreset = copy;
    status.activePresetId = copy->id;
    status.activeRevision = copy->revision;
    if (copy->payload.isVst3())
    {
        // The chain in the host no longer answers to the stored revision: rebuild next time.
        retainedVst3Preset = nullptr;
        retainedRevision = 0;
    }
    return juce::Result::ok();
}
} // namespace rvl
