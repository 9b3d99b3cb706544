// The send-layout PCM phase: its set-up, the PCM checks and the media tap fixture.

#include "selfcheck/SendLayoutSuite.h"
#include "ui/main/ProjectSession.h"
#include "ui/main/ReturnsAndRack.h"

namespace rvl::sendlayout
{
// Drives the engine by hand, one 256-frame block at a time. Each block overwrites the probe, so a
// check after this call sees the last block alone; callers render 24 blocks where they need ramps
// to have finished.
void SendLayoutSuite::renderPcmBlocks (int n)
{
    auto& engine = *pcm.engine;
    auto* source = engine.getLaneSource (0);
    for (int b = 0; b < n; ++b)
    {
        if (source != nullptr)
        {
            auto& ring = source->getRing();
            // Tops the application's ring up to 2560 unread frames, ten blocks' worth, so that it
            // does not run dry during a render. The signal is 0.1 on the left and silence on the
            // right, which lets later checks tell it from the voice and the media.
            while (juce::jmin<std::uint64_t> (ring.getWritten() - ring.getRead(), 32768) < 2560)
                if (! ring.push ({ 0.1f, 0.0f }))
                    break; // a full ring counts the drop itself
        }
        // Deferred host work is run here, between blocks, on the thread that also renders.
        engine.getVstHost().serviceDeferredWork();
        renderFixtureBlock (engine, probe.left.data(), probe.right.data());
        engine.getStreamTap().read (probe.tap.data(), 256);
    }
}

// Offline rendering can outrun the music reader, so each block first waits for more than 4095
// buffered frames. If the wait runs out, the block is rendered anyway and the level checks that
// follow show the gap.
void SendLayoutSuite::renderMediaPacedBlocks()
{
    auto& media = pcm.engine->getMediaEngine();
    for (int b = 0; b < 24; ++b)
    {
        run.pumpUntil ([&media]
                       {
                           return media.getBufferedMusicFrames() > 4095;
                       },
                       1000.0);
        renderPcmBlocks (1);
    }
}

// Finds the parameter by its displayed name in the first effect of the chain. The value is JUCE's
// normalised 0 to 1, not a gain in plain units; if no name matches, nothing changes. Chains 2 and
// 3 belong to Returns 0 and 1, and chain 6 is the Insert of application 0.
void SendLayoutSuite::setEffectParameter (int chain, const juce::String& name, float value)
{
    pcm.engine->getVstHost().callWithEffect (chain, 0, [&] (juce::AudioPluginInstance& instance)
                                             {
                                                 for (auto* parameter : instance.getParameters())
                                                     if (parameter->getName (64) == name)
                                                         parameter->setValueNotifyingHost (value);
                                             });
}

// An accepted request is not enough: the newest node must also hold a live plug-in instance. The
// type list must not be empty, which pcmSetUp checks before the first call.
bool SendLayoutSuite::addFixtureEffect (int chain)
{
    auto& host = pcm.engine->getVstHost();
    const auto added = host.addEffect (chain, *types.getFirst(), {});
    const auto& nodes = host.getChainNodes (chain);
    return added.wasOk() && ! nodes.empty() && nodes.back()->instance != nullptr;
}

bool SendLayoutSuite::writeMediaFixture (const juce::File& file)
{
    auto stream = std::make_unique<juce::FileOutputStream> (file, 0x8000);
    // FileOutputStream opens an existing file at its end, so rewinding and truncating are needed
    // to replace an earlier fixture instead of appending to it.
    const bool opened = stream->openedOk() && stream->setPosition (0) && stream->truncate().wasOk();
    selftest::requireCheck (log, "Create isolated media fixture", opened);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 48000.0, 2, 16, {}, 0));
    // createWriterFor takes the stream over only when it succeeds. Releasing it on a null writer
    // would leak it, and not releasing it on success would delete it twice.
    if (writer != nullptr)
        stream.release(); // the writer owns it now
    selftest::requireCheck (log, "Create WAV writer", writer != nullptr);
    // Two seconds at 48 kHz of constant 0.04 left and 0.02 right. Constant samples make each
    // expected mix a plain sum, and unequal channels show which side a signal took.
    juce::AudioBuffer<float> pcmFixture (2, 96000);
    juce::FloatVectorOperations::fill (pcmFixture.getWritePointer (0), 0.04f, 96000);
    juce::FloatVectorOperations::fill (pcmFixture.getWritePointer (1), 0.02f, 96000);
    selftest::requireCheck (log, "Write constant PCM media fixture", writer->writeFromAudioSampleBuffer (pcmFixture, 0, 96000));
    // Destroying the writer completes the WAV header and closes the file, which has to happen
    // before the media engine opens it.
    writer.reset();
    return true;
}

// Brings up a second window whose engine is rendered by hand, in an order that matters: Returns
// and effects first, then media and application, then the window's worker is stopped, and only
// then is the device attached. The levels set here are the factors behind the numbers in
// pcmChecks.
void SendLayoutSuite::pcmSetUp()
{
    pcm = makeWindow ("pcm-host", "pcm-settings.xml");
    settleStart (pcm, "Send-layout PCM window");
    selftest::requireCheck (log, "PCM UI settled", ! pcm.isRestoreInProgress());
    auto& engine = *pcm.engine;
    pcm.main->getReturnsAndRack().addSharedFxReturn();
    pcm.main->getReturnsAndRack().addSharedFxReturn();

    format = std::make_unique<juce::VST3PluginFormat>();
    if (pluginPath.isNotEmpty())
        format->findAllTypesForFile (types, pluginPath);
    selftest::requireCheck (log, "Real VST3 fixture available", ! types.isEmpty());

    // The Stream and Headphones levels of Return 0 differ, so a mix-up of the two outputs would
    // change the expected sums.
    const float streamLevels[] = { 0.75f, 0.5f }, phonesLevels[] = { 0.25f, 0.5f };
    for (int s = 0; s < 2; ++s)
    {
        const bool loaded = addFixtureEffect (2 + s);
        log.record ("Return real VST3 loaded", loaded);
        if (! loaded)
            throw std::runtime_error ("Return real VST3 loaded");
        setEffectParameter (2 + s, "Gain", 0.25f);
        auto& lane = engine.getReturnLane (s);
        lane.enabled.store (1);
        lane.streamLevel.setLevel (streamLevels[s]);
        lane.headphonesLevel.setLevel (phonesLevels[s]);
    }
    run.pump (40);
    engine.getVstHost().serviceDeferredWork();

    const auto media = folder.getChildFile ("constant-media.wav");
    writeMediaFixture (media);
    MediaLibrary library;
    MediaItem track;
    track.name = "Constant media";
    track.path = media.getFullPathName();
    library.playlist.push_back (track);
    library.pads[0] = track;
    // The pad is a copy of the track, so both play the same file; it gets an id of its own, which
    // is kept in padId for triggerPad.
    library.pads[0].id = juce::Uuid().toString();
    library.selected = 0;
    library.loop = 1;
    library.fade = false;
    padId = library.pads[0].id;
    selftest::requireCheck (log, "Production media preparation", engine.getMediaEngine().applyLibrary (library).wasOk());

    selftest::requireCheck (log, "PCM app fixture selected", engine.setApplicationSource (0, legacyPlayer(), nullptr));
    pcm.apps().setSlotsForTest ({ legacyPlayer(), {}, {}, {} });
    pcm.apps().refreshAppMusicControls();

    // The window's configuration worker goes before the first callback.
    if (auto* controller = pcm.main->getController())
    {
        // Stopping is only a request, so the loop below waits, within its limit, until the worker
        // reports that it has finished.
        controller->stop();
        run.pumpUntil ([controller]
                       {
                           return controller->isFinished();
                       },
                       2000.0);
    }

    selftest::requireCheck (log, "Real callback starts only offline fixture device", attachPresetUiDevice (engine));
    for (int level : { 0, 1, 3 })
        engine.getStreamMixer().getLevelControl (level).setLevel (1.0f);
    if (engine.isSyntheticMicrophone())
        engine.setSyntheticToneLevel (0.08f);
    if (auto* source = engine.getLaneSource (0); source != nullptr && ! source->isCapturing())
        source->captureStreamStarted();
    engine.getReturnLane (0).appSend[0].setLevel (0.5f);
    // Drops whatever the probe collected during set-up, so the first check starts from empty
    // buffers.
    probe = {};
    if (auto* source = engine.getLaneSource (0))
        forceRouteClass (source->getRouteWord(), 3);
}

// Each numbered step starts from the levels the previous one left behind, so moving or removing a
// step changes the expected values after it. Those values follow from the fixture signals and the
// levels, with the effect halving its input at Gain 0.25.
void SendLayoutSuite::pcmChecks()
{
    auto& engine = *pcm.engine;
    auto& main = *pcm.main;
    auto& host = engine.getVstHost();
    auto& laneA = engine.getReturnLane (0);
    auto& laneB = engine.getReturnLane (1);
    auto& appSendA = laneA.appSend[0].getWord();
    auto& appSendB = laneB.appSend[0].getWord();

    // 1. Layout and theme do not touch the audio.
    renderPcmBlocks (24);
    // Must be a copy, because the next render overwrites the probe.
    const auto keptTap = probe.tap;
    const float keptPhones = probe.phones();
    const auto fingerprint = main.getProjectSession().buildStateFingerprint();
    main.setDarkTheme (false);
    main.setSize (1280, 800);
    main.getReturnsAndRack().refreshReturnStrips();
    main.setDarkTheme (true);
    main.setSize (1920, 1080);
    main.getReturnsAndRack().refreshReturnStrips();
    renderPcmBlocks (24);
    float delta = 0.0f;
    for (size_t i = 0; i < probe.tap.size(); ++i)
        delta = juce::jmax (delta, std::abs (probe.tap[i].left - keptTap[i].left), std::abs (probe.tap[i].right - keptTap[i].right));
    // Stream is the dry 0.1 plus 0.1 x 0.5 send x 0.5 effect x 0.75 Return level = 0.11875.
    // Headphones use the Return level 0.25 instead, which gives 0.10625.
    log.record ("Layout/theme sync preserves control state and PCM within ASRC float roundoff",
                main.getProjectSession().buildStateFingerprint() == fingerprint && delta < 1.0e-7f && std::abs (probe.phones() - keptPhones) < 1.0e-7f
                    && nearlyEqual (probe.stream(), 0.11875f) && nearlyEqual (probe.phones(), 0.10625f),
                "max PCM delta=" + decimals (delta, 10) + ", Stream=" + decimals (probe.stream(), 8) + ", Phones="
                    + decimals (probe.phones(), 8));

    // 2. The voice through Return A, then the mute.
    row (pcm, vocalRow).getCell (0).knob.setValue (0.4, juce::sendNotificationSync);
    clearSafetyHoldUnlessStopped (engine.getStatusWord());
    renderPcmBlocks (24);
    bool voiceWet = false;
    // The application leaves the right channel silent and no media plays yet, so a right sample
    // above 0.01 has to come from the voice. All frames are scanned because a tone also passes
    // through zero.
    for (const auto& frame : probe.tap)
        voiceWet = voiceWet || std::abs (frame.right) > 0.01f;
    // Setting the hold again silences the microphone. After 24 blocks the right channel must be
    // exactly zero and the left back at the application's own 0.11875.
    engine.getStatusWord().fetch_or (statusSafetyHold);
    host.serviceDeferredWork();
    renderPcmBlocks (24);
    log.record ("Vocal knob reaches processed source and mic mute stops new excitation",
                voiceWet && probe.streamRight() == 0.0f && nearlyEqual (probe.stream(), 0.11875f),
                "voiceWet=" + juce::String (voiceWet ? 1 : 0) + ", Stream=" + decimals (probe.stream(), 8) + ", right="
                    + decimals (probe.streamRight(), 8));

    // 3. A send jump glides.
    laneA.vocalSend.setLevel (0.0f);
    storeGain (appSendA, 0.0f);
    renderPcmBlocks (24);
    storeGain (appSendA, 0.5f);
    // One block only, to catch the send on its way. At 1/960 per frame it has reached about 0.267
    // of 0.5 after 256 frames, so Stream is near 0.1 + 0.1 x 0.267 x 0.5 x 0.75 = 0.11.
    // Neighbouring samples then differ by about 0.00004, while a jump would show as one step of
    // 0.01875.
    renderPcmBlocks (1);
    bool smooth = true;
    for (size_t i = 1; i < probe.tap.size(); ++i)
        smooth = smooth && std::abs (probe.tap[i].left - probe.tap[i - 1].left) < 2.0e-4f;
    log.record ("Actual send parameter ramps smoothly rather than jumping to target",
                smooth && probe.stream() > 0.1f && probe.stream() < 0.1187f);

    // 4. One source into two Returns.
    renderPcmBlocks (24);
    storeGain (appSendB, 0.25f);
    renderPcmBlocks (24);
    // Return B adds 0.1 x 0.25 x 0.5 x 0.5 = 0.00625 to both outputs: 0.11875 becomes 0.125 and
    // 0.10625 becomes 0.1125. A dry signal counted twice would add a further 0.1.
    log.record ("One source feeds two Returns without dry duplication or feedback",
                nearlyEqual (probe.stream(), 0.125f) && nearlyEqual (probe.phones(), 0.1125f),
                "Stream=" + decimals (probe.stream(), 8) + ", Phones=" + decimals (probe.phones(), 8));

    // 5. Listening to the Stream.
    engine.setListenToStream (true);
    renderPcmBlocks (24);
    // The two outputs differed in the step before, 0.125 against 0.1125, so exact equality shows
    // that Headphones now carry the finished Stream.
    log.record ("Listen to Stream includes final shared wet output",
                engine.getStreamMixer().getListenToStream() && probe.phones() == probe.stream());

    // 6. A disabled send.
    engine.setListenToStream (false);
    storeGain (appSendB, 0.0f);
    setOff (appSendA, true);
    renderPcmBlocks (24);
    // Only the dry 0.1 remains, while the send that was switched off still holds its 0.5.
    log.record ("Legacy disabled send preserves dry and saved gain", nearlyEqual (probe.stream(), 0.1f) && levelOf (appSendA) == 0.5f);

    // 7. The source's own mute.
    setOff (appSendA, false);
    auto& input = engine.getLaneControl (0).trim.getWord();
    setOff (input, true);
    renderPcmBlocks (24);
    // The trim lies ahead of both the dry path and the sends, so muting it must bring Stream to
    // zero and not just remove the wet part.
    log.record ("Source input mute stops both dry and new Return excitation", nearlyEqual (probe.stream(), 0.0f));

    // 8-9. The effect's tail.
    setOff (input, false);
    setEffectParameter (2, "Operation", 1.0f);
    run.pump (40);
    host.serviceDeferredWork();
    renderPcmBlocks (24);
    // Disabling the lane ends its input but not its output. Four blocks later the sample must
    // still lie above the dry 0.1, and after 24 more the tail must be gone.
    laneA.enabled.store (0);
    renderPcmBlocks (4);
    log.record ("Stopping new input leaves a naturally decaying effect tail", probe.tap[204].left > 0.10001f,
                "Stream[204]=" + decimals (probe.tap[204].left, 8));
    renderPcmBlocks (24);
    log.record ("Tail decays to dry without a feedback loop", nearlyEqual (probe.stream(), 0.1f));

    // 10-13. Music and pads through the Send knobs.
    setEffectParameter (2, "Operation", 0.0f);
    run.pump (40);
    host.serviceDeferredWork();
    laneA.enabled.store (1);
    // Takes the application and the voice out of Return A, so that any wet signal in the next
    // checks comes from the media.
    storeGain (appSendA, 0.0f);
    laneA.vocalSend.setLevel (0.0f);
    auto& media = engine.getMediaEngine();
    for (int level = 0; level < 4; ++level)
        media.getLevel (level).setLevel (1.0f);
    // Both starts are stored before they are tested, so the pad is triggered even when the music
    // fails to start.
    const bool playing = media.playMusic();
    const bool padPlaying = media.triggerPad (padId);
    log.record ("Production BGM and sound playback start offline", playing && padPlaying);
    if (! (playing && padPlaying))
        throw std::runtime_error ("Production BGM and sound playback start offline");
    renderPcmBlocks (1);
    run.pump (50);
    row (pcm, bgmRow).getCell (0).knob.setValue (0.25, juce::sendNotificationSync);
    row (pcm, soundsRow).getCell (0).knob.setValue (0.125, juce::sendNotificationSync);
    renderMediaPacedBlocks();
    // Left dry is 0.1 + 0.04 + 0.04 = 0.18. The sends add 0.04 x 0.25 + 0.04 x 0.125 = 0.015,
    // which after the effect and the 0.75 level is 0.005625, together 0.185625. The right side has
    // no application: 0.04 + 0.0028125 = 0.0428125.
    log.record ("Real BGM and Sound knobs feed the same Return through AudioEngine",
                nearlyEqual (probe.stream(), 0.185625f) && nearlyEqual (probe.streamRight(), 0.0428125f)
                    && nearlyEqual (probe.phones(), 0.181875f),
                "Stream=" + decimals (probe.stream(), 8) + ", right=" + decimals (probe.streamRight(), 8) + ", Phones="
                    + decimals (probe.phones(), 8));

    auto& bgmStream = media.getLevel (MediaEngine::musicToStream).getWord();
    setOff (bgmStream, true);
    renderMediaPacedBlocks();
    // Muting the music's Stream level removes its send as well as its dry part, since the send is
    // taken after that level. What stays is 0.1 + 0.04 from the pad + 0.04 x 0.125 x 0.375 =
    // 0.141875.
    log.record ("BGM Stream mute preserves the established post-volume send tap",
                nearlyEqual (probe.stream(), 0.141875f) && nearlyEqual (probe.streamRight(), 0.0209375f));

    media.stopAllSounds();
    setOff (bgmStream, false);
    row (pcm, bgmRow).getCell (1).knob.setValue (0.5, juce::sendNotificationSync);
    renderMediaPacedBlocks();
    // With the pad stopped the dry sum is 0.14. Return A adds 0.01 x 0.375 = 0.00375 and Return B
    // 0.02 x 0.5 x 0.5 = 0.005, giving 0.14875.
    log.record ("Actual BGM source feeds multiple Return chains independently",
                nearlyEqual (probe.stream(), 0.14875f) && nearlyEqual (probe.streamRight(), 0.024375f));

    // 14-17. The application's own levels and Insert.
    media.stopMusic();
    media.stopAllSounds();
    for (int s = 0; s < 4; ++s)
    {
        engine.getReturnLane (s).musicSend.setLevel (0.0f);
        engine.getReturnLane (s).padsSend.setLevel (0.0f);
    }
    auto& lane0 = engine.getLaneControl (0);
    lane0.trim.setLevel (0.5f);
    lane0.streamLevel.setLevel (0.25f);
    lane0.headphonesLevel.setLevel (0.75f);
    renderPcmBlocks (24);
    // The trim halves 0.1 to 0.05 for both outputs; then 0.05 x 0.25 = 0.0125 goes to Stream and
    // 0.05 x 0.75 = 0.0375 to Headphones.
    log.record ("Independent app input, Stream and Phones levels still produce correct PCM",
                nearlyEqual (probe.stream(), 0.0125f) && nearlyEqual (probe.phones(), 0.0375f));

    const bool insert = addFixtureEffect (6);
    log.record ("Existing per-app Insert accepts real VST3", insert);
    if (! insert)
        throw std::runtime_error ("Existing per-app Insert accepts real VST3");
    setEffectParameter (6, "Gain", 0.25f);
    run.pump (40);
    host.serviceDeferredWork();
    renderPcmBlocks (24);
    // Both outputs fall to exactly half, which places the Insert ahead of the point where Stream
    // and Headphones part.
    log.record ("Per-app Insert remains before the independent output gains",
                nearlyEqual (probe.stream(), 0.00625f) && nearlyEqual (probe.phones(), 0.01875f));

    lane0.streamLevel.setLevel (0.75f);
    renderPcmBlocks (24);
    // Tripling the Stream level lifts Stream from 0.00625 to 0.01875. Headphones stay at their
    // earlier 0.01875, so the two match here by arithmetic and not because they share a level.
    log.record ("App Stream edit leaves Headphones PCM independent",
                nearlyEqual (probe.stream(), 0.01875f) && nearlyEqual (probe.phones(), 0.01875f));
    engine.stopAudio();
}

// Tests the summing of a single ReturnLane without window, engine or plug-in, so it relies on
// nothing that pcmChecks leaves behind.
void SendLayoutSuite::mediaTapFixture()
{
    ReturnLane lane;
    lane.tryAdd (true);
    lane.streamLevel.setLevel (1.0f);
    lane.headphonesLevel.setLevel (1.0f);
    lane.returnLevel.setLevel (1.0f);
    lane.enabled.store (1);
    lane.prepare (48000.0); // sends glide 1/960 per frame; meters reset
    lane.vocalSend.setLevel (0.4f);
    lane.padsSend.setLevel (0.25f);
    lane.musicSend.setLevel (0.125f);

    // Interleaved stereo, 256 frames in 512 floats; filling just the even entries puts the signal
    // on the left.
    std::array<float, 512> soundsTap {}, bgmTap {};
    for (int k = 0; k < 256; ++k)
    {
        soundsTap[(size_t)(2 * k)] = 0.2f;
        bgmTap[(size_t)(2 * k)] = 0.4f;
    }
    const std::array<StereoFrame, 4> noApps {};
    const ReturnLane::SafeFlags active { true, true, true, true };
    const auto blocks = [&]
    {
        // Sixteen blocks are 4096 frames, far more than the 384 that the largest send, 0.4, needs
        // at 1/960 per frame. Within a block the frame sends must be added before renderInput
        // brings in the two media taps.
        for (int b = 0; b < 16; ++b)
        {
            lane.isActive();
            for (int k = 0; k < 256; ++k)
                lane.addSends (k, { 0.1f, 0.1f }, noApps, active);
            lane.renderInput (256, bgmTap.data(), soundsTap.data());
        }
    };
    blocks();
    // Voice 0.1 x 0.4 + Sound 0.2 x 0.25 + BGM 0.4 x 0.125 = 0.04 + 0.05 + 0.05 = 0.14, read at
    // the last frame of the block.
    log.record ("Vocal/BGM/Sound taps sum multiple sources into one Return", nearlyEqual (lane.getInputLeft()[255], 0.14f));

    // The voice is silenced by its level and the media by mute. The sum must reach exactly zero
    // either way, and the muted sends must keep their 0.25 and 0.125.
    lane.vocalSend.setLevel (0.0f);
    lane.padsSend.setMuted (true);
    lane.musicSend.setMuted (true);
    blocks();
    log.record ("Per-source send mute ramps media excitation to silence without changing levels",
                lane.getInputLeft()[255] == 0.0f && lane.padsSend.load().level == 0.25f && lane.musicSend.load().level == 0.125f);
}

// The set-up must come first, as pcmChecks uses its window, effects and pad id; the set-up throws
// if an effect cannot be loaded.
void SendLayoutSuite::pcmPhase()
{
    pcmSetUp();
    pcmChecks();
    mediaTapFixture();
}
} // namespace rvl::sendlayout
