/*
 * Checks the live window against a real engine whose device host is a fake, so requests, levels
 * and texts can be followed without sound. The tests act either from the user's side, through
 * controls and the window's parts, or from the engine's side, by writing its state directly, and
 * then look at the other side. Some results are due at once, and others after a tick, which is
 * reached by pumping the message loop or by calling timerCallback. A device request can be kept
 * pending with holdApplies, set under the fake's mutex, until releaseApplies lets it end.
 */
#include "engine/AudioEngine.h"
#include "platform/X11Display.h"
#include "tests/support/AllocationCounter.h"
#include "ui/look/FaderMeterView.h"
#include "ui/look/LiveMode.h"
#include "ui/look/Translation.h"
#include "ui/look/UiTimingSink.h"
#include "ui/look/tests/UiTestSupport.h"
#include "ui/main/CapturedAppsSection.h"
#include "ui/main/EmbeddedRack.h"
#include "ui/main/LiveControls.h"
#include "ui/main/MainComponent.h"
#include "ui/main/MeterDisplay.h"
#include "ui/main/ProjectSession.h"
#include "ui/main/ReturnsAndRack.h"
#include "ui/main/StatusBar.h"
#include "ui/main/tests/MainWindowTestSupport.h"
#include "ui/settings/SessionPanel.h"

#include <gtest/gtest.h>

namespace rvl
{
namespace
{
/** The live window over a fake device host: audio never runs, requests can be held back. */
struct LiveWindowTest : ::testing::Test, test::MainWindowFixture
{
    // The flag is shared by the whole process, so it is cleared even when a test ends with Live
    // on.
    ~LiveWindowTest() override { liveModeFlag() = false; }

    // Needs the window to exist, so a test calls settled or settledLegacy first.
    template <typename T>
    T& control (const char* id) const
    {
        return test::childOf<T> (*main, id);
    }
    juce::TextButton& button (const char* id) const { return control<juce::TextButton> (id); }

    MainComponent& settled()
    {
        auto& m = make();
        // EXPECT and not ASSERT, because the fatal form cannot be used in a function that returns
        // a value.
        EXPECT_TRUE (settle());
        // At a tick every 33 ms this is about three ticks, enough for the texts to follow the
        // settled state.
        test::pumpFor (100);
        return m;
    }

    /** The window of a legacy project, whose built-in preset chooser and effects card differ
        from the start-up vocal preset session's. */
    MainComponent& settledLegacy()
    {
        auto& m = settled();
        // The project is replaced inside the window already made, so the reference stays valid.
        EXPECT_TRUE (startLegacyProject());
        test::pumpFor (100);
        return m;
    }

    // Gain and mute bit share one atomic word. Writing it directly changes the engine without the
    // window being told, which is how the tests play an outside change.
    GainWord& word (int level) { return engine->getStreamMixer().getLevelControl (level).getWord(); }
    MixLevelControl& levelControl (int level) { return engine->getStreamMixer().getLevelControl (level); }
};

} // namespace

TEST_F (LiveWindowTest, aUserMutedMicrophoneWhileAudioIsStoppedReadsMutedOnADisabledButton)
{
    auto& m = settled();
    auto& mic = button ("micButton");
    EXPECT_EQ (m.getStatusText(), "Mic safety-held. Audio stopped. Open Audio Settings to recover.");
    EXPECT_EQ (mic.getButtonText(), "Mic held");
    EXPECT_TRUE (mic.isEnabled()) << "muting stays possible while held";
    EXPECT_EQ (mic.getTooltip(), "Mic safety-held. Click to mute your voice everywhere: headphones, Stream, recording and "
                                 "call. Shortcut: M.");

    // Called directly and not as a posted click, so the engine and the button can be checked
    // without pumping.
    m.getLiveControls().toggleMic();
    EXPECT_NE (engine->getStatus() & statusUserMuted, 0u);
    EXPECT_EQ (mic.getButtonText(), "Mic muted");
    EXPECT_EQ (mic.getTitle(), "Unmute microphone");
    EXPECT_FALSE (mic.isEnabled());
    // The danger property goes with the user's mute and marks the button for its warning look.
    EXPECT_TRUE ((bool)mic.getProperties()["danger"]);
    EXPECT_EQ (m.getStatusText(), "Mic muted by user. Audio stopped. Open Audio Settings to recover.");
    EXPECT_EQ (mic.getTooltip(), "Mic muted by user. Click to unmute; use headphones first. Shortcut: M.");

    m.getLiveControls().toggleMic(); // a disabled button does nothing, so the shortcut cannot unmute either
    EXPECT_NE (engine->getStatus() & statusUserMuted, 0u);
}

TEST_F (LiveWindowTest, duringAPendingDeviceChangeTheMicIsHeldAndRefreshWaits)
{
    auto& m = settled();
    {
        // The flag is set before the choice is made, so the apply finds it. The block ends the
        // lock before the request goes out.
        std::lock_guard<std::mutex> lock (devices->mutex);
        devices->holdApplies = true;
    }
    auto& chooser = control<juce::ComboBox> ("microphone");
    ASSERT_EQ (chooser.getNumItems(), 1);
    // Selected silently, so that the explicit call below makes the request and the chooser's own
    // notification does not add a second one.
    chooser.setSelectedId (1, juce::dontSendNotification);
    // True takes the choice from the microphone box; false, used in the Live test, takes it from
    // the headphones box.
    m.getLiveControls().chooseDevice (true);
    ASSERT_TRUE (test::pumpUntil ([&]
                                  {
                                      // Exactly one apply has reached the fake, and the window
                                      // already knows that it is busy. Waiting for both avoids
                                      // checking the texts too early.
                                      return devices->applies.load() == 1 && m.getStatusCopy().busy;
                                  },
                                  3000));
    test::pumpFor (100);
    EXPECT_EQ (button ("micButton").getButtonText(), "Mic held");
    EXPECT_FALSE (button ("refresh").isEnabled());
    EXPECT_TRUE (m.getStatusText().startsWith ("Mic safety-held. ")) << m.getStatusText();
    EXPECT_FALSE (button ("listen").isEnabled());
    // Has to come before settle, which would otherwise wait for a request that is being held back.
    releaseApplies();
    ASSERT_TRUE (settle());
    test::pumpFor (100);
    EXPECT_TRUE (button ("refresh").isEnabled());
    // The name reached the device host, so the choice was carried out and not merely shown.
    EXPECT_EQ (devices->last.inputDeviceName, "Fake mic");
}

TEST_F (LiveWindowTest, liveLocksDeviceChoicesAndResetMixButEveryMuteKeepsWorking)
{
    auto& m = settled();
    m.getLiveControls().setLiveMode (true);
    auto& live = button ("live");
    EXPECT_EQ (live.getButtonText(), "Live: On");
    EXPECT_EQ (live.getTitle(), "Turn Live off");
    EXPECT_TRUE ((bool)live.getProperties()["primary"]);
    EXPECT_FALSE (button ("open").isEnabled());
    EXPECT_FALSE (control<juce::ComboBox> ("microphone").isEnabled());
    EXPECT_FALSE (button ("resetMix").isEnabled());

    // The count is taken before the refused choice, so that any request sent in spite of Live
    // shows as a difference.
    const int applies = devices->applies.load();
    control<juce::ComboBox> ("headphones").setSelectedId (1, juce::dontSendNotification);
    m.getLiveControls().chooseDevice (false);
    // Read straight after the refusal, the line holds the bare message. After some ticks the
    // microphone's state stands in front of it, as the last status check of the Live part shows.
    EXPECT_EQ (m.getStatusText(), "Locked while Live is on. Turn Live off first.");
    // 0.2 is not the default for this level, so a reset that slipped through would be seen.
    storeGain (word (StreamMixer::streamMusicLevel), 0.2f);
    m.getStatusBar().confirmResetStreamMix();
    EXPECT_FLOAT_EQ (gainOf (word (StreamMixer::streamMusicLevel).load()), 0.2f);
    // Mutes and faders are numbered differently: mute 4 is the Stream master, while fader 4 is the
    // Stream voice level.
    m.getLiveControls().toggleMute (4);
    EXPECT_TRUE (isGainMuted (word (StreamMixer::masterLevel).load()));
    test::pumpFor (300);
    EXPECT_EQ (devices->applies.load(), applies) << "no request while Live";
    EXPECT_EQ (m.getStatusText(), "Mic safety-held. Locked while Live is on. Turn Live off first.");

    // The same button that shows Live also ends it, so it must stay usable while other controls
    // are locked.
    ASSERT_TRUE (test::clickAndDeliver (live));
    EXPECT_FALSE (liveModeFlag().load());
    EXPECT_EQ (live.getButtonText(), "Live: Off");
    EXPECT_TRUE (button ("open").isEnabled());
}

TEST_F (LiveWindowTest, fadersAndMutesWriteTheEngineLevelsAndFollowThemBack)
{
    auto& m = settled();
    // Fader 0 is the microphone's input gain and takes decibels; fader 4 further down takes
    // percent.
    m.getLiveControls().setFaderValue (0, 6.0);
    EXPECT_NEAR (engine->getMicrophone().getInputGainDb(), 6.0f, 1.0e-4f);
    // A value that is not a number is dropped and the gain stays at 6 dB; written through, it
    // would spoil the sound after it.
    m.getLiveControls().setFaderValue (0, std::numeric_limits<double>::quiet_NaN());
    EXPECT_NEAR (engine->getMicrophone().getInputGainDb(), 6.0f, 1.0e-4f);

    // A muted level keeps its flag when the fader moves.
    word (StreamMixer::streamVoiceLevel).fetch_or (gainWordMuteBit);
    // 50 percent becomes a gain of 0.5. The write has to replace the gain part of the word and
    // leave the mute bit, or moving a fader would unmute the level.
    m.getLiveControls().setFaderValue (4, 50.0);
    EXPECT_FLOAT_EQ (gainOf (word (StreamMixer::streamVoiceLevel).load()), 0.5f);
    EXPECT_TRUE (isGainMuted (word (StreamMixer::streamVoiceLevel).load()));

    // One mute button: its number for toggleMute, the control's id, and the text and title
    // expected once it is muted.
    struct Case
    {
        int mute;
        const char* id;
        const char* mutedText;
        const char* title;
    };
    const Case cases[] = {
        { 0, "voiceMonitorMute", "Phones off", "Unmute Voice monitor" },
        { 2, "streamMusicMute", "Muted", "Unmute Stream music" },
        { 4, "streamMasterMute", "Muted", "Unmute Stream master" },
    };
    for (const auto& c : cases)
    {
        // All of these start unmuted, so one toggle mutes each. They stay muted after the loop.
        m.getLiveControls().toggleMute (c.mute);
        auto& b = button (c.id);
        EXPECT_EQ (b.getButtonText(), c.mutedText) << c.id;
        EXPECT_EQ (b.getTitle(), c.title);
        EXPECT_TRUE (b.getToggleState());
        EXPECT_TRUE ((bool)b.getProperties()["danger"]);
    }
    // The voice monitor's mute lives in the microphone's level word and not in a mixer word like
    // the other two.
    EXPECT_TRUE (engine->getMicrophone().getLevelWord().muted);
    m.getLiveControls().toggleMute (0);
    EXPECT_FALSE (engine->getMicrophone().getLevelWord().muted);
    EXPECT_EQ (button ("voiceMonitorMute").getButtonText(), "Phones on");

    // The Music monitor button switches direct playback and never touches a gain.
    const auto before = word (StreamMixer::phonesMusicLevel).load();
    m.getLiveControls().toggleMute (1);
    // The button works on the route of lane 0: the first press holds the music, and the second
    // gives the route back to automatic.
    EXPECT_EQ (engine->getLaneRouteState (0).holdState, routeword::holdMusicHeld);
    m.getLiveControls().toggleMute (1);
    EXPECT_EQ (engine->getLaneRouteState (0).holdState, routeword::holdAutomatic);
    EXPECT_EQ (word (StreamMixer::phonesMusicLevel).load(), before);

    // An engine value changed elsewhere shows on the next tick.
    storeGain (word (StreamMixer::masterLevel), 0.25f);
    test::pumpFor (100);
    // The slider is in percent, so a gain of 0.25 reads 25.
    EXPECT_NEAR (control<juce::Slider> ("Stream master").getValue(), 25.0, 0.01);

    // The fader is moved, and before the next refresh the word is put back to what the fader
    // last followed: the fader must not keep its own value. So is the mic gain.
    auto& master = control<juce::Slider> ("Stream master");
    // The synchronous notification writes 0.4 to the engine before the next line reads it.
    master.setValue (40.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (gainOf (word (StreamMixer::masterLevel).load()), 0.4f);
    storeGain (word (StreamMixer::masterLevel), 0.25f);
    // Comparing the word only with the last followed value would find 0.25 both times and leave
    // the slider at 40, so the slider's own position has to count as well.
    m.getLiveControls().refreshMonitorControls();
    EXPECT_NEAR (master.getValue(), 25.0, 0.01);
    auto& mic = control<juce::Slider> ("Mic gain");
    const auto gain = engine->getMicrophone().getInputGainDb();
    // The gain is still 6 dB from the start of the test, so the slider goes to 9 dB and must come
    // back to 6.
    mic.setValue ((double)gain + 3.0, juce::sendNotificationSync);
    engine->getMicrophone().setInputGainDb (gain);
    m.getLiveControls().refreshMonitorControls();
    EXPECT_NEAR (mic.getValue(), gain, 0.05);
}

TEST_F (LiveWindowTest, resetMixWhileStoppedRestoresTheStreamDefaultsAndKeepsMutes)
{
    auto& m = settled();
    // 0.1 differs from every default expected below, so a level that was not reset cannot pass.
    storeGain (word (StreamMixer::streamMusicLevel), 0.1f);
    storeGain (word (StreamMixer::streamVoiceLevel), 0.1f);
    storeGain (word (StreamMixer::masterLevel), 0.1f);
    storeGain (word (StreamMixer::phonesMusicLevel), 0.1f);
    // Sets the mute bit and leaves the gain as it is. A reset has to bring the gain back without
    // making a muted master audible.
    word (StreamMixer::masterLevel).fetch_or (gainWordMuteBit);
    m.getStatusBar().confirmResetStreamMix(); // no question while audio is stopped
    EXPECT_FLOAT_EQ (gainOf (word (StreamMixer::streamMusicLevel).load()), 0.75f);
    EXPECT_FLOAT_EQ (gainOf (word (StreamMixer::streamVoiceLevel).load()), 0.85f);
    EXPECT_FLOAT_EQ (gainOf (word (StreamMixer::masterLevel).load()), 0.80f);
    EXPECT_TRUE (isGainMuted (word (StreamMixer::masterLevel).load()));
    EXPECT_FLOAT_EQ (gainOf (word (StreamMixer::phonesMusicLevel).load()), 0.1f) << "the headphones level is not Stream";
}

TEST_F (LiveWindowTest, theTwoPopupsExcludeEachOtherAndTheSameButtonClosesIt)
{
    auto& m = settled();

    m.getStatusBar().toggleLatencyPanel();
    ASSERT_NE (m.getStatusBar().getLatencyPanel(), nullptr);
    EXPECT_EQ (m.getStatusBar().getLatencyPanel()->getParentComponent(), &m);
    EXPECT_TRUE (m.getStatusBar().getLatencyPanel()->isVisible());
    // Opening one popup removes the other, so its getter returns null. The getters are called anew
    // each time because a kept pointer would dangle after a toggle.
    m.getStatusBar().toggleSessionPanel();
    EXPECT_EQ (m.getStatusBar().getLatencyPanel(), nullptr);
    ASSERT_NE (m.getStatusBar().getSessionPanel(), nullptr);
    EXPECT_TRUE (m.getStatusBar().getSessionPanel()->isVisible());
    EXPECT_EQ (m.getStatusBar().getSessionPanel()->getBounds().getWidth(), 412);
    m.getStatusBar().toggleLatencyPanel();
    EXPECT_EQ (m.getStatusBar().getSessionPanel(), nullptr);
    m.getStatusBar().toggleLatencyPanel();
    EXPECT_EQ (m.getStatusBar().getLatencyPanel(), nullptr);

    // A close from inside the panel lands on the next turn of the message loop.
    m.getStatusBar().toggleSessionPanel();
    // The getter's type does not offer the close callback used here, so the panel is cast to its
    // real class first.
    auto* session = dynamic_cast<SessionPanel*> (m.getStatusBar().getSessionPanel());
    ASSERT_NE (session, nullptr);
    // Closing destroys the panel, which must not happen while its own callback is still running.
    // The close is therefore posted, and the panel is still there on the next line.
    session->onClose();
    EXPECT_NE (m.getStatusBar().getSessionPanel(), nullptr);
    test::pumpFor (50);
    EXPECT_EQ (m.getStatusBar().getSessionPanel(), nullptr);

    // The latency panel's edits count as project edits.
    m.getStatusBar().toggleLatencyPanel();
    // One offset change must count as exactly one edit; the count is compared with its value from
    // before, whatever earlier steps added.
    const auto edits = m.getProjectSession().getProjectEditCount();
    m.getStatusBar().getLatencyPanel()->setStreamMusicOffset (3);
    EXPECT_EQ (m.getProjectSession().getProjectEditCount(), edits + 1);
}

TEST_F (LiveWindowTest, aPostedPanelCloseDoesNothingOnceTheWindowIsGone)
{
    auto& m = settled();
    m.getStatusBar().toggleLatencyPanel();
    ASSERT_NE (m.getStatusBar().getLatencyPanel(), nullptr);
    // Only posts the close. The window is destroyed before the loop gets to run it.
    m.getStatusBar().getLatencyPanel()->onClose();
    releaseApplies();
    // From here on the reference m dangles and may not be used.
    main.reset();
    test::pumpFor (50); // the posted close finds no window and must not touch it
    // Reaching this line without a crash is the result.
    SUCCEED();
}

TEST_F (LiveWindowTest, popupsSitAboveTheirButtonsInsideTheWindow)
{
    auto& m = settled();
    m.getStatusBar().toggleSessionPanel();
    auto& call = button ("call");
    const auto s = m.getStatusBar().getSessionPanel()->getBounds();
    // The panel's right edge lines up with the button's, but keeps 4 pixels from both sides of the
    // window; 416 is the width of 412 plus that margin. In a window 1280 wide with the button
    // ending at 900, the panel starts at 488.
    EXPECT_EQ (s.getX(), juce::jlimit (4, m.getWidth() - 416, call.getRight() - 412));
    // 440 is the panel's height of 432 plus a gap of 8. A button at y 760 puts the top at 320 and
    // the bottom at 752; a button too near the top gives 4.
    EXPECT_EQ (s.getY(), juce::jmax (call.getY() - 440, 4));
    EXPECT_EQ (s.getHeight(), 432);

    // A narrow window pushes the panel against the left edge.
    call.setBounds (100, call.getY(), 80, call.getHeight());
    // Moving the button does not move an open popup by itself; the placing has to run again.
    m.getStatusBar().placeStatusPopups();
    EXPECT_EQ (m.getStatusBar().getSessionPanel()->getX(), 4);

    m.getStatusBar().toggleLatencyPanel();
    auto& latency = button ("latency");
    const auto l = m.getStatusBar().getLatencyPanel()->getBounds();
    EXPECT_EQ (l.getWidth(), 392);
    EXPECT_EQ (l.getBottom(), latency.getY() - 8);
    // Lined up with the button's right edge unless that comes closer than 4 pixels to the
    // window's.
    EXPECT_EQ (l.getRight(), juce::jmin (latency.getRight(), m.getWidth() - 4));
}

TEST_F (LiveWindowTest, checkMicWhileStoppedReconnectsFirstAndFinishCheckEndsIt)
{
    auto& m = settled();
    const int applies = devices->applies.load();
    // With audio stopped the check cannot start yet, so the call asks for a restore and remembers
    // that a check is wanted. The microphone stays held meanwhile.
    m.getStatusBar().recoverAudio();
    EXPECT_TRUE (m.getStatusBar().isRecoveryPending());
    EXPECT_FALSE (m.getStatusBar().isMicCheckActive());
    EXPECT_NE (engine->getStatus() & statusSafetyHold, 0u);
    ASSERT_TRUE (test::pumpUntil ([&]
                                  {
                                      return devices->applies.load() > applies;
                                  },
                                  3000))
        << "the restore was posted";
    ASSERT_TRUE (settle());
    test::pumpFor (100);
    // The pending state has to end even when the restore brings no running audio, or the window
    // would go on waiting for it.
    EXPECT_FALSE (m.getStatusBar().isRecoveryPending());
    EXPECT_FALSE (m.getStatusBar().isMicCheckActive()) << "the fake device never runs audio, so no check starts";

    m.getStatusBar().recoverAudio();
    // The second call finds a recovery pending and ends it instead of starting another. Nothing is
    // pumped in between, so the first cannot have finished by itself.
    m.getStatusBar().recoverAudio(); // "Finish check"
    EXPECT_FALSE (m.getStatusBar().isRecoveryPending());
    EXPECT_FALSE (m.getStatusBar().isMicCheckActive());
}

TEST_F (LiveWindowTest, theLatencyLabelSaysAudioOffWhileStopped)
{
    auto& m = settled();
    // Called directly, so the label is checked without depending on a tick.
    m.getLiveControls().updateLatencyLabel();
    EXPECT_EQ (button ("latency").getButtonText(), "Latency: audio off");
    EXPECT_FALSE (m.getLiveControls().computeTimingEstimate().running);
    EXPECT_DOUBLE_EQ (m.getLiveControls().computeTimingEstimate().streamMs, 1.0); // an empty Stream chain plus 1 ms
}
} // namespace rvl

namespace rvl
{
TEST_F (LiveWindowTest, theBuiltInPresetChooserAppliesAPresetAndMarksItEdited)
{
    auto& m = settledLegacy();
    auto& chooser = control<juce::ComboBox> ("vocalPreset");
    auto& vc = engine->getVocalProcessor().controls;
    EXPECT_EQ (chooser.getSelectedId(), 2);
    chooser.setSelectedId (4, juce::sendNotificationSync);
    // Chooser ids are one above the preset's number: id 4 stores preset 3, and the id 2 shown at
    // the start is preset 1.
    EXPECT_EQ (readHostSettingsWord (vc).voicePreset, 3);
    test::pumpFor (100);
    EXPECT_EQ (chooser.getText(), "Karaoke");

    // Simple sliders go by number, here 2 for the reverb send, with 0 for tone and 1 for dynamics
    // in the next test. The engine keeps whole numbers, so 73.4 is stored as 73.
    m.getLiveControls().setSimpleSliderValue (2, 73.4);
    EXPECT_EQ (readHostSettingsWord (vc).reverbSendA, 73);
    test::pumpFor (100);
    // Any later change to a preset's value adds the mark to its name, while the preset itself
    // stays chosen.
    EXPECT_EQ (chooser.getText(), "Karaoke - Edited");
    EXPECT_EQ (chooser.getItemText (0), "Dry Voice");
}

TEST_F (LiveWindowTest, aCustomToneBankLocksToneAndDynamicsSwitchesTheDeEsserOff)
{
    auto& m = settledLegacy();
    auto& vc = engine->getVocalProcessor().controls;
    vc.published.setStudioToneEnabled (true);
    // The whole settings word is compared, so a refused tone change may not alter any other
    // setting packed into it either.
    const auto before = vc.vocalSettings.load();
    m.getLiveControls().setSimpleSliderValue (0, 80.0);
    EXPECT_EQ (vc.vocalSettings.load(), before) << "the custom bank keeps the tone";
    test::pumpFor (100);
    // Makes sure the kept tone is not 80 by chance, which would make the slider check below mean
    // nothing.
    EXPECT_NE (readHostSettingsWord (vc).tone, 80);
    EXPECT_EQ ((int)control<juce::Slider> ("Tone").getValue(), readHostSettingsWord (vc).tone) << "the slider shows the kept tone again";
    EXPECT_FALSE (control<juce::Slider> ("Tone").isEnabled());
    EXPECT_TRUE (control<juce::Slider> ("Tone").getTooltip().startsWith ("Custom/detailed EQ is active."));

    // The highest bit of the word switches the de-esser on.
    constexpr std::uint64_t enable = std::uint64_t { 1 } << 63;
    // Written straight into the word without a publication, so the version read on the next line
    // is a clean starting count.
    vc.published.words[PublishedVoiceFx::deEssPosition].fetch_or (enable);
    const auto version = vc.published.version.load();
    m.getLiveControls().setSimpleSliderValue (1, 40.0);
    EXPECT_EQ (vc.published.words[PublishedVoiceFx::deEssPosition].load() & enable, 0u);
    // Moving Dynamics clears three words, and each is published by itself. The version therefore
    // rises by 3 and not by 1.
    EXPECT_EQ (vc.published.version.load(), version + 3) << "one publication per cleared word";
    EXPECT_EQ (readHostSettingsWord (vc).compression, 40);
    // Unlike Tone, Dynamics stays usable: it switches the conflicting detail off instead of giving
    // way to it.
    EXPECT_TRUE (control<juce::Slider> ("Dynamics").isEnabled());
}
} // namespace rvl

namespace rvl
{
TEST_F (LiveWindowTest, theSetupToggleChoiceIsSavedAndTheEffectsCardOfALegacyProjectNeverFolds)
{
    auto& m = settled();
    ASSERT_TRUE (m.isSetupCollapsed()) << "the devices work, so the card folds by itself";
    // From this click on the card follows the user and no longer the state of the devices.
    button ("setupToggle").triggerClick();
    test::pumpFor (300);
    EXPECT_FALSE (m.isSetupCollapsed()) << "the user's choice wins over the automatic rule";
    EXPECT_EQ (button ("setupToggle").getButtonText(), "Hide");
    // The settings are written some time after the click, so the file is read again until the
    // choice is in it.
    ASSERT_TRUE (test::pumpUntil ([this]
                                  {
                                      return settingsFile().loadFileAsString().contains ("setupCollapsed=\"0\"");
                                  },
                                  3000));

    ASSERT_TRUE (startLegacyProject());
    test::pumpFor (100);
    EXPECT_FALSE (m.isSetupCollapsed()) << "the user's choice outlives the project";
    // Shown on request, the effects card must offer Hide in both its text and its title.
    m.getLiveControls().setEffectsVisible (true);
    EXPECT_EQ (button ("effectsToggle").getButtonText(), "Hide");
    EXPECT_EQ (button ("effectsToggle").getTitle(), "Hide effects");

    ASSERT_TRUE (test::clickAndDeliver (button ("theme")));
    EXPECT_FALSE (m.isDarkTheme());
}

TEST_F (LiveWindowTest, theTickRidesTheDisplaysFramesAndItsTimerTicksWhenThereAreNone)
{
    auto& m = settled();
    // Counts ticks through the timing hook: an entry for list 0 is taken as one tick, and the
    // others are ignored.
    struct Ticks : UiTimingSink
    {
        int count = 0;
        void addUiTiming (int list, float) override { count += list == 0 ? 1 : 0; }
    } ticks;
    // A 30 Hz timer of the test's own on the same message thread is the yardstick: a loaded
    // machine delays its calls as much as the tick's, so the two counts are compared instead
    // of the tick's count with the clock.
    struct Yardstick : juce::Timer
    {
        int count = 0;
        void timerCallback() override { ++count; }
    } yardstick;
    // Both counts of one measurement, taken over the same stretch of time.
    struct Counts
    {
        int ticks, yardstick;
    };
    // Counts ticks until the yardstick has fired the given number of times. Both counters start
    // from zero, so the measurements do not add up.
    const auto ticksOver = [&] (int yardstickCalls)
    {
        ticks.count = 0;
        // The hook is a global pointer to a local object, so it is cleared again before the
        // measurement returns.
        activeUiTimingSink() = &ticks;
        yardstick.count = 0;
        yardstick.startTimerHz (30);
        // When the 60 s run out first, the yardstick stays short of its calls and the check on the
        // counts fails.
        test::pumpUntil ([&]
                         {
                             return yardstick.count >= yardstickCalls;
                         },
                         60000);
        yardstick.stopTimer();
        activeUiTimingSink() = nullptr;
        return Counts { ticks.count, yardstick.count };
    };
    // 30 a second from either clock, never both (that would be twice the yardstick's), and
    // never none: the two may part by a few calls in 60.
    const auto thirtyASecond = [] (Counts c)
    {
        // With 60 yardstick calls the ticks may number 45 to 75. Two clocks ticking together would
        // give about 120 and fail.
        return c.yardstick >= 60 && c.ticks >= c.yardstick * 3 / 4 && c.ticks <= c.yardstick * 5 / 4;
    };
    const auto said = [] (Counts c)
    {
        return juce::String (c.ticks) + " ticks while the test's 30 Hz timer ran " + juce::String (c.yardstick) + " times";
    };

    // 33 ms is a thirtieth of a second in whole milliseconds.
    EXPECT_EQ (m.getTimerInterval(), 33) << "not on the screen yet: the timer ticks";
    auto counts = ticksOver (60);
    EXPECT_TRUE (thirtyASecond (counts)) << said (counts);

    // The display has to be prepared before the window is put on the desktop.
    ASSERT_TRUE (platform::prepareXDisplayForWindows());
    m.addToDesktop (0);
    m.setVisible (true);
    const auto intervalBecomes = [&m] (int ms)
    {
        return test::pumpUntil ([&]
                                {
                                    return m.getTimerInterval() == ms;
                                },
                                20000);
    };
    // At 250 ms the timer alone would give about 8 ticks in the 2 seconds that 60 yardstick calls
    // take, so a passing count proves that the frames do the ticking.
    EXPECT_TRUE (intervalBecomes (250)) << "the frames tick; the timer only stands in for them";
    counts = ticksOver (60);
    EXPECT_TRUE (thirtyASecond (counts)) << said (counts);

    m.removeFromDesktop();
    // Without a window on the screen no frames arrive, so the timer must go back to the full rate
    // by itself.
    EXPECT_TRUE (intervalBecomes (33)) << "no frames any more";
    counts = ticksOver (60);
    EXPECT_TRUE (thirtyASecond (counts)) << said (counts);

    m.addToDesktop (0);
    test::pumpFor (300);
    // Stopping the timer must silence the frames' ticks too, since they would otherwise go on
    // calling into a window that wants none.
    m.stopTimer();
    // About half a second is enough to see a stray tick. The helper for 30 a second does not fit
    // here, as it asks for 60 calls.
    counts = ticksOver (15);
    EXPECT_EQ (counts.ticks, 0) << "a stopped tick stays stopped with frames coming";
}

TEST_F (LiveWindowTest, aTickWhereNothingChangedWordsNoControlAgainAndAChangeShowsOnTheNextTick)
{
    auto& m = settled();
    ASSERT_NE (m.getReturnsAndRack().getEmbeddedRack(), nullptr);
    // A refresh to measure, with the name that a failure prints.
    struct Refresh
    {
        const char* name;
        std::function<void()> run;
    };
    // The refreshes the tick runs whose work is wording and styling controls: with nothing
    // changed they build no string (an allocation is a text built again) and look no name up
    // in the framework's string pool (a lock: a colour or property set again).
    const std::vector<Refresh> refreshes {
        { "mixer mutes", [&]
          {
              m.getLiveControls().refreshMonitorControls();
          } },
        { "effects tabs", [&]
          {
              m.getReturnsAndRack().refreshEmbeddedRack();
          } },
        { "shared returns", [&]
          {
              m.getReturnsAndRack().refreshReturnStrips();
          } },
    };
    // Brings everything up to date first, so the measured runs have no leftover change to show.
    m.timerCallback();
    for (const auto& r : refreshes)
    {
        // This run may still build texts; the scope opened after it measures the second one alone.
        r.run();
        const test::AllocationScope scope;
        r.run();
        EXPECT_EQ (scope.allocations(), 0u) << r.name;
        EXPECT_EQ (scope.locks(), 0u) << r.name;
    }
    // The tick's own texts: an unchanged tick leaves the very strings shown in place (a text
    // built again cannot share the address of the one it replaces, which is still alive then).
    auto& mic = button ("micButton");
    auto& listen = button ("listen");
    auto& actions = button ("presetActions");
    // getTooltip returns a copy, but copies of a juce::String share one buffer. The address
    // therefore tells whether the control still holds the very same text.
    const auto* micTip = mic.getTooltip().getCharPointer().getAddress();
    const auto* listenTip = listen.getTooltip().getCharPointer().getAddress();
    const auto* presetStatus = control<juce::Label> ("presetStatus").getTooltip().getCharPointer().getAddress();
    const auto* settingsTip = button ("settings").getTooltip().getCharPointer().getAddress();
    m.timerCallback();
    EXPECT_EQ (mic.getTooltip().getCharPointer().getAddress(), micTip);
    EXPECT_EQ (listen.getTooltip().getCharPointer().getAddress(), listenTip);
    EXPECT_EQ (control<juce::Label> ("presetStatus").getTooltip().getCharPointer().getAddress(), presetStatus);
    EXPECT_EQ (button ("settings").getTooltip().getCharPointer().getAddress(), settingsTip);

    // The device choosers are filled again only when what they list or select changed.
    auto& micBox = control<juce::ComboBox> ("microphone");
    const auto* micBoxTip = micBox.getTooltip().getCharPointer().getAddress();
    // Goes through all texts with nothing changed, so the chooser must recognise its own contents
    // and leave them.
    m.updateTexts();
    EXPECT_EQ (micBox.getTooltip().getCharPointer().getAddress(), micBoxTip);
    EXPECT_EQ (micBox.getSelectedId(), 1);

    // What the engine says, changed behind the window's back, shows on the next tick.
    levelControl (StreamMixer::streamMusicLevel).setMuted (true);
    engine->setUserMuted();
    m.timerCallback();
    EXPECT_EQ (button ("streamMusicMute").getButtonText(), "Muted");
    EXPECT_EQ (mic.getButtonText(), "Mic muted");
    EXPECT_EQ (mic.getTooltip(), "Mic muted by user. Click to unmute; use headphones first. Shortcut: M.");

    // So does the language, in every keyed control.
    vietnameseUi() = true;
    // The tick covers the controls it refreshes itself, and updateTexts the rest, such as the
    // choosers.
    m.timerCallback();
    m.updateTexts();
    EXPECT_EQ (micBox.getTextWhenNothingSelected(), tr ("Choose microphone"));
    // Guards the line above: with no translation in place, tr could give the English text back and
    // both sides would agree.
    EXPECT_NE (micBox.getTextWhenNothingSelected(), "Choose microphone");
    // The texts are collected while the language is on and compared after it is switched back, so
    // a failure here does not leave it on for later tests.
    const auto vietnameseMic = mic.getButtonText(), vietnameseMute = button ("streamMusicMute").getButtonText(),
               vietnameseActions = actions.getButtonText(), vietnameseListen = listen.getButtonText(),
               expectedMic = tr ("Mic muted");
    vietnameseUi() = false;
    m.timerCallback();
    EXPECT_EQ (vietnameseMic, expectedMic);
    EXPECT_NE (vietnameseMic, "Mic muted");
    EXPECT_NE (vietnameseMute, "Muted");
    EXPECT_NE (vietnameseActions, "Preset...");
    EXPECT_NE (vietnameseListen, "Listen to Stream");
    EXPECT_EQ (actions.getButtonText(), "Preset...");
    EXPECT_EQ (button ("streamMusicMute").getButtonText(), "Muted");

    // A device change in progress locks the effects tabs, and its end unlocks them.
    {
        std::lock_guard<std::mutex> lock (devices->mutex);
        devices->holdApplies = true;
    }
    auto& chooser = control<juce::ComboBox> ("microphone");
    // The one entry is the fake microphone, so choosing it again is a valid request that changes
    // no device.
    ASSERT_EQ (chooser.getNumItems(), 1);
    chooser.setSelectedId (1, juce::dontSendNotification);
    m.getLiveControls().chooseDevice (true);
    // The lock on the tabs is tied to busy, so the tick may be called only after the status copy
    // shows it.
    ASSERT_TRUE (test::pumpUntil ([&]
                                  {
                                      return m.getStatusCopy().busy;
                                  },
                                  3000));
    m.timerCallback();
    EXPECT_FALSE (button ("sourceApp0").isEnabled());
    // Let go before settle, which waits for the held request to end.
    releaseApplies();
    ASSERT_TRUE (settle());
    m.timerCallback();
    EXPECT_TRUE (button ("sourceApp0").isEnabled());
}

TEST_F (LiveWindowTest, switchingTheMeterModeRedrawsTheMetersAtOnce)
{
    auto& m = settled();
    ASSERT_TRUE (platform::prepareXDisplayForWindows());
    m.addToDesktop (0);
    m.setVisible (true);
    auto& meter = control<FaderMeterView> ("meter1");
    // Refreshed by hand to give a known starting state that does not depend on when a frame comes.
    m.getMeterDisplay().refreshMeters (MeterRefresh::now());
    EXPECT_TRUE (meter.stereo);
    // The loop is not pumped before the checks, so the meter has to be redrawn inside the call.
    m.getMeterDisplay().setMeterMode (false);
    EXPECT_FALSE (meter.stereo) << "no wait for the next display frame";
    EXPECT_EQ (button ("metersMode").getButtonText(), "Meters: Mono");
    EXPECT_FALSE (button ("metersMode").getToggleState());
    // The microphone's meter has one channel, so it stays mono whichever mode is chosen.
    EXPECT_FALSE (control<FaderMeterView> ("meter0").stereo) << "the microphone is a mono source";
    m.getMeterDisplay().setMeterMode (true);
    EXPECT_TRUE (meter.stereo);
    EXPECT_FALSE (control<FaderMeterView> ("meter0").stereo);
    m.removeFromDesktop();
}

TEST_F (LiveWindowTest, theSetupCardAndItsSummaryFollowTheDeviceChoosersAtTheNextTick)
{
    auto& m = settled();
    auto& mic = control<juce::ComboBox> ("microphone");
    ASSERT_TRUE (m.isSetupCollapsed()) << "the devices work, so the card folds by itself";
    // Draws whatever is still outstanding, so the count read next is stable.
    m.timerCallback();
    const int redraws = m.getSetupSummaryRedraws();
    m.timerCallback();
    EXPECT_EQ (m.getSetupSummaryRedraws(), redraws) << "an unchanged tick draws no summary again";
    // Changes the requested microphone past the chooser, keeping the rest of the request and the
    // run state as they are.
    const auto requestMicrophone = [&] (const char* name)
    {
        auto r = m.getController()->getRequestedConfiguration();
        r.inputDeviceName = name;
        m.getController()->configure (r, AudioConfigurationController::keepRunState);
        return settle();
    };

    // The engine's side: the requested microphone is not in the device list, so its chooser
    // shows none and the card unfolds for a choice.
    ASSERT_TRUE (requestMicrophone ("Gone mic"));
    m.timerCallback();
    // 0 is JUCE's id for no selection.
    EXPECT_EQ (mic.getSelectedId(), 0);
    EXPECT_FALSE (m.isSetupCollapsed());

    // The user's side: the microphone chosen in the box folds the card again.
    mic.setSelectedId (1, juce::dontSendNotification);
    m.getLiveControls().chooseDevice (true);
    ASSERT_TRUE (settle());
    m.timerCallback();
    EXPECT_TRUE (m.isSetupCollapsed());

    // While Live is on, a choice is refused and the box shows the kept device again at once.
    m.getLiveControls().setLiveMode (true);
    // The fake lists one microphone, so a second entry is added by hand to have something to
    // refuse.
    mic.addItem ("Other mic", 2);
    mic.setSelectedId (2, juce::dontSendNotification);
    m.getLiveControls().chooseDevice (true);
    // The text is checked without a tick or any pumping: the refusal itself must put the box
    // right.
    EXPECT_EQ (mic.getText(), "Fake mic");
    m.getLiveControls().setLiveMode (false);

    // Folded by the user's choice, the card stays folded and its summary says what changed.
    button ("setupToggle").triggerClick();
    button ("setupToggle").triggerClick();
    test::pumpFor (100);
    ASSERT_TRUE (m.isSetupCollapsed());
    m.timerCallback();
    // Counted after a tick, so a later rise can only come from the change of microphone.
    const int before = m.getSetupSummaryRedraws();
    ASSERT_TRUE (requestMicrophone ("Gone mic"));
    m.timerCallback();
    EXPECT_TRUE (m.isSetupCollapsed());
    EXPECT_GT (m.getSetupSummaryRedraws(), before) << "the summary names no microphone now";
}

TEST_F (LiveWindowTest, theSessionLabelFollowsAnEditAndASaveAtTheNextTick)
{
    auto& m = settled();
    auto& session = m.getProjectSession();
    m.timerCallback();
    const auto clean = session.getSessionLabel();
    // The later checks add the mark to this label, so it has to start without one.
    ASSERT_FALSE (clean.endsWith (" *")) << clean;

    // The engine's side: a level the control socket moved marks the project edited.
    storeGain (word (StreamMixer::streamMusicLevel), 0.3f);
    m.timerCallback();
    EXPECT_EQ (session.getSessionLabel(), clean + " *");
    // Saved, it is clean again; the user's fader edits it, and moved back it is clean.
    session.markStateSaved();
    m.timerCallback();
    EXPECT_EQ (session.getSessionLabel(), clean);
    // The fader takes percent: a gain of 0.85 is 85, and half of it is 42.5.
    const double voice = 100.0 * (double)gainOf (word (StreamMixer::streamVoiceLevel).load());
    m.getLiveControls().setFaderValue (4, voice / 2.0);
    m.timerCallback();
    EXPECT_EQ (session.getSessionLabel(), clean + " *");
    // Edited means different from what was saved and not touched since, so putting the level back
    // to the saved gain removes the mark.
    m.getLiveControls().setFaderValue (4, voice);
    m.timerCallback();
    EXPECT_EQ (session.getSessionLabel(), clean);
}

TEST_F (LiveWindowTest, theEffectsTabsFollowTheChosenApplicationsAndTheirStreamNamesAtTheNextTick)
{
    auto& m = settled();
    // An application chosen shows its tab; the name its stream gives, when the sound server
    // reports it, is the tab's at the next tick.
    ASSERT_NE (m.getReturnsAndRack().getEmbeddedRack(), nullptr);
    auto& tab = m.getReturnsAndRack().getEmbeddedRack()->getAppTab (0);
    auto& apps = *m.getCapturedApps();
    // The stream name is left empty, so the tab falls back to the application's own name.
    MusicApplication player { 4242, 7, "/usr/bin/player", "player", {} };
    // The list holds a copy of player, so the name set on player later does not reach the slot.
    apps.setSlotsForTest ({ player, {}, {}, {} });
    m.timerCallback();
    EXPECT_TRUE (tab.isVisible());
    EXPECT_EQ (tab.getButtonText(), "player");
    player.streamName = "Tone Player";
    // Only the running list carries the new name. The tab showing it proves that the name is
    // looked up there and not in the slot.
    apps.setRunningForTest ({ player });
    m.timerCallback();
    EXPECT_EQ (tab.getButtonText(), "Tone Player");
    // The application is still in the running list; it is the empty slot that hides the tab.
    apps.setSlotsForTest ({});
    m.timerCallback();
    EXPECT_FALSE (tab.isVisible());
}
} // namespace rvl
