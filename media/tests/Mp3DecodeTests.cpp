/*
 * Checks MP3 decoding at three levels: a reader opened straight on a file, a sound pad decoded
 * whole into memory, and a music track streamed by the engine's decode thread. Helpers open a
 * reader through the registered formats, read it into one buffer, and run the external lame
 * program to make test files. The engine tests keep one order: prepareToPlay, applyLibrary, then
 * triggerPad or playMusic, then rendering through an OfflinePlayer that acts as the audio thread.
 * Expected values come from the formula that generated the sound, or from the same sound played as
 * a WAV.
 */
#include "media/MediaEngine.h"
#include "media/MediaFormats.h"
#include "media/Mp3AudioFormat.h"
#include "media/tests/MediaTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

/*  MP3 music and pads through libmpg123: crafted frames that overran JUCE's own decoder, and
    real files made by lame from a WAV source. The sanitizer build is the one that would see
    a write past an array; the other builds check the results. */

namespace
{
using namespace rvl;
using test::itemFor;

// The format manager lives only for this call, so the returned reader has to work without it. Null
// means the file was refused, and callers test for that before using the reader.
std::unique_ptr<juce::AudioFormatReader> openReader (const juce::File& file)
{
    juce::AudioFormatManager formats;
    registerMediaFormats (formats);
    return openMediaReader (formats, file.getFullPathName(), MediaEngine::maxMusicFileBytes);
}

// Samples come back at the file's own rate and channel count. A failed read is recorded with
// EXPECT_TRUE because gtest's ASSERT macros need a function returning void, so the caller still
// gets a buffer. The start position is given explicitly, so the same reader can be read again
// afterwards.
juce::AudioBuffer<float> readWhole (juce::AudioFormatReader& reader)
{
    juce::AudioBuffer<float> buffer ((int)reader.numChannels, (int)reader.lengthInSamples);
    EXPECT_TRUE (reader.read (&buffer, 0, buffer.getNumSamples(), 0, true, true));
    return buffer;
}

// True when lame started, ended within 30 seconds with exit code 0, and the output exists. The
// existence check cannot tell a new file from an old one, so a caller that reuses an output name
// deletes the old file first.
bool encodeWithLame (const juce::File& wav, const juce::File& mp3, const juce::StringArray& options)
{
    // One array entry per argument keeps a path with spaces in one piece.
    juce::StringArray args { "lame", "--quiet" };
    args.addArray (options);
    args.add (wav.getFullPathName());
    args.add (mp3.getFullPathName());
    juce::ChildProcess lame;
    return lame.start (args, 0) && lame.waitForProcessToFinish (30000) && lame.getExitCode() == 0 && mp3.existsAsFile();
}

// Holds 24 frames of 1152 samples: 27,648 samples per channel, or about 0.63 seconds at 44.1 kHz.
const juce::File craftedMp3 = juce::File (RVL_MEDIA_FUZZ_CORPUS).getChildFile ("intensity-stereo-last-band.mp3");

TEST (Mp3Decode, mp3IsReadByLibmpg123AndJucesOwnDecoderIsNeverRegistered)
{
    juce::AudioFormatManager formats;
    registerMediaFormats (formats);
    // The whole list is walked and counted, since the lookup by extension at the end returns a
    // single format and would not reveal a second MP3 format registered beside it.
    int ours = 0;
    for (int i = 0; i < formats.getNumKnownFormats(); ++i)
    {
        EXPECT_EQ (dynamic_cast<juce::MP3AudioFormat*> (formats.getKnownFormat (i)), nullptr);
        ours += dynamic_cast<Mp3AudioFormat*> (formats.getKnownFormat (i)) != nullptr ? 1 : 0;
    }
    EXPECT_EQ (ours, 1);
    EXPECT_EQ (formats.findFormatForFileExtension ("mp3")->getFormatName(), "MP3 file");
}

TEST (Mp3Decode, aCraftedIntensityStereoMp3DecodesWithinItsArraysAndTheEngineGoesOn)
{
    ASSERT_TRUE (craftedMp3.existsAsFile()) << craftedMp3.getFullPathName();

    // The reader itself: every frame decodes to finite samples of the stated length.
    {
        // The inner scope closes this reader before the engine opens the same file.
        auto reader = openReader (craftedMp3);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->numChannels, 2u);
        EXPECT_EQ (reader->sampleRate, 44100.0);
        EXPECT_EQ (reader->lengthInSamples, 24 * 1152);
        const auto decoded = readWhole (*reader);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < decoded.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (decoded.getSample (c, i))) << c << ", " << i;
    }

    test::MediaFolder files;
    const auto after = files.file ("after.wav");
    // A tenth of a second at the device rate. A constant value is easy to find again in the
    // rendered output.
    ASSERT_TRUE (test::writeAudioFile (after, 48000.0, 2, 4800, test::constant (0.5f)));

    struct Case
    {
        const char* use;
        bool asPad;
    };
    for (const auto& c : { Case { "as a sound pad", true }, Case { "as a music track followed by a WAV", false } })
    {
        SCOPED_TRACE (c.use);
        // Each case gets a new engine, so nothing carries over from the pad case. The engine is
        // declared before the player because the player keeps a reference to it.
        MediaEngine media;
        ASSERT_TRUE (media.prepareToPlay (48000.0));
        test::OfflinePlayer player { media };
        MediaLibrary library;
        if (c.asPad)
        {
            library.pads[0] = itemFor (craftedMp3, "crafted");
            library.pads[0].id = "pad";
            PreparedMediaLibrary prepared;
            // Loading into a separate PreparedMediaLibrary lets the test look at the decoded pad.
            // The engine gets its own through applyLibrary below, which is passed the library and
            // not this result.
            ASSERT_TRUE (media.loadLibrary (library, prepared).wasOk());
            ASSERT_NE (prepared.samples[0], nullptr);
            // The source keeps the file's rate: 27,648 frames, not the roughly 30,093 they become
            // at 48 kHz.
            EXPECT_EQ (prepared.samples[0]->source.getNumSamples(), 24 * 1152);
            ASSERT_EQ (media.applyLibrary (library).getErrorMessage(), "");
            ASSERT_TRUE (media.triggerPad ("pad"));
            // One second outlasts the 0.63 second pad, so its end is rendered too.
            player.render (48000);
        }
        else
        {
            library.playlist = { itemFor (craftedMp3, "crafted"), itemFor (after, "after") };
            library.playlist[0].id = "one";
            library.playlist[1].id = "two";
            ASSERT_EQ (media.applyLibrary (library).getErrorMessage(), "");
            ASSERT_TRUE (media.playMusic());
            // Transport 0 means playback has stopped. Both tracks together last about 0.73
            // seconds, so the three second limit is reached only if playback fails to end.
            ASSERT_TRUE (player.renderUntil ([&]
                                             {
                                                 return media.getTransport() == 0;
                                             },
                                             48000 * 3));
            EXPECT_EQ (media.getMusicStatus(), "");
            // The WAV after it played: its constant 0.5 at the default 0.5 fader.
            int wavFrames = 0;
            // The output is interleaved left, right, so the left sample of frame i sits at 2 * i.
            for (size_t i = 0; i < player.frames(); ++i)
                wavFrames += std::abs (player.phones[2 * i] - 0.25f) < 1e-6f ? 1 : 0;
            // The WAV has 4,800 frames; asking for more than 4,000 leaves slack at its edges.
            EXPECT_GT (wavFrames, 4000);
        }
    }
}

TEST (Mp3Decode, mp3FilesMadeByLameDecodeToTheSamplesOfTheirWavSourceAtTheirExactLength)
{
    struct Case
    {
        const char* name;
        double rate;
        int channels;
        juce::StringArray lameOptions;
        // The least signal to noise ratio accepted. It differs per case because the codec noise
        // depends on rate, channels and bit rate; 20 dB would be noise at a tenth of the signal's
        // amplitude.
        double minSnrDb;
    };
    const Case cases[] = {
        { "44.1 kHz stereo, 192 kbit/s", 44100.0, 2, { "-b", "192" }, 27.0 },
        { "48 kHz mono, VBR", 48000.0, 1, { "-V", "2" }, 35.0 },
        { "22.05 kHz stereo, MPEG-2", 22050.0, 2, { "-b", "64" }, 22.0 },
        { "32 kHz joint stereo, 96 kbit/s", 32000.0, 2, { "-b", "96", "-m", "j" }, 22.0 },
    };

    test::MediaFolder files;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto frames = (int)c.rate; // one second
        // The first tone differs between the channels, so swapped or merged channels fail the
        // comparison. The amplitudes 0.3 and 0.2 add up to at most 0.5, well clear of clipping.
        const auto source = [&] (int i, int channel)
        {
            const auto t = i / c.rate;
            const auto pi2 = 2.0 * juce::MathConstants<double>::pi;
            return (float)(0.3 * std::sin (pi2 * (channel == 0 ? 440.0 : 660.0) * t) + 0.2 * std::sin (pi2 * 1250.0 * t));
        };
        const auto wav = files.file ("source.wav"), mp3 = files.file ("encoded.mp3");
        // The name is reused by each case, and a file left from the last one would satisfy the
        // existence check in encodeWithLame.
        mp3.deleteFile();
        ASSERT_TRUE (test::writeAudioFile (wav, c.rate, c.channels, frames, source, 16));
        ASSERT_TRUE (encodeWithLame (wav, mp3, c.lameOptions)) << "lame failed or is missing (scripts/install-deps installs it)";

        auto reader = openReader (mp3);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->getFormatName(), "MP3 file");
        EXPECT_EQ (reader->sampleRate, c.rate);
        EXPECT_EQ ((int)reader->numChannels, c.channels);
        // The encoder's delay and padding are taken off, so the length is the source's.
        EXPECT_EQ (reader->lengthInSamples, frames);
        const auto decoded = readWhole (*reader);

        // Within the codec's noise, and aligned: one frame early or late is clearly worse.
        for (int ch = 0; ch < c.channels; ++ch)
        {
            // Compares the decoded channel, shifted by lag frames, with the formula. Leaving out
            // two frames at either end keeps i + lag inside the buffer for lags of -1 and 1.
            const auto snrDb = [&] (int lag)
            {
                double signal = 0.0, noise = 0.0;
                for (int i = 2; i < frames - 2; ++i)
                {
                    const auto want = (double)source (i, ch), got = (double)decoded.getSample (ch, i + lag);
                    signal += want * want;
                    noise += (got - want) * (got - want);
                }
                // The floor on the noise avoids a division by zero if the two match exactly.
                return 10.0 * std::log10 (signal / std::max (noise, 1e-30));
            };
            const auto aligned = snrDb (0);
            EXPECT_GT (aligned, c.minSnrDb) << "channel " << ch;
            // A shift of one frame costs a lot even without codec noise: at 48 kHz, channel 0
            // against itself one frame off gives about 20 dB, far below the 35 dB asked of that
            // case. Demanding 6 dB over both neighbours means the noise amplitude must at least
            // double when shifted.
            EXPECT_GT (aligned, snrDb (-1) + 6.0) << "channel " << ch;
            EXPECT_GT (aligned, snrDb (1) + 6.0) << "channel " << ch;
        }

        // The decode thread reads windows anywhere in the file (loop one wraps to the start):
        // a read from any position gives the frames of one read from the start. A seek starts
        // the synthesis filters afresh, so values may differ by float rounding; a frame off
        // would differ by about 0.02.
        for (const auto start : { 0, 1, 575, 1152, frames / 3, frames - 700 })
        {
            // At the last start, frames - 700, the window ends exactly on the file's final frame.
            juce::AudioBuffer<float> window (c.channels, 700);
            ASSERT_TRUE (reader->read (&window, 0, 700, start, true, true));
            for (int ch = 0; ch < c.channels; ++ch)
                for (int i = 0; i < 700; ++i)
                    ASSERT_NEAR (window.getSample (ch, i), decoded.getSample (ch, start + i), 1e-5f) << start << ", " << ch << ", " << i;
        }

        // The same file as a pad: decoded whole at its own length, mono copied into both channels.
        MediaEngine media;
        ASSERT_TRUE (media.prepareToPlay (c.rate));
        MediaLibrary library;
        library.pads[1] = itemFor (mp3, "pad");
        library.pads[1].id = "pad";
        PreparedMediaLibrary prepared;
        ASSERT_EQ (media.loadLibrary (library, prepared).getErrorMessage(), "");
        ASSERT_NE (prepared.samples[1], nullptr);
        EXPECT_EQ (prepared.samples[1]->source.getNumSamples(), frames);
        // For mono, c.channels - 1 is 0, so the pad's right channel is compared with the only
        // decoded one; for stereo it is 1, right against right.
        EXPECT_EQ (prepared.samples[1]->source.getSample (1, frames / 2), decoded.getSample (c.channels - 1, frames / 2));
    }
}

TEST (Mp3Decode, aTruncatedOrNonMp3FileIsRefusedOrEndsInSilence)
{
    test::MediaFolder files;
    const auto wav = files.file ("source.wav"), mp3 = files.file ("whole.mp3");
    ASSERT_TRUE (test::writeAudioFile (wav, 44100.0, 2, 44100, test::tone (440.0, 44100.0), 16));
    ASSERT_TRUE (encodeWithLame (wav, mp3, { "-b", "128" }));
    juce::MemoryBlock whole;
    ASSERT_TRUE (mp3.loadFileAsData (whole));

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        bool opens;
    };
    juce::MemoryBlock noise (20000);
    // A fixed seed gives the same bytes on each run.
    juce::Random random (7);
    random.fillBitsRandomly (noise.getData(), noise.getSize());
    const Case cases[] = {
        { "cut in the middle of a frame", juce::MemoryBlock (whole.getData(), whole.getSize() / 2 + 100), true },
        { "its header only", juce::MemoryBlock (whole.getData(), 4), false },
        { "empty", juce::MemoryBlock(), false },
        { "random bytes", noise, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // One name serves all cases. The reader is destroyed at the end of each pass, before the
        // next pass overwrites the file.
        const auto file = files.file ("case.mp3");
        ASSERT_TRUE (file.replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        auto reader = openReader (file);
        EXPECT_EQ (reader != nullptr, c.opens);
        // A refused file has nothing more to check; only the cut file gets past here.
        if (reader == nullptr)
            continue;
        EXPECT_GT (reader->lengthInSamples, 0);
        // The stated length has to reflect the cut, not the full second that was encoded.
        EXPECT_LT (reader->lengthInSamples, 44100);
        const auto decoded = readWhole (*reader);
        // Past the stated length a read gives silence.
        juce::AudioBuffer<float> past (2, 100);
        // Filled with ones first, so zeros afterwards prove that the read wrote the silence
        // itself.
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (past.getWritePointer (ch), 1.0f, 100);
        EXPECT_TRUE (reader->read (&past, 0, 100, reader->lengthInSamples, true, true));
        EXPECT_EQ (past.getMagnitude (0, 100), 0.0f);
        // The source tone has an amplitude of 0.5, so the part before the cut must still be
        // clearly audible.
        EXPECT_GT (decoded.getMagnitude (0, decoded.getNumSamples()), 0.1f);
    }
}
} // namespace

TEST (Mp3Decode, anMp3TrackPlaysThroughTheDecodeThreadAsItsWavSourceDoes)
{
    // 44.1 kHz on a 48 kHz device: the decode thread's windows step back by its 96 taps.
    test::MediaFolder files;
    const auto wav = files.file ("source.wav"), mp3 = files.file ("source.mp3");
    ASSERT_TRUE (test::writeAudioFile (wav, 44100.0, 2, 88200, test::tone (440.0, 44100.0), 16));
    ASSERT_TRUE (encodeWithLame (wav, mp3, { "-b", "256" }));

    std::vector<float> played[2];
    int index = 0;
    for (const auto& file : { wav, mp3 })
    {
        MediaEngine media;
        ASSERT_TRUE (media.prepareToPlay (48000.0));
        test::OfflinePlayer player { media };
        // The renders are compared sample by sample, so a pause of the decode thread must not be
        // mistaken for the track's end, which could change the length.
        player.quietTime = std::chrono::milliseconds (500);
        MediaLibrary library;
        library.playlist = { itemFor (file) };
        ASSERT_EQ (media.applyLibrary (library).getErrorMessage(), "");
        ASSERT_TRUE (media.playMusic());
        // The track lasts two seconds, 96,000 device frames, half of the limit.
        ASSERT_TRUE (player.renderUntil ([&]
                                         {
                                             return media.getTransport() == 0;
                                         },
                                         48000 * 4));
        EXPECT_EQ (media.getMusicStatus(), "");
        played[index++] = player.phones;
    }
    // Both renders must stop after the same number of blocks. The loop below indexes both vectors
    // by the first one's size, so a mismatch has to end the test here.
    ASSERT_EQ (played[0].size(), played[1].size());
    double signal = 0.0, noise = 0.0;
    for (size_t i = 0; i < played[0].size(); ++i)
    {
        signal += (double)played[0][i] * (double)played[0][i];
        noise += ((double)played[1][i] - (double)played[0][i]) * ((double)played[1][i] - (double)played[0][i]);
    }
    // Shows that the track was really heard. A 0.5 tone at the 0.5 fader has a mean square of
    // 0.03125, and 192,000 samples of it sum to about 6,000.
    EXPECT_GT (signal, 1000.0);
    // 50 dB means that the difference has less than about 1/316 of the signal's amplitude.
    EXPECT_GT (10.0 * std::log10 (signal / std::max (noise, 1e-30)), 50.0);
}
