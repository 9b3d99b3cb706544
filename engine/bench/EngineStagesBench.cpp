/*
 * Times three per-frame audio stages on their own, with no engine or device: the stream mixer with
 * its limiter, the headphone protection and the capture resampler. Each benchmark builds its stage
 * and its sine input before the timed loop, then handles one 256-frame block per iteration. The
 * output is summed into an accumulator handed to DoNotOptimize, so the compiler cannot drop the
 * work. Results are reported as CPU time per second of audio, which makes the stages comparable.
 */
#include "dsp/CaptureResampler.h"
#include "engine/HeadphoneProtection.h"
#include "engine/StreamMixer.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
using namespace rvl;

constexpr int blockFrames = 256;
constexpr double deviceRate = 48000.0;

std::vector<StereoFrame> testSignal (int frames, float amplitude, double hz)
{
    std::vector<StereoFrame> s ((size_t)frames);
    for (int i = 0; i < frames; ++i)
    {
        const auto v = amplitude * (float)std::sin (2.0 * M_PI * hz * i / deviceRate);
        // The right channel is inverted and scaled, so the two sides never carry the same signal
        // except at zero.
        s[(size_t)i] = { v, -0.8f * v };
    }
    return s;
}

// CPU seconds spent per second of audio at 48 kHz (0.002 = 0.2 % of one core).
void reportCoreShare (benchmark::State& state, double audioRate = deviceRate)
{
    // The rate flag divides the audio seconds by the CPU time and the invert flag turns that over.
    // For example, 1000 blocks are 1000 * 256 / 48000 = 5.33 s of audio; if they took 0.01 s, the
    // counter reads about 0.0019.
    state.counters["cpuSecondsPerAudioSecond"] = benchmark::Counter (
        (double)state.iterations() * blockFrames / audioRate, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The engine's use: bus sums per frame, then the master and the limiter per frame.
void streamMixerWithLimiter (benchmark::State& state)
{
    auto mixer = std::make_unique<StreamMixer>();
    mixer->prepare (deviceRate);
    for (int i = 0; i < 4; ++i)
        mixer->setTarget (i, 1.0f);
    const auto voice = testSignal (blockFrames * 16, 0.9f, 220.0);
    const auto music = testSignal (blockFrames * 16, 1.4f, 330.0); // drives the limiter
    int offset = 0;
    for (auto _ : state)
    {
        StereoFrame acc {};
        for (int i = 0; i < blockFrames; ++i)
        {
            const auto& v = voice[(size_t)(offset + i)];
            const auto& m = music[(size_t)(offset + i)];
            const auto f = mixer->mixFrame (v, v, m, true, m, true, true);
            const auto out = mixer->getLimiter().processFrame ({ f.master * f.stream.left, f.master * f.stream.right });
            acc.left += out.left + f.monitor.left;
            acc.right += out.right;
        }
        benchmark::DoNotOptimize (acc);
        // Wraps after 15 of the 16 blocks, so the highest offset is 3584 and the last index read
        // is 3839, inside the 4096 frames.
        offset = (offset + blockFrames) % (blockFrames * 15);
    }
    reportCoreShare (state);
}

void headphoneProtection (benchmark::State& state)
{
    auto protection = std::make_unique<HeadphoneProtection>();
    protection->setEnabled (true);
    protection->prepare (deviceRate);
    const auto monitor = testSignal (blockFrames * 16, 1.2f, 220.0);
    const auto media = testSignal (blockFrames * 16, 0.3f, 550.0);
    int offset = 0;
    for (auto _ : state)
    {
        // The per-block calls around the frame loop are timed too, so their cost is spread over
        // 256 frames.
        protection->beginCallback();
        StereoFrame acc {};
        for (int i = 0; i < blockFrames; ++i)
        {
            const auto out = protection->processFrame (monitor[(size_t)(offset + i)], media[(size_t)(offset + i)]);
            acc.left += out.left;
            acc.right += out.right;
        }
        protection->publish();
        benchmark::DoNotOptimize (acc);
        offset = (offset + blockFrames) % (blockFrames * 15);
    }
    reportCoreShare (state);
}

// One lane: updateDrift and 256 output frames per block; the ring is kept topped up by
// the (timed) pushes the capture thread would make, so the figure includes them.
void captureResampler (benchmark::State& state)
{
    const double rate = (double)state.range (0);
    auto ring = makeStereoFrameRing<captureRingFrames>();
    auto resampler = std::make_unique<CaptureResampler>();
    resampler->prepare (rate);
    const auto source = testSignal (4096, 0.5f, 440.0);
    std::size_t next = 0;
    auto refill = [&]
    {
        // Tops the ring up to 2048 frames, so after the first fill it pushes only what the last
        // block consumed. The ring must hold at least 2048 frames, or this loop would not end.
        while (ring->available() < 2048)
        {
            ring->push (source[next]);
            next = (next + 1) % source.size();
        }
    };
    // The first fill from empty happens here, outside the timing.
    refill();
    for (auto _ : state)
    {
        refill();
        resampler->updateDrift (*ring);
        StereoFrame acc {};
        for (int i = 0; i < blockFrames; ++i)
        {
            const auto out = resampler->readFrame (*ring);
            acc.left += out.left;
            acc.right += out.right;
        }
        benchmark::DoNotOptimize (acc);
    }
    // A block lasts 256 / rate seconds, so at 96000 the same CPU time per block gives twice the
    // share it gives at 48000.
    reportCoreShare (state, rate);
}
} // namespace

BENCHMARK (streamMixerWithLimiter);
BENCHMARK (headphoneProtection);
BENCHMARK (captureResampler)->Arg (48000)->Arg (44100)->Arg (96000);
