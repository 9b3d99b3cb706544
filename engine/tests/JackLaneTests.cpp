/*
 * Runs an engine whose music captures come from a scripted factory, so that a test decides what
 * each capture delivers and when. The fixture starts the server, builds the engine on it and waits
 * for the controller to settle; the test then connects, selects a player and starts its stream.
 * From there a feeder thread supplies frames while the main thread pumps messages and upkeep until
 * the lane's meter moves. Readings are collected while everything still runs and judged after the
 * feeder has been joined.
 */
#include "engine/AudioEngine.h"
#include "engine/EngineConfigurationHost.h"
#include "engine/tests/ScriptedCapture.h"
#include "tests/support/EngineTestSupport.h"
#include "tests/support/JackServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

/*  The capture lanes on a real callback thread: a private JACK server runs the engine
    while a thread of the test plays the capture thread and feeds the music lane at 48 kHz. */

namespace rvl
{
namespace
{
struct JackLaneTest : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI gui;
    test::JackServer server;
    test::EngineFolder folder;
    test::ScriptedCaptures captures;
    std::unique_ptr<AudioEngine> engine;
    std::unique_ptr<AudioConfigurationController> controller;

    void SetUp() override
    {
        RVL_REQUIRE_JACKD();
        ASSERT_TRUE (server.start()) << "jackd did not start";
        engine = std::make_unique<AudioEngine> (false, true, "", folder.path(), false, DeviceTypeFactory {}, captures.factory());
        controller = createAudioConfigurationController (*engine);
        // connect() tells from the same busy flag that its own request has finished, so the
        // controller's start-up work must be over first.
        ASSERT_TRUE (test::pumpUntil ([&]
                                      {
                                          return ! controller->getStatus().busy;
                                      },
                                      5000));
    }

    // The controller works on the engine, so it goes first, and the server outlives both.
    // GoogleTest also calls this after a failed SetUp, when both pointers may still be null.
    void TearDown() override
    {
        controller.reset();
        engine.reset();
        server.stop();
    }

    // A refused request also leaves the controller idle, so the status text has to confirm the
    // connection.
    bool connect()
    {
        AudioConfigurationRequest r;
        r.backend = 2;
        r.inputDeviceName = r.outputDeviceName = "system";
        controller->configure (r, AudioConfigurationController::startAudio);
        return test::pumpUntil ([&]
                                {
                                    return ! controller->getStatus().busy;
                                },
                                8000)
               && controller->getStatus().text == "Connected.";
    }
};
} // namespace

TEST_F (JackLaneTest, capturedMusicFedAtItsOwnPaceIsHeardWhileTheDeviceRuns)
{
    ASSERT_TRUE (connect()) << controller->getStatus().text;
    MusicApplication player;
    player.executablePath = "/usr/bin/player";
    player.displayName = "Player";
    ASSERT_TRUE (engine->setMusicApplication (player)) << "selection while callbacks run";
    // Selecting the application is what creates the capture; at() throws if none was made.
    auto& capture = *captures.made.at (0);
    EXPECT_TRUE (capture.engineRunning);
    EXPECT_TRUE (capture.asio) << "the JACK backend stands for ASIO";
    capture.startStream (platform::routeSeparateEndpoint);

    // Between here and join() nothing may return early: destroying a joinable std::thread ends the
    // process. Results are therefore stored first and checked afterwards, without ASSERT macros in
    // between.
    std::atomic<bool> stop { false };
    std::thread feeder ([&]
                        {
                            const auto start = std::chrono::steady_clock::now();
                            std::int64_t fed = 0;
                            while (! stop)
                            {
                                // Frames owed since the start, so late wake-ups don't add up to
                                // drift. At 25 ms 1200 are due: with 960 fed, one more block makes
                                // 1440, and the next waits until 30 ms have passed.
                                const auto due = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count() * 48000.0;
                                if ((double)fed < due)
                                {
                                    capture.feed (480);
                                    fed += 480;
                                }
                                std::this_thread::sleep_for (std::chrono::milliseconds (2));
                            }
                        });
    // The host's upkeep runs on the message thread's timer: a lane whose stream restarted
    // waits for it to prepare the lane's chain again.
    const auto upkeep = [this]
    {
        engine->getVstHost().serviceDeferredWork();
    };
    const bool heard = test::pumpUntil ([&]
                                        {
                                            upkeep();
                                            return engine->getLaneSource (0)->getHeadphoneMusicConfirmed().load()
                                                   && engine->getLaneControl (0).getStreamMeter().peekReading().left > 0.0f;
                                        },
                                        3000);
    // Throws away the maximum held from the start of the stream, so the next reading covers only
    // the 500 ms that follow.
    engine->getLaneControl (0).getStreamMeter().takeReading();
    test::pumpFor (500);
    const auto streamPeak = engine->getLaneControl (0).getStreamMeter().takeReading();
    const auto routing = engine->describeRouting();
    const auto snapshot = engine->getStatusSnapshot();
    stop = true;
    feeder.join();

    EXPECT_TRUE (heard);
    EXPECT_NEAR (streamPeak.left, 0.25f, 0.01f);
    EXPECT_TRUE (engine->getMusicMonitorState());
    // The prefix stops before the underrun count, which may differ from run to run.
    EXPECT_TRUE (routing.startsWith ("48000 Hz / 256 samples\nReported underruns: ")) << routing;
    EXPECT_TRUE (routing.contains ("\nMusic capture: Captured music monitoring on. Stream unchanged.\n")) << routing;
    EXPECT_TRUE ((bool)snapshot["activeDevicePresent"]);
    EXPECT_GT ((juce::int64)snapshot["performance"]["callbackCount"], 0) << juce::JSON::toString (snapshot["performance"]);
}
} // namespace rvl
