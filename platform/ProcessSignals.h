#pragma once

namespace rvl::platform
{
/** Asks a process to end in an orderly way (SIGTERM), so that it can release what it
    registered (a JACK server its entry in the shared registry). [any thread] */
bool askProcessToExit (int processId) noexcept;
} // namespace rvl::platform
