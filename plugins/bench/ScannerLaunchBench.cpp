// What the parent pays to start one scanner child: the launch call alone, from a process
// as small as the bench and from one holding a large touched heap (as the program does
// with plug-ins, projects and the interface loaded). The child is /bin/true, so the time
// is the parent's process creation, not the child's work.
#include "plugins/ScannerProcess.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace
{
void launchOnce (benchmark::State& state)
{
    double launchMs = 0.0;
    int launches = 0;
    for (auto _ : state)
    {
        rvl::ScannerProcess child;
        const auto start = juce::Time::getMillisecondCounterHiRes();
        if (! child.launch ({ "/bin/true" }))
        {
            state.SkipWithError ("launch failed");
            return;
        }
        const auto launched = juce::Time::getMillisecondCounterHiRes();
        state.SetIterationTime ((launched - start) / 1000.0);
        launchMs += launched - start;
        ++launches;
        while (child.isRunning())
            juce::Thread::sleep (1);
    }
    state.counters["launch_ms"] = launches > 0 ? launchMs / launches : 0.0;
}

void BM_LaunchFromSmallParent (benchmark::State& state)
{
    launchOnce (state);
}

void BM_LaunchFromLargeParent (benchmark::State& state)
{
    // 1 GiB written page by page, so every page is mapped in the parent.
    std::vector<char> heap ((size_t)1 << 30);
    for (size_t i = 0; i < heap.size(); i += 4096)
        heap[i] = (char)i;
    launchOnce (state);
    benchmark::DoNotOptimize (heap.data());
}
} // namespace

BENCHMARK (BM_LaunchFromSmallParent)->Iterations (50)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (BM_LaunchFromLargeParent)->Iterations (50)->UseManualTime()->Unit (benchmark::kMillisecond);
