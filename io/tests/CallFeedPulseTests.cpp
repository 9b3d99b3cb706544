#include "io/CallFeed.h"
#include "platform/CurrentProcess.h"
#include "platform/PulseContext.h"
#include "tests/support/PulseServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

/*  The call feed on a private PulseAudio server: a null sink described as a cable stands
    for the virtual cable, and its monitor, recorded with parec, is what a call
    application would hear. */

namespace rvl
{
namespace
{
using namespace std::chrono_literals;

/** The engine's side of the Call mix: 48 kHz frames in real time, as the callback pushes them. */
class FakeEngine
{
public:
    explicit FakeEngine (CallFeedTap& t)
        : tap (t)
    {
    }
    ~FakeEngine() { stop(); }

    void start (float level, bool square)
    {
        running = true;
        thread = std::thread ([this, level, square]
                              {
                                  std::uint64_t n = 0;
                                  auto next = std::chrono::steady_clock::now();
                                  while (running)
                                  {
                                      for (int i = 0; i < 240; ++i, ++n)
                                      {
                                          const auto s = std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * (double)n / 48000.0);
                                          const auto x = level * (float)(square ? (s >= 0.0 ? 1.0 : -1.0) : s);
                                          tap.pushFrame ({ x, x });
                                      }
                                      next += 5ms;
                                      std::this_thread::sleep_until (next);
                                  }
                              });
    }

    void stop()
    {
        running = false;
        if (thread.joinable())
            thread.join();
    }

private:
    CallFeedTap& tap;
    std::atomic<bool> running { false };
    std::thread thread;
};

struct Recording
{
    std::vector<float> left; // the sounding frames, gaps cut out
    float peak = 0.0f;
    double crossingsPerSecond = 0.0; // of the sounding frames
    double rms = 0.0;
    int gaps = 0;
};

/** Records the sink's monitor as 48 kHz float stereo, after skipping the first tenth of a
    second (parec's own start), until it holds `frames` sounding frames; empty when they did
    not come within 10 s. A run of digital silence in both channels is a gap: on a loaded
    machine the test's own engine thread, its sound server or parec can fall behind, and the
    sink then plays silence that no feed wrote. The tone's level and pitch are measured on the
    frames around the gaps, never across one. */
Recording recordMonitor (const test::PulseServer& server, const juce::String& sink, int frames)
{
    juce::ChildProcess parec;
    Recording r;
    if (! parec.start ({ "parec", "--server=" + server.getServerString(), "-d", sink + ".monitor", "--format=float32le",
                         "--channels=2", "--rate=48000", "--raw", "--latency-msec=20" },
                       juce::ChildProcess::wantStdOut))
        return r;
    constexpr size_t skip = 4800, gapFrames = 8, chunkFrames = 4800;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    std::atomic<bool> timedOut { false };
    std::thread watchdog ([&]
                          {
                              while (! timedOut && std::chrono::steady_clock::now() < deadline)
                                  std::this_thread::sleep_for (10ms);
                              parec.kill();
                          });
    std::vector<float> f;
    size_t got = 0, sounding = 0, counted = 0;
    while (sounding < (size_t)frames)
    {
        f.resize (got / 4 + 2 * chunkFrames);
        const int n = parec.readProcessOutput (reinterpret_cast<char*> (f.data()) + got, (int)(f.size() * 4 - got));
        if (n <= 0)
            break;
        got += (size_t)n;
        // A frame with any signal in it is sounding; a single zero sample inside the tone is rare.
        for (; counted < got / 8; ++counted)
            if (counted >= skip && (f[2 * counted] != 0.0f || f[2 * counted + 1] != 0.0f))
                ++sounding;
    }
    timedOut = true;
    watchdog.join();
    if (sounding < (size_t)frames)
        return r;

    const size_t total = got / 8;
    double energy = 0.0;
    std::int64_t crossings = 0;
    bool afterGap = true;
    for (size_t i = skip; i < total && r.left.size() < (size_t)frames;)
    {
        size_t silent = 0;
        while (i + silent < total && f[2 * (i + silent)] == 0.0f && f[2 * (i + silent) + 1] == 0.0f)
            ++silent;
        if (silent >= gapFrames || i + silent == total)
        {
            r.gaps += i + silent < total ? 1 : 0;
            afterGap = true;
            i += silent;
            continue;
        }
        for (const auto end = i + std::max<size_t> (silent, 1); i < end && r.left.size() < (size_t)frames; ++i)
        {
            const auto x = f[2 * i];
            if (! afterGap && (x > 0.0f) != (r.left.back() > 0.0f))
                ++crossings;
            afterGap = false;
            r.left.push_back (x);
            r.peak = std::max ({ r.peak, std::abs (x), std::abs (f[2 * i + 1]) });
            energy += (double)x * (double)x;
        }
    }
    if (r.left.size() < (size_t)frames)
        return {};
    r.rms = std::sqrt (energy / (double)frames);
    r.crossingsPerSecond = (double)crossings / ((double)frames / 48000.0);
    return r;
}

template <typename Predicate>
bool waitFor (Predicate p, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (! p())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for (10ms);
    }
    return true;
}

struct CallFeedOnPulse : ::testing::Test
{
    test::PulseServer server;
    int cableModule = -1;
    CallFeedTap tap;
    FakeEngine engine { tap };

    void SetUp() override
    {
        RVL_REQUIRE_PULSEAUDIO();
        ASSERT_TRUE (server.start()) << "pulseaudio did not start";
        ASSERT_GE (server.loadNullSink ("speakers_fixture", "Speakers (Fixture)"), 0);
        ASSERT_GE (server.loadNullSink ("virtual_10", "Virtual Sink 10"), 0);
        cableModule = server.loadNullSink ("cable_fixture", "CABLE Input (Fixture)");
        ASSERT_GE (cableModule, 0);
        ASSERT_GE (server.loadNullSink ("virtual_2", "Virtual Sink 2"), 0);
    }

    void TearDown() override { engine.stop(); }

    /** The engine plays a 440 Hz tone at half scale and the feed sends it into the cable. */
    bool sendTone (CallFeed& feed, const CallFeed::Endpoint& cable = { "cable_fixture", "CABLE Input (Fixture)" })
    {
        engine.start (0.5f, false);
        feed.start (cable);
        return waitFor ([&]
                        {
                            return feed.getStatus().state == CallFeedStatus::sending;
                        },
                        5000ms);
    }
};
} // namespace

TEST_F (CallFeedOnPulse, theServersCablesAreListedWithCableInputFirst)
{
    const auto cables = CallFeed::findVirtualCables();
    ASSERT_EQ (cables.size(), 3u);
    EXPECT_EQ (cables[0], (CallFeed::Endpoint { "cable_fixture", "CABLE Input (Fixture)" }));
    EXPECT_EQ (cables[1].name, "Virtual Sink 2");
    EXPECT_EQ (cables[2].name, "Virtual Sink 10");
}

TEST_F (CallFeedOnPulse, theToneReachesTheCableAndAFullScaleCallIsLimitedTo0891)
{
    CallFeed feed (tap);
    ASSERT_TRUE (sendTone (feed, CallFeed::findVirtualCables().at (0))) << feed.getStatus().message;
    EXPECT_EQ (feed.getStatus().message, "");
    EXPECT_TRUE (tap.isActive());
    std::this_thread::sleep_for (300ms); // past the prefill and the fade-in

    const auto tone = recordMonitor (server, "cable_fixture", 24000);
    ASSERT_EQ (tone.left.size(), 24000u);
    EXPECT_NEAR (tone.rms, 0.5 / std::sqrt (2.0), 0.05);
    EXPECT_NEAR (tone.crossingsPerSecond, 880.0, 40.0) << tone.gaps << " gaps";
    EXPECT_GT (feed.getStatus().outputPeak, 0.4f);

    // The route monitor must never take the call for the audio device's own stream.
    platform::PulseContext observer ("observer");
    ASSERT_EQ (observer.connect (3000), 0);
    const auto inputs = observer.listSinkInputs();
    ASSERT_TRUE (inputs.has_value());
    ASSERT_EQ (inputs->size(), 1u);
    EXPECT_EQ (inputs->front().processId, (std::uint32_t)platform::currentProcessId());
    EXPECT_TRUE (inputs->front().ownConnection);

    engine.stop();
    engine.start (1.0f, true);
    std::this_thread::sleep_for (300ms);
    const auto loud = recordMonitor (server, "cable_fixture", 24000);
    ASSERT_EQ (loud.left.size(), 24000u);
    EXPECT_LE (loud.peak, CallFeedReader::ceiling + 1.0e-5f);
    EXPECT_GT (loud.peak, 0.85f);
    EXPECT_LE (feed.getStatus().outputPeak, CallFeedReader::ceiling + 1.0e-5f);

    feed.stop();
    EXPECT_EQ (feed.getStatus().state, CallFeedStatus::off);
    EXPECT_FALSE (tap.isActive());
}

TEST_F (CallFeedOnPulse, aCableThatGoesAwayIsRetriedAndUsedAgainWhenItComesBack)
{
    CallFeed feed (tap);
    ASSERT_TRUE (sendTone (feed)) << feed.getStatus().message;

    ASSERT_TRUE (server.unloadModule (cableModule));
    ASSERT_TRUE (waitFor ([&]
                          {
                              return feed.getStatus().state == CallFeedStatus::retrying;
                          },
                          3000ms));
    EXPECT_EQ (feed.getStatus().message, "The cable was disconnected. Trying again.");
    EXPECT_EQ (feed.getStatus().outputPeak, 0.0f);
    EXPECT_FALSE (tap.isActive());

    // The retry 2 s later finds no cable (its open can take a while on a loaded machine).
    EXPECT_TRUE (waitFor ([&]
                          {
                              return feed.getStatus().message == "The cable is not connected. Trying again.";
                          },
                          6000ms))
        << feed.getStatus().message;
    EXPECT_EQ (feed.getStatus().state, CallFeedStatus::retrying);

    ASSERT_GE (server.loadNullSink ("cable_fixture", "CABLE Input (Fixture)"), 0);
    const auto back = std::chrono::steady_clock::now();
    ASSERT_TRUE (waitFor ([&]
                          {
                              return feed.getStatus().state == CallFeedStatus::sending;
                          },
                          3000ms));
    const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - back).count();
    EXPECT_LE (seconds, 2.5);
    std::this_thread::sleep_for (300ms);
    const auto again = recordMonitor (server, "cable_fixture", 12000);
    ASSERT_EQ (again.left.size(), 12000u);
    EXPECT_NEAR (again.crossingsPerSecond, 880.0, 60.0) << again.gaps << " gaps";
}

TEST_F (CallFeedOnPulse, aDeviceRestartReopensTheCableAtTheNewRate)
{
    CallFeed feed (tap);
    ASSERT_TRUE (sendTone (feed)) << feed.getStatus().message;
    tap.setSampleRate (44100);
    EXPECT_FALSE (tap.isActive()) << "nothing of the new format reaches the old session";
    ASSERT_TRUE (waitFor ([&]
                          {
                              return feed.getStatus().state == CallFeedStatus::sending && tap.isActive();
                          },
                          3000ms));
    const auto inputs = server.pactl ({ "list", "sink-inputs" });
    EXPECT_TRUE (inputs.contains ("44100Hz")) << inputs;
}

TEST (CallFeedWithoutServer, noServerMeansNoCablesAndTheNotConnectedStateNeverACrash)
{
    const auto saved = juce::SystemStats::getEnvironmentVariable ("PULSE_SERVER", {});
    const auto missing = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("rvl-no-pulse-" + juce::String (juce::Random::getSystemRandom().nextInt64()));
    platform::setEnvironmentVariable ("PULSE_SERVER", ("unix:" + missing.getFullPathName()).toRawUTF8());

    EXPECT_TRUE (CallFeed::findVirtualCables().empty());
    CallFeedTap tap;
    CallFeed feed (tap);
    feed.start ({ "cable_fixture", "CABLE Input (Fixture)" });
    EXPECT_TRUE (waitFor ([&]
                          {
                              return feed.getStatus().state == CallFeedStatus::retrying;
                          },
                          3000ms));
    EXPECT_EQ (feed.getStatus().message, "The cable is not connected. Trying again.");
    const auto before = std::chrono::steady_clock::now();
    feed.stop(); // wakes the 2 s pause at once
    EXPECT_LT (std::chrono::steady_clock::now() - before, 500ms);
    EXPECT_EQ (feed.getStatus().state, CallFeedStatus::off);

    platform::setEnvironmentVariable ("PULSE_SERVER", saved.isEmpty() ? nullptr : saved.toRawUTF8());
}
} // namespace rvl
