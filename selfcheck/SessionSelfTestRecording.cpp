// The session groups 1 to 3: the recorder on its own tap, the call feed's reader, the engine's taps.

#include "selfcheck/SessionSuite.h"

namespace rvl::sessionsuite
{
// Runs several takes through one recorder and one tap, so the steps depend on their order: each
// take must have ended before the next start, and the rate set halfway applies to all later takes.
void SessionSuite::recorderOnOwnTap()
{
    const auto folder = report.getChildFile ("recordings");
    RecorderTap tap;
    tap.setSampleRate (48000);
    StreamRecorder recorder (tap);
    // A tap without a ring counts as empty, so the idle check does not depend on when the ring is
    // created.
    const auto queued = [&tap]
    {
        return tap.getRing() != nullptr ? tap.getRing()->available() : 0;
    };

    tap.pushFrame ({ 1.0f, 1.0f });
    log.record ("An idle tap keeps nothing", queued() == 0);

    // The second argument says whether audio is running. A refusal must also come before the
    // folder is created, hence the check that it does not exist; a "recordings" folder left in the
    // report folder would fail this.
    log.record ("Refused while audio is stopped", recorder.start (folder, false).failed() && ! folder.exists());

    log.require ("Start", recorder.start (folder, true).wasOk() && recorder.isRecording());
    const auto first = recorder.getStatus().file;

    RecordingFeed feed (tap);
    // Far faster than a device, so the feed waits while the ring is half full: a loaded
    // machine can hold the writer back long enough to fill it, and a drop there would be
    // the test's speed, not the recorder's.
    const auto roomFor = [&tap] (int frames)
    {
        return tap.getRing()->available() + (std::size_t)frames <= recorderTapFrames / 2;
    };
    // Pushes 100 x 4800 = 480000 frames, ten seconds of audio at 48 kHz. Each wait for room gives
    // up after 10000 sleeps of 1 ms, so a stalled writer cannot hang the suite here.
    for (int i = 0; i < 100; ++i)
    {
        for (int waited = 0; waited < 10000 && ! roomFor (4800); ++waited)
            sleepMs (1);
        feed.push (4800);
        sleepMs (4);
    }
    // Gives the writer time to bring the file up to date before it is opened by a second reader.
    sleepMs (250);
    {
        auto reader = openWavReader (first);
        // A length of -1 in the results marks a file that could not be opened, as opposed to one
        // that is still empty. The check below asks for just over one second of the ten, because
        // the newest frames may still be on their way to disk.
        const auto length = reader != nullptr ? (juce::int64)reader->lengthInSamples : (juce::int64)-1;
        setNumber ("readableWhileRecording", length);
        log.record ("The file is readable while recording", reader != nullptr && length >= 48001);
    }

    // An odd-sized tail pushed right before stop(), so the length check also requires stop() to
    // write out what is still queued.
    feed.push (1234);
    recorder.stop();

    auto reader = openWavReader (first);
    // Has to be require, because the lines below dereference reader.
    log.require ("File opens", reader != nullptr);
    const auto expectedFrames = (juce::int64)feed.expected.size();
    log.record ("Length, rate and depth", reader->lengthInSamples == expectedFrames && reader->sampleRate == 48000.0
                                              && reader->bitsPerSample == 24 && reader->numChannels == 2);

    juce::AudioBuffer<float> content (2, (int)expectedFrames);
    content.clear();
    reader->read (&content, 0, (int)expectedFrames, 0, true, true);
    double worst = 0.0;
    for (int i = 0; i < (int)expectedFrames; ++i)
    {
        worst = std::max (worst, (double)std::abs (content.getSample (0, i) - feed.expected[(size_t)i].left));
        worst = std::max (worst, (double)std::abs (content.getSample (1, i) - feed.expected[(size_t)i].right));
    }
    // One 24-bit step is 2^-23, about 1.2e-7, so the limit leaves room for rounding of roughly two
    // and a half steps. A lost or shifted frame would show up as a far larger difference.
    log.record ("Every sample is there, in order, at 24-bit precision", worst < 3e-7);
    setNumber ("worstSample", worst);

    auto status = recorder.getStatus();
    log.record ("Finished without loss", status.state == RecorderStatus::ended && status.droppedFrames == 0);
    reader.reset();

    log.require ("Second take", recorder.start (folder, true).wasOk());
    const auto second = recorder.getStatus().file;
    log.record ("A new take gets a new file", second != first && first.existsAsFile());

    tap.pushFrame ({ 0.1f, 0.1f });
    // The rate change closes the tap under a running take. Nobody calls stop() here: the recorder
    // has to notice by itself, within about a second.
    tap.setSampleRate (44100);
    for (int i = 0; i < 100 && recorder.isRecording(); ++i)
        sleepMs (10);
    status = recorder.getStatus();
    log.record ("A device restart ends the take cleanly",
                status.state == RecorderStatus::ended && status.message.contains ("restarted") && ! tap.isActive());

    // The take has already ended by itself; stop() is still called before the same recorder starts
    // again.
    recorder.stop();
    log.require ("44.1 kHz take", recorder.start (folder, true).wasOk());
    // No frame is pushed between start and stop, so this also shows that an empty take leaves a
    // file with a valid header.
    recorder.stop();
    {
        auto rate = openWavReader (recorder.getStatus().file);
        log.record ("Rate follows the device", rate != nullptr && rate->sampleRate == 44100.0);
    }

    // Atomic because the recorder's writer reads it through the query while this thread sets it.
    // The query holds only a reference to this local, and it is replaced further down before the
    // next take.
    std::atomic<bool> diskFull { false };
    recorder.setFreeSpaceQuery ([] (const juce::File&)
                                {
                                    // One byte below 1 GiB (2^30 = 1073741824) is refused, while
                                    // the next query reports exactly 1 GiB and is accepted. The
                                    // pair pins the limit to the byte.
                                    return (std::int64_t)1073741823;
                                });
    log.record ("Refused with little space", recorder.start (folder, true).failed());

    recorder.setFreeSpaceQuery ([&diskFull] (const juce::File&)
                                {
                                    return diskFull.load() ? (std::int64_t)1 : (std::int64_t)1073741824;
                                });
    log.require ("Start before the disk fills", recorder.start (folder, true).wasOk());
    diskFull.store (true);
    // Each pass pushes 4410 frames, a tenth of a second at 44.1 kHz, and the loop ends as soon as
    // the recorder stops by itself.
    for (int i = 0; i < 100 && recorder.isRecording(); ++i)
    {
        for (int k = 0; k < 4410; ++k)
            tap.pushFrame ({ 0.1f, 0.1f });
        sleepMs (20);
    }
    status = recorder.getStatus();
    log.record ("Stops by itself when the disk is almost full",
                status.state == RecorderStatus::ended && status.message.contains ("almost full"));
    {
        auto full = openWavReader (status.file);
        // 132300 frames are three seconds, or 30 passes of the loop above. The audio recorded
        // before the stop must be in the file, not just a readable header.
        log.record ("and keeps a complete file", full != nullptr && full->lengthInSamples >= 132300);
    }

    // The writer asks for the free space after each flush; held there while the frames go
    // in, it cannot keep up whatever the two threads' speeds, and the ring overflows.
    const auto holdWriter = std::make_shared<std::atomic<bool>> (false);
    // The query shares ownership of the flag, so the flag lives as long as the recorder keeps the
    // query. The wait is capped at 20000 sleeps of 1 ms, and the real free space is returned
    // afterwards.
    recorder.setFreeSpaceQuery ([holdWriter] (const juce::File& f)
                                {
                                    for (int i = 0; i < 20000 && holdWriter->load(); ++i)
                                        sleepMs (1);
                                    return platform::bytesFreeOnVolume (f);
                                });
    log.require ("Start for overflow", recorder.start (folder, true).wasOk());
    // Raised only after start(), which asks for the free space itself and would otherwise be held
    // up too.
    holdWriter->store (true);
    for (int k = 0; k < 3000000; ++k)
        pushArmed (tap, { 0.1f, 0.1f });
    // Released before stop(), which needs the writer to move again in order to finish the file.
    holdWriter->store (false);
    recorder.stop();
    status = recorder.getStatus();
    log.record ("Lost audio is reported", status.droppedFrames >= 1 && status.message.contains ("missing"));

    log.record ("Nothing is left armed", ! tap.isActive());

    // A plain file sits where the folder should be, so no recording can be created below it.
    const auto notAFolder = report.getChildFile ("not-a-folder");
    notAFolder.replaceWithText ("x", false, false, "\r\n");
    log.record ("An unusable folder is refused", recorder.start (notAFolder, true).failed());
}

// Plays producer and consumer in one thread, so drift is simulated by the number of frames pushed
// per block and does not depend on the machine's speed.
void SessionSuite::callFeedReader()
{
    // Interleaved stereo: left at 2 * i, right at 2 * i + 1.
    std::vector<float> output ((size_t)readerBlock * 2);
    for (const double ppm : { -400.0, 400.0 })
    {
        CallFeedReader reader;
        auto ring = makeCallFeedRing();
        reader.reset (48000.0, *ring);
        double target = 0.0;
        std::int64_t written = 0;
        std::uint64_t interruptionsAt200 = 0;
        double previous = 0.0, largest = 0.0;
        for (int block = 0; block < 6000; ++block)
        {
            // The fraction is carried from block to block instead of being rounded away. Over 6000
            // blocks, +400 ppm adds up to 2.4 blocks of surplus frames and -400 ppm to 2.4 blocks
            // missing, which the reader must absorb.
            target += (1.0 + ppm * 1.0e-6) * readerBlock;
            for (; (double)written < target; ++written)
            {
                // The phase comes from the running frame number, so the input has no step at block
                // borders and any jump in the output comes from the reader.
                const auto v = (float)std::sin ((double)written * 1382.300767579509 / 48000.0) * 0.3f;
                ring->push ({ v, v });
            }
            reader.render (*ring, output.data(), readerBlock);
            // Blocks 0 to 200 are left for the reader to settle. Until then only the last left
            // sample is remembered, so the first measured step, in block 201, is taken against its
            // true neighbour.
            if (block > 200)
                for (int i = 0; i < readerBlock; ++i)
                {
                    const double s = output[(size_t)(2 * i)];
                    largest = std::max (largest, std::abs (s - previous));
                    previous = s;
                }
            else
                previous = output[(size_t)(2 * (readerBlock - 1))];
            // The counters are cumulative, so a copy taken after settling lets the check count
            // only what happens later.
            if (block == 200)
                interruptionsAt200 = reader.getUnderruns() + reader.getResyncs();
        }
        // A stream prints the double as "400" or "-400", without decimals, which keeps the check
        // names short.
        std::ostringstream name;
        name << ppm;
        log.record ("Clock drift " + juce::String (name.str()) + " ppm: no interruption in a minute",
                    reader.getUnderruns() + reader.getResyncs() == interruptionsAt200);
        // The 220 Hz sine at amplitude 0.3 moves by at most 0.3 x 1382.3 / 48000, about 0.00864
        // per sample. The limit is some 10% above that, so a skipped or repeated stretch would
        // normally exceed it.
        log.record ("and no click", largest < 0.009503341);
    }

    CallFeedReader reader;
    auto ring = makeCallFeedRing();
    reader.reset (48000.0, *ring);
    double largest = 0.0;
    for (int block = 0; block < 100; ++block)
    {
        // Ten of the 100 blocks (5, 15, ... 95) carry NaN on the left while the right stays at -3.
        // The input is three times full scale otherwise, so the limiter is always needed.
        const float left = block % 10 == 5 ? std::numeric_limits<float>::quiet_NaN() : 3.0f;
        for (int i = 0; i < readerBlock; ++i)
            ring->push ({ left, -3.0f });
        reader.render (*ring, output.data(), readerBlock);
        for (const float s : output)
        {
            std::uint32_t bits = 0;
            std::memcpy (&bits, &s, sizeof bits);
            // All exponent bits set means infinity or NaN, which is turned into 99 so that the
            // check fails. Passing a NaN to std::max here would keep the old maximum and hide it.
            largest = std::max (largest, (bits & 0x7f800000u) == 0x7f800000u ? 99.0 : (double)std::abs (s));
        }
    }
    // -1 dBFS is a factor of about 0.891. The lower bound of 0.5 keeps a reader that simply
    // outputs silence from passing.
    log.record ("Peaks are held at -1 dBFS and bad samples never leave", largest > 0.5 && largest <= 0.8911);

    reader.setCallLevel (0.0f);
    // Ten blocks leave room for the level to fade; only the last one, still in output, is checked,
    // and it must be exactly zero.
    for (int block = 0; block < 10; ++block)
    {
        for (int i = 0; i < readerBlock; ++i)
            ring->push ({ 0.2f, 0.2f });
        reader.render (*ring, output.data(), readerBlock);
    }
    bool silent = true;
    for (const float s : output)
        silent = silent && s == 0.0f;
    log.record ("Level 0 is silence", silent);
}

void SessionSuite::engineTaps()
{
    auto e = makeSuiteEngine (false, report.getChildFile ("host"), false);
    log.require ("Built-in voice", e->activateVocalWhileStopped (1, nullptr).wasOk());
    e->getVocalProcessor().controls.setEffectsOn (false);
    log.require ("Offline start", attachPresetUiDevice (*e));
    auto& recorderTap = e->getRecorderTap();
    auto& callTap = e->getCallFeedTap();
    // These references are used to the end of the method, across the device restart, so they rely
    // on the taps keeping the same ring objects.
    auto& recorderRing = *recorderTap.getRing();
    auto& callRing = *callTap.getRing();
    auto& streamTap = e->getStreamTap();
    log.record ("Device start publishes the rate", recorderTap.getSampleRate() == 48000 && recorderTap.getFormatEpoch() != 0);

    unmute (*e);
    // At 0.5 the voice in the Stream mix differs from the processed voice, so the later comparison
    // can tell whether the call is taken before or after this fader.
    e->getStreamMixer().getLevelControl (StreamMixer::streamVoiceLevel).setLevel (0.5f);
    e->getStreamMixer().getLevelControl (StreamMixer::masterLevel).setLevel (1.0f);
    EngineFixtureAccess::exchangeLaneCapturing (*e, 0, false);

    EnginePump pump (*e);
    for (int b = 0; b < 40; ++b)
        pump.renderNoiseBlock();
    log.record ("Nothing is queued until somebody listens", ringEmpty (recorderRing) && ringEmpty (callRing));

    recorderTap.attach();
    callTap.attach();
    streamTap.attach();
    // Moves the stream reader to the present, so its first frame is the same one the newly
    // attached recorder tap receives first.
    streamTap.resync();

    bool recordingHeld = true, callHeld = true;
    std::array<StereoFrame, blockFrames> stream {};
    std::array<float, 2 * blockFrames> voice {}, phones {};
    for (int r = 0; r < 50; ++r)
    {
        pump.renderNoiseBlock();
        const int c = streamTap.read (stream.data(), blockFrames);
        bool round = c == blockFrames;
        for (int j = 0; j < c; ++j)
        {
            StereoFrame f;
            // Compares for exact equality, since both taps should carry the same floats. A failed
            // pop counts as a mismatch, so missing frames cannot pass unnoticed.
            round = round && recorderRing.pop (f) && f.left == stream[(size_t)j].left && f.right == stream[(size_t)j].right;
        }
        recordingHeld = recordingHeld && round;
        // Taken right after each render, so it describes the same block that the call ring has
        // just received.
        EngineFixtureAccess::copyVoiceBlocks (*e, voice.data(), phones.data());
        for (int j = 0; j < blockFrames; ++j)
        {
            StereoFrame f;
            callHeld = callHeld && callRing.pop (f) && f.left == voice[(size_t)(2 * j)] && f.right == voice[(size_t)(2 * j + 1)];
        }
    }
    log.record ("The recording is the Stream mix, sample for sample", recordingHeld);
    log.record ("The call voice is the processed voice, before the Stream fader", callHeld);

    e->getStatusWord().fetch_or (statusSafetyHold);
    for (int b = 0; b < 8; ++b)
        pump.renderNoiseBlock();
    // Throws away the eight blocks in which the voice may still be fading. Only the block rendered
    // next has to be exactly zero.
    callRing.skip();
    pump.renderNoiseBlock();
    bool silent = true;
    for (int j = 0; j < blockFrames; ++j)
    {
        StereoFrame f;
        silent = silent && callRing.pop (f) && f.left == 0.0f && f.right == 0.0f;
    }
    log.record ("Muting the microphone silences the call", silent);

    unmute (*e);
    e->setCallFeedFullMix (true);

    MusicApplication player;
    player.processId = 60001;
    player.creationTime = 1;
    player.executablePath = selftest::fixtureExecutablePath ("C:\\RavelinthorpeFixtures\\Player.exe");
    player.displayName = "Player";
    e->stopAudio();
    log.require ("Offline music source", e->setApplicationSource (0, player));
    e->getStreamMixer().getLevelControl (StreamMixer::streamMusicLevel).setLevel (1.0f);
    log.require ("Restart with music", attachPresetUiDevice (*e));
    unmute (*e);

    // The restart's new format closed the call tap: the consumer attaches again.
    callTap.attach();
    MusicPump music (*e, pump);
    // Lets levels and fades settle before the sample-for-sample comparison starts.
    music.run (0.1f, 100);

    bool same = true;
    double sum = 0.0;
    music.runComparingCall (0.1f, 40, same, sum);
    log.record ("Voice + music sends the Stream mix, sample for sample", same);
    // Two silent signals would also be equal, so the mean over 10240 = 40 x 256 must show that the
    // music is audible.
    log.record ("and the music is really in it", sum / 10240.0 > 0.05);

    e->getStatusWord().fetch_or (statusSafetyHold);
    music.run (0.1f, 10);
    bool musicOnly = true;
    music.runExpectingMusicOnly (0.1f, 4, musicOnly);
    log.record ("Muting the microphone leaves only the music", musicOnly);

    e->setCallFeedFullMix (false);
    double previous = -1.0, largest = 0.0;
    music.runTrackingJumps (0.1f, 8, previous, largest);
    // With the microphone still held, dropping the music must end in exact silence. Cutting off a
    // steady 0.05 at once would jump by 100 times the limit, while largest > 0 shows that there
    // was something to fade. Since previous starts at -1, the last test fails if no sample was
    // seen.
    log.record ("Voice only drops the music smoothly", largest > 0.0 && largest < 0.0005 && previous == 0.0);
    setNumber ("callSwitchJump", largest);

    recorderTap.detach();
    callTap.detach();
    // Frames queued before the detach are discarded first, so anything found after the next block
    // must have been pushed into a disarmed tap.
    recorderRing.skip();
    callRing.skip();
    pump.renderNoiseBlock();
    log.record ("Disarmed taps stay empty", ringEmpty (recorderRing) && ringEmpty (callRing));

    EngineFixtureAccess::exchangeLaneCapturing (*e, 0, false);
    e->stopAudio();
}
} // namespace rvl::sessionsuite
