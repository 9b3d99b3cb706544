/*
 * Plays user sessions on the live window while a real JACK server carries the audio: starting,
 * muting, changing the input, losing the server, checking the microphone's level and unmuting with
 * a plug-in that is not there. Each test first waits for the request made from the saved settings,
 * then acts through buttons, choosers or the status bar and pumps the message loop until the
 * engine and the texts follow. Within a test the steps build on each other, so the state left by
 * one step is the starting point of the next.
 */
#include "diagnostics/RackPreview.h"
#include "engine/AudioEngine.h"
#include "plugins/VstHost.h"
#include "plugins/tests/FixturePlugins.h"
#include "tests/support/EngineTestSupport.h"
#include "tests/support/JackServer.h"
#include "ui/look/FaderMeterView.h"
#include "ui/look/LiveMode.h"
#include "ui/look/PeakReadout.h"
#include "ui/look/Translation.h"
#include "ui/look/UiLabels.h"
#include "ui/look/tests/UiTestSupport.h"
#include "ui/main/LiveControls.h"
#include "ui/main/MainComponent.h"
#include "ui/main/ProjectSession.h"
#include "ui/main/SettingsAndUpdate.h"
#include "ui/main/StatusBar.h"
#include "ui/main/tests/LiveWindowOnJack.h"
#include "ui/main/tests/MainWindowTestSupport.h"
#include "ui/settings/AudioSettings.h"
#include "ui/settings/SettingsView.h"

#include <gtest/gtest.h>

namespace rvl
{
namespace
{
// Gives the shared fixture a suite name for the tests here.
struct LiveWindowOnJack : test::LiveWindowOnJackFixture
{
};
} // namespace

TEST_F (LiveWindowOnJack, theMicButtonAndTheStatusLineFollowAScriptedSession)
{
    ASSERT_TRUE (idle());
    // Being idle does not mean the texts are drawn yet; a few ticks of the window bring them up to
    // date.
    test::pumpFor (100);

    // Stopped after the saved request: held, but muting works.
    EXPECT_EQ (main->getStatusText(), "Mic safety-held. Audio stopped. Open Audio Settings to recover.");
    EXPECT_EQ (mic().getButtonText(), "Mic held");
    EXPECT_TRUE (mic().isEnabled());

    // The JACK server's ports with the driver's labels.
    auto& micChooser = control<juce::ComboBox> ("microphone");
    auto& phones = control<juce::ComboBox> ("headphones");
    const auto& caps = main->getStatusCopy().capabilities;
    // Two inputs are needed because the device change further down selects the second one.
    ASSERT_GE (caps.inputChannelNames.size(), 2u);
    juce::StringArray inputs;
    for (const auto& n : caps.inputChannelNames)
        inputs.add (n);
    EXPECT_EQ (micChooser.getNumItems(), inputs.size());
    EXPECT_EQ (micChooser.getText(), inputChannelLabel ("system", inputs, 0));
    // Chooser ids start at 1, as JUCE keeps 0 for no selection, so output channel 0 is id 1.
    EXPECT_EQ (phones.getSelectedId(), 1);
    // The division is on whole numbers: 4 output ports give 2 entries, and a single port left over
    // would add none.
    EXPECT_EQ (phones.getNumItems(), (int)caps.outputChannelNames.size() / 2) << "one entry per pair";

    // A Mic click while stopped mutes.
    mic().triggerClick();
    test::pumpFor (50);
    EXPECT_EQ (mic().getButtonText(), "Mic muted");
    // While audio is stopped a mute cannot be taken back from the button, so it is disabled until
    // the device runs.
    EXPECT_FALSE (mic().isEnabled());
    EXPECT_EQ (main->getStatusText(), "Mic muted by user. Audio stopped. Open Audio Settings to recover.");

    // Reconnect: while the request is pending the line leads with the hold.
    main->getStatusBar().restartAudio();
    EXPECT_TRUE (main->getStatusText().startsWith ("Mic safety-held. ")) << main->getStatusText();
    EXPECT_EQ (mic().getButtonText(), "Mic muted");
    // Idle comes first and running second: the request can be over before the status copy reports
    // an open device.
    ASSERT_TRUE (idle());
    ASSERT_TRUE (test::pumpUntil ([this]
                                  {
                                      return running();
                                  },
                                  10000))
        << main->getStatusText();
    EXPECT_TRUE (lineIs ("Mic muted by user. Headphones: Monitor mix.")) << main->getStatusText();
    ASSERT_TRUE (test::pumpUntil ([this]
                                  {
                                      return mic().isEnabled();
                                  },
                                  5000))
        << "ready to go live";
    EXPECT_EQ (mic().getTooltip(), "Mic muted by user. Click to unmute; use headphones first. Shortcut: M.");

    // A Mic click while running unmutes.
    mic().triggerClick();
    test::pumpFor (50);
    EXPECT_EQ (mic().getButtonText(), "Mic on");
    EXPECT_EQ (mic().getTitle(), "Mute microphone");
    // A property that was never set reads as a void var, which converts to false, so this holds
    // whether the button clears the flag or removes it.
    EXPECT_FALSE ((bool)mic().getProperties()["danger"]);
    EXPECT_EQ (mic().getTooltip(), "Mic active. Click to mute your voice everywhere: headphones, Stream, recording and "
                                   "call. Shortcut: M.");
    EXPECT_TRUE (lineIs ("Mic active. Headphones: Monitor mix."));

    // The synthetic voice moves the meters, and the latency label has figures.
    EXPECT_TRUE (test::pumpUntil ([this]
                                  {
                                      return meter (0).fill[0] > 0 && meter (4).fill[0] > 0;
                                  },
                                  3000))
        << meter (0).fill[0] << " " << meter (4).fill[0];
    EXPECT_TRUE (test::pumpUntil ([this]
                                  {
                                      return control<juce::TextButton> ("latency").getButtonText().startsWith ("You hear ");
                                  },
                                  3000));
    // The check is that a picture could be written; what it shows is left to the person who opens
    // it.
    EXPECT_TRUE (writeComponentSnapshotPng (*main, shots().getChildFile ("live-1280x800-en.png"), 1.0f));
    main->getStatusBar().toggleLatencyPanel();
    test::pumpFor (300);
    EXPECT_TRUE (writeComponentSnapshotPng (*main, shots().getChildFile ("live-latency-en.png"), 1.0f));
    // Setting the flag alone does not reword what is already shown. updateTexts does that for the
    // window, and the open latency panel is refreshed separately.
    vietnameseUi() = true;
    main->updateTexts();
    main->getStatusBar().getLatencyPanel()->refresh();
    test::pumpFor (300);
    EXPECT_TRUE (writeComponentSnapshotPng (*main, shots().getChildFile ("live-latency-vi.png"), 1.0f));
    main->getStatusBar().toggleLatencyPanel();
    test::pumpFor (100);
    EXPECT_TRUE (writeComponentSnapshotPng (*main, shots().getChildFile ("live-1280x800-vi.png"), 1.0f));
    // Back to English before the next checks, which compare English texts.
    vietnameseUi() = false;
    main->updateTexts();

    // Muting again while running.
    mic().triggerClick();
    test::pumpFor (50);
    EXPECT_EQ (mic().getButtonText(), "Mic muted");
    EXPECT_TRUE (lineIs ("Mic muted by user. Headphones: Monitor mix."));

    // A device choice while Live is refused and the chooser goes back.
    main->getLiveControls().setLiveMode (true);
    // The synchronous notification runs the chooser's handler before the call returns, so the
    // refusal and the restored selection can be checked without pumping.
    micChooser.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (micChooser.getSelectedId(), 1);
    EXPECT_TRUE (lineIs ("Mic muted by user. Locked while Live is on. Turn Live off first."));
    // The chooser going back is not enough: the request itself must still name channel 0, or the
    // next restart would open the refused input.
    EXPECT_EQ (main->getController()->getRequestedConfiguration().inputChannel, 0);
    // Live has to be off again, or the next choice would be refused like this one.
    main->getLiveControls().setLiveMode (false);

    // A device choice changes only the ASIO input channel.
    micChooser.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_TRUE (main->getStatusText().startsWith ("Mic safety-held. ")) << main->getStatusText();
    ASSERT_TRUE (idle());
    const auto r = main->getController()->getRequestedConfiguration();
    EXPECT_EQ (r.inputChannel, 1);
    EXPECT_EQ (r.inputDeviceName, "system");
    EXPECT_EQ (r.outputChannel, 0);
    // The selection is awaited because the chooser may be filled again after the change has been
    // applied.
    EXPECT_TRUE (test::pumpUntil ([&]
                                  {
                                      return micChooser.getSelectedId() == 2;
                                  },
                                  3000));

    // The device is lost when the server stops: the line says so and the meters empty.
    ASSERT_TRUE (test::pumpUntil ([this]
                                  {
                                      return running();
                                  },
                                  10000))
        << main->getStatusText();
    jack.stop();
    // Waits for the end of the busy state too, so that the final line is not mistaken for one
    // shown during the change.
    ASSERT_TRUE (test::pumpUntil ([this]
                                  {
                                      return ! running() && ! main->getStatusCopy().busy;
                                  },
                                  15000));
    // The refusal above keeps the line for its 10 s first.
    EXPECT_TRUE (lineIs ("Mic muted by user. Audio stopped. Open Audio Settings to recover.", 15000)) << main->getStatusText();
    EXPECT_TRUE (test::pumpUntil ([this]
                                  {
                                      return meter (0).fill[0] == 0 && meter (5).fill[0] == 0;
                                  },
                                  3000));
    EXPECT_TRUE (control<PeakReadout> ("peak0").text.isEmpty());
    // The latency figures belong to a running device, so the label must drop them and not keep the
    // last ones.
    EXPECT_EQ (control<juce::TextButton> ("latency").getButtonText(), "Latency: audio off");
}

TEST_F (LiveWindowOnJack, theCheckMicMeterFollowsTheMicrophoneWithinOneDecibel)
{
    ASSERT_TRUE (idle());
    main->getStatusBar().restartAudio();
    ASSERT_TRUE (idle());
    ASSERT_TRUE (test::pumpUntil ([this]
                                  {
                                      return running();
                                  },
                                  10000))
        << main->getStatusText();

    // The check is started with audio already running, so the button should be enabled within a
    // short time.
    auto* page = startMicCheck (3000);
    ASSERT_NE (page, nullptr);
    auto* window = main->getSettingsAndUpdate().getSettingsWindow();

    // What the page reads out, in dBFS; it shows the level of the last ticks.
    const auto shownDb = [page]
    {
        const auto text = page->micLevelLabel.getText();
        // From "Input: -6.0 dBFS" this takes the text after the prefix, and getDoubleValue reads
        // the number in front of the unit. Any other text, and silence, gives -200, which is far
        // from both expected levels and so cannot pass by chance.
        return text.startsWith ("Input: ") && ! text.contains ("-inf") ? text.fromFirstOccurrenceOf ("Input: ", false, false).getDoubleValue()
                                                                       : -200.0;
    };
    // The levels lie about 14 dB apart, so a reading left over from the first cannot satisfy the
    // second.
    for (const float level : { 0.5f, 0.1f })
    {
        engine->setSyntheticToneLevel (level);
        // Amplitude to decibels: 0.5 gives about -6.02 dB and 0.1 gives -20 dB.
        const auto expectedDb = 20.0 * std::log10 ((double)level);
        EXPECT_TRUE (test::pumpUntil ([&]
                                      {
                                          return std::abs (shownDb() - expectedDb) < 1.0;
                                      },
                                      3000))
            << level << ": " << page->micLevelLabel.getText();
        // The bar holds its level in decibels as well, so it is compared with the same figure as
        // the text.
        EXPECT_NEAR (page->levelBar.level, expectedDb, 1.0);
        EXPECT_TRUE (page->levelBar.active);
    }
    EXPECT_NE (engine->getStatus() & statusSafetyHold, 0u) << "the check keeps the microphone held";
    test::pumpFor (300);
    EXPECT_TRUE (writeComponentSnapshotPng (*window, shots().getChildFile ("check-mic-en.png"), 1.0f));

    page->checkMic.triggerClick(); // "Finish mic check"
    // The click is posted, so the loop must run before the check can be seen to have ended.
    test::pumpFor (300);
    EXPECT_FALSE (main->getStatusBar().isMicCheckActive());
    EXPECT_EQ (page->micLevelLabel.getText(), "Check Mic keeps the microphone safety-held. Unmute in Mixer.");
    EXPECT_FALSE (page->levelBar.active);
}

TEST_F (LiveWindowOnJack, unmutingWithAVocalPlugInThatCouldNotLoadNamesItAndKeepsTheMicHeld)
{
    ASSERT_TRUE (idle());
    // The built-in voice processing must not be chosen here, because the test is about an effect
    // in the voice chain.
    ASSERT_NE (engine->getVocalProcessingMode().mode, (std::int32_t)VocalMode::builtIn);
    auto& host = engine->getVstHost();
    // Nothing was ever created at this path. addEffect still succeeds: the effect keeps its place
    // in the chain and is reported as unavailable.
    ASSERT_TRUE (host.addEffect (voiceChain, test::describeMissingModule (home.getChildFile ("gone")), {}).wasOk());
    EXPECT_EQ (main->getProjectSession().describeUnavailableVocalPlugins(), "RvlGone");

    main->getStatusBar().restartAudio();
    ASSERT_TRUE (idle());
    ASSERT_TRUE (test::pumpUntil ([this]
                                  {
                                      // The button is enabled although the plug-in is missing, so
                                      // the refusal happens at the click and can name the effect.
                                      return running() && mic().isEnabled();
                                  },
                                  10000))
        << main->getStatusText();
    mic().triggerClick();
    test::pumpFor (50);
    // Only the end is compared, because the line starts with the microphone's state.
    EXPECT_TRUE (main->getStatusText().endsWith ("Mic stays held: RvlGone is not available. Bypass it or use VST Chain > Retry."))
        << main->getStatusText();
    EXPECT_NE (mic().getButtonText(), "Mic on");
    EXPECT_FALSE (main->getStatusText().startsWith ("Mic active")) << "the hold stays";

    // Bypassed, the effect no longer holds the microphone.
    ASSERT_TRUE (host.setEffectBypassed (voiceChain, 0, true).wasOk());
    EXPECT_EQ (main->getProjectSession().describeUnavailableVocalPlugins(), "");
}
} // namespace rvl
