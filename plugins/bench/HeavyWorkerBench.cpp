// The audio side's round trip through a heavy-plug-in worker per 256-frame block: the
// hand-over, the wake and the wait for the worker's result, with a trivial effect so that
// only the offload itself is measured.
#include "plugins/HeavyPluginWorker.h"

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <thread>

namespace
{
void halve (void*, float* left, float* right, int frames) noexcept
{
    for (int i = 0; i < frames; ++i)
    {
        left[i] *= 0.5f;
        right[i] *= 0.5f;
    }
}

// Latency of one block: every exchange waits (within its budget) for the block handed
// over one exchange earlier, as a callback does with a two-block worker latency.
void heavyWorkerRoundTrip (benchmark::State& state)
{
    rvl::HeavyPluginWorker worker;
    if (! worker.start ((int)state.range (0), nullptr, &halve, nullptr, nullptr))
    {
        state.SkipWithError ("worker did not start");
        return;
    }
    std::array<float, 256> left {}, right {}, dryLeft {}, dryRight {};
    const std::int64_t budgetNs = 2400000;
    for (auto _ : state)
    {
        left.fill (0.25f);
        right.fill (-0.25f);
        worker.process (left.data(), right.data(), 256, dryLeft.data(), dryRight.data(), budgetNs);
        benchmark::DoNotOptimize (left.data());
        // A callback period: the worker has this long to answer before the next block.
        state.PauseTiming();
        std::this_thread::sleep_for (std::chrono::microseconds (500));
        state.ResumeTiming();
    }
    const auto c = worker.getCounters();
    state.counters["fallbackFrames"] = (double)c.fallbackFrames;
    state.counters["spinWaits"] = (double)c.spinWaits;
    state.counters["workerCallMeanUs"] = c.workerBlocks > 0 ? (double)c.totalNs / (double)c.workerBlocks / 1000.0 : 0.0;
    state.counters["workerCallMaxUs"] = (double)c.maxNs / 1000.0;
}

// Latency 256 (one block): every exchange must wait for the block it has just handed over,
// so the time is the full hand-over, wake, process and return.
BENCHMARK (heavyWorkerRoundTrip)->Arg (256)->Arg (512)->Unit (benchmark::kMicrosecond)->Iterations (2000);
} // namespace
