/*
 * Covers the shortcut table from its defaults to the point where a key press is held back. The
 * default table is built from a media library, because its pad rows carry the ids of that
 * library's pads, and validation needs the same library to look them up. Further tests fix the
 * limits, the duplicate rules and the order of checks. The last asks whether a component lies
 * within a control that takes keys itself.
 */
#include "storage/ShortcutTable.h"

#include <gtest/gtest.h>

namespace
{
using namespace rvl;

juce::String repeated (char c, int n)
{
    return juce::String::repeatedString (juce::String::charToString ((juce::juce_wchar)c), n);
}

TEST (ShortcutTable, defaultTableHasNineRowsAimedAtThePadsAndValidates)
{
    MediaLibrary media;
    const auto table = makeDefaultShortcuts (media);

    ASSERT_EQ (table.size(), 9u);
    EXPECT_EQ (table[0], (Shortcut { "mic.toggle", "M", {} }));
    EXPECT_EQ (table[1], (Shortcut { "audio.toggle", "ctrl + shift + A", {} }));
    EXPECT_EQ (table[5], (Shortcut { "master.toggle", "ctrl + shift + M", {} }));
    // Rows 6 to 8 belong to the first three pads: pad 0 is at row 6 with key F1, pad 2 at row 8
    // with F3.
    for (int pad = 0; pad < 3; ++pad)
    {
        EXPECT_EQ (table[(size_t)(6 + pad)].command, "pad.trigger");
        EXPECT_EQ (table[(size_t)(6 + pad)].key, "F" + juce::String (pad + 1));
        EXPECT_EQ (table[(size_t)(6 + pad)].target, media.pads[(size_t)pad].id);
    }
    EXPECT_TRUE (validateShortcuts (table, media).wasOk());

    // The same rows against another library name pads that do not exist there.
    EXPECT_EQ (validateShortcuts (table, MediaLibrary {}).getErrorMessage(), "Shortcut references an unknown sound pad");
}

TEST (ShortcutTable, validationReportsTheFirstFaultOfEachKind)
{
    MediaLibrary media;
    // Real ids from this library, as a pad row passes only if its target is found there.
    const auto pad0 = media.pads[0].id;
    const auto pad1 = media.pads[1].id;

    struct Case
    {
        const char* name;
        ShortcutTable table;
        juce::String expected; // empty: valid
    };

    // A key may have 64 characters and a target 80. Rows count as duplicates by command, but pad
    // rows by command and target together: two pads may both be triggered, the same pad may not
    // appear twice even with another key. Key conflicts ignore letter case, and the message quotes
    // the later row's key as that row wrote it. Rows without a key are left out of the conflict
    // check.
    const std::vector<Case> cases = {
        { "an empty table is valid", {}, {} },
        { "unknown command", { { "mic.Toggle", "M", {} } }, "Unknown shortcut command" },
        { "key of 64 characters passes the length test", { { "mic.toggle", repeated ('x', 63) + "M", {} } }, {} },
        { "key of 65 characters", { { "mic.toggle", repeated ('x', 64) + "M", {} } }, "Shortcut too long" },
        { "target of 80 characters on a plain command", { { "bgm.stop", {}, repeated ('t', 80) } }, {} },
        { "target of 81 characters", { { "bgm.stop", {}, repeated ('t', 81) } }, "Shortcut too long" },
        { "pad target that is no pad", { { "pad.trigger", "F1", "nope" } }, "Shortcut references an unknown sound pad" },
        { "two pads with different targets", { { "pad.trigger", "F1", pad0 }, { "pad.trigger", "F2", pad1 } }, {} },
        { "the same pad twice with other keys", { { "pad.trigger", "F1", pad0 }, { "pad.trigger", "F2", pad0 } }, "Duplicate shortcut command" },
        { "the same command twice", { { "mic.toggle", "M", {} }, { "mic.toggle", "N", {} } }, "Duplicate shortcut command" },
        { "keys differing only in letter case conflict", { { "bgm.toggle", "ctrl + M", {} }, { "bgm.stop", "ctrl + m", {} } }, "Invalid or conflicting shortcut: ctrl + m" },
        { "same letter with other modifiers is fine", { { "bgm.toggle", "ctrl + M", {} }, { "bgm.stop", "shift + M", {} } }, {} },
        { "escape is refused", { { "mic.toggle", "escape", {} } }, "Invalid or conflicting shortcut: escape" },
        { "tab is refused", { { "mic.toggle", "tab", {} } }, "Invalid or conflicting shortcut: tab" },
        { "two rows without keys never conflict", { { "mic.toggle", {}, {} }, { "bgm.stop", {}, {} } }, {} },
    };

    for (const auto& c : cases)
    {
        // Rows are copied into the table of each case, while the one library stays the same
        // throughout, so the pad ids taken above remain valid.
        const auto result = validateShortcuts (c.table, media);
        if (c.expected.isEmpty())
            EXPECT_TRUE (result.wasOk()) << c.name << ": " << result.getErrorMessage();
        else
            EXPECT_EQ (result.getErrorMessage(), c.expected) << c.name;
    }
}

TEST (ShortcutTable, seventeenRowsFailBeforeAnyRowIsExamined)
{
    // Each row also has an unknown command, so the message tells which check came first. A table
    // over the limit is refused for its length.
    ShortcutTable table (17, Shortcut { "no.such.command", {}, {} });
    EXPECT_EQ (validateShortcuts (table, MediaLibrary {}).getErrorMessage(), "Too many shortcuts");

    // Cutting to 16 rows keeps the same bad commands; now the length is allowed and the row check
    // gets its turn.
    table.resize (16);
    EXPECT_EQ (validateShortcuts (table, MediaLibrary {}).getErrorMessage(), "Unknown shortcut command");
}

TEST (ShortcutTable, keysInsideTextEditorsSlidersAndComboBoxesNeverFire)
{
    // JUCE components need the GUI set up before they are created. Declared first, this object is
    // also destroyed last, after the components below.
    juce::ScopedJuceInitialiser_GUI gui;

    juce::Component panel;
    juce::TextEditor editor;
    juce::Slider slider;
    juce::ComboBox combo;
    juce::Component insideSlider, insideCombo, plainChild;
    panel.addAndMakeVisible (editor);
    panel.addAndMakeVisible (slider);
    panel.addAndMakeVisible (combo);
    panel.addAndMakeVisible (plainChild);
    // These children stand for the inner parts of a slider or combo box: the focused component may
    // be such a part and not the control itself.
    slider.addAndMakeVisible (insideSlider);
    combo.addAndMakeVisible (insideCombo);

    // No component at all counts as not editable, so callers may pass a null pointer.
    EXPECT_FALSE (isInsideEditableControl (nullptr));
    EXPECT_FALSE (isInsideEditableControl (&panel));
    // Sharing a parent with an editor is not enough; the control has to be the component itself or
    // one that contains it.
    EXPECT_FALSE (isInsideEditableControl (&plainChild));
    EXPECT_TRUE (isInsideEditableControl (&editor));
    EXPECT_TRUE (isInsideEditableControl (&insideSlider));
    EXPECT_TRUE (isInsideEditableControl (&insideCombo));

    // removeAllChildren detaches without deleting, which is what children living on the stack
    // need. Deleting them here would free objects that were never allocated on the heap.
    panel.removeAllChildren();
    slider.removeAllChildren();
    combo.removeAllChildren();
}
} // namespace
