#pragma once

namespace rvl::platform
{
/** The calling process's id. */
int currentProcessId() noexcept;

/** Runs the calling thread, and the threads it starts after, at a background priority
    (nice 10, what `nice` gives by default): below the program's own threads, as an
    examiner should be, yet not starved by a busy machine. At nice 19 a child gets about a
    seventieth of a core beside one busy process and misses its wall-clock deadlines, even
    the wait for its own end after a kill; best effort. A sanitizer build keeps its
    priority. */
void lowerCurrentProcessToIdlePriority() noexcept;

/** Cuts this process (and what it starts) off every display: no X or Wayland connection
    can be made. An unset DISPLAY is not enough, as X clients of the framework then try
    ":0.0", so DISPLAY names something no client can parse and gives up on at once.
    [one thread, before any module is loaded] */
void detachFromDisplays() noexcept;

/** Keeps the X client libraries loaded for the rest of the process, where they are
    installed. Plug-ins of the common framework load them with their first instance and
    unload them with their last, so a process that creates and destroys instances one after
    another would map and relocate them again each time; the framework's own window layer
    unloads them at its shutdown, under what Xlib still keeps for the process. Connects to
    nothing. */
void keepDisplayClientLibrariesLoaded() noexcept;

/** Ends the process with a genuine invalid memory access (SIGSEGV, no core file when the
    parent set RLIMIT_CORE 0), as a crashing plug-in would. */
[[noreturn]] void crashWithAccessViolation() noexcept;

/** Blocks the calling thread forever, as a hung plug-in would. */
[[noreturn]] void sleepForever() noexcept;
} // namespace rvl::platform

namespace rvl::platform
{
/** Sets (or, with an empty value, removes) a variable of this process's environment, which
    children started afterwards inherit. [one thread, before children start] */
void setEnvironmentVariable (const char* name, const char* value) noexcept;
} // namespace rvl::platform
