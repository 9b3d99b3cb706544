// CPU cost of the vocal processor at 48 kHz in 256-frame blocks, reported as CPU seconds per
// second of audio ("cpu_per_audio_s") and its inverse, the real-time factor. The speech
// signal is made by scripts/make-speech at run time; without espeak-ng or sox the
// benchmarks say so and use noise.

#include "dsp/VocalProcessor.h"
#include "dsp/VoiceFxCodecs.h"

#include <juce_events/juce_events.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace
{
using namespace rvl;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;
// Length of both test signals: 60 s at 48 kHz is 2,880,000 samples, or 11,250 blocks of 256.
constexpr int seconds = 60;

// The seed is fixed, so the noise is the same in every run. Samples lie from -0.25 to just under
// 0.25.
std::vector<float> makeNoise()
{
    std::vector<float> s ((size_t)(sampleRate * seconds));
    std::uint32_t seed = 1;
    for (auto& v : s)
    {
        seed = seed * 1664525u + 1013904223u;
        v = 0.25f * ((float)(seed >> 8) / 8388608.0f - 1.0f);
    }
    return s;
}

// Runs the speech script and reads its output as raw floats. If the script fails or gives too few
// samples, a message goes to stderr and noise is returned, so the caller gets a full-length signal
// either way.
std::vector<float> loadSpeech()
{
    const std::string source = __FILE__;
    // The project root is what precedes "/dsp/bench/" in this source file's path as the compiler
    // saw it: /src/app/dsp/bench/VocalProcessorBench.cpp gives /src/app.
    const auto root = source.substr (0, source.rfind ("/dsp/bench/"));
    const char* tmp = std::getenv ("TMPDIR");
    // An unset TMPDIR and an empty one both lead to /tmp.
    const std::string file = std::string (tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/rvl-bench-speech.f32";
    const std::string command = "'" + root + "/scripts/make-speech' '" + file + "'";
    if (std::system (command.c_str()) == 0)
    {
        std::ifstream in (file, std::ios::binary);
        std::vector<float> s ((size_t)(sampleRate * seconds));
        in.read (reinterpret_cast<char*> (s.data()), (std::streamsize) (s.size() * sizeof (float)));
        // Removed before the length is checked, so a file that turns out too short does not stay
        // behind either.
        std::remove (file.c_str());
        // All 2,880,000 floats, 11,520,000 bytes, must have been read. A longer file is used for
        // its first 60 s.
        if (in.gcount() == (std::streamsize) (s.size() * sizeof (float)))
            return s;
    }
    std::fprintf (stderr, "Speech could not be made (espeak-ng and sox are needed): the speech benchmarks use noise.\n");
    return makeNoise();
}

// Both signals are made on the first call and kept for the rest of the process, so even a run of
// noise benchmarks alone starts the speech script once. Callers get a reference and copy nothing.
const std::vector<float>& signal (bool speech)
{
    static const auto speechSignal = loadSpeech();
    static const auto noiseSignal = makeNoise();
    return speech ? speechSignal : noiseSignal;
}

/** The custom engines of the low cut, EQ, compressor and de-esser on, every stage and both
    sends up, so the simple echo and hall reverb run too. */
void enableCustomEngines (VocalControls& c)
{
    fx2::EqState eq;
    eq.bands = fx2::makeDefaultEqBands();
    eq.bands[1].gainDb = 2.0;
    eq.bands[2].gainDb = -3.0;
    eq.bands[3].gainDb = 2.5;
    eq.bands[4].gainDb = -1.5;
    eq.bands[5].gainDb = 3.0;
    eq.enabled = true;
    // Each engine is published on its own here. Groups that are not published keep what the preset
    // applied earlier put there.
    c.published.publishEq (eq);
    fx2::CompState comp;
    comp.enabled = true;
    comp.detectorRms = true;
    c.published.publishComp (comp);
    fx2::DeEssState deEss;
    deEss.enabled = true;
    c.published.publishDeEss (deEss);
    c.editVocalSettings ([] (VocalSettings& s)
                         {
                             s.effectsOn = true;
                             s.stageMask = allVocalStages;
                             s.reverbSendA = s.reverbSendB = 30;
                             s.echoLevel = 30;
                             s.echoFeedbackStep = 3;
                         });
}

// Sets up a processor, then times whole passes over the signal. The processor is not reset between
// iterations, so each pass starts with the memories and tails the last one left.
void runProcessor (benchmark::State& state, bool speech, bool customEngines)
{
    // Creates JUCE's message manager if there is none yet, which makes this thread the message
    // thread, before the processor exists.
    juce::MessageManager::getInstance();
    const auto& in = signal (speech);
    VocalProcessor processor;
    processor.controls.applyBuiltInVoicePreset (1); // "Normal"
    if (customEngines)
        enableCustomEngines (processor.controls);
    // The preset and the custom engines must be in the controls by now, as the state is created
    // from them and then installed before the first block.
    auto candidate = processor.createState (sampleRate, processor.controls);
    processor.installState (candidate, processor.controls, (std::uint32_t)VocalMode::builtIn, false);

    // One gain of 1 per frame; the monitor and stream buffers hold two floats per frame.
    std::vector<float> gain (blockSize, 1.0f), monitor (2 * blockSize), stream (2 * blockSize);
    // Whole blocks only: a remainder shorter than 256 samples would be dropped, though 60 s
    // divides evenly.
    const int blocks = (int)in.size() / blockSize;
    for (auto _ : state)
    {
        for (int b = 0; b < blocks; ++b)
            processor.process (in.data() + b * blockSize, gain.data(), blockSize, false, monitor.data(), stream.data(),
                               nullptr, nullptr, nullptr);
        benchmark::DoNotOptimize (stream.data());
        benchmark::ClobberMemory();
    }
    // An iteration covers 60 s of audio. If it takes 0.3 s of CPU, the real-time factor is 60 /
    // 0.3 = 200 and the cost per audio second is 0.005.
    const double audioSeconds = (double)blocks * blockSize / sampleRate * (double)state.iterations();
    state.counters["cpu_per_audio_s"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime_factor"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
}

// The first flag picks speech over noise, the second the custom engines over the plain preset.
void normalPresetSpeech (benchmark::State& s) { runProcessor (s, true, false); }
void normalPresetNoise (benchmark::State& s) { runProcessor (s, false, false); }
void customEnginesSpeech (benchmark::State& s) { runProcessor (s, true, true); }
void customEnginesNoise (benchmark::State& s) { runProcessor (s, false, true); }
} // namespace

// The unit changes only the time columns; the two counters stay in their own units.
BENCHMARK (normalPresetSpeech)->Unit (benchmark::kMillisecond);
BENCHMARK (normalPresetNoise)->Unit (benchmark::kMillisecond);
BENCHMARK (customEnginesSpeech)->Unit (benchmark::kMillisecond);
BENCHMARK (customEnginesNoise)->Unit (benchmark::kMillisecond);
