/*
 * Exercises the Audio page over the settings fixture's fake devices, so no sound hardware is
 * involved. A test changes a control and reads the request back from the fixture's controller, or
 * changes the controller, the devices or the Live flag and looks at what the page shows. The page
 * takes in such changes on its timer tick, so many tests call timerCallback() themselves at a
 * chosen moment. Requests are worked off asynchronously, and settle() has to succeed before the
 * next step relies on the outcome. The label and details helpers are also tested directly with
 * hand-made values.
 */
#include "diagnostics/RackPreview.h"
#include "ui/look/tests/UiTestSupport.h"
#include "ui/rack/VstRackPanel.h"
#include "ui/settings/AudioSettings.h"
#include "ui/settings/tests/SettingsTestSupport.h"

#include <gtest/gtest.h>

namespace rvl
{
using test::SettingsFixture;

namespace
{
// The one tick fills the page from the controller's current status, so a test can read its lists
// at once. The fixture has to outlive the page, which keeps using its controller.
std::unique_ptr<AudioSettings> makePage (SettingsFixture& f)
{
    auto page = std::make_unique<AudioSettings> (*f.controller, true, nullptr, nullptr, nullptr, nullptr, false);
    page->timerCallback();
    return page;
}

// The Live flag is shared by the whole process. Resetting it in a destructor also covers a failed
// ASSERT, which returns from the test early and would otherwise leave later tests locked.
struct LiveOff
{
    ~LiveOff() { liveModeFlag() = false; }
};
} // namespace

TEST (AudioSettingsPage, asioShowsTheDriverAndChannelRowsAndAsksForItsOwnHeights)
{
    struct Case
    {
        int backend;
        int height, advancedHeight;
        bool asio;
    };
    // Opening the advanced part adds 280 to the height for backend 0 (492 to 772) but only 204 for
    // backend 2 (532 to 736), where the input channel row is already showing before the click.
    for (const auto& c : { Case { 0, 492, 772, false }, Case { 2, 532, 736, true } })
    {
        SettingsFixture f (c.backend);
        auto page = makePage (f);
        EXPECT_EQ (page->getPreferredHeight(), c.height);
        EXPECT_EQ (page->asioDriver.isVisible(), c.asio);
        EXPECT_EQ (page->microphone.isVisible(), ! c.asio);
        EXPECT_EQ (page->headphones.isVisible(), ! c.asio);
        EXPECT_EQ (page->inputChannel.isVisible(), c.asio);
        EXPECT_EQ (page->driverPanel.isVisible(), c.asio);
        EXPECT_FALSE (page->sampleRate.isVisible());
        EXPECT_FALSE (page->checkMic.isVisible()) << "no mic check query was given";
        ASSERT_TRUE (test::clickAndDeliver (page->advancedButton));
        EXPECT_EQ (page->getPreferredHeight(), c.advancedHeight);
        EXPECT_EQ (page->getHeight(), c.advancedHeight) << "standalone, the page sizes itself";
        EXPECT_TRUE (page->sampleRate.isVisible());
        EXPECT_TRUE (page->inputChannel.isVisible());
        EXPECT_TRUE (page->details.isVisible());
        EXPECT_FALSE (page->driverPanel.isEnabled()) << "no driver here has a panel";
    }
}

TEST (AudioSettingsPage, threeOutputChannelsGiveTwoPairsOutsideAsioAndOneForAsio)
{
    // Pairs begin at channels 0 and 2. The third channel has no partner, so it gets an item of its
    // own, "Output 3", with first channel 2. With the last argument true an incomplete pair is
    // left out and only channel 0 starts an item.
    const std::vector<std::string> three { "L", "R", "C" };
    const auto shared = headphonePairItems ("Phones", three, false);
    ASSERT_EQ (shared.size(), 2u);
    EXPECT_EQ (shared[0].first, 0);
    EXPECT_EQ (shared[1].first, 2);
    EXPECT_EQ (shared[0].second, "Phones - Output 1-2: L / R");
    EXPECT_EQ (shared[1].second, "Phones - Output 3: C");
    const auto asio = headphonePairItems ("Phones", three, true);
    ASSERT_EQ (asio.size(), 1u);
    EXPECT_EQ (asio[0].first, 0);
    EXPECT_TRUE (headphonePairItems ("Phones", {}, false).empty());

    SettingsFixture f;
    auto page = makePage (f);
    EXPECT_EQ (page->outputPair.getNumItems(), 2);
    EXPECT_EQ (page->inputChannel.getItemText (1), "Input 2: Mic 2");
}

TEST (AudioSettingsPage, eachChoicePostsItsRequestAndARefreshPostsNothing)
{
    SettingsFixture f;
    auto page = makePage (f);
    auto requested = [&]
    {
        return f.controller->getStatus().requested;
    };
    auto revision = [&]
    {
        return f.controller->getStatus().requestRevision;
    };

    // Item ids are the list position plus one: position 2 is id 3, 48000 Hz, and id 1 is the
    // driver default, posted as rate 0.
    ASSERT_EQ (page->sampleRate.getItemText (2), "48000 Hz");
    page->sampleRate.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (requested().sampleRate, 48000.0);
    EXPECT_EQ (requested().bufferSize, 0) << "a rate change posts buffer 0";
    ASSERT_TRUE (f.settle());

    page->bufferSize.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (requested().bufferSize, 256);
    EXPECT_EQ (requested().sampleRate, 48000.0) << "a buffer change keeps the rate";
    ASSERT_TRUE (f.settle());

    page->sampleRate.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (requested().sampleRate, 0.0) << "Driver default posts rate 0";
    ASSERT_TRUE (f.settle());

    // Channel 1 and buffer 128 are set first so that the zeros expected after the microphone
    // change prove a reset. Without this step the channel would be 0 already and the check would
    // show nothing.
    auto withChannel = requested();
    withChannel.inputChannel = 1;
    withChannel.bufferSize = 128;
    f.controller->configure (withChannel, AudioConfigurationController::keepRunState);
    ASSERT_TRUE (f.settle());
    page->microphone.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (requested().inputDeviceName, "USB mic");
    EXPECT_EQ (requested().inputChannel, 0);
    EXPECT_EQ (requested().sampleRate, 0.0);
    EXPECT_EQ (requested().bufferSize, 0);
    ASSERT_TRUE (f.settle());

    // Lists refilled from the status, and runtime ticks, never post.
    const auto before = revision();
    // Refilling a list also sets its selection. If that sent a notification, a tick would post a
    // request, and the revision would move; twenty ticks with the message loop running between
    // them give any such post time to arrive.
    for (int i = 0; i < 20; ++i)
    {
        page->timerCallback();
        test::pumpFor (10);
    }
    EXPECT_EQ (revision(), before);
    EXPECT_EQ (page->microphone.getText(), "USB mic");
}

TEST (AudioSettingsPage, anOpenListIsNotRebuiltUntilItCloses)
{
    // A list can only pop up from a component that is showing, so the page needs a real desktop
    // window here, unlike in the other tests.
    SettingsFixture f;
    juce::Component window;
    window.setSize (700, 600);
    window.addToDesktop (0);
    window.setVisible (true);
    auto page = makePage (f);
    page->setBounds (0, 0, 660, 492);
    page->advancedButton.triggerClick(); // posted: a busy machine delivers it late
    window.addAndMakeVisible (*page);
    ASSERT_TRUE (test::pumpUntil ([&page]
                                  {
                                      return page->sampleRate.isVisible();
                                  },
                                  10000));
    // The framework closes an open list at its next look (every 50 ms) while the program
    // has no keyboard focus, as a person's window has.
    window.toFront (true);
    ASSERT_TRUE (test::pumpUntil ([]
                                  {
                                      return juce::Process::isForegroundProcess();
                                  },
                                  10000));
    page->timerCallback();
    // Id 1, the driver default, is the starting point; the later steps tell a refreshed list from
    // an untouched one by this id.
    ASSERT_EQ (page->sampleRate.getSelectedId(), 1);

    page->sampleRate.showPopup();
    ASSERT_TRUE (page->sampleRate.isPopupActive());
    auto r = f.controller->getStatus().requested;
    r.sampleRate = 44100.0;
    f.controller->configure (r, AudioConfigurationController::keepRunState);
    ASSERT_TRUE (f.settle());
    // If the list were already closed, the next tick would be free to rebuild it, and the check
    // after it would say nothing about open lists.
    ASSERT_TRUE (page->sampleRate.isPopupActive()) << "the list closed on its own";
    page->timerCallback();
    EXPECT_EQ (page->sampleRate.getSelectedId(), 1) << "rebuilt under the open list";

    // The close is delivered through the message loop, so it needs a short pump before the tick.
    // That tick then picks up the 44100 Hz request held back so far, which is id 2.
    page->sampleRate.hidePopup();
    test::pumpFor (20);
    page->timerCallback();
    EXPECT_EQ (page->sampleRate.getSelectedId(), 2);
    window.removeChildComponent (page.get());
}

TEST (AudioSettingsPage, liveLocksTheDeviceControlsAndTurningItOffRefreshesAtTheNextTick)
{
    // Declared first and so destroyed last, after the page and the fixture.
    LiveOff restore;
    SettingsFixture f;
    auto page = makePage (f);
    // Kept to prove that the same status text returns once the lock message goes away.
    const auto text = page->statusLabel.getText();
    EXPECT_TRUE (page->microphone.isEnabled());
    EXPECT_TRUE (page->restart.isEnabled());

    liveModeFlag() = true;
    page->timerCallback();
    // Rescanning devices is the exception: refreshDevices stays enabled while the controls that
    // would alter or stop the running audio are locked.
    for (auto* c : std::initializer_list<juce::Component*> { &page->mode, &page->microphone, &page->headphones, &page->restart,
                                                             &page->stop, &page->sampleRate, &page->inputChannel })
        EXPECT_FALSE (c->isEnabled()) << c->getTitle();
    EXPECT_TRUE (page->refreshDevices.isEnabled());
    EXPECT_EQ (page->statusLabel.getText(), "Locked while Live is on. Turn Live off first.");

    liveModeFlag() = false;
    // The page polls the flag, so the controls and the text come back with this tick and not with
    // the assignment above.
    page->timerCallback();
    EXPECT_EQ (page->statusLabel.getText(), text);
    EXPECT_TRUE (page->microphone.isEnabled());
}

TEST (AudioSettingsPage, theHintUnderTheDevicesSaysAChangeMutesALiveMicAndAHeldOneStaysMuted)
{
    SettingsFixture f;
    auto page = makePage (f);
    page->setSize (660, 492);
    EXPECT_EQ (page->getHint(), "Changes apply at once. Your mic stays muted.");

    // The hint warns only when a device is running and the microphone is not held. The test goes
    // through running and not held (warning), running and held (none), then stopped and not held
    // (none).
    auto request = f.controller->getRequestedConfiguration();
    f.controller->configure (request, AudioConfigurationController::startAudio);
    ASSERT_TRUE (f.settle());
    f.devices->micHeld = false; // the user unmuted in the mixer
    const juce::String live ("Changes apply at once and mute your mic until you unmute it.");
    // No tick is forced here: the hint has to change while the message loop merely runs.
    EXPECT_TRUE (test::pumpUntil ([&]
                                  {
                                      return page->getHint() == live;
                                  },
                                  3000))
        << page->getHint();
    const auto shots = juce::File::getCurrentWorkingDirectory().getChildFile ("settings-shots");
    ASSERT_TRUE (shots.createDirectory().wasOk());
    EXPECT_TRUE (writeComponentSnapshotPng (*page, shots.getChildFile ("audio-mic-live-en-dark.png"), 1.0f));
    {
        test::LanguageGuard vietnamese (true);
        page->applyTheme (false);
        // The bytes are passed as UTF-8 explicitly, because a juce::String built from a plain char
        // pointer expects ASCII only.
        EXPECT_EQ (page->getHint(), juce::String (juce::CharPointer_UTF8 ("\xc4\x90\xe1\xbb\x95i l\xc3\xa0 \xc3\xa1p d\xe1\xbb\xa5ng ngay "
                                                                          "v\xc3\xa0 mic s\xe1\xba\xbd t\xe1\xba\xaft cho \xc4\x91\xe1\xba\xbfn "
                                                                          "khi b\xe1\xba\xa1n b\xe1\xba\xadt l\xe1\xba\xa1i.")));
        EXPECT_TRUE (writeComponentSnapshotPng (*page, shots.getChildFile ("audio-mic-live-vi-light.png"), 1.0f));
        page->applyTheme (true);
    }

    f.devices->micHeld = true;
    EXPECT_TRUE (test::pumpUntil ([&]
                                  {
                                      return page->getHint() == "Changes apply at once. Your mic stays muted.";
                                  },
                                  3000));
    // The hold is released before the stop so that the missing device alone can account for the
    // muted wording.
    f.devices->micHeld = false;
    f.controller->configure (request, AudioConfigurationController::stopAudioRun);
    ASSERT_TRUE (f.settle());
    EXPECT_TRUE (test::pumpUntil ([&]
                                  {
                                      return page->getHint() == "Changes apply at once. Your mic stays muted.";
                                  },
                                  3000))
        << "no device runs, so no live microphone";
}

TEST (AudioSettingsPage, theMicCheckLevelReadsInDecibelsWithSilenceAsMinusInfinity)
{
    SettingsFixture f;
    // The page reads the level through a lambda that captures this variable by reference, so
    // assigning to it later changes what the next tick sees. The gain 1.0e-6 is 20 * log10(1.0e-6)
    // = -120 dB; the bar holds -100 for it and the label prints -inf.
    float level = 1.0e-6f;
    AudioSettings page (
        *f.controller, true, nullptr, [] {}, []
        {
            return true;
        },
        [&]
        {
            return level;
        },
        false);
    EXPECT_TRUE (page.checkMic.isVisible());
    EXPECT_EQ (page.checkMic.getButtonText(), "Finish mic check");
    // No tick has been forced yet, so these texts come from the constructor's own first refresh.
    EXPECT_EQ (page.micLevelLabel.getText(), "Input: -inf dBFS. Mic muted; no recording.");
    EXPECT_EQ (page.levelBar.level, -100.0f);
    // Full scale: a gain of 1.0 is 0 dB, shown after one tick.
    level = 1.0f;
    page.timerCallback();
    EXPECT_EQ (page.micLevelLabel.getText(), "Input: 0.0 dBFS. Mic muted; no recording.");
    EXPECT_EQ (page.levelBar.level, 0.0f);
}

TEST (AudioSettingsPage, theDetailsTextShowsTheRunningFiguresOrThatAudioIsStopped)
{
    // audioDetailsText works from the status alone, so the fields can be set by hand without a
    // controller or a page.
    AudioConfigurationStatus s;
    s.applied.backend = 2;
    s.runtime.musicStatus = "Music routing";
    EXPECT_EQ (audioDetailsText (s), "JACK\nAudio is stopped.\nPhysical microphone-to-headphones latency: not measured.\n"
                                     "JACK channel names are the server's port names; the JACK connections decide where they go.\n\nMusic routing");
    // Latencies are printed with two decimals, 5.333 as 5.33. A callback count of 0 replaces the
    // p99 figure with the waiting text, and the dropout count reads as unavailable until
    // xrunsAvailable is set.
    s.applied.backend = 0;
    s.runtime.deviceOpen = true;
    s.runtime.sampleRate = 48000.0;
    s.runtime.actualBuffer = 256;
    s.runtime.reportedInputMs = 5.333;
    s.runtime.reportedOutputMs = 10.0;
    s.runtime.callbackCount = 0;
    EXPECT_TRUE (audioDetailsText (s).contains ("48000 Hz / 256 samples\nDevice-reported input / output: 5.33 / 10.00 ms\n"
                                                "Callback p99: waiting for samples | xruns: unavailable"));
    // The p99 figure loses its decimals, 812.4 becoming 812, and p99LowerBound puts ">=" in front
    // of it.
    s.runtime.callbackCount = 10;
    s.runtime.p99Us = 812.4;
    s.runtime.p99LowerBound = true;
    s.runtime.xrunsAvailable = true;
    s.runtime.xrunCount = 3;
    EXPECT_TRUE (audioDetailsText (s).contains ("Callback p99: >= 812 us | xruns: 3"));
}
TEST (AudioSettingsPage, everyChooserAndTipNamesTheLinuxBackendsAndNoWindowsFacility)
{
    for (const int backend : { 0, 1, 2 })
    {
        SCOPED_TRACE (backend);
        SettingsFixture f (backend);
        auto page = makePage (f);
        // The advanced part has to be open, or its controls would not be among the shown texts
        // searched below.
        ASSERT_TRUE (test::clickAndDeliver (page->advancedButton));
        ASSERT_EQ (page->mode.getNumItems(), 3);
        EXPECT_EQ (page->mode.getItemText (0), "Sound server (PipeWire / PulseAudio)");
        EXPECT_EQ (page->mode.getItemText (1), "ALSA (low latency)");
        EXPECT_EQ (page->mode.getItemText (2), "JACK");
        EXPECT_EQ (page->mode.getText(), juce::String (backendShownName (backend)));
        const auto texts = test::shownTexts (*page);
        // Guards the loop below, which would pass without checking anything if hardly any text
        // were collected.
        EXPECT_GT (texts.size(), 20u);
        for (const auto& shown : texts)
            if (! shown.text.contains ("Fake ASIO")) // the fixture's device, named by its driver
            {
                for (const char* word : { "WASAPI", "ASIO", "Windows", "Voicemeeter", "JUCE", "HRESULT" })
                    EXPECT_FALSE (shown.text.contains (word)) << shown.where << ": " << shown.text;
            }
    }
}
} // namespace rvl
