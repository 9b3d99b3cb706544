#include "platform/CurrentProcess.h"

#include "platform/LibraryForwards.h"

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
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
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // A checked build's child spends 25 times the processor time on its start alone
    // (0.13 s), and at nice 10 beside busy loops gets a tenth of a core: seconds.
    return;
#else
    ::setpriority (PRIO_PROCESS, 0, 10);
#endif
}

void detachFromDisplays() noexcept
{
    ::setenv ("DISPLAY", "none", 1);
    ::unsetenv ("WAYLAND_DISPLAY");
}

void keepDisplayClientLibrariesLoaded() noexcept
{
    // The set the framework's X layer opens; their own dependencies come along.
    for (const char* name : { "libX11.so.6", "libXext.so.6", "libXcursor.so.1", "libXinerama.so.1", "libXrandr.so.2" })
        (void)openLibraryForLife (name);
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
