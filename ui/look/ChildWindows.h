#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace rvl
{
/** Shows a child window or dialog of owner's window: marked as its owner's (transient for
    it, so the window manager keeps it above), placed centred on the owner inside the work
    area of the owner's screen when place is true (a window shown again keeps where the user
    put it, pulled back inside the work area), and brought to the front. [message thread] */
void presentChildWindow (juce::Component& child, juce::Component* owner, bool place);

/** The bounds of a window of that size centred on owner's screen bounds and moved (and
    shrunk when it must be) to lie inside the work area. */
juce::Rectangle<int> centredInside (juce::Rectangle<int> owner, juce::Rectangle<int> workArea, int width, int height);
} // namespace rvl
