// The VST fault suite's native journey: a real VST3 through faults, recovery and handoff.

#include "selfcheck/plugins/VstFaultSuite.h"

namespace rvl::vstfault
{
/** The journey's objects, in the order they are made; the reader and the pump stop first. */
struct FaultSuite::Journey
{
    std::unique_ptr<juce::VST3PluginFormat> format;
    std::unique_ptr<AudioEngine> engine;
    std::unique_ptr<UnifiedVocalPreset> preset;
    std::unique_ptr<CallbackPump> pump;
    FaultQueryReader reader;
    // Both counters live in the suite, so the totals remain for the result file after the journey
    // is gone. The destructor writes through them, so they must be set before anything can throw.
    std::uint64_t* queries = nullptr;
    std::uint64_t* callbacks = nullptr;

    VstHost& host() { return engine->getVstHost(); }
    VocalSwitchCoordinator& coordinator() { return engine->getVocalSwitchCoordinator(); }
    VstHost::NodeList& voiceNodes() { return host().getChainNodes (voiceChain); }

    ~Journey()
    {
        // The reader queries the host, which belongs to the engine, so it has to be joined before
        // the engine is reset.
        reader.stop();
        *queries = reader.getCount();
        // The pump is still null when the setup failed before it was made.
        if (pump != nullptr)
        {
            pump->stop();
            *callbacks = pump->getCallbacks();
        }
        // With both threads stopped, the objects go in the reverse of the order they were made:
        // the engine with its plug-in instances before the format.
        preset.reset();
        engine.reset();
        format.reset();
    }
};

// Appends one snapshot of the engine, the coordinator and the Voice chain to the states in the
// result file. Callers pause the pump first, so the words and node counters belong to one moment
// between two callbacks. The stage names the step just finished.
void FaultSuite::describeGraphState (Journey& j, const juce::String& stage)
{
    auto& engine = *j.engine;
    const auto status = j.coordinator().getStatus();
    const auto callbackGate = engine.getCallbackGate();
    auto* o = new juce::DynamicObject();
    o->setProperty ("stage", stage);
    o->setProperty ("owner", "Vocal (VST3)");
    o->setProperty ("coordinatorPhase", juce::String (getVocalSwitchStateName (status.state)));
    o->setProperty ("coordinatorMessage", status.message);
    o->setProperty ("coordinatorBusy", j.coordinator().isBusy());
    o->setProperty ("retiredChains", (juce::int64)status.retiredGraphs);
    o->setProperty ("callbackAdmissionClosed", isGateWordClosed (callbackGate));
    // The mask drops the top bit and reports the other 31 as the reader count: 0x80000002 gives 2.
    // The closed state is reported separately above.
    o->setProperty ("callbackReaders", (juce::int64) (callbackGate & 0x7fffffffu));
    o->setProperty ("deviceFaulted", engine.getLastDeviceError().isNotEmpty());
    o->setProperty ("micMuted", isStatusHeld (engine.getStatus()));
    o->setProperty ("voiceAdmissionClosed", isGateWordClosed (engine.getVocalGate()));
    o->setProperty ("voiceFaultGeneration", (juce::int64)engine.getVocalFade().getFaultWord());
    o->setProperty ("voiceGain", (double)engine.getVocalFade().getPublishedGain());
    {
        auto& host = j.host();
        // Holding the chain mutex keeps chain edits out while the host words and the node list are
        // read together. The fault getter is called under it too, which works because the getter
        // does not take this mutex.
        std::lock_guard<std::mutex> held (host.getChainMutex());
        const auto gate = host.getVoiceGateWord();
        o->setProperty ("hostSawMute", host.isVoiceHeld());
        o->setProperty ("hostSuspended", host.isPaused());
        o->setProperty ("vocalHostFaulted", host.hasFaultedVocalEffect());
        o->setProperty ("vocalRenderAdmissionClosed", isGateWordClosed (gate));
        o->setProperty ("vocalRenderReaders", (juce::int64) (gate & 0x7fffffffu));
        o->setProperty ("vocalMuteGeneration", (juce::int64)host.getHoldEpoch());
        o->setProperty ("appliedVocalResetGeneration", (juce::int64)host.getPreparedEpoch());
        // A reset is pending while the two epochs differ: hold 3 with prepared 2 is pending, 3
        // with 3 is not.
        o->setProperty ("vocalMuteResetPending", host.getHoldEpoch() != host.getPreparedEpoch());
        juce::Array<juce::var> nodes;
        for (const auto& node : host.getChainNodes (voiceChain))
        {
            auto* n = new juce::DynamicObject();
            n->setProperty ("instance", (juce::int64)node->serial);
            n->setProperty ("loaded", node->instance != nullptr);
            n->setProperty ("failed", node->faulted.load());
            n->setProperty ("bypassed", node->bypassed);
            n->setProperty ("processCalls", (juce::int64)node->processCount.load());
            nodes.add (juce::var (n));
        }
        o->setProperty ("nodes", nodes);
    }
    states.add (juce::var (o));
}

// Takes one real module through activation, reloads, a marked fault, a placeholder and its retry,
// then a refused and an accepted recovery request and the explicit unmute. The pump thread
// supplies the callbacks; this thread makes the edits and calls advance() and
// serviceDeferredWork() by hand, which lets it check the state between two such steps. In diagnose
// mode the reload loop, the refused request and everything after the recovery request's snapshot
// are skipped, apart from the closing checks.
void FaultSuite::nativeJourney()
{
    Journey j;
    j.queries = &journeyQueries;
    j.callbacks = &nativeCallbacks;
    j.format = std::make_unique<juce::VST3PluginFormat>();
    juce::OwnedArray<juce::PluginDescription> types;
    j.format->findAllTypesForFile (types, pluginPath);
    // Exactly one type is demanded, so getFirst() below is not null and there is no doubt which
    // plug-in is under test.
    require ("Local native VST3 fixture discovered", types.size() == 1);

    j.engine = makeSuiteEngine (true, folder.getChildFile ("native-host"), false);
    auto& engine = *j.engine;
    j.preset = std::make_unique<UnifiedVocalPreset>();
    {
        Vst3Payload payload;
        PluginRow row;
        row.rowId = juce::Uuid().toDashedString().toLowerCase();
        row.description = *types.getFirst();
        payload.rows.push_back (row);
        j.preset->payload = VocalProcessingPayload (std::move (payload));
    }
    require ("Native Vocal preset activated stopped", engine.activateVocalPreset (*j.preset).wasOk());
    // This saved chain is the source of each valid load that follows, so it has to be written
    // while the plug-in is still healthy.
    const auto chainFile = folder.getChildFile ("native-chain.xml");
    require ("Native plugin state saved in isolated directory", j.host().saveChainToFile (voiceChain, chainFile).wasOk());

    storeGain (engine.getMicrophone().getLevelControl().getWord(), 1.0f);
    const bool attached = attachPresetUiDevice (engine);
    require ("Offline lifecycle starts with microphone muted", attached && isStatusHeld (engine.getStatus()));
    // The attached device leaves the microphone held. The hold is lifted on the status word and
    // the host, and the deferred work serviced, before the pump starts, so the first callbacks
    // already meet an open Voice path.
    clearSafetyHoldUnlessStopped (engine.getStatusWord());
    j.host().setVoiceHold (false);
    j.host().serviceDeferredWork();

    j.pump = std::make_unique<CallbackPump> (engine);
    j.reader.start (j.host());
    auto& pump = *j.pump;
    require ("Production callbacks are active", pump.waitForCallbacks (12));
    const auto faulted = [&j]
    {
        return j.host().hasFaultedVocalEffect();
    };
    const auto stateName = [&j]
    {
        return juce::String (getVocalSwitchStateName (j.coordinator().getStatus().state));
    };

    if (! diagnoseOnly)
    {
        // Each round removes the node, loads the chain into the empty graph, then loads it again
        // over the loaded one: 90 edits in 30 rounds. The calls stand left of && ok so that a
        // failure does not skip the later edits.
        bool ok = true;
        for (int i = 0; i < 30; ++i)
        {
            ok = j.host().removeEffect (voiceChain, 0).wasOk() && ! faulted() && ok;
            ok = j.host().loadChainFromFile (voiceChain, chainFile, false).wasOk() && ok;
            ok = j.host().loadChainFromFile (voiceChain, chainFile, false).wasOk() && ok;
        }
        require ("Native Remove/Load/reload succeeds while callbacks active", ok && pump.waitForCallbacks (8));
        // The node list is read between callbacks. The eight callbacks awaited above gave the
        // newly loaded instance time to process.
        pump.pause();
        record ("Reloaded native instance actually processes", j.voiceNodes().size() == 1 && j.voiceNodes().front()->processCount.load() != 0);
        pump.resume();
    }

    // The fault is set on the node directly, so the step does not depend on the module itself
    // throwing.
    require ("Controlled native node fault published", markFaultRow (j.host(), 0).wasOk());
    require ("Fault reaches production callbacks", pump.waitForCallbacks (8));
    // The callbacks must have met the fault before this call, since the coordinator is expected to
    // report Failed right after it. The mode must still be 2.
    j.coordinator().advance();
    record ("Managed Vocal reports Failed without Built-in fallback",
            faulted() && stateName() == "Failed" && engine.getVocalProcessingMode().mode == 2);
    pump.pause();
    describeGraphState (j, "faulted-active-node");
    pump.resume();

    const auto invalidFile = folder.getChildFile ("invalid-chain.xml");
    require ("Invalid load fixture written in report directory", writeFileAtomically (invalidFile, "<invalid/>\r\n", true).wasOk());
    record ("Rejected Load does not clear active Vocal fault", j.host().loadChainFromFile (voiceChain, invalidFile, false).failed() && faulted());
    require ("Reload clears host node failure", j.host().loadChainFromFile (voiceChain, chainFile, false).wasOk() && ! faulted());
    // Two states are kept apart here: the reload has cleared the host's node fault, but the
    // coordinator must stay Failed until a recovery is requested.
    j.coordinator().advance();
    record ("Reload does not silently clear voice handoff safety hold", stateName() == "Failed");
    // With true as the last argument the load has to succeed without creating an instance; the
    // node keeps the saved plug-in state for the retry below.
    require ("Recovery-mode Load keeps placeholder distinct from processing fault",
             j.host().loadChainFromFile (voiceChain, chainFile, true).wasOk() && ! faulted());
    pump.pause();
    {
        auto& nodes = j.voiceNodes();
        record ("Recovery placeholder retains plugin state without an instance",
                nodes.size() == 1 && nodes.front()->instance == nullptr && nodes.front()->state.getSize() > 0);
    }
    describeGraphState (j, "retained-placeholder");
    pump.resume();
    require ("Retry missing instance loads retained native state without fault", j.host().retryUnavailableEffects (voiceChain).wasOk() && ! faulted());

    pump.pause();
    // The serial identifies this instance later: it must still be in place after the refused
    // request and must be gone after the accepted one. It stays 0 if the retry made no instance,
    // and the check below then fails.
    std::uint64_t retainedSerial = 0;
    {
        auto& nodes = j.voiceNodes();
        const bool one = nodes.size() == 1 && nodes.front()->instance != nullptr;
        if (one)
            retainedSerial = nodes.front()->serial;
        require ("Retry creates an actual native plugin instance", one);
    }
    describeGraphState (j, "reloaded-node-awaiting-explicit-recovery");
    pump.resume();

    if (! diagnoseOnly)
    {
        // A probe that returns false forces the refusal whatever memory the machine has free.
        j.coordinator().setMemoryProbe ([]
                                        {
                                            return false;
                                        });
        std::uint64_t id = 0;
        const auto denied = j.coordinator().requestSwitch (*j.preset, id);
        lowBudgetRequest = describeSwitchRequest (id, "injected-denial", denied);
        require ("Resource denial rejects the request before queueing", denied.failed() && ! j.coordinator().isBusy());
        require ("Callbacks continue after resource rejection", pump.waitForCallbacks (8));
        pump.pause();
        describeGraphState (j, "injected-resource-rejection");
        {
            auto& nodes = j.voiceNodes();
            // At least eight callbacks ran since the refusal. A process count of 0 on the same
            // serial therefore shows that the closed gate kept the retained instance silent, and
            // the fault word and zero gain show that the hold is intact.
            require ("Rejected recovery keeps the fault hold and cannot render the retained instance",
                     isGateWordClosed (engine.getVocalGate()) && engine.getVocalFade().getFaultWord() != 0
                         && engine.getVocalFade().getPublishedGain() == 0.0f && nodes.size() == 1 && nodes.front()->serial == retainedSerial
                         && nodes.front()->processCount.load() == 0);
        }
        pump.resume();
        // The probe now grants the request, so the recovery does not depend on the machine either.
        // In diagnose mode no probe is set and the request is labelled "windows".
        j.coordinator().setMemoryProbe ([]
                                        {
                                            return true;
                                        });
    }

    std::uint64_t recoveryId = 0;
    const auto requested = j.coordinator().requestSwitch (*j.preset, recoveryId);
    recoveryRequest = describeSwitchRequest (recoveryId, diagnoseOnly ? "windows" : "injected-available", requested);
    // Pausing before the next advance() records the request as it was queued or rejected.
    pump.pause();
    describeGraphState (j, requested.wasOk() ? "request-queued" : "request-rejected");

    if (! diagnoseOnly)
    {
        record ("Explicit recovery request accepted", requested.wasOk());
        // The steps below need an accepted request; throwing carries the coordinator's own message
        // to the suite's handler.
        if (requested.failed())
            throw std::runtime_error (requested.getErrorMessage().toStdString());
        // The pump must run during the handoff, so that the coordinator is advanced against live
        // callbacks. The loop gives up after 4000 ms, and the busy test below turns a timeout into
        // a failed check.
        pump.resume();
        const auto end = nowMs() + 4000.0;
        while (j.coordinator().isBusy() && nowMs() < end)
        {
            j.coordinator().advance();
            sleepMs (1);
        }
        // This copy is used again at the end for its retired graph count, so it is taken before
        // any further step.
        const auto status = j.coordinator().getStatus();
        pump.pause();
        describeGraphState (j, "recovery-terminal");
        const bool recovered = ! j.coordinator().isBusy() && stateName() == "Completed" && ! faulted();
        record ("Existing handoff explicitly recovers healthy Vocal graph", recovered);
        if (! recovered)
            throw std::runtime_error ((stateName() + ": " + status.message).toStdString());
        pump.resume();
        require ("Recovered callbacks advance while the microphone is held", pump.waitForCallbacks (8));
        {
            // The two bits are checked separately: the fault hold must survive the recovery, while
            // the user's own mute bit must not have been set by it.
            const auto word = engine.getStatus();
            require ("Recovery keeps the fault hold without changing user mute intent", (word & statusFault) != 0 && (word & statusUserMuted) == 0);
        }
        // This has to come before serviceDeferredWork() below, which completes the mute reset;
        // after that call a refusal could no longer be expected.
        require ("Unmute is refused while the Vocal mute reset is pending", ! engine.goLive());
        pump.pause();
        // Eight callbacks have passed, so a count of 0 shows that the replacement is skipped while
        // the microphone is held.
        require ("Held replacement does not render", j.voiceNodes().size() == 1 && j.voiceNodes().front()->processCount.load() == 0);
        describeGraphState (j, "recovered-microphone-held");
        pump.resume();
        j.host().serviceDeferredWork();
        {
            // goLive() is called only when the engine reports that it is ready, so an unready
            // engine fails the check without an unmute attempt.
            const bool ready = engine.getLiveReadiness();
            const bool live = ready && engine.goLive();
            require ("One UI service with callbacks active clears the mute reset and explicit Unmute succeeds",
                     live && ! isStatusHeld (engine.getStatus()));
        }
        require ("Recovered callbacks advance", pump.waitForCallbacks (8));
        pump.pause();
        describeGraphState (j, "recovered-explicit-unmute");
        {
            auto& nodes = j.voiceNodes();
            // Checks the opposite of the refused request: gate open, fault word 0, gain 1, and a
            // new serial that has processed. One retired graph accounts for the one that was held.
            require ("Recovery retired the held graph and only the healthy replacement renders",
                     status.retiredGraphs == 1 && ! isGateWordClosed (engine.getVocalGate()) && engine.getVocalFade().getFaultWord() == 0
                         && engine.getVocalFade().getPublishedGain() == 1.0f && nodes.size() == 1 && nodes.front()->instance != nullptr
                         && ! nodes.front()->faulted.load() && nodes.front()->serial != retainedSerial
                         && nodes.front()->processCount.load() != 0);
        }
    }

    // The pump is paused on both paths here: since the last snapshot after the unmute, or since
    // the request in diagnose mode.
    record ("Callbacks stay finite during native lifecycle changes", pump.isFinite());
    {
        const auto snapshot = engine.getStatusSnapshot();
        // The property is tested first because a missing one would convert to false and pass as
        // "no device".
        record ("Test never opens a physical audio device", snapshot.hasProperty ("activeDevicePresent") && ! (bool)snapshot["activeDevicePresent"]);
    }
    // Without the recovery there was no explicit unmute to keep.
    if (! diagnoseOnly)
        record ("Explicit test unmute remains unchanged by graph edits", ! isStatusHeld (engine.getStatus()));
    // Stopping must bring the hold back, although the microphone was live a moment ago in the full
    // run.
    engine.stopAudio();
    record ("Test ends with microphone safety locked", isStatusHeld (engine.getStatus()) && engine.isStopped());
}
} // namespace rvl::vstfault
