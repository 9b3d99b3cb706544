/*
 * Drives a voice effects page against a real engine on an offline device and checks both
 * directions of its wiring. User actions on the view must reach the engine's gain words or the
 * callbacks a host installs, and engine state must come back through timerCallback, which the
 * tests call by hand instead of waiting for the timer. The fixture builds the view on a reference
 * to the engine, so the engine has to exist first and outlive the view. Several tests leave out
 * the refresh on purpose, to show that an action updates the page by itself.
 */
#include "selfcheck/PresetUiDevice.h"
#include "tests/support/EngineTestSupport.h"
#include "ui/vocalfx/VoiceEffectsView.h"
#include "ui/vocalfx/tests/FxEditorTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace rvl
{
namespace
{
/** An engine on the offline fixture device (running, safety-held) and a view over it. */
struct VoiceViewTest : test::EditorTest
{
    // The engine is inherited from the base fixture and the view refers to it, so the view is
    // destroyed first.
    ~VoiceViewTest() override { view.reset(); }

    // Builds the view in the order the tests rely on: vocal activation for workflow 1, then the
    // device, then the view. With attach false the engine gets no device and no block is rendered,
    // which is enough for layout checks.
    VoiceEffectsView& make (int workflow = 0, bool embedded = false, bool attach = true)
    {
        if (workflow == 1)
        {
            // Has to come before the device is attached, because attaching starts audio and this
            // call is for a stopped engine.
            EXPECT_TRUE (engine->activateVocalWhileStopped (test::builtInMode, nullptr).wasOk());
        }
        if (attach)
        {
            EXPECT_TRUE (attachPresetUiDevice (*engine));
            // One block has been processed before the view exists, so its first state is read from
            // an engine that has already run.
            render (1);
        }
        view = std::make_unique<VoiceEffectsView> (*engine, true, nullptr, workflow, embedded);
        view->setSize (1240, 700);
        return *view;
    }

    // Processes blocks synchronously on the calling thread. The samples land in scratch buffers
    // and are dropped, since the tests read levels and status from the engine instead.
    void render (int blocks)
    {
        std::array<float, 256> left {}, right {};
        for (int i = 0; i < blocks; ++i)
            renderFixtureBlock (*engine, left.data(), right.data());
    }

    // Returns the live word by reference, so a test can change the mute bit or gain that the mixer
    // itself uses.
    GainWord& streamVoice() { return engine->getStreamMixer().getLevelControl (StreamMixer::streamVoiceLevel).getWord(); }

    std::unique_ptr<VoiceEffectsView> view;
};
} // namespace

TEST_F (VoiceViewTest, faderMovesWriteTheMixersGainWordsAndKeepTheirMuteBits)
{
    auto& v = make();
    // Pairs each fader with the word it must write. The words are held by pointer because the
    // checks have to see the engine's own storage, not a copy.
    const struct
    {
        int fader;
        GainWord* word;
    } cases[] = {
        { VoiceEffectsView::voiceInHeadphones, &engine->getMicrophone().getLevelControl().getWord() },
        { VoiceEffectsView::voiceInStream, &streamVoice() },
        { VoiceEffectsView::streamMaster, &engine->getStreamMixer().getLevelControl (StreamMixer::masterLevel).getWord() },
    };
    for (const auto& c : cases)
    {
        auto& f = v.getFader (c.fader);
        SCOPED_TRACE (f.getName());
        // Gain and mute share one word. Muting first means a fader that stored a bare gain would
        // clear the mute bit and fail the check below.
        setGainMuted (*c.word, true);
        // Faders run in percent and words in linear gain, so 40 must arrive as 0.4. The
        // synchronous notification makes the write happen before setValue returns.
        f.setValue (40.0, juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (gainOf (c.word->load()), 0.4f);
        EXPECT_TRUE (isGainMuted (c.word->load())) << "moving the fader never unmutes";

        // The tooltip is brought up to date by the refresh, so each mute change needs a
        // timerCallback before the text is read.
        v.timerCallback();
        EXPECT_EQ (f.getTooltip(), "This path is MUTED. Same gain as Mixer; changing it never unmutes the path.");
        setGainMuted (*c.word, false);
        v.timerCallback();
        EXPECT_EQ (f.getTooltip(), "Same gain as Mixer; changing it never unmutes the path.");
        // Neither unmuting nor two refreshes may disturb the gain, which is still the 0.4 set
        // while muted.
        EXPECT_FLOAT_EQ (gainOf (c.word->load()), 0.4f);
    }
}

TEST_F (VoiceViewTest, aMutedPathStaysSilentOnTheNextBlocksWhileItsFaderMoves)
{
    auto& v = make();
    // Muted before the fader goes to full, so a level above zero in the following blocks could
    // come only from the fader move.
    setGainMuted (streamVoice(), true);
    v.getFader (VoiceEffectsView::voiceInStream).setValue (100.0, juce::sendNotificationSync);
    render (40);
    EXPECT_EQ (engine->getStreamMixer().getCurrentLevel (StreamMixer::streamVoiceLevel), 0.0f);

    setGainMuted (streamVoice(), false);
    // Forty more blocks give the level time to reach the new gain. Silence above is compared
    // exactly, while this value may be off by 0.001.
    render (40);
    EXPECT_NEAR (engine->getStreamMixer().getCurrentLevel (StreamMixer::streamVoiceLevel), 1.0f, 1.0e-3f)
        << "the audio thread took the fader's gain once unmuted";
}

TEST_F (VoiceViewTest, theRefreshFollowsTheWordsButNotAFaderTheUserHolds)
{
    auto& v = make();
    // JUCE gives keyboard focus only to components that are showing, so the view needs a desktop
    // window and visibility before the grab below.
    v.addToDesktop (0);
    v.setVisible (true);
    auto& f = v.getFader (VoiceEffectsView::streamMaster);
    auto& master = engine->getStreamMixer().getLevelControl (StreamMixer::masterLevel).getWord();

    // Without focus the fader follows the word: a stored gain of 0.25 shows as 25.
    storeGain (master, 0.25f);
    v.timerCallback();
    EXPECT_NEAR (f.getValue(), 25.0, 1.0e-4);

    f.grabKeyboardFocus();
    ASSERT_TRUE (f.hasKeyboardFocus (true));
    // Word and fader now disagree on purpose, 0.9 against 25. The refresh must leave both alone:
    // moving the fader would pull it from the user's hand, and writing the word would undo a
    // change made elsewhere.
    storeGain (master, 0.9f);
    v.timerCallback();
    EXPECT_NEAR (f.getValue(), 25.0, 1.0e-4) << "a focused fader is the user's";
    EXPECT_FLOAT_EQ (gainOf (master.load()), 0.9f) << "and the refresh writes nothing";

    // Moving focus to another control releases the fader, and the next refresh catches up with the
    // 0.9 stored earlier.
    v.getBackButton().grabKeyboardFocus();
    v.timerCallback();
    EXPECT_NEAR (f.getValue(), 90.0, 1.0e-3);
}

// Three routes lead to the same callback, and the counter tells them apart: Escape makes it 1, the
// Back button 2 and the panel's own handler 3. Other keys return false, so they stay available to
// the rest of the window.
TEST_F (VoiceViewTest, escapeRunsTheBackCommandAndIsConsumedEvenWithoutOne)
{
    auto& v = make();
    EXPECT_TRUE (v.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey))) << "no back command: still consumed";
    int backs = 0;
    v.onBack = [&]
    {
        ++backs;
    };
    EXPECT_TRUE (v.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (v.keyPressed (juce::KeyPress ('x')));
    EXPECT_FALSE (v.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_EQ (backs, 1);

    ASSERT_TRUE (test::clickAndDeliver (v.getBackButton()));
    EXPECT_EQ (backs, 2);
    // The panel's handler is set by the view, not by this test. It reaches the callback assigned
    // above, so it has to look up onBack when it runs.
    ASSERT_TRUE (v.getPanel().onBack);
    v.getPanel().onBack();
    EXPECT_EQ (backs, 3) << "the panel's Escape with no stage open leaves the page too";
}

TEST_F (VoiceViewTest, stopAudioUsesTheMainWindowsCommandElseAsksTheEngineToStop)
{
    auto& v = make();
    int stops = 0;
    v.onStopAudio = [&]
    {
        ++stops;
    };
    // Refreshes the button's enabled state from the running engine before it is clicked.
    v.timerCallback();
    ASSERT_TRUE (v.getStopButton().isEnabled()) << "audio runs on the fixture";
    ASSERT_TRUE (test::clickAndDeliver (v.getStopButton()));
    EXPECT_EQ (stops, 1);
    EXPECT_FALSE (engine->isStopped()) << "the main window's command decides";

    // With no command installed the button falls back to the engine. The status is sampled before
    // the click because the epoch check needs a value from both sides of the stop.
    v.onStopAudio = nullptr;
    const auto before = engine->getStatus();
    ASSERT_TRUE (test::clickAndDeliver (v.getStopButton()));
    const auto after = engine->getStatus();
    EXPECT_TRUE (engine->isStopped());
    EXPECT_NE (after & statusSafetyHold, 0u);
    EXPECT_NE (after & statusStopped, 0u);
    EXPECT_GT (statusEpochOf (after), statusEpochOf (before)) << "a stop moves the engine's epoch";
    // No timerCallback is called after the click, so the label and the disabled button show that
    // the click handler refreshes the page itself.
    EXPECT_EQ (v.getSafetyLabel().getText(), "Mic safety-held");
    EXPECT_FALSE (v.getStopButton().isEnabled()) << "refreshed at once: nothing runs and nothing was offered";

    // The engine is still stopped here. The last argument alone enables the button, so it can be
    // used whenever either the engine or the host reports audio.
    v.setMicrophoneName ("Fixture mic", false, true);
    EXPECT_TRUE (v.getStopButton().isEnabled()) << "the main window's audio flag keeps it available";
}

TEST_F (VoiceViewTest, theSafetyLineFollowsTheEngineUnlessTheMainWindowHoldsTheMic)
{
    auto& v = make();
    const auto& p = darkPalette();
    // The first three rows expect an enabled listen button, which would prove nothing if the
    // engine could not offer the stream path.
    ASSERT_TRUE (engine->canListenToStream());

    struct Case
    {
        const char* name;
        std::function<void()> setUp;
        bool held;
        const char* text;
        const char* tooltip;
        juce::Colour colour;
        bool listenEnabled;
    };
    // Rows run in order on one engine, and each starts from the state the previous one left. The
    // last row changes nothing in the engine, which is still muted by the user, yet expects the
    // safety-held text: the host's hold outranks the engine's own state and also disables
    // listening.
    const Case cases[] = {
        { "engine holds", [] {}, false, "Mic safety-held", "Use Mixer to unmute when audio is ready", p.danger, true },
        { "live", [this]
          {
              // A failed ASSERT_TRUE returns from this lambda only, so the label checks for the
              // row still run and report.
              ASSERT_TRUE (engine->goLive());
          },
          false, "Mic active", "Mute in Mixer", p.mutedText, true },
        { "user muted", [this]
          {
              engine->setUserMuted();
          },
          false, "Mic muted by user", "Use Mixer to unmute when audio is ready", p.mutedText, true },
        { "window holds", [] {}, true, "Mic safety-held", "Use Mixer to unmute when audio is ready", p.danger, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        c.setUp();
        // The name call is also what refreshes the safety line here, since no timerCallback
        // follows setUp.
        v.setMicrophoneName ("USB Mic", c.held, true);
        EXPECT_EQ (v.getSafetyLabel().getText(), c.text);
        EXPECT_EQ (v.getSafetyLabel().getTooltip(), c.tooltip);
        EXPECT_EQ (v.getSafetyLabel().findColour (juce::Label::textColourId), c.colour);
        EXPECT_EQ (v.getListenButton().isEnabled(), c.listenEnabled);
    }
}

TEST_F (VoiceViewTest, theMicrophoneLineNamesTheInputOrSaysNoneIsSelected)
{
    auto& v = make();
    v.setMicrophoneName ("USB Mic", false, false);
    EXPECT_EQ (v.getMicrophoneLabel().getText(), "Microphone: USB Mic");
    EXPECT_EQ (v.getMicrophoneLabel().getTooltip(), "Microphone: USB Mic");
    // An empty name stands for no selected input and must give a readable line instead of a bare
    // prefix.
    v.setMicrophoneName ({}, false, false);
    EXPECT_EQ (v.getMicrophoneLabel().getText(), "Microphone: none selected");
}

TEST_F (VoiceViewTest, theListenButtonRunsTheMainWindowsToggleAndShowsTheNewPathAtOnce)
{
    auto& v = make();
    // The callback plays the host's part and flips the mixer. The view only reports the click and
    // then reads the mixer back.
    v.onListenToggle = [this]
    {
        engine->setListenToStream (! engine->getStreamMixer().getListenToStream());
    };
    EXPECT_EQ (v.getListeningPathLabel().getText(), "Listening: Normal Monitor (Headphone returns)");
    // JUCE must not flip the toggle state on a click, because that state has to mirror the mixer
    // even when the host declines the change.
    EXPECT_FALSE (v.getListenButton().getClickingTogglesState());

    ASSERT_TRUE (test::clickAndDeliver (v.getListenButton()));
    ASSERT_TRUE (engine->getStreamMixer().getListenToStream());
    EXPECT_EQ (v.getListenButton().getButtonText(), "Back to Monitor");
    EXPECT_TRUE (v.getListenButton().getToggleState());
    EXPECT_TRUE ((bool)v.getListenButton().getProperties()["primary"]);
    EXPECT_EQ (v.getListeningPathLabel().getText(), "Listening: Stream Mix (uses Stream returns)");

    ASSERT_TRUE (test::clickAndDeliver (v.getListenButton()));
    EXPECT_EQ (v.getListenButton().getButtonText(), "Listen to Stream");
    EXPECT_FALSE ((bool)v.getListenButton().getProperties()["primary"]);
}

TEST_F (VoiceViewTest, theHeaderAndFooterFollowTheWorkflowAndAShortViewKeepsThePanelTall)
{
    // Expected positions for each workflow and size. A 700 high view gives the panel 700 - 164 =
    // 536. At 320 the same sum would be 156, so the panel is held at 300 and runs from y 100 to
    // 400, past the bottom of the view.
    const struct
    {
        int workflow, width, height;
        bool saveRow;
        int micY, safetyY, titleWidth, panelHeight;
    } cases[] = {
        { 0, 1240, 700, false, 34, 58, 1240 - 478, 536 },
        { 1, 1240, 700, true, 54, 76, 196, 536 },
        { 0, 1000, 320, false, 34, 58, 1000 - 478, 300 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.workflow);
        // The view goes before its engine is replaced, otherwise it would be left with a dangling
        // reference. A new engine per row keeps the vocal activation of workflow 1 out of the next
        // row.
        view.reset();
        engine = std::make_unique<AudioEngine> (false, false, "voice-view", folder.getChildFile ("Vst").getFullPathName(), false);
        auto& v = make (c.workflow, false, false);
        v.setSize (c.width, c.height);
        const int w = c.width, h = c.height;
        EXPECT_EQ (v.getSaveButton().isVisible(), c.saveRow);
        EXPECT_EQ (v.getSaveAsButton().isVisible(), c.saveRow);
        EXPECT_EQ (v.getMicrophoneLabel().getBounds(), juce::Rectangle<int> (12, c.micY, w - 490, 22));
        EXPECT_EQ (v.getSafetyLabel().getBounds(), juce::Rectangle<int> (12, c.safetyY, w - 490, 22));
        EXPECT_EQ (v.getTitleBox(), juce::Rectangle<int> (12, 2, c.titleWidth, 30));
        EXPECT_EQ (v.getPanel().getBounds(), juce::Rectangle<int> (0, 100, w, c.panelHeight));
        EXPECT_EQ (v.getStopButton().getBounds(), juce::Rectangle<int> (w - 298, 4, 124, 32));
        EXPECT_EQ (v.getBackButton().getBounds(), juce::Rectangle<int> (w - 164, 4, 152, 32));
        EXPECT_EQ (v.getListenButton().getBounds(), juce::Rectangle<int> (w - 196, 64, 184, 28));
        EXPECT_EQ (v.getMeter (0).getBounds(), juce::Rectangle<int> (w - 472, 66, 84, 28));
        EXPECT_EQ (v.getMeter (2).getBounds(), juce::Rectangle<int> (w - 292, 66, 88, 28));
        // The 36 is two 12 px margins plus two 6 px gaps. For a width of 1240 the division gives
        // 401, with faders at x 12, 419 and 826. The remainder is dropped, so the last one ends at
        // 1227, one pixel short of the margin.
        const int s = (w - 36) / 3;
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ (v.getFader (i).getBounds(), juce::Rectangle<int> (12 + i * (s + 6), h - 38, s, 30));
        EXPECT_TRUE (v.isTimerRunning());
    }
}

TEST_F (VoiceViewTest, thePresetRowShowsTheStatusAndRunsTheSaveCommands)
{
    // Workflow 1 is needed because the save row is hidden in workflow 0.
    auto& v = make (1);
    int saves = 0, savesAs = 0;
    v.onSavePreset = [&]
    {
        ++saves;
    };
    v.onSavePresetAs = [&]
    {
        ++savesAs;
    };
    EXPECT_EQ (v.getSaveButton().getTitle(), "Save Vocal Preset");
    EXPECT_EQ (v.getSaveAsButton().getTitle(), "Save Vocal Preset As");
    // The second argument gates both save buttons, whatever the status text says.
    v.setPresetStatus ("Warm Talk / Edited", false);
    EXPECT_EQ (v.getPresetStatusLabel().getText(), "Warm Talk / Edited");
    EXPECT_EQ (v.getPresetStatusLabel().getTooltip(), "Warm Talk / Edited");
    EXPECT_FALSE (v.getSaveButton().isEnabled());
    EXPECT_FALSE (v.getSaveAsButton().isEnabled());

    v.setPresetStatus ("Warm Talk", true);
    ASSERT_TRUE (test::clickAndDeliver (v.getSaveButton()));
    ASSERT_TRUE (test::clickAndDeliver (v.getSaveAsButton()));
    EXPECT_EQ (saves, 1);
    EXPECT_EQ (savesAs, 1);
}

TEST_F (VoiceViewTest, anEmbeddedViewIsThePanelAloneAndIgnoresTheMainWindowsFeeds)
{
    auto& v = make (1, true);
    EXPECT_FALSE (v.isTimerRunning());
    EXPECT_TRUE (v.getPanel().isEmbedded());
    // Visibility is compared child by child, so a header or footer control added later without
    // being hidden in embedded mode fails here by name.
    for (auto* child : v.getChildren())
        EXPECT_EQ (child->isVisible(), child == &v.getPanel()) << child->getName();
    EXPECT_EQ (v.getPanel().getBounds(), v.getLocalBounds());

    v.setMicrophoneName ("USB Mic", true, true);
    EXPECT_TRUE (v.getMicrophoneLabel().getText().isEmpty());
    // A marker no meter would produce, so an update that wrote anything at all would show.
    v.getMeter (1).text = "untouched";
    v.updateMeters (true, true, 10.0);
    EXPECT_EQ (v.getMeter (1).text, "untouched");

    // The image starts fully transparent and paint is called directly, which does not draw
    // children, so any opaque pixel comes from the view itself. Sampling every seventh pixel keeps
    // the loop short, and ASSERT stops at the first hit.
    juce::Image image (juce::Image::ARGB, v.getWidth(), v.getHeight(), true);
    juce::Graphics g (image);
    v.paint (g);
    for (int y = 0; y < image.getHeight(); y += 7)
        for (int x = 0; x < image.getWidth(); x += 7)
            ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0) << "the view itself paints nothing";

    int backs = 0;
    v.onBack = [&]
    {
        ++backs;
    };
    EXPECT_TRUE (v.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (backs, 1);
}

TEST_F (VoiceViewTest, theFullPageMetersShowTheMicrophoneAndTheFinalOutputs)
{
    auto& v = make();
    const char* names[] = { "Mic Gain", "Phones", "Stream" };
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (v.getMeter (i).getName(), names[i]);
        EXPECT_TRUE (v.getMeter (i).isTextMeter());
    }
    // The view has no window yet, so this update must return before writing any text.
    v.updateMeters (false, true, 1.0);
    EXPECT_TRUE (v.getMeter (0).text.isEmpty()) << "a view that is not showing skips its meters";

    // Both calls are needed for JUCE to count the view as showing, after which the same update
    // fills the meters.
    v.addToDesktop (0);
    v.setVisible (true);
    v.updateMeters (false, true, 2.0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (v.getMeter (i).text, juce::String (names[i]) + "  Offline");
}
} // namespace rvl
