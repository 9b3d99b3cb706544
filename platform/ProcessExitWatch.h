#pragma once

namespace rvl::platform
{
/** Watches a process the caller did not start and never ends it: true when the process
    with this id cannot be opened for watching (it is gone) or has ended within timeoutMs.
    A process that has ended but is not yet reaped counts as ended; a signal of 0 alone is
    never taken as the answer, since a zombie still takes it. [any thread] */
bool hasProcessEnded (int processId, int timeoutMs);
} // namespace rvl::platform
