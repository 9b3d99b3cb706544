/*
 * Builds the default shortcut table and checks tables against a media library, whose pad ids
 * decide which pad rows are valid. validateShortcuts goes row by row, remembering the commands and
 * key presses already seen so that a later row cannot repeat them. isInsideEditableControl is
 * independent of the table and looks only at the component tree.
 */
#include "storage/ShortcutTable.h"

namespace rvl
{
namespace
{
constexpr const char* commandIds[] = { "mic.toggle", "audio.toggle", "bgm.toggle", "bgm.stop",
                                       "sounds.stop", "master.toggle", "pad.trigger" };

// Compares exactly, including case, so "Mic.Toggle" is unknown.
bool isKnownCommand (const juce::String& command)
{
    for (auto* id : commandIds)
        if (command == id)
            return true;
    return false;
}
} // namespace

ShortcutTable makeDefaultShortcuts (const MediaLibrary& media)
{
    return {
        { "mic.toggle", "M", {} },
        { "audio.toggle", "ctrl + shift + A", {} },
        { "bgm.toggle", "ctrl + B", {} },
        { "bgm.stop", "ctrl + shift + B", {} },
        { "sounds.stop", "ctrl + shift + S", {} },
        { "master.toggle", "ctrl + shift + M", {} },
        { "pad.trigger", "F1", media.pads[0].id },
        { "pad.trigger", "F2", media.pads[1].id },
        { "pad.trigger", "F3", media.pads[2].id },
    };
}

juce::Result validateShortcuts (const ShortcutTable& shortcuts, const MediaLibrary& media)
{
    if (shortcuts.size() > (size_t)maxShortcuts)
        return juce::Result::fail ("Too many shortcuts");

    juce::StringArray identities;
    juce::Array<juce::KeyPress> keys;

    for (const auto& row : shortcuts)
    {
        if (! isKnownCommand (row.command))
            return juce::Result::fail ("Unknown shortcut command");

        if (row.key.length() > 64 || row.target.length() > 80)
            return juce::Result::fail ("Shortcut too long");

        if (row.command == "pad.trigger"
            && row.target != media.pads[0].id && row.target != media.pads[1].id && row.target != media.pads[2].id)
            return juce::Result::fail ("Shortcut references an unknown sound pad");

        // The target is part of the identity, so "pad.trigger" may appear once for each pad, while
        // a second row for the same pad is refused.
        const auto identity = row.command + ":" + row.target;
        if (identities.contains (identity, false))
            return juce::Result::fail ("Duplicate shortcut command");
        identities.add (identity);

        // A row without a key skips the key checks, so several such rows can stand in one table.
        if (row.key.isNotEmpty())
        {
            const auto press = juce::KeyPress::createFromDescription (row.key);
            const auto code = press.getKeyCode();

            // A key code of 0 means the description named no key. Tab and Escape are compared by
            // code alone, so they are refused with modifiers too.
            if (code == 0 || code == juce::KeyPress::tabKey || code == juce::KeyPress::escapeKey || keys.contains (press))
                return juce::Result::fail ("Invalid or conflicting shortcut: " + row.key);

            keys.add (press);
        }
    }

    return juce::Result::ok();
}

bool isInsideEditableControl (const juce::Component* component)
{
    // The walk starts at the component itself; a null component skips the loop and gives false.
    for (auto* c = component; c != nullptr; c = c->getParentComponent())
        if (dynamic_cast<const juce::TextEditor*> (c) != nullptr || dynamic_cast<const juce::Slider*> (c) != nullptr
            || dynamic_cast<const juce::ComboBox*> (c) != nullptr)
            return true;

    return false;
}
} // namespace rvl
