// The stage-4 media phases: alone and in the engine, mix and limiter, restarts, rejections, playlists.

#include "selfcheck/Stage4Suite.h"

namespace rvl::stage4
{
// Media ------------------------------------------------------------------------------------
void Stage4Suite::writeFixtures()
{
    // Arguments are rate and frame count: 88200 at 44100 and 96000 at 48000 are 2 seconds each,
    // 88000 at 8000 is 11 seconds, which rejections() needs to be too long. A failed write skips
    // the ones after it.
    const bool written = selftest::writeFixtureWav (file ("mono441.wav"), 44100, 88200, false)
                         && selftest::writeFixtureWav (file ("stereo48.wav"), 48000, 96000, true)
                         && selftest::writeFixtureWav (file ("too-long.wav"), 8000, 88000, false);
    log.record ("Generate bounded WAV fixtures", written);
}

// Starts from the library the engine already holds, so the pads keep their IDs, and then fills in
// names, paths and modes. media must exist and the fixtures be written.
MediaLibrary Stage4Suite::makeBaseLibrary() const
{
    auto library = media->getLibrary();
    MediaItem track;
    track.name = "Synthetic voice-free music";
    track.path = file ("mono441.wav").getFullPathName();
    library.playlist = { track };
    for (size_t i = 0; i < library.pads.size(); ++i)
    {
        library.pads[i].name = "Pad " + juce::String ((int)i + 1);
        library.pads[i].path = file ("stereo48.wav").getFullPathName();
    }
    library.loop = 1;
    library.fade = false;
    return library;
}

// Sums the squares of the left channel only, for the phones and the Stream bus apart. Afterwards
// phones and stream hold just the last block, which some checks read directly.
BusEnergy Stage4Suite::render (int count)
{
    BusEnergy energy;
    for (int block = 0; block < count; ++block)
    {
        media->renderBlock (phones.data(), stream.data(), frames, nullptr, nullptr);
        for (int i = 0; i < frames; ++i)
        {
            energy.monitor += squared (phones[(size_t)(2 * i)]);
            energy.stream += squared (stream[(size_t)(2 * i)]);
        }
    }
    return energy;
}

// Sets up base and installs it in media; the later media phases use both, so this one has to run
// before them. Many steps render a few blocks and drop the energy, so that a change has settled
// before the measured render.
void Stage4Suite::standaloneMedia()
{
    auto& m = *media;
    log.record ("Supported decoder list is real", m.getSupportedFormatNames().isNotEmpty() && m.getSupportedWildcard().isNotEmpty());

    base = makeBaseLibrary();
    PreparedMediaLibrary prepared;
    // loadLibrary() decodes into prepared and commitLibrary() installs it, so a failed load leaves
    // the engine's current library as it was.
    const auto loaded = m.loadLibrary (base, prepared);
    log.record ("Decode short sounds outside callback", loaded.wasOk() && prepared.sampleBytes <= 18874368, loaded.getErrorMessage());
    log.record ("Install media configuration", loaded.wasOk() && m.commitLibrary (prepared).wasOk());

    m.prepareToPlay (48000.0);
    render (1);
    log.record ("BGM play accepted after prepare", m.playMusic());
    render (1);
    // render() pulls blocks faster than real time while the decoder thread fills the buffer, so
    // the phase waits before it measures; otherwise an empty buffer could look like lost music.
    awaitMusic (m, 12);
    render (4);
    auto e = render (8);
    log.record ("BGM file decoded to both buses", e.monitor > 1.0 && e.stream > 1.0);
    log.record ("BGM mono becomes stereo", std::abs (phones[2 * frames - 2] - phones[2 * frames - 1]) <= 1.0e-6f);

    // Peaks follow the gains: the Stream gain is 0.65 and 0.13 / 0.65 = 0.2 at the source, and 0.2
    // * 0.5 = 0.1 at the phones. The pad rails must read exactly 0, as no pad has played yet.
    const float musicPhones = peakOf (m.getMeter (MediaEngine::musicToPhones)), musicStream = peakOf (m.getMeter (MediaEngine::musicToStream));
    log.record ("BGM rails measure separate post-gain levels without leaking into the sound pad rails",
                near (musicPhones, 0.1f, 0.003f) && near (musicStream, 0.13f, 0.003f) && peakOf (m.getMeter (MediaEngine::padsToPhones)) == 0.0f
                    && peakOf (m.getMeter (MediaEngine::padsToStream)) == 0.0f,
                "phones=" + juce::String (musicPhones) + ", stream=" + juce::String (musicStream));

    auto& musicPhonesLevel = m.getLevel (MediaEngine::musicToPhones);
    auto& musicStreamLevel = m.getLevel (MediaEngine::musicToStream);
    musicPhonesLevel.setLevel (0.0f);
    awaitMusic (m, 8);
    render (4);
    e = render (4);
    log.record ("BGM Monitor gain isolated from Stream", e.monitor < 1.0e-8 && e.stream > 1.0);
    musicPhonesLevel.setLevel (0.5f);

    musicStreamLevel.setMuted (true);
    awaitMusic (m, 8);
    render (4);
    e = render (4);
    // Mute and gain share one word, so muting must leave the 0.65 in it for the unmute to come
    // back to.
    log.record ("BGM Stream mute isolated and gain retained",
                e.monitor > 1.0 && e.stream < 1.0e-8 && gainOf (musicStreamLevel.getWord().load()) == 0.65f);
    musicStreamLevel.setMuted (false);

    m.pauseMusic();
    render (4);
    const auto position = m.getMusicPosition();
    // After four blocks for the pause to settle, silence must be exact and the position must not
    // move at all, hence the plain comparisons.
    e = render (4);
    log.record ("Pause settles silent and preserves position", e.monitor == 0.0 && e.stream == 0.0 && m.getMusicPosition() == position);

    m.playMusic();
    awaitMusic (m, 4);
    e = render (4);
    log.record ("Resume returns buffered audio", e.stream > 0.0);

    m.stopMusic();
    render (8);
    log.record ("Stop resets transport and position", m.getTransport() == 0 && m.getMusicPosition() == 0.0);

    for (const auto& pad : base.pads)
        log.record ("Sound pad stable-ID trigger", m.triggerPad (pad.id));
    render (4);
    e = render (4);
    log.record ("Three bounded overlapping sound voices",
                e.monitor > 1.0 && e.stream > 1.0 && m.isPadPlaying (0) && m.isPadPlaying (1) && m.isPadPlaying (2));

    // No block is rendered between the triggers, so they all land before the next one. A pad peaks
    // near 0.13 on the Stream: three voices stay below 0.4, while 100 stacked ones could reach 13
    // and break the limit of 2.
    for (int i = 0; i < 100; ++i)
        m.triggerPad (base.pads[0].id);
    render (4);
    log.record ("Retrigger stays within one voice per pad",
                m.getSampleBytes() == padBytesOfThreeStereoPads && std::abs (stream[2 * frames - 2]) < 2.0f,
                "bytes=" + juce::String ((juce::int64)m.getSampleBytes()));

    auto& padsPhonesLevel = m.getLevel (MediaEngine::padsToPhones);
    padsPhonesLevel.setMuted (true);
    render (4);
    e = render (4);
    log.record ("Sound Monitor/Stream isolation", e.monitor == 0.0 && e.stream > 1.0);
    padsPhonesLevel.setMuted (false);

    m.stopPad (base.pads[0].id);
    render (1);
    log.record ("Individual sound stop", ! m.isPadPlaying (0) && m.isPadPlaying (1));

    m.stopAllSounds();
    e = render (1);
    log.record ("Stop All produces silence", e.stream == 0.0 && ! m.isPadPlaying (1));

    render (4);
    // Muted before the trigger, so the headphones rail has no moment in which to measure the pad.
    // The music is stopped, so its rails must read 0 as well.
    padsPhonesLevel.setMuted (true);
    const bool triggered = m.triggerPad (base.pads[0].id);
    render (8);
    const float padStream = peakOf (m.getMeter (MediaEngine::padsToStream));
    log.record ("Muted pad Headphones rail stays silent while the Stream rail measures only the pad",
                triggered && peakOf (m.getMeter (MediaEngine::padsToPhones)) == 0.0f && near (padStream, 0.13f, 0.003f)
                    && peakOf (m.getMeter (MediaEngine::musicToPhones)) == 0.0f && peakOf (m.getMeter (MediaEngine::musicToStream)) == 0.0f,
                "stream=" + juce::String (padStream));
    padsPhonesLevel.setMuted (false);
    m.stopAllSounds();
}

// Renders one block and reads the Stream tap at once, so outputs and tap hold the same block and
// can be compared. Fewer frames than asked for may come back; the energy counts only those, over
// both channels.
TapBlock Stage4Suite::renderEngine (AudioEngine& engine)
{
    TapBlock block;
    renderFixtureBlock (engine, block.left.data(), block.right.data());
    block.tapFrames = engine.getStreamTap().read (block.tap.data(), frames);
    for (int i = 0; i < block.tapFrames; ++i)
        block.tapEnergy += squared (block.tap[(size_t)i].left) + squared (block.tap[(size_t)i].right);
    return block;
}

void Stage4Suite::engineMedia()
{
    auto engine = makeSuiteEngine (true, file ("listen-media-vst"), true);
    auto& m = engine->getMediaEngine();
    const bool applied = m.applyLibrary (base).wasOk();
    const bool attached = attachPresetUiDevice (*engine);
    // With both direct ways to the headphones muted, media heard there can only come through
    // Listen.
    m.getLevel (MediaEngine::musicToPhones).setMuted (true);
    m.getLevel (MediaEngine::padsToPhones).setMuted (true);

    // Any change of the music lane's route word turns Listen off; the route monitor's
    // thread classifies the idle lane's new device context a moment after the attach.
    waitUpTo5s ([&engine]
                {
                    return routeword::routeClassOf (engine->getLaneSource (0)->getRouteWord().load()) != platform::routeUnverified;
                });

    bool excluded = false, reflected = false;
    juce::String seen, seenPad;
    const auto describe = [&engine] (const TapBlock& b)
    {
        return "stream energy " + juce::String (b.tapEnergy) + ", tap frames " + juce::String (b.tapFrames) + ", outputs equal "
               + juce::String ((int)b.outputsEqualTap()) + ", monitor silent " + juce::String ((int)b.leftSilent()) + ", listen "
               + juce::String ((int)engine->getStreamMixer().getListenToStream()) + ", music route word "
               + juce::String::toHexString ((juce::int64)engine->getLaneSource (0)->getRouteWord().load());
    };
    // If a step fails, the others are skipped and both results stay false, so both checks are
    // still recorded, as failures.
    if (applied && attached && m.playMusic())
    {
        renderEngine (*engine);
        awaitMusic (m, 8);
        TapBlock block;
        for (int i = 0; i < 8; ++i)
            block = renderEngine (*engine);
        // Both halves are needed: the headphones are silent while the Stream carries music, and
        // after Listen is on they equal the tap. Only the last of eight blocks counts, which
        // leaves seven for the switch to settle.
        const bool silentMonitor = block.tapEnergy > 0.1 && block.leftSilent();
        seen << "before Listen: " << describe (block);
        engine->setListenToStream (true);
        awaitMusic (m, 8);
        for (int i = 0; i < 8; ++i)
            block = renderEngine (*engine);
        excluded = silentMonitor && engine->getStreamMixer().getListenToStream() && block.tapEnergy > 0.1 && block.outputsEqualTap();
        seen << "; with Listen: " << describe (block);

        m.getLevel (MediaEngine::musicToStream).setMuted (true);
        for (int i = 0; i < 8; ++i)
            block = renderEngine (*engine);
        const bool muted = block.tapEnergy == 0.0 && block.outputsEqualTap();
        seenPad << "music muted: " << describe (block);
        const bool triggered = m.triggerPad (base.pads[0].id);
        for (int i = 0; i < 8; ++i)
            block = renderEngine (*engine);
        reflected = muted && triggered && block.tapEnergy > 0.1 && block.outputsEqualTap();
        seenPad << "; pad " << (triggered ? "triggered: " : "refused: ") << describe (block);
    }
    log.record ("BGM excluded from Monitor is heard exactly as Stream PCM while Listen is ON", excluded, seen);
    log.record ("BGM Stream mute and Sound Effect playback are reflected at the headphone output", reflected, seenPad);
    engine->stopAudio();
    engine.reset();
}

void Stage4Suite::mixAndLimiter()
{
    auto& m = *media;
    auto microphone = std::make_unique<MicrophoneStage>();
    microphone->getStatusWord().store (statusAfterConstruction);
    m.triggerPad (base.pads[0].id);
    BusEnergy e;
    // e is filled only if the new microphone stage is held. Otherwise it stays at zero, and the
    // check fails instead of passing without a muted microphone.
    if (isStatusHeld (microphone->getStatusWord().load()))
        e = render (4);
    log.record ("Global mic mute does not silence media", e.stream > 1.0);

    // The Stream mixer and limiter as the engine prepares them for 48 kHz.
    auto mixer = std::make_unique<StreamMixer>();
    mixer->prepare (48000.0);
    for (int i = 0; i < 4; ++i)
        mixer->getLevelControl (i).reset();
    auto& master = mixer->getLevelControl (StreamMixer::masterLevel);
    const StereoFrame silence {};

    master.setMuted (true);
    // 48 frames of lookahead at 48 kHz are 1 ms. A different value lowers silentOutput and so
    // shows up as a failed mute check.
    bool silentOutput = mixer->getLimiter().getLookahead() == 48;
    for (int block = 0; block < 8; ++block)
    {
        render (1);
        mixer->refreshTargets (true);
        for (int i = 0; i < frames; ++i)
        {
            const auto mixed = mixer->mixFrame (silence, silence, silence, false, silence, false, false);
            // The added 8.0 keeps the limiter's input far from zero before the gain, so a sample
            // of 0.1 goes in as 8.1 and only a master gain of 0 gives silence. The first frame
            // counts too: no ramp down is allowed for.
            const auto out = mixer->getLimiter().processFrame (
                { (stream[(size_t)(2 * i)] + 8.0f) * mixed.master, (stream[(size_t)(2 * i + 1)] + 8.0f) * mixed.master });
            silentOutput = silentOutput && out.left == 0.0f && out.right == 0.0f;
        }
    }
    log.record ("Master mute includes all post-VST media", silentOutput);

    master.setMuted (false);
    bool bounded = true;
    // Eight times full scale goes in. The bound alone would pass on silence, so loudest must also
    // exceed 0.5 to show that the limiter lets signal through.
    float loudest = 0.0f;
    for (int block = 0; block < 8; ++block)
    {
        mixer->refreshTargets (true);
        for (int i = 0; i < frames; ++i)
        {
            const auto mixed = mixer->mixFrame (silence, silence, silence, false, silence, false, false);
            const auto out = mixer->getLimiter().processFrame ({ 8.0f * mixed.master, 8.0f * mixed.master });
            bounded = bounded && std::isfinite (out.left) && std::abs (out.left) <= limiterBound;
            loudest = std::max (loudest, std::abs (out.left));
        }
    }
    log.record ("Final limiter protects combined sources", bounded && loudest > 0.5f, "peak=" + juce::String (loudest, 9));
}

void Stage4Suite::stopAndRestart()
{
    auto& m = *media;
    m.triggerPad (base.pads[1].id);
    // A pad has just been triggered when the transport halts. Silence is expected with no settling
    // block, and playMusic() must be refused until the next prepareToPlay().
    m.haltTransport();
    auto e = render (2);
    log.record ("Fault/Stop Audio immediately silences internal media", e.monitor == 0.0 && e.stream == 0.0 && ! m.playMusic());

    m.prepareToPlay (96000.0);
    e = render (4);
    log.record ("Restart does not replay stale sounds/BGM", e.monitor == 0.0 && e.stream == 0.0 && m.getTransport() == 0);

    const bool triggered = m.triggerPad (base.pads[1].id);
    e = render (8);
    log.record ("New sound trigger after sample-rate change", triggered && e.stream > 1.0);
    m.stopAllSounds();
    render (1);
}

void Stage4Suite::rejections()
{
    auto& m = *media;
    // Changes a copy of base and only loads it, never commits, so media keeps its library from
    // case to case. A too-long sound or a network path fails the load; a missing or undecodable
    // one loads with a null sample and a status text.
    const auto attempt = [&m, this] (const std::function<void (MediaLibrary&)>& change, PreparedMediaLibrary& prepared)
    {
        auto library = base;
        change (library);
        return m.loadLibrary (library, prepared);
    };

    {
        PreparedMediaLibrary prepared;
        const auto loaded = attempt ([this] (MediaLibrary& l)
                                     {
                                         l.pads[0].path = file ("too-long.wav").getFullPathName();
                                     },
                                     prepared);
        log.record ("Oversized/long sound rejected before mutation", loaded.failed() && m.getLibrary().pads[0].path == base.pads[0].path,
                    loaded.getErrorMessage());
    }
    {
        PreparedMediaLibrary prepared;
        const auto loaded = attempt ([this] (MediaLibrary& l)
                                     {
                                         l.pads[0].path = file ("absent.wav").getFullPathName();
                                     },
                                     prepared);
        log.record ("Missing sound retained as a placeholder",
                    loaded.wasOk() && prepared.samples[0] == nullptr && prepared.library.pads[0].id == base.pads[0].id
                        && prepared.padStatus[0].isNotEmpty(),
                    prepared.padStatus[0]);
    }
    {
        PreparedMediaLibrary prepared;
        // The file exists but holds plain text, so it gets past the case of a missing file and
        // fails in decoding.
        const bool written = file ("invalid.wav").replaceWithText ("not audio");
        const auto loaded = attempt ([this] (MediaLibrary& l)
                                     {
                                         l.pads[0].path = file ("invalid.wav").getFullPathName();
                                     },
                                     prepared);
        log.record ("Unsupported decoding reported explicitly",
                    written && loaded.wasOk() && prepared.samples[0] == nullptr && prepared.padStatus[0].contains ("decode"), prepared.padStatus[0]);
    }
    {
        // Opaque text: a network share is never made into a local file.
        PreparedMediaLibrary prepared;
        const auto loaded = attempt ([] (MediaLibrary& l)
                                     {
                                         l.playlist[0].path = "\\\\server\\track.wav";
                                     },
                                     prepared);
        log.record ("Network paths rejected", loaded.failed());
    }
}

void Stage4Suite::loopPlaylistAndFade()
{
    auto& m = *media;
    const auto musicState = [&m]
    {
        return "track=" + juce::String (m.getCurrentTrack()) + ", state=" + juce::String (m.getTransport())
               + ", pos=" + juce::String (m.getMusicPosition()) + ", error=" + m.getStatusText();
    };
    // Each part prepares again at 48 kHz, as the restart phase left 96 kHz, and after a halt
    // playback is refused until then.
    const auto start = [&m, this]
    {
        m.prepareToPlay (48000.0);
        render (1);
        m.playMusic();
        render (1);
    };

    auto loopLibrary = base;
    loopLibrary.playlist[0].path = file ("loop.wav").getFullPathName();
    loopLibrary.loop = 1;
    // 2048 frames at 48 kHz last about 43 ms, so the end of the track comes up quickly.
    const bool written = selftest::writeFixtureWav (file ("loop.wav"), 48000, 2048, false);
    log.record ("Loop fixture configuration accepted", written && m.applyLibrary (loopLibrary).wasOk());

    start();
    awaitMusic (m, 12);
    bool everyBlock = true;
    // render() stands first in the condition, so that all 12 blocks are rendered even after a
    // silent one.
    for (int i = 0; i < 12; ++i)
        everyBlock = render (1).stream > 0.0 && everyBlock;
    log.record ("Loop one repeats without ending", everyBlock && m.getTransport() == 1, musicState());

    auto playlist = loopLibrary;
    auto second = base.playlist[0];
    // The copy carries the ID of base's track, which the first entry has too, so it gets a new
    // one.
    second.id = juce::Uuid().toString();
    playlist.playlist.push_back (second);
    playlist.loop = 2;
    log.record ("Distinct-ID playlist configuration accepted", m.applyLibrary (playlist).wasOk());

    start();
    awaitMusic (m, 12);
    // Track 0 is the 43 ms loop file and track 1 the 2 second one, so the list soon moves on and
    // then stays on 1.
    render (12);
    log.record ("Playlist advances to next track", m.getCurrentTrack() == 1, musicState());

    m.skipTrack (-1);
    render (1);
    awaitMusic (m, 4);
    // Only a few blocks are rendered before the check: track 0 has just 2048 frames, and rendering
    // past them would move the list on to track 1 again.
    render (4);
    log.record ("Previous track command selects existing playlist entry", m.getCurrentTrack() == 0, musicState());

    m.skipTrack (1);
    render (1);
    awaitMusic (m, 4);
    render (4);
    log.record ("Next track command selects existing playlist entry", m.getCurrentTrack() == 1, musicState());

    m.haltTransport();
    auto faded = base;
    faded.fade = true;
    log.record ("Fade fixture configuration accepted", m.applyLibrary (faded).wasOk());

    start();
    awaitMusic (m, 2);
    // Two blocks in a row, rendered in the order declared: during the fade-in the second must
    // carry more energy.
    const auto e1 = render (1).stream, e2 = render (1).stream;
    log.record ("Optional fade-in ramps audio", e1 > 0.0 && e2 > e1, "e1=" + juce::String (e1) + ", e2=" + juce::String (e2));

    m.stopMusic();
    // With fade on, stopping takes time, so 120 blocks are rendered where 8 were enough without
    // it; a longer fade needs more blocks here.
    render (120);
    log.record ("Optional fade-out ends in stopped state", m.getTransport() == 0, musicState());
}
} // namespace rvl::stage4
