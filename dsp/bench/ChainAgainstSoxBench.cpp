// CPU cost, as CPU seconds per second of audio at 48 kHz in 256-frame blocks, of the noise
// reducer alone on 60 s of speech, and the cost of the nearest chain that sox builds from
// its own effects on the same file (sox's own file input and output, a plain copy of the
// file, subtracted). The speech comes from scripts/make-speech at run time and is never
// committed; without espeak-ng or sox the speech benchmarks are skipped.

#include "dsp/NoiseReducer.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace
{
using namespace rvl;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;
constexpr int seconds = 60;

std::string scratchFolder()
{
    const char* tmp = std::getenv ("TMPDIR");
    return std::string (tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/rvl-stage-bench";
}

std::string repositoryRoot()
{
    const std::string source = __FILE__;
    return source.substr (0, source.rfind ("/dsp/bench/"));
}

bool run (const std::string& command)
{
    return std::system (command.c_str()) == 0;
}

/** 60 s of espeak-ng speech at 48 kHz mono, as floats and as "speech60.wav" for sox. */
struct Speech
{
    std::vector<float> samples;
    std::string wavPath;
};

const std::optional<Speech>& speech()
{
    static const std::optional<Speech> s = []() -> std::optional<Speech>
    {
        const auto folder = scratchFolder();
        const auto raw = folder + "/speech60.f32";
        const auto wav = folder + "/speech60.wav";
        if (! run ("mkdir -p '" + folder + "' && '" + repositoryRoot() + "/scripts/make-speech' '" + raw + "'")
            || ! run ("sox -q -t raw -r 48000 -e floating-point -b 32 -c 1 -L '" + raw + "' -b 24 '" + wav + "'"))
            return std::nullopt;

        Speech result;
        result.samples.resize ((size_t) (sampleRate * seconds));
        std::ifstream in (raw, std::ios::binary);
        in.read (reinterpret_cast<char*> (result.samples.data()), (std::streamsize) (result.samples.size() * sizeof (float)));
        if (in.gcount() != (std::streamsize) (result.samples.size() * sizeof (float)))
            return std::nullopt;
        result.wavPath = wav;
        return result;
    }();
    return s;
}

/** User plus system CPU seconds of one command, read from /usr/bin/time. */
std::optional<double> cpuSecondsOf (const std::string& command)
{
    const auto report = scratchFolder() + "/time.txt";
    if (! run ("/usr/bin/time -f '%U %S' -o '" + report + "' " + command))
        return std::nullopt;
    std::ifstream in (report);
    double user = 0.0, system = 0.0;
    if (! (in >> user >> system))
        return std::nullopt;
    return user + system;
}

/** CPU seconds per second of audio of the sox chain, processing only: the least over a
    few runs of the chain, minus the least of a plain copy. */
std::optional<double> soxChainCpuPerAudioSecond()
{
    static const std::optional<double> cost = []() -> std::optional<double>
    {
        const auto& s = speech();
        if (! s)
            return std::nullopt;
        const auto folder = scratchFolder();
        const auto q = [] (const std::string& p) { return "'" + p + "'"; };
        if (! run ("sox -q -n -r 48000 -c 1 " + q (folder + "/noise.wav") + " synth 2 pinknoise gain -40")
            || ! run ("sox -q " + q (folder + "/noise.wav") + " -n noiseprof " + q (folder + "/noise.prof")))
            return std::nullopt;

        const auto chain = "sox -q " + q (s->wavPath) + " -b 24 " + q (folder + "/out.wav")
                           + " highpass 80 noisered " + q (folder + "/noise.prof")
                           + " 0.21 equalizer 250 1q -2 equalizer 3000 1.5q 3 compand 0.005,0.1 6:-40,-30,-20,-14,-10,-8 -6 -90 0.05"
                             " overdrive 2 equalizer 6500 2q -3 treble 3 12000 echo 0.8 0.7 250 0.25 reverb 30 50 60 channels 1 gain -1";
        const auto copy = "sox -q " + q (s->wavPath) + " -b 24 " + q (folder + "/copy.wav");

        double best = 1e9, bestCopy = 1e9;
        for (int i = 0; i < 5; ++i)
        {
            const auto c = cpuSecondsOf (chain);
            const auto p = cpuSecondsOf (copy);
            if (! c || ! p)
                return std::nullopt;
            best = std::min (best, *c);
            bestCopy = std::min (bestCopy, *p);
        }
        std::printf ("sox chain %.3f CPU s, plain copy %.3f CPU s, for %d s of audio\n", best, bestCopy, seconds);
        return (best - bestCopy) / seconds;
    }();
    return cost;
}

void setCostCounters (benchmark::State& state, int blocks)
{
    const double audioSeconds = (double) blocks * blockSize / sampleRate * (double) state.iterations();
    state.counters["cpu_per_audio_s"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime_factor"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
}

void noiseReducerOnSpeech (benchmark::State& state)
{
    const auto& s = speech();
    if (! s)
    {
        state.SkipWithError ("speech could not be made (espeak-ng and sox are needed)");
        return;
    }
    fx2::DenoiseState settings;
    settings.enabled = true;
    NoiseReducer reducer;
    reducer.prepare (sampleRate, settings);
    std::vector<float> block (blockSize), removed (blockSize);
    const int blocks = (int) s->samples.size() / blockSize;
    for (auto _ : state)
    {
        for (int b = 0; b < blocks; ++b)
        {
            std::copy_n (s->samples.data() + b * blockSize, blockSize, block.data());
            reducer.process (block.data(), blockSize, removed.data());
        }
        benchmark::DoNotOptimize (block.data());
        benchmark::ClobberMemory();
    }
    setCostCounters (state, blocks);
}

void soxChainOnSpeech (benchmark::State& state)
{
    for (auto _ : state)
    {
        const auto cost = soxChainCpuPerAudioSecond();
        if (! cost)
        {
            state.SkipWithError ("sox or /usr/bin/time failed");
            return;
        }
        state.counters["cpu_per_audio_s"] = *cost;
        state.counters["realtime_factor"] = 1.0 / *cost;
    }
}
} // namespace

BENCHMARK (noiseReducerOnSpeech)->Unit (benchmark::kMillisecond)->MinTime (2.0);
BENCHMARK (soxChainOnSpeech)->Unit (benchmark::kMillisecond)->Iterations (1);
