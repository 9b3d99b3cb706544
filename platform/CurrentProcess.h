#pragma once

namespace rvl::platform
{
/** The calling process's id. */
int currentProcessId() noexcept;

/** Runs the whole process at the lowest CPU priority (nice 19), as a background examiner
    should; best effort. */
void lowerCurrentProcessToIdlePriority() noexcept;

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
