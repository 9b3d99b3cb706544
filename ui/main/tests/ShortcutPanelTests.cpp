/*
 * Checks the panel that edits the shortcut table, from capturing a key to handing the table over.
 * A click on a KeyCapture starts capturing, the next key goes straight to keyPressed, and
 * applyShortcuts validates the list before it calls the save callback. The fixture's callback
 * records the table and the Stream Deck switch in saved and answers with saveResult, from which
 * the panel takes its status text.
 */
#include "tests/support/EngineTestSupport.h"
#include "ui/look/StyleProperties.h"
#include "ui/look/tests/UiTestSupport.h"
#include "ui/main/ShortcutPanel.h"

#include <gtest/gtest.h>

namespace rvl
{
namespace
{
/** Three pads: "Applause", one without a name, one unassigned; with the default rows. */
struct ShortcutPanelTest : test::UiTest
{
    MediaLibrary media;
    // One entry for each call of the callback; it stays empty while Apply refuses the list.
    std::vector<std::pair<ShortcutTable, bool>> saved;
    // Read at the moment of the call, so a test can change the answer after the panel has been
    // built.
    juce::Result saveResult = juce::Result::ok();

    void SetUp() override
    {
        test::UiTest::SetUp();
        const char* ids[] = { "pad-a", "pad-b", "pad-c" };
        // Only the ids are set for all three pads. A pad without a name is labelled by its number.
        for (size_t i = 0; i < 3; ++i)
            media.pads[i].id = ids[i];
        media.pads[0].name = "Applause";
    }

    // The callback holds a pointer to the fixture, so a panel from here must not outlive its test.
    std::unique_ptr<ShortcutPanel> makePanel (ShortcutTable table, bool streamDeck = false)
    {
        return std::make_unique<ShortcutPanel> (std::move (table), media, true, streamDeck,
                                                [this] (const ShortcutTable& t, bool deck)
                                                {
                                                    saved.emplace_back (t, deck);
                                                    return saveResult;
                                                });
    }

    // The click has to come first, since a key is taken only while capturing. keyPressed must
    // return true for Escape as well, which means the key goes no further.
    static void press (KeyCapture& capture, const juce::KeyPress& key)
    {
        ASSERT_TRUE (test::clickAndDeliver (capture));
        ASSERT_TRUE (capture.isCapturing());
        EXPECT_TRUE (capture.keyPressed (key));
    }
};

TEST_F (ShortcutPanelTest, rowLabelsNameTheActionInTheInterfaceLanguage)
{
    struct Case
    {
        Shortcut row;
        const char* english;
        const char* vietnamese;
    };
    // A pad row uses the pad's name, or else its number counted from one, so pad-b at index 1
    // becomes "Sound: 2". With an id that no pad has, the bare word remains.
    const Case cases[] = {
        { { "mic.toggle", "M", {} }, "Microphone mute / unmute", "T\xe1\xba\xaft / b\xe1\xba\xadt mic" },
        { { "master.toggle", {}, {} }, "Stream Master mute", "T\xe1\xba\xaft / b\xe1\xba\xadt Stream Master" },
        { { "pad.trigger", {}, "pad-a" }, "Sound: Applause", "\xc3\x82m thanh: Applause" },
        { { "pad.trigger", {}, "pad-b" }, "Sound: 2", "\xc3\x82m thanh: 2" },
        { { "pad.trigger", {}, "nobody" }, "Sound", "\xc3\x82m thanh" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (shortcutActionLabel (c.row, media, false), juce::String (c.english));
        // The expected bytes are UTF-8, so they go through CharPointer_UTF8; juce::String's plain
        // char constructor is meant for ASCII.
        EXPECT_EQ (shortcutActionLabel (c.row, media, true), juce::String (juce::CharPointer_UTF8 (c.vietnamese))) << c.english;
    }

    auto panel = makePanel (makeDefaultShortcuts (media));
    // The default table gives nine rows with these pads, and row 6 is the first pad.
    ASSERT_EQ (panel->getNumRows(), 9);
    EXPECT_EQ (panel->getRowLabel (6).getText(), "Sound: Applause");
    EXPECT_EQ (panel->getKeyCapture (6).getTitle(), "Sound: Applause shortcut");
    EXPECT_EQ (panel->getKeyCapture (1).getButtonText(), "ctrl + shift + A");
    EXPECT_EQ (panel->getApplyButton().getButtonText(), "Apply shortcuts");
}

TEST_F (ShortcutPanelTest, capturingTakesTheNextKeyEscapeKeepsTheOldOneAndBackspaceClears)
{
    auto panel = makePanel ({ { "mic.toggle", "M", {} } });
    auto& capture = panel->getKeyCapture (0);
    int changes = 0;
    // The panel's own handler is kept and called from the counter, so its check for conflicts
    // still runs after each change.
    auto check = capture.onKeyChanged;
    capture.onKeyChanged = [&]
    {
        ++changes;
        check();
    };

    press (capture, juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_FALSE (capture.isCapturing());
    EXPECT_EQ (capture.getKeyText(), "M");
    EXPECT_EQ (changes, 0);

    ASSERT_TRUE (test::clickAndDeliver (capture));
    EXPECT_EQ (capture.getButtonText(), "Press a key...");
    EXPECT_TRUE (style::has (capture, style::primary));
    EXPECT_TRUE (capture.keyPressed (juce::KeyPress (juce::KeyPress::tabKey)));
    EXPECT_TRUE (capture.isCapturing()) << "Tab is swallowed and capturing goes on";
    // The lower-case k is stored as a capital, with ctrl written before shift.
    EXPECT_TRUE (capture.keyPressed (juce::KeyPress ('k', juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_FALSE (capture.isCapturing());
    EXPECT_EQ (capture.getKeyText(), "ctrl + shift + K");
    EXPECT_EQ (changes, 1);

    press (capture, juce::KeyPress (juce::KeyPress::backspaceKey));
    // A cleared key is an empty text in the table; "None" is only what the button shows for it.
    EXPECT_EQ (capture.getKeyText(), "");
    EXPECT_EQ (capture.getButtonText(), "None");
    EXPECT_EQ (changes, 2);

    // Losing the focus ends capturing without a change.
    ASSERT_TRUE (test::clickAndDeliver (capture));
    capture.focusLost (juce::Component::focusChangedDirectly);
    EXPECT_FALSE (capture.isCapturing());
    EXPECT_EQ (capture.getButtonText(), "None");
    EXPECT_EQ (changes, 2);
}

TEST_F (ShortcutPanelTest, twoRowsOnOneKeyAreMarkedAndApplyRefusesThemWithTheValidatorsText)
{
    auto panel = makePanel (makeDefaultShortcuts (media));
    EXPECT_EQ (panel->getStatusText(), "");
    press (panel->getKeyCapture (2), juce::KeyPress ('m', 0, 0)); // Music play / pause onto the Mic's key

    EXPECT_EQ (panel->getStatusText(), "Two actions use the same key.");
    EXPECT_TRUE (style::has (panel->getKeyCapture (0), style::danger));
    EXPECT_TRUE (style::has (panel->getKeyCapture (2), style::danger));
    EXPECT_FALSE (style::has (panel->getKeyCapture (1), style::danger));

    // Apply checks the list again itself and stops before the callback, so a marked conflict
    // cannot reach the saved table.
    panel->applyShortcuts();
    EXPECT_EQ (panel->getStatusText(), "Invalid or conflicting shortcut: M");
    EXPECT_TRUE (saved.empty());

    // Clearing one of them lifts the marks; Apply hands the edited list over.
    press (panel->getKeyCapture (0), juce::KeyPress (juce::KeyPress::deleteKey));
    EXPECT_EQ (panel->getStatusText(), "");
    // Row 2 was not edited, so a change in one row has to refresh the marks of the others.
    EXPECT_FALSE (style::has (panel->getKeyCapture (2), style::danger));
    // No notification is sent, so Apply has to read the state of the switch itself when it saves.
    panel->getStreamDeckToggle().setToggleState (true, juce::dontSendNotification);
    panel->applyShortcuts();
    ASSERT_EQ (saved.size(), 1u);
    EXPECT_EQ (saved[0].first[0].key, "");
    EXPECT_EQ (saved[0].first[2].key, "M");
    EXPECT_TRUE (saved[0].second);
    EXPECT_EQ (panel->getStatusText(), "Saved. Global hotkeys are not registered.");

    saveResult = juce::Result::fail ("Control pipe unavailable; another instance may own it");
    panel->applyShortcuts();
    EXPECT_EQ (panel->getStatusText(), "Control pipe unavailable; another instance may own it");
}

TEST_F (ShortcutPanelTest, rowsTheSwitchAndApplySitWhereTheListEnds)
{
    auto panel = makePanel (makeDefaultShortcuts (media), true);
    EXPECT_EQ (panel->getWidth(), 540);
    // Each row takes 36 pixels and the rest of the panel 210, which makes 534 for nine rows.
    EXPECT_EQ (panel->getHeight(), 36 * 9 + 210);
    EXPECT_TRUE (panel->getStreamDeckToggle().getToggleState());
    EXPECT_EQ (panel->getRowLabel (0).getBounds(), juce::Rectangle<int> (16, 52, 320, 30));
    EXPECT_EQ (panel->getKeyCapture (8).getBounds(), juce::Rectangle<int> (344, 52 + 36 * 8, 180, 30));
    // 376 is where the list ends: 52 above the first row plus nine rows of 36. The switch sits 10
    // below that and the button 50 below.
    EXPECT_EQ (panel->getStreamDeckToggle().getBounds(), juce::Rectangle<int> (16, 376 + 10, 508, 30));
    EXPECT_EQ (panel->getApplyButton().getBounds(), juce::Rectangle<int> (344, 376 + 50, 180, 34));

    auto small = makePanel ({ { "bgm.stop", {}, {} } });
    // One row would need only 36 + 210 = 246, so 480 is the least height.
    EXPECT_EQ (small->getHeight(), 480);
    EXPECT_EQ (small->getKeyCapture (0).getButtonText(), "None");
}

TEST_F (ShortcutPanelTest, vietnameseTextsComeFromThePanelsOwnPairs)
{
    // Has to stand before the panel is built, so that texts set during construction are already
    // Vietnamese.
    test::ScopedUiLanguage vietnamese (true);
    // Both rows use M, so the conflict text must appear right after construction, without a key
    // press.
    auto panel = makePanel ({ { "mic.toggle", "M", {} }, { "bgm.stop", "M", {} } });
    EXPECT_EQ (panel->getRowLabel (0).getText(), juce::String (juce::CharPointer_UTF8 ("T\xe1\xba\xaft / b\xe1\xba\xadt mic")));
    // The literal is split because a hexadecimal escape takes in each hexadecimal digit that
    // follows. The c and the a of the next letters would otherwise become part of the escapes
    // before them.
    EXPECT_EQ (panel->getStatusText(), juce::String (juce::CharPointer_UTF8 ("Hai thao t\xc3\xa1"
                                                                             "c \xc4\x91"
                                                                             "ang d\xc3\xb9ng chung m\xe1\xbb\x99t ph\xc3\xadm.")));
    EXPECT_EQ (panel->getApplyButton().getButtonText(), juce::String (juce::CharPointer_UTF8 ("\xc3\x81p d\xe1\xbb\xa5ng ph\xc3\xadm t\xe1\xba\xaft")));

    // The full list in the light theme, rendered for a look.
    ShortcutPanel full (makeDefaultShortcuts (media), media, false, true, {});
    // Leaves one row capturing, so the image shows that state too.
    ASSERT_TRUE (test::clickAndDeliver (full.getKeyCapture (4)));
    const auto image = test::render (full);
    const auto png = juce::File::getCurrentWorkingDirectory().getChildFile ("shortcuts-panel-vi-light.png");
    // A FileOutputStream continues at the end of an existing file, so an image from an earlier run
    // has to go first.
    png.deleteFile();
    juce::FileOutputStream out (png);
    EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
}
} // namespace
} // namespace rvl
