#pragma once

#include "dsp/StereoFrameRing.h"
#include "platform/ApplicationCapture.h"
#include "platform/ChildProcess.h"
#include "tests/support/PulseServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace rvl::test
{
/** What a capture reports, kept as the engine's source keeps it: the ring, the route word,
    the status. */
struct RecordingSink final : platform::ApplicationCaptureSink
{
    std::unique_ptr<CaptureRing> ring = makeStereoFrameRing<captureRingFrames>();
    std::atomic<std::uint64_t> routeWord { 0 };
    std::atomic<int> status { -1 };
    std::atomic<std::int32_t> error { 0 };
    std::atomic<int> streamsStarted { 0 };
    std::atomic<bool> capturing { false };

    void captureStreamStarted() noexcept override
    {
        ++streamsStarted;
        capturing = true;
    }
    void captureFrames (const float* interleaved, int numFrames) noexcept override { ring->pushInterleaved (interleaved, (std::size_t)numFrames); }
    void captureStreamStopped() noexcept override { capturing = false; }
    void captureStatusChanged (int code, std::int32_t e) override
    {
        error = e;
        status = code;
    }
    void routeClassified (int, const juce::String&) override { }

    int routeClass() const noexcept { return (int)(routeWord.load() & 3); }

    /** The frames that arrive during the next ms milliseconds (left channel). */
    std::vector<float> collect (int ms)
    {
        ring->skip();
        std::this_thread::sleep_for (std::chrono::milliseconds (ms));
        std::vector<float> left;
        StereoFrame frame;
        while (ring->pop (frame))
            left.push_back (frame.left);
        return left;
    }
};

/** Waits until the condition holds, at most timeoutMs; whether it held. */
inline bool waitUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    while (std::chrono::steady_clock::now() < deadline)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    return condition();
}

/** The amplitude of one frequency in 48 kHz samples (Goertzel). */
inline double toneAmplitude (const std::vector<float>& samples, double hz)
{
    if (samples.empty())
        return 0.0;
    const double w = 2.0 * 3.14159265358979323846 * hz / 48000.0, c = 2.0 * std::cos (w);
    double s1 = 0.0, s2 = 0.0;
    for (const auto x : samples)
    {
        const double s0 = (double)x + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - c * s1 * s2;
    return 2.0 * std::sqrt (juce::jmax (0.0, power)) / (double)samples.size();
}

/** The tone's amplitude as the median over 100 ms blocks, so that a gap where the player fell
    behind (which also shifts the phase of all that follows) does not count as a quieter tone. */
inline double steadyToneAmplitude (const std::vector<float>& samples, double hz)
{
    constexpr std::size_t block = 4800;
    std::vector<double> levels;
    for (std::size_t start = 0; start + block <= samples.size(); start += block)
        levels.push_back (toneAmplitude (std::vector<float> (samples.begin() + (std::ptrdiff_t)start,
                                                             samples.begin() + (std::ptrdiff_t) (start + block)),
                                         hz));
    if (levels.empty())
        return toneAmplitude (samples, hz);
    std::nth_element (levels.begin(), levels.begin() + (std::ptrdiff_t) (levels.size() / 2), levels.end());
    return levels[levels.size() / 2];
}

/** The frequency of a tone from the median period between its rising zero crossings
    (interpolated between samples), so that a gap where the player fell behind does not
    count as a slower tone. */
inline double measuredFrequency (const std::vector<float>& samples)
{
    std::vector<double> periods;
    double previous = -1.0;
    for (size_t i = 1; i < samples.size(); ++i)
        if (samples[i - 1] < 0.0f && samples[i] >= 0.0f)
        {
            const double at = (double)(i - 1) + (double)(-samples[i - 1]) / (double)(samples[i] - samples[i - 1]);
            if (previous >= 0.0)
                periods.push_back (at - previous);
            previous = at;
        }
    if (periods.empty())
        return 0.0;
    std::nth_element (periods.begin(), periods.begin() + (long)(periods.size() / 2), periods.end());
    return 48000.0 / periods[periods.size() / 2];
}

/** A private sound server with the sinks "mixer out" and "other out" (or those a test names),
    tone files and player processes (paplay, whose executable is /usr/bin/pacat). */
struct CaptureFixture : ::testing::Test
{
    PulseServer server;
    juce::File folder;
    std::vector<std::unique_ptr<platform::ChildProcess>> players;

    static constexpr const char* playerPath = "/usr/bin/pacat";

    /** The null sinks the server starts with (name, description); the first is the default. */
    virtual std::vector<std::pair<juce::String, juce::String>> initialSinks() const
    {
        return { { "mixer_out", "mixer out" }, { "other_out", "other out" } };
    }

    /** The null sources (microphones) the server starts with; the first is the default. */
    virtual std::vector<std::pair<juce::String, juce::String>> initialSources() const { return {}; }

    void SetUp() override
    {
        RVL_REQUIRE_PULSEAUDIO();
        ASSERT_TRUE (server.start());
        for (const auto& [name, description] : initialSinks())
            ASSERT_GE (server.loadNullSink (name, description), 0) << name;
        for (const auto& [name, description] : initialSources())
            ASSERT_GE (server.loadNullSource (name, description), 0) << name;
        // Beside the server's folder, which goes when the server stops.
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile (server.getFolder().getFileName() + "-players");
        ASSERT_TRUE (folder.createDirectory());
    }

    void TearDown() override
    {
        for (auto& p : players)
            p->terminate (1000);
        players.clear();
        if (folder != juce::File() && folder.isDirectory())
            folder.deleteRecursively();
    }

    /** A stereo tone file of 60 s at half scale. */
    juce::File tone (int hz)
    {
        auto file = folder.getChildFile ("tone" + juce::String (hz) + ".wav");
        if (! file.existsAsFile())
        {
            juce::ChildProcess sox;
            EXPECT_TRUE (sox.start (juce::StringArray { "sox", "-n", "-r", "48000", "-c", "2", "-b", "16", file.getFullPathName(),
                                                        "synth", "60", "sine", juce::String (hz), "vol", "0.5" }));
            sox.waitForProcessToFinish (20000);
        }
        return file;
    }

    platform::ChildProcess& launch (const juce::StringArray& argv)
    {
        players.push_back (std::make_unique<platform::ChildProcess>());
        EXPECT_TRUE (players.back()->launch (argv));
        return *players.back();
    }

    platform::ChildProcess& play (const juce::String& sink, int hz, int latencyMs = 20)
    {
        return launch ({ "/usr/bin/paplay", "--latency-msec=" + juce::String (latencyMs), "--device=" + sink, tone (hz).getFullPathName() });
    }

    // A null sink renders in blocks as long as its streams allow (2 s for a player that asks
    // nothing); the players ask for 20 ms, as a sound card's period would give.

    /** The sink input of a process, or -1. */
    int sinkInputOf (int pid)
    {
        int current = -1;
        for (const auto& line : juce::StringArray::fromLines (server.pactl ({ "list", "sink-inputs" })))
        {
            if (line.startsWith ("Sink Input #"))
                current = line.fromFirstOccurrenceOf ("#", false, false).getIntValue();
            if (line.contains ("application.process.id = \"" + juce::String (pid) + "\""))
                return current;
        }
        return -1;
    }

    static platform::CaptureTarget byPath (const juce::String& path)
    {
        return { 0, 0, path, juce::File (path).getFileName() };
    }
};
} // namespace rvl::test
