#include "dsp/RealtimeDelete.h"
#include "dsp/VocalSettings.h"
#include "dsp/bench/EveryCustomEngine.h"
#include "engine/AudioEngine.h"
#include "engine/bench/EngineBenchSupport.h"
#include "selfcheck/PresetUiDevice.h"
#include "tests/support/AllocationCounter.h"

#include <juce_events/juce_events.h>

#include <benchmark/benchmark.h>

#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

/*  The tight-loop callback bench's 128-frame case (every built-in stage on its custom
    engine, the synthetic microphone live, the Stream tap and call feed taking frames), but
    paced as a device paces it: a thread of its own sleeps with clock_nanosleep (absolute,
    CLOCK_MONOTONIC) to the next 2.667 ms period and then runs one callback. No sound server
    is involved, so beside the JACK bench it tells the machine's wake-up apart from JACK
    and from the callback itself. The thread runs SCHED_FIFO at the priority JACK gives its
    clients when the process may, else SCHED_OTHER (counter "fifo").

    Counters: the callback's own duration on the steady clock (p50/p99/max, p99 as a share
    of the budget), the engine's histogram p50/p99 (what the JACK bench reads), the wake-up
    lateness from the period's due time to the callback's start (p50/p99/max), the callbacks
    that ended after the next period was due and the periods skipped after them, and the
    thread's migrations and involuntary switches. Length: RVL_JACK_BENCH_SECONDS (300 by default).

    Two controls pin the thread to one vCPU (the last one the process may use, or
    RVL_PERIOD_BENCH_CPU): "Pinned" alone, and "PinnedBesideIdleSpinner" with a second
    thread on the same vCPU busy-polling at SCHED_IDLE, so that the vCPU never halts
    between periods while the callback still preempts the spinner at once. The controls
    run only with RVL_PERIOD_BENCH_CONTROLS=1, so that `make bench` spends its minutes on
    the anchor. */

namespace
{
using namespace rvl;

constexpr int framesPerBlock = 128;
constexpr double sampleRate = 48000.0;
constexpr std::int64_t nanosPerSecond = 1000000000;
// JACK's real-time server runs at priority 10 and its client threads five below.
constexpr int jackClientPriority = 5;

enum class Pacing
{
    free,
    pinned,
    pinnedBesideIdleSpinner
};

std::int64_t monotonicNs() noexcept
{
    timespec t {};
    clock_gettime (CLOCK_MONOTONIC, &t);
    return (std::int64_t)t.tv_sec * nanosPerSecond + t.tv_nsec;
}

/** The vCPU both threads of a pinned run share. */
int chooseCpu()
{
    if (const char* text = std::getenv ("RVL_PERIOD_BENCH_CPU"))
        return std::atoi (text);
    cpu_set_t allowed;
    CPU_ZERO (&allowed);
    if (sched_getaffinity (0, sizeof (allowed), &allowed) != 0)
        return 0;
    for (int cpu = CPU_SETSIZE - 1; cpu >= 0; --cpu)
        if (CPU_ISSET (cpu, &allowed))
            return cpu;
    return 0;
}

bool pinCallingThread (int cpu)
{
    cpu_set_t set;
    CPU_ZERO (&set);
    CPU_SET (cpu, &set);
    return pthread_setaffinity_np (pthread_self(), sizeof (set), &set) == 0;
}

/** What the paced thread measured. Every vector is sized before the thread starts. */
struct PacedRun
{
    std::vector<double> durationUs, latenessUs;
    int callbacks = 0, periodsMissed = 0, periodsSkipped = 0;
    bool fifo = false;
    bool pinned = false;
    std::uint64_t allocations = 0;
    bench::ThreadSwitches before, after;
};

void runPaced (AudioEngine& engine, PacedRun& run, int periods, int cpu, const std::atomic<bool>& spinnerReady)
{
    sched_param fifo {};
    fifo.sched_priority = jackClientPriority;
    run.fifo = pthread_setschedparam (pthread_self(), SCHED_FIFO, &fifo) == 0;
    if (cpu >= 0)
    {
        run.pinned = pinCallingThread (cpu);
        while (! spinnerReady.load())
            std::this_thread::yield();
    }

    // The tight loop's warm-up, on this thread, so that its first-callback set-up is done;
    // the histogram then starts afresh.
    std::vector<float> left (256), right (256);
    for (int i = 0; i < 200; ++i)
        renderFixtureBlock (engine, left.data(), right.data());
    engine.getCallbackStatistics().reset (sampleRate);
    engine.getStreamTap().resync();

    const int tid = (int)gettid();
    run.before = bench::readThreadSwitches (tid);
    const std::int64_t origin = monotonicNs() + 10000000;
    const auto dueOf = [origin] (int period)
    {
        // From the origin, so that rounding never accumulates.
        return origin + (std::int64_t)period * framesPerBlock * nanosPerSecond / (std::int64_t)sampleRate;
    };
    for (int i = 0; i < periods; ++i)
    {
        const std::int64_t due = dueOf (i);
        const timespec wake { (time_t)(due / nanosPerSecond), (long)(due % nanosPerSecond) };
        while (clock_nanosleep (CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr) != 0)
        {
        }
        const std::int64_t start = monotonicNs();
        {
            test::AllocationScope scope;
            const float* inputs[1] = { nullptr };
            float* outputs[2] = { left.data(), right.data() };
            engine.audioDeviceIOCallbackWithContext (inputs, 1, outputs, 2, framesPerBlock, juce::AudioIODeviceCallbackContext {});
            run.allocations += scope.allocations();
        }
        const std::int64_t end = monotonicNs();
        run.durationUs[(size_t)run.callbacks] = (double)(end - start) / 1000.0;
        run.latenessUs[(size_t)run.callbacks] = (double)(start - due) / 1000.0;
        ++run.callbacks;
        engine.getStreamTap().resync(); // keep the tap from filling up, as the tight loop does
        if (end > dueOf (i + 1))
        {
            // As a device does after an overrun, wait for the next period still ahead rather
            // than run the missed ones back to back with warm caches.
            ++run.periodsMissed;
            while (i + 1 < periods && dueOf (i + 1) < end)
            {
                ++i;
                ++run.periodsSkipped;
            }
        }
    }
    run.after = bench::readThreadSwitches (tid);
}

double quantile (std::vector<double> values, double q)
{
    std::sort (values.begin(), values.end());
    return values[(size_t)std::min<double> ((double)values.size() - 1, q * (double)values.size())];
}

void engineCallbackPaced (benchmark::State& state, Pacing pacing)
{
    if (pacing != Pacing::free && ! bench::environmentSwitch ("RVL_PERIOD_BENCH_CONTROLS"))
    {
        state.SkipWithError ("a control; set RVL_PERIOD_BENCH_CONTROLS=1 to run it");
        return;
    }
    const int seconds = bench::jackBenchSeconds();
    const int periods = (int)((double)seconds * sampleRate / framesPerBlock);
    const int cpu = pacing == Pacing::free ? -1 : chooseCpu();
    juce::ScopedJuceInitialiser_GUI gui;
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("rvl-engine-period-bench");
    folder.createDirectory();
    for (auto _ : state)
    {
        AudioEngine engine (false, true, "", folder.getFullPathName(), false);
        bench::configureEveryCustomEngine (engine);
        if (! attachPresetUiDevice (engine) || ! engine.goLive())
        {
            state.SkipWithError ("the fixture device did not attach");
            break;
        }
        engine.getStreamTap().attach();
        engine.getCallFeedTap().attach();
        engine.setSyntheticToneLevel (0.3f);

        PacedRun run;
        run.durationUs.assign ((size_t)periods, 0.0);
        run.latenessUs.assign ((size_t)periods, 0.0);

        std::atomic<bool> stopSpinner { false }, spinnerReady { pacing != Pacing::pinnedBesideIdleSpinner };
        std::atomic<bool> spinnerIdle { false };
        std::atomic<std::uint64_t> spins { 0 };
        std::thread spinner;
        if (pacing == Pacing::pinnedBesideIdleSpinner)
            spinner = std::thread ([&]
                                   {
                                       pinCallingThread (cpu);
                                       sched_param none {};
                                       spinnerIdle = pthread_setschedparam (pthread_self(), SCHED_IDLE, &none) == 0;
                                       spinnerReady = true;
                                       std::uint64_t n = 0;
                                       // No pause instruction: a pause loop can make the vCPU exit to the host.
                                       while (! stopSpinner.load (std::memory_order_relaxed))
                                           ++n;
                                       spins = n;
                                   });

        std::atomic<bool> done { false };
        std::thread paced ([&]
                           {
                               runPaced (engine, run, periods, cpu, spinnerReady);
                               done = true;
                           });
        double loadSum = bench::loadAverage();
        int loadSamples = 1;
        for (int tenth = 1; ! done.load(); ++tenth)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
            if (tenth % 100 == 0)
            {
                loadSum += bench::loadAverage();
                ++loadSamples;
            }
        }
        paced.join();
        run.durationUs.resize ((size_t)run.callbacks);
        run.latenessUs.resize ((size_t)run.callbacks);
        stopSpinner = true;
        if (spinner.joinable())
            spinner.join();

        const double budgetUs = framesPerBlock * 1.0e6 / sampleRate;
        const auto histogram = engine.getCallbackStatistics().summarise();
        const double p99 = quantile (run.durationUs, 0.99);
        state.counters["seconds"] = seconds;
        state.counters["callbacks"] = run.callbacks;
        state.counters["p50_us"] = quantile (run.durationUs, 0.5);
        state.counters["p99_us"] = p99;
        state.counters["max_us"] = quantile (run.durationUs, 1.0);
        state.counters["p99_budget_pct"] = 100.0 * p99 / budgetUs;
        state.counters["hist_p50_us"] = (double)histogram.p50.valueUs;
        state.counters["hist_p99_us"] = (double)histogram.p99.valueUs;
        state.counters["hist_p99_budget_pct"] = 100.0 * (double)histogram.p99.valueUs / budgetUs;
        state.counters["wake_late_p50_us"] = quantile (run.latenessUs, 0.5);
        state.counters["wake_late_p99_us"] = quantile (run.latenessUs, 0.99);
        state.counters["wake_late_max_us"] = quantile (run.latenessUs, 1.0);
        state.counters["periods_missed"] = run.periodsMissed;
        state.counters["periods_skipped"] = run.periodsSkipped;
        state.counters["fifo"] = run.fifo ? 1 : 0;
        state.counters["cpu"] = run.pinned ? cpu : -1;
        if (pacing == Pacing::pinnedBesideIdleSpinner)
        {
            state.counters["spinner_idle_class"] = spinnerIdle ? 1 : 0;
            state.counters["spins_per_s"] = (double)spins.load() / seconds;
        }
        state.counters["migrations"] = (double)(run.after.migrations - run.before.migrations);
        state.counters["preempted"] = (double)(run.after.involuntary - run.before.involuntary);
        state.counters["load_avg"] = loadSum / loadSamples;
        state.counters["allocations"] = (double)run.allocations;
        state.counters["rtDestructions"] = (double)realtimeDestructionCount();
    }
    folder.deleteRecursively();
}

void engineCallbackEveryPeriod (benchmark::State& state)
{
    engineCallbackPaced (state, Pacing::free);
}

void engineCallbackEveryPeriodPinned (benchmark::State& state)
{
    engineCallbackPaced (state, Pacing::pinned);
}

void engineCallbackEveryPeriodPinnedBesideIdleSpinner (benchmark::State& state)
{
    engineCallbackPaced (state, Pacing::pinnedBesideIdleSpinner);
}
} // namespace

BENCHMARK (engineCallbackEveryPeriod)->Arg (128)->Iterations (1)->Unit (benchmark::kSecond)->UseRealTime();
BENCHMARK (engineCallbackEveryPeriodPinned)->Arg (128)->Iterations (1)->Unit (benchmark::kSecond)->UseRealTime();
BENCHMARK (engineCallbackEveryPeriodPinnedBesideIdleSpinner)->Arg (128)->Iterations (1)->Unit (benchmark::kSecond)->UseRealTime();
