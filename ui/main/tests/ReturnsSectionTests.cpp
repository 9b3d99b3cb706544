/*
 * Takes a real main window and its engine through the life of the shared effect Returns: adding,
 * sending, removing, showing their chains in the rack, saving and loading. ReturnsTest builds the
 * window on the first call of returns(); the tests then act through ReturnsAndRack, the section or
 * its controls and read the outcome from the engine's lanes, the widgets and the status text.
 * Return slot i is lane i in the engine and chain i + 2 in the VST host. Refreshes are called by
 * hand where strip texts or the clearing of a chain depend on them.
 */
#include "diagnostics/RackPreview.h"
#include "engine/AudioEngine.h"
#include "plugins/tests/FixturePlugins.h"
#include "storage/ProjectDocument.h"
#include "ui/look/LiveMode.h"
#include "ui/look/tests/UiTestSupport.h"
#include "ui/main/CapturedAppsSection.h"
#include "ui/main/EmbeddedRack.h"
#include "ui/main/MainComponent.h"
#include "ui/main/ProjectSession.h"
#include "ui/main/ReturnsAndRack.h"
#include "ui/main/ReturnsSection.h"
#include "ui/main/tests/MainWindowTestSupport.h"
#include "ui/rack/VstRackPanel.h"

#include <gtest/gtest.h>

namespace rvl
{
namespace
{
// Built with fromUTF8 because the plain const char* constructor of juce::String is meant for ASCII
// only.
const juce::String minusInfinity = juce::String::fromUTF8 ("\xe2\x88\x92\xe2\x88\x9e");

// The flags come in the order loaded, bypassed, faulted: effect ("Echo", true, true, false) is
// loaded but bypassed.
EffectSnapshot effect (const char* name, bool loaded, bool bypassed, bool faulted)
{
    EffectSnapshot e;
    e.name = name;
    e.loaded = loaded;
    e.bypassed = bypassed;
    e.faulted = faulted;
    return e;
}

// The rows fix an order of precedence. An effect is active when it is loaded, not bypassed and not
// faulted. With none active the status is "No active effect"; otherwise it counts the whole chain,
// so one active and one bypassed effect read "2 effects". For the warning, latency beats an
// unavailable effect, which in turn beats blocked headphones.
TEST (ReturnChainTexts, summaryStatusAndWarningFollowTheEffects)
{
    struct Case
    {
        std::vector<EffectSnapshot> effects;
        int latency;
        bool blocked;
        const char *summary, *status, *warning;
    };
    // Bypassing also silences the warning: an unloaded effect gives "Effect unavailable / silent",
    // an unloaded and bypassed one gives none. Blocked headphones are reported only with an active
    // effect, which is why the empty chain and the chain of two bypassed effects pass blocked =
    // true and expect an empty warning.
    const Case cases[] = {
        { {}, 0, true, "No effects", "No effects", "" },
        { { effect ("Plate", true, false, false) }, 0, false, "Plate", "1 effect", "" },
        { { effect ("Plate", true, false, false) }, 0, true, "Plate", "1 effect", "Headphones blocked" },
        { { effect ("Plate", true, false, false), effect ("Echo", true, true, false) }, 0, false, "2 effects", "2 effects", "" },
        { { effect ("Plate", true, true, false), effect ("Echo", true, true, false) }, 0, true, "2 effects", "No active effect", "" },
        { { effect ("Plate", false, false, false) }, 0, false, "Plate", "No active effect", "Effect unavailable / silent" },
        { { effect ("Plate", true, false, true) }, 0, true, "Plate", "No active effect", "Effect unavailable / silent" },
        { { effect ("Plate", false, true, false) }, 0, false, "Plate", "No active effect", "" },
        { { effect ("Plate", false, false, false) }, 64, false, "Plate", "No active effect", "Plugin delay / silent" },
    };
    for (const auto& c : cases)
    {
        ChainSnapshot chain;
        chain.effects = c.effects;
        chain.latency = c.latency;
        const auto t = describeReturnChain (chain, c.blocked);
        EXPECT_EQ (t.summary, c.summary);
        // The streamed texts identify the failing row, as the loop has no row number to print.
        EXPECT_EQ (t.status, c.status) << c.summary;
        EXPECT_EQ (t.warning, c.warning) << c.summary << " " << c.status;
    }
}

// rack() and addButton() dereference main, so a test has to call returns() before it uses them.
struct ReturnsTest : ::testing::Test, test::MainWindowFixture
{
    // Makes the window on the first call and waits until it has settled and is no longer busy, so
    // that start-up work does not mix with the steps of the test. Later calls return the same
    // section. The checks are EXPECT because a fatal ASSERT contains a plain return, which does
    // not compile in a function that returns a reference.
    ReturnsSection& returns()
    {
        if (main == nullptr)
        {
            make();
            EXPECT_TRUE (settle());
            EXPECT_TRUE (test::pumpUntil ([this]
                                          {
                                              return ! main->getStatusCopy().busy;
                                          },
                                          5000));
        }
        return *main->getReturnsAndRack().getReturnsSection();
    }
    EmbeddedRack& rack() { return *main->getReturnsAndRack().getEmbeddedRack(); }
    ReturnLane& lane (int i) { return engine->getReturnLane (i); }
    juce::TextButton& addButton() { return test::childOf<juce::TextButton> (*main, "addReturn"); }

    // Uses the same command as a single add, so the limit holds here too: a fifth Return is
    // refused with a status text and the order stays as it was.
    void addReturns (int n)
    {
        for (int i = 0; i < n; ++i)
            main->getReturnsAndRack().addSharedFxReturn();
    }
};

// A new Return is silent for two reasons, both checked here: its lane's enabled flag is 0 and its
// Vocal send stands at gain 0. The faders start at 1.0 and the mix knob at 100, so they are not
// what keeps it quiet.
TEST_F (ReturnsTest, returnsAToDStartSilentAndOffAndTheWindowGrowsUntilFourExist)
{
    auto& r = returns();
    // Both baselines are read before the first add, and the checks compare with them, so the test
    // does not depend on a fixed start width or edit count.
    const auto width0 = main->getPreferredWidth();
    const auto edits0 = main->getProjectSession().getProjectEditCount();
    addReturns (1);
    EXPECT_GT (main->getPreferredWidth(), width0);
    EXPECT_GT (main->getProjectSession().getProjectEditCount(), edits0) << "adding is a project edit";

    addReturns (3);
    ASSERT_EQ (r.getOrder(), (std::vector<int> { 0, 1, 2, 3 }));
    for (int i = 0; i < 4; ++i)
    {
        // 'A' + i is an int; the cast turns it back into a letter, so i = 2 gives "Return C".
        EXPECT_EQ (r.getSettings (i).name, juce::String ("Return ") + (char)('A' + i));
        EXPECT_EQ (lane (i).present.load(), 1);
        EXPECT_EQ (lane (i).enabled.load(), 0);
    }
    // The strip's texts are read right after this call, so the test does not depend on when the
    // window refreshes by itself.
    main->getReturnsAndRack().refreshReturnStrips();
    auto& strip = r.getStrip (1);
    EXPECT_TRUE (strip.isVisible());
    EXPECT_EQ (strip.onOff.getButtonText(), "Off");
    EXPECT_EQ (strip.status.getText(), "No effects");
    EXPECT_EQ (strip.fx.getTooltip(), "No effects | Open VST3 chain");
    EXPECT_DOUBLE_EQ (strip.streamFader.getValue(), 1.0);
    EXPECT_DOUBLE_EQ (strip.headphonesFader.getValue(), 1.0);
    EXPECT_DOUBLE_EQ (strip.mixKnob.getValue(), 100.0);
    auto& vocalCell = r.getRow (0).getCell (1);
    EXPECT_TRUE (vocalCell.knob.isVisible());
    // Row 0 is Vocal and cell 1 is Return B. The send is on, but a gain of 0 has no finite decibel
    // value, hence the infinity sign.
    EXPECT_EQ (vocalCell.knob.getTooltip(), "Vocal to Return B: " + minusInfinity
                                                + " dB; gain 0.000000 (send on). Double-click or Home: silent.");
    EXPECT_EQ (vocalCell.button.getButtonText(), "B");

    EXPECT_FALSE (addButton().isEnabled());
    EXPECT_FALSE (addButton().isVisible()) << "hidden at four";
    // The button is hidden by now, so the command is called directly: the limit has to hold behind
    // the button as well.
    main->getReturnsAndRack().addSharedFxReturn();
    EXPECT_EQ (main->getStatusText(), "Four Returns are available. Wait for a removed Return to fade before adding another.");
    EXPECT_EQ (r.getOrder().size(), 4u);
}

// A send keeps its level and its on/off state in one word, a gain plus a mute bit. The button
// flips the bit and leaves the gain alone, so 0.5 is still there when the send is switched on
// again.
TEST_F (ReturnsTest, aSendSwitchedOffKeepsItsLevelAndSwitchingItOnRestoresIt)
{
    auto& r = returns();
    addReturns (2);
    main->getReturnsAndRack().refreshReturnStrips();
    auto& row = r.getRow (1); // BGM
    auto& cell = row.getCell (0);
    // With a synchronous notification the knob's listeners run before setValue returns, so the
    // lane's word can be read next without pumping the message loop.
    cell.knob.setValue (0.5, juce::sendNotificationSync);
    // A reference and not a value: each load() below sees the word as it is at that moment.
    auto& word = lane (0).musicSend.getWord();
    EXPECT_FLOAT_EQ (gainOf (word.load()), 0.5f);

    ASSERT_TRUE (test::clickAndDeliver (cell.button));
    EXPECT_TRUE (isGainMuted (word.load()));
    EXPECT_FLOAT_EQ (gainOf (word.load()), 0.5f);
    EXPECT_TRUE (cell.knob.getTooltip().contains ("(send off; level retained)")) << cell.knob.getTooltip();
    EXPECT_EQ (cell.button.getTooltip(), "BGM to Return A: off. Toggle without changing the saved gain.");
    EXPECT_FALSE (cell.button.getToggleState());

    ASSERT_TRUE (test::clickAndDeliver (cell.button));
    EXPECT_FALSE (isGainMuted (word.load()));
    EXPECT_FLOAT_EQ (gainOf (word.load()), 0.5f);
    // 20 * log10 (0.5) is about -6.0206, which the tooltip prints with six decimals.
    EXPECT_TRUE (cell.knob.getTooltip().startsWith ("BGM to Return A: -6.020600 dB; gain 0.500000 (send on)"))
        << cell.knob.getTooltip();
    EXPECT_TRUE (cell.button.getToggleState());
    EXPECT_FLOAT_EQ (gainOf (lane (1).musicSend.getWord().load()), 0.0f) << "the other Return's send is untouched";
}

// remove() takes the slot and the answer to its question: 0 cancels, 1 confirms. Even a confirmed
// removal is refused while Live is on. Chain 3 belongs to slot 1 and gets an effect here so that
// its clearing can be observed later.
TEST_F (ReturnsTest, removalAsksFirstRefusesWhileLiveAndFreesTheSlotAtOnceWhileAudioIsStopped)
{
    auto& r = returns();
    addReturns (2);
    ASSERT_TRUE (engine->getVstHost().addEffect (3, test::describeFixture ("RvlGain"), {}).wasOk());

    r.remove (1, 0);
    EXPECT_EQ (r.getOrder().size(), 2u) << "Cancel keeps it";

    // The flag is reached through a free function and not through the window, so it is switched
    // back right after the call; the removal further down needs it off.
    liveModeFlag() = true;
    r.remove (1, 1);
    liveModeFlag() = false;
    EXPECT_EQ (main->getStatusText(), "Locked while Live is on. Turn Live off first.");
    EXPECT_EQ (lane (1).present.load(), 1);

    const auto edits = main->getProjectSession().getProjectEditCount();
    r.remove (1, 1);
    EXPECT_EQ (r.getOrder(), (std::vector<int> { 0 }));
    EXPECT_EQ (lane (1).present.load(), 0);
    EXPECT_FALSE (r.getStrip (1).isVisible());
    EXPECT_GT (main->getProjectSession().getProjectEditCount(), edits);
    EXPECT_TRUE (r.isPendingClear (1)) << "the chain is cleared on the next refresh, not at once";
    // Seeing the one effect here gives the check after the refresh its meaning: the empty chain
    // found there is then the work of that refresh and not of remove().
    ChainSnapshot chain;
    ASSERT_TRUE (engine->getVstHost().getChainSnapshot (3, chain));
    EXPECT_EQ (chain.effects.size(), 1u);

    main->getReturnsAndRack().refreshReturnStrips();
    EXPECT_FALSE (r.isPendingClear (1));
    ASSERT_TRUE (engine->getVstHost().getChainSnapshot (3, chain));
    EXPECT_TRUE (chain.effects.empty());

    // Slots 1 to 3 are free and the lowest one is taken. No fade has to finish first, as no audio
    // is running.
    main->getReturnsAndRack().addSharedFxReturn();
    EXPECT_EQ (r.getOrder(), (std::vector<int> { 0, 1 })) << "with audio stopped the slot is reusable at once";
}

// While audio runs, a removed slot goes through three states: still fading (idle 0), faded with
// its chain waiting to be cleared, and free. An add during the fade is refused, and the first
// refresh after the fade releases the slot.
TEST_F (ReturnsTest, aRemovedLaneThatHasNotFadedIsNotReusedWhileAudioRuns)
{
    auto& r = returns();
    addReturns (4);
    r.remove (2, 1);
    lane (2).idle.store (0); // still fading
    // Stands in for a running audio device. With audio stopped a removed slot is free at once, so
    // the wait could not be tested.
    r.setAudioRunningForTest (true);
    main->getReturnsAndRack().addSharedFxReturn();
    // The order holds only three Returns here, yet the text is the one for four: the fading slot
    // still counts as taken.
    EXPECT_EQ (main->getStatusText(), "Four Returns are available. Wait for a removed Return to fade before adding another.");
    r.refresh();
    EXPECT_TRUE (r.isPendingClear (2)) << "no clear before the fade";

    lane (2).idle.store (1); // the engine marks the fade done
    r.refresh();
    EXPECT_FALSE (r.isPendingClear (2));
    main->getReturnsAndRack().addSharedFxReturn();
    // The order is that of adding and not of slot numbers: slot 2 comes back at the end, behind 3.
    EXPECT_EQ (r.getOrder(), (std::vector<int> { 0, 1, 3, 2 }));
    r.setAudioRunningForTest (false);
    r.refresh();
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ (r.getRow (row).getShownSlots(), (std::vector<int> { 0, 1, 3, 2 })) << "each send row shows the Returns in their order";
}

// If the shown Return is removed, the rack moves on in the order, here from slot 1 (chain 3) to
// slot 2 (chain 4). Removing slot 0, which is not shown, leaves the selection alone.
TEST_F (ReturnsTest, removingTheShownReturnMovesTheRackToTheNextOneAndTheLastBackToVocal)
{
    auto& r = returns();
    addReturns (3);
    main->getReturnsAndRack().showReturnChain (1);
    ASSERT_EQ (rack().getSelectedReturn(), 1);
    ASSERT_NE (rack().getRack(), nullptr) << "created when a chain is first shown";
    EXPECT_EQ (rack().getRack()->getShownChain(), 3);
    EXPECT_EQ (rack().getRack()->getTitle(), "Return B");

    // The new name is given a few rounds of the message loop to reach the rack. The tab keeps
    // "Return B" as its text and carries the new name only in its tooltip.
    r.getStrip (1).name.setText ("Plate", true);
    test::pumpFor (30);
    EXPECT_EQ (rack().getRack()->getTitle(), "Plate") << "renaming follows in the rack";
    EXPECT_EQ (rack().getReturnTab (1).getTooltip(), "Plate");
    EXPECT_EQ (rack().getReturnTab (1).getButtonText(), "Return B");

    r.remove (1, 1);
    EXPECT_EQ (rack().getSelectedReturn(), 2);
    EXPECT_EQ (rack().getRack()->getShownChain(), 4);
    r.remove (0, 1);
    EXPECT_EQ (rack().getSelectedReturn(), 2);
    r.remove (2, 1);
    EXPECT_TRUE (rack().isVocalSource());
    // The rack component outlives the last Return and is merely hidden; where no chain was ever
    // shown, getRack() is null instead.
    EXPECT_FALSE (rack().getRack()->isVisible()) << "a legacy project's Vocal source shows no rack";
    EXPECT_TRUE (rack().getVocalTab().getToggleState());
}

TEST_F (ReturnsTest, aLegacyProjectWithoutReturnsOrAppsNeverCreatesTheRack)
{
    // Called only to build the window; rack() needs it.
    returns();
    // About 200 ms of message loop give timers and posted messages the chance to create a rack, so
    // the null check below covers them too.
    for (int i = 0; i < 5; ++i)
        test::pumpFor (40);
    // Both requests name a slot with nothing in it and must leave the rack uncreated and Vocal
    // selected.
    main->getReturnsAndRack().showReturnChain (0); // absent
    main->getReturnsAndRack().showAppInsertChain (0); // empty
    EXPECT_EQ (rack().getRack(), nullptr);
    EXPECT_TRUE (rack().isVocalSource());
}

// The levels are written straight into the lane, so the capture has to pick up the engine's state
// and not what the widgets last showed. Some names differ between the two sides: padsSend is saved
// as sounds and returnLevel as mix.
TEST_F (ReturnsTest, aCapturedProjectKeepsLevelsSendsAndChainAndApplyingFewerReturnsResetsTheRest)
{
    auto& r = returns();
    addReturns (4);
    auto& a = lane (0);
    a.enabled.store (1);
    // The mute bit is added with fetch_or, which leaves the gain bits as they are; the capture
    // must therefore give vocal 0.25 together with vocalOn false.
    storeGain (a.vocalSend.getWord(), 0.25f);
    a.vocalSend.getWord().fetch_or (gainWordMuteBit);
    storeGain (a.padsSend.getWord(), 0.125f);
    a.streamLevel.setLevel (0.5f);
    a.returnLevel.setLevel (0.75f);
    // Chain 2 is the chain of Return A, so the plugin has to turn up in sharedReturns[0].
    ASSERT_TRUE (engine->getVstHost().addEffect (2, test::describeFixture ("RvlGain"), {}).wasOk());

    ProjectDocument captured;
    ASSERT_TRUE (main->getReturnsAndRack().captureSharedReturns (captured).wasOk());
    ASSERT_EQ (captured.sharedReturns.size(), 4u);
    const auto& s = captured.sharedReturns[0];
    EXPECT_TRUE (s.enabled);
    EXPECT_FLOAT_EQ (s.vocal, 0.25f);
    EXPECT_FALSE (s.vocalOn);
    EXPECT_FLOAT_EQ (s.sounds, 0.125f);
    EXPECT_TRUE (s.soundsOn);
    EXPECT_FLOAT_EQ (s.stream, 0.5f);
    EXPECT_FLOAT_EQ (s.mix, 0.75f);
    EXPECT_TRUE (s.chainXml.contains ("RvlGain")) << s.chainXml;
    EXPECT_EQ (captured.sharedReturns[3].name, "Return D");

    ProjectDocument two;
    two.sharedReturns = { captured.sharedReturns[0], captured.sharedReturns[1] };
    two.sharedReturns[1].name = "Hall";
    main->getReturnsAndRack().applySharedReturns (two);
    EXPECT_EQ (r.getOrder(), (std::vector<int> { 0, 1 }));
    EXPECT_EQ (r.getStrip (1).name.getText(), "Hall");
    // The document holds two Returns, so slots 2 and 3 must lose their names as well as their
    // levels. Comparing with default settings covers both in one check.
    for (int j : { 2, 3 })
    {
        EXPECT_FALSE (r.getStrip (j).isVisible());
        EXPECT_EQ (r.getSettings (j), SharedReturnSettings {}) << "empty name, defaults";
    }
}

// App sends are remembered by executable path and not by app slot, so the player's level follows
// it from slot 0 to slot 1. The limit matters only when a capture would have to add a path that
// the list does not hold yet.
TEST_F (ReturnsTest, rememberedAppSendsAreReappliedAndTheirLimitOnlyStopsANewEntry)
{
    auto& r = returns();
    addReturns (1);
    const MusicApplication player { 101, 1000, "/usr/bin/player", "player" };
    main->getCapturedApps()->assignMusicApp (0, player);
    // An assignment is not finished when the call returns; app slot 0 has to be ready before its
    // send is read or written.
    ASSERT_TRUE (test::pumpUntil ([this]
                                  {
                                      return ! main->getCapturedApps()->isBusy (0);
                                  },
                                  5000));

    // Full list without the player: a silent send captures, a live one fails.
    ProjectDocument full;
    SharedReturnSettings settings;
    settings.name = "Return A";
    // Fills the list up to maxSends with the paths /opt/app0, /opt/app1 and so on, none of which
    // is the player's.
    for (int i = 0; i < SharedReturnSettings::maxSends; ++i)
        settings.sends.push_back ({ "/opt/app" + juce::String (i), 0.1f, true });
    full.sharedReturns = { settings };
    main->getReturnsAndRack().applySharedReturns (full);
    ProjectDocument out;
    EXPECT_TRUE (main->getReturnsAndRack().captureSharedReturns (out).wasOk());
    auto& word = lane (0).appSend[0].getWord();
    // At 0.3 the player's send has to be saved, which takes one entry more than the list may hold.
    // The capture then reports an error and does not silently drop a send.
    storeGain (word, 0.3f);
    const auto failed = main->getReturnsAndRack().captureSharedReturns (out);
    EXPECT_EQ (failed.getErrorMessage(), "Return has more than 32 remembered music apps");

    // With the player in the list the entry is updated.
    settings.sends.back() = { player.executablePath, 0.6f, false };
    // The player replaced the last entry, so the list is full but not longer, and the next capture
    // can update that entry in place.
    full.sharedReturns = { settings };
    main->getReturnsAndRack().applySharedReturns (full);
    EXPECT_FLOAT_EQ (gainOf (word.load()), 0.6f) << "re-applied on load";
    EXPECT_TRUE (isGainMuted (word.load()));
    EXPECT_TRUE (r.hasLegacyAppSends (0));
    // storeGain changes the level and keeps the mute bit, so the captured entry has 0.2 and is
    // still off.
    storeGain (word, 0.2f);
    ASSERT_TRUE (main->getReturnsAndRack().captureSharedReturns (out).wasOk());
    EXPECT_EQ (out.sharedReturns[0].sends.back(), (ReturnAppSend { player.executablePath, 0.2f, false }));

    // Another application in the slot gets no send; the remembered one is kept for later.
    main->getCapturedApps()->assignMusicApp (0, { 202, 1000, "/opt/other/other", "other" });
    ASSERT_TRUE (test::pumpUntil ([this]
                                  {
                                      return ! main->getCapturedApps()->isBusy (0);
                                  },
                                  5000));
    // The word is reset completely, gain and mute bit, so the new application does not inherit the
    // player's switched-off state.
    EXPECT_FLOAT_EQ (gainOf (word.load()), 0.0f);
    EXPECT_FALSE (isGainMuted (word.load()));
    EXPECT_TRUE (r.remembersAppSend (player.executablePath));
    main->getCapturedApps()->assignMusicApp (1, player);
    ASSERT_TRUE (test::pumpUntil ([this]
                                  {
                                      return ! main->getCapturedApps()->isBusy (1);
                                  },
                                  5000));
    // 0.2 is the level last set while the player was in app slot 0, not the 0.6 loaded from the
    // project.
    EXPECT_FLOAT_EQ (gainOf (lane (0).appSend[1].getWord().load()), 0.2f) << "back in another slot";
}
// Each Return gets a state of its own for the picture: A has a Vocal send and two effects, B is
// on, C has a send switched off at 0.25, and D stays as added.
TEST_F (ReturnsTest, theSectionWithFourReturnsAndTheRackOnAReturnAsTheUserSeesThem)
{
    auto& r = returns();
    addReturns (4);
    storeGain (lane (0).vocalSend.getWord(), 0.5f);
    lane (1).enabled.store (1);
    storeGain (lane (2).musicSend.getWord(), 0.25f);
    lane (2).musicSend.getWord().fetch_or (gainWordMuteBit);
    ASSERT_TRUE (engine->getVstHost().addEffect (2, test::describeFixture ("RvlGain"), {}).wasOk());
    ASSERT_TRUE (engine->getVstHost().addEffect (2, test::describeFixture ("RvlLatency"), {}).wasOk());
    // The preferred width grows with the Returns, so it is asked for only after all four have been
    // added.
    main->setSize (main->getPreferredWidth(), main->getPreferredHeight());
    main->getReturnsAndRack().openReturnFx (0);
    test::pumpFor (200);
    main->getReturnsAndRack().refreshReturnStrips();
    // RvlLatency gives the chain a delay, which outranks the other warnings, while the status
    // still counts both effects.
    EXPECT_EQ (r.getStrip (0).getWarning(), "Plugin delay / silent");
    EXPECT_EQ (r.getStrip (0).status.getText(), "2 effects");
    EXPECT_EQ (r.getStrip (1).onOff.getButtonText(), "On");
    EXPECT_TRUE (rack().getHint().isVisible());
    EXPECT_EQ (rack().getHint().getText(), "Shared wet chain. Set effects to 100% wet to avoid doubling the dry signal.");
    for (int j = 0; j < 4; ++j)
    {
        EXPECT_TRUE (rack().getReturnTab (j).isVisible()) << j;
        EXPECT_FALSE (r.getStrip (j).getBounds().isEmpty()) << j;
    }
    EXPECT_FALSE (test::childOf<juce::ComboBox> (*main, "vocalPreset").isVisible()) << "a Return's chain hides the preset row";
    // The picture goes into returns-shots below the working directory. The result of
    // createDirectory is not looked at; if the folder cannot be made, the PNG write fails and the
    // test with it.
    auto folder = juce::File::getCurrentWorkingDirectory().getChildFile ("returns-shots");
    folder.createDirectory();
    EXPECT_TRUE (writeComponentSnapshotPng (*main, folder.getChildFile ("returns-offline-four-rack.png"), 1.0f));
}
} // namespace
} // namespace rvl
