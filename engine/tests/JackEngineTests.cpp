#include "engine/AudioEngine.h"
#include "engine/EngineConfigurationHost.h"
#include "tests/support/EngineTestSupport.h"
#include "tests/support/JackFrameClock.h"
#include "tests/support/JackServer.h"
#include "tests/support/ObsConsumer.h"
#include "tests/support/ToolOutput.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <sstream>

/*  These tests run the real engine on a private JACK server (the "ASIO" backend): the
    dummy driver at 48000 Hz with 256-frame periods. Each starts and stops its own. */

namespace rvl
{
namespace
{
/** The engine's own host with every apply counted and timed. */
class CountingHost final : public AudioConfigurationHost
{
public:
    CountingHost (std::unique_ptr<AudioConfigurationHost> h, std::vector<double>& t)
        : inner (std::move (h))
        , times (t)
    {
    }

    bool beginWorkerThread() override { return inner->beginWorkerThread(); }
    void endWorkerThread() override { inner->endWorkerThread(); }
    void holdAudio() override { inner->holdAudio(); }
    AudioDeviceNames listDevices (int b) override { return inner->listDevices (b); }
    AudioConfigurationRequest getDefaultRequest (int b) override { return inner->getDefaultRequest (b); }
    DeviceCapabilities probeCapabilities (const AudioConfigurationRequest& r) override { return inner->probeCapabilities (r); }
    std::string applyConfiguration (const AudioConfigurationRequest& r, bool start, std::function<bool()> check) override
    {
        times.push_back (juce::Time::getMillisecondCounterHiRes());
        return inner->applyConfiguration (r, start, std::move (check));
    }
    void stopAudio() override { inner->stopAudio(); }
    AudioConfigurationRequest getCurrentRequest() override { return inner->getCurrentRequest(); }
    AudioRuntimeReport reportRuntime() override { return inner->reportRuntime(); }
    bool showDriverPanel() override { return inner->showDriverPanel(); }
    bool goLive (const VocalModeRevision& e) override { return inner->goLive (e); }

private:
    std::unique_ptr<AudioConfigurationHost> inner;
    std::vector<double>& times;
};

struct JackEngineTest : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI gui;
    test::JackServer server;
    test::EngineFolder folder;
    std::unique_ptr<AudioEngine> engine;
    std::unique_ptr<AudioConfigurationController> controller;

    void SetUp() override
    {
        RVL_REQUIRE_JACKD();
        ASSERT_TRUE (server.start()) << "jackd did not start";
    }

    void TearDown() override
    {
        controller.reset();
        engine.reset();
        server.stop();
    }

    void makeEngine (bool obs = false, std::string suffix = {})
    {
        engine = std::make_unique<AudioEngine> (obs, true, std::move (suffix), folder.path(), false);
        controller = createAudioConfigurationController (*engine);
        ASSERT_TRUE (test::pumpUntil ([&]
                                      {
                                          return ! controller->getStatus().busy;
                                      },
                                      5000));
    }

    bool connect (AudioConfigurationRequest request = test::jackSystemRequest())
    {
        controller->configure (request, AudioConfigurationController::startAudio);
        return test::pumpUntil ([&]
                                {
                                    return ! controller->getStatus().busy;
                                },
                                8000)
               && controller->getStatus().text == "Connected.";
    }
};

/** Since the device started: how long the engine's callbacks took, and the gaps between them. */
std::string callbackTimes (AudioEngine& engine)
{
    const auto& h = engine.getCallbackStatistics();
    const auto summary = h.summarise();
    std::uint64_t gaps = 0; // starts more than one and a half periods (8 ms) apart
    for (int i = 80; i < PerformanceHistogram::intervalBuckets; ++i)
        gaps += h.getIntervalBucket (i);
    std::ostringstream text;
    text << "the longest callback " << summary.maxUs << " us, p99 " << summary.p99.valueUs << " us, " << summary.deadlineMisses
         << " over their period, " << gaps << " gaps above 8 ms (" << summary.intervalOverflows << " above 51 ms)";
    return text.str();
}
} // namespace

TEST_F (JackEngineTest, theControllerOpensTheServerAndTheSyntheticVoiceReachesTheStreamAtTheDeviceRate)
{
    makeEngine();
    ASSERT_TRUE (connect()) << controller->getStatus().text;
    EXPECT_EQ (engine->getStatusText(), "Connected.");
    EXPECT_TRUE (engine->isDeviceOpen());
    EXPECT_EQ (engine->getSampleRate(), 48000u);
    EXPECT_EQ (engine->getMicrophoneState(), 2); // held until go-live
    EXPECT_EQ (engine->getLastWorkingRequest().sampleRate, 48000.0);
    EXPECT_EQ (engine->getLastWorkingRequest().bufferSize, 256);

    // Other JACK programs list the mixer by its own name.
    juce::String ports;
    ASSERT_TRUE (test::runToolForOutput ({ "/usr/bin/jack_lsp" }, 10000, ports));
    EXPECT_TRUE (ports.contains ("Ravelinthorpe:")) << ports;
    EXPECT_FALSE (ports.contains ("JUCEJack")) << ports;

    ASSERT_TRUE (test::goLiveWhenFree (*engine));
    EXPECT_EQ (engine->getMicrophoneState(), 0);

    // Take the final Stream as its consumer would.
    auto& tap = engine->getStreamTap();
    tap.attach();
    tap.resync();

    // The server's own cycles are the yardstick: on a loaded machine the dummy driver itself
    // runs slower than the wall clock, and the engine must still take every cycle it runs and
    // end each callback within its period (the dummy server does not wait for a late
    // client: the cycles it runs meanwhile are lost to it). A busy machine (or the host of a virtual one) also stalls a
    // thread now and then, the idle client's as much as the engine's, so that a few seconds
    // lose cycles that are not the engine's; a fault of the engine's shows in every window,
    // so one window that holds is enough.
    test::JackFrameClock serverClock;
    ASSERT_TRUE (serverClock.isOpen());
    const test::JackIdleClient idle;
    ASSERT_TRUE (idle.isActive());
    ASSERT_TRUE (test::pumpUntil ([&]
                                  {
                                      return idle.cycles() > 0;
                                  },
                                  5000));
    std::vector<StereoFrame> frames (4096);
    double energy = 0.0;
    std::int64_t framesRead = 0, signChanges = 0;
    float previous = 0.0f;
    bool held = false;
    std::ostringstream windows;
    for (int window = 0; window < 3 && ! held; ++window)
    {
        const auto serverFramesBefore = *serverClock.frames();
        const auto callbacksBefore = engine->getCallbackStatistics().getCallbacks();
        const auto overrunsBefore = engine->getCallbackStatistics().summarise().deadlineMisses;
        const auto idleBefore = idle.cycles();
        const auto start = juce::Time::getMillisecondCounterHiRes();
        // Three seconds: on a loaded machine a cycle or two late at either end of the window
        // moved a one-second rate out of its tenth.
        while (juce::Time::getMillisecondCounterHiRes() - start < 3000.0)
        {
            const auto n = tap.read (frames.data(), (int)frames.size());
            for (int i = 0; i < n; ++i)
            {
                const auto x = frames[(size_t)i].left;
                energy += (double)x * (double)x;
                if (framesRead > 4800 && ((x > 0.0f) != (previous > 0.0f)))
                    ++signChanges;
                previous = x;
                ++framesRead;
            }
            test::pumpFor (5);
        }
        const auto elapsedS = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
        const auto callbacks = (double)(engine->getCallbackStatistics().getCallbacks() - callbacksBefore);
        const auto overruns = engine->getCallbackStatistics().summarise().deadlineMisses - overrunsBefore;
        const auto idleCycles = (double)(idle.cycles() - idleBefore);
        const auto serverFrames = (double)(std::uint32_t) (*serverClock.frames() - serverFramesBefore);
        const auto cycles = serverFrames / 256.0;
        windows << "\n"
                << callbacks << " callbacks in " << elapsedS << " s; the server ran " << cycles << " cycles, the idle client "
                << idleCycles << "; " << overruns << " callbacks longer than the period";
        // One callback of the device's 256 frames per server cycle, give or take a cycle at
        // either end, of the cycles lost no more than the idle client lost and a tenth, and
        // hardly one callback past its period, in a window where the server ran at least a
        // third of the wall clock.
        EXPECT_LE (callbacks, cycles + 2.0) << windows.str();
        held = serverFrames > 48000.0 && cycles - callbacks <= juce::jmax (0.0, cycles - idleCycles) + 2.0 + cycles * 0.1
               && overruns <= 2;
    }
    std::cout << "JACK windows:" << windows.str() << "\n"
              << callbackTimes (*engine) << std::endl;
    EXPECT_TRUE (held) << "in no window did the engine take every cycle (but what the idle client lost, and a tenth) and end "
                          "its callbacks within their period:"
                       << windows.str() << "\nSince its start, " << callbackTimes (*engine);

    ASSERT_GT (framesRead, 24000);
    EXPECT_GT (std::sqrt (energy / (double)framesRead), 1.0e-4);
    // 660 Hz crosses zero 1,320 times a second.
    const auto crossingsPerSecond = (double)signChanges / ((double)(framesRead - 4800) / 48000.0);
    std::cout << "Stream: " << framesRead << " frames, " << crossingsPerSecond << " zero crossings/s" << std::endl;
    EXPECT_NEAR (crossingsPerSecond, 1320.0, 150.0);

    const auto out = engine->getPeakMeter (AudioEngine::headphoneOutputPeak).takeReading();
    EXPECT_TRUE (out.valid);
    EXPECT_GT (out.left, 0.0f); // the device's headphone pair carries the voice
}

TEST_F (JackEngineTest, aRateTheServerDoesNotOfferIsRefusedWithTheSentence)
{
    makeEngine();
    auto request = test::jackSystemRequest();
    request.sampleRate = 44100.0;
    controller->configure (request, AudioConfigurationController::startAudio);
    ASSERT_TRUE (test::pumpUntil ([&]
                                  {
                                      return ! controller->getStatus().busy;
                                  },
                                  8000));
    const auto status = controller->getStatus();
    EXPECT_EQ (status.text, "Sample rate is not advertised by this device. Audio stays stopped; mic muted.");
    EXPECT_FALSE (status.succeeded);
    EXPECT_FALSE (engine->isDeviceOpen());
    EXPECT_EQ (engine->getMicrophoneState(), 2);
}

TEST_F (JackEngineTest, stoppingTheServerMidRunStopsAudioWithTheDisconnectSentenceAndTheMicMuted)
{
    makeEngine();
    ASSERT_TRUE (connect());
    ASSERT_TRUE (test::goLiveWhenFree (*engine));
    ASSERT_TRUE (test::pumpUntil ([&]
                                  {
                                      return controller->getStatus().runtime.deviceOpen;
                                  },
                                  2000));

    server.stop();
    ASSERT_TRUE (test::pumpUntil ([&]
                                  {
                                      return ! controller->getStatus().audioRequested;
                                  },
                                  5000));
    EXPECT_EQ (controller->getStatus().text, "Microphone disconnected. Connect it, then reconnect. Mic stays muted.");
    EXPECT_EQ (engine->getStatusText(), "Microphone disconnected. Connect it, then reconnect. Mic stays muted.");
    EXPECT_FALSE (engine->isDeviceOpen());
    EXPECT_EQ (engine->getMicrophoneState(), 2);
    EXPECT_FALSE (engine->getLiveReadiness());
    EXPECT_FALSE (engine->goLive());
}

TEST_F (JackEngineTest, threeQuickRequestsOpenTheDeviceOnceAfterTheDebounce)
{
    engine = std::make_unique<AudioEngine> (false, true, "", folder.path(), false);
    std::vector<double> applies;
    controller = std::make_unique<AudioConfigurationController> (
        std::make_unique<CountingHost> (createEngineConfigurationHost (*engine), applies), engine->getCurrentRequest(),
        configurationDebounceMs);
    ASSERT_TRUE (test::pumpUntil ([&]
                                  {
                                      return ! controller->getStatus().busy;
                                  },
                                  5000));

    double third = 0.0;
    for (int i = 0; i < 3; ++i)
    {
        auto request = test::jackSystemRequest();
        // The first two would be refused if they were ever applied.
        request.sampleRate = i < 2 ? 44100.0 : 0.0;
        request.timer1ms = i == 2;
        controller->configure (request, AudioConfigurationController::startAudio);
        third = juce::Time::getMillisecondCounterHiRes();
        if (i < 2)
            test::pumpFor (40);
    }
    ASSERT_TRUE (test::pumpUntil ([&]
                                  {
                                      return ! controller->getStatus().busy;
                                  },
                                  8000));
    EXPECT_EQ (controller->getStatus().text, "Connected.");
    ASSERT_EQ (applies.size(), 1u);
    EXPECT_GE (applies[0] - third, 115.0);
    EXPECT_LT (applies[0] - third, 1500.0); // loose: loaded machines pump late
    EXPECT_TRUE (engine->getCurrentRequest().timer1ms);
}

TEST_F (JackEngineTest, anObsConsumerReadsTheStreamWhileTheEngineRunsOnJack)
{
    const std::string suffix = ".test.j" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()).toStdString();
    makeEngine (true, suffix);
    ASSERT_TRUE (connect());
    ASSERT_TRUE (test::goLiveWhenFree (*engine));

    test::ObsConsumer consumer;
    ASSERT_TRUE (test::pumpUntil ([&]
                                  {
                                      return consumer.open (suffix);
                                  },
                                  2000));
    consumer.beat();
    ASSERT_TRUE (test::pumpUntil ([&]
                                  {
                                      consumer.beat();
                                      return engine->getObsStatus() == 2;
                                  },
                                  3000));

    // Read until 180 slots (1.8 s of audio) are in; a busy machine may take longer. Where the
    // producer wakes more than 50 ms late it sets its time stamps anew, which a loaded machine
    // does now and then: most slots still follow the one before without a break.
    std::uint64_t read = consumer.word (0x40), slots = 0, discontinuities = 0, lastTime = 0, lastGeneration = 0;
    double energy = 0.0;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    while (slots < 180 && juce::Time::getMillisecondCounterHiRes() - start < 20000.0)
    {
        consumer.beat();
        EXPECT_LT (getPerformanceCounterNanoseconds() - consumer.word (0x88), 200000000ull); // producer heartbeat is fresh
        for (const auto written = consumer.word (0x40); read < written; ++read)
        {
            const auto s = consumer.slot (read);
            EXPECT_EQ (s.frames, 480u);
            EXPECT_EQ (s.rate, 48000u);
            if (slots > 0 && (s.generation != lastGeneration || s.timestamp != lastTime + 10000000ull))
                ++discontinuities;
            lastGeneration = s.generation;
            lastTime = s.timestamp;
            energy += s.energy;
            ++slots;
        }
        consumer.setWord (0x80, read);
        test::pumpFor (4);
    }
    const auto drops = consumer.word (0xD0);
    std::cout << "OBS consumer: " << slots << " slots in " << juce::roundToInt (juce::Time::getMillisecondCounterHiRes() - start)
              << " ms, " << discontinuities << " discontinuities, " << drops << " drops" << std::endl;
    EXPECT_GE (slots, 180u);
    EXPECT_LE (discontinuities * 10, slots) << "fewer than nine slots in ten follow the one before";
    EXPECT_EQ (drops, 0u);
    EXPECT_GT (energy, 0.0);

    controller.reset();
    engine.reset();
    EXPECT_EQ (consumer.word (0x88), 0u);
    EXPECT_EQ (consumer.word (0xA8), 0u);
    platform::SharedMemorySection::unlink (test::ObsConsumer::sectionName (suffix));
}

// JACK makes its process thread on whichever thread opened the client (the configuration
// worker), and a thread takes its maker's name: the one that runs the callback names itself.
TEST_F (JackEngineTest, theThreadThatRunsTheCallbackIsNamedForTheAudio)
{
    makeEngine();
    ASSERT_TRUE (connect()) << controller->getStatus().text;
    ASSERT_TRUE (test::pumpUntil ([&]
                                  {
                                      return engine->getCallbackStatistics().getCallbacks() > 20;
                                  },
                                  10000));
    juce::StringArray names;
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc/self/task"), false, "*", juce::File::findDirectories))
        names.add (entry.getFile().getChildFile ("comm").loadFileAsString().trim());
    EXPECT_TRUE (names.contains ("rvl-audio")) << names.joinIntoString (", ");
}

TEST_F (JackEngineTest, destroyingAnOpenEngineStopsAudioFirst)
{
    makeEngine();
    ASSERT_TRUE (connect());
    controller.reset(); // the worker stops audio as it ends
    EXPECT_FALSE (engine->isDeviceOpen());
    EXPECT_EQ (engine->getStatusText(), "Audio stopped. Your microphone is muted.");
    engine.reset();
}
} // namespace rvl
