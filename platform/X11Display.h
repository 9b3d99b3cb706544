#pragma once

namespace rvl::platform
{
/** Readies the X display ($DISPLAY) for JUCE windows in a process that is not a JUCE
    application (tests, tools), before the first window is made:
    - creates the window-manager atoms that JUCE 7.0.5 only looks up: on a server with no
      window manager (a bare Xvfb) they are missing and making any window fails with BadAtom;
      one connection stays open for the life of the process so that the server keeps them;
    - installs an X error handler that ignores the error, where Xlib's own would end the
      process: JUCE installs its handler only in a JUCE application, and a window of another
      client may vanish while JUCE walks the window tree.
    False when no display can be opened. [message thread] */
bool prepareXDisplayForWindows();
} // namespace rvl::platform
