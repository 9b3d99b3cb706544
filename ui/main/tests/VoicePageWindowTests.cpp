// The voice page of the real main window over a fake device host, with the engine on the
// offline fixture device where audio has to run.

#include "platform/DisplayQueueWake.h"
#include "platform/X11Display.h"
#include "selfcheck/PresetUiDevice.h"
#include "ui/look/LiveMode.h"
#include "ui/look/tests/UiTestSupport.h"
#include "ui/main/LiveControls.h"
#include "ui/main/MainProjectState.h"
#include "ui/main/MeterDisplay.h"
#include "ui/main/ProjectSession.h"
#include "ui/main/StatusBar.h"
#include "ui/main/VocalPresetLibrary.h"
#include "ui/main/VoicePage.h"
#include "ui/main/tests/MainWindowTestSupport.h"
#include "ui/rack/VstRackWindow.h"
#include "ui/vocalfx/VocalFxWindow.h"
#include "ui/vocalfx/VoiceEffectsView.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace rvl
{
namespace
{
// Runs the real main window on a fake device host and drives it through ids, clicks and key
// presses. Tests call shown() first, because button(), control(), openPage() and escape() all
// dereference main. Interface work arrives through the message loop, so a test pumps that loop,
// for a fixed time or until a condition holds, before it checks a result that is not set
// synchronously. Audio moves on when render() asks the engine for blocks.
struct VoicePageTest : ::testing::Test, test::MainWindowFixture
{
    ~VoicePageTest() override
    {
        // The flag is reached through a free function and outlives the fixture, so it is cleared
        // here; otherwise a test that turned live mode on would change the next one.
        liveModeFlag() = false;
        // The wake was given the native window's handle, so it goes before removeFromDesktop()
        // destroys that window.
        queueWake.reset();
        if (main != nullptr)
            main->removeFromDesktop();
    }

    std::unique_ptr<platform::DisplayQueueWake> queueWake;

    /** The window of a legacy project, whose voice effects are the Voice Effects page. */
    MainComponent& shown()
    {
        auto& m = make();
        // The checks here are EXPECT and not ASSERT because GoogleTest's ASSERT macros return
        // without a value, which a function returning a reference cannot do.
        EXPECT_TRUE (settle());
        test::pumpFor (100);
        EXPECT_TRUE (startLegacyProject());
        test::pumpFor (100);
        // The X display has to be ready before addToDesktop() creates the native window.
        EXPECT_TRUE (platform::prepareXDisplayForWindows());
        m.addToDesktop (0);
        m.setVisible (true);
        // As the program does for its window: an idle window makes no X traffic of its own
        // that would let JUCE read a focus change already queued.
        queueWake = std::make_unique<platform::DisplayQueueWake> ((unsigned long)(juce::pointer_sized_uint)m.getWindowHandle(), 50);
        EXPECT_TRUE (activate (m)) << "the window never became active";
        return m;
    }

    /** Gives the window the X focus, as a user's first click would, and waits until JUCE has
        seen it. Xlib can hold the focus event in its queue with nothing left to read on the
        socket, and JUCE would take it only at the next X traffic, moving the focus to the
        window itself then, after a page had already taken it: a title change is that traffic. */
    static bool activate (juce::Component& m)
    {
        // The counter makes each title differ ("activating 1", "activating 2"), so every round
        // asks X for a real change.
        int round = 0;
        return test::pumpUntil ([&]
                                {
                                    auto* peer = m.getPeer();
                                    if (peer == nullptr)
                                        return false;
                                    // Focus is requested until the peer reports it. After that the
                                    // title changes make JUCE read the queue, until a component
                                    // inside the window holds the keyboard focus.
                                    if (! peer->isFocused())
                                        peer->grabFocus();
                                    else
                                        peer->setTitle ("activating " + juce::String (++round));
                                    return m.hasKeyboardFocus (true);
                                },
                                3000);
    }

    juce::TextButton& button (const char* id) const { return test::childOf<juce::TextButton> (*main, id); }
    // Typed as a plain component, so labels, canvases and buttons can share one lookup where only
    // visibility or parentage matters.
    juce::Component& control (const char* id) const { return test::childOf<juce::Component> (*main, id); }

    VoiceEffectsView& openPage()
    {
        // Goes through the real button, so the button's wiring is tested along with the page.
        EXPECT_TRUE (test::clickAndDeliver (button ("voiceEffects")));
        auto* view = main->getVoicePage().getVoiceEffectsView();
        EXPECT_NE (view, nullptr);
        return *view;
    }

    void escape()
    {
        auto* peer = main->getPeer();
        ASSERT_NE (peer, nullptr);
        // Sent through the peer, so JUCE offers the key to the focused component first and then to
        // its parents. A test that cares who gets it sets the focus beforehand.
        peer->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey));
    }

    void render (int blocks)
    {
        // The samples are thrown away; the blocks are rendered for their effect on the engine's
        // state.
        std::array<float, 256> left {}, right {};
        for (int i = 0; i < blocks; ++i)
            renderFixtureBlock (*engine, left.data(), right.data());
    }
};

const char* const statusBar[] = { "latency", "record", "call", "live" };
} // namespace

// Walks the round trip twice: in by the button and out by Escape, then in again and out by the
// back button. The id lists say which controls the page covers and which stay usable above it.
TEST_F (VoicePageTest, theVoicePageCoversTheMixerAndEscapeReturnsToIt)
{
    auto& m = shown();
    for (auto* id : statusBar)
        ASSERT_TRUE (control (id).isVisible()) << id;
    ASSERT_TRUE (control ("resetMix").isVisible());

    auto& view = openPage();
    EXPECT_FALSE (view.isEmbedded());
    EXPECT_TRUE (view.isVisible());
    // Margins of 24 at the sides, 84 above and 16 below. A 1300 x 840 window would give 1252 x 740
    // at (24, 84), ending at 824.
    EXPECT_EQ (view.getBounds(), juce::Rectangle<int> (24, 84, m.getWidth() - 48, m.getHeight() - 100));
    EXPECT_TRUE (view.getBackButton().hasKeyboardFocus (false));
    for (auto* id : { "latency", "record", "call", "live", "resetMix", "listen" })
        EXPECT_FALSE (control (id).isVisible()) << id << " is covered";
    // isShowing() also takes the parents into account, so this holds whether the button itself or
    // a parent of it is hidden.
    EXPECT_FALSE (button ("voiceEffects").isShowing());
    for (auto* id : { "theme", "settings", "open", "save", "streamEffects" })
        EXPECT_TRUE (control (id).isVisible()) << id << " stays";

    m.setSize (1300, 840); // a layout while covered shows none of the status bar
    for (auto* id : statusBar)
        EXPECT_FALSE (control (id).isVisible()) << id;

    // Escape inside an open stage closes the stage first, then leaves the page.
    view.getPanel().selectStage (3);
    ASSERT_EQ (view.getPanel().getSelectedStage(), 3);
    // The focus is put inside the panel so that the panel is on the key's path; the open stage has
    // to take this Escape before the page does.
    view.getPanel().grabKeyboardFocus();
    escape();
    // -1 means that no stage is open. The page being still visible shows that one Escape undoes
    // one step.
    EXPECT_EQ (view.getPanel().getSelectedStage(), -1);
    EXPECT_TRUE (view.isVisible());

    view.getBackButton().grabKeyboardFocus();
    escape();
    EXPECT_FALSE (view.isVisible());
    for (auto* id : { "latency", "record", "call", "live", "resetMix", "listen" })
        EXPECT_TRUE (control (id).isVisible()) << id << " is back";
    EXPECT_TRUE (button ("voiceEffects").isShowing());
    // Focus goes back to the button that opened the page, so a keyboard user continues from the
    // same place.
    EXPECT_TRUE (button ("voiceEffects").hasKeyboardFocus (false));

    openPage();
    // The same object is shown again, which is why the reference taken at the first opening can
    // still be used below.
    EXPECT_EQ (main->getVoicePage().getVoiceEffectsView(), &view) << "the page is built once";
    ASSERT_TRUE (test::clickAndDeliver (view.getBackButton()));
    EXPECT_FALSE (view.isVisible());
}

// Gain and mute share one level word, so a fader that wrote the gain alone would wipe out the
// mute. The test mutes in the mixer, moves the page's fader, and looks at the word, the engine's
// level and then the mixer's own controls.
TEST_F (VoicePageTest, thePagesFadersKeepTheMutesTheMixerSet)
{
    auto& m = shown();
    ASSERT_TRUE (attachPresetUiDevice (*engine));
    render (1);
    m.getLiveControls().toggleMute (3); // Stream voice
    // Held by reference, so each load() below reads the word as it is at that moment.
    auto& word = engine->getStreamMixer().getLevelControl (StreamMixer::streamVoiceLevel).getWord();
    ASSERT_TRUE (isGainMuted (word.load()));

    auto& view = openPage();
    auto& fader = view.getFader (VoiceEffectsView::voiceInStream);
    // A synchronous notification runs the fader's handler inside this call, so the word can be
    // checked on the next line without pumping. The fader counts in percent: 30 becomes a gain of
    // 0.3.
    fader.setValue (30.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (gainOf (word.load()), 0.3f);
    EXPECT_TRUE (isGainMuted (word.load()));
    // The current level is what the engine has reached, so blocks must run before it is read. It
    // has to be zero although the stored gain is 0.3.
    render (40);
    EXPECT_EQ (engine->getStreamMixer().getCurrentLevel (StreamMixer::streamVoiceLevel), 0.0f);

    // triggerClick() only posts the click; the pump that follows delivers it.
    view.getBackButton().triggerClick();
    // The mixer takes the level on its next refresh: waited for, not a fixed pump.
    test::pumpUntil ([&]
                     {
                         return std::abs (test::childOf<juce::Slider> (m, "Voice in stream").getValue() - 30.0) < 0.01;
                     },
                     5000);
    // The wait's result is not checked, so if it ran out, the slider comparison after this reports
    // the value actually found.
    EXPECT_EQ (button ("streamVoiceMute").getButtonText(), "Muted");
    EXPECT_NEAR (test::childOf<juce::Slider> (m, "Voice in stream").getValue(), 30.0, 0.01)
        << "the mixer shows the page's move";
}

TEST_F (VoicePageTest, thePagesStopAudioHoldsTheMicAndAsksTheControllerToStop)
{
    auto& m = shown();
    m.getController()->configure (m.getController()->getRequestedConfiguration(), AudioConfigurationController::startAudio);
    // Both conditions matter: the device can already be open while the controller is still busy
    // with the request.
    ASSERT_TRUE (test::pumpUntil ([this]
                                  {
                                      return devices->open.load() && ! main->getController()->getStatus().busy;
                                  },
                                  5000));
    auto& view = openPage();
    test::pumpFor (80);
    ASSERT_TRUE (view.getStopButton().isEnabled()) << "the main window says audio runs";
    // Counted before the click, so the wait below needs an apply that came after it and cannot be
    // satisfied by the one that started audio.
    const auto applies = devices->applies.load();
    view.getStopButton().triggerClick();
    EXPECT_NE (engine->getStatus() & statusSafetyHold, 0u) << "held at once";
    ASSERT_TRUE (test::pumpUntil ([&]
                                  {
                                      return devices->applies.load() > applies && ! devices->open.load();
                                  },
                                  5000));
    EXPECT_EQ (devices->last.inputDeviceName, "Fake mic") << "the requested configuration, stopped";
    EXPECT_FALSE (m.getStatusBar().isMicCheckActive());
}

// The labels follow the window's timed refresh and are pumped for; the meters are refreshed by a
// direct call, which makes their check independent of the timer.
TEST_F (VoicePageTest, theStatusAndMeterRefreshesFeedThePage)
{
    auto& m = shown();
    auto& view = openPage();
    test::pumpFor (80);
    EXPECT_EQ (view.getMicrophoneLabel().getText(), "Microphone: Fake mic");
    // Nothing in this test starts audio, so this is the state of an idle window.
    EXPECT_EQ (view.getSafetyLabel().getText(), "Mic safety-held");

    m.getMeterDisplay().refreshMeters (MeterRefresh::now());
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE (view.getMeter (i).text.endsWith ("Offline")) << view.getMeter (i).text;

    m.setDarkTheme (false);
    // A theme change has to reach the meters and the panel inside the page as well as the window.
    EXPECT_EQ (view.getMeter (1).getPalette(), lightPalette());
    EXPECT_EQ (view.getPanel().getPalette(), lightPalette());
}

TEST_F (VoicePageTest, protectionAndStreamEffectsOpenTheirWindowsAndTheRackCanOpenTheVoicePage)
{
    auto& m = shown();
    ASSERT_TRUE (test::clickAndDeliver (button ("protection")));
    ASSERT_NE (m.getVoicePage().getProtectionWindow(), nullptr);
    EXPECT_TRUE (m.getVoicePage().getProtectionWindow()->isVisible());
    EXPECT_EQ (m.getVoicePage().getProtectionWindow()->getName(), "Protection");
    // Closed through the handler that the title bar's close button runs.
    m.getVoicePage().getProtectionWindow()->closeButtonPressed();

    ASSERT_TRUE (test::clickAndDeliver (button ("streamEffects")));
    auto* rackWindow = m.getVoicePage().getStreamRackWindow();
    ASSERT_NE (rackWindow, nullptr);
    EXPECT_TRUE (rackWindow->isVisible());
    EXPECT_EQ (rackWindow->getName(), "Stream Effects");
    ASSERT_NE (rackWindow->getRack(), nullptr);

    rackWindow->getRack()->openBuiltInEditor (4);
    test::pumpFor (30);
    // This test has not pressed voiceEffects, so a view here means that the rack's request brought
    // up the page by itself, with stage 4 passed through to the panel.
    auto* view = m.getVoicePage().getVoiceEffectsView();
    ASSERT_NE (view, nullptr);
    EXPECT_TRUE (view->isVisible());
    EXPECT_FALSE (rackWindow->isVisible()) << "the page hides the Stream rack";
    EXPECT_EQ (view->getPanel().getSelectedStage(), 4);

    ASSERT_TRUE (test::clickAndDeliver (button ("streamEffects"))); // closes the page first, then shows the same window
    EXPECT_FALSE (view->isVisible());
    // The same window object comes back, so hiding the rack did not destroy it.
    EXPECT_EQ (m.getVoicePage().getStreamRackWindow(), rackWindow);
    EXPECT_TRUE (rackWindow->isVisible());
}

// A preset project places the view in the setup canvas beside the mixer, so nothing is covered and
// the buttons for the separate page disappear. The effect editor docks in the mixer when there is
// room and floats when there is not. Going back to a legacy project undoes all of it.
TEST_F (VoicePageTest, aBuiltInVocalPresetEmbedsThePanelAndDocksTheEditorInTheMixer)
{
    auto& m = shown();
    m.setSize (1800, 1000);
    m.getProjectSession().newVocalPresetProject();
    ASSERT_TRUE (test::pumpUntil ([&]
                                  {
                                      // The new project arrives later through the message loop; a
                                      // preset session that is no longer null marks its arrival.
                                      return m.getProjectSession().getProjectState().presetSession != nullptr;
                                  },
                                  5000));
    test::pumpFor (80);
    auto* view = m.getVoicePage().getVoiceEffectsView();
    ASSERT_NE (view, nullptr);
    EXPECT_TRUE (view->isEmbedded());
    EXPECT_EQ (view->getParentComponent(), &control ("setupCanvas"));
    EXPECT_EQ (view->getBounds(), m.getLiveLayout().voiceView);
    EXPECT_TRUE (view->isVisible());
    EXPECT_FALSE (button ("voiceEffects").isVisible());
    EXPECT_FALSE (button ("protection").isVisible());
    for (auto* id : statusBar)
        EXPECT_TRUE (control (id).isVisible()) << id << ": the embedded view covers nothing";

    ASSERT_FALSE (m.getEffectsAreaBounds().isEmpty()) << "an 1800 x 1000 window offers the docking room";
    m.getVoicePage().showVoiceEffects (3);
    test::pumpFor (80);
    auto* editor = view->getPanel().getEditorWindow();
    ASSERT_NE (editor, nullptr);
    EXPECT_TRUE (editor->isVisible());
    EXPECT_TRUE (editor->isDocked());
    EXPECT_EQ (editor->getParentComponent(), &control ("mixerCanvas"));
    EXPECT_EQ (editor->getBounds(), m.getEffectsAreaBounds());
    test::saveScreenshot (m, "main-voice-effects-docked.png");

    m.setSize (1800, 820); // too short to dock: the editor floats on the desktop
    EXPECT_FALSE (editor->isDocked());
    EXPECT_TRUE (editor->isOnDesktop());
    // Docking is decided again on each of these size changes, so the same editor returns to the
    // mixer once the height is back.
    m.setSize (1800, 1000);
    EXPECT_TRUE (editor->isDocked());

    m.getVoicePage().closeVoiceEffects(); // the embedded view only closes its stage: the editor hides
    EXPECT_FALSE (editor->isVisible());
    EXPECT_TRUE (view->isVisible());

    // The view's preset row follows the window's and its Save As asks for a name.
    ASSERT_TRUE (test::pumpUntil ([&]
                                  {
                                      // Two labels that are both still empty would also be equal,
                                      // so the text must be there before the comparison counts.
                                      const auto shown = view->getPresetStatusLabel().getText();
                                      return shown.isNotEmpty() && shown == dynamic_cast<juce::Label&> (control ("presetStatus")).getText();
                                  },
                                  2000))
        << view->getPresetStatusLabel().getText();
    // Checked before the call, so a prompt found afterwards must come from Save As.
    EXPECT_EQ (m.getVocalPresetLibrary().getVocalPrompt(), nullptr);
    // Calling an empty std::function throws, so the callback's presence is asserted first.
    ASSERT_TRUE ((bool)view->onSavePresetAs);
    view->onSavePresetAs();
    EXPECT_NE (m.getVocalPresetLibrary().getVocalPrompt(), nullptr) << "Save As opens the name dialog";
    // Answered here so that the dialog is not left open during the project switch.
    m.getVocalPresetLibrary().answerVocalPrompt (0);

    // Do not use view or editor after this switch: the embedded view goes away with the preset
    // session.
    m.getProjectSession().newLegacyProject();
    ASSERT_TRUE (test::pumpUntil ([&]
                                  {
                                      return m.getProjectSession().getProjectState().presetSession == nullptr;
                                  },
                                  5000));
    EXPECT_EQ (m.getVoicePage().getVoiceEffectsView(), nullptr) << "a legacy project has no embedded view";
    EXPECT_TRUE (button ("voiceEffects").isVisible());
}

// Nothing is compared here; the images are for a person to look at. The pumps let layout, timers
// and painting catch up before each picture is taken.
TEST_F (VoicePageTest, screenshotsOfTheVoicePageInBothThemes)
{
    auto& m = shown();
    ASSERT_TRUE (attachPresetUiDevice (*engine));
    m.setSize (1280, 800);
    auto& view = openPage();
    test::pumpFor (150);
    test::saveScreenshot (m, "main-voice-page-dark.png");
    m.setDarkTheme (false);
    view.getPanel().selectStage (3);
    test::pumpFor (150);
    test::saveScreenshot (m, "main-voice-page-light-compressor.png");
}
} // namespace rvl
