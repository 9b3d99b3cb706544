#pragma once

namespace rvl::platform
{
/** Whether the X display of $DISPLAY takes a connection now. The connection stays open for
    the process: a bare X server resets when its last client leaves, and forgets the atoms
    the window's close protocol needs. [message thread, before the first window] */
bool canReachDisplay();
} // namespace rvl::platform
