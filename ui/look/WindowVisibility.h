#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace rvl
{
/** juce::Component::isShowing() without its cost: whether the component and all its
    parents are visible on a window that is not minimised. isShowing() asks the X server on
    every call, on the framework's own connection; this asks at most four times a second per
    window, for the meters that ask every display frame. [message thread] */
bool isShowingOnScreen (const juce::Component& component);

/** Whether the window is minimised, asked on a connection of our own at most four times a
    second. A round trip on the framework's connection can leave its input events (a focus
    change, a key) unread in Xlib's queue until the next X traffic. [message thread] */
bool isWindowMinimised (juce::ComponentPeer& peer);
} // namespace rvl
