// Cost of each stage alone at 48 kHz on 256-sample blocks of noise, as CPU seconds per
// second of audio: where the processor's time goes.

#include "dsp/AirStage.h"
#include "dsp/CustomCompressor.h"
#include "dsp/CustomDeEsser.h"
#include "dsp/CustomEq.h"
#include "dsp/DelayStage.h"
#include "dsp/NoiseReducer.h"
#include "dsp/ReverbStage.h"
#include "dsp/SimpleCompressor.h"
#include "dsp/SimpleDeEsser.h"
#include "dsp/SimpleEcho.h"
#include "dsp/SimpleReverb.h"
#include "dsp/ToneFilter.h"
#include "dsp/WarmthStage.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
using namespace rvl;

constexpr int block = 256;
constexpr int blocks = 1875; // 10 s at 48 kHz

// Fills one block from a 32-bit linear congruential generator. Unsigned overflow wraps by
// definition, so a given seed gives the same block in every run and all stages are timed on the
// same input.
std::vector<float> noiseBlock (std::uint32_t seed)
{
    std::vector<float> s (block);
    for (auto& v : s)
    {
        seed = seed * 1664525u + 1013904223u;
        // The shift leaves 24 bits, which a float holds exactly. Dividing by 8388608 gives 0 to
        // just under 2, so the sample lies from -0.25 to just under 0.25: a shifted value of 0
        // gives -0.25, and 8388608 gives 0.
        v = 0.25f * ((float)(seed >> 8) / 8388608.0f - 1.0f);
    }
    return s;
}

// Times a stage over 1875 blocks per iteration. The body gets two input buffers it may overwrite
// and two output buffers, and uses those its stage needs. The buffers are allocated before the
// timed loop, and the stage lives in the caller, so its filter and delay memories carry on from
// block to block and from iteration to iteration.
template <typename Body>
void runStage (benchmark::State& state, Body&& body)
{
    const auto source = noiseBlock (7);
    std::vector<float> l (block), r (block), ol (block), orr (block);
    for (auto _ : state)
    {
        for (int b = 0; b < blocks; ++b)
        {
            // Stages that work in place leave their output in these buffers, so both are refilled
            // before each block; otherwise a stage would process its own result again and again.
            // The copies count in the measured time of every stage.
            std::copy (source.begin(), source.end(), l.begin());
            std::copy (source.begin(), source.end(), r.begin());
            body (l.data(), r.data(), ol.data(), orr.data());
        }
        // Either buffer may hold the result, depending on the stage, so both are marked as used to
        // keep the compiler from dropping the work.
        benchmark::DoNotOptimize (ol.data());
        benchmark::DoNotOptimize (l.data());
    }
    // One iteration is 1875 * 256 / 48000 = 10 s of audio. The rate flag divides the audio seconds
    // by CPU time and the invert flag turns that over: 3 iterations in 0.06 s of CPU are 30 / 0.06
    // = 500, reported as 0.002.
    const double audioSeconds = blocks * block / 48000.0 * (double)state.iterations();
    state.counters["cpu_per_audio_s"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void simpleReverb (benchmark::State& state)
{
    SimpleReverb reverb;
    reverb.prepare (48000.0);
    runStage (state, [&] (float* l, float*, float* ol, float* orr)
              {
                  // This reverb takes a single input, so the right buffer is left unused.
                  reverb.process (l, ol, orr, block);
              });
}

void simpleEcho (benchmark::State& state)
{
    SimpleEcho echo;
    echo.prepare (48000.0);
    echo.setDelaySeconds (0.18);
    echo.setFeedbackTarget (0.24f);
    echo.setBandLimitTarget (0.08f);
    echo.reset();
    runStage (state, [&] (float* l, float* r, float* ol, float* orr)
              {
                  echo.process (l, r, ol, orr, block);
              });
}

void toneFilter (benchmark::State& state)
{
    ToneFilter tone;
    tone.setGains (1.0f, -0.5f, 2.0f, 1.5f);
    tone.prepare (48000.0);
    runStage (state, [&] (float* l, float* r, float*, float*)
              {
                  tone.process (l, r, block);
              });
}

void simpleCompressor (benchmark::State& state)
{
    SimpleCompressor c;
    c.setAmount (0.5f);
    c.prepare (48000.0);
    runStage (state, [&] (float* l, float* r, float*, float*)
              {
                  c.process (l, r, block);
              });
}

void simpleDeEsser (benchmark::State& state)
{
    SimpleDeEsser d;
    d.setAmount (0.5f);
    d.prepare (48000.0);
    runStage (state, [&] (float* l, float* r, float*, float*)
              {
                  d.process (l, r, block);
              });
}

void customEqFiveBands (benchmark::State& state)
{
    auto bands = fx2::makeDefaultEqBands();
    // Bands 2 and 4 get 3 dB, bands 1, 3 and 5 get -2 dB. Band 0 keeps its default and has a
    // benchmark of its own below.
    for (size_t i = 1; i < 6; ++i)
        bands[i].gainDb = i % 2 == 0 ? 3.0 : -2.0;
    CustomEq eq;
    eq.prepare (48000.0, bands, 0.0);
    runStage (state, [&] (float* l, float*, float*, float*)
              {
                  eq.processBands (l, block);
              });
}

void customEqLowCut (benchmark::State& state)
{
    // Band 0 as the full chain runs it: the default 12 dB low cut.
    CustomEq eq;
    eq.prepare (48000.0, fx2::makeDefaultEqBands(), 0.0);
    runStage (state, [&] (float* l, float*, float*, float*)
              {
                  // Runs the band's own process call, so the other bands add nothing to the
                  // figure.
                  eq.band (0).process (l, block);
              });
}

void customCompressor (benchmark::State& state)
{
    // As in the other custom engine benchmarks below, only the enabled flag departs from the
    // default state, so the figure is the cost at default settings.
    fx2::CompState s;
    s.enabled = true;
    CustomCompressor c;
    c.prepare (48000.0, s);
    runStage (state, [&] (float* l, float*, float*, float*)
              {
                  c.process (l, block);
              });
}

void customDeEsser (benchmark::State& state)
{
    fx2::DeEssState s;
    s.enabled = true;
    CustomDeEsser d;
    d.prepare (48000.0, s);
    runStage (state, [&] (float* l, float*, float* ol, float*)
              {
                  // The de-esser takes a third buffer besides the signal, for which the left
                  // output serves.
                  d.process (l, block, ol);
              });
}

void noiseReducer (benchmark::State& state)
{
    fx2::DenoiseState s;
    s.enabled = true;
    NoiseReducer n;
    n.prepare (48000.0, s);
    runStage (state, [&] (float* l, float*, float* ol, float*)
              {
                  n.process (l, block, ol);
              });
}

void warmth (benchmark::State& state)
{
    fx2::WarmthState s;
    s.enabled = true;
    WarmthStage w;
    w.prepare (48000.0, s);
    runStage (state, [&] (float* l, float*, float*, float*)
              {
                  w.process (l, block);
              });
}

void air (benchmark::State& state)
{
    fx2::AirState s;
    s.enabled = true;
    AirStage a;
    a.prepare (48000.0, s);
    runStage (state, [&] (float* l, float*, float*, float*)
              {
                  a.process (l, block);
              });
}

void customDelay (benchmark::State& state)
{
    fx2::DelayState s;
    s.enabled = true;
    DelayStage d;
    d.prepare (48000.0, s);
    runStage (state, [&] (float* l, float* r, float* ol, float* orr)
              {
                  // Zeroed before each block so that nothing of the previous block's returns is
                  // left in them when the stage runs. Both fills are part of the measured time.
                  std::fill (ol, ol + block, 0.0f);
                  std::fill (orr, orr + block, 0.0f);
                  d.process (l, r, ol, orr, block);
              });
}

void customReverb (benchmark::State& state)
{
    fx2::ReverbState s;
    s.enabled = true;
    ReverbStage v;
    v.prepare (48000.0, s);
    runStage (state, [&] (float* l, float* r, float* ol, float* orr)
              {
                  // Cleared for each block as in the delay benchmark, again inside the timed part.
                  std::fill (ol, ol + block, 0.0f);
                  std::fill (orr, orr + block, 0.0f);
                  v.process (l, r, ol, orr, block);
              });
}
} // namespace

BENCHMARK (simpleReverb);
BENCHMARK (simpleEcho);
BENCHMARK (toneFilter);
BENCHMARK (simpleCompressor);
BENCHMARK (simpleDeEsser);
BENCHMARK (customEqFiveBands);
BENCHMARK (customEqLowCut);
BENCHMARK (customCompressor);
BENCHMARK (customDeEsser);
BENCHMARK (noiseReducer);
BENCHMARK (warmth);
BENCHMARK (air);
BENCHMARK (customDelay);
BENCHMARK (customReverb);
