#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace rvl
{
/** Shows a child window or dialog of owner's window: marked as its owner's (transient for
    it, so the window manager keeps it above), placed centred on the owner inside the work
    area of the owner's screen when place is true (a window shown again keeps where the user
    put it, pulled back inside the work area), and brought to the front. [message thread] */
void presentChildWindow (juce::Component& child, juce::Component* owner, bool place);

/** Shows a child window of a kind the user places: where the user last left a window of
    that kind (placeKey), in this run or, kept in the settings file, an earlier one, pulled
    inside the work area of its screen;
    the first time, or when that place lies on no screen's work area any more, centred on
    the owner. The window's place is read while it is shown, never from a hidden window,
    whose bounds the window manager no longer reports. [message thread] */
void presentPlacedWindow (juce::Component& child, juce::Component* owner, const juce::String& placeKey);

/** Where a window of that kind was last left, if one was shown; for tests. */
std::optional<juce::Rectangle<int>> lastWindowPlace (const juce::String& placeKey);

/** The places windows were left in, as the settings file keeps them: one line per kind,
    "x y width height kind", the latest first, at most 32. [message thread] */
juce::String windowPlacesText();

/** Takes the places of the settings file in place of those known; a line that does not
    read as windowPlacesText writes it is dropped. [message thread] */
void restoreWindowPlaces (const juce::String& text);

/** Where a window of a kind the user last left it, inside the work area, else centred on
    owner: the rule of presentPlacedWindow on plain rectangles. */
juce::Rectangle<int> placedInside (std::optional<juce::Rectangle<int>> last, juce::Rectangle<int> owner,
                                   const juce::Array<juce::Rectangle<int>>& workAreas, juce::Rectangle<int> ownerWorkArea,
                                   int width, int height);

/** The bounds of a window of that size centred on owner's screen bounds and moved (and
    shrunk when it must be) to lie inside the work area. */
juce::Rectangle<int> centredInside (juce::Rectangle<int> owner, juce::Rectangle<int> workArea, int width, int height);
} // namespace rvl
