/*
 * Drives a real effect editor through clicks, key presses and direct calls, then reads the outcome
 * from the processor's published words and atomics as well as from the widgets. The editor tests
 * begin with open(), which leaves the Warmth page showing, so warmthWord() tells whether an edit,
 * undo or slot switch reached the processor. Time for undo grouping comes from nowMs, which moves
 * only when a test moves it. The docking test builds its own window instead, and the geometry test
 * needs neither engine nor window.
 */
#include "ui/look/StyleProperties.h"
#include "ui/vocalfx/FxEditorWindow.h"
#include "ui/vocalfx/tests/FxEditorTestSupport.h"

#include <gtest/gtest.h>

namespace rvl
{
using FxEditorTest = test::EditorTest;

TEST_F (FxEditorTest, theRailListsEightPagesAndOpensTheMatchingOne)
{
    open();
    const char* names[] = { "Tone / EQ", "Noise", "Compressor", "Warmth", "De-Esser", "Air", "Reverb", "Delay" };
    // The names must stay in rail order and number as many as numPages, which bounds the index
    // into them.
    for (int i = 0; i < FxEditor::numPages; ++i)
    {
        SCOPED_TRACE (names[i]);
        auto& b = *editor->rail[(size_t)i];
        EXPECT_EQ (b.getButtonText(), names[i]);
        // Buttons are 33 px high at a pitch of 37, which leaves 4 px between them; the last one
        // starts at 12 + 37 * 7 = 271.
        EXPECT_EQ (b.getBounds(), juce::Rectangle<int> (8, 12 + 37 * i, 106, 33));
        // triggerClick only posts the click as a message, so the message loop has to run before
        // its effect can be seen.
        b.triggerClick();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        ASSERT_NE (editor->getCurrentPage(), nullptr);
        EXPECT_EQ (editor->getCurrentPage()->getDescriptor().name, juce::String (names[i]));
        EXPECT_TRUE (b.isSelected());
        EXPECT_TRUE (editor->getCurrentPage()->isVisible());
    }
    EXPECT_EQ (editor->getPages().size(), 8u);
}

TEST_F (FxEditorTest, editsOfOneGestureWithin700MsMakeOneUndoEntry)
{
    open();
    // A reference, so the sizes read below follow the later pushes.
    const auto& h = editor->getHistory (*warmth);
    // The window slides: ten steps 650 ms apart span 5850 ms, far beyond 700, yet they merge
    // because each is measured from the step before.
    for (int i = 0; i < 10; ++i)
    {
        nudge (0);
        nowMs += 650.0; // each step inside the window of the one before
    }
    EXPECT_EQ (h.undo.size(), 1u);
    // The loop has already moved the clock 650 ms past its last step, so the next nudge comes 1450
    // ms after it.
    nowMs += 800.0;
    nudge (0);
    EXPECT_EQ (h.undo.size(), 2u) << "the same gesture 800 ms later is a new entry";
    nudge (1);
    EXPECT_EQ (h.undo.size(), 3u) << "another knob is another gesture";

    // Each name differs from the one before, so none of the 70 merges even though the clock stands
    // still. With the three entries above that makes 73 pushes, and the history is cut to its
    // limit.
    for (int i = 0; i < 70; ++i)
        editor->pushUndo ("gesture " + juce::String (i));
    EXPECT_EQ (h.undo.size(), (size_t)FxEditor::maxUndo);
}

TEST_F (FxEditorTest, undoOfTheFirstTouchReturnsAFreshStageToNeverUsed)
{
    open();
    ASSERT_EQ (warmthWord(), 0u) << "opening the page changes nothing";
    EXPECT_FALSE (warmth->isStageEnabled());
    // Taken before the nudge: an edit must raise the version as well as change the word.
    const auto version = controls().published.version.load();
    nudge (0);
    EXPECT_TRUE (warmthState().enabled) << "the first touch turns a fresh stage on";
    EXPECT_EQ (warmthState().warmthPercent, 36.0);
    EXPECT_GT (controls().published.version.load(), version);
    editor->undo();
    // Undo puts back the whole word, not just the knob's value, so the enabled flag that the first
    // touch set is gone too.
    EXPECT_EQ (warmthWord(), 0u);

    // commandModifier is Ctrl on Windows and Linux and Cmd on macOS. The undo above took the only
    // entry, so this press finds nothing to restore but must still report the key as handled.
    EXPECT_TRUE (editor->keyPressed (juce::KeyPress ('z', juce::ModifierKeys::commandModifier, 0)))
        << "Ctrl+Z with an empty stack is consumed";
    EXPECT_EQ (warmthWord(), 0u);
}

TEST_F (FxEditorTest, compareSlotsSwitchCopyAndUndoRestoreWhatWasHeard)
{
    open();
    const auto start = warmthWord();
    nudge (0);
    const auto edited = warmthWord();
    ASSERT_NE (edited, start);

    // Both slots began with the start state and the nudge changed only A. Switching to B therefore
    // brings the start word back, while A keeps the edited one.
    editor->slotBButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (warmthWord(), start) << "slot B still holds the state of the showing's start";
    EXPECT_TRUE (style::has (editor->slotBButton, style::primary));
    EXPECT_EQ (editor->copyButton.getButtonText(), "Copy B to A");

    // The switch is itself an undo entry, so one undo is enough to get back to the edited word.
    editor->undo();
    EXPECT_EQ (warmthWord(), edited) << "undo after A -> B restores the words heard before the switch";

    editor->selectCompareSlot (0);
    EXPECT_EQ (warmthWord(), edited);
    EXPECT_EQ (editor->copyButton.getButtonText(), "Copy A to B");
    nudge (2);
    const auto heard = warmthWord();
    // Copying writes the other slot and leaves the sound alone. The single word compared below is
    // all that a Warmth slot stores.
    editor->copyToOtherSlot();
    EXPECT_EQ (editor->getHistory (*warmth).slotB.words, std::vector<std::uint64_t> { heard });
    editor->selectCompareSlot (1);
    EXPECT_EQ (warmthWord(), heard) << "after Copy A to B, selecting B changes nothing audible";
}

TEST_F (FxEditorTest, beforeAfterBypassesThePageUntilPressedAgainThePageChangesOrTheEditorHides)
{
    open();
    auto press = [&]
    {
        editor->beforeAfterButton.triggerClick();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    };
    press();
    // The bypass bit is the page's id, 7 for Warmth, and not its place in the rail, which is 3.
    EXPECT_EQ (processor().bypassMask.load(), 1u << 7);
    EXPECT_EQ (editor->beforeAfterButton.getButtonText(), "Hearing: before");
    press();
    EXPECT_EQ (processor().bypassMask.load(), 0u);
    EXPECT_EQ (editor->beforeAfterButton.getButtonText(), "Before / after");

    press();
    editor->showPage (editor->findPage (2));
    EXPECT_EQ (processor().bypassMask.load(), 0u) << "another page";
    editor->showPage (warmth);
    // Pressed again because the page change cleared the bypass; without it, hiding the editor
    // would have nothing to clear.
    press();
    EXPECT_TRUE (editor->isRefreshRunning());
    editor->setShown (false);
    EXPECT_EQ (processor().bypassMask.load(), 0u) << "hidden";
    EXPECT_EQ (processor().tapMode.load(), 0);
    EXPECT_FALSE (editor->isRefreshRunning()) << "a hidden editor refreshes nothing";
    editor->setShown (true);
    EXPECT_TRUE (editor->isRefreshRunning());
}

TEST_F (FxEditorTest, theCompareGainMatchesTheMeasuredLoudnessChangeWithin12Db)
{
    open();
    EXPECT_EQ (processor().tapMode.load(), 4) << "the Warmth page measures the warmth stage";
    // The tap values are powers, so the gain is the square root of after / before: doubling gives
    // 1.41421 and halving 0.70711. From 1e-4 to 1 is 40 dB, which is held at 12 dB, or 10^(12/20)
    // = 3.98107. A silent "before" gives no ratio, so the gain stays at 1.
    const struct
    {
        float before, after;
        float gain;
    } cases[] = {
        { 1e-3f, 2e-3f, 1.41421f },
        { 2e-3f, 1e-3f, 0.70711f },
        { 1e-4f, 1.0f, 3.98107f },
        { 0.0f, 1e-3f, 1.0f },
    };
    for (const auto& c : cases)
    {
        // The powers are stored by hand and the update is called directly, so no audio has to run.
        processor().tapPowerBefore.store (c.before);
        processor().tapPowerAfter.store (c.after);
        editor->updateCompareGain();
        EXPECT_NEAR (processor().compareGain.load(), c.gain, 1e-4f) << c.before << " -> " << c.after;
    }
}

TEST_F (FxEditorTest, aNewShowingStartsWithEmptyHistoryAndBothSlotsAtTheCurrentState)
{
    open();
    nudge (0);
    // Leaves slot B selected with an edit of its own and entries in the history, so every part
    // that the new showing resets differs from its reset value.
    editor->selectCompareSlot (1);
    nudge (1);
    editor->setShown (false);
    editor->setShown (true);
    const auto& h = editor->getHistory (*warmth);
    EXPECT_TRUE (h.undo.empty());
    EXPECT_EQ (h.slot, 0);
    // Only the history starts over. The edited word stays in the processor, and both slots take it
    // as their new start.
    EXPECT_EQ (h.slotA.words, std::vector<std::uint64_t> { warmthWord() });
    EXPECT_EQ (h.slotA, h.slotB);
    EXPECT_FALSE (editor->undoButton.isEnabled());
}

TEST_F (FxEditorTest, outsideBuiltInModeTheControlsAreDisabledAndChangeNothing)
{
    open (false);
    const auto before = warmthWord();
    for (auto* b : { &editor->stageButton, &editor->undoButton, &editor->slotAButton, &editor->slotBButton,
                     &editor->copyButton, &editor->beforeAfterButton, &editor->resetButton })
        EXPECT_FALSE (b->isEnabled()) << b->getButtonText();
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE (warmth->cell (i).knob.isEnabled());
    EXPECT_FALSE (warmth->getPresetButton (0).isEnabled());

    // A disabled control still runs its callbacks when its value is set with a notification, and
    // the calls below go round the buttons altogether. The page and the editor must therefore
    // refuse the change themselves and record no undo entry.
    warmth->cell (0).knob.setValue (90.0, juce::sendNotificationSync);
    warmth->applyPreset (2);
    warmth->resetToDefaults();
    editor->toggleStage();
    editor->selectCompareSlot (1);
    EXPECT_EQ (warmthWord(), before);
    EXPECT_TRUE (editor->getHistory (*warmth).undo.empty());
}

TEST_F (FxEditorTest, withTheEffectsOffTheStageReadsBypassAndNoRailDotIsLit)
{
    open();
    EXPECT_TRUE (editor->rail[0]->isLit()) << "Tone / EQ follows its stage bit";
    EXPECT_FALSE (editor->rail[3]->isLit()) << "a never-used Warmth is off";
    EXPECT_FALSE (editor->rail[5]->isLit()) << "Air's switch is its own word, not the EQ bit it shares";
    // The preset switches the never-used stage on, which the next checks rely on.
    warmth->applyPreset (0);
    editor->refreshHeader();
    EXPECT_EQ (editor->stageButton.getButtonText(), "On");
    EXPECT_TRUE (editor->rail[3]->isLit());
    // Set on the controls behind the editor's back, so the header has to be refreshed by hand. The
    // stage's own switch stays on, which is why the button reads Bypass and not Off.
    controls().setEffectsOn (false);
    editor->refreshHeader();
    EXPECT_EQ (editor->stageButton.getButtonText(), "Bypass");
    for (auto& b : editor->rail)
        EXPECT_FALSE (b->isLit()) << b->getButtonText();
    controls().setEffectsOn (true);
    // One toggle leads to Off, which shows that the stage was still on after the effects came
    // back. toggleStage updates the header itself.
    editor->toggleStage();
    EXPECT_EQ (editor->stageButton.getButtonText(), "Off");
    EXPECT_FALSE (editor->rail[3]->isLit());
    EXPECT_TRUE (style::has (editor->stageButton, style::primary) == false);
}

TEST_F (FxEditorTest, theFooterShowsOnlyForAnEnabledEffect)
{
    open();
    EXPECT_TRUE (editor->resetButton.isVisible());
    editor->showPage (editor->findPage (3));
    EXPECT_TRUE (editor->resetButton.isVisible()) << "showing the page seeded the compressor";
    // Clears the bit directly in the published words, so the editor learns of it only through
    // refreshHeader.
    controls().published.clearEnableBit (PublishedVoiceFx::compPosition);
    editor->refreshHeader();
    EXPECT_FALSE (editor->resetButton.isVisible());
    EXPECT_FALSE (editor->simpleButton.isEnabled());
}

TEST_F (FxEditorTest, simpleShowsThreeWarmthKnobsAndAdvancedAllFiveAndTheChoiceCarriesOver)
{
    open();
    editor->setAdvanced (false);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (warmth->cell (i).isVisible(), i < 3) << i;
    editor->advancedButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE (warmth->cell (i).isVisible()) << i;
    EXPECT_TRUE (style::has (editor->advancedButton, style::primary));
    // A second editor on the same engine is told nothing about the view; it must pick up the
    // choice made in the first.
    FxEditor next (*engine, laf);
    EXPECT_TRUE (next.isAdvanced()) << "the next editor starts with the last choice";
    // The choice outlives the editor, so it is put back to Simple for whatever runs next.
    editor->setAdvanced (false);
}

TEST_F (FxEditorTest, theWindowDocksIntoAHostAndFloatsBackToItsDesktopBounds)
{
    ASSERT_TRUE (engine->activateVocalWhileStopped (test::builtInMode, nullptr).wasOk());
    juce::Component host;
    host.setSize (900, 600);
    host.addToDesktop (0);
    host.setVisible (true);
    FxEditorWindow window (*engine, laf, &host);
    window.setVisible (true);
    // The desktop bounds before docking, which must come back unchanged after two docked sizes.
    const auto floating = window.getBounds();
    EXPECT_EQ (window.getEditor().getWidth(), 760);

    window.updateDocking (&host, { 10, 20, 700, 480 });
    EXPECT_TRUE (window.isDocked());
    EXPECT_EQ (window.getParentComponent(), &host);
    EXPECT_FALSE (window.isOnDesktop());
    EXPECT_EQ (window.getBounds(), juce::Rectangle<int> (10, 20, 700, 480));
    EXPECT_TRUE (window.isVisible());
    EXPECT_TRUE (window.getEditor().closeButton.isVisible()) << "Close shows only while docked";
    window.updateDocking (&host, { 0, 0, 640, 440 });
    EXPECT_EQ (window.getBounds(), juce::Rectangle<int> (0, 0, 640, 440)) << "a docked window follows the dock area";

    // An area without width cannot hold the window, so it floats again although a host is still
    // given.
    window.updateDocking (&host, { 0, 0, 0, 440 });
    EXPECT_FALSE (window.isDocked());
    EXPECT_TRUE (window.isOnDesktop());
    EXPECT_EQ (window.getParentComponent(), nullptr);
    EXPECT_EQ (window.getBounds(), floating);
    EXPECT_FALSE (window.getEditor().closeButton.isVisible());
}

TEST (FxEditorWindowGeometry, limitsAndFirstSizeFollowTheUserArea)
{
    // The largest size is the area less 24 px across and 64 px down: 1000 - 24 = 976 and 500 - 64
    // = 436. The first size is held to that height.
    const auto g = editorWindowGeometry ({ 0, 0, 1000, 500 }, true);
    EXPECT_EQ (g.minimum, juce::Point<int> (600, 420));
    EXPECT_EQ (g.maximum, juce::Point<int> (976, 436));
    EXPECT_EQ (g.initial, juce::Point<int> (760, 436));
    const auto big = editorWindowGeometry ({ 0, 0, 1920, 1200 }, false);
    EXPECT_EQ (big.initial, juce::Point<int> (760, 526));
    // Here the same margins would make the largest size negative. It is kept at 1 px or more, and
    // the minimum of 600 by 420 gives way to it, so minimum never exceeds maximum.
    const auto tiny = editorWindowGeometry ({ 0, 0, 10, 10 }, true);
    EXPECT_EQ (tiny.minimum, juce::Point<int> (1, 1));
}
} // namespace rvl
