/*
 * Checks the Audio page from end to end: null sinks and sources loaded into a private server
 * become the engine's devices, the controller's status, and finally the page's list items. A
 * choice on the page travels the other way, through the controller and the engine to the server.
 * The proof is taken from the server's own stream listing, so a page that merely shows the right
 * name does not pass. Devices and defaults have to be in place before the engine is built, because
 * its default request is read from them.
 */
#include "diagnostics/RackPreview.h"
#include "engine/AudioEngine.h"
#include "engine/EngineConfigurationHost.h"
#include "tests/support/PulseServer.h"
#include "ui/look/tests/UiTestSupport.h"
#include "ui/settings/AudioSettings.h"
#include "ui/settings/tests/SettingsTestSupport.h"

#include <gtest/gtest.h>

/*  The Audio page over the real engine on a private sound server with two microphones and
    two headphones, as a desktop's sound settings would name them. */

namespace rvl
{
namespace
{
juce::StringArray itemsOf (const juce::ComboBox& box)
{
    juce::StringArray items;
    for (int i = 0; i < box.getNumItems(); ++i)
        items.add (box.getItemText (i));
    return items;
}

/** The name of the source a stream of this process records from, or empty. */
juce::String recordedSource (const test::PulseServer& server)
{
    // Joins two listings. The first gives index and name for the sources; the second gives, in its
    // second column, the index of the source a stream records from. The two arrays grow together,
    // so a position found in one is valid in the other.
    juce::StringArray sourceNames;
    juce::StringArray sourceIndices;
    for (const auto& line : juce::StringArray::fromLines (server.pactl ({ "list", "short", "sources" })))
    {
        const auto fields = juce::StringArray::fromTokens (line, "\t", "");
        // The output ends in a line break, and a blank line yields no second field to read.
        if (fields.size() > 1)
        {
            sourceIndices.add (fields[0]);
            sourceNames.add (fields[1]);
        }
    }
    for (const auto& line : juce::StringArray::fromLines (server.pactl ({ "list", "short", "source-outputs" })))
    {
        const auto fields = juce::StringArray::fromTokens (line, "\t", "");
        // The first stream with a known source decides the answer, which is enough because the
        // server is private to the test.
        if (fields.size() > 1 && sourceIndices.contains (fields[1]))
            return sourceNames[sourceIndices.indexOf (fields[1])];
    }
    return {};
}

TEST (AudioSettingsOnASoundServer, theChoosersShowTheServersDescriptionsDefaultFirstAndAChoiceOpensThatDevice)
{
    RVL_REQUIRE_PULSEAUDIO();
    test::ensureJuceGui();
    test::PulseServer server;
    ASSERT_TRUE (server.start());
    ASSERT_GE (server.loadNullSink ("speakers", "Built-in Speakers"), 0);
    ASSERT_GE (server.loadNullSink ("usb_headset", "USB Headset"), 0);
    ASSERT_GE (server.loadNullSource ("desk_mic", "Desk Microphone"), 0);
    ASSERT_GE (server.loadNullSource ("usb_headset_mic", "USB Headset Microphone"), 0);
    ASSERT_TRUE (server.setDefaultSource ("usb_headset_mic"));
    ASSERT_TRUE (server.setDefaultSink ("usb_headset"));

    test::EngineFolder vst;
    AudioEngine engine (false, false, std::string {}, vst.path(), false);
    auto controller = createAudioConfigurationController (engine);
    auto request = engine.getDefaultRequest (0);
    EXPECT_EQ (request.inputDeviceName, "usb_headset_mic") << "the server's default is the first choice";
    EXPECT_EQ (request.outputDeviceName, "usb_headset");
    controller->configure (request, AudioConfigurationController::startAudio);
    // configure() returns before the device is open, so the message loop has to run until the
    // controller is no longer busy; the status text is final only then.
    ASSERT_TRUE (test::pumpUntil ([&]
                                  {
                                      return ! controller->getStatus().busy;
                                  },
                                  10000));
    ASSERT_EQ (controller->getStatus().text, "Connected.");

    auto page = std::make_unique<AudioSettings> (*controller, true, nullptr, nullptr, nullptr, nullptr, false);
    page->setSize (660, 492);
    // A direct tick fills the lists now, without waiting for the page's own timer.
    page->timerCallback();
    // The desk microphone was loaded first, so seeing the headset first proves that the server's
    // default decides the order, not the load order.
    EXPECT_EQ (itemsOf (page->microphone), juce::StringArray ({ "USB Headset Microphone", "Desk Microphone" }));
    EXPECT_EQ (itemsOf (page->headphones), juce::StringArray ({ "USB Headset", "Built-in Speakers" }));
    EXPECT_EQ (page->microphone.getText(), "USB Headset Microphone");
    EXPECT_TRUE (page->outputPair.getItemText (0).startsWith ("USB Headset - Output 1-2")) << page->outputPair.getItemText (0);
    EXPECT_EQ (recordedSource (server), "usb_headset_mic");

    // The second microphone, as a click would choose it: the request names the device, and
    // that device is the one the engine records from.
    page->microphone.setSelectedItemIndex (1, juce::sendNotificationSync);
    // Not being busy is also true before the change is taken up, so the wait asks for the new
    // device name as well.
    ASSERT_TRUE (test::pumpUntil ([&]
                                  {
                                      const auto s = controller->getStatus();
                                      return ! s.busy && s.requested.inputDeviceName == "desk_mic";
                                  },
                                  10000))
        << controller->getStatus().requested.inputDeviceName;
    EXPECT_EQ (controller->getStatus().text, "Connected.");
    // The server is polled separately, since its stream list can lag behind the controller's
    // status.
    EXPECT_TRUE (test::pumpUntil ([&]
                                  {
                                      return recordedSource (server) == "desk_mic";
                                  },
                                  5000))
        << recordedSource (server);
    page->timerCallback();
    EXPECT_EQ (page->microphone.getText(), "Desk Microphone");

    const auto shots = juce::File::getCurrentWorkingDirectory().getChildFile ("settings-shots");
    ASSERT_TRUE (shots.createDirectory().wasOk());
    test::pumpFor (100);
    EXPECT_TRUE (writeComponentSnapshotPng (*page, shots.getChildFile ("audio-sound-server-devices-en-dark.png"), 1.0f));
    {
        test::LanguageGuard vietnamese (true);
        page->applyTheme (false);
        test::pumpFor (100);
        EXPECT_TRUE (writeComponentSnapshotPng (*page, shots.getChildFile ("audio-sound-server-devices-vi-light.png"), 1.0f));
        page->applyTheme (true);
    }
    // The page holds a reference to the controller, and the controller works on the engine, so
    // they go in that order; the engine and then the server follow at the end of the scope.
    page.reset();
    controller.reset();
}
} // namespace
} // namespace rvl
