/*
 * Two end-to-end tests drive the live main window while the engine runs on a JACK server, then
 * compare what the widgets show with what the engine's lanes and chains hold. Clicks, ticks and
 * document operations complete on the message loop, so nearly every action is followed by pumping
 * that loop, either for a set time or until a condition holds. The steps within a test share one
 * window, engine and project, and later checks rely on state left by earlier ones. The first test
 * takes Returns through adding, removal, an effect and a reopened project; the second follows
 * preset and mode switches and requires audio to keep running.
 */
#include "diagnostics/RackPreview.h"
#include "engine/AudioEngine.h"
#include "engine/VocalSwitchCoordinator.h"
#include "plugins/tests/FixturePlugins.h"
#include "storage/ProjectExclusiveFile.h"
#include "tests/support/EngineTestSupport.h"
#include "tests/support/JackServer.h"
#include "ui/look/LiveMode.h"
#include "ui/look/Translation.h"
#include "ui/look/tests/UiTestSupport.h"
#include "ui/main/EmbeddedRack.h"
#include "ui/main/MainComponent.h"
#include "ui/main/MainProjectState.h"
#include "ui/main/ProjectSession.h"
#include "ui/main/RecordingAndCall.h"
#include "ui/main/ReturnsAndRack.h"
#include "ui/main/ReturnsSection.h"
#include "ui/main/VocalPresetLibrary.h"
#include "ui/main/tests/LiveWindowOnJack.h"
#include "ui/main/tests/MainWindowTestSupport.h"
#include "ui/rack/VstRackPanel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

namespace rvl
{
namespace
{
// Spelled as UTF-8 bytes so that the comparison with the knob's tooltip does not depend on the
// encoding of the source.
const juce::String minusInfinity = juce::String::fromUTF8 ("\xe2\x88\x92\xe2\x88\x9e");
// Compared whole with message(), so it has to match the window's wording exactly, without the
// microphone prefix.
constexpr const char* fourReturnsText = "Four Returns are available. Wait for a removed Return to fade before adding another.";

/** The live window on JACK, grown as the main window grows it when Returns are added. */
struct ReturnsOnJack : test::LiveWindowOnJackFixture
{
    // The base fixture may leave main null, hence the guard. The callback widens the window but
    // never narrows it and keeps the height: at width 1000, a preferred width of 1200 gives 1200,
    // while 900 leaves 1000.
    void SetUp() override
    {
        LiveWindowOnJackFixture::SetUp();
        if (main != nullptr)
            main->onPreferredSizeMayHaveChanged = [this]
            {
                main->setSize (juce::jmax (main->getWidth(), main->getPreferredWidth()), main->getHeight());
            };
    }

    // Gives the status text without its microphone prefix, so that checks need not depend on the
    // microphone's state. At most one prefix is cut: "Mic active. Project restored." gives
    // "Project restored.", and a text with none of the three comes back whole.
    juce::String message() const
    {
        auto text = main->getStatusText();
        for (const char* word : { "Mic active. ", "Mic muted by user. ", "Mic safety-held. " })
            if (text.startsWith (word))
                return text.substring ((int)std::strlen (word));
        return text;
    }
    juce::TextButton& button (const char* id) const { return test::childOf<juce::TextButton> (*main, id); }
    // Looked up afresh on each call and dereferenced without a check, so the section has to exist
    // by then.
    ReturnsSection& returns() const { return *main->getReturnsAndRack().getReturnsSection(); }
};
} // namespace

// Slot numbers and display positions are different things here. They agree after the first four
// additions, drift apart once slot 1 is removed and reused, and agree again after the reopen, so
// each check has to use the right one.
TEST_F (ReturnsOnJack, fourReturnsFadeOutWhenRemovedCarryAPluginIntoTheStreamAndSurviveAProjectReopen)
{
    ASSERT_TRUE (idle());
    ASSERT_TRUE (startAudio()) << main->getStatusText();
    auto& mic = button ("micButton");
    ASSERT_TRUE (test::pumpUntil ([&]
                                  {
                                      return mic.isEnabled();
                                  },
                                  5000));
    // The button is clicked only if the microphone is not already on, since its text tells the
    // current state and a needless click could change it.
    if (mic.getButtonText() != "Mic on")
        mic.triggerClick();
    ASSERT_TRUE (test::pumpUntil ([&]
                                  {
                                      return mic.getButtonText() == "Mic on";
                                  },
                                  3000));

    // Returns A-D through the "+" button: the window widens each time and "+" goes at four.
    int width = main->getPreferredWidth();
    for (int i = 0; i < 4; ++i)
    {
        ASSERT_TRUE (button ("addReturn").isVisible()) << i;
        button ("addReturn").triggerClick();
        test::pumpFor (40);
        // The width is updated after each step, so all four additions must widen the window, not
        // just the first.
        EXPECT_GT (main->getPreferredWidth(), width) << i;
        width = main->getPreferredWidth();
    }
    EXPECT_EQ (returns().getOrder(), (std::vector<int> { 0, 1, 2, 3 }));
    EXPECT_FALSE (button ("addReturn").isVisible());
    // This cell is used again below, after slot 1 has been removed and added back, so it has to
    // stay in place across both.
    auto& vocal = returns().getRow (0).getCell (0);
    EXPECT_EQ (vocal.knob.getTooltip(), "Vocal to Return A: " + minusInfinity + " dB; gain 0.000000 (send on). Double-click or Home: silent.");
    EXPECT_EQ (vocal.knob.getTitle(), "Vocal to Return A send level");
    EXPECT_EQ (vocal.button.getTooltip(), "Vocal to Return A: on. Toggle without changing the saved gain.");
    EXPECT_EQ (returns().getRow (2).getCell (3).button.getTitle(), "Sound FX to Return D send on/off");

    // Removing while audio runs: the slot comes back only after its lane has faded. With
    // audio stopped the slot is free at once, so the run must be seen first.
    ASSERT_TRUE (test::pumpUntil ([this]
                                  {
                                      return running() && main->getRecordingAndCall().isAudioRunningForRecording();
                                  },
                                  10000))
        << main->getStatusText();
    // A Return that is off fades in one callback, and on a busy machine one may run between
    // the removal and the add; so no callback runs across them: the server stands still
    // and the last callback has ended.
    jack.pause();
    // Ends when two readings 100 ms apart are equal: 500, 503, 503 stops at the third. A single
    // reading could not tell whether a callback was still to come.
    for (auto seen = engine->getCallbackStatistics().getCallbacks();;)
    {
        test::pumpFor (100);
        const auto now = engine->getCallbackStatistics().getCallbacks();
        if (now == seen)
            break;
        seen = now;
    }
    returns().remove (1, 1);
    main->getReturnsAndRack().addSharedFxReturn();
    // Three Returns are listed, but slot 1 still waits for its fade, so three plus one fills the
    // four places and the add is refused.
    EXPECT_EQ (message(), fourReturnsText);
    EXPECT_EQ (returns().getOrder().size(), 3u);
    // The fade advances in audio callbacks, so the server has to run again before the wait below
    // can succeed.
    jack.resume();
    ASSERT_TRUE (test::pumpUntil ([this]
                                  {
                                      return ! returns().isPendingClear (1);
                                  },
                                  3000))
        << "the chain is cleared once the lane has faded";
    EXPECT_NE (engine->getReturnLane (1).idle.load(), 0);
    button ("addReturn").triggerClick();
    test::pumpFor (40);
    // The new Return takes the freed slot 1 but is placed last, so the order lists slots, not
    // positions.
    EXPECT_EQ (returns().getOrder(), (std::vector<int> { 0, 2, 3, 1 }));

    // The voice into Return A, on: with an empty chain nothing comes back; with a plug-in it
    // is heard in the Stream.
    auto& strip = returns().getStrip (0);
    // The synchronous notification lets the knob's listeners run before the next line. The gain of
    // 1.0 set here is also what the reopened project must bring back.
    vocal.knob.setValue (1.0, juce::sendNotificationSync);
    strip.onOff.triggerClick();
    test::pumpFor (400);
    EXPECT_EQ (strip.onOff.getButtonText(), "On");
    EXPECT_EQ (strip.streamMeter.fill[0], 0) << "a Return never passes its raw input";
    // Chain 2 belongs to the Return in slot 0; the rack's shown chain and the chain snapshot below
    // use the same number.
    ASSERT_TRUE (engine->getVstHost().addEffect (2, test::describeFixture ("RvlGain"), {}).wasOk());
    EXPECT_TRUE (test::pumpUntil ([&]
                                  {
                                      return strip.streamMeter.fill[0] > 0;
                                  },
                                  4000))
        << "the Return's wet output reaches the Stream";
    EXPECT_GT (engine->getReturnLane (0).getCurrentStream(), 0.9f);
    // The meters follow the display's frames, the strip's texts the next tick.
    EXPECT_TRUE (test::pumpUntil ([&]
                                  {
                                      return strip.status.getText() == "1 effect";
                                  },
                                  2000))
        << strip.status.getText();
    EXPECT_EQ (strip.fx.getTooltip(), "RvlGain | Open VST3 chain");
    // The plug-in's name is kept in either language; the rest of the tip follows a switch.
    const auto tipBecomes = [&strip] (const juce::String& tip)
    {
        // The tooltip is refreshed on a later tick, not at the moment of the language switch, so
        // it is polled for up to two seconds.
        return test::pumpUntil ([&]
                                {
                                    return strip.fx.getTooltip() == tip;
                                },
                                2000);
    };
    vietnameseUi() = true;
    EXPECT_TRUE (tipBecomes (juce::String::fromUTF8 ("RvlGain | M\xe1\xbb\x9f chu\xe1\xbb\x97i VST3"))) << strip.fx.getTooltip();
    // The language setting outlives the check, and later comparisons expect English. A failed
    // EXPECT above does not return, so this line is still reached.
    vietnameseUi() = false;
    EXPECT_TRUE (tipBecomes ("RvlGain | Open VST3 chain")) << strip.fx.getTooltip();

    // The embedded rack on Return A, and the section with four Returns, as the user sees them.
    main->getReturnsAndRack().openReturnFx (0);
    test::pumpFor (300);
    ASSERT_NE (main->getReturnsAndRack().getEmbeddedRack()->getRack(), nullptr);
    EXPECT_TRUE (main->getReturnsAndRack().getEmbeddedRack()->getRack()->isShowing());
    EXPECT_EQ (main->getReturnsAndRack().getEmbeddedRack()->getRack()->getShownChain(), 2);
    main->setSize (main->getPreferredWidth(), 1000);
    test::pumpFor (300);
    EXPECT_TRUE (writeComponentSnapshotPng (*main, shots ("returns-shots").getChildFile ("returns-four-with-rack.png"), 1.0f));

    // Save, change, reopen: Returns, sends and the chain come back.
    storeGain (engine->getReturnLane (3).padsSend.getWord(), 0.5f);
    // The gain word holds the level and the mute flag together. Setting the bit with fetch_or
    // keeps the 0.5 just stored, so the project must save both a level and a mute.
    engine->getReturnLane (3).padsSend.getWord().fetch_or (gainWordMuteBit);
    test::pumpFor (100);
    const auto file = home.getChildFile ("Returns.rvlp");
    ASSERT_TRUE (main->getProjectSession().saveProjectTo (file, false, true).wasOk());
    ASSERT_FALSE (main->getProjectSession().hasUnsavedChanges());
    // Values the reopen must bring back, changed behind the window's back.
    for (int i = 0; i < 4; ++i)
    {
        auto& lane = engine->getReturnLane (i);
        lane.padsSend.getWord().store (makeGainWord (0.0f));
        lane.vocalSend.getWord().store (makeGainWord (0.0f));
        lane.enabled.store (0);
    }
    main->getProjectSession().openProjectFile (file);
    // Opening finishes on the message loop. A null pendingProject says only that nothing is
    // waiting, not that the project was applied, which is why the message is checked next.
    ASSERT_TRUE (test::pumpUntil ([this]
                                  {
                                      return main->getProjectSession().getProjectState().pendingProject == nullptr;
                                  },
                                  20000))
        << main->getStatusText();
    EXPECT_TRUE (message().startsWith ("Project restored.")) << main->getStatusText();
    ASSERT_EQ (returns().getOrder().size(), 4u);
    std::vector<juce::String> names;
    for (int slot : returns().getOrder())
        names.push_back (returns().getSettings (slot).name);
    // Before the save the order was slots 0, 2, 3, 1, which reads A, C, D, B by name.
    EXPECT_EQ (names, (std::vector<juce::String> { "Return A", "Return C", "Return D", "Return B" }));
    // The project keeps the Returns in their order; slot j holds the document's j-th Return.
    auto& d = engine->getReturnLane (2);
    EXPECT_FLOAT_EQ (gainOf (d.padsSend.getWord().load()), 0.5f);
    EXPECT_TRUE (isGainMuted (d.padsSend.getWord().load()));
    EXPECT_EQ (engine->getReturnLane (0).enabled.load(), 1);
    EXPECT_FLOAT_EQ (gainOf (engine->getReturnLane (0).vocalSend.getWord().load()), 1.0f);
    ChainSnapshot chain;
    ASSERT_TRUE (engine->getVstHost().getChainSnapshot (2, chain));
    ASSERT_EQ (chain.effects.size(), 1u);
    EXPECT_EQ (chain.effects[0].name, "RvlGain");
    EXPECT_TRUE (main->getReturnsAndRack().getEmbeddedRack()->isVocalSource()) << "an applied project resets the rack to Vocal";
    main->getReturnsAndRack().refreshReturnStrips();
    EXPECT_TRUE (writeComponentSnapshotPng (*main, shots ("returns-shots").getChildFile ("returns-four-reopened.png"), 1.0f));
}
} // namespace rvl

namespace rvl
{
// Each switch is judged by the label texts seen on the way, the final message and the label's
// resting text, with audio required throughout.
TEST_F (ReturnsOnJack, liveSwitchesToAPresetAndBetweenModesShowTheirProgressWhileAudioKeepsRunning)
{
    ASSERT_TRUE (idle());
    ASSERT_TRUE (startAudio()) << main->getStatusText();
    main->getProjectSession().newVocalPresetProject();
    ASSERT_TRUE (test::pumpUntil ([this]
                                  {
                                      return main->getProjectSession().getProjectState().pendingProject == nullptr;
                                  },
                                  20000));
    ASSERT_NE (main->getProjectSession().getProjectState().presetSession, nullptr);
    // The switches must start from running audio and an idle window; otherwise the restart after
    // opening would be recorded as a stop during the first switch.
    ASSERT_TRUE (test::pumpUntil ([this]
                                  {
                                      return running() && ! main->getStatusCopy().busy;
                                  },
                                  15000))
        << "a project opened while audio ran starts it again";
    auto& label = test::childOf<juce::Label> (*main, "presetStatus");
    EXPECT_EQ (label.getText(), "Built-in / Saved");

    // Every tick of a switch: the label's texts, and whether audio ran.
    auto follow = [&] (std::function<void()> start, juce::StringArray& texts)
    {
        bool stopped = false;
        start();
        // A button click arrives as a message of its own.
        test::pumpUntil ([&]
                         {
                             stopped = stopped || ! running();
                             texts.addIfNotAlreadyThere (label.getText());
                             return main->getReturnsAndRack().isDocumentOperationPending();
                         },
                         500);
        const auto finished = test::pumpUntil ([&]
                                               {
                                                   stopped = stopped || ! running();
                                                   texts.addIfNotAlreadyThere (label.getText());
                                                   return ! main->getReturnsAndRack().isDocumentOperationPending();
                                               },
                                               20000);
        texts.addIfNotAlreadyThere (label.getText());
        EXPECT_TRUE (finished);
        EXPECT_FALSE (stopped) << "audio runs throughout the switch";
    };

    const auto& listing = main->getProjectSession().getProjectState().presetListing;
    const auto ballad = std::find_if (listing.begin(), listing.end(), [] (const VocalPresetListEntry& e)
                                      {
                                          return e.name == "Ballad";
                                      });
    ASSERT_NE (ballad, listing.end());
    juce::StringArray toBallad;
    follow ([&]
            {
                main->getVocalPresetLibrary().selectVocalPreset (ballad->id, 0);
            },
            toBallad);
    // One exact match of the prefix plus a state name is enough. A short state can pass between
    // two samples, so asking for all eight would make the test depend on timing.
    const auto showsProgress = [] (const juce::StringArray& texts, const juce::String& prefix)
    {
        for (const auto& t : texts)
            for (int state = 1; state <= 8; ++state)
                if (t == prefix + getVocalSwitchStateName (state))
                    return true;
        return false;
    };
    EXPECT_TRUE (showsProgress (toBallad, "Built-in / Saved  |  Ballad: ")) << toBallad.joinIntoString (" / ");
    EXPECT_EQ (message(), "Vocal preset active: Ballad");
    EXPECT_EQ (label.getText(), "Built-in / Saved");

    juce::StringArray toVst3, back;
    follow ([&]
            {
                test::childOf<juce::TextButton> (*main, "vst3").triggerClick();
            },
            toVst3);
    // During the switch the label keeps the old mode in front and names the target after the bar.
    // Only once it has finished does the text start with "VST3 / ".
    EXPECT_TRUE (showsProgress (toVst3, "Built-in / Saved  |  VST3: ")) << toVst3.joinIntoString (" / ");
    EXPECT_EQ (message(), "Vocal preset active: Ballad");
    EXPECT_TRUE (label.getText().startsWith ("VST3 / ")) << label.getText();
    ASSERT_NE (main->getReturnsAndRack().getEmbeddedRack()->getRack(), nullptr);
    EXPECT_TRUE (main->getReturnsAndRack().getEmbeddedRack()->getRack()->isVisible());

    follow ([&]
            {
                test::childOf<juce::TextButton> (*main, "builtIn").triggerClick();
            },
            back);
    // The prefix also checks the previous switch: changing the mode must have left the session
    // marked as edited.
    EXPECT_TRUE (showsProgress (back, "VST3 / Edited  |  Built-in: ")) << back.joinIntoString (" / ") << "\n"
                                                                       << message();
    EXPECT_TRUE (label.getText().startsWith ("Built-in / ")) << label.getText();
    EXPECT_FALSE (main->getProjectSession().getProjectState().presetSession->working.payload.isVst3());
    // The rack was found non-null after the switch to VST3. Going back has to hide it, and it is
    // still dereferenced here.
    EXPECT_FALSE (main->getReturnsAndRack().getEmbeddedRack()->getRack()->isVisible());
    // Printed on success too, so the log shows which states were actually sampled.
    std::cout << "[ progress ] " << toBallad.joinIntoString (" / ") << "\n[ progress ] " << toVst3.joinIntoString (" / ")
              << "\n[ progress ] " << back.joinIntoString (" / ") << std::endl;
}
} // namespace rvl
