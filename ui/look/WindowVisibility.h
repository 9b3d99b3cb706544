#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace rvl
{
/** juce::Component::isShowing() without its cost, and false on a window nobody can see:
    whether the component and all its parents are visible on a window that is neither
    minimised nor fully covered by other windows. isShowing() asks the X server on every
    call, on the framework's own connection; this asks only after the server reported a
    change (see isWindowOutOfSight), for the meters and timers that ask every display
    frame. Paint gates use it;
    what must go on behind another window (reading the engine, serving requests) keeps
    isShowing(). [message thread] */
bool isShowingOnScreen (const juce::Component& component);

/** Whether the window is minimised, asked on a connection of our own (as isWindowOutOfSight).
    A round trip on the framework's connection can leave its input events (a focus change, a
    key) unread in Xlib's queue until the next X traffic. [message thread] */
bool isWindowMinimised (juce::ComponentPeer& peer);

/** Minimised, or fully covered by other windows. The server is asked again only after it
    sent a notice of a change that can move the answer (and once a second besides), and
    those notices are read at most every 50 ms while the window is in sight: a call mostly
    costs a clock reading. Out of sight they are read on every call and a notice makes the
    server be asked at once, so the first tick after the server shows the window again sees
    it. [message thread] */
bool isWindowOutOfSight (juce::ComponentPeer& peer);

/** Whether the server has the window mapped and viewable now, asked on a connection of our
    own each call: for a few ticks after a window comes on the screen, not every frame.
    [message thread] */
bool isWindowViewable (juce::ComponentPeer& peer);
} // namespace rvl
