// CPU cost, as CPU seconds per second of audio at 48 kHz in 256-frame blocks, of the full
// built-in chain with every stage on its custom engine, of the "Normal" chain and of the
// noise reducer alone, on 60 s of speech, against the nearest chain that sox builds from
// its own effects on the same file (sox's own file input and output, a plain copy of the
// file, subtracted). The headline is "chain_over_sox", the full chain's cost over sox's,
// measured in interleaved rounds; beside it, "chain_over_sox_whole_process" compares whole
// processes from start to exit: the bench executable as the full chain over the WAV file
// (ChainOverFile.h) against sox's chain, nothing subtracted. The speech comes from
// scripts/make-speech at run time and is never committed; without espeak-ng or sox the
// speech benchmarks are skipped.

#include "dsp/NoiseReducer.h"
#include "dsp/VocalProcessor.h"
#include "dsp/VoiceFxCodecs.h"
#include "dsp/bench/ChainOverFile.h"
#include "dsp/bench/EveryCustomEngine.h"

#include <juce_events/juce_events.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <cerrno>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
using namespace rvl;
using rvl::bench::enableEveryCustomEngine;
using rvl::bench::makeChain;

constexpr double sampleRate = rvl::bench::chainSampleRate;
constexpr int blockSize = rvl::bench::chainBlockSize;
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
        result.samples.resize ((size_t)(sampleRate * seconds));
        std::ifstream in (raw, std::ios::binary);
        in.read (reinterpret_cast<char*> (result.samples.data()), (std::streamsize) (result.samples.size() * sizeof (float)));
        if (in.gcount() != (std::streamsize) (result.samples.size() * sizeof (float)))
            return std::nullopt;
        result.wavPath = wav;
        return result;
    }();
    return s;
}

using Command = std::vector<std::string>;

/** User plus system CPU seconds of one process from its start to its exit, as wait4
    reports them (to the microsecond), or nothing when it could not start or failed. */
std::optional<double> cpuSecondsOf (const Command& command)
{
    std::vector<char*> argv;
    for (const auto& word : command)
        argv.push_back (const_cast<char*> (word.c_str()));
    argv.push_back (nullptr);
    pid_t child = 0;
    if (posix_spawnp (&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return std::nullopt;
    int status = 0;
    rusage usage {};
    while (wait4 (child, &status, 0, &usage) < 0)
        if (errno != EINTR)
            return std::nullopt;
    if (! WIFEXITED (status) || WEXITSTATUS (status) != 0)
        return std::nullopt;
    const auto inSeconds = [] (const timeval& t)
    {
        return (double)t.tv_sec + 1e-6 * (double)t.tv_usec;
    };
    return inSeconds (usage.ru_utime) + inSeconds (usage.ru_stime);
}

/** The sox commands of the nearest chain and of a plain copy of the same file, or nothing
    when the noise profile cannot be made. */
struct SoxCommands
{
    Command chain, copy;
};

const std::optional<SoxCommands>& soxCommands()
{
    static const std::optional<SoxCommands> commands = []() -> std::optional<SoxCommands>
    {
        const auto& s = speech();
        if (! s)
            return std::nullopt;
        const auto folder = scratchFolder();
        const auto q = [] (const std::string& p)
        {
            return "'" + p + "'";
        };
        if (! run ("sox -q -n -r 48000 -c 1 " + q (folder + "/noise.wav") + " synth 2 pinknoise gain -40")
            || ! run ("sox -q " + q (folder + "/noise.wav") + " -n noiseprof " + q (folder + "/noise.prof")))
            return std::nullopt;

        SoxCommands c;
        c.chain = { "sox", "-q", s->wavPath, "-b", "24", folder + "/out.wav", "highpass", "80", "noisered", folder + "/noise.prof", "0.21",
                    "equalizer", "250", "1q", "-2", "equalizer", "3000", "1.5q", "3", "compand", "0.005,0.1",
                    "6:-40,-30,-20,-14,-10,-8", "-6", "-90", "0.05", "overdrive", "2", "equalizer", "6500", "2q", "-3",
                    "treble", "3", "12000", "echo", "0.8", "0.7", "250", "0.25", "reverb", "30", "50", "60", "channels", "1",
                    "gain", "-1" };
        c.copy = { "sox", "-q", s->wavPath, "-b", "24", folder + "/copy.wav" };
        return c;
    }();
    return commands;
}

/** CPU seconds per second of audio of one run of the sox chain: processing only (the run
    minus a run of the plain copy just after it) and the whole process. */
struct SoxCost
{
    double net = 0.0, whole = 0.0;
};

std::optional<SoxCost> soxChainRound()
{
    const auto& commands = soxCommands();
    if (! commands)
        return std::nullopt;
    const auto c = cpuSecondsOf (commands->chain);
    const auto p = cpuSecondsOf (commands->copy);
    if (! c || ! p)
        return std::nullopt;
    return SoxCost { (*c - *p) / seconds, *c / seconds };
}

/** The path of this executable, which is the chain process with "--chain-over-file". */
std::string thisExecutable()
{
    std::vector<char> path (4096);
    const auto length = readlink ("/proc/self/exe", path.data(), path.size() - 1);
    return length > 0 ? std::string (path.data(), (size_t)length) : std::string();
}

/** The stream output (stereo) of the full chain, in process, over the samples of the
    WAV file that the chain process reads, in the same blocks. */
std::vector<float> fullChainOutput (const std::vector<float>& samples)
{
    auto chain = makeChain (true);
    std::vector<float> gain (blockSize, 1.0f), monitor (2 * blockSize), out (2 * samples.size());
    for (size_t done = 0; done < samples.size(); done += blockSize)
    {
        const auto count = (int)std::min<size_t> (blockSize, samples.size() - done);
        chain->process (samples.data() + done, gain.data(), count, false, monitor.data(), out.data() + 2 * done, nullptr,
                        nullptr, nullptr);
    }
    return out;
}

/** Why the chain process's output file is not the in-process chain's output written at
    24 bits (every sample within one step of the 24-bit grid), or empty when it is. */
std::string differenceFromChain (const std::string& path, const std::vector<float>& want)
{
    const auto got = rvl::bench::readWav24 (path);
    if (! got || got->channels != 2)
        return "the chain process's output is no stereo 24-bit WAV file";
    if (got->samples.size() != want.size())
        return "the chain process wrote " + std::to_string (got->samples.size() / 2) + " frames, not "
               + std::to_string (want.size() / 2);
    size_t off = 0;
    double worst = 0.0;
    for (size_t k = 0; k < want.size(); ++k)
    {
        const double d = std::abs ((double)got->samples[k] - (double)std::clamp (want[k], -1.0f, 1.0f)) * 8388608.0;
        off += d > 1.0 ? 1 : 0;
        worst = std::max (worst, d);
    }
    if (off == 0)
        return {};
    return "the chain process's output differs from the in-process chain's in " + std::to_string (off) + " of "
           + std::to_string (want.size()) + " samples (up to " + std::to_string (worst) + " steps of 24 bits)";
}

void setCostCounters (benchmark::State& state, int blocks)
{
    const double audioSeconds = (double)blocks * blockSize / sampleRate * (double)state.iterations();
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
    const int blocks = (int)s->samples.size() / blockSize;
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

/** With RVL_CHAIN_RECORD=FILE, writes the stream output of one pass over the speech (raw
    float32 stereo); with RVL_CHAIN_COMPARE=FILE, reports the RMS of the difference from
    such a file relative to the recorded output's RMS, as "diff_db". A processor of its own
    renders it, so the timed one starts fresh either way. */
void compareWithRecordedOutput (benchmark::State& state, const std::vector<float>& samples, int blocks)
{
    const char* record = std::getenv ("RVL_CHAIN_RECORD");
    const char* compare = std::getenv ("RVL_CHAIN_COMPARE");
    if (record == nullptr && compare == nullptr)
        return;
    VocalProcessor processor;
    processor.controls.applyBuiltInVoicePreset (1);
    enableEveryCustomEngine (processor.controls);
    auto candidate = processor.createState (sampleRate, processor.controls);
    processor.installState (candidate, processor.controls, (std::uint32_t)VocalMode::builtIn, false);
    std::vector<float> gain (blockSize, 1.0f), monitor (2 * blockSize), out ((size_t)(2 * blocks * blockSize));
    for (int b = 0; b < blocks; ++b)
        processor.process (samples.data() + b * blockSize, gain.data(), blockSize, false, monitor.data(), out.data() + 2 * b * blockSize,
                           nullptr, nullptr, nullptr);
    if (record != nullptr)
        std::ofstream (record, std::ios::binary).write (reinterpret_cast<const char*> (out.data()), (std::streamsize) (out.size() * sizeof (float)));
    if (compare != nullptr)
    {
        std::vector<float> want (out.size());
        std::ifstream in (compare, std::ios::binary);
        in.read (reinterpret_cast<char*> (want.data()), (std::streamsize) (want.size() * sizeof (float)));
        if (in.gcount() != (std::streamsize) (want.size() * sizeof (float)))
        {
            state.SkipWithError ("RVL_CHAIN_COMPARE: the file is shorter than one pass");
            return;
        }
        double diff = 0.0, level = 0.0;
        for (size_t k = 0; k < out.size(); ++k)
        {
            const double d = (double)out[k] - (double)want[k];
            diff += d * d;
            level += (double)want[k] * (double)want[k];
        }
        state.counters["diff_db"] = 10.0 * std::log10 (std::max (diff, 1e-300) / std::max (level, 1e-300));
    }
}

/** CPU seconds per second of audio of one pass of a chain over the speech. */
double chainRound (VocalProcessor& processor, const std::vector<float>& samples)
{
    std::vector<float> gain (blockSize, 1.0f), monitor (2 * blockSize), stream (2 * blockSize);
    const int blocks = (int)samples.size() / blockSize;
    const auto start = std::clock();
    for (int b = 0; b < blocks; ++b)
        processor.process (samples.data() + b * blockSize, gain.data(), blockSize, false, monitor.data(), stream.data(),
                           nullptr, nullptr, nullptr);
    benchmark::DoNotOptimize (stream.data());
    benchmark::ClobberMemory();
    return (double)(std::clock() - start) / CLOCKS_PER_SEC / ((double)blocks * blockSize / sampleRate);
}

double median (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    return v[v.size() / 2];
}

std::string loadAverage()
{
    std::ifstream in ("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

/** The headline: in rounds, one pass of the full chain with every custom engine, one of
    the "Normal" chain, one run of the sox chain and one of the full chain as a process of
    its own over the same WAV file, each round on the same speech, so that a change of load
    on the machine hits all four alike. Every round checks the chain process's output file
    against the in-process chain's output on the same input. Prints every round's ratios
    and reports the medians: chain_over_sox (at most 1.0, aimed at 0.5), normal_over_sox
    and chain_over_sox_whole_process (at most 0.5, aimed at 0.4). */
void fullChainAgainstSoxInterleaved (benchmark::State& state)
{
    const auto& s = speech();
    if (! s)
    {
        state.SkipWithError ("speech could not be made (espeak-ng and sox are needed)");
        return;
    }
    juce::MessageManager::getInstance();
    const int blocks = (int)s->samples.size() / blockSize;
    compareWithRecordedOutput (state, s->samples, blocks);

    const auto input = rvl::bench::readWav24 (s->wavPath);
    if (! input || input->channels != 1)
    {
        state.SkipWithError ("the speech's WAV file cannot be read");
        return;
    }
    const auto wanted = fullChainOutput (input->samples);
    const auto processOutput = scratchFolder() + "/chain-process-" + std::to_string (getpid()) + ".wav";
    const Command chainProcess { thisExecutable(), "--chain-over-file", s->wavPath, processOutput };

    constexpr int rounds = 5;
    std::vector<double> full, normal, sox, fullRatios, normalRatios, chainProcessCost, soxProcessCost, wholeRatios;
    for (auto _ : state)
    {
        auto fullChain = makeChain (true);
        auto normalChain = makeChain (false);
        for (int r = 0; r < rounds; ++r)
        {
            full.push_back (chainRound (*fullChain, s->samples));
            normal.push_back (chainRound (*normalChain, s->samples));
            const auto soxCost = soxChainRound();
            if (! soxCost || soxCost->net <= 0.0)
            {
                state.SkipWithError ("sox failed");
                return;
            }
            std::remove (processOutput.c_str());
            const auto processCost = cpuSecondsOf (chainProcess);
            if (! processCost)
            {
                state.SkipWithError ("the chain process failed");
                return;
            }
            if (const auto why = differenceFromChain (processOutput, wanted); ! why.empty())
            {
                state.SkipWithError (why.c_str());
                return;
            }
            sox.push_back (soxCost->net);
            fullRatios.push_back (full.back() / sox.back());
            normalRatios.push_back (normal.back() / sox.back());
            chainProcessCost.push_back (*processCost / seconds);
            soxProcessCost.push_back (soxCost->whole);
            wholeRatios.push_back (chainProcessCost.back() / soxProcessCost.back());
            std::printf ("round %d: full chain %.2f ms, Normal %.2f ms, sox %.2f ms per s of audio; full/sox %.3f, Normal/sox %.3f;"
                         " whole processes: chain %.2f ms, sox %.2f ms per s of audio, chain/sox %.3f (load %s)\n",
                         r + 1, 1000.0 * full.back(), 1000.0 * normal.back(), 1000.0 * sox.back(), fullRatios.back(),
                         normalRatios.back(), 1000.0 * chainProcessCost.back(), 1000.0 * soxProcessCost.back(),
                         wholeRatios.back(), loadAverage().c_str());
        }
    }
    std::remove (processOutput.c_str());
    state.counters["chain_over_sox"] = median (fullRatios);
    state.counters["normal_over_sox"] = median (normalRatios);
    state.counters["chain_ms_per_s"] = 1000.0 * median (full);
    state.counters["normal_ms_per_s"] = 1000.0 * median (normal);
    state.counters["sox_ms_per_s"] = 1000.0 * median (sox);
    state.counters["chain_over_sox_whole_process"] = median (wholeRatios);
    state.counters["chain_process_ms_per_s"] = 1000.0 * median (chainProcessCost);
    state.counters["sox_process_ms_per_s"] = 1000.0 * median (soxProcessCost);
}

/** One pass of one chain over the speech, for instruction counts under callgrind, where
    the interleaved rounds would take too long. */
void chainPass (benchmark::State& state, bool everyCustomEngine)
{
    const auto& s = speech();
    if (! s)
    {
        state.SkipWithError ("speech could not be made (espeak-ng and sox are needed)");
        return;
    }
    juce::MessageManager::getInstance();
    if (everyCustomEngine)
        compareWithRecordedOutput (state, s->samples, (int)s->samples.size() / blockSize);
    auto chain = makeChain (everyCustomEngine);
    for (auto _ : state)
        state.counters["ms_per_s"] = 1000.0 * chainRound (*chain, s->samples);
}

void fullChainPass (benchmark::State& state) { chainPass (state, true); }
void normalChainPass (benchmark::State& state) { chainPass (state, false); }
} // namespace

BENCHMARK (fullChainAgainstSoxInterleaved)->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK (noiseReducerOnSpeech)->Unit (benchmark::kMillisecond)->MinTime (2.0);
BENCHMARK (fullChainPass)->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK (normalChainPass)->Unit (benchmark::kMillisecond)->Iterations (1);
