#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace rvl
{
/** juce::Component::isShowing() without its cost: whether the component and all its
    parents are visible on a window that is not minimised. Asking the window manager whether
    a window is minimised is a round trip to the X server, which isShowing() makes on every
    call; this asks at most four times a second per window, for the meters that ask every
    display frame. [message thread] */
bool isShowingOnScreen (const juce::Component& component);
} // namespace rvl
