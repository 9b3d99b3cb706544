#include "platform/CurrentProcess.h"

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <sys/resource.h>
#include <unistd.h>

namespace rvl::platform
{
int currentProcessId() noexcept
{
    return (int)::getpid();
}

void lowerCurrentProcessToIdlePriority() noexcept
{
    ::setpriority (PRIO_PROCESS, 0, 19);
}

void detachFromDisplays() noexcept
{
    ::setenv ("DISPLAY", "none", 1);
    ::unsetenv ("WAYLAND_DISPLAY");
}

void crashWithAccessViolation() noexcept
{
    // A handler installed by a framework would turn the fault into something else.
    struct sigaction defaultAction
    {
    };
    defaultAction.sa_handler = SIG_DFL;
    ::sigaction (SIGSEGV, &defaultAction, nullptr);

    auto* volatile address = reinterpret_cast<volatile int*> (std::uintptr_t { 16 });
    *address = 1;
    ::raise (SIGSEGV);
    ::_exit (1);
}

void sleepForever() noexcept
{
    for (;;)
        ::pause();
}
} // namespace rvl::platform

namespace rvl::platform
{
void setEnvironmentVariable (const char* name, const char* value) noexcept
{
    if (value == nullptr || *value == 0)
        ::unsetenv (name);
    else
        ::setenv (name, value, 1);
}
} // namespace rvl::platform
