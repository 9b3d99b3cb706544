#pragma once

#include <juce_graphics/juce_graphics.h>

namespace rvl::test
{
/** Puts the X pointer at a point of the screen, as a hand on the mouse would, and hands the
    request to the server at once: the framework's warp waits in the X library's buffer until
    some other call flushes it, so the motion event it causes came back only when something
    else in the process happened to talk to the server. [message thread] */
void warpPointer (juce::Point<int> screenPosition);
} // namespace rvl::test
