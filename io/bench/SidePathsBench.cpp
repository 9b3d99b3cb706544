#include "io/CallFeedReader.h"
#include "io/StreamRecorder.h"

#include <benchmark/benchmark.h>

#include <juce_core/juce_core.h>

#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <thread>
#include <vector>

/*  CPU per second of audio of the two side paths, each beside a sox copy of the same
    audio into a 24-bit WAV, which every run measures afresh on this machine:
    "vsSox" is our CPU divided by sox's (below 1 means cheaper than sox). */

namespace
{
using namespace rvl;
constexpr double rate = 48000.0;
constexpr int seconds = 10;
constexpr int totalFrames = (int)rate * seconds;

std::vector<StereoFrame> programme()
{
    std::vector<StereoFrame> s ((size_t)totalFrames);
    for (int i = 0; i < totalFrames; ++i)
    {
        const auto t = (double)i / rate;
        const auto v = 0.4f * (float)(std::sin (2.0 * M_PI * 220.0 * t) + 0.3 * std::sin (2.0 * M_PI * 3170.0 * t));
        s[(size_t)i] = { v, -0.7f * v };
    }
    return s;
}

double processCpuSeconds() { return (double)std::clock() / CLOCKS_PER_SEC; }

double childrenCpuSeconds()
{
    rusage usage {};
    getrusage (RUSAGE_CHILDREN, &usage);
    return (double)usage.ru_utime.tv_sec + (double)usage.ru_utime.tv_usec * 1e-6 + (double)usage.ru_stime.tv_sec
           + (double)usage.ru_stime.tv_usec * 1e-6;
}

/** sox's CPU seconds per second of audio for a raw float copy of the programme into a 24-bit WAV. */
double soxCpuPerAudioSecond (const juce::File& folder)
{
    static double measured = -1.0;
    if (measured >= 0.0)
        return measured;
    const auto raw = folder.getChildFile ("programme.raw");
    const auto audio = programme();
    raw.replaceWithData (audio.data(), audio.size() * sizeof (StereoFrame));
    const auto before = childrenCpuSeconds();
    for (int run = 0; run < 5; ++run)
    {
        juce::ChildProcess sox;
        if (! sox.start ({ "sox", "-t", "raw", "-r", "48000", "-e", "floating-point", "-b", "32", "-c", "2", raw.getFullPathName(),
                           "-b", "24", folder.getChildFile ("sox.wav").getFullPathName() })
            || ! sox.waitForProcessToFinish (60000) || sox.getExitCode() != 0)
            return measured = 0.0;
    }
    return measured = (childrenCpuSeconds() - before) / (5.0 * seconds);
}

juce::File benchFolder()
{
    auto f = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("rvl-side-paths-bench");
    f.createDirectory();
    return f;
}

void report (benchmark::State& state, double cpu, int iterations, const juce::File& folder)
{
    const auto perSecond = cpu / (iterations * (double)seconds);
    const auto sox = soxCpuPerAudioSecond (folder);
    state.counters["cpuMsPerAudioSecond"] = perSecond * 1000.0;
    state.counters["soxMsPerAudioSecond"] = sox * 1000.0;
    state.counters["vsSox"] = sox > 0.0 ? perSecond / sox : 0.0;
}

// The recorder end to end: the engine's pushes, the writer thread, the 24-bit WAV on disk.
void recorderWriter (benchmark::State& state)
{
    const auto folder = benchFolder();
    const auto audio = programme();
    RecorderTap tap;
    double cpu = 0.0;
    int iterations = 0;
    for (auto _ : state)
    {
        StreamRecorder recorder (tap);
        const auto before = processCpuSeconds();
        if (recorder.start (folder.getChildFile ("recordings"), true).failed())
        {
            state.SkipWithError ("the recorder did not start");
            return;
        }
        auto& ring = *tap.getRing();
        for (int at = 0; at < totalFrames;)
        {
            // Half a ring at a time, then wait for the writer as the engine never would.
            const int n = std::min (totalFrames - at, (int)recorderTapFrames / 2);
            for (int i = 0; i < n; ++i)
                tap.pushFrame (audio[(size_t)(at + i)]);
            at += n;
            while (ring.available() > 0)
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
        recorder.stop();
        cpu += processCpuSeconds() - before;
        ++iterations;
        if (recorder.getStatus().droppedFrames != 0)
            state.SkipWithError ("frames were dropped");
        recorder.getStatus().file.deleteFile();
    }
    report (state, cpu, iterations, folder);
}
BENCHMARK (recorderWriter)->Unit (benchmark::kMillisecond)->Iterations (3)->MeasureProcessCPUTime()->UseRealTime();

// The call feed's render: drift-controlled resampling, level ramp and limiter, per cable buffer of 480 frames.
void callFeedRender (benchmark::State& state)
{
    const auto folder = benchFolder();
    const auto audio = programme();
    CallFeedTap tap;
    CallFeedReader reader;
    std::vector<float> out (2 * 480);
    double cpu = 0.0;
    int iterations = 0;
    for (auto _ : state)
    {
        reader.reset (rate, *tap.getRing());
        tap.attach();
        for (int i = 0; i < 1536 + 64; ++i)
            tap.pushFrame (audio[(size_t)i]);
        const auto before = processCpuSeconds();
        for (int at = 1600; at + 480 <= totalFrames; at += 480)
        {
            for (int i = 0; i < 480; ++i)
                tap.pushFrame (audio[(size_t)(at + i)]);
            reader.render (*tap.getRing(), out.data(), 480);
        }
        cpu += processCpuSeconds() - before;
        ++iterations;
        benchmark::DoNotOptimize (out.data());
    }
    report (state, cpu, iterations, folder);
}
BENCHMARK (callFeedRender)->Unit (benchmark::kMillisecond)->Iterations (5);
} // namespace
