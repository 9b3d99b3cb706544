// The live-voice phases of the safety states and the preset controller.

#include "selfcheck/LiveVoiceSuite.h"

namespace rvl::livevoice
{
// The blocks share one engine, so a block that ends with a hold or a stopped device clears the
// hold or attaches a device again before the next one starts.
void LiveVoiceSuite::safetyStates()
{
    auto& word = engine->getStatusWord();

    // 1-2. A hold set during the fade survives the commit on both voice buses.
    const auto muted = requestSwitchAccepted (builtInB());
    coordinator().advance();
    coordinator().advance();
    // The hold goes in after two advances, with the switch still open. A commit that rewrote the
    // status word without keeping this bit would show up below as held() being false.
    word.fetch_or (statusSafetyHold);
    auto status = waitForSwitch (muted);
    host().serviceDeferredWork();
    selftest::requireCheck (log, "Muted callbacks settle", pump->waitForBlocks (30));
    // Both samples are compared with exactly 0.0f, because held voice must be digital silence and
    // not merely quiet. State 7 is demanded as well, so the hold must not keep the switch from
    // completing.
    log.record ("Mute during fade remains muted on both voice buses",
                status.state == 7 && held() && pump->streamVoiceSample.load() == 0.0f && pump->headphoneSample.load() == 0.0f);
    clearSafetyHoldUnlessStopped (word);
    selftest::requireCheck (log, "Controlled explicit unmute", pump->waitForBlocks (30));

    // 3-4. A fault of the committed plug-in, and the recovery.
    (void)switchTo (vstA());
    // Pausing makes the fault flag change between two blocks, so the blocks awaited below start
    // after it is set.
    pump->pause();
    // Without a voice node no fault is set, and the record below is what fails.
    if (auto* node = voiceNode())
        node->faulted.exchange (true);
    pump->resume();
    selftest::requireCheck (log, "Fault callback observed", pump->waitForBlocks (8));
    coordinator().advance();
    status = coordinator().getStatus();
    log.record ("Post-commit plugin fault reports Failed and holds voice safe",
                status.state == 10 && engine->getVocalProcessor().getModeStatus().mode == 2 && pump->streamVoiceSample.load() == 0.0f);
    status = switchTo (builtInB());
    log.record ("A new valid request recovers from safe voice hold", status.state == 7);

    // 5-6. A device preparation from another thread while the candidate is prepared.
    const auto g0 = engine->getVocalProcessor().getModeStatus().generation;
    // The hook runs while the candidate is being prepared. runConcurrentDriverPrepare joins its
    // thread, so the foreign preparation has ended before the candidate's goes on.
    setPreparationHook (*engine, [this]
                        {
                            runConcurrentDriverPrepare (*engine);
                        });
    (void)requestSwitchAccepted (vstD());
    coordinator().advance();
    // The hook is taken out at once, or the next switch would run it again.
    setPreparationHook (*engine, {});
    status = coordinator().getStatus();
    // An unchanged generation shows that the running voice was not replaced by the rejected
    // candidate.
    log.record ("Concurrent driver prepare rejects without touching active runtime",
                status.state == 9 && engine->isStopped() && held() && engine->getVocalProcessor().getModeStatus().generation == g0);
    pump->pause();
    engine->stopAudio();
    selftest::requireCheck (log, "Explicit restart after concurrent driver rejection", attachLiveDevice (*engine, 48000.0, true));
    pump->resume();
    selftest::requireCheck (log, "Driver rejection recovery frames", pump->waitForBlocks (30));

    // 7-9. A stop while the candidate is prepared, then a restart at a new rate, held.
    setPreparationHook (*engine, [this]
                        {
                            // The pump is paused before the engine stops, here as at the other
                            // stops, so no block renders while the device goes away. It stays
                            // paused until the new device is attached.
                            pump->pause();
                            engine->stopAudio();
                        });
    (void)requestSwitchAccepted (vstD());
    coordinator().advance();
    setPreparationHook (*engine, {});
    status = coordinator().getStatus();
    log.record ("Stop during prepare invalidates old epoch", status.state == 9 && ! engine->isDeviceOpen() && held());
    // The last argument is false, so this attach must leave the safety hold in place for the
    // record below.
    selftest::requireCheck (log, "Restart muted at new rate", attachLiveDevice (*engine, 96000.0, false));
    pump->resume();
    coordinator().advance();
    selftest::requireCheck (log, "Restart callbacks", pump->waitForBlocks (30));
    // A gain of 1.0f means the fade is fully open again, so the silence measured here comes from
    // the hold and not from an unfinished fade.
    log.record ("Restart never stuck in fade or auto-unmutes",
                engine->getVocalFade().getPublishedGain() == 1.0f && held() && pump->streamVoiceSample.load() == 0.0f);
    clearSafetyHoldUnlessStopped (word);

    // 10. Three rate epochs, each after a full stop and a fresh attach.
    for (const int rate : { 44100, 48000, 96000 })
    {
        pump->pause();
        engine->stopAudio();
        selftest::requireCheck (log, "Rate epoch prepared", attachLiveDevice (*engine, (double)rate, true));
        pump->resume();
        // The target is an absolute count: at 500 blocks the wait runs to 540 or to the time
        // limit, and the check after the loop tells which came first.
        const auto target = pump->blocks.load() + 40;
        const auto end = nowMs() + waitLimitMs;
        while (pump->blocks.load() < target && nowMs() < end)
            sleepMs (1);
        selftest::requireCheck (log, "Rate ASRC warm", pump->blocks.load() >= target);
        // The window opens after the warm-up, so start-up blocks do not count. Both switches fall
        // into it, and musicContinuous judges them together.
        pump->resetMeasurement (streamLevel);
        (void)switchTo (vstA());
        status = switchTo (builtInB());
        log.record (juce::String (rate) + " bidirectional live switch/music continuity", status.state == 7 && musicContinuous());
    }
}

void LiveVoiceSuite::presetController()
{
    const auto lockFolder = folder.getChildFile ("preset-store-lock");
    (void)lockFolder.createDirectory();
    store = std::make_unique<VocalPresetStore> (folder.getChildFile ("preset-store"), lockFolder);
    UnifiedVocalPreset savedA, savedB;
    const auto createdA = store->createPreset (vstA(), savedA);
    const auto createdB = store->createPreset (builtInB(), savedB);
    selftest::requireCheck (log, "Isolated controller fixtures saved", createdA.wasOk() && createdB.wasOk());

    auto status = switchTo (savedA);
    selftest::requireCheck (log, "Controller begins with matching audio/session preset", status.state == 7);

    // The pump stays paused through the ask, save and discard checks, until the final switch needs
    // rendered blocks.
    pump->pause();
    session = std::make_unique<VocalPresetSession> (savedA, false);
    session->resetInactivePayload();
    // The marks are cleared by hand, so that the edit made next is what makes the session count as
    // edited.
    session->editMark = session->snapshotPending = session->payloadEdited = false;
    session->changeCounter = 0;
    auto edit = savedA.payload;
    setPayloadBypassed (edit, true);
    (void)session->setPayload (edit);
    controller = std::make_unique<VocalPresetSwitch> (coordinator(), *store, *session);

    bool needsDecision = false;
    const auto ask = controller->selectPreset (savedB.id, 0, needsDecision);
    const bool askedForDecision = needsDecision;
    const auto cancel = controller->selectPreset (savedB.id, 3, needsDecision);
    log.record ("Unsaved Ask/Cancel do not request audio switch", ask.failed() && askedForDecision && cancel.failed() && session->isEdited());

    (void)store->deletePreset (savedA.id, 1);
    // The preset behind the session was just deleted from the store, so the save has nothing to
    // update and must fail without losing the edit.
    const auto save = controller->selectPreset (savedB.id, 1, needsDecision);
    log.record ("Save failure preserves Edited and prevents switch",
                save.failed() && session->working.id == savedA.id && session->isEdited());

    const auto discard = controller->selectPreset (savedB.id, 2, needsDecision);
    selftest::requireCheck (log, "Controller pending selection accepted", discard.wasOk());

    (void)session->setPayload (edit);
    // The payload was set again after the selection was accepted, and this poll must notice that
    // and cancel the pending switch.
    controller->poll();
    status = coordinator().getStatus();
    log.record ("Session edit before preparation cancels and preserves active identity",
                status.state == 9 && activePresetId() == savedA.id && session->working.id == savedA.id && session->isEdited());

    const auto again = controller->selectPreset (savedB.id, 2, needsDecision);
    selftest::requireCheck (log, "Discard selection accepted without immediate session replacement",
                            again.wasOk() && session->working.id == savedA.id);

    pump->resume();
    advanceWhileBusy ([this]
                      {
                          controller->poll();
                      });
    // One more poll lets the controller take over a result that the last advance of the loop may
    // have produced.
    controller->poll();
    log.record ("Session/preset identity follows completed audio acknowledgement",
                session->working.id == savedB.id && ! session->isEdited());

    log.record ("Host state operations and graph destruction never entered callback",
                realtimeStateOperationCount() == 0 && realtimeDestructionCount() == 0);
}
} // namespace rvl::livevoice
