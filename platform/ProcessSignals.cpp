/*
 * Sends SIGTERM without waiting; ids below 1, which kill() would take for process groups, fail.
 */
#include "platform/ProcessSignals.h"

#include <csignal>

namespace rvl::platform
{
bool askProcessToExit (int processId) noexcept { return processId > 0 && ::kill (processId, SIGTERM) == 0; }
} // namespace rvl::platform
