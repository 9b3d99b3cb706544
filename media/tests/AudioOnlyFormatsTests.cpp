/*
 * Builds WAV and AIFF files, byte by byte or with JUCE's writers, opens them through the formats
 * the engine registers, and checks which ones open and which samples come out. Container joins
 * chunks into a file image, and the small functions beside it make the chunk bodies. The generated
 * 16-bit samples follow one formula, so a test can work out an expected value from the sample's
 * index alone. The last test goes further and gives crafted files to a whole MediaEngine, first as
 * a pad and then as music.
 */
#include "media/AudioOnlyFormats.h"
#include "media/MediaEngine.h"
#include "media/MediaFormats.h"
#include "media/tests/MediaTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>

/*  WAV and AIFF files reach JUCE's readers with their audio chunks only: the samples are
    the ones JUCE reads from the whole file, and crafted metadata chunks (note counts that
    cost seconds per chunk, sizes of 4 GiB, text that is not UTF-8) never reach a parser. */

namespace
{
using namespace rvl;

/** A RIFF or FORM container of the given chunks, built byte by byte. */
struct Container
{
    // Sets the byte order of the sizes that word and finish write, not of the chunk bodies: those
    // must arrive in the container's order already.
    bool bigEndian;
    // Holds the chunks only; finish puts the 12 header bytes in front.
    juce::MemoryOutputStream body;

    void word (std::uint32_t v)
    {
        if (bigEndian)
            body.writeIntBigEndian ((int)v);
        else
            body.writeInt ((int)v);
    }

    // Exactly four bytes of id are written, hence the trailing space in "fmt ". A declared size
    // changes the header alone, while the bytes and the padding follow the real data: three bytes
    // declared as 0xfffffff0 still take 8 + 3 + 1 = 12 bytes in the file.
    void chunk (const char* id, const juce::MemoryBlock& data, std::int64_t declared = -1)
    {
        body.write (id, 4);
        // The parameter is 64 bits wide so that 0xfffffff0 arrives as a positive number; in 32
        // signed bits it would be negative and be taken for the default.
        word ((std::uint32_t) (declared >= 0 ? declared : (std::int64_t)data.getSize()));
        body.write (data.getData(), data.getSize());
        // Chunks start at even offsets, and the pad byte is not counted in the size written above.
        if ((data.getSize() & 1) != 0)
            body.writeByte (0);
    }

    // The recorded size covers the form name and the chunks but not the first eight bytes. A
    // 16-byte format chunk and 400 bytes of data make a body of 24 + 408 = 432, so 436 is recorded
    // and the file is 444 bytes long.
    juce::MemoryBlock finish (const char* id, const char* form)
    {
        juce::MemoryOutputStream out;
        out.write (id, 4);
        if (bigEndian)
            out.writeIntBigEndian ((int)body.getDataSize() + 4);
        else
            out.writeInt ((int)body.getDataSize() + 4);
        out.write (form, 4);
        out << body.getMemoryBlock();
        return out.getMemoryBlock();
    }
};

// Takes ints because a braced list of char would reject constants such as 0xff as narrowing; the
// low eight bits of each are kept.
juce::MemoryBlock bytes (std::initializer_list<int> values)
{
    juce::MemoryOutputStream out;
    for (auto v : values)
        out.writeByte ((char)v);
    return out.getMemoryBlock();
}

// The 16-byte PCM body, little-endian. Byte rate and frame size are derived from two bytes a
// sample: mono at 48000 gives 96000 and 2.
juce::MemoryBlock wavFormat (int channels, int rate)
{
    juce::MemoryOutputStream out;
    out.writeShort (1);
    out.writeShort ((short)channels);
    out.writeInt (rate);
    out.writeInt (rate * channels * 2);
    out.writeShort ((short)(channels * 2));
    out.writeShort (16);
    return out.getMemoryBlock();
}

// Interleaved samples from -10000 to 9999. As 37 and 20000 share no factor, no value returns
// within 20000 samples, so a shifted frame or swapped channels show up in a comparison.
juce::MemoryBlock pcm16 (int frames, int channels)
{
    juce::MemoryOutputStream out;
    for (int i = 0; i < frames * channels; ++i)
        out.writeShort ((short)((i * 37) % 20000 - 10000));
    return out.getMemoryBlock();
}

// The fields lie at fixed offsets: channels at 0, frames at 2, bits a sample at 6, rate at 8. The
// sample-size test overwrites bytes 6 and 7, so this order must stay.
juce::MemoryBlock aiffCommon (int channels, int frames)
{
    juce::MemoryOutputStream out;
    out.writeShortBigEndian ((short)channels);
    out.writeIntBigEndian (frames);
    out.writeShortBigEndian (16);
    out << bytes ({ 0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0 }); // 44,100 Hz
    return out.getMemoryBlock();
}

// The same sample values as pcm16, but big-endian and behind two zero words, the offset and the
// block size. 300 stereo frames give 8 + 1200 bytes.
juce::MemoryBlock aiffSound (int frames, int channels)
{
    juce::MemoryOutputStream out;
    out.writeIntBigEndian (0);
    out.writeIntBigEndian (0);
    for (int i = 0; i < frames * channels; ++i)
        out.writeShortBigEndian ((short)((i * 37) % 20000 - 10000));
    return out.getMemoryBlock();
}

/** Samples of the file as the given reader sees them. */
juce::AudioBuffer<float> decode (juce::AudioFormatReader& reader)
{
    // The whole file goes into one buffer and its length is cut to an int, so this suits only
    // short files.
    juce::AudioBuffer<float> buffer ((int)reader.numChannels, (int)reader.lengthInSamples);
    EXPECT_TRUE (reader.read (&buffer, 0, buffer.getNumSamples(), 0, true, true));
    return buffer;
}

// The format manager is destroyed on return, so the reader has to work without it. A null result
// is how the tests recognise a refused file.
std::unique_ptr<juce::AudioFormatReader> openThroughEngineFormats (const juce::File& file)
{
    juce::AudioFormatManager formats;
    registerMediaFormats (formats);
    return openMediaReader (formats, file.getFullPathName(), MediaEngine::maxMusicFileBytes);
}

TEST (AudioOnlyFormats, craftedMetadataChunksNeverReachTheReaderAndTheAudioStillReads)
{
    struct Case
    {
        const char* name;
        juce::MemoryBlock file;
        // What the reader must report; their product is also the number of samples compared.
        int channels, frames;
    };
    std::vector<Case> cases;
    {
        // Each note count makes JUCE read 65,535 notes; 400 of them cost minutes.
        Container c { true };
        c.chunk ("COMM", aiffCommon (2, 300));
        for (int i = 0; i < 400; ++i)
            c.chunk ("COMT", bytes ({ 0xff, 0xff }));
        // The marker chunk makes the same claim: a count of 65,535 with no entry behind it.
        c.chunk ("MARK", bytes ({ 0xff, 0xff }));
        c.chunk ("SSND", aiffSound (300, 2));
        cases.push_back ({ "AIFF with 400 comment chunks", c.finish ("FORM", "AIFF"), 2, 300 });
    }
    {
        // JUCE allocates a chunk's declared size before it reads it.
        Container c { false };
        c.chunk ("fmt ", wavFormat (1, 48000));
        c.chunk ("data", pcm16 (500, 1));
        // Three bytes and a pad byte are all that follow the claim of 4,294,967,280. The audio
        // lies before this chunk, so the file must still open.
        c.chunk ("smpl", bytes ({ 1, 2, 3 }), 0xfffffff0);
        cases.push_back ({ "WAV whose sampler chunk claims 4 GiB after the data", c.finish ("RIFF", "WAVE"), 1, 500 });
    }
    {
        Container c { false };
        c.chunk ("fmt ", wavFormat (2, 44100));
        // The three text chunks stand before the data, so they have to be stepped over to find the
        // samples. The first two hold 13 and 15 bytes, which brings their pad bytes into that step
        // as well.
        c.chunk ("iXML", bytes ({ '<', 'a', '>', 0xc0, 0xa2, 0xed, 0xa0, 0x80, 0xf4, 0x90, 0x80, 0x80, 0xe2 }));
        c.chunk ("LIST", bytes ({ 'I', 'N', 'F', 'O', 'I', 'N', 'A', 'M', 3, 0, 0, 0, 0xff, 0xfe, 0xe2 }));
        c.chunk ("bext", bytes ({ 0xe2, 0x82 }));
        c.chunk ("data", pcm16 (200, 2));
        cases.push_back ({ "WAV with invalid UTF-8 in its text chunks", c.finish ("RIFF", "WAVE"), 2, 200 });
    }
    {
        Container c { false };
        c.chunk ("fmt ", wavFormat (2, 44100));
        c.chunk ("odd ", bytes ({ 1, 2, 3 })); // padded to 4
        c.chunk ("data", pcm16 (100, 2));
        cases.push_back ({ "WAV with an odd-sized chunk before the data", c.finish ("RIFF", "WAVE"), 2, 100 });
    }

    test::MediaFolder files;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The name has no extension, so it gives no hint whether a WAV or an AIFF is inside.
        const auto file = files.file ("case");
        ASSERT_TRUE (file.replaceWithData (c.file.getData(), c.file.getSize()));
        // The clock covers opening and decoding together, so slow parsing counts in whichever of
        // the two it happens.
        const auto began = std::chrono::steady_clock::now();
        auto reader = openThroughEngineFormats (file);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ ((int)reader->numChannels, c.channels);
        EXPECT_EQ (reader->lengthInSamples, c.frames);
        const auto decoded = decode (*reader);
        EXPECT_LT (std::chrono::duration<double> (std::chrono::steady_clock::now() - began).count(), 0.5);
        EXPECT_TRUE (reader->metadataValues.getAllKeys().isEmpty()) << reader->metadataValues.getDescription();
        EXPECT_FALSE (mediaReadFailed (*reader));
        // The samples, in their order, as written.
        for (int i = 0; i < c.frames * c.channels; ++i)
            ASSERT_EQ (decoded.getSample (i % c.channels, i / c.channels), (float)((i * 37) % 20000 - 10000) / 32768.0f) << i;
    }
}

TEST (AudioOnlyFormats, realFilesReadTheSamplesJuceReadsFromTheWholeFile)
{
    struct Case
    {
        const char* name;
        const char* extension;
        int bits, channels;
        // Whether the file is written with metadata; the plain JUCE reader has to confirm it
        // before the case counts.
        bool metadata;
    };
    const Case cases[] = {
        { "16-bit stereo WAV", "wav", 16, 2, false },
        { "24-bit mono WAV with broadcast, sampler and cue chunks", "wav", 24, 1, true },
        { "32-bit float stereo WAV", "wav", 32, 2, false },
        { "16-bit stereo AIFF with markers and comments", "aiff", 16, 2, true },
        { "24-bit mono AIFF", "aiff", 24, 1, false },
    };
    test::MediaFolder files;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = files.file (juce::String ("case.") + c.extension);
        std::unique_ptr<juce::AudioFormat> plain;
        if (juce::String (c.extension) == "wav")
            plain = std::make_unique<juce::WavAudioFormat>();
        else
            plain = std::make_unique<juce::AiffAudioFormat>();
        juce::StringPairArray metadata;
        if (c.metadata)
        {
            metadata = juce::WavAudioFormat::createBWAVMetadata ("a description", "an originator", "ref", juce::Time::getCurrentTime(), 0, "");
            // The counts have to agree with the numbered keys that follow: Cue0 and Cue1 for two
            // points, CueNote0 for one note.
            metadata.set ("NumCuePoints", "2");
            metadata.set ("Cue0Identifier", "1");
            metadata.set ("Cue0Offset", "100");
            metadata.set ("Cue1Identifier", "2");
            metadata.set ("Cue1Offset", "900");
            metadata.set ("NumCueNotes", "1");
            // The identifier of the first cue point, which ties the note to it.
            metadata.set ("CueNote0Identifier", "1");
            metadata.set ("CueNote0Text", "a note");
            metadata.set ("MidiUnityNote", "60");
        }
        {
            // A JUCE output stream appends to an existing file, and several cases share the name
            // case.wav, so the previous case's file has to go first.
            file.deleteFile();
            auto stream = file.createOutputStream();
            ASSERT_NE (stream, nullptr);
            std::unique_ptr<juce::AudioFormatWriter> writer (plain->createWriterFor (stream.get(), 44100.0, (unsigned)c.channels, c.bits, metadata, 0));
            ASSERT_NE (writer, nullptr);
            // Once created, the writer owns the stream, so the pointer is let go only after the
            // check above. Had creation failed, the stream would still be deleted here.
            stream.release();
            // An odd frame count: in 24-bit mono it makes 9003 bytes of samples, so the data chunk
            // has an odd size.
            juce::AudioBuffer<float> source (c.channels, 3001);
            // Each channel has its own frequency, so exchanged channels would not compare equal.
            for (int ch = 0; ch < c.channels; ++ch)
                for (int i = 0; i < 3001; ++i)
                    source.setSample (ch, i, 0.6f * std::sin (0.01f * (float)i * (float)(ch + 1)));
            // The writer is destroyed at the end of this block, which completes the header and
            // closes the file before the readers below open it.
            ASSERT_TRUE (writer->writeFromAudioSampleBuffer (source, 0, 3001));
        }

        // The reference: JUCE's own format on the unfiltered file. Passing true makes the format
        // delete the stream if it cannot open it.
        std::unique_ptr<juce::AudioFormatReader> direct (plain->createReaderFor (file.createInputStream().release(), true));
        ASSERT_NE (direct, nullptr);
        auto filtered = openThroughEngineFormats (file);
        ASSERT_NE (filtered, nullptr);
        EXPECT_EQ (filtered->getFormatName(), plain->getFormatName());
        EXPECT_EQ (filtered->sampleRate, direct->sampleRate);
        EXPECT_EQ (filtered->numChannels, direct->numChannels);
        EXPECT_EQ (filtered->lengthInSamples, 3001);
        EXPECT_EQ (filtered->bitsPerSample, direct->bitsPerSample);
        // Guards the test itself: without metadata in the file, a metadata case would pass while
        // proving nothing about filtering.
        EXPECT_EQ (direct->metadataValues.getAllKeys().isEmpty(), ! c.metadata) << "the case must carry metadata or none";
        const auto a = decode (*direct), b = decode (*filtered);
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < 3001; ++i)
                ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << ch << ", " << i;

        // A window anywhere reads what the whole read gave.
        juce::AudioBuffer<float> window (c.channels, 500);
        // Reads 500 frames from file frame 2000 to the start of the window, so window frame 123 is
        // file frame 2123.
        ASSERT_TRUE (filtered->read (&window, 0, 500, 2000, true, true));
        EXPECT_EQ (window.getSample (c.channels - 1, 123), a.getSample (c.channels - 1, 2123));
    }
}

TEST (AudioOnlyFormats, aTruncatedDataChunkKeepsItsLengthAndReadsAsSilencePastTheEnd)
{
    Container c { false };
    c.chunk ("fmt ", wavFormat (2, 48000));
    c.chunk ("data", pcm16 (1000, 2));
    auto whole = c.finish ("RIFF", "WAVE");
    // 1000 stereo frames take 4000 bytes and the data chunk comes last, so 500 frames remain while
    // the header still promises 1000.
    whole.setSize (whole.getSize() - 2000); // half the audio is gone
    test::MediaFolder files;
    const auto file = files.file ("cut.wav");
    ASSERT_TRUE (file.replaceWithData (whole.getData(), whole.getSize()));
    auto reader = openThroughEngineFormats (file);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, 1000);
    const auto decoded = decode (*reader);
    // Both ranges keep clear of the cut at frame 500: frames 600 to 999 must be silent and frames
    // 0 to 399 must not.
    EXPECT_EQ (decoded.getMagnitude (600, 400), 0.0f);
    EXPECT_NE (decoded.getMagnitude (0, 400), 0.0f);
}

TEST (AudioOnlyFormats, sampleSizesTheReadersCannotStepThroughAreRefusedAtOnce)
{
    // 65,535 bits a sample made JUCE's AIFF reader copy no frame a round, for ever.
    struct Case
    {
        const char* name;
        int bits;
        bool opens;
    };
    test::MediaFolder files;
    for (const auto& c : { Case { "16 bits", 16, true }, Case { "65,535 bits", 65535, false }, Case { "12 bits", 12, false }, Case { "0 bits", 0, false } })
    {
        SCOPED_TRACE (c.name);
        auto common = aiffCommon (2, 300);
        // Bytes 6 and 7 are the big-endian bits a sample: 12 becomes 0x00 0x0c and 65,535 becomes
        // 0xff 0xff. The sound chunk keeps its 16-bit samples in every case.
        static_cast<std::uint8_t*> (common.getData())[6] = (std::uint8_t) (c.bits >> 8);
        static_cast<std::uint8_t*> (common.getData())[7] = (std::uint8_t)c.bits;
        Container container { true };
        container.chunk ("COMM", common);
        container.chunk ("SSND", aiffSound (300, 2));
        const auto data = container.finish ("FORM", "AIFF");
        const auto file = files.file ("bits.aiff");
        ASSERT_TRUE (file.replaceWithData (data.getData(), data.getSize()));
        auto reader = openThroughEngineFormats (file);
        ASSERT_EQ (reader != nullptr, c.opens);
        if (reader != nullptr)
        {
            // Channel 1 of frame 0 is sample 1 of the interleaved data: 37 - 10000 = -9963.
            EXPECT_EQ (decode (*reader).getSample (1, 0), -9963.0f / 32768.0f);
        }
    }
}

TEST (AudioOnlyFormats, aStreamThatIsNoContainerIsRefusedAndLeftWhereItWas)
{
    // The last one's format chunk claims 18 bytes and holds 2: the reader skipping to its end
    // once waited for ever.
    for (const auto& data : { juce::MemoryBlock ("RIFF\x04\0\0\0WAVE", 12), juce::MemoryBlock ("OggS", 4), juce::MemoryBlock(),
                              juce::MemoryBlock ("RIFF\xb2\x02\0\0WAVEfmt \x12\0\0\0\x25\xbe", 22) })
    {
        // The stream refers to the block without copying it, so data must outlive it, as it does
        // within one round of the loop.
        auto* stream = new juce::MemoryInputStream (data, false);
        AudioOnlyWavFormat format;
        EXPECT_EQ (format.createReaderFor (stream, false), nullptr);
        // A refusing format has to rewind what it read, so that another format can try the same
        // stream from its start.
        EXPECT_EQ (stream->getPosition(), 0);
        delete stream; // still ours: the format was told to keep it
    }
}
} // namespace

namespace
{
using namespace rvl;

/** A WAV format chunk: PCM (tag 1) in 16 bytes, or WAVE_FORMAT_EXTENSIBLE in 40 with the
    PCM sub-format and no channel mask. */
juce::MemoryBlock wavFormatChunk (int tag, int channels, int bits, int rate = 44100)
{
    juce::MemoryOutputStream out;
    // Whole bytes only: 12 bits count as 1, so two such channels claim a frame of 2 bytes.
    const auto frameBytes = channels * (bits / 8);
    out.writeShort ((short)tag);
    out.writeShort ((short)channels);
    out.writeInt (rate);
    // Unsigned arithmetic wraps where int would overflow, which is undefined: 65,534 channels of
    // 16 bits at 44100 give 5,780,098,800, stored as 1,485,131,504.
    out.writeInt ((int)((std::uint32_t)rate * (std::uint32_t)frameBytes)); // as a header's 32 bits hold it
    out.writeShort ((short)frameBytes);
    out.writeShort ((short)bits);
    if (tag == 0xfffe)
    {
        // The length of the extension that follows: 2 bytes of valid bits, 4 of channel mask and
        // 16 of sub-format.
        out.writeShort (22);
        out.writeShort ((short)bits);
        out.writeInt (0);
        out << bytes ({ 0x01, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71 });
    }
    return out.getMemoryBlock();
}

const juce::File mediaCorpus (RVL_MEDIA_FUZZ_CORPUS);

TEST (AudioOnlyFormats, wavFormatChunksWithCountsTheReaderCannotTakeNeverReachIt)
{
    // JUCE's reader takes a format chunk's counts as they stand: 32,510 channels made it name
    // channel types past the end of their enumeration (the sanitizer build sees that; it reads
    // the count as a signed 16-bit value, so 65,534 is a count it never steps through), and
    // 65,535 bits a sample made it guess a sample size from the byte rate.
    struct Case
    {
        const char* name;
        juce::MemoryBlock format;
        bool opens;
        // Left empty, no second chunk is written.
        juce::MemoryBlock later = {}; // a second format chunk after the data
    };
    // A valid 16-bit chunk in which only the bits a sample, little-endian at bytes 14 and 15, are
    // set to 65,535; byte rate and frame size still describe 16 bits.
    auto bitsFromTheByteRate = wavFormatChunk (1, 2, 16);
    static_cast<std::uint8_t*> (bitsFromTheByteRate.getData())[14] = 0xff;
    static_cast<std::uint8_t*> (bitsFromTheByteRate.getData())[15] = 0xff;
    // 64 channels open and 65 do not, which pins the limit from both sides. The case in 16 bytes
    // carries the extensible tag with its extension cut off.
    const Case cases[] = {
        { "PCM, 2 channels of 16 bits", wavFormatChunk (1, 2, 16), true },
        { "extensible, 2 channels of 24 bits", wavFormatChunk (0xfffe, 2, 24), true },
        { "extensible, 64 channels", wavFormatChunk (0xfffe, 64, 16), true },
        { "extensible, 32,510 channels", wavFormatChunk (0xfffe, 32510, 16), false },
        { "extensible, 65,534 channels", wavFormatChunk (0xfffe, 65534, 16), false },
        { "PCM, 65 channels", wavFormatChunk (1, 65, 16), false },
        { "PCM, no channel", wavFormatChunk (1, 0, 16), false },
        { "65,535 bits a sample", bitsFromTheByteRate, false },
        { "12 bits a sample", wavFormatChunk (1, 2, 12), false },
        { "extensible in 16 bytes", juce::MemoryBlock (wavFormatChunk (0xfffe, 2, 16).getData(), 16), false },
        { "a second format chunk after the data", wavFormatChunk (1, 2, 16), false, wavFormatChunk (0xfffe, 32510, 16) },
    };
    test::MediaFolder files;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Container container { false };
        container.chunk ("fmt ", c.format);
        container.chunk ("data", pcm16 (100, 2));
        // The first format chunk is valid here, so the file can be refused only if the chunks
        // after the data are examined too.
        if (c.later.getSize() > 0)
            container.chunk ("fmt ", c.later);
        const auto data = container.finish ("RIFF", "WAVE");
        const auto file = files.file ("case.wav");
        ASSERT_TRUE (file.replaceWithData (data.getData(), data.getSize()));
        auto reader = openThroughEngineFormats (file);
        ASSERT_EQ (reader != nullptr, c.opens);
        if (reader != nullptr)
        {
            // The data is 400 bytes whatever the format claims, and a partial frame is dropped:
            // 24-bit stereo gives 400 / 2 / 3 = 66 frames, 64 channels of 16 bits give 400 / 64 /
            // 2 = 3.
            EXPECT_EQ (reader->lengthInSamples, 100 * 2 * 2 / (int)reader->numChannels / ((int)reader->bitsPerSample / 8));
        }
    }

    // RF64: the reader steps over the data chunk by its size record, and so does the check.
    for (const bool later : { false, true })
    {
        SCOPED_TRACE (later ? "RF64 with a second format chunk after the data" : "RF64");
        const auto samples = pcm16 (100, 2);
        Container container { false };
        juce::MemoryOutputStream sizes;
        sizes.writeInt64 (0); // the file's size, set below
        // The real size of the data chunk, 400 bytes, which the chunk's own header does not give.
        sizes.writeInt64 ((juce::int64)samples.getSize());
        sizes.writeInt64 (100);
        sizes.writeInt (0);
        container.chunk ("ds64", sizes.getMemoryBlock());
        container.chunk ("fmt ", wavFormatChunk (1, 2, 16));
        container.body.write ("data", 4);
        // In RF64 this value says that the size stands in the ds64 chunk. Taken literally it would
        // lead far past the end of the file and miss a later format chunk.
        container.word (0xffffffff);
        container.body << samples;
        if (later)
            container.chunk ("fmt ", bitsFromTheByteRate);
        auto data = container.finish ("RF64", "WAVE");
        auto* bytes = static_cast<std::uint8_t*> (data.getData());
        for (int i = 0; i < 4; ++i)
            bytes[4 + i] = 0xff;
        // The 64-bit file size goes into the first field of ds64, at 12 + 8 = 20, low byte first,
        // and the 32-bit size at offset 4 is filled with 0xff. Without the later chunk the file
        // has 480 bytes, so 472 is stored as 0xd8 0x01 and zeros.
        const auto riffSize = (std::uint64_t)data.getSize() - 8;
        for (int i = 0; i < 8; ++i)
            bytes[20 + i] = (std::uint8_t) (riffSize >> (8 * i));
        const auto file = files.file ("case.wav");
        ASSERT_TRUE (file.replaceWithData (data.getData(), data.getSize()));
        auto reader = openThroughEngineFormats (file);
        ASSERT_EQ (reader != nullptr, ! later);
        if (reader != nullptr)
        {
            EXPECT_EQ (reader->numChannels, 2u);
            EXPECT_EQ (reader->lengthInSamples, 100);
        }
    }

    // The fuzzer's finds, whole and in their 36-byte form, and the same headers with 65,534 channels.
    for (const auto* name : { "wav-32510-channels.wav", "wav-32510-channels-36-bytes.wav", "wav-65534-channels.wav", "wav-65534-channels-36-bytes.wav" })
    {
        SCOPED_TRACE (name);
        const auto file = mediaCorpus.getChildFile (name);
        // Checked first so that a missing file is not mistaken for a refused one.
        ASSERT_TRUE (file.existsAsFile()) << file.getFullPathName();
        EXPECT_EQ (openThroughEngineFormats (file), nullptr);
    }
}

TEST (AudioOnlyFormats, theFuzzersWavsOf32510And65534ChannelsAreRefusedAsAPadAndAsMusicWithTheirTexts)
{
    test::MediaFolder files;
    const auto after = files.file ("after.wav");
    ASSERT_TRUE (test::writeAudioFile (after, 48000.0, 2, 4800, test::constant (0.5f)));
    for (const auto* name : { "wav-32510-channels.wav", "wav-32510-channels-36-bytes.wav", "wav-65534-channels.wav", "wav-65534-channels-36-bytes.wav" })
    {
        SCOPED_TRACE (name);
        const auto crafted = mediaCorpus.getChildFile (name);
        MediaEngine media;
        ASSERT_TRUE (media.prepareToPlay (48000.0));

        MediaLibrary library;
        library.pads[1] = test::itemFor (crafted, "Crafted");
        library.pads[1].id = "pad";
        PreparedMediaLibrary prepared;
        // A pad that cannot be decoded does not fail the load: the result is ok, the pad has no
        // samples, and the reason is in its status text.
        ASSERT_TRUE (media.loadLibrary (library, prepared).wasOk());
        EXPECT_EQ (prepared.samples[1], nullptr);
        EXPECT_EQ (prepared.padStatus[1], "Cannot decode sound: Crafted. ");

        // Clears the pad, so the second half concerns the playlist entry alone.
        library = {};
        library.playlist = { test::itemFor (crafted, "Crafted") };
        library.playlist[0].id = "one";
        ASSERT_EQ (media.applyLibrary (library).getErrorMessage(), "");
        test::OfflinePlayer player { media };
        // Starting succeeds although the only entry is unreadable; the failure shows while blocks
        // are rendered, when the transport returns to 0 and the status names the entry.
        ASSERT_TRUE (media.playMusic());
        ASSERT_TRUE (player.renderUntil ([&]
                                         {
                                             return media.getTransport() == 0;
                                         },
                                         48000));
        EXPECT_EQ (media.getMusicStatus(), "Missing or unsupported BGM: Crafted");
    }
}
} // namespace
