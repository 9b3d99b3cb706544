// The live-voice phases of the handoff cycle, the preparation and its supersession.

#include "selfcheck/LiveVoiceSuite.h"

namespace rvl::livevoice
{
// Switches through seven targets and, after each, pauses the pump so that all its figures belong
// to the same moment. The measuring window opens before the request and thus covers preparation,
// fade, commit and twelve blocks of the new voice.
void LiveVoiceSuite::handoffCycle()
{
    struct Target
    {
        const UnifiedVocalPreset* preset;
        float headphone;
    };
    // The headphone values follow the gains: 0.1 at gain 1, 0.15 for A and 0.07 for D. A appears
    // twice with a Built-in preset between, to test the reuse of its retained chain, and the list
    // ends on B, where the next phase starts.
    const Target targets[] = { { &builtInC(), 0.1f }, { &vstA(), 0.15f }, { &builtInB(), 0.1f }, { &vstA(), 0.15f }, { &vstD(), 0.07f }, { &reportedDelay(), 0.1f }, { &builtInB(), 0.1f } };
    juce::AudioPluginInstance* retainedA = nullptr;
    int switchesToA = 0;

    for (const auto& target : targets)
    {
        const auto& preset = *target.preset;
        pump->resetMeasurement (streamLevel);
        const auto id = requestSwitchAccepted (preset);
        const auto status = waitForSwitch (id);
        selftest::requireCheck (log, "Live handoff completed", status.state == 7);
        selftest::requireCheck (log, "Post-switch frames", pump->waitForBlocks (12));
        pump->pause();

        log.record ("Preset ID/revision only acknowledged after commit",
                    status.activePresetId == preset.id && preset.revision == status.activeRevision);
        // The minimum of five measured blocks keeps an almost empty window from passing just
        // because nothing was missed.
        log.record ("Stream calls continue in prepare/fade/commit", pump->missed.load() == 0 && pump->measured.load() >= 5);
        log.record ("Captured music PCM continuous across voice-only handoff",
                    pump->maximumError.load() < 1.0e-4f && pump->minimum.load() > 0.039f);
        auto& mixer = engine->getStreamMixer();
        auto& streamNodes = host().getChainNodes (streamChain);
        log.record ("Stream instance/master/mute state retained",
                    ! streamNodes.empty() && streamNodes.front()->instance.get() == streamInstance
                        && mixer.getLevelControl (3).load().level == 1.0f && mixer.getLevelControl (2).load().muted
                        && (engine->getStatus() & statusHoldMask) == 0);
        log.record ("Actual post-switch headphone PCM", near (pump->headphoneSample.load(), target.headphone));

        // The increment runs only when the target is A, because && stops at the first false
        // operand. The first visit stores the instance, and the second falls through to the
        // comparison.
        if (&preset == &vstA() && ++switchesToA == 1)
            retainedA = voiceInstance();
        else if (&preset == &vstA())
            log.record ("Retained A reused after Built-in with identical instance",
                        status.reusedRetainedChain && voiceInstance() == retainedA && voiceNode() != nullptr
                            && voiceNode()->rowId == vstA().payload.vst3().rows.front().rowId);
        if (&preset == &vstD())
            log.record ("Unreported actual delay remains plugin metadata zero", engine->getPluginLatencySamples() == 0);
        // The eight samples come from the plug-in alone; the limiter's lookahead of 48 frames, 1
        // ms at 48 kHz, must not be mixed into them.
        if (&preset == &reportedDelay())
            log.record ("Reported delay distinguished from stream limiter",
                        engine->getPluginLatencySamples() == 8 && host().getChainWord (streamChain) == 0
                            && mixer.getLimiter().getPublishedLookahead() == 48);
        // The pump is still paused here, as impulse requires. D should peak at index 8 with 0.07,
        // the other preset at index 0 with 0.1, in both cases the opposite of the reported
        // latency.
        if (&preset == &vstD() || &preset == &reportedDelay())
        {
            int index = -1;
            float peak = 0.0f;
            impulse (index, peak);
            const bool delayed = &preset == &vstD();
            log.record ("Committed plugin actual impulse delay differs from reported metadata",
                        index == (delayed ? 8 : 0) && near (peak, delayed ? 0.07f : 0.1f));
        }

        auto* record = new juce::DynamicObject();
        record->setProperty ("preset", preset.name);
        record->setProperty ("generation", (juce::int64)id);
        record->setProperty ("reused", status.reusedRetainedChain);
        record->setProperty ("headphonePcm", pump->headphoneSample.load());
        record->setProperty ("streamMaxError", pump->maximumError.load());
        record->setProperty ("streamMissedCalls", (juce::int64)pump->missed.load());
        // The var takes a counted reference to the record, so it needs no delete.
        measurements.add (juce::var (record));
        largestHandoffError = std::max (largestHandoffError, pump->maximumError.load());
        pump->resume();
    }
}

// Each step relies on the voice the one before left active: B at the start, A after the slow
// switch and through the three failures, C after the supersession, A after the rapid requests,
// then B until the two threads compete.
void LiveVoiceSuite::preparationAndSupersession()
{
    // 1. A slow preparation: the old voice and the Stream play on meanwhile.
    pump->resetMeasurement (streamLevel);
    const auto b0 = pump->blocks.load();
    bool oldVoicePlays = false;
    // Slow by the pump's own blocks as well as by the clock: a loaded machine renders fewer
    // blocks in the same 80 ms, and the old voice must go on for 30 of them whatever the load.
    bool oldVoiceKept = false;
    setPreparationHook (*engine, [this, &oldVoicePlays, &oldVoiceKept, b0]
                        {
                            sleepMs (80);
                            // With 12 blocks rendered after the sleep, the hook waits for 19 more.
                            // The subtraction is reached only when rendered is at most 30, so it
                            // cannot fall below 1.
                            const auto rendered = pump->blocks.load() - b0;
                            oldVoiceKept = rendered > 30 || pump->waitForBlocks (31 - rendered);
                            // The old voice is B at 0.1; an early change to A would read 0.15.
                            oldVoicePlays = near (pump->headphoneSample.load(), 0.1f);
                        });
    auto status = switchTo (vstA());
    // The hook refers to locals of this function, so it must be removed before they go out of
    // scope.
    setPreparationHook (*engine, {});
    log.record ("Old audio/Stream continue during slow candidate preparation",
                oldVoicePlays && status.state == 7 && oldVoiceKept && musicContinuous());
    log.record ("New zero-latency candidate clears previous reported latency", engine->getPluginLatencySamples() == 0);

    // The next three steps compare with this pointer to show that a failed, refused or cancelled
    // request left the playing plug-in alone.
    auto* instanceA = voiceInstance();

    // 3. A candidate whose plug-in is gone.
    auto missing = vstA();
    missing.payload.vst3().rows.front().description.fileOrIdentifier = folder.getChildFile ("absent.vst3").getFullPathName();
    const auto activeBefore = activePresetId();
    pump->resetMeasurement (streamLevel);
    status = switchTo (missing);
    log.record ("Missing candidate preserves active preset, instance and music",
                status.state == 10 && activePresetId() == activeBefore && voiceInstance() == instanceA
                    && pump->maximumError.load() < 1.0e-4f);

    // 4. The resource probe refuses.
    setResourceProbe (*engine, []
                      {
                          return false;
                      });
    // Calls the coordinator directly because a refusal is wanted here; requestSwitchAccepted would
    // log a failed check and throw.
    std::uint64_t refusedId = 0;
    const auto refused = coordinator().requestSwitch (builtInB(), refusedId);
    setResourceProbe (*engine, {});
    log.record ("Resource rejection keeps active graph without unloading", refused.failed() && voiceInstance() == instanceA);

    // 5. Cancelled while pending, then a stale cancellation.
    const auto p0 = coordinator().getStatus().preparedCandidates;
    auto id = requestSwitchAccepted (vstD());
    coordinator().cancelRequest (id);
    // An older id must have no effect on the request cancelled just before.
    coordinator().cancelRequest (id - 3);
    status = waitForSwitch (id);
    log.record ("Pending cancellation is acknowledged without plugin preparation",
                status.state == 9 && status.preparedCandidates == p0 && voiceInstance() == instanceA);

    // 6. A newer request while the candidate is prepared.
    setPreparationHook (*engine, [this]
                        {
                            std::uint64_t newer = 0;
                            (void)coordinator().requestSwitch (builtInC(), newer);
                        });
    id = requestSwitchAccepted (vstD());
    coordinator().advance();
    // Removed before the newer request is driven on, so that preparing it cannot file yet another
    // one.
    setPreparationHook (*engine, {});
    status = coordinator().getStatus();
    log.record ("Superseded prepare never publishes old candidate", status.state == 12 && status.requestId == id);
    // The newer id exists only inside the hook, so there is nothing to give waitForSwitch; the
    // coordinator is run until idle and the active preset is checked instead.
    advanceWhileBusy ([this]
                      {
                          coordinator().advance();
                      });
    log.record ("Latest accepted request wins", activePresetId() == builtInC().id);

    // 7. Sixty requests in a row.
    const auto p1 = coordinator().getStatus().preparedCandidates;
    // Nothing advances the coordinator inside the loop, so the requests pile up. Turn 59 is odd,
    // so A must win, with at most one more candidate prepared for all sixty.
    for (int turn = 0; turn < 60; ++turn)
        id = requestSwitchAccepted (turn % 2 == 0 ? builtInB() : vstA());
    status = waitForSwitch (id);
    log.record ("Rapid requests use one bounded pending slot",
                status.state == 7 && status.activePresetId == vstA().id && status.preparedCandidates <= p1 + 1);

    // 8. A newer request during the fade.
    pump->resetMeasurement (streamLevel);
    // After the newer request one advance must give state 8 with this same instance still in the
    // chain: the fade is undone first, and the newest preset is committed later.
    auto* fadingInstance = voiceInstance();
    id = requestSwitchAccepted (vstD());
    coordinator().advance();
    coordinator().advance();
    status = coordinator().getStatus();
    selftest::requireCheck (log, "Supersession fixture reached live fade", status.state == 4 && pump->waitForBlocks (12));
    const auto newest = requestSwitchAccepted (builtInB());
    coordinator().advance();
    status = coordinator().getStatus();
    log.record ("Request during fade resumes old graph before newest commit", status.state == 8 && voiceInstance() == fadingInstance);
    status = waitForSwitch (newest);
    log.record ("Latest request after fade wins without Stream loss",
                status.state == 7 && status.activePresetId == builtInB().id && musicContinuous());

    // 9. Cancelled during the fade.
    pump->resetMeasurement (streamLevel);
    id = requestSwitchAccepted (vstA());
    coordinator().advance();
    coordinator().advance();
    status = coordinator().getStatus();
    selftest::requireCheck (log, "Cancellation fixture reached live fade", status.state == 4 && pump->waitForBlocks (12));
    // Cancelling in mid-fade must bring the gain back to exactly 1.0, not merely close, with B
    // still active.
    coordinator().cancelRequest (id);
    status = waitForSwitch (id);
    log.record ("Cancel during fade restores old mode and envelope",
                status.state == 9 && activePresetId() == builtInB().id && engine->getVocalFade().getPublishedGain() == 1.0f
                    && musicContinuous());

    // 10. Two threads publish at once.
    std::uint64_t slot1 = 0, slot2 = 0;
    {
        // The threads write to slot1 and slot2 by reference, so both are joined before the slots
        // are read.
        JoinedThreads publishers;
        publishers.threads.emplace_back ([this, &slot1]
                                         {
                                             publishRequestsConcurrently (coordinator(), builtInB(), slot1);
                                         });
        publishers.threads.emplace_back ([this, &slot2]
                                         {
                                             publishRequestsConcurrently (coordinator(), builtInC(), slot2);
                                         });
        publishers.joinAll();
    }
    // The larger id is the later request. With slot1 at 41 and slot2 at 40, Built-in B must end up
    // active; the test for zero rejects a run in which neither thread got a request through.
    const auto newestId = std::max (slot1, slot2);
    status = waitForSwitch (newestId);
    const auto& winner = slot1 <= slot2 ? builtInC() : builtInB();
    log.record ("Concurrent request publication never regresses generation",
                newestId != 0 && status.state == 7 && status.activePresetId == winner.id);
}
} // namespace rvl::livevoice
