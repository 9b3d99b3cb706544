#pragma once

namespace rvl::platform
{
/** Makes sure the window-manager atoms exist on the X display ($DISPLAY) before the first
    window is made. JUCE 7.0.5 looks these atoms up without creating them; on a server with no
    window manager (a bare Xvfb) they are missing and creating any window fails with BadAtom.
    Keeps one connection open for the life of the process so that the server does not reset
    and forget them. False when no display can be opened. [message thread] */
bool ensureWindowManagerAtoms();
} // namespace rvl::platform
