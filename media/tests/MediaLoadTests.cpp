/*
 * Drives MediaEngine::loadLibrary with libraries that are valid, out of range or backed by odd
 * files, and checks the error text or the PreparedMediaLibrary that comes out. The fixture writes
 * its audio into a folder of its own and turns a result into its message, so an empty string means
 * success. Bad options, ids and references fail the whole load, as do decodable pads beyond the
 * limits, while a missing or undecodable pad only leaves a status text. One test goes on to
 * commitLibrary and a change of device rate.
 */
#include "media/MediaEngine.h"
#include "media/tests/MediaTestSupport.h"

#include <gtest/gtest.h>

#include <future>
#include <sys/stat.h>

namespace
{
using namespace rvl;
using test::constant;
using test::itemFor;

struct MediaLoad : ::testing::Test
{
    test::MediaFolder files;
    MediaEngine media;

    // A failed write is recorded with EXPECT_TRUE because a function that returns a value cannot
    // use the fatal ASSERT form.
    juce::File pad (const char* name, double rate, int channels, int frames)
    {
        const auto f = files.file (name);
        EXPECT_TRUE (test::writeAudioFile (f, rate, channels, frames, test::tone (440.0, rate)));
        return f;
    }

    juce::String load (const MediaLibrary& library, PreparedMediaLibrary& out) { return media.loadLibrary (library, out).getErrorMessage(); }
    juce::String load (const MediaLibrary& library)
    {
        PreparedMediaLibrary out;
        return load (library, out);
    }
};

TEST_F (MediaLoad, playlistAndOptionLimitsAreCheckedFirst)
{
    struct Case
    {
        const char* name;
        int tracks, selected, loop;
        const char* expected;
    };
    // The selection is not held against an empty playlist, so 7 passes with no tracks, but a
    // negative one fails even then. With three tracks 2 is the last valid index. Loop takes 0 to 2
    // and the playlist up to 32 tracks.
    const Case cases[] = {
        { "empty playlist, selected 7", 0, 7, 0, "" },
        { "three tracks, selected 7", 3, 7, 0, "Invalid playlist/options" },
        { "three tracks, selected 2", 3, 2, 2, "" },
        { "negative selected", 0, -1, 0, "Invalid playlist/options" },
        { "loop 3", 1, 0, 3, "Invalid playlist/options" },
        { "loop -1", 1, 0, -1, "Invalid playlist/options" },
        { "32 tracks", 32, 31, 1, "" },
        { "33 tracks", 33, 0, 0, "Invalid playlist/options" },
    };
    for (const auto& c : cases)
    {
        MediaLibrary library;
        // No file is written at these paths: a missing track does not fail a load, as the cases
        // that expect an empty message show.
        for (int i = 0; i < c.tracks; ++i)
            library.playlist.push_back (itemFor (files.file ("t" + juce::String (i) + ".wav")));
        library.selected = c.selected;
        library.loop = c.loop;
        EXPECT_EQ (load (library), c.expected) << c.name;
    }
}

TEST_F (MediaLoad, idsMustBeUniqueAcrossTracksAndPadsComparedExactly)
{
    struct Case
    {
        const char* name;
        std::function<void (MediaLibrary&)> edit;
        const char* expected;
    };
    // The library under edit has two tracks and the three default pads, so ids are compared within
    // the tracks, within the pads and across both. The pads here have no file, yet their ids and
    // names are still checked.
    const Case cases[] = {
        { "two tracks share an id", [] (MediaLibrary& l)
          {
              l.playlist[1].id = l.playlist[0].id;
          },
          "Duplicate asset ID" },
        { "two pads share an id", [] (MediaLibrary& l)
          {
              l.pads[2].id = l.pads[0].id;
          },
          "Duplicate asset ID" },
        { "a pad has a track's id", [] (MediaLibrary& l)
          {
              l.pads[0].id = l.playlist[1].id;
          },
          "Duplicate asset ID" },
        { "ids differ only in case", [] (MediaLibrary& l)
          {
              l.playlist[0].id = "abc";
              l.pads[0].id = "ABC";
          },
          "" },
        { "a track with a relative path", [] (MediaLibrary& l)
          {
              l.playlist[1].path = "music/a.wav";
          },
          "Choose a local audio file, not a network path" },
        { "a pad with an empty id", [] (MediaLibrary& l)
          {
              l.pads[1].id = "";
          },
          "Invalid media reference" },
        { "a pad name over 128 characters", [] (MediaLibrary& l)
          {
              l.pads[1].name = juce::String::repeatedString ("x", 129);
          },
          "Invalid media reference" },
    };
    for (const auto& c : cases)
    {
        MediaLibrary library;
        library.playlist = { itemFor (files.file ("a.wav")), itemFor (files.file ("b.wav")) };
        c.edit (library);
        EXPECT_EQ (load (library), c.expected) << c.name;
    }
}

TEST_F (MediaLoad, padFilesOutsideTheLimitsFailTheWholeLibrary)
{
    const juce::String limits = "Sound pads allow mono/stereo up to 10 seconds, 6 MiB per pad / 18 MiB total";
    struct Case
    {
        const char* name;
        std::function<juce::File()> make;
        juce::String expected;
    };
    // The sizes count two float channels, 8 bytes a frame: 960000 frames at 96000 Hz last exactly
    // 10 s but take 7680000 bytes, above the 6291456 of 6 MiB. The mono case of 441000 frames
    // stays within both limits with 3528000.
    const Case cases[] = {
        { "mono 44100 Hz of exactly 10 s", [this]
          {
              return pad ("mono10.wav", 44100.0, 1, 441000);
          },
          "" },
        { "mono 44100 Hz of 10 s and a frame", [this]
          {
              return pad ("mono10plus.wav", 44100.0, 1, 441001);
          },
          limits },
        { "stereo 96000 Hz of 10 s (over 6 MiB)", [this]
          {
              return pad ("stereo96.wav", 96000.0, 2, 960000);
          },
          limits },
        { "three channels", [this]
          {
              auto f = files.file ("three.wav");
              test::writeRawWav (f, 48000, 3, 100);
              return f;
          },
          limits },
        { "a rate of 4000 Hz", [this]
          {
              auto f = files.file ("slow.wav");
              test::writeRawWav (f, 4000, 1, 100);
              return f;
          },
          limits },
        { "no frames", [this]
          {
              auto f = files.file ("empty.wav");
              test::writeRawWav (f, 48000, 1, 0);
              return f;
          },
          limits },
    };
    for (const auto& c : cases)
    {
        MediaLibrary library;
        library.pads[1] = itemFor (c.make());
        PreparedMediaLibrary out;
        out.soundStatus = "untouched";
        EXPECT_EQ (load (library, out), c.expected) << c.name;
        if (c.expected.isEmpty())
            EXPECT_NE (out.samples[1], nullptr) << c.name;
        else
            EXPECT_EQ (out.soundStatus, "untouched") << c.name; // a failure leaves out as it was
    }
}

TEST_F (MediaLoad, aMonoPadIsCopiedIntoBothChannelsAndThreeTenSecondPadsFitTogether)
{
    MediaLibrary library;
    const auto mono = files.file ("mono.wav");
    // The ramp gives frame 500 the value 0.5, so a shifted frame or a silent second channel would
    // show.
    ASSERT_TRUE (test::writeAudioFile (mono, 48000.0, 1, 1000, [] (int i, int)
                                       {
                                           return (float)i / 1000.0f;
                                       }));
    library.pads[0] = itemFor (mono);
    PreparedMediaLibrary out;
    ASSERT_EQ (load (library, out), "");
    ASSERT_NE (out.samples[0], nullptr);
    EXPECT_EQ (out.samples[0]->source.getNumChannels(), 2);
    EXPECT_EQ (out.samples[0]->source.getSample (1, 500), out.samples[0]->source.getSample (0, 500));
    EXPECT_FLOAT_EQ (out.samples[0]->source.getSample (1, 500), 0.5f);
    EXPECT_EQ (out.samples[1], nullptr);

    // Three stereo pads of 480000 frames take 3840000 bytes each and 11520000 together, under the
    // 18874368 of 18 MiB. The temporary string lives until the pad call has returned, so the raw
    // pointer is valid throughout.
    for (int i = 0; i < 3; ++i)
        library.pads[(size_t)i] = itemFor (pad (("long" + juce::String (i) + ".wav").toRawUTF8(), 48000.0, 2, 480000));
    ASSERT_EQ (load (library, out), "");
    EXPECT_EQ (out.sampleBytes, 3u * 480000u * 8u);
    EXPECT_EQ (out.soundStatus, "");
}

TEST_F (MediaLoad, missingUndecodableAndSpecialPadFilesLoadWithTheirSlotTexts)
{
    const auto gone = files.file ("gone.wav");
    const auto text = files.file ("notes.wav");
    text.replaceWithText ("these are not samples");
    const auto fifo = files.file ("pipe.wav");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto link = files.file ("link.wav");
    const auto real = pad ("real.wav", 48000.0, 2, 100);
    // The link leads to a file that decodes, so its missing text comes from being a link and not
    // from its target.
    ASSERT_TRUE (real.createSymbolicLink (link, true));

    struct Case
    {
        const char* name;
        juce::File file;
        juce::String expected;
    };
    const Case cases[] = {
        { "deleted", gone, "Missing sound: Gone. " },
        { "a folder", juce::File (files.folder.path()), "Missing sound: Gone. " },
        { "a FIFO", fifo, "Missing sound: Gone. " },
        { "a symbolic link", link, "Missing sound: Gone. " },
        { "not audio", text, "Cannot decode sound: Gone. " },
    };
    for (const auto& c : cases)
    {
        MediaLibrary library;
        library.pads[2] = itemFor (c.file, "Gone");
        // A name without a path is still an empty slot, so it must add nothing to the pad or the
        // library status.
        library.pads[0].name = "named but empty";
        PreparedMediaLibrary out;
        // A FIFO must never block loading: no writer ever opens it.
        auto loading = std::async (std::launch::async, [&]
                                   {
                                       return load (library, out);
                                   });
        ASSERT_EQ (loading.wait_for (std::chrono::seconds (5)), std::future_status::ready) << c.name;
        // get() waits for the load to finish and hands its result over, so out can be read below
        // without a race.
        EXPECT_EQ (loading.get(), "") << c.name;
        EXPECT_EQ (out.samples[2], nullptr) << c.name;
        EXPECT_EQ (out.padStatus[2], c.expected) << c.name;
        EXPECT_EQ (out.padStatus[0], "") << c.name;
        EXPECT_EQ (out.soundStatus, c.expected) << c.name;
        EXPECT_EQ (out.library.pads[2].path, c.file.getFullPathName()) << c.name; // the assignment stays
    }
}

TEST_F (MediaLoad, padsAreResampledForTheDeviceRateOrFallBackWithTheirText)
{
    // The device rate has to be known before the load, because that is when the resampled copies
    // are made.
    ASSERT_TRUE (media.prepareToPlay (48000.0));
    MediaLibrary library;
    library.pads[0] = itemFor (pad ("short.flac", 44100.0, 2, 88200), "Short");
    library.pads[1] = itemFor (pad ("long.wav", 44100.0, 2, 441000), "Long");
    library.pads[2] = itemFor (pad ("native.wav", 48000.0, 2, 4800), "Native");
    PreparedMediaLibrary out;
    ASSERT_EQ (load (library, out), "");
    // Result 1 means a resampled copy, 2 the linear fallback and 0 a pad already at the device
    // rate. The short pad's 88200 frames at 44100 Hz are 2 s, hence 96000 at 48000 Hz.
    EXPECT_EQ (out.samples[0]->lastPrepareResult, 1);
    EXPECT_EQ (out.samples[0]->prepared.getNumSamples(), 96000);
    EXPECT_EQ (out.samples[1]->lastPrepareResult, 2);
    EXPECT_EQ (out.samples[2]->lastPrepareResult, 0);
    EXPECT_EQ (out.padStatus[1], "Sound ready (linear fallback: sample memory limit). ");
    EXPECT_EQ (out.soundStatus, "Sound ready (linear fallback: sample memory limit). ");
    // Sources and prepared copies both count, 630000 frames of 8 bytes or 5040000 in total. The
    // long pad adds its source alone; a copy would have been 480000 frames more, and 7368000 bytes
    // for that pad.
    EXPECT_EQ (out.sampleBytes, (88200u + 96000u + 441000u + 4800u) * 8u);

    ASSERT_TRUE (media.commitLibrary (out).wasOk());
    EXPECT_EQ (media.getCachedPads(), 1);
    EXPECT_EQ (media.getFallbackPads(), 1);
    EXPECT_EQ (media.getSoundStatus(), "Sound ready (linear fallback: sample memory limit). ");
    EXPECT_EQ (media.getSampleBytes(), (88200u + 96000u + 441000u + 4800u) * 8u);

    // A device at 44,100 Hz plays the first two directly and resamples the third.
    ASSERT_TRUE (media.prepareToPlay (44100.0));
    EXPECT_EQ (media.getCachedPads(), 1);
    // Preparing the device again redoes the committed pads for the new rate, so the linear
    // fallback is gone and its text with it.
    EXPECT_EQ (media.getFallbackPads(), 0);
    EXPECT_EQ (media.getSoundStatus(), "");
}

TEST_F (MediaLoad, theSupportedFormatsAreTheOnesThatDecodeHere)
{
    EXPECT_EQ (media.getSupportedFormatNames(), "WAV file, AIFF file, FLAC file, Ogg-Vorbis file, MP3 file");
    for (const auto* pattern : { "*.wav", "*.aiff", "*.flac", "*.ogg", "*.mp3" })
        EXPECT_TRUE (media.getSupportedWildcard().contains (pattern)) << pattern;
}
} // namespace
