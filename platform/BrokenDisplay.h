#pragma once

namespace rvl::platform
{
/** From now on a display connection that breaks (its server ended) no longer ends the
    process: the X library would exit with code 1, and the framework would stop its
    message loop. The framework's event loop stops watching the dead connection instead,
    and the process goes on without a display. For a run that shows nothing and ends with
    its own exit code. False when no display is open or the X library offers no such hook.
    [message thread, after the framework opened its display] */
bool outliveBrokenDisplay();
} // namespace rvl::platform
