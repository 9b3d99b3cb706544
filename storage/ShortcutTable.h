#pragma once

#include "media/MediaLibrary.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace rvl
{
/** One keyboard or remote action: command id, key description and, for pads, the pad's
    asset id. */
struct Shortcut
{
    juce::String command;
    juce::String key; // juce::KeyPress description; empty means remote only
    juce::String target; // a pad's asset id for "pad.trigger", else empty

    bool operator== (const Shortcut&) const = default;
};

using ShortcutTable = std::vector<Shortcut>;

constexpr int maxShortcuts = 16;

/** The nine rows of a new project, the pad rows aimed at the library's three pads.
    [message thread] */
ShortcutTable makeDefaultShortcuts (const MediaLibrary& media);

/** Checks a table before it is stored or applied; stops at the first bad row.
    [message thread] */
juce::Result validateShortcuts (const ShortcutTable& shortcuts, const MediaLibrary& media);

/** True when the component, or one of its parents, is a text editor, slider or combo box,
    where a key belongs to the control and never fires a shortcut. [message thread] */
bool isInsideEditableControl (const juce::Component* component);
} // namespace rvl
