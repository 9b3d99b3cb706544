#include "dsp/VocalSettings.h"
#include "dsp/bench/EveryCustomEngine.h"
#include "engine/AudioEngine.h"
#include "engine/EngineConfigurationHost.h"
#include "engine/bench/EngineBenchSupport.h"
#include "platform/ChildProcess.h"
#include "platform/ProcessSignals.h"
#include "tests/support/EngineTestSupport.h"
#include "tests/support/JackServer.h"

#include <juce_events/juce_events.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

/*  The engine's JACK client on a real-time dummy server (48 kHz, 128 frames, budget
    2.667 ms) with the same work as the tight-loop callback bench's 128-frame case (every
    built-in stage on its custom engine, the synthetic microphone live, the Stream tap and
    the call feed read by a consumer), and in the same minutes a second real-time dummy
    server at the same settings with a client that does nothing. Counters: the engine's
    callback p50/p99/max from its own histogram, p99 as a share of the budget, the xruns of
    both servers, the load average, and the engine's JACK thread's page faults, CPU
    migrations and involuntary switches, in the first seconds and over the whole run, and
    the memory the process holds locked (the code the engine locks at its start and the JACK
    client library's shared memory).

    RVL_JACK_BENCH_SECONDS sets the run's length (300 by default); RVL_JACK_BENCH_STAGES=1
    switches the engine's stage timer on and adds each stage's mean and maximum;
    RVL_DO_NOTHING_WORK_US=N makes the control client spin N microseconds per period, so the
    engine can be set beside a client exactly as long-running with none of its code. */

namespace
{
using namespace rvl;

/** The do-nothing client (tests/tools/DoNothingJackClientMain.cpp) in a process of its own,
    and the xrun count it keeps in a file. */
class DoNothingClient
{
public:
    ~DoNothingClient() { stop(); }

    bool start (const juce::String& serverName)
    {
        countFile = folder.getChildFile ("xruns");
        if (! process.launch ({ RVL_DO_NOTHING_JACK_CLIENT, serverName, countFile.getFullPathName() }))
            return false;
        for (int i = 0; i < 1000 && process.isRunning(); ++i)
        {
            if (countFile.existsAsFile())
                return true;
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
        return false;
    }

    /** Ends the client, which writes its last count first. */
    void stop()
    {
        if (! process.hasProcess() || process.hasExited())
            return;
        platform::askProcessToExit (process.processId());
        for (int i = 0; i < 300 && process.isRunning(); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        if (process.isRunning())
            process.terminate (1000);
    }

    int getXruns() const { return countFile.loadFileAsString().trim().getIntValue(); }

private:
    test::EngineFolder scratch;
    juce::File folder { scratch.path() };
    juce::File countFile;
    platform::ChildProcess process;
};

/** What /proc tells of one thread of this process. */
struct ThreadFigures
{
    int tid = 0;
    long long minorFaults = 0, majorFaults = 0, cpuTicks = 0, migrations = -1, involuntary = 0;
    int policy = 0, priority = 0;
};

ThreadFigures readThread (int tid)
{
    ThreadFigures f;
    f.tid = tid;
    const std::string folder = "/proc/self/task/" + std::to_string (tid) + "/";
    {
        std::ifstream in (folder + "stat");
        std::string line;
        std::getline (in, line);
        const auto close = line.rfind (')');
        if (close == std::string::npos)
            return f;
        std::istringstream fields (line.substr (close + 2));
        std::vector<std::string> v;
        for (std::string field; fields >> field;)
            v.push_back (field);
        // Fields from 3 (state) on: minflt 10, majflt 12, utime 14, stime 15, rt_priority 40, policy 41.
        const auto at = [&] (size_t field)
        {
            return field - 3 < v.size() ? std::atoll (v[field - 3].c_str()) : 0LL;
        };
        f.minorFaults = at (10);
        f.majorFaults = at (12);
        f.cpuTicks = at (14) + at (15);
        f.priority = (int)at (40);
        f.policy = (int)at (41);
    }
    const auto switches = bench::readThreadSwitches (tid);
    f.involuntary = std::max (0LL, switches.involuntary);
    f.migrations = switches.migrations;
    return f;
}

/** VmLck of this process, in kB. */
long long lockedKilobytes()
{
    std::ifstream in ("/proc/self/status");
    for (std::string line; std::getline (in, line);)
        if (line.rfind ("VmLck:", 0) == 0)
            return std::atoll (line.c_str() + 6);
    return -1;
}

/** The busiest SCHED_FIFO thread of this process: the engine's JACK client thread. */
int findEngineThread()
{
    ThreadFigures best;
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc/self/task"), false, "*", juce::File::findDirectories))
    {
        const int tid = entry.getFile().getFileName().getIntValue();
        const auto f = readThread (tid);
        if (f.policy == 1 && f.cpuTicks >= best.cpuTicks)
            best = f;
    }
    return best.tid;
}

/** Reads the Stream tap and the call feed as their consumers would. */
void drainTaps (AudioEngine& engine, std::vector<StereoFrame>& frames)
{
    while (engine.getStreamTap().read (frames.data(), (int)frames.size()) > 0)
    {
    }
    if (auto* ring = engine.getCallFeedTap().getRing())
        ring->skip();
}

void jackCallbackUnderLoad (benchmark::State& state)
{
    const int period = (int)state.range (0);
    const int seconds = bench::jackBenchSeconds();
    const bool stages = bench::environmentSwitch ("RVL_JACK_BENCH_STAGES");
    if (! test::JackServer::isInstalled())
    {
        state.SkipWithError ("jackd is not installed");
        return;
    }

    for (auto _ : state)
    {
        juce::ScopedJuceInitialiser_GUI gui;
        test::JackServer engineServer, controlServer;
        test::JackServer::Options options;
        options.period = period;
        options.realtime = true;
        if (! engineServer.start (options))
        {
            state.SkipWithError ("the engine's JACK server did not start");
            return;
        }
        options.companion = true;
        if (! controlServer.start (options))
        {
            state.SkipWithError ("the do-nothing client's JACK server did not start");
            return;
        }

        test::EngineFolder folder;
        auto engine = std::make_unique<AudioEngine> (false, true, "", folder.path(), false);
        auto controller = createAudioConfigurationController (*engine);
        bench::configureEveryCustomEngine (*engine);
        engine->getStageTimer().setEnabled (stages);
        engine->setSyntheticToneLevel (0.3f);

        auto request = test::jackSystemRequest();
        request.sampleRate = 48000.0;
        request.bufferSize = period;
        if (! bench::connectAndGoLive (*controller, *engine, request))
        {
            state.SkipWithError (("the engine did not go live on JACK: " + controller->getStatus().text).c_str());
            return;
        }
        engine->getStreamTap().attach();
        engine->getCallFeedTap().attach();

        DoNothingClient control;
        if (! control.start (controlServer.getName()))
        {
            state.SkipWithError ("the do-nothing client did not start");
            return;
        }

        std::vector<StereoFrame> frames (4096);
        const auto report = [&]
        {
            return engine->getPerformanceReport (true);
        };
        const auto xrunsOf = [] (const juce::var& r)
        {
            return (int)r["xrunCount"];
        };

        // The first seconds: page faults of the first touches, the thread's first moves.
        const auto begin = std::chrono::steady_clock::now();
        const auto pumpUntilSecond = [&] (double second)
        {
            while (std::chrono::duration<double> (std::chrono::steady_clock::now() - begin).count() < second)
            {
                drainTaps (*engine, frames);
                juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
            }
        };
        pumpUntilSecond (2.0);
        const int engineThread = findEngineThread();
        const auto early = readThread (engineThread);
        const auto startReport = report();
        const int engineXrunsAtStart = xrunsOf (startReport);
        const int controlXrunsAtStart = control.getXruns();

        double loadSum = bench::loadAverage();
        int loadSamples = 1;
        for (int s = 3; s <= seconds; ++s)
        {
            pumpUntilSecond ((double)s);
            if (s % 10 == 0)
            {
                loadSum += bench::loadAverage();
                ++loadSamples;
            }
        }
        const auto late = readThread (engineThread);
        const auto endReport = report();
        control.stop();

        const double budgetUs = period * 1.0e6 / 48000.0;
        const double p99 = (double)(juce::int64)endReport["p99Us"];
        state.counters["seconds"] = seconds;
        state.counters["callbacks"] = (double)(juce::int64)endReport["callbackCount"];
        state.counters["p50_us"] = (double)(juce::int64)endReport["p50Us"];
        state.counters["p99_us"] = p99;
        state.counters["max_us"] = (double)endReport["maxUs"];
        state.counters["p99_budget_pct"] = 100.0 * p99 / budgetUs;
        state.counters["engine_xruns"] = xrunsOf (endReport);
        state.counters["engine_xruns_run"] = xrunsOf (endReport) - engineXrunsAtStart;
        state.counters["control_xruns"] = control.getXruns();
        state.counters["control_xruns_run"] = control.getXruns() - controlXrunsAtStart;
        state.counters["load_avg"] = loadSum / loadSamples;
        state.counters["faults_first_2s"] = (double)(early.minorFaults + early.majorFaults);
        state.counters["faults_after"] = (double)(late.minorFaults + late.majorFaults - early.minorFaults - early.majorFaults);
        state.counters["migrations_first_2s"] = (double)early.migrations;
        state.counters["migrations_after"] = (double)(late.migrations - early.migrations);
        state.counters["engine_thread_priority"] = early.priority;
        state.counters["locked_kb"] = (double)lockedKilobytes();
        if (const char* work = std::getenv ("RVL_DO_NOTHING_WORK_US"))
            state.counters["control_work_us"] = std::atof (work);
        state.counters["preempted_after"] = (double)(late.involuntary - early.involuntary);
        if (stages)
        {
            const auto timings = engine->getStageTimer().snapshot();
            for (int k = 0; k < numStages; ++k)
            {
                state.counters[std::string (stageName (k)) + "_mean_us"] =
                    timings.callbacks > 0 ? (double)timings.sums[(size_t)k] / (double)timings.callbacks / 1000.0 : 0.0;
                state.counters[std::string (stageName (k)) + "_max_us"] = (double)timings.maxima[(size_t)k] / 1000.0;
            }
        }

        controller.reset();
        engine.reset();
    }
}
} // namespace

BENCHMARK (jackCallbackUnderLoad)->Arg (128)->Iterations (1)->Unit (benchmark::kSecond)->UseRealTime();
