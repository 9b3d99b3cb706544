#include "engine/AudioEngine.h"
#include "engine/EngineConfigurationHost.h"
#include "io/tests/CaptureFixture.h"
#include "tests/support/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <unistd.h>

/*  The engine on the shared sound-server backend: its device is the headset of a private
    PulseAudio server whose one sink is that headset, and a player started with PULSE_SINK
    plays there too. */

namespace rvl
{
namespace
{
struct SoundServerRouteTest : test::CaptureFixture
{
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    test::EngineFolder vst;
    std::unique_ptr<AudioEngine> engine;
    std::unique_ptr<AudioConfigurationController> controller;

    std::vector<std::pair<juce::String, juce::String>> initialSinks() const override { return { { "headset", "Headset" } }; }
    std::vector<std::pair<juce::String, juce::String>> initialSources() const override
    {
        return { { "headset_mic", "Headset Microphone" } };
    }

    void SetUp() override
    {
        test::CaptureFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        engine = std::make_unique<AudioEngine> (false, true, "", vst.path(), true);
        controller = createAudioConfigurationController (*engine);
    }

    void TearDown() override
    {
        controller.reset();
        engine.reset();
        gui.reset();
        test::CaptureFixture::TearDown();
    }

    bool connect (const juce::String& headphones = "headset")
    {
        AudioConfigurationRequest r;
        r.backend = 0;
        r.inputDeviceName = "headset_mic";
        r.outputDeviceName = headphones.toStdString();
        controller->configure (r, AudioConfigurationController::startAudio);
        return test::pumpUntil ([&]
                                {
                                    return ! controller->getStatus().busy;
                                },
                                8000)
               && controller->getStatus().text == "Connected.";
    }

    platform::ChildProcess& playWithPulseSink (const juce::String& sink, int hz)
    {
        return launch ({ "/usr/bin/env", "PULSE_SINK=" + sink, "/usr/bin/paplay", "--latency-msec=20", tone (hz).getFullPathName() });
    }

    bool routeBecomes (int routeClass, int timeoutMs = 8000)
    {
        return test::pumpUntil ([&]
                                {
                                    return engine->getLaneRouteState (0).routeClass == routeClass;
                                },
                                timeoutMs);
    }
};

TEST_F (SoundServerRouteTest, aPlayerOnTheHeadsetTheEnginePlaysOnIsVerifiedAsDirectAndFollowsTheEnginesStream)
{
    ASSERT_TRUE (connect()) << controller->getStatus().text;
    auto& player = playWithPulseSink ("headset", 440);
    MusicApplication application;
    application.executablePath = playerPath;
    application.displayName = "pacat";
    ASSERT_TRUE (engine->setMusicApplication (application));
    ASSERT_TRUE (test::pumpUntil ([&]
                                  {
                                      return engine->isLaneCapturing (0);
                                  },
                                  5000));
    EXPECT_EQ (engine->getLaneRouteState (0).targetProcessId, (std::uint32_t)player.processId());

    // The engine's own stream plays on the headset.
    ASSERT_TRUE (routeBecomes (platform::routeDirectPlayback)) << engine->getLaneSource (0)->getDiagnosticText();
    const auto direct = engine->getLaneRouteState (0);
    EXPECT_EQ (direct.routeDoubt, platform::doubtNone);
    EXPECT_FALSE (direct.usable) << "the user already hears the player in the headset";
    EXPECT_FALSE (engine->canListenToStream());
    EXPECT_TRUE (engine->getLaneSource (0)->getDiagnosticText().contains ("Mixer output: headset (headset)"));

    // The user chooses new speakers for the mixer: the player on the headset is now separate.
    ASSERT_GE (server.loadNullSink ("speakers", "Speakers"), 0);
    ASSERT_TRUE (connect ("speakers")) << controller->getStatus().text;
    ASSERT_TRUE (routeBecomes (platform::routeSeparateEndpoint)) << engine->getLaneSource (0)->getDiagnosticText();
    EXPECT_TRUE (engine->getLaneRouteState (0).usable);
    EXPECT_TRUE (engine->getLaneSource (0)->getDiagnosticText().contains ("Mixer output: speakers (speakers)"));
}
/** Each thread of this process but the main one, with the name the kernel shows for it. */
std::vector<std::pair<int, juce::String>> namedThreads()
{
    std::vector<std::pair<int, juce::String>> threads;
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc/self/task"), false, "*", juce::File::findDirectories))
    {
        const auto tid = entry.getFile().getFileName().getIntValue();
        if (tid != (int)getpid())
            threads.emplace_back (tid, entry.getFile().getChildFile ("comm").loadFileAsString().trim());
    }
    std::sort (threads.begin(), threads.end());
#if defined(__SANITIZE_THREAD__)
    // The thread checker starts a background thread of its own before main, so the process's
    // first thread after the main one is the checker's, not ours.
    if (! threads.empty())
        threads.erase (threads.begin());
#endif
    return threads;
}

// With the engine live on the sound server and a player captured beside it, every thread
// of the process carries a name of its own: one that shows the executable's name (what a
// thread inherits when nobody names it) is one of ours that top -H cannot tell apart.
TEST_F (SoundServerRouteTest, everyThreadOfTheRunningEngineCarriesAName)
{
    ASSERT_TRUE (connect()) << controller->getStatus().text;
    ASSERT_TRUE (test::goLiveWhenFree (*engine, 5000));
    auto& player = playWithPulseSink ("headset", 440);
    ASSERT_TRUE (player.isRunning());
    ASSERT_TRUE (test::pumpUntil ([&]
                                  {
                                      return engine->getPerformanceReport (true)["callbackCount"].toString().getLargeIntValue() > 50;
                                  },
                                  10000));
    const auto unnamed = juce::File ("/proc/self/comm").loadFileAsString().trim();
    const auto threads = namedThreads();
    bool audioThread = false;
    for (const auto& [tid, name] : threads)
    {
        EXPECT_NE (name, unnamed) << "thread " << tid << " has no name of its own";
        audioThread = audioThread || name == "rvl-audio";
    }
    EXPECT_TRUE (audioThread) << "the device's thread is not among " << threads.size();
    EXPECT_GE (threads.size(), 3u);
}

} // namespace
} // namespace rvl
