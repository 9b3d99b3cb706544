// The live-voice phases of the lease and editor guards, the pad tails and the bypass.

#include "selfcheck/LiveVoiceSuite.h"

namespace rvl::livevoice
{
// Shows that the old plug-in is not retired while something still uses it. A held lease makes the
// switch wait, whereas an open editor makes it fail and leaves the old instance in the chain.
void LiveVoiceSuite::leaseAndEditorGuards()
{
    auto status = switchTo (vstA());
    selftest::requireCheck (log, "VST restored before held-lease test", status.state == 7);

    pump->pause();
    lease = std::make_unique<VoiceLease> (engine->getVocalFade().getGate());
    pump->resume();
    selftest::requireCheck (log, "Test voice lease held", lease->isHeld());

    pump->resetMeasurement (streamLevel);
    const auto id = requestSwitchAccepted (builtInB());
    // The first advance prepares the candidate (state 3) and the second starts the fade (state 4).
    // After twelve more blocks a third advance must still find state 4, because the lease is held.
    coordinator().advance();
    coordinator().advance();
    selftest::requireCheck (log, "Fade callbacks advance", pump->waitForBlocks (12));
    coordinator().advance();
    status = coordinator().getStatus();
    log.record ("No retire without voice acknowledgement", status.state == 4 && voiceInstance() != nullptr && pump->missed.load() == 0);

    lease->release();
    lease.reset();
    status = waitForSwitch (id);
    log.record ("Retire/commit only after held lease released", status.state == 7);

    (void)switchTo (vstA());
    pump->pause();
    auto* instance = voiceInstance();
    // The caller owns the editor that JUCE returns. Without an instance the pointer stays null and
    // the check below reports it.
    if (instance != nullptr)
        editor.reset (instance->createEditorIfNeeded());
    pump->resume();
    selftest::requireCheck (log, "Fixture editor constructed on message thread", editor != nullptr);

    status = switchTo (builtInB());
    // The request has to end in state 10 with the same instance in the chain, and that instance
    // must still regard this editor as its active one.
    log.record ("Open editor prevents unsafe instance retirement",
                status.state == 10 && voiceInstance() == &editor->processor && voiceInstance()->getActiveEditor() == editor.get());

    pump->pause();
    editor.reset();
    pump->resume();
    status = switchTo (builtInB());
    log.record ("Switch succeeds after caller closes editor", status.state == 7);

    (void)switchTo (vstA());
    // A single advance stops at Ready, which leaves room to open the editor between preparation
    // and fade. The refusal then comes at a later point and ends in state 11 instead of 10.
    const auto late = requestSwitchAccepted (vstD());
    coordinator().advance();
    status = coordinator().getStatus();
    selftest::requireCheck (log, "Candidate Ready before late editor", status.state == 3);

    pump->pause();
    instance = voiceInstance();
    if (instance != nullptr)
        editor.reset (instance->createEditorIfNeeded());
    pump->resume();
    status = waitForSwitch (late);
    log.record ("Editor opened after preparation also prevents retirement",
                editor != nullptr && status.state == 11 && voiceInstance() == &editor->processor);

    // Closed here because A is still the active voice and the next phase could not switch away
    // from it with the editor open.
    pump->pause();
    editor.reset();
    pump->resume();
}

void LiveVoiceSuite::padTailsAndBypass()
{
    auto& media = engine->getMediaEngine();
    pump->pause();

    PreparedMediaLibrary prepared;
    prepared.library = media.getLibrary();
    // 192000 frames at 48000 Hz make four seconds of a constant 0.02, so a gap or fade in the pad
    // shows as a departure from a flat level.
    auto pad = std::make_unique<PadSample>();
    pad->source.setSize (2, 192000);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (pad->source.getWritePointer (c), 0.02f, 192000);
    pad->sourceRate = 48000.0;
    prepared.samples[0] = std::move (pad);
    prepared.sampleBytes = padBytes;
    const auto padId = prepared.library.pads[0].id;
    selftest::requireCheck (log, "Bounded RAM Sound Pad installed", media.commitLibrary (prepared).wasOk());

    // The pad is kept out of the headphones and sent to the Stream at full level, which is why the
    // expected Stream level below is higher by exactly 0.02.
    storeGain (media.getLevel (MediaEngine::padsToPhones).getWord(), 0.0f);
    storeGain (media.getLevel (MediaEngine::padsToStream).getWord(), 1.0f);
    selftest::requireCheck (log, "Sound Pad explicitly triggered", media.triggerPad (padId));
    // Read after the commit, so a later difference could only come from the handoff.
    const auto revision = media.getLibraryRevision();

    pump->resume();
    selftest::requireCheck (log, "Sound Pad and limiter settled", pump->waitForBlocks (20));

    pump->resetMeasurement (streamLevel + 0.02f);
    auto status = switchTo (builtInB());
    selftest::requireCheck (log, "Sound Pad transition frames", pump->waitForBlocks (12));

    pump->pause();
    log.record ("Sound Pad PCM and state continue through Vocal handoff",
                status.state == 7 && media.isRunning() && media.isPadPlaying (0) && media.getLibraryRevision() == revision
                    && musicContinuous() && media.getSampleBytes() == padBytes);
    // The pad must be gone before the next measurement, which expects the plain streamLevel again.
    media.stopAllSounds();
    pump->resume();
    selftest::requireCheck (log, "Sound Pad stopped explicitly", pump->waitForBlocks (20));

    pump->resetMeasurement (streamLevel);
    // The identity preset has gain 1, so once the old voice is gone the headphones must carry the
    // dry 0.1; a remaining wet tail would shift that value.
    const auto& wet = keep (makeBuiltInFixturePreset ("Wet tail", 50, true));
    const auto& identity = keep (makeVstFixturePreset ("Identity after tail", 1.0f, false, false, 0));
    (void)switchTo (wet);
    selftest::requireCheck (log, "Wet tail frames", pump->waitForBlocks (20));
    status = switchTo (identity);
    selftest::requireCheck (log, "Post-tail settle", pump->waitForBlocks (20));
    log.record ("Old Built-in wet tail does not leak into VST steady state", status.state == 7 && near (pump->headphoneSample.load(), 0.1f));

    // The same test in the other direction: the VST3 voice first gets twelve blocks to build up
    // history, then Built-in B must settle at 0.1.
    const auto& tail = keep (makeVstFixturePreset ("VST with tail", 1.0f, false, false, 2));
    (void)switchTo (tail);
    selftest::requireCheck (log, "Tail fixture builds history", pump->waitForBlocks (12));
    status = switchTo (builtInB());
    selftest::requireCheck (log, "Tail switch settles", pump->waitForBlocks (12));
    log.record ("Old VST tail does not leak into Built-in steady state", status.state == 7 && near (pump->headphoneSample.load(), 0.1f));

    // Both variants are copies, so the shared fixture A keeps its own bypass flags.
    auto whole = vstA();
    setPayloadBypassed (whole.payload, true);
    const auto& wholeBypass = keep (whole);
    auto perRow = vstA();
    perRow.payload.vst3().rows.front().bypassed = true;
    const auto& rowBypass = keep (perRow);

    status = switchTo (wholeBypass);
    selftest::requireCheck (log, "Whole bypass settles", pump->waitForBlocks (12));
    auto* node = voiceNode();
    // A's gain of 1.5 would give 0.15, so 0.1 shows the dry signal. A process count of zero also
    // shows that the plug-in was not run at all.
    log.record ("Whole-mode bypass preserved across handoff",
                status.state == 7 && near (pump->headphoneSample.load(), 0.1f) && node != nullptr && node->processCount.load() == 0);

    status = switchTo (rowBypass);
    selftest::requireCheck (log, "Per-row bypass settles", pump->waitForBlocks (12));
    node = voiceNode();
    // The copy inherited the row id of A, so an equal id on the new node shows that the row kept
    // its identity through the handoff.
    log.record ("Per-effect bypass/row identity preserved across handoff",
                status.state == 7 && near (pump->headphoneSample.load(), 0.1f) && node != nullptr && node->bypassed
                    && node->rowId == vstA().payload.vst3().rows.front().rowId);
}
} // namespace rvl::livevoice
