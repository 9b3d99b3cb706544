#pragma once

#include "media/MediaEngine.h"
#include "tests/support/EngineTestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

namespace rvl
{
/** Reaches the engine's render flag, so a test can hold the audio thread "inside"
    renderBlock. */
struct MediaEngineTestAccess
{
    static std::atomic<bool>& rendering (MediaEngine& e) { return e.rendering; }
};
} // namespace rvl

namespace rvl::test
{
/** Writes a generated signal as a WAV (32-bit float or 16-bit) or FLAC (24-bit) file;
    sample (frame, channel) gives each value. */
inline bool writeAudioFile (const juce::File& file, double rate, int channels, int frames,
                            const std::function<float (int, int)>& sample, int bits = 32)
{
    file.deleteFile();
    std::unique_ptr<juce::AudioFormat> format;
    if (file.hasFileExtension ("flac"))
    {
        format = std::make_unique<juce::FlacAudioFormat>();
        bits = 24;
    }
    else
    {
        format = std::make_unique<juce::WavAudioFormat>();
    }
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;
    std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream.get(), rate, (unsigned)channels, bits, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release();
    juce::AudioBuffer<float> buffer (channels, frames);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            buffer.setSample (c, i, sample (i, c));
    return writer->writeFromAudioSampleBuffer (buffer, 0, frames);
}

/** A 16-bit PCM WAV written byte by byte, for rates and channel counts JUCE's writer refuses. */
inline void writeRawWav (const juce::File& file, std::uint32_t rate, std::uint16_t channels, std::uint32_t frames)
{
    juce::MemoryOutputStream out;
    const auto dataBytes = frames * channels * 2u;
    out.write ("RIFF", 4);
    out.writeInt ((int)(36 + dataBytes));
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (1);
    out.writeShort ((short)channels);
    out.writeInt ((int)rate);
    out.writeInt ((int)(rate * channels * 2u));
    out.writeShort ((short)(channels * 2));
    out.writeShort (16);
    out.write ("data", 4);
    out.writeInt ((int)dataBytes);
    for (std::uint32_t i = 0; i < frames * channels; ++i)
        out.writeShort ((short)(i % 2000));
    file.replaceWithData (out.getData(), out.getDataSize());
}

inline std::function<float (int, int)> tone (double frequency, double rate, float amplitude = 0.5f)
{
    return [=] (int i, int)
    {
        return amplitude * (float)std::cos (2.0 * juce::MathConstants<double>::pi * frequency * i / rate);
    };
}

inline std::function<float (int, int)> constant (float value)
{
    return [=] (int, int)
    {
        return value;
    };
}

/** A folder of generated media files, removed afterwards. */
struct MediaFolder
{
    EngineFolder folder;
    juce::File file (const juce::String& name) const { return juce::File (folder.path()).getChildFile (name); }
};

inline MediaItem itemFor (const juce::File& file, const juce::String& name = {})
{
    MediaItem item;
    item.path = file.getFullPathName();
    item.name = name.isNotEmpty() ? name : file.getFileNameWithoutExtension();
    return item;
}

/** The engine driven as an offline audio thread would: 256-frame blocks, each rendered
    once the decode thread has queued a block (or has stopped filling). */
struct OfflinePlayer
{
    MediaEngine& media;
    std::vector<float> phones, stream, musicTap, padsTap;
    /** How long an unchanged queue counts as the track's end; a test that compares whole
        renders sets more, since a loaded machine can hold the decode thread off longer. */
    std::chrono::milliseconds quietTime { 30 };

    /** Whether the track still has more frames to come than are queued: a loop goes on, or
        the playing position lies further before the track's end than the queue reaches (a
        decode thread held off by a loaded machine, not the track's end). */
    bool decoderOwesFrames() const
    {
        if (media.getLibrary().loop != 0)
            return true;
        const auto remaining = (media.getMusicDuration() - media.getMusicPosition()) * media.getDeviceRate();
        return remaining - media.getBufferedMusicFrames() > MediaEngine::maxBlockFrames / 2;
    }

    /** Waits until a block is queued or the queue stays unchanged for the quiet time while
        the track owes no more frames. */
    void waitForMusic() const
    {
        auto last = -1;
        auto since = std::chrono::steady_clock::now();
        const auto deadline = since + std::chrono::seconds (5);
        while (media.getBufferedMusicFrames() < MediaEngine::maxBlockFrames && std::chrono::steady_clock::now() < deadline)
        {
            const auto now = std::chrono::steady_clock::now();
            if (media.getBufferedMusicFrames() != last)
            {
                last = media.getBufferedMusicFrames();
                since = now;
            }
            else if (now - since > quietTime && ! decoderOwesFrames())
            {
                return;
            }
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    }

    /** Renders frames in blocks of at most 256, appending to the four outputs; an action may
        run before each block (given the frames rendered so far). */
    void render (int frames, const std::function<void (int)>& beforeBlock = {}, bool waitForDecoder = true)
    {
        std::vector<float> a (512), b (512), c (512), d (512);
        for (int done = 0; done < frames;)
        {
            const int n = std::min (MediaEngine::maxBlockFrames, frames - done);
            if (beforeBlock)
                beforeBlock (done);
            if (waitForDecoder && media.getTransport() != 0)
                waitForMusic();
            media.renderBlock (a.data(), b.data(), n, c.data(), d.data());
            phones.insert (phones.end(), a.begin(), a.begin() + 2 * n);
            stream.insert (stream.end(), b.begin(), b.begin() + 2 * n);
            musicTap.insert (musicTap.end(), c.begin(), c.begin() + 2 * n);
            padsTap.insert (padsTap.end(), d.begin(), d.begin() + 2 * n);
            done += n;
        }
    }

    /** Renders until the predicate holds (checked between blocks) or the frame limit. */
    bool renderUntil (const std::function<bool()>& done, int maxFrames)
    {
        for (int rendered = 0; rendered < maxFrames; rendered += MediaEngine::maxBlockFrames)
        {
            if (done())
                return true;
            render (MediaEngine::maxBlockFrames);
        }
        return done();
    }

    void clear()
    {
        phones.clear();
        stream.clear();
        musicTap.clear();
        padsTap.clear();
    }

    size_t frames() const { return phones.size() / 2; }
};
} // namespace rvl::test
