// CPU cost, as CPU seconds per second of audio at 48 kHz in 256-frame blocks, of the full
// built-in chain with every stage on its custom engine and of the noise reducer alone, on
// 60 s of speech, and the cost of the nearest chain that sox builds from its own effects
// on the same file (sox's own file input and output, a plain copy of the file,
// subtracted). The chain benchmark prints the ratio of the two ("sox_over_chain"). The
// speech comes from scripts/make-speech at run time and is never committed; without
// espeak-ng or sox the speech benchmarks are skipped.

#include "dsp/NoiseReducer.h"
#include "dsp/VocalProcessor.h"
#include "dsp/VoiceFxCodecs.h"

#include <juce_events/juce_events.h>

#include <benchmark/benchmark.h>

#include <cmath>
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
        const auto q = [] (const std::string& p)
        { return "'" + p + "'"; };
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

/** Every built-in stage on with its custom engine at its default settings (the simple low
    cut has none), both sends and the echo up. */
void enableEveryCustomEngine (VocalControls& c)
{
    auto fx = makeDefaultVoiceFx();
    using P = VoiceFxParameters;
    auto put = [&fx] (std::size_t at, const auto& words)
    { std::copy (words.begin(), words.end(), fx.words.begin() + (std::ptrdiff_t)at); };

    fx2::EqState eq;
    eq.bands = fx2::makeDefaultEqBands();
    eq.bands[2].gainDb = -2.0;
    eq.bands[3].gainDb = 3.0;
    eq.enabled = true;
    put (P::voiceEq, encodeEqWords (eq));
    fx2::CompState comp;
    comp.enabled = true;
    put (P::voiceComp, encodeCompWords (comp));
    fx2::DeEssState deEss;
    deEss.enabled = true;
    fx.words[P::voiceDeEss] = encodeDeEssWord (deEss);
    fx2::DenoiseState denoise;
    denoise.enabled = true;
    put (P::voiceDenoise, encodeDenoiseWords (denoise));
    fx2::WarmthState warmth;
    warmth.enabled = true;
    fx.words[P::voiceWarmth] = encodeWarmthWord (warmth);
    fx2::AirState air;
    air.enabled = true;
    fx.words[P::voiceAir] = encodeAirWord (air);
    fx2::ReverbState reverb;
    reverb.enabled = true;
    put (P::voiceReverb, encodeReverbWords (reverb));
    fx2::DelayState delay;
    delay.enabled = true;
    put (P::voiceDelay, encodeDelayWords (delay));
    publishVoiceFx (c.published, fx);

    c.editVocalSettings ([] (VocalSettings& s)
                         {
                             s.effectsOn = true;
                             s.stageMask = allVocalStages;
                             s.reverbSendA = s.reverbSendB = 30;
                             s.echoLevel = 30; });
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
        std::ofstream (record, std::ios::binary).write (reinterpret_cast<const char*> (out.data()), (std::streamsize)(out.size() * sizeof (float)));
    if (compare != nullptr)
    {
        std::vector<float> want (out.size());
        std::ifstream in (compare, std::ios::binary);
        in.read (reinterpret_cast<char*> (want.data()), (std::streamsize)(want.size() * sizeof (float)));
        if (in.gcount() != (std::streamsize)(want.size() * sizeof (float)))
        {
            state.SkipWithError ("RVL_CHAIN_COMPARE: the file is shorter than one pass");
            return;
        }
        double diff = 0.0, level = 0.0;
        for (size_t k = 0; k < out.size(); ++k)
        {
            diff += ((double)out[k] - want[k]) * ((double)out[k] - want[k]);
            level += (double)want[k] * want[k];
        }
        state.counters["diff_db"] = 10.0 * std::log10 (std::max (diff, 1e-300) / std::max (level, 1e-300));
    }
}

void fullChainEveryCustomEngineOnSpeech (benchmark::State& state)
{
    const auto& s = speech();
    if (! s)
    {
        state.SkipWithError ("speech could not be made (espeak-ng and sox are needed)");
        return;
    }
    juce::MessageManager::getInstance();
    VocalProcessor processor;
    processor.controls.applyBuiltInVoicePreset (1);
    enableEveryCustomEngine (processor.controls);
    auto candidate = processor.createState (sampleRate, processor.controls);
    processor.installState (candidate, processor.controls, (std::uint32_t)VocalMode::builtIn, false);

    std::vector<float> gain (blockSize, 1.0f), monitor (2 * blockSize), stream (2 * blockSize);
    const int blocks = (int)s->samples.size() / blockSize;
    compareWithRecordedOutput (state, s->samples, blocks);
    for (auto _ : state)
    {
        for (int b = 0; b < blocks; ++b)
            processor.process (s->samples.data() + b * blockSize, gain.data(), blockSize, false, monitor.data(), stream.data(),
                               nullptr, nullptr, nullptr);
        benchmark::DoNotOptimize (stream.data());
        benchmark::ClobberMemory();
    }
    setCostCounters (state, blocks);

    // The sox chain is timed once, here too, so the ratio sits beside the chain's figure.
    const auto sox = soxChainCpuPerAudioSecond();
    if (sox)
    {
        state.counters["sox_cpu_per_audio_s"] = *sox;
        state.counters["sox_over_chain"] = benchmark::Counter (*sox * (double)blocks * blockSize / sampleRate * (double)state.iterations(),
                                                               benchmark::Counter::kIsRate);
    }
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

BENCHMARK (fullChainEveryCustomEngineOnSpeech)->Unit (benchmark::kMillisecond)->MinTime (3.0);
BENCHMARK (noiseReducerOnSpeech)->Unit (benchmark::kMillisecond)->MinTime (2.0);
BENCHMARK (soxChainOnSpeech)->Unit (benchmark::kMillisecond)->Iterations (1);
