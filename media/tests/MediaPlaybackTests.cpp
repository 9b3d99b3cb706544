/*
 * Plays music and pads through the engine and checks the recorded samples, positions, transport
 * states and messages. A music test writes its files, applies a library, then start() plays and
 * renders the first block; later renders append to the player's bus and tap buffers, which hold
 * left and right interleaved, so frame i has its left sample at 2 * i. Transport reads 0 stopped,
 * 1 playing, 2 paused and 3 stopping. Because the decoder runs on its own thread, several tests
 * search the output for the start of the sound or poll with renderUntil.
 */
#include "media/MediaEngine.h"
#include "media/tests/MediaTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sys/stat.h>
#include <unistd.h>

/*  The real engine and its decode thread, driven offline in 256-frame blocks on generated
    WAV and FLAC files. */

namespace
{
using namespace rvl;
using test::itemFor;

// Member order matters: the player is built on media, and members are destroyed in reverse, so the
// player goes first, then the engine with its decode thread, and last the folder of files it
// reads.
struct Playback : ::testing::Test
{
    test::MediaFolder files;
    MediaEngine media;
    test::OfflinePlayer player { media };

    void SetUp() override { ASSERT_TRUE (media.prepareToPlay (48000.0)); }

    juce::File write (const juce::String& name, double rate, int channels, int frames, std::function<float (int, int)> f)
    {
        const auto file = files.file (name);
        EXPECT_TRUE (test::writeAudioFile (file, rate, channels, frames, f));
        return file;
    }

    void apply (const MediaLibrary& library) { ASSERT_EQ (media.applyLibrary (library).getErrorMessage(), ""); }

    /** Play, then the first block, which flushes the ring so that the decoder may start. */
    void start()
    {
        ASSERT_TRUE (media.playMusic());
        player.render (256, {}, false);
    }

    /** Output frame index of the first non-zero left sample of the headphone bus. */
    size_t firstSound (const std::vector<float>& v, size_t from = 0) const
    {
        for (size_t i = from; i < v.size() / 2; ++i)
            if (v[2 * i] != 0.0f)
                return i;
        // Silence throughout gives the frame count, one past the last frame, whereas lastSound
        // gives 0.
        return v.size() / 2;
    }

    size_t lastSound (const std::vector<float>& v) const
    {
        for (size_t i = v.size() / 2; i-- > 0;)
            if (v[2 * i] != 0.0f)
                return i;
        return 0;
    }
};

TEST_F (Playback, aOneKilohertzToneAt44100HzPlaysAtOneKilohertzWith48000FramesPerSecondOfFile)
{
    for (const char* name : { "tone.wav", "tone.flac" })
    {
        SCOPED_TRACE (name);
        MediaLibrary library;
        library.playlist = { itemFor (write (name, 44100.0, 2, 44100, test::tone (1000.0, 44100.0))) };
        apply (library);
        // Both files play on one engine, so the recording of the first is dropped before
        // firstSound searches for the second.
        player.clear();
        start();
        ASSERT_TRUE (player.renderUntil ([&]
                                         {
                                             return media.getTransport() == 0;
                                         },
                                         96000));
        EXPECT_EQ (media.getMusicFilterTaps(), 96);
        EXPECT_EQ (media.getMusicSourceRate(), 44100.0);
        EXPECT_EQ (media.getMusicOutputRate(), 48000.0);
        EXPECT_EQ (media.getMusicCoefficientBytes(), 513 * 96 * 4);

        const auto& out = player.phones;
        const auto first = firstSound (out), last = lastSound (out);
        EXPECT_NEAR ((double)(last - first + 1), 48000.0, 1.0); // the read position adds up 0.91875 per frame

        int crossings = 0;
        // A sine changes sign twice a cycle, so 44000 frames, 0.9167 s, hold about 1833 changes at
        // 1000 Hz. One change more or less moves the result by 0.55 Hz, which the tolerance of 1.5
        // allows for. The 2000 frames left out at each end keep the fade-in and the end of the
        // file out of the count.
        for (size_t i = first + 2000; i < first + 46000; ++i)
            if ((out[2 * i] > 0.0f) != (out[2 * i + 2] > 0.0f))
                ++crossings;
        const double frequency = crossings / 2.0 / (44000.0 / 48000.0);
        EXPECT_NEAR (frequency, 1000.0, 1.5);

        // The level is the default music-to-headphones fader, 0.5, of the 0.5 tone.
        float peak = 0.0f;
        for (size_t i = first + 2000; i < first + 46000; ++i)
            peak = std::max (peak, std::abs (out[2 * i]));
        EXPECT_NEAR (peak, 0.25f, 0.002f);
        EXPECT_EQ (media.getMusicPosition(), 0.0);
    }
}

TEST_F (Playback, twoTracksPlayBackToBackBitForBitAndTheEndEntryStopsTheTransport)
{
    // The values run from -10005 to 10005 over 20011, just inside plus and minus 0.5, and do not
    // repeat within 20011 frames, so a dropped, doubled or shifted frame shows up as a mismatch.
    // Frame 0 with seed 1 gives -10004 / 20011, which is not zero; firstSound needs that to find
    // where the track begins.
    const auto pattern = [] (int seed)
    {
        return [seed] (int i, int c)
        {
            return (float)(((i * 7919 + c * 104729 + seed) % 20011) - 10005) / 20011.0f;
        };
    };
    MediaLibrary library;
    library.playlist = { itemFor (write ("a.wav", 48000.0, 2, 24000, pattern (1))), itemFor (write ("b.flac", 48000.0, 1, 12000, pattern (2))) };
    apply (library);
    // At full level the stream bus carries the file's own values, which the exact comparisons
    // below depend on.
    for (const int level : { 0, 1 })
        media.getLevel (level).setLevel (1.0f);
    start();
    std::vector<double> positions;
    std::vector<int> tracks;
    ASSERT_TRUE (player.renderUntil ([&]
                                     {
                                         positions.push_back (media.getMusicPosition());
                                         tracks.push_back (media.getCurrentTrack());
                                         return media.getTransport() == 0;
                                     },
                                     96000));
    EXPECT_EQ (media.getMusicPosition(), 0.0);

    // The identity resampler passes the file through; the 10 ms fade-in is over after 480 frames.
    const auto first = firstSound (player.stream);
    ASSERT_LT (first, 1000u);
    const auto a = pattern (1), b = pattern (2);
    // 24 bits store a sample in steps of 1 / 8388608, so the expected value is rounded to the
    // nearest step first; the tolerance of 1.0e-6 is about eight steps.
    const auto flac = [&] (int i)
    {
        return std::round (b (i, 0) * 8388608.0f) / 8388608.0f;
    }; // 24-bit
    for (size_t i = 480; i < 24000; ++i)
    {
        ASSERT_EQ (player.stream[2 * (first + i)], a ((int)i, 0)) << i;
        ASSERT_EQ (player.stream[2 * (first + i) + 1], a ((int)i, 1)) << i;
    }
    // The second track follows at frame 24000 exactly, with no gap and no new fade-in, as it is
    // compared from its first frame on.
    for (size_t i = 0; i < 12000; ++i)
    {
        ASSERT_NEAR (player.stream[2 * (first + 24000 + i)], flac ((int)i), 1.0e-6f) << i;
        ASSERT_EQ (player.stream[2 * (first + 24000 + i) + 1], player.stream[2 * (first + 24000 + i)]) << "mono in both";
    }
    // 24000 frames of the first track and 12000 of the second end at 36000; from there on the bus
    // must be silent.
    for (size_t i = first + 36000; i < player.frames(); ++i)
        ASSERT_EQ (player.stream[2 * i], 0.0f) << i;
    EXPECT_EQ (std::count (tracks.begin(), tracks.end(), 1) > 0, true);
    EXPECT_EQ (media.getMusicUnderrunFrames(), 256u); // only the flushing first block
}

TEST_F (Playback, loopOneWrapsWithoutAStepLargerThanTheTonesOwnAndLoopPlaylistGoesBackToTheFirst)
{
    // 250 whole cycles of 1 kHz at 44,100 Hz: a seamless wrap continues the sine.
    MediaLibrary library;
    library.playlist = { itemFor (write ("loop.wav", 44100.0, 2, 11025, test::tone (1000.0, 44100.0))) };
    library.loop = 1;
    apply (library);
    start();
    // Two seconds are about eight passes of the quarter-second file, so several wraps fall into
    // the comparison.
    player.render (48000 * 2);
    EXPECT_EQ (media.getTransport(), 1);
    EXPECT_EQ (media.getMusicUnderrunFrames(), 256u);

    const auto first = firstSound (player.phones);
    // One pass lasts 11025 / 0.91875 = 12000 output frames, so the first 10000 hold no wrap and
    // give the sine's own largest step. At a level of 0.25 that is about 0.25 * 2 * pi * 1000 /
    // 48000 = 0.033, hence the check above 0.03.
    float ownStep = 0.0f, largest = 0.0f;
    for (size_t i = first + 1000; i + 1 < player.frames(); ++i)
    {
        const auto step = std::abs (player.phones[2 * i + 2] - player.phones[2 * i]);
        largest = std::max (largest, step);
        if (i < first + 10000)
            ownStep = std::max (ownStep, step); // within the first pass
    }
    EXPECT_GT (ownStep, 0.03f);
    EXPECT_LE (largest, ownStep * 1.01f);
    EXPECT_NEAR (media.getMusicDuration(), 0.25, 1.0e-9);

    library = media.getLibrary();
    library.playlist.push_back (itemFor (write ("second.wav", 48000.0, 2, 4800, test::constant (0.25f))));
    // Replacing the first track changes its path, which stops the music at the commit. Each new
    // track lasts 0.1 s, so the 48000 frames rendered below cover several rounds of 1, 0, 1.
    library.playlist[0] = itemFor (write ("first.wav", 48000.0, 2, 4800, test::constant (0.5f)));
    library.selected = 1;
    library.loop = 2;
    apply (library);
    EXPECT_EQ (media.getTransport(), 0);
    start();
    std::vector<int> tracks;
    player.renderUntil ([&]
                        {
                            tracks.push_back (media.getCurrentTrack());
                            return false;
                        },
                        48000);
    EXPECT_EQ (media.getTransport(), 1);
    const auto firstZero = std::find (tracks.begin() + 2, tracks.end(), 0);
    ASSERT_NE (firstZero, tracks.end()) << "the playlist went back to the first track";
    EXPECT_NE (std::find (firstZero, tracks.end(), 1), tracks.end());
}

TEST_F (Playback, pauseFadesOutOver500msAndKeepsThePlaceStopGoesBackToTheStart)
{
    MediaLibrary library;
    library.playlist = { itemFor (write ("dc.wav", 48000.0, 2, 480000, test::constant (0.5f))) };
    library.fade = true;
    apply (library);
    start();
    player.render (48000);
    ASSERT_EQ (player.phones[2 * (player.frames() - 1)], 0.25f); // the 500 ms fade-in is over

    // With fade on, a pause takes 500 ms or 24000 frames: after 12000 the output is half of 0.25,
    // at 23990 it is still above zero, and by 24100 it is exactly zero. The state reads 2 from the
    // call on, not from the end of the fade.
    media.pauseMusic();
    EXPECT_EQ (media.getTransport(), 2);
    const auto pausedAt = player.frames();
    player.render (24000 + 512);
    EXPECT_NEAR (player.phones[2 * (pausedAt + 12000)], 0.125f, 0.001f); // half way
    EXPECT_LT (player.phones[2 * (pausedAt + 24000)], 1.0e-4f);
    EXPECT_EQ (player.phones[2 * (pausedAt + 24100)], 0.0f);
    EXPECT_GT (player.phones[2 * (pausedAt + 23990)], 0.0f);
    // The file keeps moving during the fade-out: 48000 frames played plus 24000 faded give 72000,
    // or 1.5 s.
    const auto place = media.getMusicPosition();
    EXPECT_NEAR (place, 1.5, 0.02);

    player.render (4800);
    EXPECT_EQ (media.getMusicPosition(), place); // held while paused
    ASSERT_TRUE (media.playMusic());
    EXPECT_EQ (media.getTransport(), 1);
    player.render (4800);
    EXPECT_NEAR (media.getMusicPosition(), place + 0.1, 0.001); // resumed from there

    // Without the long fade the stop is complete within the 512 frames rendered next; state 3
    // marks the time until then.
    media.setLoopAndFade (0, false);
    media.stopMusic();
    EXPECT_EQ (media.getTransport(), 3);
    player.render (512);
    EXPECT_EQ (media.getTransport(), 0);
    EXPECT_EQ (media.getMusicPosition(), 0.0);
    start();
    player.render (1024);
    // 256 frames from start() and 1024 more are 1280, or 0.027 s; the old place would read over
    // 1.5 s.
    EXPECT_LT (media.getMusicPosition(), 0.03); // from the start again
}

TEST_F (Playback, selectingAnotherTrackWhilePlayingSilencesTheOldOneAtOnce)
{
    MediaLibrary library;
    library.playlist = { itemFor (write ("high.wav", 48000.0, 2, 96000, test::constant (0.5f))),
                         itemFor (write ("low.wav", 48000.0, 2, 96000, test::constant (0.125f))) };
    apply (library);
    start();
    player.render (4800);
    ASSERT_EQ (player.phones[2 * (player.frames() - 1)], 0.25f);
    media.selectTrack (1);
    // The new track is worth 0.125 * 0.5 = 0.0625 on the headphones and the old one 0.25, so a
    // single old frame still played from the ring would break the bound. Silence is allowed while
    // the decoder changes over.
    const auto selectedAt = player.frames();
    player.render (9600);
    for (size_t i = selectedAt; i < player.frames(); ++i)
        ASSERT_LE (player.phones[2 * i], 0.0625f) << i;
    EXPECT_EQ (player.phones[2 * (player.frames() - 1)], 0.0625f);
    EXPECT_EQ (media.getCurrentTrack(), 1);
    EXPECT_EQ (media.getLibrary().selected, 1);
}

TEST_F (Playback, skippingWrapsAroundThePlaylistAndDoesNothingWithoutOne)
{
    media.skipTrack (1);
    EXPECT_EQ (media.getCurrentTrack(), 0);
    MediaLibrary library;
    for (int i = 0; i < 5; ++i)
        library.playlist.push_back (itemFor (files.file ("t" + juce::String (i) + ".wav")));
    apply (library);
    struct Step
    {
        int step, expected;
    };
    // The steps add up on one engine: -1 from track 0 gives 4, 1 then gives 0, and 7 gives 7 mod 5
    // = 2. The generation rises by one per skip, whatever the size of the step.
    for (const auto& s : { Step { -1, 4 }, Step { 1, 0 }, Step { 7, 2 }, Step { -13, 0 } })
    {
        const auto generation = media.getTrackGeneration();
        media.skipTrack (s.step);
        EXPECT_EQ (media.getCurrentTrack(), s.expected) << s.step;
        EXPECT_EQ (media.getTrackGeneration(), generation + 1);
    }
}

TEST_F (Playback, aMissingTrackStopsWithItsMessageAndPlayTriesItAgain)
{
    MediaLibrary library;
    const auto song = files.file ("song.wav");
    library.playlist = { itemFor (song, "Song") };
    apply (library);
    // playMusic returns true even for the missing file; the decoder finds out later, on its own
    // thread, so the stop has to be waited for.
    start();
    ASSERT_TRUE (player.renderUntil ([&]
                                     {
                                         return media.getTransport() == 0;
                                     },
                                     48000));
    EXPECT_EQ (media.getMusicStatus(), "Missing or unsupported BGM: Song");
    EXPECT_EQ (media.getStatusText(), "Missing or unsupported BGM: Song");

    write ("song.wav", 48000.0, 2, 4800, test::constant (0.5f));
    start();
    player.render (2048);
    EXPECT_EQ (media.getMusicStatus(), "");
    EXPECT_EQ (media.getTransport(), 1);

    // A FIFO in its place is refused without blocking the decoder.
    ASSERT_TRUE (song.deleteFile());
    ASSERT_EQ (::mkfifo (song.getFullPathName().toRawUTF8(), 0600), 0);
    // The file opened earlier can still be played after its deletion, so the test lets it end
    // first; the next play then has to open the path and meets the FIFO.
    player.renderUntil ([&]
                        {
                            return media.getTransport() == 0;
                        },
                        48000);
    start();
    ASSERT_TRUE (player.renderUntil ([&]
                                     {
                                         return media.getTransport() == 0;
                                     },
                                     48000));
    EXPECT_EQ (media.getMusicStatus(), "Missing or unsupported BGM: Song");
}

TEST_F (Playback, aCommitKeepsTheMusicPlayingUnlessTheTracksOrTheSelectionChange)
{
    MediaLibrary library;
    library.playlist = { itemFor (write ("a.wav", 48000.0, 2, 96000, test::constant (0.5f))),
                         itemFor (write ("b.wav", 48000.0, 2, 96000, test::constant (0.5f))) };
    library.pads[0] = itemFor (write ("pad.wav", 48000.0, 2, 48000, test::constant (0.5f)));
    apply (library);

    struct Case
    {
        const char* name;
        std::function<void (MediaLibrary&)> edit;
        bool keepsPlaying;
    };
    // An edit starts from the library the case before left behind, so the order counts: the last
    // case finds track 1 selected and has to set 0, because index 1 is out of range for one track.
    // Ids, paths, the number of tracks and the selection decide whether the music stops; names,
    // the loop and pads do not.
    const Case cases[] = {
        { "a track renamed", [] (MediaLibrary& l)
          {
              l.playlist[1].name = "renamed";
          },
          true },
        { "a pad reassigned", [&] (MediaLibrary& l)
          {
              l.pads[1] = itemFor (files.file ("b.wav"));
          },
          true },
        { "loop changed", [] (MediaLibrary& l)
          {
              l.loop = 2;
          },
          true },
        { "a track's id changed", [] (MediaLibrary& l)
          {
              l.playlist[1].id = "new";
          },
          false },
        { "a track's path changed", [&] (MediaLibrary& l)
          {
              l.playlist[0].path = files.file ("b.wav").getFullPathName();
          },
          false },
        { "another selection", [] (MediaLibrary& l)
          {
              l.selected = 1;
          },
          false },
        { "a track removed", [] (MediaLibrary& l)
          {
              l.playlist.pop_back();
              l.selected = 0;
          },
          false },
    };
    for (const auto& c : cases)
    {
        start();
        player.render (2048);
        ASSERT_EQ (media.getTransport(), 1) << c.name;
        ASSERT_TRUE (media.triggerPad (media.getLibrary().pads[0].id)) << c.name;
        player.render (256);
        ASSERT_TRUE (media.isPadPlaying (0)) << c.name;

        auto edited = media.getLibrary();
        c.edit (edited);
        const auto revision = media.getLibraryRevision();
        apply (edited);
        EXPECT_EQ (media.getLibraryRevision(), revision + 1) << c.name;
        EXPECT_EQ (media.getTransport(), c.keepsPlaying ? 1 : 0) << c.name;
        player.render (256);
        EXPECT_FALSE (media.isPadPlaying (0)) << c.name << ": every commit stops the pads";
        if (c.keepsPlaying)
        {
            EXPECT_NE (player.phones[2 * (player.frames() - 1)], 0.0f) << c.name;
        }
        // Brings the transport to 0 and lets the fade run out, so that the next case starts from
        // silence.
        media.stopMusic();
        player.render (1024);
    }
}

TEST_F (Playback, theMusicLevelsReachEachBusAndTheTapsAndBadSamplesAreLimited)
{
    MediaLibrary library;
    library.playlist = { itemFor (write ("dc.wav", 48000.0, 2, 96000, test::constant (0.5f))) };
    const auto pad = files.file ("loud.wav");
    ASSERT_TRUE (test::writeAudioFile (pad, 48000.0, 2, 4800, [] (int i, int c)
                                       {
                                           // The first 2400 frames are far over full scale and the
                                           // rest are not a number; frames 1000 and 3000 below
                                           // probe the two halves.
                                           return i < 2400 ? (c == 0 ? 40.0f : -40.0f) : std::numeric_limits<float>::quiet_NaN();
                                       }));
    library.pads[2] = itemFor (pad);
    apply (library);
    media.getLevel (MediaEngine::musicToPhones).setLevel (0.25f);
    media.getLevel (MediaEngine::musicToStream).setLevel (0.75f);
    media.getLevel (MediaEngine::padsToPhones).setLevel (1.0f);
    media.getLevel (MediaEngine::padsToStream).setMuted (true);
    start();
    player.render (4096);
    const auto last = player.frames() - 1;
    EXPECT_EQ (player.phones[2 * last], 0.125f);
    EXPECT_EQ (player.stream[2 * last], 0.375f);
    EXPECT_EQ (player.musicTap[2 * last], 0.375f);
    EXPECT_EQ (player.padsTap[2 * last], 0.0f);
    const auto meter = media.getMeter (MediaEngine::musicToStream).takeReading();
    EXPECT_TRUE (meter.valid);
    EXPECT_FLOAT_EQ (meter.left, 0.375f);

    // The music has to be silent first, or its share would be added to the pad on the headphones.
    media.stopMusic();
    player.render (1024);
    ASSERT_TRUE (media.triggerPad (library.pads[2].id));
    const auto from = player.frames();
    player.render (4800);
    // At full level 40 and -40 come out as 16 and -16, so the output is limited there.
    EXPECT_EQ (player.phones[2 * (from + 1000)], 16.0f);
    EXPECT_EQ (player.phones[2 * (from + 1000) + 1], -16.0f);
    EXPECT_EQ (player.phones[2 * (from + 3000)], 0.0f); // NaN leaves as 0
    EXPECT_EQ (player.stream[2 * (from + 1000)], 0.0f); // muted
    EXPECT_TRUE (media.getMeter (MediaEngine::padsToPhones).takeReading().clipLeft);
}

TEST_F (Playback, aRetriggeredPadCrossfadesOver5msFromWhereItWasToItsStart)
{
    MediaLibrary library;
    constexpr int n = 48000;
    // On a ramp the value tells the position: frame i is worth i / 48000, so the output shows
    // which source frames were mixed and how strongly.
    const auto ramp = [] (int i, int)
    {
        return (float)i / (float)n;
    };
    library.pads[1] = itemFor (write ("ramp.wav", 48000.0, 2, n, ramp));
    apply (library);
    media.getLevel (MediaEngine::padsToPhones).setLevel (1.0f);
    player.render (512, {}, false); // the level glide is over
    const auto id = library.pads[1].id;

    ASSERT_TRUE (media.triggerPad (id));
    const auto first = player.frames();
    player.render (1024, {}, false);
    // A fresh trigger fades in over 5 ms (240 frames) from the start.
    for (int i = 0; i < 300; ++i)
    {
        const float w = std::max (0.0f, 1.0f - (float)i / 240.0f);
        ASSERT_NEAR (player.phones[2 * (first + (size_t)i)], (1.0f - w) * ramp (i, 0), 2.0e-6f) << i;
    }

    ASSERT_TRUE (media.triggerPad (id));
    const auto second = player.frames();
    player.render (512, {}, false);
    for (int i = 0; i < 400; ++i)
    {
        const float w = std::max (0.0f, 1.0f - (float)i / 240.0f);
        // w falls from 1 to 0 over 240 frames and blends the old place out. The pad was at frame
        // 1024 when triggered again, so at i = 120 the blend is 0.5 * 120 / 48000 + 0.5 * 1144 /
        // 48000, about 0.0132.
        const float expected = (1.0f - w) * ramp (i, 0) + w * ramp (1024 + i, 0);
        ASSERT_NEAR (player.phones[2 * (second + (size_t)i)], expected, 2.0e-5f) << i;
    }

    // A stop of everything between a trigger and the next block cancels the trigger.
    media.stopAllSounds();
    player.render (256, {}, false);
    EXPECT_FALSE (media.isPadPlaying (1));
    ASSERT_TRUE (media.triggerPad (id));
    media.stopAllSounds();
    player.render (256, {}, false);
    EXPECT_FALSE (media.isPadPlaying (1));
    EXPECT_EQ (player.phones[2 * (player.frames() - 1)], 0.0f);

    // stopPad stops at once; an unknown id or an empty slot does nothing.
    ASSERT_TRUE (media.triggerPad (id));
    player.render (256, {}, false);
    media.stopPad ("unknown");
    player.render (256, {}, false);
    EXPECT_TRUE (media.isPadPlaying (1));
    media.stopPad (id);
    player.render (1, {}, false);
    EXPECT_FALSE (media.isPadPlaying (1));
    EXPECT_EQ (player.phones[2 * (player.frames() - 1)], 0.0f);
    EXPECT_FALSE (media.triggerPad (library.pads[0].id));
    EXPECT_FALSE (media.triggerPad ("unknown"));

    media.haltTransport();
    EXPECT_FALSE (media.triggerPad (id));
    EXPECT_FALSE (media.playMusic());
}

TEST_F (Playback, aPadAtAnotherRateThatCannotBePreparedPlaysByLinearInterpolation)
{
    MediaLibrary library;
    constexpr int n = 441000;
    library.pads[0] = itemFor (write ("long.wav", 44100.0, 2, n, [] (int i, int)
                                      {
                                          return (float)i / (float)n;
                                      }));
    // Loading and committing are separate steps here, unlike with applyLibrary, so that the
    // prepare result can be read in between. 441000 frames at 44100 Hz are the 10 s pad that gets
    // no resampled copy at 48000 Hz, hence result 2.
    PreparedMediaLibrary prepared;
    ASSERT_TRUE (media.loadLibrary (library, prepared).wasOk());
    ASSERT_EQ (prepared.samples[0]->lastPrepareResult, 2);
    ASSERT_TRUE (media.commitLibrary (prepared).wasOk());
    EXPECT_EQ (media.getFallbackPads(), 1);
    media.getLevel (MediaEngine::padsToPhones).setLevel (1.0f);
    player.render (512, {}, false);
    ASSERT_TRUE (media.triggerPad (library.pads[0].id));
    // Output frame i reads source position i * 0.91875: frame 480 reads 441, worth 441 / 441000 =
    // 0.001. The check starts at 300 because the trigger's fade-in takes the first 240 frames.
    const auto first = player.frames();
    player.render (1024, {}, false);
    // Linear interpolation of a ramp is the ramp at the fractional source position.
    for (int i = 300; i < 1024; ++i)
        ASSERT_NEAR (player.phones[2 * (first + (size_t)i)], (float)(i * 44100.0 / 48000.0 / n), 1.0e-6f) << i;
}

TEST_F (Playback, aCommitWhileTheAudioThreadStaysInsideTheRenderIsCancelledWithTheBusyText)
{
    MediaLibrary library;
    library.pads[0].name = "kept";
    apply (library);
    const auto revision = media.getLibraryRevision();

    // Setting the flag by hand imitates an audio callback that does not return. The commit waits
    // about 100 ms for it to clear and then gives up, leaving library, revision and device rate as
    // they were.
    auto& rendering = MediaEngineTestAccess::rendering (media);
    rendering.store (true);
    MediaLibrary changed = library;
    changed.pads[0].name = "changed";
    const auto started = juce::Time::getMillisecondCounterHiRes();
    EXPECT_EQ (media.applyLibrary (changed).getErrorMessage(), "Media callback is busy; change cancelled");
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - started, 99.0);
    EXPECT_FALSE (media.prepareToPlay (44100.0));
    rendering.store (false);

    EXPECT_EQ (media.getLibrary().pads[0].name, "kept");
    EXPECT_EQ (media.getLibraryRevision(), revision);
    EXPECT_EQ (media.getDeviceRate(), 48000.0);
    EXPECT_TRUE (media.applyLibrary (changed).wasOk()); // may be retried
}

TEST_F (Playback, renamingAPadNeedsAnUnchangedSlotAndCarriesItsMissingText)
{
    MediaLibrary library;
    library.pads[1] = itemFor (files.file ("gone.wav"), "Gone");
    apply (library);
    EXPECT_EQ (media.getSoundStatus(), "Missing sound: Gone. ");
    EXPECT_FALSE (media.getPadRenameInfo (0).has_value()); // no file assigned
    // Index 3 is past the three slots and gives an empty optional rather than an error.
    EXPECT_FALSE (media.getPadRenameInfo (3).has_value());

    // The info is a token for the slot as it is now. A rename to the same name succeeds without a
    // new revision and does not use the token up, nor does a refused name; the rename to a
    // different name does.
    auto info = media.getPadRenameInfo (1);
    ASSERT_TRUE (info.has_value());
    const auto revision = media.getLibraryRevision();
    EXPECT_TRUE (media.renamePad (*info, "Gone").wasOk());
    EXPECT_EQ (media.getLibraryRevision(), revision);
    EXPECT_EQ (media.renamePad (*info, juce::String::repeatedString ("x", 129)).getErrorMessage(), "Invalid media reference");

    ASSERT_TRUE (media.renamePad (*info, "Lost").wasOk());
    EXPECT_EQ (media.getLibraryRevision(), revision + 1);
    EXPECT_EQ (media.getLibrary().pads[1].name, "Lost");
    // The missing text follows the new name; getStatusText drops the trailing space that
    // getPadStatus keeps.
    EXPECT_EQ (media.getPadStatus (1), "Missing sound: Lost. ");
    EXPECT_EQ (media.getStatusText(), "Missing sound: Lost.");

    // The token is stale after the rename and after any commit.
    EXPECT_EQ (media.renamePad (*info, "Again").getErrorMessage(), "Sound assignment changed. Open Rename again.");
    info = media.getPadRenameInfo (1);
    apply (media.getLibrary());
    EXPECT_EQ (media.renamePad (*info, "Again").getErrorMessage(), "Sound assignment changed. Open Rename again.");
}

TEST_F (Playback, theDecoderWritesNothingWhileTheDeviceIsStopped)
{
    MediaLibrary library;
    library.playlist = { itemFor (write ("dc.wav", 48000.0, 2, 480000, test::constant (0.5f))) };
    apply (library);
    start();
    player.render (1024);
    media.haltTransport();
    // The first pause lets a write already under way finish; the longer second one then has to
    // leave the count unchanged.
    std::this_thread::sleep_for (std::chrono::milliseconds (30));
    const auto queued = media.getBufferedMusicFrames();
    std::this_thread::sleep_for (std::chrono::milliseconds (60));
    EXPECT_EQ (media.getBufferedMusicFrames(), queued);
    player.render (512, {}, false);
    EXPECT_EQ (player.phones[2 * (player.frames() - 1)], 0.0f);
    EXPECT_EQ (media.getTransport(), 0);
}
} // namespace

namespace
{
TEST_F (Playback, aMusicFileAbove8GiBIsRefusedAndOneOfExactly8GiBPlays)
{
    struct Case
    {
        std::int64_t size;
        bool plays;
    };
    // The limit itself still plays and one byte more is refused. The 256 + 2048 frames rendered
    // stay below the file's 4800, so the transport can still read 1.
    for (const auto& c : { Case { MediaEngine::maxMusicFileBytes, true }, Case { MediaEngine::maxMusicFileBytes + 1, false } })
    {
        // A short WAV padded, sparsely, to the size: the reader sees only its data chunk.
        const auto file = write ("big.wav", 48000.0, 2, 4800, test::constant (0.5f));
        ASSERT_EQ (::truncate (file.getFullPathName().toRawUTF8(), (off_t)c.size), 0);
        MediaLibrary library;
        library.playlist = { itemFor (file, "Big") };
        apply (library);
        start();
        player.render (2048);
        EXPECT_EQ (media.getMusicStatus(), c.plays ? "" : "Missing or unsupported BGM: Big") << c.size;
        EXPECT_EQ (media.getTransport(), c.plays ? 1 : 0) << c.size;
        ASSERT_TRUE (file.deleteFile());
    }
}

TEST (MediaEngineLifetime, destroyingAnEngineWhoseDecoderIsBusyReturnsAtOnce)
{
    test::MediaFolder files;
    const auto file = files.file ("long.flac");
    ASSERT_TRUE (test::writeAudioFile (file, 44100.0, 2, 441000, test::tone (440.0, 44100.0)));
    // The engine is destroyed once right after the first block and once after 4096 frames, so the
    // decoder is met at the start of its work and further in.
    for (const bool rendering : { false, true })
    {
        auto media = std::make_unique<MediaEngine>();
        ASSERT_TRUE (media->prepareToPlay (48000.0));
        MediaLibrary library;
        library.playlist = { itemFor (file) };
        ASSERT_TRUE (media->applyLibrary (library).wasOk());
        ASSERT_TRUE (media->playMusic());
        test::OfflinePlayer player { *media };
        player.render (rendering ? 4096 : 256, {}, rendering);
        const auto start = juce::Time::getMillisecondCounterHiRes();
        // The player still refers to the engine, so nothing may be rendered after this.
        media.reset();
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 100.0) << rendering;
    }
}
} // namespace

namespace
{
TEST_F (Playback, aTrackThatShrinksWhilePlayingStopsWithTheDecodingMessage)
{
    const auto file = write ("shrinking.wav", 48000.0, 2, 480000, test::constant (0.5f));
    MediaLibrary library;
    library.playlist = { itemFor (file) };
    apply (library);
    start();
    player.render (4096);
    ASSERT_EQ (media.getTransport(), 1);
    // The cut at 100000 bytes leaves about 12500 frames of 8 bytes, beyond the 4352 rendered so
    // far. The whole file would last 480000 frames, which rules out a normal end within the 144000
    // waited for.
    ASSERT_EQ (::truncate (file.getFullPathName().toRawUTF8(), 100000), 0);
    ASSERT_TRUE (player.renderUntil ([&]
                                     {
                                         return media.getTransport() == 0;
                                     },
                                     48000 * 3));
    EXPECT_EQ (media.getMusicStatus(), "BGM decoding failed");
}
} // namespace
