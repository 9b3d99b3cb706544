#include "app/QuitAfterAudioConfiguration.h"
#include "engine/AudioConfigurationController.h"
#include "tests/support/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>

namespace rvl
{
namespace
{
/** A driver whose probe takes as long as the test wants. */
struct SlowHost final : AudioConfigurationHost
{
    // Both flags are references to the test's locals. They are declared before the controller that
    // owns this host, so they are destroyed after it and stay valid while the probe loop reads
    // them.
    std::atomic<bool>& applying;
    std::atomic<bool>& release;
    SlowHost (std::atomic<bool>& a, std::atomic<bool>& r)
        : applying (a)
        , release (r)
    {
    }

    bool beginWorkerThread() override { return true; }
    void endWorkerThread() override { }
    void holdAudio() override { }
    AudioDeviceNames listDevices (int) override { return {}; }
    AudioConfigurationRequest getDefaultRequest (int) override { return {}; }
    DeviceCapabilities probeCapabilities (const AudioConfigurationRequest&) override
    {
        // Set before the loop, so a test that sees it true knows the probe has been entered and
        // cannot return until release is set.
        applying = true;
        while (! release)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        return {};
    }
    std::string applyConfiguration (const AudioConfigurationRequest&, bool, std::function<bool()>) override { return {}; }
    void stopAudio() override { }
    AudioConfigurationRequest getCurrentRequest() override { return {}; }
    AudioRuntimeReport reportRuntime() override { return {}; }
    bool showDriverPanel() override { return false; }
    bool goLive (const VocalModeRevision&) override { return false; }
};

TEST (QuitAfterAudioConfiguration, quitsOnlyOnceTheBusyWorkerHasEndedHoweverLongItTakes)
{
    juce::ScopedJuceInitialiser_GUI framework;
    std::atomic<bool> applying { false }, release { false };
    AudioConfigurationController controller (std::make_unique<SlowHost> (applying, release), {}, 1);
    AudioConfigurationRequest request;
    request.inputDeviceName = "Mic";
    request.outputDeviceName = "Phones";
    controller.configure (request, AudioConfigurationController::startAudio);
    // Without this wait the waiter could begin before the probe does, and the test would not cover
    // a busy worker.
    ASSERT_TRUE (test::pumpUntil ([&]
                                  {
                                      return applying.load();
                                  },
                                  2000));

    int quits = 0;
    QuitAfterAudioConfiguration waiter;
    waiter.begin (controller, [&]
                  {
                      ++quits;
                  });
    test::pumpFor (300);
    EXPECT_EQ (quits, 0) << "quit while the device worker was still applying";
    EXPECT_TRUE (waiter.isWaiting());

    release = true;
    // Taken just after the release, so the limit of 200 ms covers only the time to notice the end,
    // not the 300 ms spent holding the worker.
    const auto released = juce::Time::getMillisecondCounterHiRes();
    EXPECT_TRUE (test::pumpUntil ([&]
                                  {
                                      return quits == 1;
                                  },
                                  2000));
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - released, 200.0) << "the 15 ms poll is slow to notice";
    EXPECT_TRUE (controller.isFinished());
    EXPECT_FALSE (waiter.isWaiting());
    // Keeps messages running for several more 15 ms polls, so a second quit would have time to
    // show up in the count.
    test::pumpFor (60);
    EXPECT_EQ (quits, 1) << "the quit action runs once";
}
} // namespace
} // namespace rvl
