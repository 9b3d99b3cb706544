/*
 * Runs the Audio and Performance pages against the real engine connected to a private JACK server.
 * The controller starts audio, the pages are checked against the ports, rate and buffer the server
 * provides, and the page's stop button then closes the device. Starting, stopping and button
 * clicks complete asynchronously, so each of these steps is followed by a pumped wait. Server,
 * engine, controller and pages build on one another and are taken down in reverse order.
 */
#include "engine/AudioEngine.h"
#include "engine/EngineConfigurationHost.h"
#include "tests/support/EngineTestSupport.h"
#include "tests/support/JackServer.h"
#include "ui/look/tests/UiTestSupport.h"
#include "ui/settings/AudioSettings.h"
#include "ui/settings/PerformancePage.h"

#include <gtest/gtest.h>

namespace rvl
{
/** The Audio page over the real engine on a private JACK dummy server (backend 2). */
TEST (AudioSettingsOnJack, theServersPortsAndRateFillThePageAndStopAudioStopsTheDevice)
{
    RVL_REQUIRE_JACKD();
    test::ensureJuceGui();
    test::JackServer jack;
    ASSERT_TRUE (jack.start()) << "jackd did not start";
    test::EngineFolder vst;
    auto engine = std::make_unique<AudioEngine> (false, false, std::string {}, vst.path(), false);
    AudioConfigurationRequest request;
    request.backend = 2;
    request.inputDeviceName = request.outputDeviceName = "system";
    // The controller drives the engine through this host, so the engine must outlive it; both are
    // held by pointer so that the end of the test can fix the order.
    auto controller = std::make_unique<AudioConfigurationController> (createEngineConfigurationHost (*engine), request, 1);
    controller->configure (request, AudioConfigurationController::startAudio);
    ASSERT_TRUE (test::pumpUntil ([&]
                                  {
                                      auto s = controller->getStatus();
                                      // Not being busy alone could be true before the start is
                                      // taken up, so the open device is required too.
                                      return ! s.busy && s.runtime.deviceOpen;
                                  },
                                  20000))
        << controller->getStatus().text;

    {
        // The inner scope destroys both pages before the controller they refer to is stopped.
        AudioSettings page (*controller, true, nullptr, nullptr, nullptr, nullptr, false);
        page.advancedButton.triggerClick();
        // triggerClick() only posts the click, so the advanced part opens once the message loop
        // has run.
        ASSERT_TRUE (test::pumpUntil ([&]
                                      {
                                          return page.isAdvancedShown();
                                      },
                                      2000));
        page.timerCallback();
        // Chooser ids are the backend number plus one, so backend 2 is id 3.
        EXPECT_EQ (page.mode.getSelectedId(), 3);
        EXPECT_TRUE (page.asioDriver.isVisible());
        EXPECT_FALSE (page.microphone.isVisible());
        EXPECT_EQ (page.getPreferredHeight(), 736);
        ASSERT_GT (page.inputChannel.getNumItems(), 0);
        EXPECT_TRUE (page.inputChannel.getItemText (0).startsWith ("Input 1: ")) << page.inputChannel.getItemText (0);
        EXPECT_GT (page.outputPair.getNumItems(), 0);
        // The first item is the driver default, so two items mean that at least one real rate came
        // from the server.
        EXPECT_GE (page.sampleRate.getNumItems(), 2);
        EXPECT_EQ (page.sampleRate.getItemText (1), "48000 Hz");
        EXPECT_FALSE (page.driverPanel.isEnabled()) << "JACK has no driver panel";
        EXPECT_TRUE (page.details.getText().startsWith ("JACK\n48000 Hz / 256 samples\n")) << page.details.getText();

        auto context = SettingsContext {};
        context.controller = controller.get();
        context.engine = engine.get();
        PerformancePage performance (context);
        EXPECT_EQ (performance.getRows()[0].second, "JACK, 48000 Hz, 256 samples");

        page.stop.triggerClick();
        // Waits for the engine to close the device first; the page is looked at only afterwards,
        // with ticks of its own.
        ASSERT_TRUE (test::pumpUntil ([&]
                                      {
                                          auto s = controller->getStatus();
                                          return ! s.busy && ! s.runtime.deviceOpen;
                                      },
                                      20000));
        ASSERT_TRUE (test::pumpUntil ([&]
                                      {
                                          page.timerCallback();
                                          return page.details.getText().contains ("Audio is stopped.");
                                      },
                                      3000))
            << page.details.getText();
        // This page is refreshed by hand: its rows still describe the running device until they
        // are read again.
        performance.refresh();
        EXPECT_EQ (performance.getRows()[0].second, "Stopped");
    }
    controller->stop();
    // stop() only begins the shutdown. The controller is destroyed once it reports being finished,
    // then the engine it used, and the JACK server last, so no client loses its server while
    // running.
    ASSERT_TRUE (test::pumpUntil ([&]
                                  {
                                      return controller->isFinished();
                                  },
                                  10000));
    controller.reset();
    engine.reset();
    jack.stop();
}
} // namespace rvl
