// CPU cost of MediaEngine::renderBlock in 256-frame blocks at 48 kHz while music plays
// from the decode thread (a 44.1 kHz file, resampled) and all three pads sound, as CPU
// seconds per second of audio ("cpu_per_audio_s"). Waiting for the decoder is not timed.

#include "media/MediaEngine.h"

#include <benchmark/benchmark.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace
{
using namespace rvl;

// Writes the same tone to both channels as a 16-bit WAV. An old file goes first because a JUCE
// output stream appends to an existing one; the writer finishes the file when it is destroyed on
// return.
juce::File writeTone (const juce::File& file, double rate, int frames, double frequency)
{
    juce::WavAudioFormat wav;
    file.deleteFile();
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (file.createOutputStream().release(), rate, 2, 16, {}, 0));
    juce::AudioBuffer<float> buffer (2, frames);
    for (int i = 0; i < frames; ++i)
        buffer.setSample (0, i, 0.3f * (float)std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / rate));
    buffer.copyFrom (1, 0, buffer, 0, 0, frames);
    writer->writeFromAudioSampleBuffer (buffer, 0, frames);
    return file;
}

void BM_RenderBlockWithMusicAndThreePads (benchmark::State& state)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("rvl-media-bench");
    folder.createDirectory();
    MediaEngine media;
    media.prepareToPlay (48000.0);
    MediaLibrary library;
    library.playlist.push_back ({});
    library.playlist[0].path = writeTone (folder.getChildFile ("music.wav"), 44100.0, 441000, 440.0).getFullPathName();
    library.loop = 1;
    // Pad 0 is at the device rate and the others at 44.1 kHz, so both kinds sound; 96,000 frames
    // last at least 2 s.
    for (int i = 0; i < 3; ++i)
        library.pads[(size_t)i].path = writeTone (folder.getChildFile ("pad" + juce::String (i) + ".wav"), i == 0 ? 48000.0 : 44100.0, 96000, 1000.0 * (i + 1)).getFullPathName();
    if (media.applyLibrary (library).failed())
    {
        state.SkipWithError ("the library did not load");
        return;
    }
    media.playMusic();
    std::vector<float> phones (512), stream (512), musicTap (512), padsTap (512);
    // One block runs before the loop, outside the figures.
    media.renderBlock (phones.data(), stream.data(), 256, musicTap.data(), padsTap.data());

    double seconds = 0.0;
    std::int64_t blocks = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        // A block is rendered only once all its music frames are queued, so an underrun cannot
        // make it look cheap.
        while (media.getBufferedMusicFrames() < 256)
            std::this_thread::sleep_for (std::chrono::microseconds (100));
        // 200 blocks are 1.07 s, shorter than the 2 s pads, so each pad is triggered again before
        // its sound would end.
        if (blocks % 200 == 0)
            for (const auto& pad : library.pads)
                media.triggerPad (pad.id);
        state.ResumeTiming();
        // The counter uses this clock rather than the benchmark's timer, so the cost of pausing
        // and resuming does not enter it.
        const auto start = std::chrono::steady_clock::now();
        media.renderBlock (phones.data(), stream.data(), 256, musicTap.data(), padsTap.data());
        seconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        ++blocks;
    }
    // The 4000 blocks are 21.3 s of audio; 0.1 s spent in them would give 0.0047.
    state.counters["cpu_per_audio_s"] = seconds / ((double)blocks * 256.0 / 48000.0);
    folder.deleteRecursively();
}

BENCHMARK (BM_RenderBlockWithMusicAndThreePads)->Iterations (4000);
} // namespace
