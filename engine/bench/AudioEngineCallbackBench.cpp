#include "dsp/RealtimeDelete.h"
#include "dsp/VocalSettings.h"
#include "dsp/bench/EveryCustomEngine.h"
#include "engine/AudioEngine.h"
#include "engine/bench/EngineBenchSupport.h"
#include "selfcheck/PresetUiDevice.h"
#include "tests/support/AllocationCounter.h"

#include <juce_events/juce_events.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

/*  The whole callback per 256-frame block at 48 kHz (budget 5.33 ms) with the built-in
    voice chain fully on (every stage, echo and both reverb sends), and per 128-frame block
    (budget 2.67 ms) with every stage on its custom engine besides, empty plug-in chains,
    the synthetic microphone live, and the Stream tap and call feed taking frames. Each
    block is timed on the steady clock; the counters give the median, the 99th percentile
    and the maximum in microseconds, the 99th percentile as a share of the budget, and the
    heap allocations of the timed blocks and the process's real-time destructions. Range 2
    is range 1 with the caches cold: between blocks (untimed) the bench writes through
    twice the last-level cache, as the other threads of a loaded machine do between two
    callbacks of a real device. */

namespace
{
/** Range 0: the simple chain at 256 frames; range 1: every custom engine at 128 frames;
    range 2: range 1 with cold caches. */
void engineCallbackPerBlock (benchmark::State& state)
{
    const bool everyCustomEngine = state.range (0) >= 1;
    const bool coldCaches = state.range (0) == 2;
    std::vector<char> evictor (coldCaches ? 64u << 20 : 0u);
    const int frames = everyCustomEngine ? 128 : 256;
    juce::ScopedJuceInitialiser_GUI gui;
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("rvl-engine-bench");
    folder.createDirectory();
    {
        rvl::AudioEngine engine (false, true, "", folder.getFullPathName(), false);
        rvl::bench::configureFullVoiceChain (engine);
        if (everyCustomEngine)
            rvl::bench::enableEveryCustomEngine (engine.getVocalProcessor().controls);
        if (! rvl::attachPresetUiDevice (engine) || ! engine.goLive())
        {
            state.SkipWithError ("the fixture device did not attach");
            return;
        }
        engine.getStreamTap().attach();
        engine.getCallFeedTap().attach();
        engine.setSyntheticToneLevel (0.3f);

        std::vector<float> left (256), right (256);
        for (int i = 0; i < 200; ++i)
            rvl::renderFixtureBlock (engine, left.data(), right.data());

        std::vector<double> microseconds;
        microseconds.reserve (1 << 20);
        std::uint64_t allocations = 0;
        for (auto _ : state)
        {
            for (size_t i = 0; i < evictor.size(); i += 64)
                evictor[i] = (char)(evictor[i] + 1);
            benchmark::ClobberMemory();
            const auto start = std::chrono::steady_clock::now();
            {
                rvl::test::AllocationScope scope;
                const float* inputs[1] = { nullptr };
                float* outputs[2] = { left.data(), right.data() };
                engine.audioDeviceIOCallbackWithContext (inputs, 1, outputs, 2, frames, juce::AudioIODeviceCallbackContext {});
                allocations += scope.allocations();
            }
            const auto end = std::chrono::steady_clock::now();
            microseconds.push_back (std::chrono::duration<double, std::micro> (end - start).count());
            benchmark::DoNotOptimize (left.data());
            engine.getStreamTap().resync(); // keep the tap from filling up
        }

        state.counters["slowest_block"] = (double)(std::max_element (microseconds.begin(), microseconds.end()) - microseconds.begin());
        std::sort (microseconds.begin(), microseconds.end());
        const auto at = [&] (double q)
        {
            return microseconds[(size_t)std::min<double> ((double)microseconds.size() - 1, q * (double)microseconds.size())];
        };
        const double budgetUs = frames * 1.0e6 / 48000.0;
        state.counters["median_us"] = at (0.5);
        state.counters["p99_us"] = at (0.99);
        state.counters["max_us"] = microseconds.back();
        state.counters["budget_us"] = budgetUs;
        state.counters["p99_budget_pct"] = 100.0 * at (0.99) / budgetUs;
        state.counters["blocks_over_1ms"] = (double)(microseconds.end() - std::upper_bound (microseconds.begin(), microseconds.end(), 1000.0));
        state.counters["allocations"] = (double)allocations;
        state.counters["rtDestructions"] = (double)rvl::realtimeDestructionCount();
    }
    folder.deleteRecursively();
}
} // namespace

BENCHMARK (engineCallbackPerBlock)->Arg (0)->Iterations (20000)->Unit (benchmark::kMicrosecond);
BENCHMARK (engineCallbackPerBlock)->Arg (1)->Iterations (40000)->Unit (benchmark::kMicrosecond);
BENCHMARK (engineCallbackPerBlock)->Arg (2)->Iterations (5000)->Unit (benchmark::kMicrosecond);
