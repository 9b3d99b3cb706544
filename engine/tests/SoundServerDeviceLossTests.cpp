#include "engine/AudioEngine.h"
#include "engine/EngineConfigurationHost.h"
#include "tests/support/EngineTestSupport.h"
#include "tests/support/PulseServer.h"

#include <gtest/gtest.h>

/*  The engine on the sound-server backend when its chosen device is not there: gone while
    audio runs, or named in the settings but no longer on the server. */

namespace rvl
{
namespace
{
struct SoundServerDeviceLoss : ::testing::Test
{
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    test::PulseServer server;
    test::EngineFolder vst;
    std::unique_ptr<AudioEngine> engine;
    std::unique_ptr<AudioConfigurationController> controller;
    int micModule = -1, phonesModule = -1;

    void SetUp() override
    {
        RVL_REQUIRE_PULSEAUDIO();
        ASSERT_TRUE (server.start());
        phonesModule = server.loadNullSink ("phones", "Headphones");
        micModule = server.loadNullSource ("mic", "Microphone");
        ASSERT_GE (phonesModule, 0);
        ASSERT_GE (micModule, 0);
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        engine = std::make_unique<AudioEngine> (false, false, "", vst.path(), false);
        controller = createAudioConfigurationController (*engine);
    }

    void TearDown() override
    {
        controller.reset();
        engine.reset();
        gui.reset();
    }

    std::string start (const std::string& mic, const std::string& phones)
    {
        AudioConfigurationRequest r;
        r.backend = 0;
        r.inputDeviceName = mic;
        r.outputDeviceName = phones;
        controller->configure (r, AudioConfigurationController::startAudio);
        test::pumpUntil ([&]
                         {
                             return ! controller->getStatus().busy;
                         },
                         10000);
        return controller->getStatus().text;
    }
};

// The connection check that serves every backend sees the stopped device and names what went.
TEST_F (SoundServerDeviceLoss, aDeviceThatGoesAwayWhileAudioRunsIsReportedDisconnected)
{
    struct Case
    {
        bool microphone;
        const char* status;
    };
    for (const auto& c : { Case { true, "Microphone disconnected. Connect it, then reconnect. Mic stays muted." },
                           Case { false, "Headphones disconnected. Connect them, then reconnect. Mic stays muted." } })
    {
        SCOPED_TRACE (c.status);
        if (micModule < 0)
            micModule = server.loadNullSource ("mic", "Microphone");
        if (phonesModule < 0)
            phonesModule = server.loadNullSink ("phones", "Headphones");
        ASSERT_EQ (start ("mic", "phones"), "Connected.");
        ASSERT_TRUE (engine->isDeviceOpen());

        auto& module = c.microphone ? micModule : phonesModule;
        ASSERT_TRUE (server.unloadModule (module));
        module = -1;
        EXPECT_TRUE (test::pumpUntil ([&]
                                      {
                                          engine->checkDeviceConnection();
                                          return ! engine->isDeviceOpen();
                                      },
                                      10000));
        EXPECT_EQ (engine->getStatusText(), c.status);
    }
}

// Settings written on another day name a headset that is not plugged in now: nothing opens
// in its place, and the text says to choose again.
TEST_F (SoundServerDeviceLoss, aStoredNameTheServerNoLongerHasOpensNothing)
{
    EXPECT_TRUE (juce::String (start ("usb_headset_mic", "phones")).startsWith ("Selected device unavailable"))
        << controller->getStatus().text;
    EXPECT_FALSE (engine->isDeviceOpen());
    EXPECT_TRUE (server.pactl ({ "list", "short", "source-outputs" }).trim().isEmpty()) << "another microphone was opened in its place";
}
} // namespace
} // namespace rvl
