// The host's own cost per 256-frame block, beside what the hosted plug-ins take.
#include "plugins/VstHost.h"
#include "plugins/VstHostNode.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

// Scans one bundle in the fixture folder and returns its first plug-in by value, since the owning
// array deletes every description it found on return. When the scan finds nothing, the caller gets
// a default description rather than an error.
juce::PluginDescription describe (const juce::String& name)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, juce::File (RVL_FIXTURE_PLUGIN_DIR).getChildFile (name + ".vst3").getFullPathName());
    if (const auto* first = found.getFirst())
        return *first;
    return {};
}

// A prepared host with a chain of identical gain fixtures and a stereo block to run through it.
// The constructor does not report failure itself: any failed step leaves ok false, and callers
// that touch the plug-ins test it first.
struct Bench
{
    explicit Bench (int gains)
    {
        const auto gain = describe ("RvlGain");
        for (int i = 0; i < gains; ++i)
            if (host.addEffect (rvl::streamChain, gain, {}).failed())
                ok = false;
        host.setVoiceHold (true);
        // The short circuit skips preparing when an effect could not be added; the hold is
        // released on the next line either way.
        ok = ok && host.prepareToPlay (48000.0, 256);
        host.setVoiceHold (false);
        // The direct benchmarks call node->instance without a test of their own, so a null
        // instance has to show up in ok here.
        for (auto& node : host.getChainNodes (rvl::streamChain))
            ok = ok && node->instance != nullptr;
    }

    // Members are built in this order and destroyed in reverse, so JUCE is running before the host
    // exists and until after it is gone.
    juce::ScopedJuceInitialiser_GUI gui;
    rvl::VstHost host { {} };
    std::vector<float> left = std::vector<float> (256, 0.25f), right = std::vector<float> (256, -0.25f);
    bool ok = true;
};

void refill (Bench& b)
{
    // Twelve -6 dB stages per block: a fresh input keeps every block's work the same.
    std::fill (b.left.begin(), b.left.end(), 0.25f);
    std::fill (b.right.begin(), b.right.end(), -0.25f);
}

void BM_HostEmptyChain (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals; // as the engine sets for every block
    Bench b (0);
    for (auto _ : state)
    {
        b.host.renderChain (rvl::streamChain, b.left.data(), b.right.data(), 256);
        benchmark::ClobberMemory();
    }
}
BENCHMARK (BM_HostEmptyChain);

// The plug-ins themselves: the same twelve instances called directly on their buffers.
void BM_TwelveGainsDirect (benchmark::State& state)
{
    Bench b (12);
    if (! b.ok)
    {
        state.SkipWithError ("fixtures did not load");
        return;
    }
    juce::ScopedNoDenormals noDenormals;
    auto& nodes = b.host.getChainNodes (rvl::streamChain);
    for (auto _ : state)
    {
        refill (b);
        // Each node works on its own copy of the input, so one gain's output never reaches the
        // next.
        for (auto& node : nodes)
        {
            // The same input the host would hand each plug-in, outside the timed share.
            node->buffer.copyFrom (0, 0, b.left.data(), 256);
            node->buffer.copyFrom (1, 0, b.right.data(), 256);
            node->instance->processBlock (node->buffer, node->midi);
        }
    }
}
BENCHMARK (BM_TwelveGainsDirect);

// Through the host, with the profiler measuring the plug-ins' own share of each block.
void BM_TwelveGainsHosted (benchmark::State& state)
{
    Bench b (12);
    if (! b.ok || ! b.host.setProfilerEnabled (state.range (0) != 0))
    {
        state.SkipWithError ("fixtures did not load");
        return;
    }
    juce::ScopedNoDenormals noDenormals;
    const bool profiled = state.range (0) != 0;
    auto& profiler = b.host.getProfiler();
    std::uint64_t blocks = 0, wallNs = 0;
    for (auto _ : state)
    {
        refill (b);
        profiler.reset();
        // The clock is read right around the render, which leaves the refill and the profiler
        // reset out of ns.
        const auto start = Clock::now();
        b.host.renderChain (rvl::streamChain, b.left.data(), b.right.data(), 256);
        const auto ns = (std::uint64_t)std::chrono::duration_cast<std::chrono::nanoseconds> (Clock::now() - start).count();
        profiler.recordCallback ((std::uint64_t)start.time_since_epoch().count(), ns, 256);
        wallNs += ns;
        // The counter only advances when profiling, and every 256th block pauses the benchmark's
        // timer for the drain.
        if (profiled && ++blocks % 256 == 0)
        {
            state.PauseTiming();
            profiler.writeJson(); // drains the queue
            state.ResumeTiming();
        }
    }
    if (profiled)
    {
        // Collects the blocks since the last drain: after 1000 iterations, drains ran at 256, 512
        // and 768, leaving 232.
        const auto report = profiler.writeJson();
        const auto pluginUs = (double)report["pluginCallSumPerCallback"]["totalUs"];
        const auto wallUs = (double)report["callbackWall"]["totalUs"];
        const auto n = (double)report["callbacksProfiled"];
        if (n > 0)
        {
            // With 5000 us of wall time and 4000 us in plug-ins over 1000 callbacks, this gives
            // 4000 ns for plug-ins, 1000 ns for the host and 25 percent.
            state.counters["pluginNsPerBlock"] = pluginUs * 1000.0 / n;
            state.counters["hostNsPerBlock"] = (wallUs - pluginUs) * 1000.0 / n;
            state.counters["hostPercentOfPlugins"] = 100.0 * (wallUs - pluginUs) / pluginUs;
        }
    }
    else if (state.iterations() > 0)
    {
        state.counters["wallNsPerBlock"] = (double)wallNs / (double)state.iterations();
    }
}
BENCHMARK (BM_TwelveGainsHosted)->Arg (0)->Arg (1);
} // namespace

namespace
{
// Selects the middle element without a full sort, which reorders the caller's vector. An even
// count yields the upper of the two middle values: 10, 20, 30, 40 gives 30. Empty input gives 0.
std::int64_t median (std::vector<std::int64_t>& ns)
{
    if (ns.empty())
        return 0;
    const auto middle = ns.begin() + (std::ptrdiff_t) (ns.size() / 2);
    std::nth_element (ns.begin(), middle, ns.end());
    return *middle;
}

// Direct calls and hosted renders interleaved block by block, so that a busy machine
// slows both alike: what the host adds over the plug-ins' own calls, as a ratio. The
// means carry every block a busy machine preempted; the medians of the blocks do not.
void BM_TwelveGainsHostedVersusDirect (benchmark::State& state)
{
    Bench b (12);
    if (! b.ok)
    {
        state.SkipWithError ("fixtures did not load");
        return;
    }
    juce::ScopedNoDenormals noDenormals;
    auto& nodes = b.host.getChainNodes (rvl::streamChain);
    std::int64_t directNs = 0, hostedNs = 0;
    std::vector<std::int64_t> directBlocks, hostedBlocks;
    // Reserving up front keeps reallocation out of the loop. Blocks beyond the capacity still
    // count in the sums and means, but not in the medians.
    directBlocks.reserve (1 << 22);
    hostedBlocks.reserve (1 << 22);
    for (auto _ : state)
    {
        refill (b);
        auto start = Clock::now();
        for (auto& node : nodes)
        {
            node->buffer.copyFrom (0, 0, b.left.data(), 256);
            node->buffer.copyFrom (1, 0, b.right.data(), 256);
            node->instance->processBlock (node->buffer, node->midi);
        }
        auto middle = Clock::now();
        // This second refill falls between middle and resumed, so neither share is charged for it.
        refill (b);
        const auto resumed = Clock::now();
        b.host.renderChain (rvl::streamChain, b.left.data(), b.right.data(), 256);
        const auto end = Clock::now();
        const auto direct = std::chrono::duration_cast<std::chrono::nanoseconds> (middle - start).count();
        const auto hosted = std::chrono::duration_cast<std::chrono::nanoseconds> (end - resumed).count();
        directNs += direct;
        hostedNs += hosted;
        if (directBlocks.size() < directBlocks.capacity())
        {
            directBlocks.push_back (direct);
            hostedBlocks.push_back (hosted);
        }
    }
    const auto n = (double)state.iterations();
    if (n > 0 && directNs > 0)
    {
        state.counters["directNsPerBlock"] = (double)directNs / n;
        state.counters["hostedNsPerBlock"] = (double)hostedNs / n;
        // A direct sum of 4000 ns against a hosted 4600 ns gives 15 percent; the figure turns
        // negative if the hosted renders were faster.
        state.counters["hostAddsPercent"] = 100.0 * (double)(hostedNs - directNs) / (double)directNs;
        const auto directMedian = median (directBlocks), hostedMedian = median (hostedBlocks);
        if (directMedian > 0)
        {
            state.counters["directMedianNs"] = (double)directMedian;
            state.counters["hostedMedianNs"] = (double)hostedMedian;
            state.counters["hostAddsPercentMedian"] = 100.0 * (double)(hostedMedian - directMedian) / (double)directMedian;
        }
        // Takes the first field of the Linux load file, so a reader can judge how busy the machine
        // was; an unreadable file gives 0.
        state.counters["load_average"] = juce::File ("/proc/loadavg").loadFileAsString().upToFirstOccurrenceOf (" ", false, false).getDoubleValue();
    }
}
BENCHMARK (BM_TwelveGainsHostedVersusDirect);
} // namespace
